// The invoice entry form: the customer pick, the date boxes, the line grid with its article
// and classification pickers, the barcode entry, the totals and "Kész".
#include <QApplication>
#include <QClipboard>
#include <QLineEdit>
#include <QTest>
#include <cmath>

#include "app/common/app_state.h"
#include "app/data/table_layouts.h"
#include "app/invoice/amount_edit.h"
#include "platform/dataset/format_settings.h"
#include "tests/app/invoice/invoice_test_support.h"
#include "ui_fforaktar.h"
#include "ui_fugyfelek.h"
#include "ui_itjsztj.h"
#include "ui_szamlaimp1.h"

namespace invoice_test {
namespace {

using app::Teladasok;
using app::Tszamlaimp1;

// Moves the line table to a 1-based row: row 1 is the first record, and each further row takes one
// more Next. A row past the end is not checked here.
void GoToRow(Tszamlaimp1& entry, int row) {
  entry.table1->First();
  for (int i = 1; i < row; ++i) entry.table1->Next();
}

// Fixture for the entry form. Its helpers seed the lookup lists, open a new invoice through the
// list and run a test body while the form is modal.
class Szamlaimp1Test : public InvoiceTest {
 protected:
  // Seeds the lists that the pickers and the barcode lookup read. The four customers cover a
  // transfer with an 8-day term, a transfer with term 0, card payment and an empty payment mode.
  // The three articles cover a digit barcode, a barcode with letters for the exact-case search,
  // and an empty VAT rate.
  void StoreMasterData() {
    AppendRows("Tfugyfelek", "table1",
               {{{"KOD", "00001"}, {"NEV1", "Kovács Kft"}, {"NEV2", "Kovács Béla"}, {"CIM", "Fő utca 1. (bejárat a Bárány utca felől)"},
                 {"IRSZAM", "7400"}, {"VAROS", "Kaposvár"}, {"ADOSZAM", "12345678-2-14"}, {"FIZMOD", "Átutalás"},
                 {"ATUT_HAT", "8"}},
                {{"KOD", "00002"}, {"NEV1", "Nulla Bt"}, {"FIZMOD", "Átutalás"}, {"ATUT_HAT", "0"}},
                {{"KOD", "00003"}, {"NEV1", "Kártyás Zrt"}, {"FIZMOD", "Bankkártya"}, {"ATUT_HAT", "30"}},
                {{"KOD", "00004"}, {"NEV1", "Üres Mód"}, {"FIZMOD", ""}, {"ATUT_HAT", "15"}}});
    AppendRows("Tfforaktar", "table1",
               {{{"KOD", "00012"}, {"NEV", "Csavar M6"}, {"AFA", "25"}, {"ITJSZTJ", "7318"}, {"MEGYSEG", "db"},
                 {"ELADAR", "100"}, {"VONALKOD", "5990000000012"}},
                {{"KOD", "00013"}, {"NEV", "Anya M6"}, {"AFA", "5"}, {"ITJSZTJ", "7318155"}, {"MEGYSEG", "kg"},
                 {"ELADAR", "33.33"}, {"VONALKOD", "ABC0013"}},
                {{"KOD", "00014"}, {"NEV", "Rossz áfa"}, {"AFA", ""}, {"ITJSZTJ", "9999"}, {"MEGYSEG", "db"},
                 {"ELADAR", "1"}, {"VONALKOD", "5990000000014"}}});
    // The classification list holds one record, so after First the current record is known.
    AppendRows("Titjsztj", "table1", {{{"KOD", "73181595"}, {"NEV", "Csavar"}}});
  }

