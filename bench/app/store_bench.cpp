// Storing an invoice: from "Kész" to the list on the stored invoice, with the store's journal
// written, flushed to disk and removed on the way. The table folder is the benchmarks' own in
// the system's temporary folder (a disk, unless that is a memory file system), kept between
// runs, so each run adds its invoices to those of the runs before.
#include <benchmark/benchmark.h>

#include <QDialog>
#include <chrono>
#include <memory>

#include "app/common/app_state.h"
#include "app/data/data_module.h"
#include "app/invoice/eladasok.h"
#include "app/invoice/szamlaimp1.h"
#include "app/lists/fforaktar.h"
#include "app/lists/fugyfelek.h"
#include "app/lists/reference_lists.h"
#include "bench/app/app_bench_support.h"
#include "platform/dataset/format_settings.h"
#include "platform/ui/dialogs.h"

namespace {

// "Új számla", two lines entered and "Kész": the time from the entry form's close to the
// stored invoice on the list (the numbering lock, the journal, two lines and the header).
void BM_StoreOfANewInvoiceOfTwoLines(benchmark::State& state) {
  kv_bench::UseTableDir("store");
  app::AppColours = app::DefaultAppColours;
  app::SettingsCache.AKTEV = "2010";
  platform::FormatSettings().ShortDateFormat = "yyyy.mm.dd";
  platform::FormatSettings().DateSeparator = ".";
  platform::TScriptedDialogs dialogs;
  platform::TDialogServiceOverride scripted(dialogs);
  std::chrono::steady_clock::time_point closed;
  dialogs.OnModal = [&](QDialog& form) {
    auto& entry = static_cast<app::Tszamlaimp1&>(form);
    dbf::TDbfTable& rows = *entry.table1;
    rows.First();
    for (const char* name : {"Csavar M6", "Alátét 6 mm"}) {
      rows.Edit();
      rows.FieldByName("NEV")->SetAsString(name);
      rows.FieldByName("KESZLET")->SetAsFloat(4);
      rows.FieldByName("EGYSEGAR")->SetAsFloat(12.5);
      rows.FieldByName("AFA")->SetAsInteger(27);
      rows.Post();
      rows.Next();
    }
    entry.BitBtn1Click();
    closed = std::chrono::steady_clock::now();
  };
  // The forms an entry form reaches.
  auto dataModule = std::make_unique<app::Tadat>();
  auto customers = std::make_unique<app::Tfugyfelek>();
  auto articles = std::make_unique<app::Tfforaktar>();
  auto classifications = std::make_unique<app::Titjsztj>();
  auto list = std::make_unique<app::Teladasok>();
  try {
    for (auto _ : state) {
      list->BitBtn2Click();
      state.SetIterationTime(std::chrono::duration<double>(std::chrono::steady_clock::now() - closed).count());
    }
  } catch (const std::exception& error) {
    state.SkipWithError(error.what());
  }
  if (!dialogs.Texts("error").empty()) state.SkipWithError(dialogs.Texts("error").front().c_str());
  list.reset();
  classifications.reset();
  articles.reset();
  customers.reset();
  dataModule.reset();
}
BENCHMARK(BM_StoreOfANewInvoiceOfTwoLines)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace
