// The customer list and dialog over a delivered table set: codes of new customers, new /
// change / delete through the dialog, the town pick, marking and filtering, the order and
// the type-ahead search, the pick-list protocol.
#include <QComboBox>
#include <QLineEdit>
#include <QTableView>
#include <algorithm>

#include "app/data/table_factory.h"
#include "app/lists/fugyfelek.h"
#include "app/lists/reference_lists.h"
#include "engine/dataset/table_dataset.h"
#include "platform/ui/db_grid.h"
#include "tests/app/lists/lists_test_support.h"
#include "ui_bevelaimp.h"
#include "ui_fugyfelek.h"
#include "ui_varosok.h"

namespace lists_test {
namespace {

using namespace app;

class CustomerListTest : public ListsTest {
 protected:
  void TearDown() override {
    list_.reset();
    ListsTest::TearDown();
  }
  Tfugyfelek& Open() {
    list_ = std::make_unique<Tfugyfelek>();
    return *list_;
  }
  std::string Current(const char* field) { return list_->table1->FieldByName(field)->AsString(); }
  // "Új" with a dialog that types a name and accepts.
  void NewCustomer(const QString& name) {
    OnModal("Tbevelaimp", [name](QDialog& form) {
      auto& dialog = static_cast<Tbevelaimp&>(form);
      dialog.Controls().DBEdit2->setFocus();
      Type(&dialog, name);
      QTest::mouseClick(dialog.Controls().button1, Qt::LeftButton);
    });
    QTest::mouseClick(list_->Controls().BitBtn1, Qt::LeftButton);
  }
  // Enter in the filter text.
  void Filter(const std::string& field, const QString& text) {
    list_->Controls().msturomezonev->setEditText(QString::fromStdString(field));
    list_->msturomezonevExit();
    list_->Controls().mszuro->setText(text);
    QTest::keyClick(list_->Controls().mszuro, Qt::Key_Return);
  }
  std::vector<std::string> Shown() {
    std::vector<std::string> codes;
    for (list_->table1->First(); !list_->table1->Eof(); list_->table1->Next()) codes.push_back(Current("KOD"));
    return codes;
  }

  std::unique_ptr<Tfugyfelek> list_;
};

TEST_F(CustomerListTest, NewCustomersTakeTheCodeAfterTheLastOne) {
  Tfugyfelek& list = Open();
  EXPECT_EQ(list.Controls().msturomezonev->currentText(), "nev");
  NewCustomer(QString::fromUtf8("Első Kft"));
  auto rows = Rows("Tfugyfelek", {"KOD", "NEV1"});
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0]["KOD"], "00001");
  EXPECT_EQ(rows[0]["NEV1"], "Első Kft");

  list_.reset();
  AppendRows("Tfugyfelek", {{{"KOD", "00041"}, {"NEV1", "Negyvenegy"}}});
  Open();
  NewCustomer("Next");  // lower codes are free, yet the next is 00042
  rows = Rows("Tfugyfelek", {"KOD", "NEV1"});
  ASSERT_EQ(rows.size(), 3u);
  EXPECT_EQ(rows[2]["KOD"], "00042");
  EXPECT_EQ(rows[2]["NEV1"], "Next");
}

