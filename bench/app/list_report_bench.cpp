// "Listák" > "Kiállított számlák" over 1,000, 10,000 and 99,999 stored invoices: the
// template loaded and every header laid out into pages (Prepare), and the same to a painted
// first page of the preview. The header tables are made once and kept for later runs.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include "app/common/app_state.h"
#include "app/main/fomenu.h"
#include "app/reports/list_reports.h"
#include "bench/app/app_bench_support.h"
#include "engine/dataset/table_dataset.h"
#include "platform/report/fr_report.h"
#include "platform/report/preview_form.h"

namespace {

namespace fs = std::filesystem;

// A delivered set whose mszkifej.dbf holds `count` invoices: customers' names of varying
// length, dates, payment modes, paid and unpaid ones, amounts up to hundreds of millions.
fs::path InvoiceListDir(int count) {
  const fs::path dir = kv_bench::UseTableDir("issued-list-" + std::to_string(count));
  fs::copy_file(fs::path(KV_SOURCE_DIR) / "templates" / "szamlak.lrf", dir / "work" / "szamlak.lrf",
                fs::copy_options::overwrite_existing);
  if (fs::exists(dir / "ready")) return dir;
  dbf::TDbfTable table;
  table.SetFilePath(dir.string() + "/");
  table.SetTableName("mszkifej.dbf");
  table.SetExclusive(true);
  table.Open();
  static const char* const modes[] = {"Készpénz", "Átutalás", "Utánvét"};
  for (int i = 0; i < count; ++i) {
    const int day = 1 + i % 28, month = 1 + (i / 28) % 12;
    char date[16];
    std::snprintf(date, sizeof date, "2010.%02d.%02d", month, day);
    char code[16];
    std::snprintf(code, sizeof code, "2010-%05d", i + 1);
    const double net = 1000.0 + (static_cast<unsigned>(i) * 2654435761u) % 300000000u / 100.0;
    table.Append();
    table.FieldByName("KOD")->SetAsString(code);
    table.FieldByName("DATUM")->SetAsString(date);
    table.FieldByName("TELJ_DAT")->SetAsString(date);
    table.FieldByName("FIZ_HAT")->SetAsString(date);
    table.FieldByName("AVKOD")->SetAsString(std::to_string(1000 + i % 5000));
    std::string name = kv_bench::ArticleName(i) + " Kft.";
    if (i % 7 == 0) name = "Dunántúli Épületgépészeti és Kereskedelmi " + name;
    table.FieldByName("AVNEV1")->SetAsString(name);
    table.FieldByName("FIZMOD")->SetAsString(modes[i % 3]);
    if (i % 4 != 0) table.FieldByName("STELJESITVE")->SetAsString(date);
    table.FieldByName("SZAMLFT")->SetAsFloat(net);
    table.FieldByName("AFA_ERTEK")->SetAsFloat(net * 0.27);
    table.FieldByName("MINDOSSZESEN")->SetAsFloat(net * 1.27);
    table.Post();
  }
  table.Close();
  std::ofstream(dir / "ready") << count << "\n";
  return dir;
}

// The report's preparation with the main window in place; `painted` shows the preview and
// paints its first page as the user sees it.
void IssuedInvoicesList(benchmark::State& state, bool painted) {
  const int count = static_cast<int>(state.range(0));
  InvoiceListDir(count);
  app::AppColours = app::DefaultAppColours;
  auto mainWindow = std::make_unique<app::Tfomenu>();
  size_t pages = 0;
  platform::TfrReport::SetPreviewHook([&](platform::TfrReport& report, bool) {
    pages = report.PreparedPages().size();
    if (!painted) return;
    platform::TfrPreviewForm preview(report.PreparedPages(), QString::fromStdString(report.Title()));
    preview.resize(900, 700);
    preview.show();
    QApplication::processEvents();
    benchmark::DoNotOptimize(preview.grab());
  });
  try {
    for (auto _ : state) app::IssuedInvoicesReport();
  } catch (const std::exception& error) {
    state.SkipWithError(error.what());
  }
  platform::TfrReport::SetPreviewHook(nullptr);
  state.counters["pages"] = double(pages);
  mainWindow.reset();
}

void BM_IssuedInvoicesListPrepared(benchmark::State& state) { IssuedInvoicesList(state, false); }
void BM_IssuedInvoicesListToPaintedPreview(benchmark::State& state) { IssuedInvoicesList(state, true); }
BENCHMARK(BM_IssuedInvoicesListPrepared)->Arg(1000)->Arg(10000)->Arg(99999)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_IssuedInvoicesListToPaintedPreview)->Arg(1000)->Arg(10000)->Arg(99999)->Unit(benchmark::kMillisecond);

}  // namespace