  // A new invoice whose entry form runs body, then "Mégsem" unless body closed it.
  void WithNewInvoice(const std::function<void(Teladasok&, Tszamlaimp1&)>& body) {
    // The handler is registered before BitBtn2Click, and the test expects that click to show the
    // entry form and run the handler while it waits.
    StoreMasterData();
    StartForms();
    Teladasok list;
    bool ran = false;
    OnModal("Tszamlaimp1", [&](QDialog& form) {
      Tszamlaimp1& entry = static_cast<Tszamlaimp1&>(form);
      // Making the form the active window and draining events lets key clicks and focus checks in
      // the body reach the form's widgets.
      QApplication::setActiveWindow(&form);
      QApplication::processEvents();
      body(list, entry);
      ran = true;
      // A body that left the form open is discarded here so the modal call can return. A body that
      // closed the form, for example through Done, is not touched again.
      if (form.isVisible()) Discard(entry);
    });
    list.BitBtn2Click();
    // Fails when the list's click never showed the entry form.
    EXPECT_TRUE(ran);
  }
};

// The issuer labels are filled from the settings cache, which is set before the form opens. The
// payment-mode box is expected to list three modes in this order.
TEST_F(Szamlaimp1Test, IssuerLabelsAndCaption) {
  app::SettingsCache.TULAJDONOS = "Kelvarán Kft";
  app::SettingsCache.CIM = "Petőfi utca 3.";
  app::SettingsCache.IRSZAM = "7400";
  app::SettingsCache.ADOSZAM = "11111111-2-14";
  WithNewInvoice([](Teladasok&, Tszamlaimp1& entry) {
    EXPECT_EQ(entry.Caption(), "Számla tételeit megjelenítő ablak");
    EXPECT_EQ(entry.Controls().L_nev->text().toStdString(), "Kelvarán Kft");
    EXPECT_EQ(entry.Controls().L_cim->text().toStdString(), "Petőfi utca 3.");
    EXPECT_EQ(entry.Controls().L_irszam->text().toStdString(), "7400");
    EXPECT_EQ(entry.Controls().L_adoszam->text().toStdString(), "11111111-2-14");
    EXPECT_EQ(entry.Controls().DBcfizmod->Items(), (std::vector<std::string>{"Átutalás", "Készpénz", "Bankkártya"}));
  });
}

// Each case resets the header to a start mode, an old due date of 2010.01.01 and an invoice date
// of 2010.03.28, then picks one customer. A transfer's due date is the invoice date plus the
// customer's term: 8 days gives 2010.04.05, 0 days keeps 2010.03.28 and 15 days gives 2010.04.12.
// The card customer leaves the old due date.
TEST_F(Szamlaimp1Test, CustomerPickSetsBuyerPaymentModeAndDueDate) {
  struct Case {
    std::string customer, startMode, mode, due;
  } cases[] = {
      {"00001", "Készpénz", "Átutalás", "2010.04.05"},
      {"00002", "Készpénz", "Átutalás", "2010.03.28"},
      {"00003", "Készpénz", "Bankkártya", "2010.01.01"},
      {"00004", "Átutalás", "Átutalás", "2010.04.12"},
  };
  WithNewInvoice([&](Teladasok& list, Tszamlaimp1& entry) {
    dbf::TDbfTable& header = *list.table1;
    for (const Case& c : cases) {
      SCOPED_TRACE(c.customer);
      // Customer 00004 has an empty payment mode, so its case starts on Átutalás and expects that
      // mode kept, with its 15-day term still applied.
      header.FieldByName("FIZMOD")->SetAsString(c.startMode);
      header.FieldByName("FIZ_HAT")->SetAsString("2010.01.01");
      header.FieldByName("DATUM")->SetAsString("2010.03.28");
      // Runs the form's activation step after the header was written directly, before the pick is
      // made.
      entry.FormActivate();
      std::vector<std::string> captions;
      // While the picker is shown, its select button is expected to read "Kiválaszt" with the
      // cancel button visible. After the pick both are expected back to their normal state.
      OnModal("Tfugyfelek", [&](QDialog&) {
        captions = {app::fugyfelek->Controls().button2->text().toStdString(),
                    app::fugyfelek->Controls().button3->isVisibleTo(app::fugyfelek) ? "visible" : "hidden"};
        app::fugyfelek->table1->Locate("KOD", platform::Value(c.customer), 0);
        app::fugyfelek->Button2Click();
      });
      entry.BitBtn3Click();
      EXPECT_EQ(captions, (std::vector<std::string>{"Kiválaszt", "visible"}));
      EXPECT_EQ(app::fugyfelek->Controls().button2->text().toStdString(), "Bezárás");
      EXPECT_FALSE(app::fugyfelek->Controls().button3->isVisibleTo(app::fugyfelek));
      EXPECT_EQ(Field(header, "AVKOD"), c.customer);
      EXPECT_EQ(Field(header, "FIZMOD"), c.mode);
      EXPECT_EQ(entry.Controls().DBcfizmod->Text(), c.mode);
      EXPECT_EQ(Field(header, "FIZ_HAT"), c.due);
      EXPECT_EQ(entry.Controls().dbefizhat->Text(), c.due);
    }
    // The loop ends with customer 00004, so the buyer's name is that of the last pick.
    EXPECT_EQ(Field(header, "AVNEV1"), "Üres Mód");
    // All buyer fields come from the customer.
    header.FieldByName("DATUM")->SetAsString("2010.03.28");
    OnModal("Tfugyfelek", [&](QDialog&) {
      app::fugyfelek->table1->Locate("KOD", platform::Value(std::string("00001")), 0);
      app::fugyfelek->Button2Click();
    });
    entry.BitBtn3Click();
    const std::vector<std::string> buyer = {Field(header, "AVNEV1"), Field(header, "AVNEV2"), Field(header, "AVCIM"),
                                            Field(header, "AVIRSZAM"), Field(header, "AVVAROS"),
                                            Field(header, "AVADOSZAM")};
    // The address is taken whole: the header holds 50 bytes, as its edit box does.
    EXPECT_EQ(buyer, (std::vector<std::string>{"Kovács Kft", "Kovács Béla", "Fő utca 1. (bejárat a Bárány utca felől)",
                                               "7400", "Kaposvár", "12345678-2-14"}));
    EXPECT_EQ(entry.Controls().DBEvevocim->Text(), "Fő utca 1. (bejárat a Bárány utca felől)");
    // The picker's search box is left empty once the pick is over.
    EXPECT_EQ(app::fugyfelek->Controls().betuk->text().toStdString(), "");
  });
}

// A customer's name and address hold 80 bytes, the invoice's 50: what the invoice keeps
// shortened is said at the pick, each datum as it will stand, and nothing else is said of a
// customer whose data fit.
TEST_F(Szamlaimp1Test, APickTellsWhatTheInvoiceKeepsShortened) {
  // This customer's name and address are longer than the invoice's 50-byte fields. Customer 00002
  // from the seeded data has short data and serves as the case without a message.
  AppendRows("Tfugyfelek", "table1",
             {{{"KOD", "00009"},
               {"NEV1", "Dunántúli Épületgépészeti és Kereskedelmi Korlátolt Felelősségű Társ"},
               {"NEV2", "Telephely"},
               {"CIM", "Kossuth Lajos utca 123. (a Duna-parti ipartelep hátsó bejárata)"},
               {"FIZMOD", "Készpénz"}}});
  WithNewInvoice([&](Teladasok& list, Tszamlaimp1& entry) {
    const struct {
      const char* customer;
      std::vector<std::string> messages;
    } cases[] = {
        {"00009",
         {std::string(Tszamlaimp1::ShortenedBuyerText) + "\nNév: Dunántúli Épületgépészeti és Kereskedelmi K"
                                                         "\nCím: Kossuth Lajos utca 123. (a Duna-parti ipartelep h"}},
        {"00002", {}}};
    // For each customer, only the messages raised by its own pick are compared.
    for (const auto& c : cases) {
      SCOPED_TRACE(c.customer);
      OnModal("Tfugyfelek", [&](QDialog&) {
        app::fugyfelek->table1->Locate("KOD", platform::Value(std::string(c.customer)), 0);
        app::fugyfelek->Button2Click();
      });
      // Clearing just before BitBtn3Click keeps the dialogs of earlier picks out of the
      // comparison.
      dialogs_.Clear();
      entry.BitBtn3Click();
      // The message lists only the data that was shortened. The short customer gets no message at
      // all.
      EXPECT_EQ(dialogs_.Texts("message"), c.messages);
    }
    // What the message showed is what the header and its box hold.
    OnModal("Tfugyfelek", [&](QDialog&) {
      app::fugyfelek->table1->Locate("KOD", platform::Value(std::string("00009")), 0);
      app::fugyfelek->Button2Click();
    });
    entry.BitBtn3Click();
    // The header and its name box hold the same 50-byte cut that the message showed.
    EXPECT_EQ(Field(*list.table1, "AVNEV1"), "Dunántúli Épületgépészeti és Kereskedelmi K");
    EXPECT_EQ(entry.Controls().DBEvevonev->Text(), "Dunántúli Épületgépészeti és Kereskedelmi K");
    EXPECT_EQ(Field(*list.table1, "AVNEV2"), "Telephely");
  });
}

// A quantity or unit price the line cannot keep is refused in words of its limit, each time
// the cell is left; the row keeps what it held. The limits are those of the typed digits: the
// largest figure the field holds is taken, the first beyond it refused, on either side.
TEST_F(Szamlaimp1Test, LineFiguresBeyondTheirLimitsAreRefusedInWords) {
  // Each case types one figure into the quantity or price cell of row 1. The row is first reset to
  // quantity 2 and price 100. A refused case is committed twice and must give its limit text both
  // times. A taken case is committed once and then posted.
  const struct {
    int column;
    const char* field;
    const char* typed;
    const char* refusal;  // "" when taken
    const char* stored;   // as the field keeps it when taken; nullptr: as typed
  } cases[] = {
      {Tszamlaimp1::colEgysegar, "EGYSEGAR", "1000000000", Tszamlaimp1::PriceLimitTexts[0], nullptr},
      {Tszamlaimp1::colEgysegar, "EGYSEGAR", "-100000000", Tszamlaimp1::PriceLimitTexts[1], nullptr},
      {Tszamlaimp1::colKeszlet, "KESZLET", "1000000000", Tszamlaimp1::QuantityLimitTexts[0], nullptr},
      {Tszamlaimp1::colKeszlet, "KESZLET", "-100000000", Tszamlaimp1::QuantityLimitTexts[1], nullptr},
      {Tszamlaimp1::colEgysegar, "EGYSEGAR", "999999999.99", "", nullptr},
      {Tszamlaimp1::colKeszlet, "KESZLET", "-99999999.99999999", "", nullptr},
      {Tszamlaimp1::colEgysegar, "EGYSEGAR", "999999999.99999999", "", nullptr},
      {Tszamlaimp1::colKeszlet, "KESZLET", "999999999.99999999", "", nullptr},
      {Tszamlaimp1::colEgysegar, "EGYSEGAR", "999999999.995", "", nullptr},
      {Tszamlaimp1::colKeszlet, "KESZLET", "999999999.999999994", "", "999999999.99999999"},
      {Tszamlaimp1::colEgysegar, "EGYSEGAR", "999999999.999999995", Tszamlaimp1::PriceLimitTexts[0], nullptr},
      {Tszamlaimp1::colKeszlet, "KESZLET", "999999999.999999995", Tszamlaimp1::QuantityLimitTexts[0], nullptr},
      {Tszamlaimp1::colEgysegar, "EGYSEGAR", "-99999999.999999995", Tszamlaimp1::PriceLimitTexts[1], nullptr},
      {Tszamlaimp1::colKeszlet, "KESZLET", "-99999999.999999995", Tszamlaimp1::QuantityLimitTexts[1], nullptr},
  };
  WithNewInvoice([&](Teladasok&, Tszamlaimp1& entry) {
    platform::TDBGrid& grid = *entry.Controls().DBGrid1;
    for (const auto& c : cases) {
      SCOPED_TRACE(std::string(c.field) + " " + c.typed);
      SetRow(entry, 1, {{"KESZLET", "2"}, {"EGYSEGAR", "100"}});
      GoToRow(entry, 1);
      grid.SetSelectedIndex(c.column);
      ASSERT_TRUE(grid.ShowEditor());
      auto* editor = qobject_cast<QLineEdit*>(grid.Editor());
      ASSERT_NE(editor, nullptr);
      editor->setText(QString::fromUtf8(c.typed));
      // Refused figures are committed twice to show that the refusal repeats each time the cell is
      // left. Taken figures are committed once.
      for (int leave = 0; leave < (*c.refusal ? 2 : 1); ++leave) {
        dialogs_.Clear();
        // CommitEditor is expected to return true only when the typed figure was taken.
        EXPECT_EQ(grid.CommitEditor(), !*c.refusal);
        // The refusal is the limit itself, under the error box's headline.
        std::vector<std::string> said;
        // Keeps each message's text after its first line break, which drops the error box's
        // headline. A text without a line break is kept whole, because find returns npos and npos
        // + 1 wraps to 0.
        for (const auto& r : dialogs_.Records()) said.push_back(r.Text.substr(r.Text.find('\n') + 1));
        EXPECT_EQ(said, *c.refusal ? std::vector<std::string>{c.refusal} : std::vector<std::string>{});
      }
      if (*c.refusal) {
        // A refused figure leaves the field at the row's earlier value: 2 for quantity, 100 for
        // price. Cancel then drops the open edit.
        EXPECT_EQ(Field(*entry.table1, c.field), c.column == Tszamlaimp1::colKeszlet ? "2" : "100");
        entry.table1->Cancel();
      } else {
        entry.table1->Post();
        // Quantity 999999999.999999994 is kept at eight decimals as 999999999.99999999. The same
        // digits ending in 995 would round up to 1000000000 and are refused.
        EXPECT_EQ(Field(*entry.table1, c.field), c.stored ? c.stored : c.typed);
      }
    }
  });
}

// A figure as the grids and the paper show it, its thousands separated by a space or a no-break
// space, is taken when typed or pasted into a quantity or price cell, and into a number box of
// the form; text that is no figure is still refused.
TEST_F(Szamlaimp1Test, FiguresInTheirDisplayFormAreTakenTypedOrPasted) {
  // The separators are switched to a comma and a no-break space for this test and restored at its
  // end, so later tests see the settings they had.
  platform::TFormatSettings& settings = platform::FormatSettings();
  const platform::TFormatSettings before = settings;
  settings.DecimalSeparator = ",";
  settings.ThousandSeparator = "\xC2\xA0";
  // Each case types or pastes its text into a fresh editor on row 1. A stored value is the field's
  // text after posting. nullptr means the commit must refuse the text with one "nem szám" message.
  const struct {
    int column;
    const char* field;
    const char* text;
    bool pasted;
    const char* stored;  // nullptr: refused
  } cases[] = {
      {Tszamlaimp1::colKeszlet, "KESZLET", "67 108 864,10", false, "67108864,1"},
      {Tszamlaimp1::colEgysegar, "EGYSEGAR",
       "67\xC2\xA0"
       "108\xC2\xA0"
       "864,10",
       true, "67108864,1"},
      {Tszamlaimp1::colEgysegar, "EGYSEGAR", "999 999 999,99999999", false, "999999999,99999999"},
      {Tszamlaimp1::colKeszlet, "KESZLET",
       "1\xE2\x80\xAF"
       "234,5",
       true, "1234,5"},
      {Tszamlaimp1::colEgysegar, "EGYSEGAR", "67 10 864,10", false, nullptr},
      {Tszamlaimp1::colKeszlet, "KESZLET", "12 db", true, nullptr},
  };
  WithNewInvoice([&](Teladasok& list, Tszamlaimp1& entry) {
    platform::TDBGrid& grid = *entry.Controls().DBGrid1;
    for (const auto& c : cases) {
      SCOPED_TRACE(c.text);
      SetRow(entry, 1, {{"KESZLET", "2"}, {"EGYSEGAR", "100"}});
      GoToRow(entry, 1);
      grid.SetSelectedIndex(c.column);
      ASSERT_TRUE(grid.ShowEditor());
      auto* editor = qobject_cast<QLineEdit*>(grid.Editor());
      ASSERT_NE(editor, nullptr);
      // Selecting all first makes the typed or pasted text replace the old value, so the editor
      // holds exactly the case text.
      editor->selectAll();
      if (c.pasted) {
        QApplication::clipboard()->setText(QString::fromUtf8(c.text));
        // Pasting goes through the clipboard and Ctrl+V, so the editor's paste path is exercised
        // rather than setText.
        QTest::keyClick(editor, Qt::Key_V, Qt::ControlModifier);
      } else {
        QTest::keyClicks(editor, QString::fromUtf8(c.text));
      }
      // Checks that every character reached the editor, so any refusal below comes from the commit
      // and not from input filtering.
      ASSERT_EQ(editor->text(), QString::fromUtf8(c.text));
      dialogs_.Clear();
      // "67 10 864,10" groups only two digits where three belong, and "12 db" holds letters. Both
      // are refused.
      EXPECT_EQ(grid.CommitEditor(), c.stored != nullptr);
      if (c.stored) {
        EXPECT_TRUE(dialogs_.Records().empty());
        entry.table1->Post();
        EXPECT_EQ(Field(*entry.table1, c.field), c.stored);
      } else {
        ASSERT_EQ(dialogs_.Records().size(), 1u);
        EXPECT_NE(dialogs_.Records()[0].Text.find("nem szám"), std::string::npos) << dialogs_.Records()[0].Text;
        entry.table1->Cancel();
      }
    }
    // A number box: the invoice's gross total, typed as the box itself shows an amount.
    app::TAmountEdit& gross = *entry.Controls().edmindosszesen;
    // The gross total box is focused and fully selected before typing. CommitOnExit then writes
    // the value to the header as if focus had left the box.
    gross.setFocus();
    gross.selectAll();
    QTest::keyClicks(&gross, QString::fromUtf8("1 234 567,50"));
    gross.CommitOnExit();
    // The stored text drops the separators and the trailing zero but keeps the decimal comma.
    EXPECT_EQ(Field(*list.table1, "MINDOSSZESEN"), "1234567,5");
  });
  // Restores the saved format settings.
  settings = before;
}

// Button3 cancels the picker. The test expects no header field to change, and the new invoice's
// payment mode to stay Készpénz.
TEST_F(Szamlaimp1Test, CancelledCustomerPickChangesNothingAndEmptiesTheSearchBox) {
  WithNewInvoice([&](Teladasok& list, Tszamlaimp1& entry) {
    dbf::TDbfTable& header = *list.table1;
    header.FieldByName("FIZ_HAT")->SetAsString("2010.02.02");
    OnModal("Tfugyfelek", [&](QDialog&) {
      app::fugyfelek->table1->Locate("KOD", platform::Value(std::string("00001")), 0);
      app::fugyfelek->Button3Click();
    });
    entry.BitBtn3Click();
    EXPECT_EQ(Field(header, "AVKOD"), "");
    EXPECT_EQ(Field(header, "FIZMOD"), "Készpénz");
    EXPECT_EQ(entry.Controls().dbefizhat->Text(), "2010.02.02");  // reloaded from the header
    EXPECT_EQ(app::fugyfelek->Controls().betuk->text().toStdString(), "");
    // After the cancelled pick, the picker's select button reads "Bezárás" again.
    EXPECT_EQ(app::fugyfelek->Controls().button2->text().toStdString(), "Bezárás");
  });
}

// The invoice date box holds a word, so no due date can be computed from it. BitBtn3Click is
// expected to throw after the customer and payment mode were already written.
TEST_F(Szamlaimp1Test, TransferCustomerWithAnInvoiceDateThatDoesNotParse) {
  WithNewInvoice([&](Teladasok& list, Tszamlaimp1& entry) {
    // While the form is open, the app's global pointers refer to this form and this list.
    EXPECT_EQ(app::szamlaimp1, &entry);
    EXPECT_EQ(app::eladasok, &list);
    entry.Controls().dbeszamlakelte->SetText("március");
    OnModal("Tfugyfelek", [&](QDialog&) {
      app::fugyfelek->table1->Locate("KOD", platform::Value(std::string("00001")), 0);
      app::fugyfelek->Button2Click();
    });
    EXPECT_ANY_THROW(entry.BitBtn3Click());
    EXPECT_EQ(app::fugyfelek->Controls().betuk->text().toStdString(), "");
    EXPECT_EQ(Field(*list.table1, "AVKOD"), "00001");
    EXPECT_EQ(Field(*list.table1, "FIZMOD"), "Átutalás");
    // The due date keeps today's date, which the header held before the failed pick.
    EXPECT_EQ(Field(*list.table1, "FIZ_HAT"), Today());
  });
}

// Each of the three date boxes is tried with every case in turn. stored tracks the last taken
// text, and the header field must keep it through every later refusal.
TEST_F(Szamlaimp1Test, DateBoxesTakeDatesAndRefuseTheRest) {
  struct Case {
    std::string typed;
    bool taken;
  } cases[] = {{"2010.03.01", true}, {"holnap", false}, {"2010.02.30", false}, {"2026.13.45", false},
               {"", false},          {"2010.3.5", true}};
  WithNewInvoice([&](Teladasok& list, Tszamlaimp1& entry) {
    // A new invoice starts with today's date in its invoice-date box.
    EXPECT_EQ(entry.Controls().dbeszamlakelte->Text(), Today());
    const struct {
      platform::TDateBox* box;
      // Points at each box's exit handler, which returns whether the text was taken.
      bool (Tszamlaimp1::*leave)();
      const char* field;
    } boxes[] = {{entry.Controls().dbeteljdat, &Tszamlaimp1::dbeteljdatExit, "TELJ_DAT"},
                 {entry.Controls().dbeszamlakelte, &Tszamlaimp1::dbeszamlakelteExit, "DATUM"},
                 {entry.Controls().dbefizhat, &Tszamlaimp1::dbefizhatExit, "FIZ_HAT"}};
    for (const auto& b : boxes) {
      // Every box's header field starts the run at today's date.
      std::string stored = Today();
      for (const Case& c : cases) {
        SCOPED_TRACE(std::string(b.field) + " " + c.typed);
        dialogs_.Clear();
        b.box->SetText(c.typed);
        // "2010.02.30" and "2026.13.45" are shaped like dates but name no real day. "holnap" and
        // "" are no date at all. The unpadded "2010.3.5" is taken and stored as typed.
        EXPECT_EQ((entry.*b.leave)(), c.taken);
        if (c.taken) stored = c.typed;
        EXPECT_EQ(Field(*list.table1, b.field), stored);
        // Each refusal shows exactly one message, and a taken date shows none.
        EXPECT_EQ(dialogs_.Texts("message").size(), c.taken ? 0u : 1u);
        EXPECT_EQ(b.box->Text(), c.typed);  // the entry stays as typed, to be mended
      }
    }
  });
}

// An existing invoice whose buyer is customer 00003 is opened for change while the customer list
// stands on its first record.
TEST_F(Szamlaimp1Test, ChangingAnInvoicePositionsTheCustomerListOnTheBuyer) {
  StoreMasterData();
  AppendRows("Teladasok", "table1", {{{"KOD", "2010-00001"}, {"AVKOD", "00003"}, {"FIZMOD", "Átutalás"}}});
  StartForms();
  app::fugyfelek->table1->First();
  Teladasok list;
  // Last selects the only invoice, which BitBtn4Click then opens.
  list.table1->Last();
  OnModal("Tszamlaimp1", [&](QDialog& form) {
    // The handler activates the form and cancels it at once, without entering anything.
    static_cast<Tszamlaimp1&>(form).FormActivate();
    static_cast<Tszamlaimp1&>(form).BitBtn2Click();
  });
  list.BitBtn4Click();
  // After the change form closes, the customer list is expected to stand on the buyer's record.
  EXPECT_EQ(Field(*app::fugyfelek->table1, "KOD"), "00003");
}

// The picker handler records the search text, the select caption and whether cancel is visible. It
// then cancels when pick is empty, or selects the article named in pick.
TEST_F(Szamlaimp1Test, ArticlePickerFillsTheRowOrLeavesItOnCancel) {
  WithNewInvoice([&](Teladasok& list, Tszamlaimp1& entry) {
    std::string pick;
    std::vector<std::string> seen;
    OnModal("Tfforaktar", [&](QDialog&) {
      seen = {app::fforaktar->Controls().betuk->text().toStdString(), app::fforaktar->Controls().button1->text().toStdString(),
              app::fforaktar->Controls().button3->isVisibleTo(app::fforaktar) ? "visible" : "hidden"};
      if (pick.empty()) {
        app::fforaktar->Button3Click();
        return;
      }
      app::fforaktar->table1->Locate("KOD", platform::Value(pick), 0);
      app::fforaktar->Button1Click();
    });
    GoToRow(entry, 2);
    pick = "00012";
    // Clicking the article-code column of row 2 opens the article picker.
    entry.DBGrid1CellClick(Tszamlaimp1::colCikkszam);
    EXPECT_EQ(seen, (std::vector<std::string>{"", "Kiválasztás", "visible"}));
    // After a pick, the selection jumps to the quantity column and the record stays on row 2.
    EXPECT_EQ(entry.Controls().DBGrid1->SelectedIndex(), Tszamlaimp1::colKeszlet);
    EXPECT_EQ(entry.table1->RecNo(), 2);
    const std::vector<std::string> row = {Field(*entry.table1, "CIKKSZAM"), Field(*entry.table1, "NEV"),
                                          Field(*entry.table1, "ITJ"),      Field(*entry.table1, "AFA"),
                                          Field(*entry.table1, "KESZLET"),  Field(*entry.table1, "MEGYSEG"),
                                          Field(*entry.table1, "EGYSEGAR"), Field(*entry.table1, "KOD")};
    // The row takes code, name, classification, VAT, unit and price from the article, quantity 1,
    // and the invoice's own code in KOD.
    EXPECT_EQ(row, (std::vector<std::string>{"00012", "Csavar M6", "7318", "25", "1", "db", "100",
                                             Field(*list.table1, "KOD")}));

    // Cancelled: the picker opened on the row's code, the row stays.
    entry.table1->Edit();
    // A quantity of 7 is posted so the cancelled pick can be seen to leave it alone.
    entry.table1->FieldByName("KESZLET")->SetAsFloat(7);
    entry.table1->Post();
    pick.clear();
    entry.DBGrid1CellClick(Tszamlaimp1::colCikkszam);
    // The picker's search box was seeded with the row's article code.
    EXPECT_EQ(seen[0], "00012");
    EXPECT_EQ(Field(*entry.table1, "KESZLET"), "7");
    EXPECT_EQ(entry.Controls().DBGrid1->SelectedIndex(), Tszamlaimp1::colKeszlet);
    EXPECT_EQ(app::fforaktar->Controls().betuk->text().toStdString(), "");
    EXPECT_EQ(app::fforaktar->Controls().button1->text().toStdString(), "Bezárás");
    // After any pick the picker is left with an empty search box, "Bezárás" on its button and no
    // cancel button.
    EXPECT_FALSE(app::fforaktar->Controls().button3->isVisibleTo(app::fforaktar));

    // Another article overwrites the row and resets the quantity.
    pick = "00013";
    entry.DBGrid1CellClick(Tszamlaimp1::colCikkszam);
    EXPECT_EQ(Field(*entry.table1, "CIKKSZAM"), "00013");
    // The quantity goes back to 1 for the new article, discarding the 7.
    EXPECT_EQ(Field(*entry.table1, "KESZLET"), "1");
    EXPECT_EQ(Field(*entry.table1, "MEGYSEG"), "kg");
    EXPECT_DOUBLE_EQ(entry.table1->FieldByName("EGYSEGAR")->AsFloat(), 33.33);

    // Another column opens nothing.
    dialogs_.Clear();
    // The name column is no picker column, so no modal dialog is recorded.
    entry.DBGrid1CellClick(Tszamlaimp1::colNev);
    EXPECT_TRUE(dialogs_.Texts("modal").empty());
  });
}

// Article 00014 has an empty VAT rate, so neither picking nor scanning it may fill row 1.
TEST_F(Szamlaimp1Test, ArticleWithAVatRateThatIsNoNumberFillsNothing) {
  WithNewInvoice([&](Teladasok&, Tszamlaimp1& entry) {
    OnModal("Tfforaktar", [&](QDialog&) {
      app::fforaktar->table1->Locate("KOD", platform::Value(std::string("00014")), 0);
      app::fforaktar->Button1Click();
    });
    GoToRow(entry, 1);
    entry.DBGrid1CellClick(Tszamlaimp1::colCikkszam);  // picked
    entry.Controls().ed_vonalkod->setText("5990000000014");        // scanned
    QTest::keyClick(entry.Controls().ed_vonalkod, Qt::Key_Return);
    const auto messages = dialogs_.Texts("message");
    // One message comes from the pick and one from the scan. Each names the article code, and
    // neither is recorded as an error.
    ASSERT_EQ(messages.size(), 2u);
    for (const std::string& message : messages) EXPECT_NE(message.find("00014"), std::string::npos);
    EXPECT_TRUE(dialogs_.Texts("error").empty());
    // No edit is left open on the line table.
    EXPECT_EQ(entry.table1->State(), platform::dsBrowse);
    GoToRow(entry, 1);
    for (const char* field : {"NEV", "ITJ", "CIKKSZAM", "MEGYSEG"}) EXPECT_EQ(Field(*entry.table1, field), "") << field;
    EXPECT_EQ(app::fforaktar->Controls().betuk->text().toStdString(), "");
    // The barcode box keeps the scanned text, unlike a successful scan, which empties it.
    EXPECT_EQ(entry.Controls().ed_vonalkod->text().toStdString(), "5990000000014");
    // The article table used for the lookup is closed again after both attempts.
    EXPECT_FALSE(app::adat->tcikktorzs->Active());
  });
}

// A pick from a list that shows no article (its index damaged, say) fills nothing and says
// which article was looked for, in which table and by which index, and what to do.
TEST_F(Szamlaimp1Test, AnArticleNotFoundIsNamedWithTheTableAndIndexItWasLookedFor) {
  // The filter leaves the picker's list without a visible article. The message is expected to name
  // 00077, the code already written into row 1.
  WithNewInvoice([&](Teladasok&, Tszamlaimp1& entry) {
    OnModal("Tfforaktar", [&](QDialog&) {
      dbf::TDbfTable& articles = *app::fforaktar->table1;
      // Sets the kod index so the message can name that index and its file.
      articles.SetIndexName("kod");
      articles.SetFilterText("KOD = 'nincs'");
      articles.SetFiltered(true);
      app::fforaktar->Button1Click();
    });
    GoToRow(entry, 1);
    entry.table1->Edit();
    entry.table1->FieldByName("CIKKSZAM")->SetAsString("00077");
    entry.table1->Post();
    entry.DBGrid1CellClick(Tszamlaimp1::colCikkszam);
    // Switches the filter off again so later uses of the shared picker list see every article.
    app::fforaktar->table1->SetFiltered(false);
    const auto messages = dialogs_.Texts("message");
    ASSERT_EQ(messages.size(), 1u);
    // The message must begin with this exact text, naming the code, the table, the index and the
    // index file.
    EXPECT_EQ(messages[0].find("A(z) „00077” cikk nem található a cikklistában (cikktorzs.dbf, a(z) „KOD” index "
                               "szerint, cikktorzs.mdx), a tétel nem került fel."),
              0u)
        << messages[0];
    // The message must also contain this word.
    EXPECT_NE(messages[0].find("újraépítését"), std::string::npos);
    GoToRow(entry, 1);
    for (const char* field : {"NEV", "ITJ", "MEGYSEG"}) EXPECT_EQ(Field(*entry.table1, field), "") << field;
  });
}

// searched starts as "-" so an empty search box can be told apart from a handler that never ran.
TEST_F(Szamlaimp1Test, ClassificationPickTakesTheListsCurrentRecord) {
  WithNewInvoice([&](Teladasok&, Tszamlaimp1& entry) {
    std::string searched = "-";
    OnModal("Titjsztj", [&](QDialog&) {
      searched = app::itjsztj->Controls().betuk->text().toStdString();
      app::itjsztj->Button1Click();
    });
    // The list stands on its first and only record, which the select button is expected to take.
    app::itjsztj->table1->First();
    SetRow(entry, 3, {{"ITJ", "8471"}});
    GoToRow(entry, 3);
    entry.DBGrid1CellClick(Tszamlaimp1::colItj);
    // The search box was seeded with the row's old classification number.
    EXPECT_EQ(searched, "8471");
    EXPECT_EQ(Field(*entry.table1, "ITJ"), "73181595");
    // The line table is back in browse state after the pick.
    EXPECT_EQ(entry.table1->State(), platform::dsBrowse);
    EXPECT_EQ(app::itjsztj->Controls().betuk->text().toStdString(), "");
  });
}

// Row 2 carries a hand-typed code, so scans skip it. Both scans are expected to find article
// 00012, filling rows 1 and 3.
TEST_F(Szamlaimp1Test, BarcodeEntryFillsTheFirstRowWithoutAnArticleCode) {
  WithNewInvoice([&](Teladasok& list, Tszamlaimp1& entry) {
    SetRow(entry, 2, {{"CIKKSZAM", "99999"}});  // typed by hand: counts as used
    // Sets the barcode box text and presses Return, which starts the lookup.
    const auto scan = [&](const QString& text) {
      entry.Controls().ed_vonalkod->setText(text);
      QTest::keyClick(entry.Controls().ed_vonalkod, Qt::Key_Return);
    };
    scan(QStringLiteral("599ööööööö012"));
    scan(QStringLiteral("5990000000012"));
    std::vector<std::string> codes;
    // Reads the article codes of the first four rows.
    for (entry.table1->First(); codes.size() < 4; entry.table1->Next())
      codes.push_back(Field(*entry.table1, "CIKKSZAM"));
    EXPECT_EQ(codes, (std::vector<std::string>{"00012", "99999", "00012", ""}));
    GoToRow(entry, 1);
    EXPECT_EQ(Field(*entry.table1, "KOD"), Field(*list.table1, "KOD"));
    EXPECT_EQ(Field(*entry.table1, "KESZLET"), "1");
    EXPECT_EQ(entry.Controls().ed_vonalkod->text().toStdString(), "");
    // A successful scan clears the box and moves the selection to the quantity column.
    EXPECT_EQ(entry.Controls().DBGrid1->SelectedIndex(), Tszamlaimp1::colKeszlet);
    EXPECT_TRUE(dialogs_.Texts("message").empty());
    EXPECT_FALSE(app::adat->tcikktorzs->Active());

    // Exact search: another letter case, a missing digit, an unknown code.
    for (const char* text : {"abc0013", "599000000001", "1234567890123"}) {
      SCOPED_TRACE(text);
      dialogs_.Clear();
      scan(QString::fromUtf8(text));
      EXPECT_EQ(dialogs_.Texts("message"), (std::vector<std::string>{"Ismeretlen vonalkód."}));
      EXPECT_EQ(entry.Controls().ed_vonalkod->text().toStdString(), "");
    }
    // Other keys are left to the box.
    entry.Controls().ed_vonalkod->clear();
    entry.Controls().ed_vonalkod->setFocus();
    QTest::keyClicks(entry.Controls().ed_vonalkod, QStringLiteral("ABC0013"));
    EXPECT_EQ(entry.Controls().ed_vonalkod->text().toStdString(), "ABC0013");
    QTest::keyClick(entry.Controls().ed_vonalkod, Qt::Key_Return);
    GoToRow(entry, 4);
    EXPECT_EQ(Field(*entry.table1, "CIKKSZAM"), "00013");
  });
}

// Every row gets a code, so no free row is left for the scan.
TEST_F(Szamlaimp1Test, BarcodeFillsNothingWhenEveryRowHasAnArticleCode) {
  WithNewInvoice([&](Teladasok&, Tszamlaimp1& entry) {
    for (entry.table1->First(); !entry.table1->Eof(); entry.table1->Next()) {
      entry.table1->Edit();
      entry.table1->FieldByName("CIKKSZAM")->SetAsString("00001");
      entry.table1->Post();
    }
    entry.Controls().ed_vonalkod->setText("5990000000012");
    QTest::keyClick(entry.Controls().ed_vonalkod, Qt::Key_Return);
    // The box keeps the scanned text, and the single message is NoFreeRowText.
    EXPECT_EQ(entry.Controls().ed_vonalkod->text().toStdString(), "5990000000012");
    EXPECT_EQ(dialogs_.Texts("message"), (std::vector<std::string>{Tszamlaimp1::NoFreeRowText}));
  });
}

TEST_F(Szamlaimp1Test, EnterInAnEmptyBarcodeBoxAddsNothing) {
  // The article without a barcode must not be found by an empty box.
  AppendRows("Tfforaktar", "table1", {{{"KOD", "00015"}, {"NEV", "Vonalkód nélkül"}, {"AFA", "25"}, {"VONALKOD", ""}}});
  WithNewInvoice([&](Teladasok&, Tszamlaimp1& entry) {
    // An empty box and a box of spaces are both ignored: no row gets a code or a name, and no
    // message appears.
    for (const char* text : {"", "   "}) {
      SCOPED_TRACE(std::string("'") + text + "'");
      entry.Controls().ed_vonalkod->setText(text);
      QTest::keyClick(entry.Controls().ed_vonalkod, Qt::Key_Return);
      int used = 0;
      for (entry.table1->First(); !entry.table1->Eof(); entry.table1->Next())
        used += !Field(*entry.table1, "CIKKSZAM").empty() || !Field(*entry.table1, "NEV").empty();
      EXPECT_EQ(used, 0);
      EXPECT_TRUE(dialogs_.Texts("message").empty());
    }
  });
}

// The setting LOGIKA4 rounds only the printed payable of a cash invoice: the stored totals
// are the same with it on and off.
TEST_F(Szamlaimp1Test, TotalsPerRateWithAndWithoutRounding) {
  // The same lines are totalled with the rounding setting off and on. Each pass opens its own new
  // invoice.
  for (const bool rounding : {false, true}) {
    SCOPED_TRACE(rounding);
    app::SettingsCache.LOGIKA4 = rounding;
    WithNewInvoice([&](Teladasok& list, Tszamlaimp1& entry) {
      SetRow(entry, 1, {{"EGYSEGAR", "100"}, {"KESZLET", "2"}, {"AFA", "25"}});
      SetRow(entry, 2, {{"EGYSEGAR", "33.33"}, {"KESZLET", "3"}, {"AFA", "5"}});
      SetRow(entry, 3, {{"EGYSEGAR", "10"}, {"KESZLET", "1"}, {"AFA", "20"}});
      GoToRow(entry, 2);
      // Totalling twice checks that a second run gives the same figures and keeps the record on
      // row 2.
      for (int run = 0; run < 2; ++run) {
        entry.BBTmennyiClick();
        dbf::TDbfTable& h = *list.table1;
        // Per rate in whole forints: 200 -> 50, 99.99 -> 100 -> 5, 10 -> 2.
        EXPECT_DOUBLE_EQ(h.FieldByName("ALAP25")->AsFloat(), 200);
        EXPECT_DOUBLE_EQ(h.FieldByName("ALAP5")->AsFloat(), 100);
        EXPECT_DOUBLE_EQ(h.FieldByName("ALAP0")->AsFloat(), 0);
        EXPECT_DOUBLE_EQ(h.FieldByName("ALAP18")->AsFloat(), 0);
        // Net 200 + 100 + 10 = 310, VAT 50 + 5 + 2 = 57, gross 367. The 20% line has no base field
        // checked here.
        EXPECT_EQ(h.FieldByName("SZAMLFT")->AsLargeInt(), 310);
        EXPECT_EQ(h.FieldByName("AFA_ERTEK")->AsLargeInt(), 57);
        EXPECT_DOUBLE_EQ(h.FieldByName("MINDOSSZESEN")->AsFloat(), 367);  // net + VAT
        // The amount is right-aligned in nine characters.
        EXPECT_EQ(entry.Controls().edmindosszesen->text().toStdString(), "   367.00");
        // The three totals in one money format.
        EXPECT_EQ(entry.Controls().edalap->text().toStdString(), "   310.00");
        EXPECT_EQ(entry.Controls().edafa->text().toStdString(), "    57.00");
        EXPECT_EQ(entry.table1->RecNo(), 2);
      }
      int stamped = 0;
      for (entry.table1->First(); !entry.table1->Eof(); entry.table1->Next())
        stamped += Field(*entry.table1, "KOD") == Field(*list.table1, "KOD");
      // All 80 rows carry the invoice's code, not only the three filled ones.
      EXPECT_EQ(stamped, 80);
    });
  }
}

TEST(AmountText, TwoDecimalsThousandsSeparatorsAndNineCharacters) {
  platform::TFormatSettings& formats = platform::FormatSettings();
  const platform::TFormatSettings saved = formats;
  formats.DecimalSeparator = ",";
  formats.ThousandSeparator = "\u00a0";  // no-break space: two bytes, one character
  const struct {
    double value;
    const char* text;
  } cases[] = {{366.9895, "   366,99"}, {1234.5, " 1\u00a0234,50"}, {0, "     0,00"}, {-2.5, "    -2,50"},
               {123456789.125, "123\u00a0456\u00a0789,13"}};
  for (const auto& c : cases) EXPECT_EQ(app::FormatAmount(c.value), c.text) << c.value;
  // Restores the saved format settings.
  formats = saved;
}

// Each case overwrites row 1 with one line of quantity 1 and totals it with rounding on. 2.5 gives
// 3, 3.5 gives 4, -2.5 gives -3, and 10 at 25% has a VAT of 2.5, rounded to 3.
TEST_F(Szamlaimp1Test, RoundedTotalsTakeHalvesAwayFromZero) {
  struct Case {
    std::string price, rate;
    int64_t net, vat;
  } cases[] = {{"2.5", "0", 3, 0}, {"3.5", "0", 4, 0}, {"-2.5", "0", -3, 0}, {"40", "0", 40, 0}, {"10", "25", 10, 3}};
  app::SettingsCache.LOGIKA4 = true;
  WithNewInvoice([&](Teladasok& list, Tszamlaimp1& entry) {
    for (const Case& c : cases) {
      SCOPED_TRACE(c.price);
      SetRow(entry, 1, {{"EGYSEGAR", c.price}, {"KESZLET", "1"}, {"AFA", c.rate}});
      entry.BBTmennyiClick();
      EXPECT_EQ(list.table1->FieldByName("SZAMLFT")->AsLargeInt(), c.net);
      EXPECT_EQ(list.table1->FieldByName("AFA_ERTEK")->AsLargeInt(), c.vat);
      EXPECT_DOUBLE_EQ(list.table1->FieldByName("MINDOSSZESEN")->AsFloat(), static_cast<double>(c.net + c.vat));
    }
    // ALAP25 holds only the last case's base of 10, so earlier cases do not add to it.
    EXPECT_DOUBLE_EQ(list.table1->FieldByName("ALAP25")->AsFloat(), 10);
  });
}

// Row 1 holds 3 × 1250.5 = 3751.5 at 0% VAT. Leaving the quantity column must not total, while
// leaving the price column must.
TEST_F(Szamlaimp1Test, LeavingThePriceColumnTotalsAndOtherColumnsDoNot) {
  WithNewInvoice([&](Teladasok& list, Tszamlaimp1& entry) {
    SetRow(entry, 1, {{"EGYSEGAR", "1250.5"}, {"KESZLET", "3"}, {"AFA", "0"}});
    GoToRow(entry, 1);
    // szertek, ssz and itjugrato are computed values of the work row: the line value, the row
    // number and a ">" marker.
    EXPECT_DOUBLE_EQ(entry.table1->FieldByName("szertek")->AsFloat(), 3751.5);
    EXPECT_EQ(entry.table1->FieldByName("ssz")->AsInteger(), 1);
    EXPECT_EQ(Field(*entry.table1, "itjugrato"), ">");
    EXPECT_EQ(entry.Controls().DBGrid1->CellText(0, Tszamlaimp1::colSzertek), "3,751.50");  // as on paper
    entry.DBGrid1ColExit(Tszamlaimp1::colKeszlet);
    // Still 0: leaving the quantity column totals nothing.
    EXPECT_EQ(list.table1->FieldByName("SZAMLFT")->AsLargeInt(), 0);
    entry.Controls().DBGrid1->SetSelectedIndex(Tszamlaimp1::colEgysegar);
    // Moving the selection off the price column totals, and 3751.5 rounds to 3752.
    entry.Controls().DBGrid1->SetSelectedIndex(Tszamlaimp1::colSzertek);
    EXPECT_EQ(list.table1->FieldByName("SZAMLFT")->AsLargeInt(), 3752);
    GoToRow(entry, 5);
    // The row number follows the record position: 5 on the fifth row.
    EXPECT_EQ(entry.table1->FieldByName("ssz")->AsInteger(), 5);
  });
}

// Four rows among the 80 are filled. Row 9 has a price but no quantity and must be dropped by
// Done.
TEST_F(Szamlaimp1Test, DoneDropsTheRowsWithoutQuantityAndAcceptsWithTheLines) {
  StoreMasterData();
  StartForms();
  Teladasok list;
  int left = 0;
  std::string leftOn;
  OnModal("Tszamlaimp1", [&](QDialog& form) {
    Tszamlaimp1& entry = static_cast<Tszamlaimp1&>(form);
    SetRow(entry, 5, {{"NEV", "Első"}, {"KESZLET", "1"}, {"EGYSEGAR", "10"}, {"AFA", "25"}, {"ITJ", "1234567890123456789"},
                      {"MEGYSEG", "dobozó"}});
    SetRow(entry, 9, {{"NEV", "Ár, de nincs mennyiség"}, {"EGYSEGAR", "10"}});
    SetRow(entry, 40, {{"NEV", "Második"}, {"KESZLET", "2"}, {"EGYSEGAR", "5"}, {"AFA", "18"}});
    SetRow(entry, 80, {{"NEV", "Harmadik"}, {"KESZLET", "-1"}, {"EGYSEGAR", "5"}, {"AFA", "5"}});
    // The record stands on row 40 before Done. Afterwards the test expects it on the first kept
    // row.
    GoToRow(entry, 40);
    Done(entry);
    // Reads the work table after Done: the record it stands on, then how many rows remain.
    leftOn = Field(*entry.table1, "NEV");
    for (entry.table1->First(); !entry.table1->Eof(); entry.table1->Next()) ++left;
  });
  list.BitBtn2Click();
  EXPECT_EQ(left, 3);
  EXPECT_EQ(leftOn, "Első");
  const auto lines = Rows("Teladasok", "table2", {"KOD", "NEV", "ITJ", "MEGYSEG", "AFA", "KESZLET"});
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_EQ(lines[0].at("NEV"), "Első");
  EXPECT_EQ(lines[1].at("NEV"), "Második");
  EXPECT_EQ(lines[2].at("NEV"), "Harmadik");
  // The stored line keeps the classification number and the unit as the grid took them.
  EXPECT_EQ(lines[0].at("ITJ"), "1234567890123456789");
  EXPECT_EQ(lines[0].at("MEGYSEG"), "dobozó");
  // Every stored line carries 2010-00001, the code of the list's first invoice.
  for (const TRow& line : lines) EXPECT_EQ(line.at("KOD"), "2010-00001");
  // table3 also gets one row for each kept line.
  EXPECT_EQ(Rows("Teladasok", "table3", {"KOD"}).size(), 3u);
  // Net is 1 × 10 + 2 × 5 + (-1) × 5 = 15.
  EXPECT_EQ(list.table1->FieldByName("SZAMLFT")->AsLargeInt(), 15);
}

// An invoice without a line that has a quantity is no invoice: "Kész" stores nothing, says
// why and keeps the form open, and "Mégsem" still cancels. New and changed invoices of both
// kinds.
TEST_F(Szamlaimp1Test, DoneWithoutALineStoresNothingAndSaysWhy) {
  // untouched and priceWithoutQuantity open a new invoice. quantityEmptied changes the stored one.
  enum TEntry { untouched, priceWithoutQuantity, quantityEmptied };
  const struct {
    const app::TInvoiceSide* side;
    TEntry entry;  // quantityEmptied: a change of the stored invoice, its one line set to 0
  } cases[] = {{&app::DomesticInvoiceSide(), untouched},
               {&app::DomesticInvoiceSide(), priceWithoutQuantity},
               {&app::DomesticInvoiceSide(), quantityEmptied},
               {&app::ForeignInvoiceSide(), untouched},
               {&app::ForeignInvoiceSide(), quantityEmptied}};
  StoreMasterData();
  // The domestic and the foreign list each hold the same invoice with one line of quantity 3,
  // which every case must leave unchanged.
  for (const char* list : {"Teladasok", "Teladasok_deviza"}) {
    AppendRows(list, "table1",
               {{{"KOD", "2010-00001"},
                 {"AVNEV1", "Kovács Kft"},
                 {"DATUM", "2010.03.15"},
                 {"TELJ_DAT", "2010.03.15"},
                 {"FIZ_HAT", "2010.03.15"},
                 {"FIZMOD", "Átutalás"}}});
    AppendRows(list, "table2", {{{"KOD", "2010-00001"}, {"NEV", "Csavar"}, {"KESZLET", "3"}, {"EGYSEGAR", "10"}}});
  }
  StartForms();
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.side->ListClass) + " " + std::to_string(c.entry));
    // The list is built for the case's side, which selects the entry class and the list tables
    // used.
    Teladasok list(*c.side);
    std::vector<std::string> messages, questions;
    bool openAfterDone = false;
    OnModal(c.side->EntryClass, [&](QDialog& form) {
      Tszamlaimp1& entry = Entry(form);
      // A foreign invoice gets a currency code and a rate before Done.
      if (c.side->Foreign) {
        list.table1->FieldByName("DEVIZAKOD")->SetAsString("EUR");
        list.table1->FieldByName("ARFOLYAM")->SetAsFloat(300);
      }
      if (c.entry == priceWithoutQuantity) SetRow(entry, 2, {{"NEV", "Ár, de nincs mennyiség"}, {"EGYSEGAR", "10"}});
      if (c.entry == quantityEmptied) SetRow(entry, 1, {{"KESZLET", "0"}});
      dialogs_.Clear();
      Done(entry);
      messages = dialogs_.Texts("message");
      questions = dialogs_.Texts("question");
      openAfterDone = form.isVisible();
      // Done kept the form open, so it is discarded here to let the modal call return.
      Discard(entry);
    });
    const bool change = c.entry == quantityEmptied;
    list.table1->Last();
    // A change opens the stored invoice through BitBtn4Click, and a new invoice comes from
    // BitBtn2Click.
    change ? list.BitBtn4Click() : list.BitBtn2Click();
    EXPECT_EQ(messages, std::vector<std::string>{Tszamlaimp1::NoLinesText});
    EXPECT_TRUE(questions.empty());
    EXPECT_TRUE(openAfterDone);
    // editMode is back to "xxx" once the form is gone.
    EXPECT_EQ(list.editMode, "xxx");
    // The stored header and line are unchanged: one invoice whose line still has quantity 3.
    EXPECT_EQ(Rows(c.side->ListClass, "table1", {"KOD"}), (std::vector<TRow>{{{"KOD", "2010-00001"}}}));
    EXPECT_EQ(Rows(c.side->ListClass, "table2", {"KOD", "KESZLET"}),
              (std::vector<TRow>{{{"KOD", "2010-00001"}, {"KESZLET", "3"}}}));
  }
}

