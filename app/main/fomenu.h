// Tfomenu (instance `fomenu`): the main window, whose closing ends the program. Its
// creation makes its table components (System.DBF, hang.dbf, ptabla.dbf and szinek.dbf:
// TMainTables, app/data) and runs the start-up work: the settings record (first run:
// appended, business year the current one), SettingsCache, the start sound, the status lines,
// AppLocateOptions and the colours. It holds the menu and the route buttons (routes.h).
#pragma once

#include <QMainWindow>
#include <functional>
#include <memory>
#include <string>

#include "app/data/main_tables.h"
#include "platform/dataset/errors.h"
#include "platform/process/process_launcher.h"

namespace Ui { class Tfomenu; }

namespace app {

// The start-up cannot go on (the settings table cannot be opened or written): a Hungarian
// text naming the file, and the engine's reason.
class EStartupError : public platform::Exception {
 public:
  EStartupError(const std::string& text, const std::string& detail)
      : platform::Exception(text), Detail(detail) {}
  std::string Detail;
};

// The business year an empty one becomes at start-up: the current year ("2026").
std::string CurrentYear();

// Starts the child processes of the main window (the sound player); tests replace it.
using TProcessStarter = std::function<bool(platform::TProcess&)>;
TProcessStarter& ProcessStarter();

class Tfomenu : public QMainWindow {
  Q_OBJECT

 public:
  // Builds the window, makes its tables (mainTables), opens System.DBF and runs FormCreate.
  // Raises EStartupError when the settings table cannot be opened or its first record cannot
  // be stored.
  explicit Tfomenu(QWidget* parent = nullptr);
  ~Tfomenu() override;
  Tfomenu(const Tfomenu&) = delete;
  Tfomenu& operator=(const Tfomenu&) = delete;

  // The start-up work (steps in the order of the creation handler).
  void FormCreate();

  // Routes (see routes.h for the forms they lead to).
  void Button5Click();     // "Számlázás (belföld)", "Forgalmazás" > "Számlázás"
  void BitBtn6Click();     // "Számlázás (EU)"
  void MenuItem5Click();   // "Számlatétel szótár"
  void MenuItem6Click();   // "Ügyfelek"
  void MenuItem7Click();   // "Települések"
  void MenuItem8Click();   // "VTSZ számok"
  void MenuItem4Click();   // "Naptár"
  void Button2Click();     // "Esemény karton": article pick, then the event card
  void MenuItem11Click();  // "Kiállított számlák"
  void MenuItem12Click();  // "Kifizetetlen számlák"
  void MenuItem18Click();  // "Számlák törlése"
  void MenuItem14Click();  // "Mentés"
  void MenuItem15Click();  // "Betöltés": under development
  void BitBtn5Click();     // "Hang": under development
  void BitBtn2Click();     // "Beállítás": settings dialog, restart message, program ends
  void BitBtn4Click();     // "Szinek": restart message, then the colour form
  void BitBtn3Click();     // "Információ": the about box
  void MenuItem3Click();   // "Befejezés": end sound when sounds are on, program ends

  // Plays "üdv" (play start.wav) or "vége" (play vege.wav) without waiting; other names
  // play nothing.
  void hang(const std::string& name);
  // "A programrész fejlesztés alatt."
  void fejlalatt();

  // The colours the start-up took (AppColours) from szinek.dbf or the defaults.
  void LoadColours();

  // The owner line (`labtulajdonos`) from SettingsCache: name, town line and address.
  void ShowOwner();

  Ui::Tfomenu& Controls() { return *ui_; }

 private:
  void ConnectHandlers();
  void ReadSettingsRecord();
  // A domestic invoice table made before invoices kept their cash rounding gets the field for
  // it; when another workstation has the table open (or it cannot be rewritten), says once that
  // it waits until the program is closed everywhere.
  void GiveInvoicesTheirRoundingMark();
  void FillStatusLines();

  std::unique_ptr<Ui::Tfomenu> ui_;
  // System.DBF, open from creation on; hang.dbf; ptabla.dbf; szinek.dbf, open after the
  // start-up when it exists.
  std::unique_ptr<TMainTables> tables_;
};

extern Tfomenu* fomenu;

// Said at start-up while the domestic invoice table lacks the field that keeps an invoice's cash
// rounding: held elsewhere, or not rewritten (with the reason beneath); then what it means
// meanwhile.
inline constexpr const char* RoundingMarkWaitsText =
    "A belföldi számlák táblája (mszkifej.dbf) még nem kapta meg azt a mezőt, amely megőrzi, hogy a "
    "számla fizetendő összegét ötre kerekítették-e, mert a táblát egy másik munkahelyen is használják. A "
    "mező a program egyik indulásakor kerül a táblába, amikor a program egyetlen másik munkahelyen sem fut: "
    "zárja be a programot minden munkahelyen, majd indítsa újra.";
inline constexpr const char* RoundingMarkNotAddedText =
    "A belföldi számlák táblája (mszkifej.dbf) még nem kapta meg azt a mezőt, amely megőrzi, hogy a "
    "számla fizetendő összegét ötre kerekítették-e, mert a táblát nem sikerült átírni (az ok alább "
    "olvasható). A program minden indulásakor újra megpróbálja, amikor egyetlen másik munkahelyen sem fut.";
inline constexpr const char* RoundingMarkMeanwhileText =
    "Addig a tárolt számlák nem őrzik meg a kerekítésüket: a másolataikon a fizetendő összeg a mindenkori "
    "kerekítési beállítást követi.";

// The main window's caption.
inline constexpr const char* MainCaption = "Általános számlázó program V 2.0.0 (2010.03.20 )";

}  // namespace app
