// Start-up to a painted main window, a grid over 1,000,000 records, and the preview of an
// invoice of 500 lines. Large tables are made once and kept for later runs.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QPixmap>
#include <filesystem>
#include <fstream>
#include <memory>
#include <stdexcept>
#include <vector>

#include "app/common/app_state.h"
#include "app/data/data_module.h"
#include "app/invoice/eladasok.h"
#include "app/lists/fforaktar.h"
#include "app/lists/fugyfelek.h"
#include "app/lists/reference_lists.h"
#include "app/main/cimlap.h"
#include "app/main/fomenu.h"
#include "bench/app/app_bench_support.h"
#include "engine/dataset/table_dataset.h"
#include "platform/report/preview_form.h"
#include "platform/ui/ui.h"

namespace {

namespace fs = std::filesystem;

// The program's start-up work (app/main/program.cpp): the main window with its settings,
// the title screen while the long-lived lists and the data module are made, then the main
// window shown and painted once.
void BM_StartUpToPaintedMainWindow(benchmark::State& state) {
  kv_bench::UseTableDir("start-up");
  app::AppColours = app::DefaultAppColours;
  for (auto _ : state) {
    auto mainWindow = std::make_unique<app::Tfomenu>();
    std::vector<std::unique_ptr<QObject>> longLived;
    std::unique_ptr<app::Tadat> dataModule;
    {
      app::Tcimlap titleScreen;
      titleScreen.show();
      titleScreen.repaint();
      QApplication::processEvents();
      longLived.push_back(std::make_unique<app::Tfforaktar>());
      dataModule = std::make_unique<app::Tadat>();
      longLived.push_back(std::make_unique<app::Tfugyfelek>());
      longLived.push_back(std::make_unique<app::Titjsztj>());
      longLived.push_back(std::make_unique<app::Tvarosok>());
      titleScreen.hide();
    }
    mainWindow->show();
    QApplication::processEvents();
    benchmark::DoNotOptimize(mainWindow->grab());
    state.PauseTiming();
    while (!longLived.empty()) longLived.pop_back();
    dataModule.reset();
    mainWindow.reset();
    QApplication::processEvents();
    state.ResumeTiming();
  }
}
BENCHMARK(BM_StartUpToPaintedMainWindow)->Unit(benchmark::kMillisecond);

constexpr int kGridRecords = 1000000;

// A table of 1,000,000 records (code, name, price) with a production tag on the code,
// made once through an exclusive dataset.
fs::path GridTableDir() {
  const fs::path dir = fs::temp_directory_path() / "kv-app-bench" / "grid-1000000";
  if (fs::exists(dir / "ready")) return dir;
  fs::remove_all(dir);
  fs::create_directories(dir);
  dbf::TDbfTable table;
  table.SetFilePath(dir.string() + "/");
  table.SetTableName("rekordok.dbf");
  table.SetTableLevel(7);
  table.FieldDefs().Add("KOD", platform::ftString, 10);
  table.FieldDefs().Add("NEV", platform::ftString, 40);
  table.FieldDefs().Add("AR", platform::ftFloat);
  dbf::TDbfIndexDef* tag = table.IndexDefs().Add();
  tag->SetIndexFile("KOD");
  tag->SetSortField("KOD");
  table.CreateNewTable();
  table.SetExclusive(true);
  table.Open();
  for (int i = 0; i < kGridRecords; ++i) {
    table.Append();
    std::string code = std::to_string(i);
    code.insert(0, 10 - code.size(), '0');
    table.FieldByName("KOD")->SetAsString(code);
    table.FieldByName("NEV")->SetAsString(kv_bench::ArticleName(i));
    table.FieldByName("AR")->SetAsFloat(i % 9973 + 0.5);
    table.Post();
  }
  table.Close();
  std::ofstream(dir / "ready") << kGridRecords << "\n";
  return dir;
}

// A grid on the table in code order, opened shared as the program opens its tables.
struct TGridOnTable {
  dbf::TDbfTable table;
  platform::TDataSource source;
  platform::TDBGrid grid;
  explicit TGridOnTable(const fs::path& dir) {
    table.SetFilePath(dir.string() + "/");
    table.SetTableName("rekordok.dbf");
    table.SetIndexName("KOD");
    source.SetDataSet(&table);
    grid.resize(900, 600);
    grid.SetDataSource(&source);
    table.Open();
    grid.show();
  }
};

// Opening the table and painting the grid's first screen.
void BM_GridFirstScreenOfAMillionRecords(benchmark::State& state) {
  const fs::path dir = GridTableDir();
  for (auto _ : state) {
    auto view = std::make_unique<TGridOnTable>(dir);
    QApplication::processEvents();
    benchmark::DoNotOptimize(view->grid.grab());
    state.PauseTiming();
    view.reset();
    state.ResumeTiming();
  }
}
BENCHMARK(BM_GridFirstScreenOfAMillionRecords)->Unit(benchmark::kMillisecond);

// One move and the repaint after it: a row down, a screen down, to the end and back.
void GridMove(benchmark::State& state, int move) {
  TGridOnTable view(GridTableDir());
  QApplication::processEvents();
  int step = 0;
  for (auto _ : state) {
    switch (move) {
      case 0: view.table.Next(); break;
      case 1: view.table.MoveBy(view.grid.VisibleRowCount()); break;
      default: (step++ % 2 == 0) ? view.table.Last() : view.table.First(); break;
    }
    QApplication::processEvents();
    benchmark::DoNotOptimize(view.grid.grab());
  }
}
void BM_GridMoveRowDown(benchmark::State& state) { GridMove(state, 0); }
void BM_GridMoveScreenDown(benchmark::State& state) { GridMove(state, 1); }
void BM_GridMoveToEndAndBack(benchmark::State& state) { GridMove(state, 2); }
BENCHMARK(BM_GridMoveRowDown)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_GridMoveScreenDown)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_GridMoveToEndAndBack)->Unit(benchmark::kMillisecond);

