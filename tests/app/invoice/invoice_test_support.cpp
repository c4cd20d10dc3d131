/*
 * Gives each invoice test its own empty data folder and points the tables' base path and the
 * working directory at it. It also sets the date format and settings the forms expect, and sends
 * modal forms to handlers by object name through the scripted dialogs; TearDown undoes this in
 * reverse and deletes the folder. Rows are written and read through the program's own table
 * components, and a few helpers drive the entry form's work rows. The last helpers read a tag's
 * pages from an .mdx file and zero one page in place for the damaged-index tests.
 */
#include "tests/app/invoice/invoice_test_support.h"

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <thread>

#include "app/common/app_state.h"
#include "app/data/delivered_set.h"
#include "app/data/table_factory.h"

namespace invoice_test {

namespace fs = std::filesystem;

void InvoiceTest::SetUp() {
  App();
  // A parameterised test's name holds a "/".
  std::string test = ::testing::UnitTest::GetInstance()->current_test_info()->name();
  // For example "Damage/IndexKept" becomes "Damage_IndexKept", so the name stays one path
  // component.
  std::replace(test.begin(), test.end(), '/', '_');
  // The process id keeps parallel runs of the test program apart, e.g.
  // kv-invoice-1234-Damage_IndexKept.
  dir_ = (tempRoot_.empty() ? fs::temp_directory_path() : tempRoot_) /
         ("kv-invoice-" + std::to_string(::getpid()) + "-" + test);
  // Clears whatever an earlier run with the same pid and name left behind before the delivered set
  // is made.
  fs::remove_all(dir_);
  fs::create_directories(dir_);
  const std::string base = dir_.string() + "/";
  // The base is captured by value and ends in "/", so table names are simply appended to it.
  dbf::SetBasePathFunction([base] { return base; });
  app::CreateDeliveredSet(dir_.string(), dir_.string());
  // Kept so TearDown can move back out of dir_ before removing it.
  previousWorkDir_ = fs::current_path();
  fs::current_path(dir_);

  // Saved whole, so changes made after SetUp, such as PrintingInvoiceTest's separators, are undone
  // as well.
  previousFormats_ = platform::FormatSettings();
  platform::FormatSettings().ShortDateFormat = "yyyy.mm.dd";
  platform::FormatSettings().DateSeparator = ".";
  app::SettingsCache = {};
  // The business year matches the "2010-" invoice codes the tests store.
  app::SettingsCache.AKTEV = "2010";
  app::AppColours = app::DefaultAppColours;
  app::AppLocateOptions = platform::loCaseInsensitive | platform::loPartialKey;
  // The override lives until TearDown resets it; it routes messages and modal forms to dialogs_.
  scripted_ = std::make_unique<platform::TDialogServiceOverride>(dialogs_);
  dialogs_.OnModal = [this](QDialog& form) {
    const std::string name = form.objectName().toStdString();
    auto handler = modalHandlers_.find(name);
    // rfind at position 0 is a prefix test: any form whose name starts with Tszamlaimp1 counts.
    const bool entryForm = name.rfind("Tszamlaimp1", 0) == 0;
    // A new form object starts without the property, so its first showing counts as 1.
    const int shows = form.property("kvShows").toInt() + 1;  // lives and dies with the form
    form.setProperty("kvShows", shows);
    if (entryForm && shows > 3) {
      // A list that opens its entry form again after every failed store would go on forever.
      ADD_FAILURE() << name << " shown again and again";
      // Closing may ask to discard the invoice; the answer is Igen only for this close, and the
      // test's default is restored afterwards.
      const int previous = dialogs_.DefaultAnswer;
      dialogs_.DefaultAnswer = platform::mrYes;
      form.close();
      dialogs_.DefaultAnswer = previous;
    } else if (handler != modalHandlers_.end()) {
      handler->second(form);
    } else {
      // With no handler, the form is cancelled at once.
      form.reject();
    }
    // The program would still show an entry form that refused to close; the list must not
    // go on as if it had.
    if (entryForm && form.isVisible()) ADD_FAILURE() << name << " was left open";
  };
}

void InvoiceTest::TearDown() {
  // The lists go before the data module they use; the working directory is restored before dir_ is
  // removed.
  classifications_.reset();
  articles_.reset();
  customers_.reset();
  adat_.reset();
  scripted_.reset();
  platform::FormatSettings() = previousFormats_;
  fs::current_path(previousWorkDir_);
  // Table paths go back to the executable's folder so later tests outside this fixture do not read
  // a deleted directory.
  dbf::SetBasePathFunction([] { return dbf::ExecutableDirectory(); });
  fs::remove_all(dir_);
}

void PrintingInvoiceTest::SetUp() {
  InvoiceTest::SetUp();
  // Both templates come from the repository's templates folder, so printing finds them in the data
  // folder.
  for (const char* t : {"szamla.lrf", "szamla_en.lrf"}) fs::copy_file(SourceDir() / "templates" / t, dir_ / t);
  app::ProcessStarter() = [](platform::TProcess&) { return true; };
  // The shop's business year, kept in its settings record (the fixture's, as InvoiceTest sets it).
  AppendRows("Tfomenu", "table1", {{{"AKTEV", app::SettingsCache.AKTEV}}});
  // Made after the settings record is stored.
  main_ = std::make_unique<app::Tfomenu>();
  platform::FormatSettings().DecimalSeparator = ",";
  platform::FormatSettings().ThousandSeparator = " ";
}

void PrintingInvoiceTest::TearDown() {
  main_.reset();
  app::ProcessStarter() = [](platform::TProcess& process) { return process.Execute(); };
  InvoiceTest::TearDown();
}

// The data module is made first, then the three lists.
void InvoiceTest::StartForms() {
  adat_ = std::make_unique<app::Tadat>();
  customers_ = std::make_unique<app::Tfugyfelek>();
  articles_ = std::make_unique<app::Tfforaktar>();
  classifications_ = std::make_unique<app::Titjsztj>();
}

void InvoiceTest::StoreTwoInvoices() {
  for (const char* list : {"Teladasok", "Teladasok_deviza"}) {
    std::vector<TRow> headers = {{{"KOD", "2010-00001"},
                                  {"AVNEV1", "Kovács Kft"},
                                  {"FIZMOD", "Átutalás"},
                                  {"DATUM", "2010.03.01"},
                                  {"TELJ_DAT", "2010.03.01"},
                                  {"FIZ_HAT", "2010.03.09"},
                                  {"SZAMLFT", "40"},
                                  {"AFA_ERTEK", "6"},
                                  {"MINDOSSZESEN", "46"},
                                  {"ALAP5", "20"},
                                  {"ALAP25", "20"},
                                  {"MEGJEGYZES", "Első megjegyzés"}},
                                 {{"KOD", "2010-00002"},
                                  {"AVNEV1", "Szabó Bt"},
                                  {"FIZMOD", "Átutalás"},
                                  {"DATUM", "2010.03.02"},
                                  {"TELJ_DAT", "2010.03.02"},
                                  {"FIZ_HAT", "2010.03.10"},
                                  {"SZAMLFT", "100"},
                                  {"AFA_ERTEK", "18"},
                                  {"MINDOSSZESEN", "118"},
                                  {"ALAP18", "100"}}};
    // The initializer-list insert adds the currency and rate only to the foreign-currency headers;
    // it never overwrites a key already present.
    if (std::string(list) == "Teladasok_deviza")
      for (TRow& header : headers) header.insert({{"DEVIZAKOD", "EUR"}, {"ARFOLYAM", "1"}});
    AppendRows(list, "table1", headers);
    // The first and third lines belong to 2010-00001, so a header's lines are not stored next to
    // each other.
    AppendRows(list, "table2",
               {{{"KOD", "2010-00001"},
                 {"NEV", "Csavar"},
                 {"KESZLET", "2"},
                 {"EGYSEGAR", "10"},
                 {"AFA", "25"},
                 {"DATUM", "2010.03.01"}},
                {{"KOD", "2010-00002"},
                 {"NEV", "Más"},
                 {"KESZLET", "1"},
                 {"EGYSEGAR", "100"},
                 {"AFA", "18"},
                 {"DATUM", "2010.03.02"}},
                {{"KOD", "2010-00001"},
                 {"NEV", "Anya"},
                 {"KESZLET", "4"},
                 {"EGYSEGAR", "5"},
                 {"AFA", "5"},
                 {"DATUM", "2010.03.01"}}});
  }
}

void InvoiceTest::AppendRows(const std::string& owner, const std::string& name, const std::vector<TRow>& rows) {
  // The table lives in this owner and goes with it on return.
  app::TComponentOwner components;
  dbf::TDbfTable& table = app::MakeTable(owner, name, components);
  // Detached from any master source, so the rows go in as given and are not tied to a master
  // record.
  table.SetMasterSource(nullptr);
  table.Open();
  for (const TRow& row : rows) {
    table.Append();
    for (const auto& [field, value] : row) table.FieldByName(field)->SetAsString(value);
    table.Post();
  }
  table.Close();
}

std::vector<TRow> InvoiceTest::Rows(const std::string& owner, const std::string& name,
                                    const std::vector<std::string>& fields) {
  app::TComponentOwner components;
  dbf::TDbfTable& table = app::MakeTable(owner, name, components);
  table.SetMasterSource(nullptr);
  // With no index the walk is in physical record order, not key order.
  table.SetIndexName("");
  table.Open();
  std::vector<TRow> rows;
  for (table.First(); !table.Eof(); table.Next()) {
    TRow row;
    for (const std::string& field : fields) row[field] = table.FieldByName(field)->AsString();
    rows.push_back(row);
  }
  table.Close();
  return rows;
}

void InvoiceTest::OnModal(const std::string& formName, std::function<void(QDialog&)> handler) {
  modalHandlers_[formName] = std::move(handler);
}

std::string InvoiceTest::Today() { return platform::DateToStr(platform::Date()); }

void InvoiceTest::Discard(app::Tszamlaimp1& entry) {
  // Igen holds only for this click; the previous default comes back afterwards.
  const int previous = dialogs_.DefaultAnswer;
  dialogs_.DefaultAnswer = platform::mrYes;
  entry.BitBtn2Click();
  dialogs_.DefaultAnswer = previous;
}

void InvoiceTest::Done(app::Tszamlaimp1& entry) {
  const int previous = dialogs_.DefaultAnswer;
  dialogs_.DefaultAnswer = platform::mrYes;
  entry.BitBtn1Click();
  dialogs_.DefaultAnswer = previous;
}

fs::path SourceDir() {
  // Used only when set and non-empty.
  if (const char* dir = std::getenv("KV_SOURCE_DIR"); dir && *dir) return dir;
  // Four levels up from tests/app/invoice/invoice_test_support.cpp is the repository root.
  return fs::path(__FILE__).parent_path().parent_path().parent_path().parent_path();
}

std::string Field(platform::TDataSet& table, const char* name) { return table.FieldByName(name)->AsString(); }

app::Tszamlaimp1& Entry(QDialog& form) { return static_cast<app::Tszamlaimp1&>(form); }

void AddLine(app::Tszamlaimp1& entry, const std::string& name) {
  entry.table1->First();
  while (!entry.table1->Eof() && !Field(*entry.table1, "NEV").empty()) entry.table1->Next();
  ASSERT_FALSE(entry.table1->Eof());
  entry.table1->Edit();
  entry.table1->FieldByName("NEV")->SetAsString(name);
  entry.table1->FieldByName("KESZLET")->SetAsFloat(1);
  entry.table1->FieldByName("EGYSEGAR")->SetAsFloat(100);
  entry.table1->Post();
}

std::string FileBytes(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

TTagPages TagPagesOf(const fs::path& file, const std::string& tag) {
  const std::string mdx = FileBytes(file);
  const auto word = [&](size_t at) {
    uint32_t n = 0;
    std::memcpy(&n, mdx.data() + at, 4);
    return n;
  };
  const auto half = [&](size_t at) { return int(static_cast<unsigned char>(mdx[at]) | mdx[at + 1] << 8); };
  // Byte 26 is used as the stride between tag entries, and the 16-bit value at 28 as their count.
  const int slot = static_cast<unsigned char>(mdx[26]);
  for (int i = 0; i < half(28); ++i) {
    // The first entry sits one stride after byte 512: with a stride of 32, entry 0 is at 544.
    const size_t entry = 512 + size_t(slot) * size_t(i + 1);
    // The tag name starts 4 bytes into the entry and is compared up to its terminating zero byte.
    if (std::string(mdx.c_str() + entry + 4) != tag) continue;
    // Page numbers are multiplied by 512 to get byte offsets.
    const size_t header = size_t(word(entry)) * 512;
    TTagPages pages;
    pages.root = word(header);
    const size_t entryLength = size_t(half(header + 18));
    const size_t root = size_t(pages.root) * 512;
    // The root page begins with its entry count, and its entries begin 8 bytes in.
    const int count = half(root);
    // A leaf keeps no pointer after its last entry; an inner page does.
    if (word(root + 8 + size_t(count) * entryLength) != 0)
      for (int n = 0; n < count; ++n) pages.keyed.push_back(word(root + 8 + size_t(n) * entryLength));
    return pages;
  }
  ADD_FAILURE() << "no tag " << tag << " in " << file;
  // After a reported failure the caller gets root 0 and no keyed pages.
  return {};
}

std::string ZeroIndexPage(const fs::path& file, uint32_t page) {
  {
    std::fstream out(file, std::ios::binary | std::ios::in | std::ios::out);
    // The offset counts 512-byte units, while the 1024 zeros cover two of them from there.
    out.seekp(std::streamoff(page) * 512);
    const std::string zeros(1024, '\0');
    out.write(zeros.data(), std::streamsize(zeros.size()));
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(150));
  return FileBytes(file);
}

void SetRow(app::Tszamlaimp1& entry, int row, const TRow& values) {
  // Row 1 is the first record, so the loop moves row−1 times.
  entry.table1->First();
  for (int i = 1; i < row; ++i) entry.table1->Next();
  entry.table1->Edit();
  for (const auto& [field, value] : values) entry.table1->FieldByName(field)->SetAsString(value);
  entry.table1->Post();
}

}  // namespace invoice_test