// An invoice without a buyer's name is stored only when the user says so; Enter answers "Nem",
// which keeps the form open with the focus in the name box.
TEST_F(Szamlaimp1Test, DoneWithoutABuyersNameAsksFirst) {
  // Each case types a buyer's name, sets the scripted answer and presses Done. Only the case with
  // a real name is not asked.
  const struct {
    const char* typed;  // into the buyer's name box
    int answer;
    bool asked, stored;
  } cases[] = {{"Kovacs Kft", platform::mrNo, false, true},
               {"", platform::mrNo, true, false},
               {"   ", platform::mrCancel, true, false},
               {"", platform::mrYes, true, true}};
  StoreMasterData();
  StartForms();
  size_t invoices = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string("'") + c.typed + "' " + std::to_string(c.answer));
    Teladasok list;
    std::vector<platform::TScriptedDialogs::TRecord> questions;
    bool openAfterDone = false, nameBoxFocused = false;
    OnModal("Tszamlaimp1", [&](QDialog& form) {
      Tszamlaimp1& entry = Entry(form);
      // AddLine gives the invoice a line, so the no-lines refusal cannot come first.
      AddLine(entry, "Csavar");
      QTest::keyClicks(entry.Controls().DBEvevonev, QString::fromUtf8(c.typed));
      dialogs_.Clear();
      dialogs_.DefaultAnswer = c.answer;
      entry.BitBtn1Click();
      // The answer is reset to Cancel so dialogs raised by Discard get no case answer.
      dialogs_.DefaultAnswer = platform::mrCancel;
      for (const auto& record : dialogs_.Records())
        if (record.Kind == "question") questions.push_back(record);
      openAfterDone = form.isVisible();
      // Checked before Discard, which closes the form.
      nameBoxFocused = form.focusWidget() == entry.Controls().DBEvevonev;
      if (openAfterDone) Discard(entry);
    });
    list.BitBtn2Click();
    ASSERT_EQ(questions.size(), c.asked ? 1u : 0u);
    if (c.asked) {
      EXPECT_EQ(questions[0].Text, Tszamlaimp1::NoBuyerQuestion);
      // The question's default button is No, so Enter keeps the invoice open.
      EXPECT_EQ(questions[0].DefaultButton, platform::mbNo);
    }
    EXPECT_EQ(openAfterDone, !c.stored);
    if (!c.stored) {
      EXPECT_TRUE(nameBoxFocused);
    }
    // invoices counts the stored invoices across all cases, since every case adds to the same list
    // table.
    invoices += c.stored;
    EXPECT_EQ(Rows("Teladasok", "table1", {"KOD"}).size(), invoices);
  }
}

