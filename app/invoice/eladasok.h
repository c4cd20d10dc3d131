// Teladasok (instance `eladasok`, "Kiállított számlák növekvő sorrendben"): the invoices in
// ascending number order with the lines of the current one. "Új számla" and "Javítja" fill
// the work table, put the header into insert or edit state and show the entry form
// (Tszamlaimp1); afterwards the list alone posts or cancels the header and replaces the
// invoice's stored lines by the work rows. Payment dates come from the calendar or are typed.
// The money the list shows (gross, VAT, per-rate and forint figures) is totalled from each
// invoice's stored lines as its paper is, not read from the header's totals.
//
// Workstations share the tables. An entry owns the work table from the moment "Új számla" or
// "Javítja" takes it until the list has finished with it (a TTableMark on the list's
// table3); another workstation is told that an invoice is being entered elsewhere. A new
// invoice's number is decided again when it is stored, under a TTableMark on the headers.
// An invoice is stored whole or not at all (TInvoiceStore): a store that ended half-way is
// completed or undone, and said, when the list opens, before it takes an invoice, and before
// the next store.
//
// One class serves both invoice kinds: TInvoiceSide names what differs (table components,
// captions, template, title, the currency fields of the foreign-currency side).
#pragma once

#include <QLineEdit>
#include <QPushButton>
#include <functional>
#include <memory>
#include <string>

#include "app/common/invoice_store.h"
#include "app/data/table_factory.h"
#include "app/invoice/invoice_summary.h"
#include "app/invoice/invoice_support.h"
#include "platform/dataset/field_types.h"
#include "platform/report/report.h"
#include "platform/ui/ui.h"

namespace Ui { class Teladasok; }

namespace app {

class Teladasok;
class Tszamlaimp1;

// What an invoice list and its entry form differ in between the two invoice kinds.
struct TInvoiceSide {
  Teladasok** Instance;        // global instance of the list
  Tszamlaimp1** EntryInstance; // global instance of the entry form
  const char* ListClass;       // owner class of the list's table1..table3
  const char* EntryClass;      // owner class of the entry form's work-table component
  const char* ListCaption;
  const char* Template;        // invoice report template
  const char* PrintTitle;      // title of a printed copy (the preview's is PreviewTitle)
  const char* EntryCaption;    // caption of the entry form
  // Foreign-currency side: NYELV, ARFOLYAM, DEVIZAKOD and BANK on the header, their forint
  // equivalents computed by the list, their controls on the entry form, totals in cents,
  // never rounded to cash by LOGIKA4.
  bool Foreign;
};
const TInvoiceSide& DomesticInvoiceSide();
// Teladasok_deviza / Tszamlaimp1_deviza: own tables, own number sequence, "szamla_en.lrf".
const TInvoiceSide& ForeignInvoiceSide();

class Teladasok : public platform::TForm {
  Q_OBJECT

 public:
  // Builds the form and opens its three tables (each pointed at ".\" first); runs FormCreate.
  explicit Teladasok(const TInvoiceSide& side = DomesticInvoiceSide(), QWidget* parent = nullptr);
  ~Teladasok() override;

  void FormCreate();     // colours
  void BitBtn2Click();   // "Új számla"
  // "Javítja": decided on the invoice as read under its lock; one printed meanwhile at
  // another workstation is refused like one the list shows printed.
  void BitBtn4Click();
  // "Beérkezett": payment date from the calendar, which opens on today; cancelled, nothing
  // is recorded. A payment changed at another workstation since the list read it is not
  // overwritten: a message, and the list shows it as stored.
  void BitBtn7Click();
  // Payment date from the typed text: a date is recorded, an emptied box clears the payment,
  // anything else is refused with a message and the stored payment kept (false: the focus
  // goes back to the box). A payment changed at another workstation since the box was
  // entered is kept, as "Beérkezett" keeps it.
  bool DBE_teljesitveExit();
  void BitBtn1Click();   // "Kilépés"
  // "Számláz": the invoice template printed once; the copy is counted and the invoice locked.
  // The invoice is put into edit before printing: held elsewhere, nothing is printed.
  void BitBtn3Click();
  // "Mutasd": the same page previewed, of the invoice as stored now; the header is not
  // touched.
  void BitBtn6Click();
  // Empties the print-parameter table and writes its one row for the current invoice: copy
  // caption, number-of-copies line, notes, title. Opens the main window's settings and
  // print-parameter tables (mainTables), raising platform::Exception when the main window
  // has made none.
  void WritePrintParameters(const std::string& title);
  void table1CalcFields();
  void table2CalcFields();
  // Gives the store every row of the entry form's table1 as a line of the current invoice,
  // under the header's number; the store then replaces the invoice's stored lines by them.
  // REQUIRES: the entry form exists, store begun.
  void tetelki(TInvoiceStore& store);
  // Loads the current invoice's stored lines into the work table, padded to 80 rows.
  void tetelbeolv();

