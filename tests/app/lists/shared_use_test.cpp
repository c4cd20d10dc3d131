// Two workstations on one folder of tables. Each list below opens its own handles on the
// files, and byte-range locks are per handle, so two lists in this process meet as two
// workstations do: a new article or customer gets its code when it is stored, and the
// customer filter marks every record or none.
#include <QLineEdit>
#include <QPushButton>
#include <set>

#include "app/common/table_mark.h"
#include "app/data/table_factory.h"
#include "app/lists/fcikkimp.h"
#include "app/lists/fforaktar.h"
#include "app/lists/fugyfelek.h"
#include "app/lists/reference_lists.h"
#include "platform/ui/db_controls.h"
#include "platform/ui/record_dialog.h"
#include "tests/app/lists/lists_test_support.h"
#include "ui_bevelaimp.h"
#include "ui_fcikkimp.h"
#include "ui_fforaktar.h"
#include "ui_fugyfelek.h"

namespace lists_test {
namespace {

using namespace app;

// What happened to the new records of two workstations.
struct TNewRecords {
  std::vector<std::string> offered;  // the codes the dialogs showed, A's first
  std::vector<std::string> stored;   // every stored code, in record order
};

// Holds the mark by which a workstation gives out a code, from a handle of its own.
class TOtherStore {
 public:
  explicit TOtherStore(const char* owner) {
    table_ = &MakeTable(owner, "table1", components_);
    table_->Open();
    mark_ = std::make_unique<TTableMark>(*table_, 0);
  }
  bool Held() const { return mark_->Held(); }

