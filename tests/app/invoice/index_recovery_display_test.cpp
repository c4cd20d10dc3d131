// A damaged index met as a user meets it, on the virtual X display with a window manager:
// at start-up (the customer table's index cut to half) and when the invoice list opens (the
// invoice headers' index cut). The real message box asks whether to rebuild; "Igen" rebuilds
// the index from the records, keeps the damaged file and goes on; "Nem" says what to do.
#include <QAbstractButton>
#include <QApplication>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "app/common/index_recovery.h"
#include "app/main/cimlap.h"
#include "app/main/program.h"
#include "app/main/routes.h"
#include "tests/app/invoice/invoice_test_support.h"
#include "ui_fforaktar.h"

namespace invoice_test {
namespace {

namespace fs = std::filesystem;

std::string Bytes(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// Every message and question is recorded and shown as a real message box.
struct RealBoxes : platform::TScriptedDialogs {
  void ShowMessage(const std::string& text) override {
    TScriptedDialogs::ShowMessage(text);
    platform::TQtDialogService().ShowMessage(text);
  }
  void ShowError(const std::string& text, const std::string& detail) override {
    TScriptedDialogs::ShowError(text, detail);
    platform::TQtDialogService().ShowError(text, detail);
  }
  int MessageDlg(const std::string& text, platform::TMsgDlgType type, const platform::TMsgDlgButtons& buttons,
                 std::optional<platform::TMsgDlgBtn> defaultButton) override {
    TScriptedDialogs::MessageDlg(text, type, buttons, defaultButton);
    return platform::TQtDialogService().MessageDlg(text, type, buttons, defaultButton);
  }
};

// Presses, in turn, the button captioned captions[i] of each message box that comes up
// active after the one before it (polling, up to twenty seconds for each; a box that never
// comes fails the test).
void PressInBoxes(std::vector<QString> captions, QPointer<QWidget> previous = nullptr, int triesLeft = 400) {
  if (captions.empty()) return;
  QTimer::singleShot(50, [captions = std::move(captions), previous, triesLeft]() mutable {
    auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
    if (box && box != previous && box->isActiveWindow()) {
      QAbstractButton* pressed = nullptr;
      for (QAbstractButton* button : box->buttons())
        if (button->text() == captions.front()) pressed = button;
      if (!pressed) {
        ADD_FAILURE() << "no button " << captions.front().toStdString() << " in " << box->text().toStdString();
        box->close();
        return;
      }
      pressed->click();
      captions.erase(captions.begin());
      PressInBoxes(std::move(captions), box, 400);
    } else if (triesLeft > 0) {
      PressInBoxes(std::move(captions), previous, triesLeft - 1);
    } else {
      ADD_FAILURE() << "no message box came up for " << captions.front().toStdString();
    }
  });
}

// What a box saw of the screen when it came up: whether it was the active window with the
// focus inside it, and whether the title screen was still showing.
struct TBoxSight {
  std::string Text;
  bool Active = false;
  bool Focused = false;
  bool TitleScreenShowing = false;
};

// Records how each of the next boxes stands when it comes up (the first box that comes up
// active, polling for up to twenty seconds each), then presses its button captioned
// captions[i].
void SeeAndPressBoxes(std::vector<QString> captions, std::vector<TBoxSight>& seen, QPointer<QWidget> previous = nullptr,
                      int triesLeft = 400) {
  if (captions.empty()) return;
  QTimer::singleShot(50, [captions = std::move(captions), &seen, previous, triesLeft]() mutable {
    auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
    if (box && box != previous && box->isVisible() && (box->isActiveWindow() || triesLeft == 0)) {
      QWidget* focus = QApplication::focusWidget();
      seen.push_back({box->text().toStdString(), box->isActiveWindow(), focus && box->isAncestorOf(focus),
                      app::cimlap && app::cimlap->isVisible()});
      for (QAbstractButton* button : box->buttons())
        if (button->text() == captions.front()) button->click();
      if (box->isVisible()) box->close();
      captions.erase(captions.begin());
      SeeAndPressBoxes(std::move(captions), seen, box, 400);
    } else if (triesLeft > 0) {
      SeeAndPressBoxes(std::move(captions), seen, previous, triesLeft - 1);
    } else {
      ADD_FAILURE() << "no message box came up for " << captions.front().toStdString();
    }
  });
}

class IndexRecoveryDisplayTest : public InvoiceTest {
 protected:
  void SetUp() override {
    InvoiceTest::SetUp();
    ASSERT_EQ(QGuiApplication::platformName(), QStringLiteral("xcb"));
    app::ProcessStarter() = [](platform::TProcess&) { return true; };
    app::TMainRoutes& routes = app::MainRoutes();
    routes.CreateArticleList = [] { return std::make_unique<app::Tfforaktar>(); };
    routes.CreateCustomerList = [] { return std::make_unique<app::Tfugyfelek>(); };
    routes.CreateClassificationList = [] { return std::make_unique<app::Titjsztj>(); };
    routes.CreateTownList = [] { return std::make_unique<app::Tvarosok>(); };
    routes.DomesticInvoices = app::ShowDomesticInvoices;
    boxes_ = std::make_unique<platform::TDialogServiceOverride>(real_);
  }
  void TearDown() override {
    while (!longLived_.empty()) longLived_.pop_back();
    dataModule_.reset();
    main_.reset();
    boxes_.reset();
    app::MainRoutes() = {};
    app::ProcessStarter() = [](platform::TProcess& process) { return process.Execute(); };
    InvoiceTest::TearDown();
  }

  // Cuts an index file to half its size, as a crash or a full disk may leave it; returns
  // what is left of it.
  std::string CutToHalf(const std::string& name) {
    fs::resize_file(dir_ / name, fs::file_size(dir_ / name) / 2);
    return Bytes(dir_ / name);
  }

  // The program's start-up on this folder.
  bool StartUp() { return app::MakeMainWindow(main_) && app::MakeLongLivedForms(dataModule_, longLived_); }
  // The same with the title screen up while the long-lived forms are made, as the program runs.
  bool StartUpUnderTitleScreen() {
    return app::MakeMainWindow(main_) && app::MakeLongLivedFormsUnderTitleScreen(dataModule_, longLived_);
  }

  static std::string Question(const std::string& file) {
    return "Az indexfájl sérült: „" + file + "”. Újraépítsem a tábla adataiból? A sérült fájlt " + file +
           ".serult néven megőrzöm.";
  }

  RealBoxes real_;
  std::unique_ptr<app::Tfomenu> main_;
  std::unique_ptr<app::Tadat> dataModule_;
  std::vector<std::unique_ptr<QObject>> longLived_;

 private:
  std::unique_ptr<platform::TDialogServiceOverride> boxes_;
};

TEST_F(IndexRecoveryDisplayTest, OnDisplayADamagedIndexAtStartUpIsRebuiltOnYesAndTheDamagedFileKept) {
  AppendRows("Tfugyfelek", "table1",
             {{{"KOD", "00002"}, {"NEV1", "Zalai Bt"}}, {{"KOD", "00001"}, {"NEV1", "Ábel Kft"}}});
  const std::string records = Bytes(dir_ / "ugyfelek.dbf");
  const std::string damaged = CutToHalf("ugyfelek.mdx");

  PressInBoxes({QStringLiteral("Igen")});
  ASSERT_TRUE(StartUp()) << ::testing::PrintToString(real_.Texts("error"));
  EXPECT_EQ(real_.Texts("question"), std::vector<std::string>{Question("ugyfelek.mdx")});
  EXPECT_TRUE(real_.Texts("error").empty());
  EXPECT_TRUE(Bytes(dir_ / "ugyfelek.mdx.serult") == damaged);
  EXPECT_TRUE(Bytes(dir_ / "ugyfelek.dbf") == records);
  // The customer list is up, in the order of its index.
  ASSERT_NE(app::fugyfelek, nullptr);
  dbf::TDbfTable& customers = *app::fugyfelek->table1;
  ASSERT_TRUE(customers.Active());
  customers.First();
  EXPECT_EQ(customers.FieldByName("NEV1")->AsString(), "Ábel Kft");
  customers.Next();
  EXPECT_EQ(customers.FieldByName("NEV1")->AsString(), "Zalai Bt");
}

// The title screen stays on top of the program's windows: a question or error of the start-up
// that came up under it showed as a strip or not at all, and Enter answered it blind.
struct TStartUpBoxCase {
  const char* name;
  void (*damage)(const fs::path& dir);
  std::vector<QString> press;  // the buttons of the boxes, in the order they come up
  bool startsUp;
};

void PrintTo(const TStartUpBoxCase& c, std::ostream* out) { *out << c.name; }

class StartUpBoxesDisplayTest : public IndexRecoveryDisplayTest,
                                public ::testing::WithParamInterface<TStartUpBoxCase> {};

TEST_P(StartUpBoxesDisplayTest, OnDisplayEveryBoxComesUpInFrontOfTheTitleScreenWithTheFocus) {
  GetParam().damage(dir_);
  std::vector<TBoxSight> seen;
  SeeAndPressBoxes(GetParam().press, seen);
  EXPECT_EQ(StartUpUnderTitleScreen(), GetParam().startsUp);
  ASSERT_EQ(seen.size(), GetParam().press.size());
  for (const TBoxSight& box : seen) {
    SCOPED_TRACE(box.Text);
    EXPECT_FALSE(box.TitleScreenShowing);
    EXPECT_TRUE(box.Active);
    EXPECT_TRUE(box.Focused);
  }
  EXPECT_EQ(app::cimlap, nullptr);  // gone once the step is over
}

void HalveCustomerIndex(const fs::path& dir) {
  fs::resize_file(dir / "ugyfelek.mdx", fs::file_size(dir / "ugyfelek.mdx") / 2);
}

INSTANTIATE_TEST_SUITE_P(
    Damage, StartUpBoxesDisplayTest,
    ::testing::Values(TStartUpBoxCase{"IndexRebuilt", HalveCustomerIndex, {QStringLiteral("Igen")}, true},
                      TStartUpBoxCase{
                          "IndexKept", HalveCustomerIndex, {QStringLiteral("Nem"), QStringLiteral("OK")}, false},
                      TStartUpBoxCase{"DamagedTable",
                                      [](const fs::path& dir) { fs::resize_file(dir / "varosok.dbf", 20); },
                                      {QStringLiteral("OK")},
                                      false}),
    [](const ::testing::TestParamInfo<TStartUpBoxCase>& info) { return std::string(info.param.name); });

TEST_F(IndexRecoveryDisplayTest, OnDisplayDecliningTheRebuildAtStartUpSaysWhatToDoAndChangesNothing) {
  const std::string damaged = CutToHalf("ugyfelek.mdx");

  PressInBoxes({QStringLiteral("Nem"), QStringLiteral("OK")});
  EXPECT_FALSE(StartUp());
  EXPECT_EQ(real_.Texts("question"), std::vector<std::string>{Question("ugyfelek.mdx")});
  const std::vector<std::string> told = real_.Texts("message");
  ASSERT_EQ(told.size(), 1u);
  EXPECT_NE(told[0].find("„Igen”-nel"), std::string::npos) << told[0];
  EXPECT_NE(told[0].find("helyezze át vagy törölje a(z) „ugyfelek.mdx” fájlt ebből a mappából: " + dir_.string()),
            std::string::npos)
      << told[0];
  EXPECT_NE(told[0].find("töltse vissza a legutóbbi adatmentést"), std::string::npos) << told[0];
  EXPECT_TRUE(real_.Texts("error").empty());  // said once, not again as a failure
  EXPECT_TRUE(Bytes(dir_ / "ugyfelek.mdx") == damaged);
  EXPECT_FALSE(fs::exists(dir_ / "ugyfelek.mdx.serult"));
}

TEST_F(IndexRecoveryDisplayTest, OnDisplayTheInvoiceListRebuildsADamagedIndexOnYesAndOpens) {
  AppendRows("Teladasok", "table1",
             {{{"KOD", "2010-00002"}, {"AVNEV1", "Zalai Bt"}}, {{"KOD", "2010-00001"}, {"AVNEV1", "Ábel Kft"}}});
  ASSERT_TRUE(StartUp());
  // Kept at the serult name of an earlier rebuild: never replaced.
  std::ofstream(dir_ / "mszkifej.mdx.serult") << "korábbi";
  const std::string damaged = CutToHalf("mszkifej.mdx");

  std::vector<std::string> shown;
  real_.OnModal = [&](QDialog& form) {
    auto* list = qobject_cast<app::Teladasok*>(&form);
    ASSERT_NE(list, nullptr) << form.objectName().toStdString();
    for (list->table1->First(); !list->table1->Eof(); list->table1->Next())
      shown.push_back(list->table1->FieldByName("KOD")->AsString());
    form.close();
  };
  PressInBoxes({QStringLiteral("Igen")});
  auto* invoices = main_->findChild<QAbstractButton*>(QStringLiteral("Button5"));
  ASSERT_NE(invoices, nullptr);
  invoices->click();

  EXPECT_EQ(real_.Texts("question"),
            std::vector<std::string>{"Az indexfájl sérült: „mszkifej.mdx”. Újraépítsem a tábla adataiból? A sérült "
                                     "fájlt mszkifej.mdx.serult2 néven megőrzöm."});
  EXPECT_EQ(shown, (std::vector<std::string>{"2010-00001", "2010-00002"}));
  EXPECT_TRUE(real_.Texts("error").empty()) << real_.Texts("error").front();
  EXPECT_EQ(Bytes(dir_ / "mszkifej.mdx.serult"), "korábbi");
  EXPECT_TRUE(Bytes(dir_ / "mszkifej.mdx.serult2") == damaged);
}

TEST_F(IndexRecoveryDisplayTest, OnDisplayDecliningAtTheInvoiceListSaysWhatToDoAndTheListStaysClosed) {
  ASSERT_TRUE(StartUp());
  const std::string damaged = CutToHalf("mszkifej.mdx");
  bool opened = false;
  real_.OnModal = [&](QDialog& form) {
    opened = true;
    form.close();
  };
  PressInBoxes({QStringLiteral("Nem"), QStringLiteral("OK")});
  auto* invoices = main_->findChild<QAbstractButton*>(QStringLiteral("Button5"));
  ASSERT_NE(invoices, nullptr);
  invoices->click();

  EXPECT_FALSE(opened);
  EXPECT_EQ(real_.Texts("question").size(), 1u);
  ASSERT_EQ(real_.Texts("message").size(), 1u);
  EXPECT_NE(real_.Texts("message")[0].find("„mszkifej.mdx” fájlt ebből a mappából"), std::string::npos);
  EXPECT_TRUE(real_.Texts("error").empty());
  EXPECT_TRUE(Bytes(dir_ / "mszkifej.mdx") == damaged);
  EXPECT_FALSE(fs::exists(dir_ / "mszkifej.mdx.serult"));
}

// Met in the middle of work: the article list shown, its code tag's only page zeroed since
// it opened (another workstation's crash, say). "Új" meets the damage; the real question box
// comes up active over the list; "Igen" rebuilds, a note says the work may be done again,
// and the list shows every article in code order.
TEST_F(IndexRecoveryDisplayTest, OnDisplayADamagedIndexMetInTheArticleListIsRebuiltOnYesAndTheListShowsAll) {
  AppendRows("Tfforaktar", "table1", {{{"KOD", "00002"}}, {{"KOD", "00003"}}, {{"KOD", "00001"}}});
  app::InstallDamageHandling();
  ASSERT_TRUE(StartUp());
  const fs::path mdx = dir_ / "cikktorzs.mdx";
  const std::string damaged = ZeroIndexPage(mdx, TagPagesOf(mdx, "KOD").root);

  std::vector<std::string> shown;
  real_.OnModal = [&](QDialog& form) {
    auto* list = qobject_cast<app::Tfforaktar*>(&form);
    if (!list) {
      form.close();
      return;
    }
    PressInBoxes({QStringLiteral("Igen"), QStringLiteral("OK")});
    QTest::mouseClick(list->Controls().BitBtn1, Qt::LeftButton);
    list->table1->SetIndexName("kod");
    for (list->table1->First(); !list->table1->Eof(); list->table1->Next())
      shown.push_back(list->table1->FieldByName("KOD")->AsString());
    form.close();
  };
  app::fforaktar->ShowModal();
  platform::SetErrorHandler(nullptr);
  app::SetMissingMemoNotice(nullptr);

  EXPECT_EQ(real_.Texts("question"), std::vector<std::string>{Question("cikktorzs.mdx")});
  EXPECT_EQ(real_.Texts("message"), std::vector<std::string>{app::RebuiltNote(mdx.string(), mdx.string() + ".serult")});
  EXPECT_TRUE(real_.Texts("error").empty()) << real_.Texts("error").front();
  EXPECT_EQ(shown, (std::vector<std::string>{"00001", "00002", "00003"}));
  EXPECT_TRUE(Bytes(mdx.string() + ".serult") == damaged);
}

}  // namespace
}  // namespace invoice_test