  // The number of a new invoice: the business year, "-" and the sequence after the highest
  // number. Moves table1 to its last record. Raises when the sequence is no integer.
  std::string NextInvoiceNumber();
  // Whether the list shows an invoice to act on (one with a number).
  bool HasInvoice();

  const TInvoiceSide& Side() const { return side_; }

  // Components (named as in the form description).
  dbf::TDbfTable* table1;  // headers, "kod" order
  dbf::TDbfTable* table2;  // stored lines of the current header
  dbf::TDbfTable* table3;  // work rows, detail of the current header
  platform::TDataSource* Datasource1;
  platform::TDataSource* Datasource2;
  platform::TDataSource* Datasource3;
  platform::TfrDBDataSet frDBDataSet1{"frDBDataSet1"};  // on table1
  platform::TfrDBDataSet frDBDataSet2{"frDBDataSet2"};  // on table2
  // The report of one print or preview: made for it and freed after it, on every path.
  std::unique_ptr<platform::TfrReport> frReport1;
  // The printed invoice's VAT summary and totals, figured from its lines when it is printed.
  TInvoiceSummary invoiceSummary;
  // Prints the prepared report: all pages, one copy, default printer (tests replace it).
  std::function<void(platform::TfrReport&)> PrintPrepared = [](platform::TfrReport& report) {
    report.PrintPreparedReport("", 1);
  };

  std::string editMode;  // "INS", "MOD", or "xxx" after the entry form's "Mégsem"
  // The calendar's date: the last one it returned during this showing.
  platform::TDateTime datumkeres;
  // The entry form while an entry runs (null otherwise).
  Tszamlaimp1* entry = nullptr;

  // Rows the work table holds at least when the entry form opens.
  static constexpr int WorkRows = 80;
  static constexpr const char* LockedText = "A számla lezárva, nem módosítható.";
  static constexpr const char* CashMode = "Készpénz";
  static constexpr const char* PreviewTitle = "Nyomtatási kép";
  static constexpr const char* DefaultLanguage = "Angol";  // of a new foreign-currency invoice
  static constexpr const char* NoInvoiceText = "Nincs kiválasztott számla.";
  static constexpr const char* EntryElsewhereText =
      "Egy másik munkahelyen éppen számlát rögzítenek. Próbálja újra, ha ott befejezték.";
  static constexpr const char* NoNumberText = "Számlaszám nélküli számla nem tárolható.";
  static constexpr const char* NotStoredText = "A számla nem került tárolásra, az ablak nyitva marad.";
  static constexpr const char* PrintHeldElsewhereText =
      "A számlát egy másik munkahelyen szerkesztik, ezért most nem nyomtatható; nem készült példány. "
      "Próbálja újra később.";
  static constexpr const char* ChangeHeldElsewhereText =
      "A számlát egy másik munkahelyen szerkesztik vagy nyomtatják, ezért most nem módosítható. "
      "Próbálja újra később.";
  static constexpr const char* PaymentHeldElsewhereText =
      "A számlát egy másik munkahelyen szerkesztik, ezért a fizetése most nem rögzíthető; a fizetési "
      "adatai nem változtak. Próbálja újra később.";
  static constexpr const char* InvoiceGoneText =
      "A számla közben megszűnt: egy másik munkahelyen törölték. A lista most a tárolt számlákat mutatja.";
  // Followed by the payment as stored now and what to do.
  static constexpr const char* PaymentChangedText =
      "A számla fizetését közben egy másik munkahelyen rögzítették vagy módosították, ezért a most "
      "megadott fizetési adat nem került tárolásra.";
  // How long a store waits for another workstation that is storing an invoice at that moment.
  int NumberingWaitMs = 5000;