TEST_F(CustomerListTest, MegsemDropsTheChangeAndTheNextCustomerIsStored) {
  AppendRows("Tfugyfelek", {{{"KOD", "00001"}, {"NEV1", "Alfa"}, {"FIZMOD", "Csekk"}}});
  Tfugyfelek& list = Open();
  OnModal("Tbevelaimp", [](QDialog& form) {
    auto& dialog = static_cast<Tbevelaimp&>(form);
    EXPECT_EQ(dialog.Controls().DBEdit2->Text(), "Alfa");
    EXPECT_EQ(dialog.Controls().DBComboBox1->Text(), "Csekk");
    dialog.Controls().DBEdit2->setFocus();
    Type(&dialog, "bravo");
    QTest::mouseClick(dialog.Controls().BitBtn1, Qt::LeftButton);
  });
  QTest::mouseClick(list.Controls().BitBtn3, Qt::LeftButton);
  EXPECT_EQ(list.editMode, "xxx");
  EXPECT_EQ(Rows("Tfugyfelek", {"NEV1"})[0]["NEV1"], "Alfa");

  // A new customer after the cancelled change is stored.
  NewCustomer("Gamma");
  EXPECT_EQ(list.editMode, "INS");
  auto rows = Rows("Tfugyfelek", {"KOD", "NEV1"});
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(rows[1]["KOD"], "00002");

  // A change accepted is stored, fields of the dialog included.
  list.table1->First();
  OnModal("Tbevelaimp", [](QDialog& form) {
    auto& dialog = static_cast<Tbevelaimp&>(form);
    dialog.Controls().DBComboBox1->setFocus();
    dialog.Controls().DBComboBox1->lineEdit()->selectAll();
    Type(&dialog, QString::fromUtf8("Átutalás"));
    dialog.Controls().DBEdit12->setFocus();
    Type(&dialog, "8");
    dialog.Controls().DBEdit9->setFocus();
    Type(&dialog, "12345678-2-42");
    QTest::mouseClick(dialog.Controls().button1, Qt::LeftButton);
  });
  QTest::mouseClick(list.Controls().BitBtn3, Qt::LeftButton);
  rows = Rows("Tfugyfelek", {"FIZMOD", "ATUT_HAT", "ADOSZAM"});
  EXPECT_EQ(rows[0]["FIZMOD"], "Átutalás");
  EXPECT_EQ(rows[0]["ATUT_HAT"], "8");
  EXPECT_EQ(rows[0]["ADOSZAM"], "12345678-2-42");

  // Delete asks; Yes deletes.
  dialogs_.QueueAnswer(platform::mrYes);
  QTest::mouseClick(list.Controls().BitBtn4, Qt::LeftButton);
  EXPECT_EQ(dialogs_.Texts("question"), std::vector<std::string>{" Valóban akarja törölni az adatsort ?"});
  EXPECT_EQ(Rows("Tfugyfelek", {"KOD"}).size(), 1u);
}

// The code has five digits: after 99999 there is no new one (a sixth digit would be cut off
// and repeat 10000). Up to 99999 the codes go on.
TEST_F(CustomerListTest, NewCustomerAfterTheCode99999IsRefusedWithAMessage) {
  struct Case {
    const char* last;
    const char* next;  // nullptr: refused
  };
  for (const Case& c : {Case{"99998", "99999"}, Case{"99999", nullptr}}) {
    SCOPED_TRACE(c.last);
    list_.reset();
    EmptyTable("Tfugyfelek");
    AppendRows("Tfugyfelek", {{{"KOD", "10000"}, {"NEV1", "Tízezer"}}, {{"KOD", c.last}, {"NEV1", "Utolsó"}}});
    dialogs_.Clear();
    Open();
    NewCustomer("Új");
    const auto rows = Rows("Tfugyfelek", {"KOD"});
    if (c.next) {
      ASSERT_EQ(rows.size(), 3u);
      EXPECT_EQ(rows[2].at("KOD"), c.next);
      EXPECT_TRUE(dialogs_.Texts("message").empty());
    } else {
      EXPECT_EQ(rows.size(), 2u);
      EXPECT_EQ(dialogs_.Texts("message"), std::vector<std::string>{CustomerCodesExhaustedText});
      EXPECT_TRUE(dialogs_.Texts("modal").empty());  // no dialog for a customer that cannot be
      EXPECT_EQ(list_->table1->State(), platform::dsBrowse);
    }
  }
}

TEST_F(CustomerListTest, LastCodeThatIsNoNumberStopsTheNewCustomer) {
  AppendRows("Tfugyfelek", {{{"KOD", "A0001"}, {"NEV1", "Alfa"}}});
  Tfugyfelek& list = Open();
  QTest::mouseClick(list.Controls().BitBtn1, Qt::LeftButton);
  ASSERT_EQ(dialogs_.Texts("error").size(), 1u);
  EXPECT_EQ(Rows("Tfugyfelek", {"KOD"}).size(), 1u);
  EXPECT_EQ(list.table1->State(), platform::dsBrowse);
}

