// The invoice list: numbering, new and changed invoices through the entry form, the
// cancel road, locked invoices, payment dates, calculated fields.
#include <QApplication>
#include <QHeaderView>
#include <QTabWidget>
#include <QTableView>
#include <QTest>

#include "app/common/app_state.h"
#include "app/common/utils.h"
#include "tests/app/invoice/invoice_test_support.h"
#include "ui_eladasok.h"
#include "ui_szamlaimp1.h"

namespace invoice_test {
namespace {

using app::Teladasok;
using app::Tszamlaimp1;

// Makes the entry form the active window and lets pending events run, so the test drives its
// controls the way they behave for a user.
void Activate(QDialog& form) {
  QApplication::setActiveWindow(&form);
  form.activateWindow();
  QApplication::processEvents();
}

// Reads a field as text; dates, codes and marks are all compared as strings.
std::string Field(dbf::TDbfTable& table, const char* name) { return table.FieldByName(name)->AsString(); }

// Types into the payment box as a user does (the first key starts the edit), then leaves it.
bool TypePayment(Teladasok& list, const std::string& text) {
  // Ctrl+A and Backspace clear what the box already shows, so the typed text replaces it instead
  // of being added to it.
  QTest::keyClick(list.Controls().DBE_teljesitve, Qt::Key_A, Qt::ControlModifier);
  QTest::keyClick(list.Controls().DBE_teljesitve, Qt::Key_Backspace);
  QTest::keyClicks(list.Controls().DBE_teljesitve, QString::fromStdString(text));
  list.Controls().DBE_teljesitve->CommitOnExit();  // what leaving the edit does before its handler
  // The exit handler's result is what the payment test checks: true when the typed date is taken,
  // false when it is refused.
  return list.DBE_teljesitveExit();
}

// Walks from First to Eof, so the table is left past its last record; callers that need a current
// record must move to it again.
int CountRows(dbf::TDbfTable& table) {
  int rows = 0;
  for (table.First(); !table.Eof(); table.Next()) ++rows;
  return rows;
}

// Adds nothing to InvoiceTest; it only groups the invoice list tests.
class EladasokTest : public InvoiceTest {};

// The sequence follows the highest stored sequence whatever its year: 41 among the 2010 numbers
// gives 2011-00042 in the year 2011. A sequence that does not parse ("2010- 0041") counts as none,
// so numbering starts at 00001.
TEST_F(EladasokTest, NextNumberFollowsTheHighestNumberAndTheBusinessYear) {
  struct Case {
    std::vector<std::string> stored;
    std::string year;
    std::string expected;
  } cases[] = {
      {{}, "2010", "2010-00001"},
      {{"2010-00007", "2010-00041", "2010-00003"}, "2011", "2011-00042"},
      {{"2010- 0041"}, "2010", "2010-00001"},
      {{"2011-00099"}, "2011", "2011-00100"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.expected);
    {
      // The list is opened only to empty the header table and is closed before rows are appended,
      // so each case starts from an empty table.
      Teladasok list;
      list.table1->RemoveAllRecords();
    }
    std::vector<TRow> rows;
    for (const std::string& number : c.stored) rows.push_back({{"KOD", number}});
    AppendRows("Teladasok", "table1", rows);
    // AKTEV is the business year that NextInvoiceNumber puts in front of the sequence.
    app::SettingsCache.AKTEV = c.year;
    Teladasok list;
    EXPECT_EQ(list.NextInvoiceNumber(), c.expected);
  }
}

// "ABCDE" is no sequence: the new invoice throws before any header is appended, editMode stays
// "INS" and no entry form opens.
TEST_F(EladasokTest, SequenceThatIsNoNumberStopsBeforeTheHeaderIsAppended) {
  AppendRows("Teladasok", "table1", {{{"KOD", "2010-ABCDE"}}});
  StartForms();
  Teladasok list;
  EXPECT_ANY_THROW(list.BitBtn2Click());
  EXPECT_EQ(list.editMode, "INS");
  EXPECT_TRUE(dialogs_.Texts("modal").empty());
  EXPECT_EQ(Rows("Teladasok", "table1", {"KOD"}).size(), 1u);
  // The check expects table3 to already hold its 80 rows, even though no header was stored.
  EXPECT_EQ(Rows("Teladasok", "table3", {"KOD"}).size(), 80u);
}

// With the year set to 2009 and a highest sequence of 41, the next number would be 2009-00042,
// which exists. It is refused with a message naming it, and the old invoice's line is left alone.
TEST_F(EladasokTest, NumberThatExistsAlreadyIsNotHandedOut) {
  // A business year set back below the highest number's year would reuse 2009-00042.
  AppendRows("Teladasok", "table1", {{{"KOD", "2009-00042"}}, {{"KOD", "2010-00041"}}});
  AppendRows("Teladasok", "table2", {{{"KOD", "2009-00042"}, {"NEV", "régi tétel"}, {"KESZLET", "1"}}});
  app::SettingsCache.AKTEV = "2009";
  StartForms();
  Teladasok list;
  list.BitBtn2Click();
  EXPECT_TRUE(dialogs_.Texts("modal").empty());
  ASSERT_EQ(dialogs_.Texts("message").size(), 1u);
  EXPECT_NE(dialogs_.Texts("message")[0].find("2009-00042"), std::string::npos);
  EXPECT_EQ(Rows("Teladasok", "table1", {"KOD"}).size(), 2u);
  EXPECT_EQ(Rows("Teladasok", "table2", {"NEV"}).size(), 1u);
}

TEST_F(EladasokTest, SequencePastFiveDigitsIsNotHandedOut) {
  AppendRows("Teladasok", "table1", {{{"KOD", "2010-99999"}}});
  StartForms();
  Teladasok list;
  // 99999 + 1 gives a six-digit sequence. NextInvoiceNumber still returns it, but the new-invoice
  // button refuses it with one message and opens no entry form.
  EXPECT_EQ(list.NextInvoiceNumber(), "2010-100000");
  list.BitBtn2Click();
  EXPECT_TRUE(dialogs_.Texts("modal").empty());
  EXPECT_EQ(dialogs_.Texts("message").size(), 1u);
  EXPECT_EQ(Rows("Teladasok", "table1", {"KOD"}).size(), 1u);
}

// A new invoice is numbered from an empty table (2010-00001). It defaults to cash and today's
// dates, has 80 work rows, "INS" mode and EGYEDIVEVO set. After a cancel, the mode goes back to
// "xxx" and neither table gains a record.
TEST_F(EladasokTest, NewInvoiceOpensWithCashTodayAndEightyBlankRowsAndCancelStoresNothing) {
  StartForms();
  Teladasok list;
  std::vector<std::string> seen;
  OnModal("Tszamlaimp1", [&](QDialog& form) {
    Tszamlaimp1& entry = Entry(form);
    Activate(form);
    seen = {Field(*list.table1, "KOD"), entry.Controls().DBcfizmod->Text(), Field(*list.table1, "FIZMOD"),
            entry.Controls().dbeszamlakelte->Text(), entry.Controls().dbeteljdat->Text(), entry.Controls().dbefizhat->Text(),
            std::to_string(CountRows(*entry.table1)), list.editMode,
            list.table1->FieldByName("EGYEDIVEVO")->AsBoolean() ? "T" : "F"};
    // The entry form's cancel button, used here with nothing typed.
    entry.BitBtn2Click();
  });
  list.BitBtn2Click();
  const std::vector<std::string> expected = {"2010-00001", "Készpénz", "Készpénz", Today(), Today(), Today(),
                                             "80", "INS", "T"};
  EXPECT_EQ(seen, expected);
  EXPECT_EQ(list.editMode, "xxx");
  EXPECT_TRUE(Rows("Teladasok", "table1", {"KOD"}).empty());
  EXPECT_TRUE(Rows("Teladasok", "table2", {"KOD"}).empty());

  // The number is handed out again.
  seen.clear();
  // Because the cancelled invoice stored nothing, the same number is offered again.
  list.BitBtn2Click();
  ASSERT_FALSE(seen.empty());
  EXPECT_EQ(seen[0], "2010-00001");
}

// Only the exact text "Készpénz" counts as cash: "készpénz" in lower case is stored unpaid, like
// "Átutalás". Each accepted invoice takes the next number, so three headers end on 2010-00003.
TEST_F(EladasokTest, AcceptedCashInvoiceIsPaidOnItsDateAndTransferInvoiceIsNot) {
  StartForms();
  Teladasok list;
  for (const std::string mode : {"Készpénz", "Átutalás", "készpénz"}) {
    SCOPED_TRACE(mode);
    OnModal("Tszamlaimp1", [&](QDialog& form) {
      Tszamlaimp1& entry = Entry(form);
      Activate(form);
      entry.Controls().dbeszamlakelte->SetText("2010.03.15");
      // Setting the text alone does not run the date logic; the exit handler is called as leaving
      // the box would call it.
      entry.dbeszamlakelteExit();
      list.table1->FieldByName("FIZMOD")->SetAsString(mode);
      entry.table1->First();
      entry.table1->Edit();
      entry.table1->FieldByName("NEV")->SetAsString("Munkadíj");
      entry.table1->FieldByName("KESZLET")->SetAsString("1");
      entry.table1->FieldByName("EGYSEGAR")->SetAsString("1000");
      entry.table1->FieldByName("AFA")->SetAsString("25");
      entry.table1->Post();
      Done(entry);
    });
    list.BitBtn2Click();
    const bool cash = mode == "Készpénz";
    EXPECT_EQ(Field(*list.table1, "STELJESITVE"), cash ? "2010.03.15" : "");
    EXPECT_EQ(Field(*list.table1, "TELJESITVE"), cash ? "2010.03.15" : "");
    EXPECT_EQ(Field(*list.table1, "cteljesitve"), cash ? "F" : "");
    // 1 × 1000 at 25% gives a net of 1000 and VAT of 250, whichever payment mode is used.
    EXPECT_EQ(list.table1->FieldByName("SZAMLFT")->AsLargeInt(), 1000);
    EXPECT_EQ(list.table1->FieldByName("AFA_ERTEK")->AsLargeInt(), 250);
  }
  const auto headers = Rows("Teladasok", "table1", {"KOD", "DATUM"});
  ASSERT_EQ(headers.size(), 3u);
  EXPECT_EQ(headers[2].at("KOD"), "2010-00003");
  // One stored line per invoice: the 79 blank rows were dropped by "Kész".
  const auto lines = Rows("Teladasok", "table2", {"KOD", "NEV", "DATUM"});
  ASSERT_EQ(lines.size(), 3u);
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(lines[i].at("KOD"), "2010-0000" + std::to_string(i + 1));
    EXPECT_EQ(lines[i].at("DATUM"), "2010.03.15");
  }
}

// The cases are not a date, month 13 with day 45, 30 February, and an empty payment deadline. Each
// is refused on its own, because the box is set back to a valid date before the next case.
TEST_F(EladasokTest, DoneWithADateThatIsNoDateNeitherStoresNorDiscardsTheInvoice) {
  struct Case {
    std::string text;
    const char* box;
  } cases[] = {{"tegnap", "DATUM"}, {"2026.13.45", "DATUM"}, {"2010.02.30", "TELJ_DAT"}, {"", "FIZ_HAT"}};
  StartForms();
  Teladasok list;
  int shown = 0;
  OnModal("Tszamlaimp1", [&](QDialog& form) {
    Tszamlaimp1& entry = Entry(form);
    ++shown;
    entry.table1->First();
    entry.table1->Edit();
    entry.table1->FieldByName("NEV")->SetAsString("Munkadíj");
    entry.table1->FieldByName("KESZLET")->SetAsString("1");
    entry.table1->FieldByName("EGYSEGAR")->SetAsString("1000");
    entry.table1->Post();
    for (const Case& c : cases) {
      SCOPED_TRACE(c.text);
      // Picks the date box that belongs to the field named in the case.
      platform::TDateBox* box = std::string(c.box) == "DATUM"      ? entry.Controls().dbeszamlakelte
                                : std::string(c.box) == "TELJ_DAT" ? entry.Controls().dbeteljdat
                                                                   : entry.Controls().dbefizhat;
      box->SetText(c.text);
      dialogs_.Clear();
      Done(entry);
      // A refused "Kész" keeps the form open and the header in insert state, with the field still
      // at today. It keeps all 80 work rows, and the message shows the expected format.
      EXPECT_TRUE(form.isVisible());
      ASSERT_EQ(dialogs_.Texts("message").size(), 1u);
      EXPECT_NE(dialogs_.Texts("message")[0].find("éééé.hh.nn"), std::string::npos);
      EXPECT_EQ(list.table1->State(), platform::dsInsert);
      EXPECT_EQ(Field(*list.table1, c.box), Today());
      EXPECT_EQ(CountRows(*entry.table1), 80);
      box->SetText("2010.03.15");
    }
    // With every box valid again, "Kész" stores the invoice. shown stays 1, so the form was never
    // opened a second time.
    Done(entry);
  });
  list.BitBtn2Click();
  EXPECT_EQ(shown, 1);
  const auto headers = Rows("Teladasok", "table1", {"KOD", "DATUM", "TELJ_DAT", "FIZ_HAT", "STELJESITVE"});
  ASSERT_EQ(headers.size(), 1u);
  // STELJESITVE holds the invoice date because a new invoice defaults to cash.
  EXPECT_EQ(headers[0], (TRow{{"KOD", "2010-00001"}, {"DATUM", "2010.03.15"}, {"TELJ_DAT", "2010.03.15"},
                              {"FIZ_HAT", "2010.03.15"}, {"STELJESITVE", "2010.03.15"}}));
  EXPECT_EQ(Rows("Teladasok", "table2", {"NEV"}), (std::vector<TRow>{{{"NEV", "Munkadíj"}}}));
}

class EladasokChangeTest : public EladasokTest {
 protected:
  // Two headers are stored. The lines of 2010-00005 are interleaved with a line of 2010-00004, so
  // loading a change must pick only its own lines. The lock text goes into LEZARVA of 2010-00005.
  void Store(const std::string& lock) {
    AppendRows("Teladasok", "table1",
               {{{"KOD", "2010-00004"}, {"AVNEV1", "Első"}},
                {{"KOD", "2010-00005"}, {"AVNEV1", "Kovács Kft"}, {"FIZMOD", "Átutalás"}, {"DATUM", "2010.03.01"},
                 {"TELJ_DAT", "2010.03.01"}, {"FIZ_HAT", "2010.03.09"}, {"LEZARVA", lock}}});
    AppendRows("Teladasok", "table2",
               {{{"KOD", "2010-00005"}, {"NEV", "Csavar"}, {"KESZLET", "2"}, {"EGYSEGAR", "10"}, {"AFA", "25"}},
                {{"KOD", "2010-00004"}, {"NEV", "Más számla"}, {"KESZLET", "1"}},
                {{"KOD", "2010-00005"}, {"NEV", "Anya"}, {"KESZLET", "4"}, {"EGYSEGAR", "5"}, {"AFA", "5"}},
                {{"KOD", "2010-00005"}, {"NEV", "Alátét"}, {"KESZLET", "6"}, {"EGYSEGAR", "1"}, {"AFA", "18"}}});
  }
  std::vector<std::string> LineNames(const std::string& invoice) {
    std::vector<std::string> names;
    for (const TRow& row : Rows("Teladasok", "table2", {"KOD", "NEV"}))
      if (row.at("KOD") == invoice) names.push_back(row.at("NEV"));
    return names;
  }
};

TEST_F(EladasokChangeTest, ChangeLoadsTheLinesAndStoresThemBackWithoutTheZeroQuantityLine) {
  Store("");
  StartForms();
  Teladasok list;
  list.table1->Last();
  std::vector<TRow> work;
  OnModal("Tszamlaimp1", [&](QDialog& form) {
    Tszamlaimp1& entry = Entry(form);
    for (entry.table1->First(); !entry.table1->Eof(); entry.table1->Next())
      work.push_back({{"KOD", Field(*entry.table1, "KOD")}, {"NEV", Field(*entry.table1, "NEV")}});
    // The second line is emptied to quantity 0: it goes.
    entry.table1->First();
    entry.table1->Next();
    entry.table1->Edit();
    entry.table1->FieldByName("KESZLET")->SetAsFloat(0);
    entry.table1->Post();
    Done(entry);
  });
  list.BitBtn4Click();
  // The work table holds the three lines in their stored order, then 77 blank rows that already
  // carry the invoice number.
  ASSERT_EQ(work.size(), 80u);
  EXPECT_EQ(work[0].at("NEV"), "Csavar");
  EXPECT_EQ(work[1].at("NEV"), "Anya");
  EXPECT_EQ(work[2].at("NEV"), "Alátét");
  for (size_t i = 3; i < work.size(); ++i) {
    EXPECT_EQ(work[i].at("KOD"), "2010-00005");
    EXPECT_EQ(work[i].at("NEV"), "");
  }
  EXPECT_EQ(LineNames("2010-00005"), (std::vector<std::string>{"Csavar", "Alátét"}));
  EXPECT_EQ(LineNames("2010-00004"), (std::vector<std::string>{"Más számla"}));
  EXPECT_EQ(Field(*list.table1, "KOD"), "2010-00005");
  // The line set to quantity 0 (Anya) is dropped, so the total is Csavar 2 × 10 plus Alátét 6 × 1
  // = 26. The payment stays empty because the invoice is paid by transfer.
  EXPECT_EQ(list.table1->FieldByName("SZAMLFT")->AsLargeInt(), 26);
  EXPECT_EQ(Field(*list.table1, "STELJESITVE"), "");
}

// The buyer and a line are changed only in the form. Discarding asks the discard question, then
// the stored buyer and all three lines come back.
TEST_F(EladasokChangeTest, ChangeCancelledRestoresTheBuyerAndKeepsTheLines) {
  Store("");
  StartForms();
  Teladasok list;
  list.table1->Last();
  OnModal("Tszamlaimp1", [&](QDialog& form) {
    Tszamlaimp1& entry = Entry(form);
    list.table1->FieldByName("AVNEV1")->SetAsString("Más vevő");
    entry.table1->First();
    entry.table1->Delete();
    Discard(entry);
  });
  list.BitBtn4Click();
  EXPECT_EQ(dialogs_.Texts("question"), (std::vector<std::string>{Tszamlaimp1::DiscardQuestion}));
  EXPECT_EQ(Field(*list.table1, "AVNEV1"), "Kovács Kft");
  EXPECT_EQ(LineNames("2010-00005"), (std::vector<std::string>{"Csavar", "Anya", "Alátét"}));
}

TEST_F(EladasokChangeTest, ClosingTheEntryFormByItsFrameCancels) {
  Store("");
  StartForms();
  Teladasok list;
  list.table1->Last();
  OnModal("Tszamlaimp1", [&](QDialog& form) {
    list.table1->FieldByName("AVNEV1")->SetAsString("Más vevő");
    // The queued Yes answers the discard question that closing by the frame asks, so the change is
    // cancelled as if by the cancel button.
    dialogs_.QueueAnswer(platform::mrYes);
    form.close();
  });
  list.BitBtn4Click();
  EXPECT_EQ(dialogs_.Texts("question"), (std::vector<std::string>{Tszamlaimp1::DiscardQuestion}));
  EXPECT_EQ(list.editMode, "xxx");
  EXPECT_EQ(Field(*list.table1, "AVNEV1"), "Kovács Kft");
  EXPECT_EQ(LineNames("2010-00005").size(), 3u);
}

// Any LEZARVA value given here ("L") refuses the change with a message, before the entry form
// opens or the header goes into edit.
TEST_F(EladasokChangeTest, LockedInvoiceIsRefused) {
  Store("L");
  StartForms();
  Teladasok list;
  list.table1->Last();
  list.BitBtn4Click();
  EXPECT_EQ(dialogs_.Texts("message"), (std::vector<std::string>{"A számla lezárva, nem módosítható."}));
  EXPECT_TRUE(dialogs_.Texts("modal").empty());
  EXPECT_EQ(list.table1->State(), platform::dsBrowse);
}

// Each count adds a new invoice, so invoices build up over the loop. The list is reopened and
// moved to that invoice each time.
TEST_F(EladasokChangeTest, WorkTableHoldsTheLinesAndAtLeastEightyRows) {
  // The lines are counted, not estimated from the key range: 61 to 79 lines came up short.
  StartForms();
  for (const int count : {3, 61, 70, 79, 80, 85}) {
    SCOPED_TRACE(count);
    // For example, 61 gives "2010-00061".
    const std::string number = "2010-" + app::ZeroPadInt(count, 5);
    std::vector<TRow> lines;
    for (int i = 0; i < count; ++i) lines.push_back({{"KOD", number}, {"NEV", "tétel " + std::to_string(i)}, {"KESZLET", "1"}});
    AppendRows("Teladasok", "table1", {{{"KOD", number}}});
    AppendRows("Teladasok", "table2", lines);
    Teladasok list;
    ASSERT_TRUE(list.table1->Locate("KOD", platform::Value(number), 0));
    int rows = 0, named = 0;
    OnModal("Tszamlaimp1", [&](QDialog& form) {
      rows = CountRows(*Entry(form).table1);
      for (Entry(form).table1->First(); !Entry(form).table1->Eof(); Entry(form).table1->Next())
        named += !Field(*Entry(form).table1, "NEV").empty();
      Entry(form).BitBtn2Click();
    });
    list.BitBtn4Click();
    // Up to 80 lines, blank rows fill the table to 80. Above that, it holds exactly the lines (85
    // rows for 85 lines). Every stored line keeps its name.
    EXPECT_EQ(rows, std::max(count, 80));
    EXPECT_EQ(named, count);
  }
}

// The cases run in turn on one invoice, so a refused date keeps whatever the case before it left.
// Day-first order, month 13 and a letter O in place of a zero keep 2010.05.06. Emptying the box
// clears the payment (TELJESITVE 1900.01.01, no text, no mark), and a later bad date keeps it
// cleared.
TEST_F(EladasokTest, TypedPaymentDateThatDoesNotParseIsRefusedAndThePaymentKept) {
  AppendRows("Teladasok", "table1", {{{"KOD", "2010-00001"}, {"FIZMOD", "Átutalás"}}});
  StartForms();
  struct Case {
    std::string typed, teljesitve, steljesitve, mark;
    bool refused;
  } cases[] = {
      {"2010.05.06", "2010.05.06", "2010.05.06", "F", false},
      {"15.12.2026", "2010.05.06", "2010.05.06", "F", true},
      {"2026.13.45", "2010.05.06", "2010.05.06", "F", true},
      {"2010.03.2O", "2010.05.06", "2010.05.06", "F", true},
      {"", "1900.01.01", "", "", false},  // emptied on purpose: the payment goes
      {"2010.13.45", "1900.01.01", "", "", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.typed);
    {
      Teladasok list;
      list.table1->Last();
      dialogs_.Clear();
      EXPECT_EQ(TypePayment(list, c.typed), !c.refused);
      EXPECT_EQ(list.table1->State(), platform::dsBrowse);
      EXPECT_EQ(dialogs_.Texts("message").size(), c.refused ? 1u : 0u);
      // The box shows STELJESITVE, the text form of the payment date.
      EXPECT_EQ(list.Controls().DBE_teljesitve->Text(), c.steljesitve);
    }
    // As stored, after the list is opened again.
    Teladasok list;
    // Reopening the list checks what reached the file, not just what the open handle shows.
    list.table1->Last();
    EXPECT_EQ(Field(*list.table1, "TELJESITVE"), c.teljesitve);
    EXPECT_EQ(Field(*list.table1, "STELJESITVE"), c.steljesitve);
    EXPECT_EQ(Field(*list.table1, "cteljesitve"), c.mark);
  }
}

TEST_F(EladasokTest, PaymentCalendarOpensOnTodayAndCancelRecordsNothing) {
  AppendRows("Teladasok", "table1", {{{"KOD", "2010-00001"}, {"FIZMOD", "Átutalás"}}});
  StartForms();
  // Records the date each calendar opens on, then lets the scripted dialogs answer; with no queued
  // date, the call is the cancelled case.
  struct Spy : platform::TScriptedDialogs {
    std::vector<platform::TDateTime> opened;
    bool ExecuteCalendar(platform::TDateTime& date, const std::string& caption) override {
      opened.push_back(date);
      return TScriptedDialogs::ExecuteCalendar(date, caption);
    }
  } spy;
  platform::TDialogServiceOverride useSpy(spy);
  Teladasok list;
  list.table1->Last();
  list.BitBtn7Click();  // cancelled
  EXPECT_EQ(Field(*list.table1, "STELJESITVE"), "");
  EXPECT_EQ(Field(*list.table1, "TELJESITVE"), "");
  EXPECT_EQ(Field(*list.table1, "cteljesitve"), "");
  spy.QueueDate(platform::EncodeDate(2010, 4, 2));
  list.BitBtn7Click();
  EXPECT_EQ(Field(*list.table1, "STELJESITVE"), "2010.04.02");
  list.BitBtn7Click();  // cancelled again: the recorded payment stays
  ASSERT_EQ(spy.opened.size(), 3u);
  // All three openings start on today, including the one after a payment had been recorded.
  for (const platform::TDateTime opened : spy.opened) EXPECT_EQ(platform::DateToStr(opened), Today());
  const auto stored = Rows("Teladasok", "table1", {"STELJESITVE", "TELJESITVE"});
  ASSERT_EQ(stored.size(), 1u);
  EXPECT_EQ(stored[0], (TRow{{"STELJESITVE", "2010.04.02"}, {"TELJESITVE", "2010.04.02"}}));
}

// On an empty list, every invoice action stops with NoInvoiceText. The calendar is never opened,
// although a date is queued for it.
TEST_F(EladasokTest, EmptyListActsOnNoInvoiceAndStoresNoHeaderWithoutANumber) {
  StartForms();
  Teladasok list;
  const std::function<void()> actions[] = {
      [&] { list.BitBtn4Click(); },  // "Javítja"
      [&] { list.BitBtn7Click(); },  // "Beérkezett"
      [&] { list.BitBtn3Click(); },  // "Számláz"
      [&] { list.BitBtn6Click(); },  // "Mutasd"
  };
  int i = 0;
  for (const auto& action : actions) {
    SCOPED_TRACE(i++);
    dialogs_.Clear();
    dialogs_.QueueDate(platform::EncodeDate(2010, 4, 2));
    action();
    EXPECT_EQ(dialogs_.Texts("message"), (std::vector<std::string>{Teladasok::NoInvoiceText}));
    EXPECT_TRUE(dialogs_.Texts("modal").empty());
    EXPECT_TRUE(dialogs_.Texts("calendar").empty());
    EXPECT_EQ(list.table1->State(), platform::dsBrowse);
  }
  // Typing a payment date into the box of an empty list starts a blank header: it goes.
  dialogs_.Clear();
  // Typing a date puts a blank header into edit. It is refused with the same text and dropped,
  // leaving the table in browse state.
  TypePayment(list, "2010.04.02");
  EXPECT_EQ(dialogs_.Texts("message"), (std::vector<std::string>{Teladasok::NoInvoiceText}));
  EXPECT_EQ(list.table1->State(), platform::dsBrowse);
  // The note's navigator on an empty list: the blank header cannot be posted.
  list.table1->Edit();
  list.table1->FieldByName("MEGJEGYZES")->SetAsString("megjegyzés");
  EXPECT_ANY_THROW(list.table1->Post());
  list.table1->Cancel();
  EXPECT_TRUE(Rows("Teladasok", "table1", {"KOD"}).empty());
}

// The header's figures are those of its stored lines, as the paper shows them, whatever the
// header's own totals say: every rate counts, those without a base field too.
TEST_F(EladasokTest, CalculatedFieldsOfHeadersAndLines) {
  AppendRows("Teladasok", "table1",
             {{{"KOD", "2010-00001"},
               {"ALAP18", "1000"},
               {"ALAP5", "200"},
               {"ALAP0", "40"},
               {"SZAMLFT", "1000"},
               {"AFA_ERTEK", "270"}},
              {{"KOD", "2010-00002"}},
              {{"KOD", "2010-00003"}, {"SZAMLFT", "1000"}, {"AFA_ERTEK", "270"}}});
  AppendRows("Teladasok", "table2",
             {{{"KOD", "2010-00001"}, {"EGYSEGAR", "1000"}, {"KESZLET", "1"}, {"AFA", "18"}},
              {{"KOD", "2010-00001"}, {"EGYSEGAR", "50"}, {"KESZLET", "4"}, {"AFA", "5"}},
              {{"KOD", "2010-00001"}, {"EGYSEGAR", "10"}, {"KESZLET", "4"}, {"AFA", "0"}},
              {{"KOD", "2010-00002"}, {"EGYSEGAR", "250"}, {"KESZLET", "4"}, {"AFA", "25"}},
              {{"KOD", "2010-00002"}, {"EGYSEGAR", "250"}, {"KESZLET", "4"}, {"AFA", "20"}},
              {{"KOD", "2010-00002"}, {"EGYSEGAR", "10"}, {"KESZLET", "1"}, {"AFA", "0"}},
              {{"KOD", "2010-00003"}, {"EGYSEGAR", "1000"}, {"KESZLET", "1"}, {"AFA", "27"}}});
  Teladasok list;
  dbf::TDbfTable& h = *list.table1;
  const struct {
    double afa18, ossz18, afa5, ossz5, afa0, ossz0, afa25, ossz25, brutto, vat;
  } headers[] = {{180, 1180, 10, 210, 0, 40, 0, 0, 1430, 190},
                 {0, 0, 0, 0, 0, 10, 250, 1250, 2460, 450},
                 {0, 0, 0, 0, 0, 0, 0, 0, 1270, 270}};
  h.First();
  for (const auto& e : headers) {
    SCOPED_TRACE(Field(h, "KOD"));
    EXPECT_DOUBLE_EQ(h.FieldByName("afa18")->AsFloat(), e.afa18);
    EXPECT_DOUBLE_EQ(h.FieldByName("ossz18")->AsFloat(), e.ossz18);
    EXPECT_DOUBLE_EQ(h.FieldByName("afa5")->AsFloat(), e.afa5);
    EXPECT_DOUBLE_EQ(h.FieldByName("ossz5")->AsFloat(), e.ossz5);
    EXPECT_DOUBLE_EQ(h.FieldByName("afa0")->AsFloat(), e.afa0);
    EXPECT_DOUBLE_EQ(h.FieldByName("ossz0")->AsFloat(), e.ossz0);
    EXPECT_DOUBLE_EQ(h.FieldByName("afa25")->AsFloat(), e.afa25);
    EXPECT_DOUBLE_EQ(h.FieldByName("ossz25")->AsFloat(), e.ossz25);
    EXPECT_DOUBLE_EQ(h.FieldByName("brutto_ertek")->AsFloat(), e.brutto);
    EXPECT_DOUBLE_EQ(h.FieldByName("afa_osszesen")->AsFloat(), e.vat);
    EXPECT_EQ(Field(h, "cteljesitve"), "");
    h.Next();
  }

  // Moving the header makes table2 show its lines; the loop expects exactly the three lines of
  // 2010-00002.
  ASSERT_TRUE(h.Locate("KOD", platform::Variant("2010-00002"), 0));
  struct Line {
    double ertek, brutto;
    std::string cafa;
  } expected[] = {{1000, 1250, "25%"}, {1000, 1200, "20%"}, {10, 10, "TAM"}};  // every rate shows
  int i = 0;
  for (list.table2->First(); !list.table2->Eof(); list.table2->Next(), ++i) {
    ASSERT_LT(i, 3);
    EXPECT_DOUBLE_EQ(list.table2->FieldByName("ertek")->AsFloat(), expected[i].ertek);
    EXPECT_DOUBLE_EQ(list.table2->FieldByName("brutto_ertek")->AsFloat(), expected[i].brutto);
    EXPECT_EQ(Field(*list.table2, "cafa"), expected[i].cafa);
  }
  EXPECT_EQ(i, 3);
}

// Shown at its own size, the invoice list shows every column of its grids whole: "Kelt"
// and "Telj.dat." do not run off the right edge, the name column gives way instead.
TEST_F(EladasokTest, EveryColumnOfTheListsFitsTheWindow) {
  // Both the domestic and the foreign-currency list are measured.
  for (const app::TInvoiceSide* side : {&app::DomesticInvoiceSide(), &app::ForeignInvoiceSide()}) {
    SCOPED_TRACE(side->Foreign ? "foreign" : "domestic");
    Teladasok list(*side);
    list.show();
    QApplication::processEvents();
    for (const char* name : {"DBGrid2", "DBGrid3", "DBGrid1"}) {
      SCOPED_TRACE(name);
      auto* grid = list.findChild<platform::TDBGrid*>(name);
      ASSERT_NE(grid, nullptr);
      // A grid that is not visible is taken to sit on the second tab of PageControl1, which is
      // shown before measuring.
      if (!grid->isVisible()) {
        list.findChild<QTabWidget*>("PageControl1")->setCurrentIndex(1);
        QApplication::processEvents();
      }
      QTableView* view = grid->View();
      const int columns = view->model()->columnCount();
      ASSERT_GT(columns, 0);
      for (int i = 0; i < columns; ++i) {
        const QString title = view->model()->headerData(i, Qt::Horizontal).toString();
        // Each column's right edge must lie inside the visible width of the view.
        EXPECT_LE(view->horizontalHeader()->sectionPosition(i) + view->columnWidth(i), view->viewport()->width())
            << title.toStdString();
        // No column may be narrower than its header's size hint, so no title is cut.
        EXPECT_GE(view->columnWidth(i), view->horizontalHeader()->sectionSizeHint(i)) << title.toStdString();  // never cut
      }
    }
    list.hide();
  }
}

}  // namespace
}  // namespace invoice_test