// The entry is built directly on the list, without being shown, only to compare field sizes.
TEST_F(Szamlaimp1Test, WhatTheGridTakesIsWhatTheInvoiceStores) {
  // Every text column of the line grid is declared no longer in the work rows than in the
  // stored lines, so nothing typed is cut on the way; the buyer's edits likewise.
  StartForms();
  Teladasok list;
  Tszamlaimp1 entry(list);
  for (const char* field : {"CIKKSZAM", "NEV", "ITJ", "MEGYSEG"}) {
    SCOPED_TRACE(field);
    EXPECT_LE(entry.table1->FieldByName(field)->Size(), list.table2->FieldByName(field)->Size());
  }
  for (platform::TDBEdit* edit : {entry.Controls().DBEvevokod, entry.Controls().DBEvevonev, entry.Controls().DBEvevoirszam, entry.Controls().dbevevovaros,
                                  entry.Controls().DBEvevocim, entry.Controls().Dbe_rendmod}) {
    SCOPED_TRACE(edit->DataField());
    // Each buyer edit's field is as long as the same field in the mszkifej.dbf layout.
    EXPECT_EQ(edit->Field()->Size(), app::TableLayoutOf("mszkifej.dbf").Field(edit->DataField())->length);
  }
}

// Types a unit and a classification into the grid as keystrokes, and checks that the stored line
// keeps both in full.
TEST_F(Szamlaimp1Test, UnitTypedIntoTheGridIsStoredWhole) {
  StoreMasterData();
  StartForms();
  Teladasok list;
  OnModal("Tszamlaimp1", [&](QDialog& form) {
    Tszamlaimp1& entry = static_cast<Tszamlaimp1&>(form);
    // Shows the form and makes it active so the kv_test keystrokes reach the grid.
    kv_test::ShowActive(form);
    SetRow(entry, 1, {{"NEV", "Beállítás"}, {"KESZLET", "1"}, {"EGYSEGAR", "5000"}, {"AFA", "25"}});
    GoToRow(entry, 1);
    entry.Controls().DBGrid1->setFocus();
    entry.Controls().DBGrid1->SetSelectedIndex(Tszamlaimp1::colMegyseg);
    kv_test::Type(entry.Controls().DBGrid1, QStringLiteral("alkalom"));
    // Return commits the typed unit before the selection moves to the classification column.
    kv_test::Press(entry.Controls().DBGrid1, Qt::Key_Return);
    entry.Controls().DBGrid1->SetSelectedIndex(Tszamlaimp1::colItj);
    kv_test::Type(entry.Controls().DBGrid1, QStringLiteral("9999.99.99.99-ÁÉ"));
    kv_test::Press(entry.Controls().DBGrid1, Qt::Key_Return);
    GoToRow(entry, 1);
    EXPECT_EQ(Field(*entry.table1, "MEGYSEG"), "alkalom");
    // Done stores the invoice. Its lines are read after the modal call returns.
    Done(entry);
  });
  list.BitBtn2Click();
  const auto lines = Rows("Teladasok", "table2", {"MEGYSEG", "ITJ"});
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0].at("MEGYSEG"), "alkalom");
  EXPECT_EQ(lines[0].at("ITJ"), "9999.99.99.99-ÁÉ");
}