TEST_F(CustomerListTest, TownPickFillsPostcodeAndTown) {
  Tvarosok towns;
  Tfugyfelek& list = Open();
  OnModal("Tvarosok", [&](QDialog&) {
    towns.Controls().betuk->clear();
    for (char c : std::string("6720")) QTest::keyClick(towns.Controls().DBGrid1->View(), c);
    QTest::keyClick(towns.Controls().DBGrid1->View(), Qt::Key_Return);  // Enter on a record picks it
  });
  OnModal("Tbevelaimp", [](QDialog& form) {
    auto& dialog = static_cast<Tbevelaimp&>(form);
    QTest::mouseClick(dialog.Controls().SpeedButton1, Qt::LeftButton);
    EXPECT_EQ(dialog.Controls().DBEdit4->Text(), "6720");
    EXPECT_EQ(dialog.Controls().DBEdit5->Text(), "Szeged");
    QTest::mouseClick(dialog.Controls().button1, Qt::LeftButton);
  });
  QTest::mouseClick(list.Controls().BitBtn1, Qt::LeftButton);
  auto rows = Rows("Tfugyfelek", {"IRSZAM", "VAROS"});
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0]["IRSZAM"], "6720");
  EXPECT_EQ(rows[0]["VAROS"], "Szeged");
}

TEST_F(CustomerListTest, FilterMarksCustomersWhoseFieldHoldsTheText) {
  AppendRows("Tfugyfelek", {{{"KOD", "00001"}, {"NEV1", "Alfa Kft"}, {"VAROS", "Szeged"}},
                            {{"KOD", "00002"}, {"NEV1", "Beta KFT"}, {"VAROS", ""}},
                            {{"KOD", "00003"}, {"NEV1", "Gamma Kft."}, {"VAROS", "Szentes"}, {"INFORMACIO", "törzsvevő"}}});
  Open();
  Filter("Cégh neve", "Kft");
  EXPECT_EQ(list_->filterField, "nev1");
  EXPECT_EQ(Shown(), (std::vector<std::string>{"00001", "00003"}));  // case counts: not KFT
  Filter("Település", "Sz");
  EXPECT_EQ(list_->filterField, "varos");
  EXPECT_EQ(Shown(), (std::vector<std::string>{"00001", "00003"}));  // no town: not marked
  Filter("Információ", QString::fromUtf8("vevő"));
  EXPECT_EQ(Shown(), (std::vector<std::string>{"00003"}));
  Filter("Sorszám", "2");
  EXPECT_EQ(Shown(), (std::vector<std::string>{"00002"}));
  // An unknown choice keeps the field; an empty text clears every mark and shows all.
  Filter("valami", "");
  EXPECT_EQ(list_->filterField, "kod");
  EXPECT_EQ(Shown(), (std::vector<std::string>{"00001", "00002", "00003"}));
  list_.reset();
  for (const TRow& row : Rows("Tfugyfelek", {"SZURO"})) EXPECT_EQ(row.at("SZURO"), "False");
}

// In name order a search for a code goes through code order and back: the shown list then
// holds the customer found among its neighbours by name, painted as they are; a key that
// lands on the shown customer or finds nothing paints no cell again.
TEST_F(CustomerListTest, TypeAheadInNameOrderShowsTheCustomerFoundAmongItsNeighboursByName) {
  std::vector<TRow> rows;
  for (int i = 1; i <= 60; ++i) {
    const std::string code = std::string(i < 10 ? "0000" : "000") + std::to_string(i);
    rows.push_back({{"KOD", code}, {"NEV1", std::string(1, char('A' + i * 7 % 26)) + "-" + std::to_string(i)}});
  }
  AppendRows("Tfugyfelek", rows);
  std::vector<std::string> byName;  // the codes in name order
  {
    app::TComponentOwner components;
    dbf::TDbfTable& table = app::MakeTable("Tfugyfelek", "table1", components);
    table.SetIndexName("nev1");
    table.Open();
    for (table.First(); !table.Eof(); table.Next()) byName.push_back(table.FieldByName("KOD")->AsString());
  }
  Tfugyfelek& list = Open();
  list.resize(900, 500);
  ShowActive(list);
  QTest::mouseClick(list.Controls().vevonev, Qt::LeftButton);
  platform::TDBGrid& grid = *list.Controls().DBGrid1;
  const struct {
    char key;
    std::string box;
    std::string code;  // the current customer afterwards
    bool repaints;
  } steps[] = {{'0', "0", "00001", false},   {'0', "00", "00001", false},    {'0', "000", "00001", false},
               {'4', "0004", "00040", true}, {'0', "00040", "00040", false}, {'x', "", "00040", false},
               {'A', "A", "00026", true}};
  for (const auto& step : steps) {
    SCOPED_TRACE(std::string(1, step.key) + " after \"" + list.Controls().betuk->text().toStdString() + "\"");
    QApplication::processEvents();
    TPaintCounter counter(grid.View()->viewport());
    QTest::keyClick(grid.View(), step.key);
    QApplication::processEvents();
    EXPECT_EQ(list.Controls().betuk->text().toStdString(), step.box);
    EXPECT_EQ(Current("KOD"), step.code);
    EXPECT_EQ(list.table1->IndexName(), "nev1");
    const int current = grid.CurrentRow();
    const auto at = std::find(byName.begin(), byName.end(), step.code) - byName.begin();
    for (int row = 0; row < grid.RowCount(); ++row)
      EXPECT_EQ(grid.CellText(row, 0), byName.at(at + row - current)) << "row " << row;
    EXPECT_EQ(counter.paints > 0, step.repaints);
    EXPECT_EQ(PaintedCells(grid), grid.View()->viewport()->grab().toImage().convertToFormat(QImage::Format_RGB32));
  }
}

