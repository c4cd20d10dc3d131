// The title screen and the about box: their captions and texts, and pictures of both kept
// as artefacts.
#include <gtest/gtest.h>

#include <QDir>
#include <QLabel>
#include <QMessageBox>
#include <QProcess>
#include <QPushButton>
#include <QTest>

#include "app/main/about.h"
#include "app/main/cimlap.h"
#include "app/main/program.h"
#include "platform/ui/forms.h"
#include "platform/ui/dialogs.h"
#include "tests/app/main/main_test_support.h"

namespace app_test {
namespace {

// Texts are collected in findChildren order, and labels with empty text (the pictures) are
// skipped, so the callers can index or search what is written.
std::vector<std::string> LabelTexts(const QWidget& form) {
  std::vector<std::string> texts;
  for (const QLabel* label : form.findChildren<QLabel*>())
    if (!label->text().isEmpty()) texts.push_back(label->text().toStdString());
  return texts;
}

// The form is drawn offscreen with grab() and saved as PNG in the artefact directory; whether the
// save succeeds is not checked.
void KeepPicture(QWidget& form, const char* name) {
  form.grab().save(QDir(kv_test::ArtefactDir()).filePath(name), "PNG");
}

TEST(TitleScreenTest, ShowsTheProgramTitleInSilverOverItsPicture) {
  App();
  app::Tcimlap screen;
  // Constructing the screen sets the global cimlap pointer to it.
  EXPECT_EQ(app::cimlap, &screen);
  EXPECT_EQ(screen.Caption(), "Üdvözlet");
  auto texts = LabelTexts(screen);
  // Exactly two labels carry text, and the title comes first among them.
  ASSERT_EQ(texts.size(), 2u);
  EXPECT_EQ(texts[0], "Általános számlázó program V 2.0.0");
  for (const QLabel* label : screen.findChildren<QLabel*>()) {
    // A label without text must hold the picture, and every label with text is drawn in silver
    // (C0C0C0).
    if (label->text().isEmpty()) {
      EXPECT_FALSE(label->pixmap().isNull());  // the picture filling the window
    } else {
      EXPECT_EQ(label->palette().color(QPalette::WindowText), QColor(0xC0, 0xC0, 0xC0));
    }
  }
  KeepPicture(screen, "kelvaran_title_screen.png");
}

TEST(AboutBoxTest, HoldsItsTextsAndPicturesOnGreyAndClosesWithBezaras) {
  App();
  platform::TScriptedDialogs dialogs;
  platform::TDialogServiceOverride scripted(dialogs);
  app::Tabout box;
  EXPECT_EQ(app::about, &box);
  EXPECT_EQ(box.Caption(), "Impresszum");
  EXPECT_EQ(box.palette().color(QPalette::Window), QColor(0xB9, 0xB9, 0xB9));
  auto texts = LabelTexts(box);
  for (const char* wanted : {"Számlázó program", "Verziószám 2.0.x ",
                             "Köszönöm hogy megtisztelte figyelmével programomat."})
    EXPECT_NE(std::find(texts.begin(), texts.end(), wanted), texts.end()) << wanted;
  int pictures = 0;
  for (const QLabel* label : box.findChildren<QLabel*>()) pictures += !label->pixmap().isNull();
  // Exactly three labels hold a pixmap.
  EXPECT_EQ(pictures, 3);
  KeepPicture(box, "kelvaran_about_box.png");
  // ShowModal only returns after BitBtn1 is clicked from inside the modal hook, and the box is
  // hidden by then.
  dialogs.OnModal = [&](QDialog&) { box.findChild<QPushButton*>("BitBtn1")->click(); };
  box.ShowModal();
  EXPECT_FALSE(box.isVisible());
}

// The window manager shows a window's caption as the form has it; the program's title
// names the message boxes only.
TEST(ProgramTitleTest, OnDisplayWindowsShowTheirCaptionsAloneAndMessageBoxesTheProgramsTitle) {
  App();
  // xprop reads X11 window properties, so the test needs the xcb platform.
  ASSERT_EQ(QGuiApplication::platformName(), QStringLiteral("xcb"));
  app::SetApplicationIdentity();
  platform::TForm form;
  form.setWindowTitle(QStringLiteral("Cikkek"));
  form.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&form));
  QProcess xprop;
  // xprop prints the _NET_WM_NAME property as text ending in = "…". Ending with exactly "Cikkek"
  // shows that no program title was added to the window's caption.
  xprop.start("xprop", {"-id", QString::number(form.winId()), "_NET_WM_NAME"});
  ASSERT_TRUE(xprop.waitForFinished(10000));
  const QString shown = QString::fromUtf8(xprop.readAllStandardOutput()).trimmed();
  EXPECT_TRUE(shown.endsWith(QStringLiteral("= \"Cikkek\""))) << shown.toStdString();
  form.hide();

  QString caption;
  // The hook notes the message box's caption and accepts the box, so ShowMessage returns.
  kv_test::WhenModalOpens([&](QWidget& box) {
    caption = box.windowTitle();
    static_cast<QMessageBox&>(box).accept();
  });
  platform::TQtDialogService boxes;
  boxes.ShowMessage("Az adatmentés befejeződött.");
  EXPECT_EQ(caption.toStdString(), "Velorind számla V 2.00");
}

}  // namespace
}  // namespace app_test