 private:
  TComponentOwner components_;
  dbf::TDbfTable* table_ = nullptr;
  std::unique_ptr<TTableMark> mark_;
};

class SharedListsTest : public ListsTest {
 protected:
  // Workstation A presses "Új" and, while its dialog shows the offered code, workstation B
  // presses "Új" as well and stores its record (unless bStores is false); then A accepts.
  // While A stores, another handle holds the code mark when otherStoring is set; it lets
  // go before A accepts again.
  template <class List, class Dialog>
  TNewRecords NewBegunAtOnce(const char* owner, const char* dialogName, bool bStores, bool otherStoring) {
    List a;
    List b;
    a.CodeWaitMs = 50;
    TNewRecords result;
    std::unique_ptr<TOtherStore> storing;
    int shown = 0;
    OnModal(dialogName, [&](QDialog& form) {
      auto& dialog = static_cast<Dialog&>(form);
      result.offered.push_back(CodeOf(dialog));
      if (++shown == 2 && otherStoring) storing.reset();
      if (shown == 1) {
        if (bStores) QTest::mouseClick(b.Controls().BitBtn1, Qt::LeftButton);
        if (otherStoring) {
          storing = std::make_unique<TOtherStore>(owner);
          EXPECT_TRUE(storing->Held());
        }
      }
      QTest::mouseClick(AcceptOf(dialog), Qt::LeftButton);
    });
    QTest::mouseClick(a.Controls().BitBtn1, Qt::LeftButton);
    EXPECT_EQ(a.table1->State(), platform::dsBrowse);
    for (const TRow& row : Rows(owner, {"KOD"})) result.stored.push_back(row.at("KOD"));
    return result;
  }
  static std::string CodeOf(Tfcikkimp& dialog) { return dialog.Controls().EditKOD->Text(); }
  static std::string CodeOf(Tbevelaimp& dialog) { return dialog.Controls().DBEdit1->Text(); }
  static QPushButton* AcceptOf(Tfcikkimp& dialog) { return dialog.Controls().btenter; }
  static QPushButton* AcceptOf(Tbevelaimp& dialog) { return dialog.Controls().button1; }
};

TEST_F(SharedListsTest, NewArticlesAndCustomersBegunAtOnceGetDistinctCodes) {
  enum TOther { storesFirst, storesNothing, isStoringNow };
  struct Case {
    const char* name;
    bool article;
    TOther other;
    std::vector<std::string> stored;  // every code afterwards
    std::string message;              // what A is told ("" nothing)
    bool refused;                     // A's first store refused, its dialog shown again
  };
  const std::string articleNote =
      "A cikk a(z) 00003 kódot kapta, mert a(z) 00002 kódot közben egy másik munkahelyen kiadták.";
  const std::string customerNote =
      "Az ügyfél a(z) 00003 kódot kapta, mert a(z) 00002 kódot közben egy másik munkahelyen kiadták.";
  const Case cases[] = {
      {"article, B stores first", true, storesFirst, {"00001", "00002", "00003"}, articleNote, false},
      {"article, alone", true, storesNothing, {"00001", "00002"}, "", false},
      {"article, B is storing now", true, isStoringNow, {"00001", "00002"}, "", true},
      {"customer, B stores first", false, storesFirst, {"00001", "00002", "00003"}, customerNote, false},
      {"customer, alone", false, storesNothing, {"00001", "00002"}, "", false},
      {"customer, B is storing now", false, isStoringNow, {"00001", "00002"}, "", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TearDown();
    SetUp();
    AppendRows("Tfforaktar", {{{"KOD", "00001"}, {"NEV", "Alma"}, {"AFA", "25"}}});
    AppendRows("Tfugyfelek", {{{"KOD", "00001"}, {"NEV1", "Alfa Kft."}}});
    dialogs_.Clear();
    const bool bStores = c.other == storesFirst;
    const bool otherStoring = c.other == isStoringNow;
    const TNewRecords r =
        c.article ? NewBegunAtOnce<Tfforaktar, Tfcikkimp>("Tfforaktar", "Tfcikkimp", bStores, otherStoring)
                  : NewBegunAtOnce<Tfugyfelek, Tbevelaimp>("Tfugyfelek", "Tbevelaimp", bStores, otherStoring);
    // Both dialogs offered the same code: it is decided when the record is stored.
    EXPECT_EQ(r.offered, std::vector<std::string>(bStores || c.refused ? 2 : 1, "00002"));
    EXPECT_EQ(r.stored, c.stored);
    EXPECT_EQ(std::set<std::string>(r.stored.begin(), r.stored.end()).size(), r.stored.size());
    EXPECT_EQ(dialogs_.Texts("message"),
              c.message.empty() ? std::vector<std::string>{} : std::vector<std::string>{c.message});
    if (c.refused) {
      // Told why, with what was entered kept for another try.
      ASSERT_EQ(dialogs_.Texts("error").size(), 1u);
      EXPECT_EQ(dialogs_.Texts("error")[0].rfind(platform::NotStoredText, 0), 0u);
      EXPECT_NE(dialogs_.Texts("error")[0].find(c.article ? Tfforaktar::CodeBusyText : Tfugyfelek::CodeBusyText),
                std::string::npos);
    } else {
      EXPECT_TRUE(dialogs_.Texts("error").empty());
    }
  }
}

TEST_F(SharedListsTest, AFilterRefusedPartWayLeavesEveryMarkAsItWas) {
  AppendRows("Tfugyfelek", {{{"KOD", "00001"}, {"NEV1", "Alfa Kft"}, {"SZURO", "F"}},
                            {{"KOD", "00002"}, {"NEV1", "Beta Bt"}, {"SZURO", "T"}},
                            {{"KOD", "00003"}, {"NEV1", "Gamma Kft"}, {"SZURO", "F"}},
                            {{"KOD", "00004"}, {"NEV1", "Delta Bt"}, {"SZURO", "T"}},
                            {{"KOD", "00005"}, {"NEV1", "Epszilon Kft"}, {"SZURO", "F"}}});
  const auto marks = [this] {
    std::vector<std::string> m;
    for (const TRow& row : Rows("Tfugyfelek", {"SZURO"})) m.push_back(row.at("SZURO"));
    return m;
  };
  const std::vector<std::string> before = marks();
  ASSERT_EQ(before, (std::vector<std::string>{"False", "True", "False", "True", "False"}));
  Tfugyfelek list;
  list.MarkingWaitMs = 50;
  const auto filter = [&list] {
    list.Controls().mszuro->setText("Kft");
    QTest::keyClick(list.Controls().mszuro, Qt::Key_Return);
  };
  // The other workstation edits a customer after the first ones the marking would reach.
  for (const char* edited : {"00004", "00001"}) {
    SCOPED_TRACE(edited);
    Tfugyfelek other;
    ASSERT_TRUE(other.table1->Locate("KOD", platform::Value(std::string(edited)), 0));
    other.table1->Edit();
    dialogs_.Clear();
    filter();
    EXPECT_EQ(dialogs_.Texts("message"), (std::vector<std::string>{Tfugyfelek::CustomerEditedElsewhereText}));
    EXPECT_TRUE(dialogs_.Texts("error").empty());
    EXPECT_EQ(marks(), before);
    EXPECT_FALSE(list.table1->Filtered());
    EXPECT_EQ(list.table1->State(), platform::dsBrowse);
    // Nor does the other workstation find its customer taken from it.
    other.table1->FieldByName("NEV1")->SetAsString(std::string("Más ") + edited);
    other.table1->Post();
  }
  // Once no customer is being edited, every record is marked.
  dialogs_.Clear();
  filter();
  EXPECT_TRUE(dialogs_.Texts("message").empty());
  EXPECT_EQ(marks(), (std::vector<std::string>{"False", "False", "True", "False", "True"}));
  EXPECT_TRUE(list.table1->Filtered());
  // The whole table is let go after the marking: a customer can be edited elsewhere again.
  Tfugyfelek other;
  other.table1->First();
  EXPECT_NO_THROW(other.table1->Edit());
  other.table1->Cancel();
}

// The other workstation deleted the record this list still shows. A change is decided on
// the record as read under its lock: a deleted one is not opened for a change that would be
// stored into it and lost unseen; the user is told, and the list shows what is stored now.
TEST_F(SharedListsTest, AChangeOfARecordDeletedElsewhereIsRefused) {
  AppendRows("Tfforaktar",
             {{{"KOD", "00001"}, {"NEV", "Alma"}, {"AFA", "25"}}, {{"KOD", "00002"}, {"NEV", "Körte"}, {"AFA", "25"}}});
  AppendRows("Tfugyfelek", {{{"KOD", "00001"}, {"NEV1", "Alfa Kft."}}, {{"KOD", "00002"}, {"NEV1", "Beta Bt."}}});
  EmptyTable("Tvarosok");
  AppendRows("Tvarosok", {{{"KOD", "7400"}, {"NEV", "Kaposvár"}}, {{"KOD", "7500"}, {"NEV", "Nagyatád"}}});
  struct Case {
    const char* owner;
    const char* shownField;
    std::function<std::unique_ptr<platform::TForm>()> make;
    std::function<dbf::TDbfTable&(platform::TForm&)> table;
    std::function<void(platform::TForm&)> change;
    std::string told;
  };
  const Case cases[] = {
      {"Tfforaktar", "NEV", [] { return std::make_unique<Tfforaktar>(); },
       [](platform::TForm& f) -> dbf::TDbfTable& { return *static_cast<Tfforaktar&>(f).table1; },
       [](platform::TForm& f) { static_cast<Tfforaktar&>(f).BitBtn2Click(); }, Tfforaktar::GoneText},
      {"Tfugyfelek", "NEV1", [] { return std::make_unique<Tfugyfelek>(); },
       [](platform::TForm& f) -> dbf::TDbfTable& { return *static_cast<Tfugyfelek&>(f).table1; },
       [](platform::TForm& f) { static_cast<Tfugyfelek&>(f).BitBtn3Click(); }, Tfugyfelek::GoneText},
      {"Tvarosok", "NEV", [] { return std::make_unique<Tvarosok>(); },
       [](platform::TForm& f) -> dbf::TDbfTable& { return *static_cast<Tvarosok&>(f).table1; },
       [](platform::TForm& f) { static_cast<Tvarosok&>(f).BitBtn3Click(); }, TReferenceList::GoneText},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.owner);
    const auto list = c.make();
    dbf::TDbfTable& shown = c.table(*list);
    shown.First();
    {
      TComponentOwner components;
      dbf::TDbfTable& other = MakeTable(c.owner, "table1", components);
      other.Open();
      other.First();
      other.Delete();
    }
    const std::string before = shown.FieldByName(c.shownField)->AsString();
    // A dialog that would be shown for the change changes the record and accepts.
    int dialogs = 0;
    for (const char* dialog : {"Tfcikkimp", "Tbevelaimp"})
      OnModal(dialog, [&](QDialog& form) {
        ++dialogs;
        shown.FieldByName(c.shownField)->SetAsString("Változott");
        static_cast<platform::TForm&>(form).SetModalResult(platform::mrOk);
      });
    dialogs_.Clear();
    c.change(*list);
    EXPECT_EQ(dialogs, 0);
    EXPECT_EQ(dialogs_.Texts("message"), std::vector<std::string>{c.told});
    EXPECT_EQ(shown.State(), platform::dsBrowse);
    EXPECT_NE(shown.FieldByName(c.shownField)->AsString(), before);  // the list moved off it
    const auto rows = Rows(c.owner, {c.shownField});
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_NE(rows[0].at(c.shownField), "Változott");
  }
}

}  // namespace
}  // namespace lists_test
