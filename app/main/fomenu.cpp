#include "app/main/fomenu.h"

#include <unistd.h>

#include <QAbstractButton>
#include <QAction>
#include <QGuiApplication>
#include <QPushButton>
#include <QScreen>
#include <QStyle>
#include <filesystem>

#include "app/common/app_state.h"
#include "app/common/index_recovery.h"
#include "app/common/table_mark.h"
#include "app/data/index_rebuild.h"
#include "app/data/table_factory.h"
#include "app/data/table_layouts.h"
#include "app/main/about.h"
#include "app/main/pictures.h"
#include "app/main/routes.h"
#include "app/main/system_locale.h"
#include "platform/dataset/format_settings.h"
#include "platform/ui/colours.h"
#include "platform/ui/dialogs.h"
#include "platform/ui/forms.h"
#include "platform/ui/user_texts.h"
#include "ui_fomenu.h"

namespace app {

Tfomenu* fomenu = nullptr;

TProcessStarter& ProcessStarter() {
  static TProcessStarter starter = [](platform::TProcess& process) { return process.Execute(); };
  return starter;
}

namespace {

using platform::TForm;

// Shows a form of another module modally, the way a form of ours would be shown.
int ShowFormModally(QDialog& form) {
  if (auto* own = qobject_cast<TForm*>(&form)) return own->ShowModal();
  return platform::Dialogs().RunModal(form);
}

// The settings table's file as the engine looks for it.
std::string SettingsFile() {
  return (std::filesystem::path(dbf::BasePath()) / "System.DBF").lexically_normal().string();
}

// The folder of the program's tables, as the user would look for it.
std::string DataFolder() { return std::filesystem::path(SettingsFile()).parent_path().string(); }

// The reason beneath a start-up failure, naming the files without the folder the text above
// names once.
std::string ReasonWithoutFolder(const std::exception& error) {
  std::string reason = platform::UserText(error);
  for (const std::string& folder : {DataFolder() + "/", std::string(dbf::BasePath())}) {
    if (folder.size() < 2) continue;
    for (size_t at; (at = reason.find(folder)) != std::string::npos;) reason.erase(at, folder.size());
  }
  return reason;
}

// Why the settings table cannot be opened, the cause first. The files are looked at as they
// are now: a damaged file is never blamed on a missing table or the rights.
EStartupError SettingsTableUnusable(const std::exception& error) {
  const std::string headline = "A beállítások táblája nem nyitható meg, ezért a program nem indítható el.\r";
  const std::string folder = DataFolder();
  std::error_code ec;
  if (!std::filesystem::exists(SettingsFile(), ec))
    return EStartupError(headline + "A program mappájában (" + folder +
                             ") nincs System.DBF. Ha máshová került, tegye vissza; különben töltse vissza a legutóbbi "
                             "adatmentést (a README „Mentés” részében leírt módon). " +
                             platform::RestoreReplacesAllText,
                         ReasonWithoutFolder(error));
  if (::access(folder.c_str(), R_OK | W_OK | X_OK) != 0 || ::access(SettingsFile().c_str(), R_OK | W_OK) != 0)
    return EStartupError(headline + "A felhasználó nem olvashatja vagy nem írhatja a program mappáját (" + folder +
                             ") vagy a benne lévő System.DBF-et. Kérje a rendszergazdát, hogy adjon hozzájuk "
                             "olvasási és írási jogot.",
                         ReasonWithoutFolder(error));
  // Damaged or held elsewhere: the reason says which file and what to do.
  return EStartupError(headline + ReasonWithoutFolder(error), "");
}

}  // namespace

Tfomenu::Tfomenu(QWidget* parent) : QMainWindow(parent), ui_(std::make_unique<Ui::Tfomenu>()) {
  fomenu = this;
  try {
    ui_->setupUi(this);
    setWindowTitle(QString::fromUtf8(MainCaption));
    setWindowIcon(MainIcon());
    ui_->Image1->setPixmap(InvoicePicture(QSize(300, 300)));
    // White until the start-up gives it colour 1.
    platform::SetBackgroundColor(this, platform::clWhite);
    // The status lines keep a light panel of their own, readable on any colour 1.
    platform::SetBackgroundColor(ui_->StatusPanel, platform::clSilver);
    {
      QPalette palette = ui_->labtulajdonos->palette();
      palette.setColor(QPalette::WindowText, Qt::white);
      ui_->labtulajdonos->setPalette(palette);
      QFont font = ui_->labtulajdonos->font();
      font.setBold(true);
      ui_->labtulajdonos->setFont(font);
    }

    tables_ = std::make_unique<TMainTables>();
    ConnectHandlers();

    // The stored description opens System.DBF when the form is built.
    try {
      tables_->Components().OpenAtCreation();
    } catch (const std::exception& error) {
      if (!DamagedIndexFile(error).empty()) throw;  // the start-up offers to rebuild it
      throw SettingsTableUnusable(error);
    }
    FormCreate();

    if (const QScreen* screen = QGuiApplication::primaryScreen())
      setGeometry(QStyle::alignedRect(Qt::LeftToRight, Qt::AlignCenter, size(),
                                      screen->availableGeometry()));
  } catch (...) {
    fomenu = nullptr;
    throw;
  }
}

Tfomenu::~Tfomenu() {
  if (fomenu == this) fomenu = nullptr;
}

void Tfomenu::ConnectHandlers() {
  // A form that cannot open a table for its damaged index is opened again once the index
  // has been rebuilt.
  auto run = [this](void (Tfomenu::*handler)()) {
    platform::RunGuarded([this, handler] { RunWithIndexRecovery([this, handler] { (this->*handler)(); }); });
  };
  auto bind = [this, run](QAbstractButton* button, void (Tfomenu::*handler)()) {
    connect(button, &QAbstractButton::clicked, this, [run, handler] { run(handler); });
  };
  auto bindItem = [this, run](QAction* item, void (Tfomenu::*handler)()) {
    connect(item, &QAction::triggered, this, [run, handler] { run(handler); });
  };
  Ui::Tfomenu& ui = *ui_;
  bind(ui.Button5, &Tfomenu::Button5Click);
  bind(ui.BitBtn6, &Tfomenu::BitBtn6Click);
  bind(ui.Button1, &Tfomenu::MenuItem5Click);
  bind(ui.BitBtn1, &Tfomenu::MenuItem6Click);
  bind(ui.Button3, &Tfomenu::MenuItem7Click);
  bind(ui.Button4, &Tfomenu::MenuItem8Click);
  bind(ui.Button2, &Tfomenu::Button2Click);
  bind(ui.BitBtn5, &Tfomenu::BitBtn5Click);
  bind(ui.BitBtn2, &Tfomenu::BitBtn2Click);
  bind(ui.BitBtn4, &Tfomenu::BitBtn4Click);
  bind(ui.BitBtn3, &Tfomenu::BitBtn3Click);
  bindItem(ui.MenuItem2, &Tfomenu::Button5Click);
  bindItem(ui.MenuItem5, &Tfomenu::MenuItem5Click);
  bindItem(ui.MenuItem6, &Tfomenu::MenuItem6Click);
  bindItem(ui.MenuItem7, &Tfomenu::MenuItem7Click);
  bindItem(ui.MenuItem8, &Tfomenu::MenuItem8Click);
  bindItem(ui.MenuItem4, &Tfomenu::MenuItem4Click);
  bindItem(ui.MenuItem11, &Tfomenu::MenuItem11Click);
  bindItem(ui.MenuItem12, &Tfomenu::MenuItem12Click);
  bindItem(ui.MenuItem18, &Tfomenu::MenuItem18Click);
  bindItem(ui.MenuItem14, &Tfomenu::MenuItem14Click);
  bindItem(ui.MenuItem15, &Tfomenu::MenuItem15Click);
  bindItem(ui.MenuItem3, &Tfomenu::MenuItem3Click);
}

// ------------------------------------------------------------------ start-up

void Tfomenu::FormCreate() {
  ApplicationHelpFile = "kelvaran.hlp";

  FixDateFormats(platform::FormatSettings());

  ReadSettingsRecord();
  GiveInvoicesTheirRoundingMark();
  if (SettingsCache.KELLSOUND) hang("üdv");
  FillStatusLines();
  AppLocateOptions = platform::loCaseInsensitive | platform::loPartialKey;
  LoadColours();
  platform::SetBackgroundColor(this, AppColours[0]);
}

namespace {

// How long the start-up waits for the settings table while another workstation makes or
// changes its record.
constexpr int kSettingsWaitMs = 5000;

std::string YearOf(dbf::TDbfTable& settings) { return platform::TrimBlanks(settings.FieldByName("AKTEV")->AsString()); }

// Gives the settings record the business year; false when the record is being edited at
// another workstation (its settings dialog is open), which leaves it as it is.
bool StoreBusinessYear(dbf::TDbfTable& settings) {
  try {
    settings.Edit();
  } catch (const std::exception& error) {
    if (!platform::IsEverydayEvent(error)) throw;
    return false;
  }
  settings.FieldByName("AKTEV")->SetAsString(CurrentYear());
  settings.Post();
  return true;
}

// The first run's settings record, made under the table's lock and only when the table is
// still empty under it: workstations starting on a fresh folder at once make one record.
// False when it holds no business year (it could not be made or given one).
bool MakeSettingsRecord(dbf::TDbfTable& settings) {
  TWholeTableLock hold(settings, kSettingsWaitMs);
  settings.First();
  if (!(settings.Bof() && settings.Eof())) return !YearOf(settings).empty() || StoreBusinessYear(settings);
  if (!hold.Held()) return false;
  settings.Append();
  settings.FieldByName("AKTEV")->SetAsString(CurrentYear());
  settings.Post();
  return true;
}

}  // namespace

std::string CurrentYear() {
  int year = 0, month = 0, day = 0;
  platform::DecodeDate(platform::Date(), year, month, day);
  return std::to_string(year);
}

void Tfomenu::ReadSettingsRecord() {
  dbf::TDbfTable* const table1 = tables_->table1;
  bool yearStored = true;  // false: the business year is this run's alone
  try {
    table1->Open();
    if (table1->Bof() && table1->Eof())
      yearStored = MakeSettingsRecord(*table1);
    else if (YearOf(*table1).empty())
      yearStored = StoreBusinessYear(*table1);
  } catch (const std::exception& error) {
    // A record left half-made must not be posted by a later close.
    try {
      table1->Cancel();
    } catch (...) {
    }
    if (!DamagedIndexFile(error).empty()) throw;  // the start-up offers to rebuild it
    throw EStartupError(
        "A beállítások táblájába nem lehet írni, ezért a program nem indítható el.\r"
        "Ellenőrizze, hogy a felhasználó írhatja-e a program mappáját (" +
            DataFolder() + ") és a benne lévő fájlokat, és hogy van-e szabad hely a lemezen.",
        ReasonWithoutFolder(error));
  }

  auto text = [table1](const char* name) { return table1->FieldByName(name)->AsString(); };
  auto flag = [table1](const char* name) { return table1->FieldByName(name)->AsBoolean(); };
  TSettingsCache& cache = SettingsCache;
  // A year that could not be stored counts for this run; the next start stores it.
  cache.AKTEV = yearStored ? text("AKTEV") : CurrentYear();
  cache.TULAJDONOS = text("TULAJDONOS");
  cache.ADOSZAM = text("ADOSZAM");
  cache.IRSZAM = text("IRSZAM");
  cache.TownLine = text("IRSZAM") + " " + text("VAROS");
  cache.CIM = text("CIM");
  cache.EUBANK = text("EUBANK");
  cache.KELLLOGO = flag("KELLLOGO");
  cache.KELLJELSZO = flag("KELLJELSZO");
  cache.KELLSOUND = flag("KELLSOUND");
  cache.KELLSZOVEG = flag("KELLSZOVEG");
  cache.SZ_SZOVEG = text("SZ_SZOVEG");
  cache.KELLKESES = flag("KELLKESES");
  cache.K_SZOVEG = text("K_SZOVEG");
  cache.LEPORELLO = flag("LEPORELLO");
  cache.PELDANYSZ = table1->FieldByName("PELDANYSZ")->AsInteger();
  cache.LOGIKA2 = flag("LOGIKA2");
  cache.LOGIKA4 = flag("LOGIKA4");
  cache.LOGIKA5 = flag("LOGIKA5");
}

void Tfomenu::GiveInvoicesTheirRoundingMark() {
  // Now, before any list holds the table open: the table is rewritten only while no handle
  // has it open, and a list may stay open all day.
  std::string reason;
  const TFieldsAdded outcome = AddMissingFields(TableLayoutOf("mszkifej.dbf"), DataFolder() + "/", &reason);
  const platform::Exception why(reason);
  // A damaged index is left to the list that opens the table, which offers its rebuild.
  if (outcome == TFieldsAdded::kInUse) {
    platform::ShowMessage(std::string(RoundingMarkWaitsText) + "\r" + RoundingMarkMeanwhileText);
  } else if (outcome == TFieldsAdded::kNotWritten && DamagedIndexFile(why).empty()) {
    platform::Dialogs().ShowError(std::string(RoundingMarkNotAddedText) + "\r" + RoundingMarkMeanwhileText,
                                  ReasonWithoutFolder(why));
  }
}

void Tfomenu::FillStatusLines() {
  const TSettingsCache& cache = SettingsCache;
  ui_->lvonalkodolvaso->setText(cache.LOGIKA2 ? QStringLiteral("Vonalkód keresés: bekapcsolva.")
                                              : QStringLiteral("Vonalkód keresés: kikapcsolva."));
  ui_->lleporello->setText(cache.LEPORELLO ? QStringLiteral("Nyomtatás: egy lapos papirra. ")
                                           : QStringLiteral("Nyomtatás: leporellóra."));
  ui_->lbizonylaton_kell_kedvezmenysor->setText(cache.LOGIKA5
                                                    ? QStringLiteral("A kedvezmény: látható.")
                                                    : QStringLiteral("A kedvezmény: nem látható."));
  ShowOwner();
}

void Tfomenu::ShowOwner() {
  const TSettingsCache& cache = SettingsCache;
  ui_->labtulajdonos->setText(QString::fromStdString(cache.TULAJDONOS + " " + cache.TownLine + " " + cache.CIM));
}

void Tfomenu::LoadColours() {
  dbf::TDbfTable* const tszinek = tables_->tszinek;
  AppColours = DefaultAppColours;
  try {
    tszinek->Open();
  } catch (const std::exception&) {
    return;  // no colour table: the defaults, and the start goes on
  }
  if (tszinek->Bof() && tszinek->Eof()) return;
  for (int n = 1; n <= 9; ++n) {
    try {
      const std::string name = "SZIN0" + std::to_string(n);
      AppColours[n - 1] = platform::StringToColor(platform::TrimBlanks(tszinek->FieldByName(name)->AsString()));
    } catch (const std::exception&) {
      AppColours[n - 1] = DefaultAppColours[n - 1];  // a text that does not convert
    }
  }
}

// ------------------------------------------------------------------ routes

namespace {

// Runs a route, or says that its part of the program is still being developed.
void Follow(const TRoute& route) {
  if (route)
    route();
  else
    platform::ShowMessage(UnderDevelopmentText);
}

}  // namespace

void Tfomenu::fejlalatt() { platform::ShowMessage(UnderDevelopmentText); }

void Tfomenu::Button5Click() { Follow(MainRoutes().DomesticInvoices); }
void Tfomenu::BitBtn6Click() { Follow(MainRoutes().ForeignInvoices); }
void Tfomenu::MenuItem5Click() { Follow(MainRoutes().ArticleList); }
void Tfomenu::MenuItem6Click() { Follow(MainRoutes().Customers); }
void Tfomenu::MenuItem7Click() { Follow(MainRoutes().Towns); }
void Tfomenu::MenuItem8Click() { Follow(MainRoutes().ClassificationNumbers); }
void Tfomenu::MenuItem4Click() { Follow(MainRoutes().NameDayCalendar); }
void Tfomenu::MenuItem11Click() { Follow(MainRoutes().IssuedInvoicesReport); }
void Tfomenu::MenuItem12Click() { Follow(MainRoutes().UnpaidInvoicesReport); }
void Tfomenu::MenuItem18Click() { Follow(MainRoutes().ClearInvoices); }
void Tfomenu::MenuItem14Click() { Follow(MainRoutes().Backup); }
void Tfomenu::MenuItem15Click() { fejlalatt(); }
void Tfomenu::BitBtn5Click() { fejlalatt(); }

void Tfomenu::Button2Click() {
  const TMainRoutes& routes = MainRoutes();
  if (!routes.CreateEventCard || !routes.CurrentArticle || !routes.PickArticle) {
    fejlalatt();
    return;
  }
  std::unique_ptr<QDialog> card = routes.CreateEventCard();
  // Only a pick shows a card: "Mégse", Escape and the close button of the list do not.
  if (routes.PickArticle()) {
    auto [code, name] = routes.CurrentArticle();
    PickedArticleCode = code;
    PickedArticleName = name;
    ShowFormModally(*card);
  }
}

void Tfomenu::BitBtn2Click() {
  const TMainRoutes& routes = MainRoutes();
  if (!routes.SettingsDialog) {
    fejlalatt();
    return;
  }
  routes.SettingsDialog();
  platform::ShowMessage("Az esetleges változtatások érvényesítéséhez a programot ujra kell indítani.");
  close();
}

void Tfomenu::BitBtn4Click() {
  const TMainRoutes& routes = MainRoutes();
  if (!routes.ColourSettings) {
    fejlalatt();
    return;
  }
  platform::ShowMessage(" A beállítások érvényesítéséhez \r a programot újra kell indítani.");
  routes.ColourSettings();
}

void Tfomenu::BitBtn3Click() {
  Tabout box(this);
  box.ShowModal();
}

void Tfomenu::MenuItem3Click() {
  if (SettingsCache.KELLSOUND) hang("vége");
  close();
}

void Tfomenu::hang(const std::string& name) {
  platform::TProcess player;
  // The system's player, never one that PATH or the working directory would offer.
  player.Executable = platform::SystemProgram("play");
  if (name == "üdv")
    player.Parameters = {"start.wav"};
  else if (name == "vége")
    player.Parameters = {"vege.wav"};
  else
    return;
  player.WaitOnExit = false;
  ProcessStarter()(player);  // a player that does not start is not reported
}

}  // namespace app
