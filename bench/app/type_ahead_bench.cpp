// Type-ahead in the article list at 100,000 articles: one key typed into the grid, with the
// search box holding the text typed before it. The table is filled once through the
// list's own component (shared, as the program opens it) and kept for later runs.
//
// BM_TypeAhead*: the search alone, on the hidden form (the key handler called directly).
// BM_ShownTypeAhead*: the form shown, the key sent as the keyboard sends it to the grid, and
// the repaint it causes; /again:0 starts each key on the first record (a key that finds a
// record moves the list), /again:1 types it where the key before left the list.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QLineEdit>
#include <QTableView>
#include <memory>

#include "app/common/app_state.h"
#include "app/lists/fforaktar.h"
#include "bench/app/app_bench_support.h"
#include "platform/ui/db_grid.h"
#include "ui_fforaktar.h"

namespace {

constexpr int kArticles = 100000;

app::Tfforaktar& ArticleList() {
  static std::unique_ptr<app::Tfforaktar> list = [] {
    kv_bench::UseTableDir("articles-100000");
    app::AppColours = app::DefaultAppColours;
    app::AppLocateOptions = platform::loCaseInsensitive | platform::loPartialKey;
    auto form = std::make_unique<app::Tfforaktar>();
    dbf::TDbfTable& table = *form->table1;
    if (table.RecordCount() != kArticles) {
      table.EmptyTable();
      table.DisableControls();
      for (int i = 0; i < kArticles; ++i) {
        std::string code = std::to_string(i);
        code.insert(0, 5 - code.size(), '0');
        table.Append();
        table.FieldByName("KOD")->SetAsString(code);
        table.FieldByName("NEV")->SetAsString(kv_bench::ArticleName(i));
        table.FieldByName("AFA")->SetAsString("27");
        table.Post();
      }
      table.EnableControls();
    }
    kv_bench::BeforeExit([] { list.reset(); });
    return form;
  }();
  return *list;
}

// One key after `typed`; `confirms`: whether the key confirms a row (the box keeps the text).
void TypeAheadKey(benchmark::State& state, const char* typed, char32_t key, bool confirms) {
  app::Tfforaktar& list = ArticleList();
  const QString before = QString::fromUtf8(typed);
  for (auto _ : state) {
    state.PauseTiming();
    list.Controls().betuk->setText(before);
    state.ResumeTiming();
    char32_t k = key;
    list.formKeyPress(k);
  }
  if (list.Controls().betuk->text().isEmpty() == confirms) state.SkipWithError("unexpected search result");
  state.SetLabel(list.table1->FieldByName("KOD")->AsString() + " " +
                 list.table1->FieldByName("NEV")->AsString());
}

// A code prefix: the code index finds it at once.
void BM_TypeAheadCodePrefix(benchmark::State& state) { TypeAheadKey(state, "0421", U'7', true); }
// A name prefix: no code starts so, the name index finds it.
void BM_TypeAheadNamePrefix(benchmark::State& state) { TypeAheadKey(state, "Kala", U'p', true); }
// A name prefix with a Hungarian capital.
void BM_TypeAheadNamePrefixAccented(benchmark::State& state) { TypeAheadKey(state, "Őrl", U'e', true); }
// A lower-case "ő": the case-blind search finds "Őrlemény" behind every name of the same
// base letter ("Olaj", "Olló", "Öntöző"); the case-sensitive confirmation refuses it.
void BM_TypeAheadLowerAccentedFirstKey(benchmark::State& state) { TypeAheadKey(state, "", U'ő', false); }
// Neither a code nor a name starts so.
void BM_TypeAheadMiss(benchmark::State& state) { TypeAheadKey(state, "Qu", U'x', false); }

BENCHMARK(BM_TypeAheadCodePrefix)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TypeAheadNamePrefix)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TypeAheadNamePrefixAccented)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TypeAheadLowerAccentedFirstKey)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TypeAheadMiss)->Unit(benchmark::kMillisecond);

void ShownTypeAheadKey(benchmark::State& state, const char* typed, char32_t key, bool confirms) {
  app::Tfforaktar& list = ArticleList();
  QWidget& view = *list.Controls().DBGrid1->View();
  const bool again = state.range(0) != 0;
  const QString before = QString::fromUtf8(typed);
  kv_bench::TShownForm shown(list, view);
  for (auto _ : state) {
    state.PauseTiming();
    list.Controls().betuk->setText(before);
    if (!again) list.table1->First();
    QApplication::processEvents();
    state.ResumeTiming();
    kv_bench::TypeKey(view, key);
  }
  if (list.Controls().betuk->text().isEmpty() == confirms) state.SkipWithError("unexpected search result");
  state.SetLabel(list.table1->FieldByName("KOD")->AsString() + " " + list.table1->FieldByName("NEV")->AsString() +
                 ", rows " + std::to_string(list.Controls().DBGrid1->VisibleRowCount()));
}

void BM_ShownTypeAheadCodePrefix(benchmark::State& state) { ShownTypeAheadKey(state, "0421", U'7', true); }
void BM_ShownTypeAheadNamePrefix(benchmark::State& state) { ShownTypeAheadKey(state, "Kala", U'p', true); }
void BM_ShownTypeAheadNamePrefixAccented(benchmark::State& state) { ShownTypeAheadKey(state, "Őrl", U'e', true); }
// Lower-case keys: "ő" first, and "a" after "cs"; each found case-blind ("Őrlemény",
// "Csavar") and refused by the case-sensitive confirmation: the box empties.
void BM_ShownTypeAheadLowerAccentedFirstKey(benchmark::State& state) { ShownTypeAheadKey(state, "", U'ő', false); }
void BM_ShownTypeAheadLowerCase(benchmark::State& state) { ShownTypeAheadKey(state, "cs", U'a', false); }
void BM_ShownTypeAheadMiss(benchmark::State& state) { ShownTypeAheadKey(state, "Qu", U'x', false); }

BENCHMARK(BM_ShownTypeAheadCodePrefix)->ArgName("again")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ShownTypeAheadNamePrefix)->ArgName("again")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ShownTypeAheadNamePrefixAccented)->ArgName("again")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ShownTypeAheadLowerAccentedFirstKey)->ArgName("again")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ShownTypeAheadLowerCase)->ArgName("again")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ShownTypeAheadMiss)->ArgName("again")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

}  // namespace
