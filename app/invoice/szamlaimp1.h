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
  void FormActivate();  // customer list on the buyer (changes), date boxes from the header
  void BitBtn3Click();  // "Vásárló": customer pick
  void dbeteljdatExit();
  void dbeszamlakelteExit();
  void dbefizhatExit();
  void BitBtn1Click();  // "Kész": totals, rows of quantity 0 deleted, close
  void BitBtn2Click();  // "Mégsem": list's editMode := "xxx", close
  void BBTmennyiClick();  // "Számol": totals into the header, every row stamped
  void DBGrid1CellClick(int column);  // classification or article picker
  void DBGrid1ColExit(int column);    // leaving the price column: totals
  void ed_vonalkodKeyPress(char32_t& key);  // Enter: barcode entry
  void table1CalcFields();

  // Fills the current work row from an article record (NEV, ITJ, AFA, KESZLET 1, MEGYSEG,
  // CIKKSZAM, the invoice number, EGYSEGAR) and posts it. Raises when AFA is no integer.
  void ArticleFill(platform::TDataSet& article);

  // The grid's columns, left to right.
  enum TLineColumn { colSsz, colCikkszam, colNev, colAfa, colMarker, colItj, colKeszlet,
                     colMegyseg, colEgysegar, colSzertek };

  // Components (named as in the form description).
  dbf::TDbfTable* table1;  // the work rows
  platform::TDataSource* Datasource1;
  platform::TDBGrid* DBGrid1;
  QFrame* Panel1;
  QFrame* Panel3;
  QFrame* Panel4;
  QLabel* L_nev;
  QLabel* L_cim;
  QLabel* L_irszam;
  QLabel* L_adoszam;
  QLineEdit* ed_vonalkod;
  QPushButton* BitBtn3;
  platform::TDBEdit* DBEvevokod;
  platform::TDBEdit* DBEvevonev;
  platform::TDBEdit* DBEvevoirszam;
  platform::TDBEdit* dbevevovaros;
  platform::TDBEdit* DBEvevocim;
  platform::TDBEdit* Dbe_rendmod;
  platform::TDBComboBox* DBcfizmod;
  platform::TDateBox* dbeteljdat;
  platform::TDateBox* dbeszamlakelte;
  platform::TDateBox* dbefizhat;
  QPushButton* BitBtn1;
  QPushButton* BitBtn2;
  QPushButton* BBTmennyi;
  platform::TDBEdit* edalap;
  platform::TDBEdit* edafa;
  TAmountEdit* edmindosszesen;  // gross total, shown as "%9.2N"
  // Foreign-currency side only (null on the domestic side).
  platform::TDBComboBox* ed_nyelv = nullptr;   // NYELV: "Angol", "Német"
  platform::TDBEdit* ed_arfolyam = nullptr;    // ARFOLYAM
  platform::TDBEdit* ed_arfolyam1 = nullptr;   // DEVIZAKOD, at most 6 characters
  platform::TDBComboBox* ed_bank = nullptr;    // BANK, any text may be typed

  static constexpr const char* UnknownBarcodeText = "Ismeretlen vonalkód.";
  static constexpr const char* TransferMode = "Átutalás";

 private:
  void LoadDateBoxes();
  // The second document row of the foreign-currency side, bound to the list's header.
  void AddCurrencyControls();
  // The list's current header record.
  dbf::TDbfTable& Header();
  // The article picker around one showing: captions, cancel button, restored afterwards.
  void PickArticle();

  Teladasok& list_;
  bool finished_ = false;  // closed by "Kész" or "Mégsem"
  std::unique_ptr<Ui::Tszamlaimp1> ui_;
  TComponentOwner components_;  // table1 and Datasource1
};

extern Tszamlaimp1* szamlaimp1;
extern Tszamlaimp1* szamlaimp1_deviza;

}  // namespace app
