// Several workstations on one folder of tables. Each list below opens its own handles on the
// files, and byte-range locks are per handle, so two lists in this process meet exactly as
// two workstations do: an entry owns its work table, a new invoice gets its number when it
// is stored, and replacing an invoice's lines never leaves it without them.
#include <QApplication>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <set>

#include "app/common/app_state.h"
#include "app/common/invoice_store.h"
#include "app/invoice/invoice_support.h"
#include "engine/file/engine_common.h"
#include "engine/file/engine_messages.h"
#include "tests/app/invoice/invoice_test_support.h"

namespace invoice_test {
namespace {

using app::Teladasok;
using app::Tszamlaimp1;

std::vector<std::string> Names(dbf::TDbfTable& work) {
  std::vector<std::string> names;
  for (work.First(); !work.Eof(); work.Next())
    if (!Field(work, "NEV").empty()) names.push_back(Field(work, "NEV"));
  return names;
}

class SharedUseTest : public InvoiceTest {
 protected:
  // Stored lines of one invoice by name, in their stored order.
  std::vector<std::string> LineNames(const std::string& owner, const std::string& invoice) {
    std::vector<std::string> names;
    for (const TRow& row : Rows(owner, "table2", {"KOD", "NEV"}))
      if (row.at("KOD") == invoice) names.push_back(row.at("NEV"));
    return names;
  }
  std::vector<std::string> Numbers(const std::string& owner) {
    std::vector<std::string> numbers;
    for (const TRow& row : Rows(owner, "table1", {"KOD"})) numbers.push_back(row.at("KOD"));
    return numbers;
  }
};

TEST_F(SharedUseTest, AnEntryOwnsItsWorkTableAgainstAnotherWorkstation) {
  struct Case {
    bool firstChanges, secondChanges;  // "Javítja" instead of "Új számla"
    bool secondForeign;                // the second workstation works on the other side
  } cases[] = {{false, false, false}, {false, true, false}, {true, false, false}, {true, true, false},
               {false, false, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.firstChanges) + std::to_string(c.secondChanges) + std::to_string(c.secondForeign));
    TearDown();
    SetUp();
    AppendRows("Teladasok", "table1", {{{"KOD", "2010-00001"}, {"DATUM", "2010.03.01"}, {"TELJ_DAT", "2010.03.01"},
                                         {"FIZ_HAT", "2010.03.01"}, {"FIZMOD", "Átutalás"}}});
    AppendRows("Teladasok", "table2", {{{"KOD", "2010-00001"}, {"NEV", "régi"}, {"KESZLET", "1"}}});
    AppendRows("Teladasok_deviza", "table1",
               {{{"KOD", "2010-00001"}, {"DATUM", "2010.03.01"}, {"TELJ_DAT", "2010.03.01"},
                 {"FIZ_HAT", "2010.03.01"}, {"FIZMOD", "Átutalás"}}});
    StartForms();
    const app::TInvoiceSide& secondSide = c.secondForeign ? app::ForeignInvoiceSide() : app::DomesticInvoiceSide();
    const bool blocked = !c.secondForeign;
    const auto act = [](Teladasok& list, bool change) {
      list.table1->Last();
      change ? list.BitBtn4Click() : list.BitBtn2Click();
    };

    Teladasok first;
    std::vector<std::string> firstRowsAfter;
    OnModal("Tszamlaimp1_deviza", [&](QDialog& form) {
      AddLine(Entry(form), "B tétel");
      app::eladasok_deviza->table1->FieldByName("DEVIZAKOD")->SetAsString("EUR");
      Done(Entry(form));
    });
    OnModal("Tszamlaimp1", [&](QDialog& form) {
      AddLine(Entry(form), "A tétel");
      dialogs_.Clear();
      {
        // The second workstation, while the first one enters.
        Teladasok second(secondSide);
        act(second, c.secondChanges);
        if (blocked) {
          EXPECT_EQ(dialogs_.Texts("message"), (std::vector<std::string>{Teladasok::EntryElsewhereText}));
          EXPECT_TRUE(dialogs_.Texts("modal").empty());
          EXPECT_EQ(second.table1->State(), platform::dsBrowse);
          // Nor can anyone empty the work table under the entry.
          EXPECT_ANY_THROW(second.table3->RemoveAllRecords());
        } else {
          EXPECT_TRUE(dialogs_.Texts("message").empty());
          EXPECT_EQ(dialogs_.Texts("modal"), (std::vector<std::string>{"Tszamlaimp1_deviza"}));
        }
      }
      int rows = 0;
      for (Entry(form).table1->First(); !Entry(form).table1->Eof(); Entry(form).table1->Next()) ++rows;
      EXPECT_EQ(rows, 80);
      firstRowsAfter = Names(*Entry(form).table1);
      Done(Entry(form));
    });
    act(first, c.firstChanges);
    const std::string firstNumber = c.firstChanges ? "2010-00001" : "2010-00002";
    EXPECT_EQ(firstRowsAfter, c.firstChanges ? (std::vector<std::string>{"régi", "A tétel"})
                                             : (std::vector<std::string>{"A tétel"}));
    EXPECT_EQ(LineNames("Teladasok", firstNumber), firstRowsAfter);

    // Once the first entry has ended, the second workstation enters as well.
    OnModal("Tszamlaimp1", [&](QDialog& form) {
      AddLine(Entry(form), "B tétel");
      Done(Entry(form));
    });
    if (blocked) {
      Teladasok second;
      act(second, c.secondChanges);
      // A change takes the last invoice, a new one the number after it.
      const std::string last = c.firstChanges ? "2010-00001" : "2010-00002";
      const std::string secondNumber = c.secondChanges ? last : c.firstChanges ? "2010-00002" : "2010-00003";
      ASSERT_FALSE(LineNames("Teladasok", secondNumber).empty());
      EXPECT_EQ(LineNames("Teladasok", secondNumber).back(), "B tétel");
    } else {
      EXPECT_EQ(LineNames("Teladasok_deviza", "2010-00002"), (std::vector<std::string>{"B tétel"}));
    }
    EXPECT_EQ(LineNames("Teladasok", firstNumber).front(), c.firstChanges ? "régi" : "A tétel");
    const auto numbers = Numbers("Teladasok");
    EXPECT_EQ(std::set<std::string>(numbers.begin(), numbers.end()).size(), numbers.size());
  }
}

// Marks the header table from another handle, as a workstation storing an invoice does.
class TOtherStore {
 public:
  TOtherStore() {
    table_ = &app::MakeTable("Teladasok", "table1", components_);
    table_->Open();
    mark_ = std::make_unique<app::TTableMark>(*table_, 0);
  }
  bool Held() const { return mark_->Held(); }
  void Release() { mark_.reset(); }