// Escape in a cell being typed into gives the cell its old text back and asks nothing; the
// next Escape, in the lines, asks as everywhere in the form.
TEST_F(Szamlaimp1Test, EscapeInACellDropsTheTypingThenAsks) {
  StoreMasterData();
  StartForms();
  Teladasok list;
  bool openAfterFirst = false, openAfterSecond = true;
  std::vector<std::string> questionsAfterFirst;
  OnModal("Tszamlaimp1", [&](QDialog& form) {
    Tszamlaimp1& entry = static_cast<Tszamlaimp1&>(form);
    kv_test::ShowActive(form);
    SetRow(entry, 1, {{"KESZLET", "2"}});
    GoToRow(entry, 1);
    entry.Controls().DBGrid1->setFocus();
    entry.Controls().DBGrid1->SetSelectedIndex(Tszamlaimp1::colKeszlet);
    // Typing 7 into the quantity cell opens the editor over the stored 2.
    kv_test::Type(entry.Controls().DBGrid1, QStringLiteral("7"));
    ASSERT_NE(entry.Controls().DBGrid1->Editor(), nullptr);
    dialogs_.Clear();
    // Yes is the scripted answer, so any question on the first Escape would close the form. The
    // test expects it to stay open.
    dialogs_.DefaultAnswer = platform::mrYes;
    kv_test::Press(entry.Controls().DBGrid1, Qt::Key_Escape);
    openAfterFirst = form.isVisible();
    questionsAfterFirst = dialogs_.Texts("question");
    EXPECT_EQ(entry.Controls().DBGrid1->Editor(), nullptr);
    // The first Escape closes the editor and leaves the quantity at 2.
    EXPECT_DOUBLE_EQ(entry.table1->FieldByName("KESZLET")->AsFloat(), 2);
    // The second Escape, with no editor open, asks the discard question. The Yes answer closes the
    // form.
    kv_test::Press(entry.Controls().DBGrid1, Qt::Key_Escape);
    openAfterSecond = form.isVisible();
    dialogs_.DefaultAnswer = platform::mrCancel;
  });
  list.BitBtn2Click();
  EXPECT_TRUE(openAfterFirst);
  EXPECT_TRUE(questionsAfterFirst.empty());
  EXPECT_FALSE(openAfterSecond);
  EXPECT_EQ(dialogs_.Texts("question"), std::vector<std::string>{Tszamlaimp1::DiscardQuestion});
  // After the form closes, the list's edit mode is "xxx".
  EXPECT_EQ(list.editMode, "xxx");
}

