// Tszamlaimp1 (instance `szamlaimp1`, "Számla tételeit megjelenítő ablak"): the entry form of
// one invoice. It has no record of its own: its header controls edit the list's current
// header (in insert or edit state) through the list's Datasource1, and its table1 edits the
// work rows (mktetwork.dbf, physical order). The customer comes from the customer pick list,
// lines from the article pick list, the classification list or the barcode box; "Számol",
// leaving the price column and "Kész" total the rows into the header. It tells the list
// "cancelled" only through the list's editMode ("xxx"). Over the foreign-currency list it is
// Tszamlaimp1_deviza: a second row of currency controls, totals in cents of the currency.
#pragma once

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <memory>
#include <string>
#include <vector>

#include "app/data/table_factory.h"
#include "platform/ui/ui.h"

class QFrame;
namespace Ui { class Tszamlaimp1; }

namespace app {

class Teladasok;
class TAmountEdit;

class Tszamlaimp1 : public platform::TForm {
  Q_OBJECT

 public:
  // Builds the form over `list` (whose header it edits); table1 is made but not opened.
  explicit Tszamlaimp1(Teladasok& list, QWidget* parent = nullptr);
  ~Tszamlaimp1() override;

  // Colours and the issuer labels; foreign-currency side: the bank box offers only EUBANK.
  void FormCreate();
  // Customer list on the buyer (changes); date boxes from the header, except one whose text
  // the user is typing (a picked date is in the header already).
  void FormActivate();
  void BitBtn3Click();  // "Vásárló": customer pick
  // Leaving a date box: a date goes into TELJ_DAT, DATUM, FIZ_HAT; anything else is refused
  // with a message (false: the focus goes back, the header keeps its date).
  bool dbeteljdatExit();
  bool dbeszamlakelteExit();
  bool dbefizhatExit();
  // "Kész": with three dates, totals, rows of quantity 0 deleted, close; a box that holds no
  // date, a foreign-currency invoice without its currency code or a positive exchange rate,
  // no line with a quantity, and totals the header cannot hold keep the form open with the
  // entry as it is. Without a buyer's name it asks first ("Nem" keeps the form open).
  void BitBtn1Click();
  // "Mégsem", like Escape and the window's close button: when something was entered, asks
  // whether to discard the invoice; "Igen" sets the list's editMode to "xxx" and closes.
  void BitBtn2Click();
  // The close query of every way of closing but "Kész".
  bool FormCloseQuery();
  // Whether anything of the invoice changed since the form was shown.
  bool Entered();
  // "Számol": totals into the header, every row stamped. Totals beyond what the header's
  // fields hold change nothing: a message, and false.
  bool BBTmennyiClick();
  void DBGrid1CellClick(int column);  // classification or article picker
  void DBGrid1ColExit(int column);    // leaving the price column: totals
  void ed_vonalkodKeyPress(char32_t& key);  // Enter: barcode entry
  void table1CalcFields();

  // Fills the current work row from an article record (NEV, ITJ, AFA, KESZLET 1, MEGYSEG,
  // CIKKSZAM, the invoice number, EGYSEGAR) and posts it. An article whose AFA is no integer
  // fills nothing: a message, and false.
  bool ArticleFill(platform::TDataSet& article);

  // The grid's columns, left to right.
  enum TLineColumn { colSsz, colCikkszam, colNev, colAfa, colMarker, colItj, colKeszlet,
                     colMegyseg, colEgysegar, colSzertek };

  // Components (named as in the form description).
  dbf::TDbfTable* table1;  // the work rows
  platform::TDataSource* Datasource1;
  // Foreign-currency side only (null on the domestic side).
  platform::TDBComboBox* ed_nyelv = nullptr;   // NYELV: "Angol", "Német"
  platform::TDBEdit* ed_arfolyam = nullptr;    // ARFOLYAM
  platform::TDBEdit* ed_arfolyam1 = nullptr;   // DEVIZAKOD, at most 6 characters
  platform::TDBComboBox* ed_bank = nullptr;    // BANK, any text may be typed