constexpr int kInvoiceLines = 500;

// "Mutasd" in the domestic invoice list for an invoice of 500 lines: the print parameters,
// the template loaded and laid out, the preview window painted with its first page.
void BM_PreviewOfA500LineInvoice(benchmark::State& state) {
  const fs::path dir = kv_bench::UseTableDir("invoice-500");
  fs::copy_file(fs::path(KV_SOURCE_DIR) / "templates" / "szamla.lrf", dir / "work" / "szamla.lrf",
                fs::copy_options::overwrite_existing);
  app::AppColours = app::DefaultAppColours;
  app::SettingsCache.AKTEV = "2010";
  auto mainWindow = std::make_unique<app::Tfomenu>();
  auto list = std::make_unique<app::Teladasok>();
  dbf::TDbfTable& headers = *list->table1;
  if (headers.RecordCount() == 0) {
    headers.Append();
    headers.FieldByName("KOD")->SetAsString("2010-00001");
    headers.FieldByName("AVNEV1")->SetAsString("Kovács és Társa Kft.");
    headers.FieldByName("DATUM")->SetAsString("2010.03.15");
    headers.Post();
    dbf::TDbfTable& lines = *list->table2;
    for (int i = 0; i < kInvoiceLines; ++i) {
      lines.Append();
      lines.FieldByName("KOD")->SetAsString("2010-00001");
      lines.FieldByName("NEV")->SetAsString(kv_bench::ArticleName(i));
      lines.FieldByName("KESZLET")->SetAsString(std::to_string(1 + i % 7));
      lines.FieldByName("EGYSEGAR")->SetAsString(std::to_string(100 + i));
      lines.FieldByName("AFA")->SetAsString("27");
      lines.Post();
    }
  }
  headers.First();
  size_t pages = 0;
  platform::TfrReport::SetPreviewHook([&](platform::TfrReport& report, bool) {
    platform::TfrPreviewForm preview(report.PreparedPages(), QString::fromStdString(report.Title()));
    preview.resize(900, 700);
    preview.show();
    QApplication::processEvents();
    benchmark::DoNotOptimize(preview.grab());
    pages = report.PreparedPages().size();
  });
  try {
    for (auto _ : state) list->BitBtn6Click();
  } catch (const std::exception& error) {
    state.SkipWithError(error.what());
  }
  platform::TfrReport::SetPreviewHook(nullptr);
  state.counters["pages"] = double(pages);
  list.reset();
  mainWindow.reset();
}
BENCHMARK(BM_PreviewOfA500LineInvoice)->Unit(benchmark::kMillisecond);

}  // namespace