// Each case combines what was entered with how the form is left and the answer to the discard
// question. With nothing entered, the form closes without a question.
TEST_F(Szamlaimp1Test, CancelAndEscapeAskOnlyWhenSomethingWasEntered) {
  enum TChange { nothing, buyerTyped, rowChanged, dateTyped, customerPicked };
  enum TWay { cancelButton, escapeKey, escapeInTheLines };
  struct Case {
    TChange change;
    TWay way;
    int answer;  // to "Elveti a számlát?"
  } cases[] = {{nothing, cancelButton, platform::mrNo},        {nothing, escapeKey, platform::mrNo},
               {buyerTyped, cancelButton, platform::mrNo},     {buyerTyped, escapeKey, platform::mrYes},
               {rowChanged, cancelButton, platform::mrYes},    {rowChanged, escapeKey, platform::mrNo},
               {dateTyped, escapeKey, platform::mrNo},         {customerPicked, cancelButton, platform::mrNo},
               {nothing, escapeInTheLines, platform::mrNo},    {rowChanged, escapeInTheLines, platform::mrNo},
               {buyerTyped, escapeInTheLines, platform::mrYes}};
  StoreMasterData();
  StartForms();
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.change) + "/" + std::to_string(c.way) + "/" + std::to_string(c.answer));
    Teladasok list;
    bool keptOpen = false;
    std::string modeWhileOpen;
    OnModal("Tszamlaimp1", [&](QDialog& form) {
      Tszamlaimp1& entry = static_cast<Tszamlaimp1&>(form);
      // Each change goes through the form's own boxes, grid or picker.
      switch (c.change) {
        case nothing: break;
        case buyerTyped: QTest::keyClicks(entry.Controls().DBEvevonev, QStringLiteral("Kovacs")); break;
        case rowChanged: SetRow(entry, 3, {{"KESZLET", "2"}}); break;
        // One digit typed into the due-date box's editor counts as an entry.
        case dateTyped: QTest::keyClicks(entry.Controls().dbefizhat->Editor(), QStringLiteral("1")); break;
        case customerPicked:
          OnModal("Tfugyfelek", [](QDialog&) {
            app::fugyfelek->table1->Locate("KOD", platform::Value(std::string("00003")), 0);
            app::fugyfelek->Button2Click();
          });
          entry.BitBtn3Click();
          break;
      }
      // Dialogs raised by the change, such as the picker, are cleared so only the question from
      // leaving is counted.
      dialogs_.Clear();
      dialogs_.DefaultAnswer = c.answer;
      if (c.way == cancelButton)
        entry.BitBtn2Click();
      else if (c.way == escapeKey)
        QTest::keyClick(entry.Controls().DBEvevokod, Qt::Key_Escape);
      else
        QTest::keyClick(entry.Controls().DBGrid1->View(), Qt::Key_Escape);
      // Reset to Cancel before the test's own Discard, so its question does not get the case's
      // answer.
      dialogs_.DefaultAnswer = platform::mrCancel;
      keptOpen = form.isVisible();
      modeWhileOpen = list.editMode;
      if (form.isVisible()) Discard(entry);
    });
    list.BitBtn2Click();
    const bool asked = c.change != nothing;
    // The form stays open only when a question was asked and answered No.
    EXPECT_EQ(keptOpen, asked && c.answer == platform::mrNo);
    // The form's question, and once more for the test's own "Mégsem" when it stayed open.
    ASSERT_EQ(dialogs_.Texts("question").size(), asked ? (keptOpen ? 2u : 1u) : 0u);
    if (asked) {
      EXPECT_EQ(dialogs_.Texts("question")[0], Tszamlaimp1::DiscardQuestion);
    }
    // While the form is open the list reports "INS"; after it closes, "xxx".
    EXPECT_EQ(modeWhileOpen, keptOpen ? "INS" : "xxx");
    EXPECT_EQ(list.editMode, "xxx");
    // No case stores an invoice.
    EXPECT_TRUE(Rows("Teladasok", "table1", {"KOD"}).empty());
  }
}

}  // namespace
}  // namespace invoice_test
