// Two workstations on one folder of tables, each with its own set of the list's tables (the
// byte-range locks are per handle, so two lists in this process meet as two workstations
// do). A list stays open all day: the one below read an invoice before the other workstation
// printed it or recorded its payment. What it decides, it decides on the invoice as stored
// now, and what it writes does not carry the values it read back over newer ones.
#include <QApplication>
#include <QTest>
#include <filesystem>

#include "app/common/app_state.h"
#include "app/common/utils.h"
#include "platform/report/report.h"
#include "tests/app/invoice/invoice_test_support.h"
#include "ui_eladasok.h"

namespace invoice_test {
namespace {

namespace fs = std::filesystem;
using app::Teladasok;
using app::Tszamlaimp1;

// The copies counted in a stored counter (an empty field holds none).
int Copies(const std::string& text) { return text.empty() ? 0 : static_cast<int>(std::stod(text)); }

// Types text into the list's payment box as a user does and leaves the box for the search
// box; an empty text only passes through the box.
void TypeIntoPaymentBox(Teladasok& list, const QString& text) {
  kv_test::ShowActive(list);
  platform::TDBEdit& box = *list.Controls().DBE_teljesitve;
  box.setFocus();
  if (!text.isEmpty()) {
    QTest::keyClick(&box, Qt::Key_A, Qt::ControlModifier);
    QTest::keyClicks(&box, text);
  }
  list.Controls().betuk->setFocus();
  QApplication::processEvents();
  list.hide();
}

class StaleListTest : public PrintingInvoiceTest {
 protected:
  void SetUp() override {
    PrintingInvoiceTest::SetUp();
    app::SettingsCache.LEPORELLO = true;
    app::SettingsCache.PELDANYSZ = 2;
  }
  void TearDown() override {
    platform::TfrReport::SetPreviewHook(nullptr);
    PrintingInvoiceTest::TearDown();
  }

  // Invoices 2010-00001 onwards, count of them, of one kind, by transfer, unpaid and not printed,
  // each with one line of 1 × 125.
  void StoreInvoices(const app::TInvoiceSide& side, int count) {
    std::vector<TRow> headers, lines;
    for (int i = 1; i <= count; ++i) {
      const std::string number = "2010-" + app::ZeroPadInt(i, 5);
      headers.push_back({{"KOD", number},
                         {"AVNEV1", "Kovács Kft"},
                         {"DATUM", "2010.03.15"},
                         {"TELJ_DAT", "2010.03.15"},
                         {"FIZ_HAT", "2010.03.23"},
                         {"FIZMOD", "Átutalás"},
                         {"DEVIZAKOD", "EUR"},
                         {"ARFOLYAM", "300"}});
      lines.push_back({{"KOD", number}, {"NEV", "Munkadíj"}, {"KESZLET", "1"}, {"EGYSEGAR", "125"}, {"AFA", "0"}});
    }
    if (!side.Foreign)
      for (TRow& header : headers) header.erase("DEVIZAKOD"), header.erase("ARFOLYAM");
    AppendRows(side.ListClass, "table1", headers);
    AppendRows(side.ListClass, "table2", lines);
  }