  // The form's controls, named as in its description.
  Ui::Teladasok& Controls() { return *ui_; }
  const Ui::Teladasok& Controls() const { return *ui_; }

 private:
  // Shows the prepared entry form and finishes the entry: cancel on "xxx", else store it.
  // A store that fails shows why and opens the form again with the entry as it was.
  void RunEntry(std::unique_ptr<Tszamlaimp1> entry);
  // Brings back the work rows that "Kész" dropped, each in its place, and goes to the first.
  // REQUIRES: the work table was emptied when this entry began.
  void RecallDroppedRows(dbf::TDbfTable& work);
  // Stores the entry: a new invoice gets its number here, under the numbering lock; then the
  // cash payment date, and the lines and the header, whole or not at all (a failure leaves
  // the invoice as it was and the header in insert or edit state). Refused while a clearing
  // that ended half-way waits to be completed.
  void StoreEntry();
  // Says what settling a store that ended half-way did; a journal that stays raises, for
  // nothing may be stored or changed while it does.
  void SaySettled(const TStoreSettlement& settled);
  // Settles a store that ended half-way elsewhere (none under way) before the current invoice
  // is taken or shown; raises when a journal that stays names that invoice, and while a
  // clearing that ended half-way waits to be completed.
  void SettleInterruptedStore();
  // Gives the new header the next free number, as the stored headers stand now.
  // REQUIRES: the numbering lock is held.
  void AssignFreeNumber();
  // Takes the work table for one entry, which holds it until the returned mark goes; null
  // (and a message) when another workstation has it.
  std::unique_ptr<TTableMark> OwnWorkTable();
  // Loads the invoice template into a report made for one print or preview.
  std::unique_ptr<platform::TfrReport> MakeInvoiceReport();
  // Remembers the payment before the user types into its box.
  void DBE_teljesitveEnter();
  // Takes the current invoice for a change: the header is put into edit state, which reads
  // it anew under its record lock, and it must still be the invoice the list showed. Held
  // elsewhere (heldText) or gone, nothing is taken: a message, and the list shows the
  // invoices as stored now. REQUIRES: HasInvoice(), the header in browse state.
  bool TakeInvoice(const char* heldText);
  // Whether the header the last edit took is still the invoice the list showed then (the
  // same number, not deleted); otherwise gives it up with a message.
  bool TakenAsShown();
  // Whether the payment the last edit read under the lock is the one the list showed;
  // otherwise gives the invoice up with a message that names the stored payment.
  bool PaymentAsShown();
  // Gives up the invoice taken for a change (its lock released), shows the list as stored
  // now and says why.
  void GiveUpInvoice(const std::string& why);

  const TInvoiceSide& side_;
  std::unique_ptr<Ui::Teladasok> ui_;
  TComponentOwner components_;
  TComponentOwner lookup_;             // numbers_ and lines_
  dbf::TDbfTable* numbers_ = nullptr;  // the headers read apart from table1
  dbf::TDbfTable* lines_ = nullptr;    // every stored line, "kod" order, apart from table2
  struct {
    bool browsing = true;  // the header was not being edited
    std::string text;      // STELJESITVE
    double date = 0;       // TELJESITVE
  } paymentAtEnter_;
  // What the decisions on an invoice look at: the header as the list showed it just before
  // the last edit, and as that edit read it under the lock (kept, since typing into the
  // payment box writes over the field before the box's exit handler looks).
  struct THeaderState {
    std::string number;       // KOD
    std::string paymentText;  // STELJESITVE
    double paymentDate = 0;   // TELJESITVE
  };
  static THeaderState StateOf(platform::TDataSet& header);
  THeaderState shown_;
  THeaderState taken_;
};

extern Teladasok* eladasok;
extern Teladasok* eladasok_deviza;

// The main window's routes: the domestic or foreign-currency list on its last invoice,
// shown modally and freed.
void ShowDomesticInvoices();
void ShowForeignInvoices();

}  // namespace app
