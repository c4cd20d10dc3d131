// A clearing of the invoices that ended half-way, as the invoice lists and the backup meet it:
// whichever opens the tables first completes it and says so; while another handle keeps a
// table, the list does not open on the half-emptied tables, and a list that was open already
// neither stores an invoice nor takes one.
#include <fstream>

#include "app/common/invoice_clearing.h"
#include "app/data/table_factory.h"
#include "app/invoice/store_hold.h"
#include "tests/app/invoice/invoice_test_support.h"

namespace invoice_test {
namespace {

namespace fs = std::filesystem;
using app::Teladasok;

constexpr const char* kClearingJournal = "mszkifej.torles.rwj";

class ClearingWaitTest : public InvoiceTest {
 protected:
  // What a clearing killed after its first emptying leaves: its journal, the domestic lines
  // gone, every header still there.
  void LeaveHalfCleared() {
    app::TComponentOwner owner;
    std::vector<dbf::TDbfTable*> tables;
    for (const char* component : app::InvoiceClearingComponents) {
      tables.push_back(&app::MakeTable("Tadat", component, owner));
      tables.back()->SetExclusive(true);
      tables.back()->Open();
    }
    app::BeginInvoiceClearing(tables);
    app::EmptyInvoiceTable(*tables.front());
  }

  // Stored records of the four invoice tables, in the order of clearing.
  std::vector<size_t> Counts() {
    std::vector<size_t> counts;
    for (const char* list : {"Teladasok", "Teladasok_deviza"})
      for (const char* table : {"table2", "table1"}) counts.push_back(Rows(list, table, {"KOD"}).size());
    std::swap(counts[1], counts[2]);  // mktet, mktet_deviza, mszkifej, mszkifej_deviza
    return counts;
  }
};

TEST_F(ClearingWaitTest, TheListsAndTheBackupCompleteAClearingThatEndedHalfWayAndSaySoOnce) {
  StartForms();
  const struct {
    const char* opener;
    std::function<void()> open;
  } openers[] = {
      {"the domestic list", [] { Teladasok list; }},
      {"the foreign-currency list", [] { Teladasok list(app::ForeignInvoiceSide()); }},
      {"the backup's hold", [] { ASSERT_NE(app::HoldInvoiceStores(0), nullptr); }},
  };
  for (const auto& o : openers) {
    SCOPED_TRACE(o.opener);
    StoreTwoInvoices();
    LeaveHalfCleared();
    ASSERT_EQ(Counts()[0], 0u);
    ASSERT_GT(Counts()[2], 0u) << "headers without their lines";
    dialogs_.Clear();
    o.open();
    ASSERT_EQ(dialogs_.Texts("message").size(), 1u);
    EXPECT_NE(dialogs_.Texts("message")[0].find("befejezte a törlést"), std::string::npos);
    EXPECT_TRUE(dialogs_.Texts("error").empty());
    EXPECT_EQ(Counts(), (std::vector<size_t>{0, 0, 0, 0}));
    EXPECT_FALSE(fs::exists(dir_ / kClearingJournal));
  }
}

// While another workstation has an invoice table open, the clearing cannot be completed:
// the list does not open on the half-emptied tables, and says why and what to do. Once that
// table is closed, the list opens, completes the clearing and says so.
TEST_F(ClearingWaitTest, WhileATableIsOpenElsewhereTheListDoesNotOpenOnHalfEmptiedTables) {
  StoreTwoInvoices();
  StartForms();
  LeaveHalfCleared();
  const std::vector<size_t> halfCleared = Counts();
  {
    app::TComponentOwner other;
    dbf::TDbfTable& open = app::MakeTable("Teladasok_deviza", "table1", other);
    open.Open();
    dialogs_.Clear();
    try {
      Teladasok list;
      ADD_FAILURE() << "the list opened on half-emptied tables";
    } catch (const platform::Exception& error) {
      EXPECT_EQ(std::string(error.what()).rfind(app::InvoiceClearingWaitsText, 0), 0u) << error.what();
      EXPECT_NE(std::string(error.what()).find("mszkifej_deviza.dbf"), std::string::npos) << error.what();
    }
    EXPECT_TRUE(dialogs_.Texts("message").empty());
    EXPECT_EQ(Counts(), halfCleared);
    EXPECT_TRUE(fs::exists(dir_ / kClearingJournal));
  }
  dialogs_.Clear();
  { Teladasok list; }
  ASSERT_EQ(dialogs_.Texts("message").size(), 1u);
  EXPECT_NE(dialogs_.Texts("message")[0].find("befejezte a törlést"), std::string::npos);
  EXPECT_EQ(Counts(), (std::vector<size_t>{0, 0, 0, 0}));
}

// A list that was open before a clearing's journal appeared (the journal put back there
// while it is open) neither stores an invoice nor takes one for a change, a print or a
// payment: the tables it shows may be half emptied.
TEST_F(ClearingWaitTest, AListOpenWhenAClearingJournalLiesStoresNothingAndTakesNoInvoice) {
  StoreTwoInvoices();
  StartForms();
  LeaveHalfCleared();
  const std::string journal = [&] {
    std::ifstream in(dir_ / kClearingJournal, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }();
  fs::remove(dir_ / kClearingJournal);
  Teladasok list;
  std::ofstream(dir_ / kClearingJournal, std::ios::binary) << journal;
  const std::vector<size_t> before = Counts();

  dialogs_.Clear();
  int shown = 0;
  OnModal("Tszamlaimp1", [&](QDialog& form) {
    if (++shown == 1) {
      AddLine(Entry(form), "Harmadik");
      Done(Entry(form));
    } else {
      Discard(Entry(form));
    }
  });
  list.BitBtn2Click();
  EXPECT_EQ(shown, 2) << "the refused entry opens again";
  ASSERT_EQ(dialogs_.Texts("error").size(), 1u);
  EXPECT_EQ(dialogs_.Texts("error")[0].rfind(Teladasok::NotStoredText, 0), 0u);
  EXPECT_NE(dialogs_.Texts("error")[0].find(app::InvoiceClearingWaitsText), std::string::npos)
      << dialogs_.Texts("error")[0];

  ASSERT_TRUE(list.table1->Locate("KOD", platform::Value(std::string("2010-00001")), 0));
  try {
    list.table1->Edit();
    ADD_FAILURE() << "an invoice was taken";
  } catch (const platform::Exception& error) {
    EXPECT_EQ(std::string(error.what()).rfind(app::InvoiceClearingWaitsText, 0), 0u) << error.what();
  }
  EXPECT_EQ(list.table1->State(), platform::dsBrowse);
  EXPECT_EQ(Counts(), before);
  EXPECT_TRUE(fs::exists(dir_ / kClearingJournal));
}

}  // namespace
}  // namespace invoice_test
