// Type-ahead in the customer and town lists at 100,000 rows: one key typed into the grid,
// with the search box holding the text typed before it. Each table is filled once through
// its list's own component (shared, as the program opens it) and kept for later runs. Both
// lists stay in code order, so a name search selects the name index and puts the code
// index back on every key.
//
// BM_*TypeAhead*: the search alone, on the hidden form (the key handler called directly).
// BM_Shown*TypeAhead*: the form shown, the key sent as the keyboard sends it to the grid,
// and the repaint it causes; /again:0 starts each key on the first record (a key that
// finds a record moves the list), /again:1 types it where the key before left the list.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QLineEdit>
#include <QTableView>
#include <memory>
#include <string>

#include "app/common/app_state.h"
#include "app/lists/fugyfelek.h"
#include "app/lists/reference_lists.h"
#include "bench/app/app_bench_support.h"
#include "engine/dataset/table_dataset.h"
#include "platform/ui/db_grid.h"
#include "ui_fugyfelek.h"

namespace {

constexpr int kRows = 100000;

// A fixed scramble, so that neither record order nor code order follows the names.
unsigned Scramble(int i) { return static_cast<unsigned>(i) * 2654435761u; }

template <size_t N>
const char* Pick(const char* const (&words)[N], unsigned h) {
  return words[h % N];
}

// Company names: Hungarian family names, accented capitals included, a company form and
// a running number.
std::string CustomerName(int i) {
  static const char* const family[] = {
      "Ábrahám",  "Balogh",  "Bíró",   "Bogdán", "Élő",      "Farkas", "Fehér",  "Fekete", "Fodor",  "Gál",
      "Gulyás",   "Horváth", "Jakab",  "Juhász", "Katona",   "Király", "Kiss",   "Kocsis", "Kovács", "Kozma",
      "Lakatos",  "László",  "Lukács", "Magyar", "Mészáros", "Molnár", "Nagy",   "Németh", "Oláh",   "Orsós",
      "Óvári",    "Örkényi", "Őri",    "Papp",   "Pintér",   "Rácz",   "Simon",  "Sipos",  "Szabó",  "Szalai",
      "Szilágyi", "Szűcs",   "Takács", "Tóth",   "Török",    "Úri",    "Üveges", "Varga"};
  static const char* const form[] = {"Kft.", "Bt.", "és Társa Kft.", "Zrt.", "e.v.", "Kkt."};
  const unsigned h = Scramble(i);
  return std::string(Pick(family, h)) + " " + Pick(form, h / 48) + " " + std::to_string(i);
}

// Town names with a running number, at most 25 bytes.
std::string TownName(int i) {
  static const char* const towns[] = {
      "Ács",           "Baja",        "Békéscsaba",  "Budapest",  "Cegléd",     "Debrecen",  "Dunaújváros",
      "Eger",          "Érd",         "Fót",         "Gödöllő",   "Győr",       "Hatvan",    "Hódmezővásárhely",
      "Ibrány",        "Jászberény",  "Kaposvár",    "Kecskemét", "Lajosmizse", "Makó",      "Miskolc",
      "Nagykanizsa",   "Nyíregyháza", "Ócsa",        "Orosháza",  "Ózd",        "Öttevény",  "Őrbottyán",
      "Őriszentpéter", "Pécs",        "Salgótarján", "Sopron",    "Szeged",     "Szekszárd", "Szombathely",
      "Tatabánya",     "Tokaj",       "Úrhida",      "Üllő",      "Vác",        "Veszprém",  "Zalaegerszeg"};
  return std::string(Pick(towns, Scramble(i))) + " " + std::to_string(i);
}

// Fills an empty or stale table through its list's component: code and name per row.
template <class Fill>
void FillOnce(dbf::TDbfTable& table, Fill fill) {
  // In index order RecordCount is the index's estimate: the stored records tell.
  if (table.StoredRecordTotal() == kRows) return;
  table.EmptyTable();
  table.DisableControls();
  for (int i = 0; i < kRows; ++i) {
    table.Append();
    fill(i);
    table.Post();
  }
  table.EnableControls();
  table.First();
}

app::Tfugyfelek& CustomerList() {
  static std::unique_ptr<app::Tfugyfelek> list = [] {
    kv_bench::UseTableDir("customers-100000");
    app::AppColours = app::DefaultAppColours;
    app::AppLocateOptions = platform::loCaseInsensitive | platform::loPartialKey;
    auto form = std::make_unique<app::Tfugyfelek>();
    dbf::TDbfTable& table = *form->table1;
    FillOnce(table, [&](int i) {
      std::string code = std::to_string(i);
      code.insert(0, 5 - code.size(), '0');
      table.FieldByName("KOD")->SetAsString(code);
      table.FieldByName("NEV1")->SetAsString(CustomerName(i));
      table.FieldByName("IRSZAM")->SetAsString("6720");
      table.FieldByName("VAROS")->SetAsString("Szeged");
    });
    form->sorszamClick();
    kv_bench::BeforeExit([] { list.reset(); });
    return form;
  }();
  return *list;
}

app::Tvarosok& TownList() {
  static std::unique_ptr<app::Tvarosok> list = [] {
    kv_bench::UseTableDir("towns-100000");
    app::AppColours = app::DefaultAppColours;
    app::AppLocateOptions = platform::loCaseInsensitive | platform::loPartialKey;
    auto form = std::make_unique<app::Tvarosok>();
    dbf::TDbfTable& table = *form->table1;
    FillOnce(table, [&](int i) {
      // Postcodes of four digits, each shared by several towns.
      table.FieldByName("KOD")->SetAsString(std::to_string(1000 + Scramble(i) / 7 % 9000));
      table.FieldByName("NEV")->SetAsString(TownName(i));
    });
    form->sorszamClick();
    kv_bench::BeforeExit([] { list.reset(); });
    return form;
  }();
  return *list;
}

// One key after `typed` into `list`'s grid; `confirms`: whether the key confirms a row (the
// box keeps the text). The label shows the row found and the index selected afterwards.
template <class List>
void TypeAheadKey(benchmark::State& state, List& list, QLineEdit& box, const char* name, const char* typed,
                  char32_t key, bool confirms) {
  const QString before = QString::fromUtf8(typed);
  for (auto _ : state) {
    state.PauseTiming();
    box.setText(before);
    state.ResumeTiming();
    char32_t k = key;
    list.DBGrid1KeyPress(k);
  }
  if (box.text().isEmpty() == confirms) state.SkipWithError("unexpected search result");
  state.SetLabel(list.table1->FieldByName("KOD")->AsString() + " " + list.table1->FieldByName(name)->AsString() + " [" +
                 list.table1->IndexName() + "]");
}

void CustomerKey(benchmark::State& state, const char* typed, char32_t key, bool confirms) {
  app::Tfugyfelek& list = CustomerList();
  TypeAheadKey(state, list, *list.Controls().betuk, "NEV1", typed, key, confirms);
}

void TownKey(benchmark::State& state, const char* typed, char32_t key, bool confirms) {
  app::TReferenceList& list = TownList();
  TypeAheadKey(state, list, *list.Controls().betuk, "NEV", typed, key, confirms);
}

// A code prefix: the code index finds it at once.
void BM_CustomerTypeAheadCodePrefix(benchmark::State& state) { CustomerKey(state, "0421", U'7', true); }
// A name prefix: no code starts so, the name index finds it.
void BM_CustomerTypeAheadNamePrefix(benchmark::State& state) { CustomerKey(state, "Hor", U'v', true); }
// A name prefix with a Hungarian capital.
void BM_CustomerTypeAheadNamePrefixAccented(benchmark::State& state) { CustomerKey(state, "Őr", U'i', true); }
// A lower-case "ő": found case-blind ("Őri"), refused by the case-sensitive confirmation.
void BM_CustomerTypeAheadLowerAccentedFirstKey(benchmark::State& state) { CustomerKey(state, "", U'ő', false); }
// Neither a code nor a name starts so.
void BM_CustomerTypeAheadMiss(benchmark::State& state) { CustomerKey(state, "Qu", U'x', false); }

void BM_TownTypeAheadCodePrefix(benchmark::State& state) { TownKey(state, "672", U'0', true); }
void BM_TownTypeAheadNamePrefix(benchmark::State& state) { TownKey(state, "Kecs", U'k', true); }
void BM_TownTypeAheadNamePrefixAccented(benchmark::State& state) { TownKey(state, "Őris", U'z', true); }
void BM_TownTypeAheadLowerAccentedFirstKey(benchmark::State& state) { TownKey(state, "", U'ő', false); }
void BM_TownTypeAheadMiss(benchmark::State& state) { TownKey(state, "Qu", U'x', false); }

BENCHMARK(BM_CustomerTypeAheadCodePrefix)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CustomerTypeAheadNamePrefix)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CustomerTypeAheadNamePrefixAccented)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CustomerTypeAheadLowerAccentedFirstKey)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CustomerTypeAheadMiss)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TownTypeAheadCodePrefix)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TownTypeAheadNamePrefix)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TownTypeAheadNamePrefixAccented)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TownTypeAheadLowerAccentedFirstKey)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TownTypeAheadMiss)->Unit(benchmark::kMillisecond);

}  // namespace