 private:
  app::TComponentOwner components_;
  dbf::TDbfTable* table_ = nullptr;
  std::unique_ptr<app::TTableMark> mark_;
};

TEST_F(SharedUseTest, NewInvoiceGetsItsNumberWhenItIsStored) {
  enum TOther { nothing, storesTheShownNumber, storesTheLastPossible, isStoringNow };
  struct Case {
    const char* name;
    TOther other;
    std::string number;  // A's stored number, empty when A's invoice could not be stored
    int shown;           // how often A's entry form was shown
  } cases[] = {{"alone", nothing, "2010-00001", 1},
               {"B stored 2010-00001 meanwhile", storesTheShownNumber, "2010-00002", 1},
               {"B stored 2010-99999 meanwhile", storesTheLastPossible, "", 2},
               {"B is storing at this moment", isStoringNow, "2010-00001", 2}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TearDown();
    SetUp();
    StartForms();
    Teladasok list;
    list.NumberingWaitMs = 50;
    std::unique_ptr<TOtherStore> storing;
    int shown = 0;
    std::vector<std::string> namesWhenShownAgain;
    OnModal("Tszamlaimp1", [&](QDialog& form) {
      Tszamlaimp1& entry = Entry(form);
      if (++shown == 1) {
        EXPECT_EQ(Field(*list.table1, "KOD"), "2010-00001");
        AddLine(entry, "A tétel");
        if (c.other == storesTheShownNumber || c.other == storesTheLastPossible) {
          const std::string number = c.other == storesTheShownNumber ? "2010-00001" : "2010-99999";
          AppendRows("Teladasok", "table1", {{{"KOD", number}, {"AVNEV1", "B vevő"}}});
          AppendRows("Teladasok", "table2", {{{"KOD", number}, {"NEV", "B tétel"}, {"KESZLET", "1"}}});
        }
        if (c.other == isStoringNow) {
          storing = std::make_unique<TOtherStore>();
          ASSERT_TRUE(storing->Held());
        }
        Done(entry);
        return;
      }
      // Shown again after the store failed: the entry is whole.
      namesWhenShownAgain = Names(*entry.table1);
      EXPECT_EQ(list.table1->State(), platform::dsInsert);
      if (c.other == isStoringNow) {
        storing->Release();
        Done(entry);
      } else {
        Discard(entry);
      }
    });
    dialogs_.Clear();
    list.BitBtn2Click();
    EXPECT_EQ(shown, c.shown);
    if (c.shown > 1) {
      EXPECT_EQ(namesWhenShownAgain, (std::vector<std::string>{"A tétel"}));
      ASSERT_FALSE(dialogs_.Texts("error").empty());
      EXPECT_EQ(dialogs_.Texts("error")[0].rfind(Teladasok::NotStoredText, 0), 0u);
    }
    const bool renumbered = c.other == storesTheShownNumber;
    ASSERT_EQ(dialogs_.Texts("message").size(), renumbered ? 1u : 0u);
    if (renumbered) {
      EXPECT_NE(dialogs_.Texts("message")[0].find("2010-00002"), std::string::npos);
    }
    // No number twice; the other invoice whole; A's invoice under its number with its line.
    const auto numbers = Numbers("Teladasok");
    EXPECT_EQ(std::set<std::string>(numbers.begin(), numbers.end()).size(), numbers.size());
    if (c.other == storesTheShownNumber) {
      EXPECT_EQ(LineNames("Teladasok", "2010-00001"), (std::vector<std::string>{"B tétel"}));
    }
    if (c.other == storesTheLastPossible) {
      EXPECT_EQ(LineNames("Teladasok", "2010-99999"), (std::vector<std::string>{"B tétel"}));
    }
    if (c.number.empty()) {
      EXPECT_EQ(numbers.size(), 1u);
    } else {
      EXPECT_EQ(LineNames("Teladasok", c.number), (std::vector<std::string>{"A tétel"}));
    }
  }
}

// Another workstation sets the business year ("Aktuális év") in the shared settings table.
void SetSharedBusinessYear(const std::string& year) {
  app::TComponentOwner owner;
  dbf::TDbfTable& settings = app::MakeTable("Tfomenu", "table1", owner);
  settings.Open();
  settings.First();
  if (settings.Eof())
    settings.Append();
  else
    settings.Edit();
  settings.FieldByName("AKTEV")->SetAsString(year);
  settings.Post();
  settings.Close();
}

// A new invoice's number takes the business year that the shared settings table holds when
// the invoice is stored: a year changed at another workstation counts without a restart
// (this workstation started with 2010), and the sequence goes on.
TEST_F(SharedUseTest, TheNumbersYearIsTheSharedOneWhenTheInvoiceIsStored) {
  const struct {
    const char* name;
    const char* yearAtStart;
    const char* yearWhileEntering;  // null: unchanged
    std::string shown, stored;
  } cases[] = {{"unchanged", "2010", nullptr, "2010-00004", "2010-00004"},
               {"changed elsewhere before", "2026", nullptr, "2026-00004", "2026-00004"},
               {"changed elsewhere while entering", "2010", "2026", "2010-00004", "2026-00004"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TearDown();
    SetUp();
    AppendRows("Teladasok", "table1", {{{"KOD", "2010-00003"}}});
    SetSharedBusinessYear(c.yearAtStart);
    StartForms();
    Teladasok list;
    std::string shown;
    OnModal("Tszamlaimp1", [&](QDialog& form) {
      Tszamlaimp1& entry = Entry(form);
      shown = Field(*list.table1, "KOD");
      AddLine(entry, "A tétel");
      if (c.yearWhileEntering) SetSharedBusinessYear(c.yearWhileEntering);
      Done(entry);
    });
    dialogs_.Clear();
    list.BitBtn2Click();
    EXPECT_EQ(app::SettingsCache.AKTEV, "2010");
    EXPECT_EQ(shown, c.shown);
    EXPECT_EQ(Numbers("Teladasok"), (std::vector<std::string>{"2010-00003", c.stored}));
    EXPECT_EQ(LineNames("Teladasok", c.stored), (std::vector<std::string>{"A tétel"}));
    if (c.shown == c.stored) {
      EXPECT_TRUE(dialogs_.Texts("message").empty());
    } else {
      EXPECT_EQ(dialogs_.Texts("message"),
                (std::vector<std::string>{"A számla a(z) " + c.stored + " számot kapta, mert az aktuális év közben " +
                                          c.yearWhileEntering + " lett."}));
    }
  }
}

TEST_F(SharedUseTest, ReplacingTheLinesKeepsTheOldOnesWhenTheNewOnesCannotBeWritten) {
  // A new line that cannot be written (the disk is full when its record goes out), the first
  // new line or the second. The store is undone: the invoice keeps its lines and its header
  // as stored, and the entry form opens again on the entry.
  for (const int failing : {1, 2}) {
    SCOPED_TRACE(failing);
    TearDown();
    SetUp();
    dialogs_.Clear();
    AppendRows("Teladasok", "table1",
               {{{"KOD", "2010-00004"}},
                {{"KOD", "2010-00005"},
                 {"DATUM", "2010.03.01"},
                 {"TELJ_DAT", "2010.03.01"},
                 {"FIZ_HAT", "2010.03.01"},
                 {"FIZMOD", "Átutalás"},
                 {"SZAMLFT", "6"}}});
    AppendRows("Teladasok", "table2",
               {{{"KOD", "2010-00005"}, {"NEV", "Csavar"}, {"KESZLET", "2"}},
                {{"KOD", "2010-00004"}, {"NEV", "Más számla"}, {"KESZLET", "1"}},
                {{"KOD", "2010-00005"}, {"NEV", "Anya"}, {"KESZLET", "4"}}});
    StartForms();
    Teladasok list;
    ASSERT_TRUE(list.table1->Locate("KOD", platform::Value(std::string("2010-00005")), 0));
    bool storing = false;
    int appends = 0;
    dbf::SetRewriteStepHook([&](const char* step) {
      if (std::strcmp(step, "store-journal-committed") == 0) storing = true;
      if (storing && std::strcmp(step, "append-keys") == 0 && ++appends == failing)
        throw dbf::EDbfWriteError(dbf::STRING_WRITE_ERROR, (dir_ / "mktet.dbf").string());
    });
    int shown = 0;
    OnModal("Tszamlaimp1", [&](QDialog& form) {
      if (++shown == 1) {
        AddLine(Entry(form), "Alátét");
        SetRow(Entry(form), 2, {{"KESZLET", "5"}});
        Done(Entry(form));
      } else {
        storing = false;
        Discard(Entry(form));
      }
    });
    list.BitBtn4Click();
    dbf::SetRewriteStepHook(nullptr);
    EXPECT_EQ(shown, 2);
    ASSERT_EQ(dialogs_.Texts("error").size(), 1u);
    EXPECT_EQ(dialogs_.Texts("error")[0].rfind(Teladasok::NotStoredText, 0), 0u);
    EXPECT_EQ(LineNames("Teladasok", "2010-00005"), (std::vector<std::string>{"Csavar", "Anya"}));
    EXPECT_EQ(LineNames("Teladasok", "2010-00004").front(), "Más számla");
    const auto headers = Rows("Teladasok", "table1", {"KOD", "SZAMLFT"});
    ASSERT_EQ(headers.size(), 2u);
    EXPECT_EQ(headers[1], (TRow{{"KOD", "2010-00005"}, {"SZAMLFT", "6"}}));
    EXPECT_FALSE(app::InvoiceStoreJournalLies(dir_.string() + "/", "Teladasok"));
  }
}

}  // namespace
}  // namespace invoice_test