TEST_F(CustomerListTest, NameOrderSearchAndPickList) {
  AppendRows("Tfugyfelek", {{{"KOD", "00001"}, {"NEV1", "Zeta"}}, {{"KOD", "00002"}, {"NEV1", "Alfa"}},
                            {{"KOD", "00003"}, {"NEV1", "Mu"}}});
  Tfugyfelek& list = Open();
  ShowActive(list);
  QTest::mouseClick(list.Controls().vevonev, Qt::LeftButton);
  EXPECT_EQ(list.sortMode, 2);
  list.table1->First();
  EXPECT_EQ(Current("NEV1"), "Alfa");
  QTest::keyClick(list.Controls().DBGrid1->View(), 'M');
  EXPECT_EQ(Current("KOD"), "00003");
  EXPECT_EQ(list.table1->IndexName(), "nev1");  // stays in name order
  EXPECT_EQ(list.Controls().betuk->text(), "M");
  QTest::mouseClick(list.Controls().sorszam, Qt::LeftButton);
  EXPECT_EQ(list.table1->IndexName(), "kod");

  // Pick list: "Mégse" and Escape pick nothing; Enter in the grid picks the current customer.
  OnModal("Tfugyfelek", [&](QDialog&) { QTest::mouseClick(list.Controls().button3, Qt::LeftButton); });
  EXPECT_FALSE(list.Pick("Kiválaszt", "Bezárás"));
  OnModal("Tfugyfelek", [&](QDialog&) { QTest::keyClick(list.Controls().DBGrid1->View(), Qt::Key_Escape); });
  EXPECT_FALSE(list.Pick("Kiválaszt", "Bezárás"));
  EXPECT_EQ(list.Controls().betuk->text(), "M");  // no marker: the result tells
  list.Controls().betuk->clear();
  OnModal("Tfugyfelek", [&](QDialog&) {
    QTest::keyClick(list.Controls().DBGrid1->View(), '0');
    QTest::keyClick(list.Controls().DBGrid1->View(), '0');
    QTest::keyClick(list.Controls().DBGrid1->View(), '0');
    QTest::keyClick(list.Controls().DBGrid1->View(), '0');
    QTest::keyClick(list.Controls().DBGrid1->View(), '2');
    QTest::keyClick(list.Controls().DBGrid1->View(), Qt::Key_Return);
  });
  EXPECT_TRUE(list.Pick("Kiválaszt", "Bezárás"));
  EXPECT_FALSE(list.isVisible());
  EXPECT_EQ(list.Controls().betuk->text(), "00002");
  // Shown from the main menu, Enter and Escape in the grid close the list.
  for (Qt::Key key : {Qt::Key_Return, Qt::Key_Escape}) {
    OnModal("Tfugyfelek", [&](QDialog&) { QTest::keyClick(list.Controls().DBGrid1->View(), key); });
    list.ShowModal();
    EXPECT_FALSE(list.isVisible());
  }
  EXPECT_EQ(Current("NEV1"), "Alfa");
  list.resize(1000, 400);
  ShowActive(list);
  EXPECT_TRUE(list.grab().save(ArtefactDir() + "/customer_list.png"));
}

}  // namespace
}  // namespace lists_test