namespace {

template <class List>
void ShownKey(benchmark::State& state, List& list, QLineEdit& box, platform::TDBGrid& grid, const char* name,
              const char* typed, char32_t key, bool confirms) {
  QWidget& view = *grid.View();
  const bool again = state.range(0) != 0;
  const QString before = QString::fromUtf8(typed);
  kv_bench::TShownForm shown(list, view);
  for (auto _ : state) {
    state.PauseTiming();
    box.setText(before);
    if (!again) list.table1->First();
    QApplication::processEvents();
    state.ResumeTiming();
    kv_bench::TypeKey(view, key);
  }
  if (box.text().isEmpty() == confirms) state.SkipWithError("unexpected search result");
  state.SetLabel(list.table1->FieldByName("KOD")->AsString() + " " + list.table1->FieldByName(name)->AsString() + " [" +
                 list.table1->IndexName() + "], rows " + std::to_string(grid.VisibleRowCount()));
}

void ShownCustomerKey(benchmark::State& state, const char* typed, char32_t key, bool confirms) {
  app::Tfugyfelek& list = CustomerList();
  ShownKey(state, list, *list.Controls().betuk, *list.Controls().DBGrid1, "NEV1", typed, key, confirms);
}

void ShownTownKey(benchmark::State& state, const char* typed, char32_t key, bool confirms) {
  app::TReferenceList& list = TownList();
  ShownKey(state, list, *list.Controls().betuk, *list.Controls().DBGrid1, "NEV", typed, key, confirms);
}

void BM_ShownCustomerTypeAheadCodePrefix(benchmark::State& state) { ShownCustomerKey(state, "0421", U'7', true); }
void BM_ShownCustomerTypeAheadNamePrefix(benchmark::State& state) { ShownCustomerKey(state, "Hor", U'v', true); }
void BM_ShownCustomerTypeAheadNamePrefixAccented(benchmark::State& state) { ShownCustomerKey(state, "Őr", U'i', true); }
void BM_ShownCustomerTypeAheadLowerAccentedFirstKey(benchmark::State& state) {
  ShownCustomerKey(state, "", U'ő', false);
}
void BM_ShownCustomerTypeAheadLowerCase(benchmark::State& state) { ShownCustomerKey(state, "ko", U'v', false); }
void BM_ShownCustomerTypeAheadMiss(benchmark::State& state) { ShownCustomerKey(state, "Qu", U'x', false); }

void BM_ShownTownTypeAheadCodePrefix(benchmark::State& state) { ShownTownKey(state, "672", U'0', true); }
void BM_ShownTownTypeAheadNamePrefix(benchmark::State& state) { ShownTownKey(state, "Kecs", U'k', true); }
void BM_ShownTownTypeAheadNamePrefixAccented(benchmark::State& state) { ShownTownKey(state, "Őris", U'z', true); }
void BM_ShownTownTypeAheadLowerAccentedFirstKey(benchmark::State& state) { ShownTownKey(state, "", U'ő', false); }
void BM_ShownTownTypeAheadLowerCase(benchmark::State& state) { ShownTownKey(state, "sz", U'e', false); }
void BM_ShownTownTypeAheadMiss(benchmark::State& state) { ShownTownKey(state, "Qu", U'x', false); }

#define KV_SHOWN(name) BENCHMARK(name)->ArgName("again")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)
KV_SHOWN(BM_ShownCustomerTypeAheadCodePrefix);
KV_SHOWN(BM_ShownCustomerTypeAheadNamePrefix);
KV_SHOWN(BM_ShownCustomerTypeAheadNamePrefixAccented);
KV_SHOWN(BM_ShownCustomerTypeAheadLowerAccentedFirstKey);
KV_SHOWN(BM_ShownCustomerTypeAheadLowerCase);
KV_SHOWN(BM_ShownCustomerTypeAheadMiss);
KV_SHOWN(BM_ShownTownTypeAheadCodePrefix);
KV_SHOWN(BM_ShownTownTypeAheadNamePrefix);
KV_SHOWN(BM_ShownTownTypeAheadNamePrefixAccented);
KV_SHOWN(BM_ShownTownTypeAheadLowerAccentedFirstKey);
KV_SHOWN(BM_ShownTownTypeAheadLowerCase);
KV_SHOWN(BM_ShownTownTypeAheadMiss);
#undef KV_SHOWN

}  // namespace