  static constexpr const char* UnknownBarcodeText = "Ismeretlen vonalkód.";
  static constexpr const char* NoFreeRowText = "A számlán nincs több üres sor, a tétel nem került fel.";
  static constexpr const char* DiscardQuestion = "Elveti a számlát?";
  static constexpr const char* NoLinesText =
      "A számlán nincs tétel. Adjon meg legalább egy tételt mennyiséggel, vagy a „Mégsem” gombbal vesse el a "
      "számlát.";
  static constexpr const char* NoBuyerQuestion = "A számlán nincs megadva a vevő neve. Így tárolja a számlát?";
  // Followed by a line "Név: ..." for each datum of the picked customer that the invoice
  // holds shortened, as it stands.
  static constexpr const char* ShortenedBuyerText =
      "A vevő alábbi adatai hosszabbak, mint amennyit a számla megőriz, ezért rövidítve kerültek a "
      "számlára. Így állnak most; a mezőjükben átírhatja őket, például rövidítéssel:";
  static constexpr const char* TransferMode = "Átutalás";
  static constexpr const char* NoCurrencyText =
      "Hiányzik a devizakód. Adja meg a számla pénznemének kódját (például EUR).";
  static constexpr const char* NoExchangeRateText =
      "Hiányzik az árfolyam, vagy kisebb a legkisebb tárolhatónál, 0,00000001-nél. Adja meg, hány "
      "forintot ér a pénznem egy egysége.";
  // What a line's quantity and unit price may be (fields of 18 places with 8 decimals): above,
  // below.
  static constexpr const char* QuantityLimitTexts[2] = {"A mennyiség legfeljebb 999 999 999,99999999 lehet.",
                                                        "A mennyiség legalább -99 999 999,99999999 lehet."};
  static constexpr const char* PriceLimitTexts[2] = {"Az egységár legfeljebb 999 999 999,99999999 lehet.",
                                                     "Az egységár legalább -99 999 999,99999999 lehet."};

  // The form's controls, named as in its description.
  Ui::Tszamlaimp1& Controls() { return *ui_; }
  const Ui::Tszamlaimp1& Controls() const { return *ui_; }

 protected:
  void showEvent(QShowEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;  // Escape: as "Mégsem"

 private:
  // The date boxes from the header, but for one whose text the user is typing.
  void LoadDateBoxes();
  // A foreign-currency invoice names its currency and a positive exchange rate; otherwise a
  // message, the focus on the box, and false. True on the domestic side.
  bool CurrencyGiven();
  // Whether a work row has a quantity (other than 0). Keeps the current row.
  bool HasLine();
  // A date box left (leaving) or checked by "Kész": true and the header's field set when it
  // holds a date; otherwise a message and false ("Kész" does not repeat the message that
  // leaving the box gave a moment before).
  bool TakeDate(platform::TDateBox& box, const char* field, bool leaving);
  // The header's fields and every work row, as text.
  std::vector<std::string> EntryState();
  // The second document row of the foreign-currency side, bound to the list's header.
  void AddCurrencyControls();
  // The list's current header record.
  dbf::TDbfTable& Header();
  // The article list as a pick list ("Kiválasztás", then "Bezárás"); true when picked.
  bool PickArticle();

  Teladasok& list_;
  bool accepted_ = false;  // closed by "Kész"
  bool shownStateTaken_ = false;
  std::vector<std::string> shownState_;  // EntryState() when the form was first shown
  std::vector<platform::TDBControl*> headerControls_;
  struct {
    const platform::TDateBox* box = nullptr;
    std::string text;
  } refused_;  // the date text that leaving its box refused last
  std::unique_ptr<Ui::Tszamlaimp1> ui_;
  TComponentOwner components_;  // table1 and Datasource1
};

extern Tszamlaimp1* szamlaimp1;
extern Tszamlaimp1* szamlaimp1_deviza;

}  // namespace app