  // The stored header of one invoice.
  TRow StoredHeader(const app::TInvoiceSide& side, const std::string& number) {
    for (const TRow& row : Rows(side.ListClass, "table1", {"KOD", "STELJESITVE", "LEZARVA", "POTL_FT"}))
      if (row.at("KOD") == number) return row;
    ADD_FAILURE() << number << " is not stored";
    return {};
  }
  std::vector<std::string> StoredQuantities(const app::TInvoiceSide& side, const std::string& number) {
    std::vector<std::string> quantities;
    for (const TRow& row : Rows(side.ListClass, "table2", {"KOD", "KESZLET"}))
      if (row.at("KOD") == number) quantities.push_back(row.at("KESZLET"));
    return quantities;
  }
};

TEST_F(StaleListTest, AnInvoiceIsDecidedOnAsStoredNowNotAsTheListReadIt) {
  enum TOther { pays, prints };
  enum TAction { change, calendar, typed, passesThrough, print, preview };
  struct Case {
    const char* name;
    TOther other;             // what the other workstation did after this list read the invoice
    TAction action;           // what this list then does
    const char* refusedWith;  // the start of the one message that says it was not done
    // Stored afterwards, and shown by this list.
    std::string payment, locked;
    int copies;
    std::string quantity;
    std::string caption;  // of this list's print or preview
  } cases[] = {
      {"paid elsewhere, then changed here", pays, change, nullptr, "2010.03.18", "", 0, "2", ""},
      {"paid elsewhere, then paid here by calendar", pays, calendar, Teladasok::PaymentChangedText, "2010.03.18", "", 0,
       "1", ""},
      {"paid elsewhere, then typed here", pays, typed, Teladasok::PaymentChangedText, "2010.03.18", "", 0, "1", ""},
      {"paid elsewhere, then the box passed here", pays, passesThrough, Teladasok::PaymentChangedText, "2010.03.18", "",
       0, "1", ""},
      {"paid elsewhere, then printed here", pays, print, nullptr, "2010.03.18", "L", 1, "1", " Eredeti példány."},
      {"printed elsewhere, then changed here", prints, change, Teladasok::LockedText, "", "L", 1, "1", ""},
      {"printed elsewhere, then paid here by calendar", prints, calendar, nullptr, "2010.03.20", "L", 1, "1", ""},
      {"printed elsewhere, then typed here", prints, typed, nullptr, "2010.03.20", "L", 1, "1", ""},
      {"printed elsewhere, then printed here", prints, print, nullptr, "", "L", 2, "1", "1. példány."},
      {"printed elsewhere, then previewed here", prints, preview, nullptr, "", "L", 1, "1", "1. példány."},
  };
  const int count = static_cast<int>(std::size(cases));
  for (const app::TInvoiceSide* side : {&app::DomesticInvoiceSide(), &app::ForeignInvoiceSide()})
    StoreInvoices(*side, count);
  StartForms();
  std::string caption;
  platform::TfrReport::SetPreviewHook(
      [&](platform::TfrReport&, bool) { caption = Field(*app::MainTables().tptabla, "SOR1"); });
  for (const app::TInvoiceSide* side : {&app::DomesticInvoiceSide(), &app::ForeignInvoiceSide()}) {
    int i = 0;
    for (const Case& c : cases) {
      const std::string number = "2010-" + app::ZeroPadInt(++i, 5);
      SCOPED_TRACE(std::string(side->ListClass) + ": " + c.name);
      Teladasok here(*side);
      ASSERT_TRUE(here.table1->Locate("KOD", platform::Value(number), 0));
      Teladasok other(*side);
      ASSERT_TRUE(other.table1->Locate("KOD", platform::Value(number), 0));
      other.PrintPrepared = [](platform::TfrReport&) {};
      if (c.other == pays) {
        dialogs_.QueueDate(platform::EncodeDate(2010, 3, 18));
        other.BitBtn7Click();
      } else {
        other.BitBtn3Click();
      }
      // This list still shows the invoice as it read it.
      EXPECT_EQ(Field(*here.table1, "STELJESITVE"), "");
      EXPECT_EQ(Field(*here.table1, "LEZARVA"), "");

      caption.clear();
      here.PrintPrepared = [&](platform::TfrReport&) { caption = Field(*app::MainTables().tptabla, "SOR1"); };
      OnModal(side->EntryClass, [&](QDialog& form) {
        SetRow(Entry(form), 1, {{"KESZLET", "2"}});
        Done(Entry(form));
      });
      dialogs_.Clear();
      switch (c.action) {
        case change: here.BitBtn4Click(); break;
        case calendar:
          dialogs_.QueueDate(platform::EncodeDate(2010, 3, 20));
          here.BitBtn7Click();
          break;
        case typed: TypeIntoPaymentBox(here, QStringLiteral("2010.03.20")); break;
        case passesThrough: TypeIntoPaymentBox(here, QString()); break;
        case print: here.BitBtn3Click(); break;
        case preview: here.BitBtn6Click(); break;
      }

      const auto messages = dialogs_.Texts("message");
      EXPECT_EQ(messages.size(), c.refusedWith ? 1u : 0u);
      if (c.refusedWith && !messages.empty()) {
        EXPECT_EQ(messages[0].rfind(c.refusedWith, 0), 0u) << messages[0];
        EXPECT_TRUE(dialogs_.Texts("modal").empty());
        if (c.refusedWith == Teladasok::PaymentChangedText) {
          EXPECT_NE(messages[0].find("A tárolt fizetési dátum: 2010.03.18."), std::string::npos) << messages[0];
        }
      }
      const TRow stored = StoredHeader(*side, number);
      EXPECT_EQ(stored.at("STELJESITVE"), c.payment);
      EXPECT_EQ(stored.at("LEZARVA"), c.locked);
      EXPECT_EQ(Copies(stored.at("POTL_FT")), c.copies);
      EXPECT_EQ(StoredQuantities(*side, number), std::vector<std::string>{c.quantity});
      EXPECT_EQ(caption, c.caption);
      // The list shows the invoice as stored, and holds it no longer.
      EXPECT_EQ(here.table1->State(), platform::dsBrowse);
      EXPECT_EQ(Field(*here.table1, "KOD"), number);
      EXPECT_EQ(Field(*here.table1, "STELJESITVE"), c.payment);
      EXPECT_EQ(Field(*here.table1, "LEZARVA"), c.locked);
      EXPECT_NO_THROW(other.table1->Edit());
      other.table1->Cancel();
    }
  }
}

}  // namespace
}  // namespace invoice_test
