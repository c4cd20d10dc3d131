// The preview window under the offscreen platform: pages, zoom, find, save as PDF, and how
// TfrReport opens it (modal, non-modal, or through the hook that replaces it).
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QComboBox>
#include <QDir>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QScreen>
#include <QTest>
#include <QTimer>

#include "platform/report/fr_report.h"
#include "platform/report/preview_form.h"
#include "tests/platform/report/invoice_data.h"
#include "tests/support/message_check.h"
#include "tests/support/qt_test_app.h"

namespace platform {
namespace {

using namespace report_test;

class Preview : public ::testing::Test {
 protected:
  void SetUp() override {
    EnsureApplication();
    std::vector<InvoiceLine> lines;
    for (int i = 1; i <= 120; ++i) lines.push_back({"Csavar M" + std::to_string(i), "7318", "db", 1.0 * i, 12.5, 25});
    headers_ = std::make_unique<VectorDataset>("frDBDataSet1", std::vector<VectorDataset::Row>{HeaderRow(lines, false)});
    lines_ = std::make_unique<VectorDataset>("frDBDataSet2", LineRows(lines));
    system_ = std::make_unique<VectorDataset>("System", std::vector<VectorDataset::Row>{SettingsRow()});
    params_ = std::make_unique<VectorDataset>("ptabla", std::vector<VectorDataset::Row>{PrintParameterRow("Nyomtatási kép")});
    report_.LoadFromFile(TemplatePath("szamla.lrf").string());
    for (TfrDataset* ds : std::initializer_list<TfrDataset*>{headers_.get(), lines_.get(), system_.get(), params_.get()})
      report_.AddDataSet(ds);
    summary_ = std::make_unique<InvoiceSummary>(lines, false);
    summary_->AddTo(report_);
  }
  void TearDown() override { TfrReport::SetPreviewHook(nullptr); }

  TfrReport report_;
  std::unique_ptr<VectorDataset> headers_, lines_, system_, params_;
  std::unique_ptr<InvoiceSummary> summary_;
};

TEST_F(Preview, PagesZoomFindAndSave) {
  report_.PrepareReport();
  const int pageCount = static_cast<int>(report_.PreparedPages().size());
  ASSERT_GE(pageCount, 2);
  TfrPreviewForm form(report_.PreparedPages(), "Nyomtatási kép");
  form.resize(800, 900);
  form.show();
  EXPECT_EQ(form.windowTitle(), "Nyomtatási kép");
  EXPECT_EQ(form.PageCount(), pageCount);
  EXPECT_EQ(form.CurrentPage(), 0);
  form.SetCurrentPage(99);
  EXPECT_EQ(form.CurrentPage(), pageCount - 1);
  form.SetCurrentPage(-3);
  EXPECT_EQ(form.CurrentPage(), 0);

  form.SetZoomPercent(150);
  EXPECT_DOUBLE_EQ(form.ZoomPercent(), 150);
  form.FitWidth();
  const double fitWidth = form.ZoomPercent();
  form.FitPage();
  EXPECT_LT(form.ZoomPercent(), fitWidth);  // a whole A4 page is taller than it is wide
  form.resize(1200, 900);
  form.FitWidth();
  EXPECT_GT(form.ZoomPercent(), fitWidth);  // page width follows the window

  // Find goes from hit to hit across pages, then round to the first again.
  EXPECT_TRUE(form.FindText("csavar m120"));
  EXPECT_EQ(form.CurrentPage(), pageCount - 1);
  EXPECT_TRUE(form.FindText("Csavar M1"));   // wraps to the first page: M1, M10...
  EXPECT_EQ(form.CurrentPage(), 0);
  EXPECT_TRUE(form.FindText("Bruttó érték"));
  const int first = form.CurrentPage();
  EXPECT_TRUE(form.FindText("Bruttó érték"));
  EXPECT_EQ(form.CurrentPage(), first + 1);  // the repeated page header of the next page
  EXPECT_FALSE(form.FindText("nincs ilyen szöveg"));
  EXPECT_FALSE(form.FindText(""));
  // The find box and button do the same.
  form.findChild<QLineEdit*>("findEdit")->setText("Fizetendő");
  emit form.findChild<QLineEdit*>("findEdit")->returnPressed();
  EXPECT_EQ(form.CurrentPage(), pageCount - 1);

  TempDir dir;
  form.SaveToPdf(QString::fromStdString(dir.File("elonezet.pdf")));
  const std::string text = PdfText(dir.File("elonezet.pdf"));
  EXPECT_NE(text.find("Csavar M120"), std::string::npos);
  EXPECT_NE(text.find("Nyomtatási kép"), std::string::npos);

  form.SetCurrentPage(0);
  form.FitWidth();
  const std::string shot = dir.File("preview.png");
  form.grab().save(QString::fromStdString(shot));
  KeepArtifact(shot);
}

// The page fills the window's width from the first showing: the window's own resize comes
// before its page area has a size.
TEST_F(Preview, OpensWithThePageAsWideAsTheWindow) {
  report_.PrepareReport();
  TfrPreviewForm form(report_.PreparedPages(), "Nyomtatási kép");
  form.show();
  QApplication::processEvents();
  const double shown = form.ZoomPercent();
  form.FitWidth();
  EXPECT_GT(form.ZoomPercent(), 50);
  // The page left room for the scroll bar that it brought: fitted again, it stays.
  EXPECT_DOUBLE_EQ(shown, form.ZoomPercent());
}

// The window fits the screen it opens on (the test screen is smaller than a page).
TEST_F(Preview, TheWindowIsNoLargerThanTheScreen) {
  report_.PrepareReport();
  TfrPreviewForm form(report_.PreparedPages(), "Nyomtatási kép");
  ASSERT_NE(form.screen(), nullptr);
  const QRect screen = form.screen()->availableGeometry();
  ASSERT_LT(screen.height(), 1000);
  form.show();
  QApplication::processEvents();
  EXPECT_LE(form.frameGeometry().height(), screen.height());
  EXPECT_LE(form.frameGeometry().width(), screen.width());
  EXPECT_GT(form.ZoomPercent(), 50);
}

TEST_F(Preview, ShowReportIsModalUnlessToldOtherwise) {
  // Modal: ShowReport returns when the window is closed.
  QString caption;
  QTimer::singleShot(0, [&] {
    QWidget* modal = QApplication::activeModalWidget();
    ASSERT_NE(modal, nullptr);
    caption = modal->windowTitle();
    modal->findChild<QPushButton*>("closeButton")->click();
  });
  report_.ShowReport();
  EXPECT_EQ(caption, "Számla");  // the template's name
  EXPECT_GE(report_.PreparedPages().size(), 2u);

  // Non-modal: returns at once; the window frees itself when closed.
  report_.SetModalPreview(false);
  report_.ShowReport();
  QPointer<TfrPreviewForm> window;
  for (QWidget* w : QApplication::topLevelWidgets())
    if (auto* f = qobject_cast<TfrPreviewForm*>(w); f && f->isVisible()) window = f;
  ASSERT_TRUE(window);
  EXPECT_FALSE(window->isModal());
  window->close();
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  EXPECT_TRUE(window.isNull());

  // A hook replaces the window (tests, the dialog service) and gets the prepared report.
  int calls = 0;
  TfrReport::SetPreviewHook([&](TfrReport& report, bool modal) {
    ++calls;
    EXPECT_EQ(&report, &report_);
    EXPECT_FALSE(modal);
    EXPECT_FALSE(report.PreparedPages().empty());
  });
  report_.ShowReport();
  EXPECT_EQ(calls, 1);
}

// The preview's print dialog (its folded options and the printer's properties included) and
// its "Mentés PDF-be" file dialog show no English word: the Hungarian translation of Qt lacks
// a few of their texts ("Pages", a folder's type), which the program supplies.
TEST_F(Preview, PrintAndSaveDialogsSpeakHungarian) {
  report_.PrepareReport();
  TfrPreviewForm form(report_.PreparedPages(), "Nyomtatási kép");
  form.show();
  // The file dialog opens on the working folder: a folder there shows a folder's type.
  TempDir dir;
  std::filesystem::create_directory(dir.path() / "Számlák");
  const QString cwd = QDir::currentPath();
  QDir::setCurrent(QString::fromStdString(dir.path().string()));
  std::map<std::string, std::vector<std::string>> shown;

  kv_test::WhenModalOpens([&](QWidget& print) {
    shown["print"] = kv_test::ShownTexts(print);
    for (QAbstractButton* button : print.findChildren<QAbstractButton*>()) {
      if (!button->text().contains(QStringLiteral("Tulajdonságok"))) continue;
      kv_test::WhenModalOpens([&](QWidget& properties) {
        shown["properties"] = kv_test::ShownTexts(properties);
        static_cast<QDialog&>(properties).reject();
      });
      button->click();
    }
    static_cast<QDialog&>(print).reject();
  });
  QTest::mouseClick(form.findChild<QPushButton*>("printButton"), Qt::LeftButton);

  kv_test::WhenModalOpens([&](QWidget& files) {
    // The folder is read in the background.
    const bool listed = QTest::qWaitFor(
        [&] {
          for (QAbstractItemView* view : files.findChildren<QAbstractItemView*>())
            if (view->model() && view->model()->rowCount(view->rootIndex()) > 0 &&
                view->model()->index(0, 0, view->rootIndex()).data().toString() == QString::fromUtf8("Számlák"))
              return true;
          return false;
        },
        5000);
    EXPECT_TRUE(listed) << "the working folder was not listed";
    shown["save"] = kv_test::ShownTexts(files);
    static_cast<QDialog&>(files).reject();
  });
  QTest::mouseClick(form.findChild<QPushButton*>("saveButton"), Qt::LeftButton);
  QDir::setCurrent(cwd);

  ASSERT_EQ(shown.size(), 3u);
  for (const auto& [dialog, texts] : shown)
    for (const std::string& text : texts)
      EXPECT_TRUE(kv_test::EnglishCaptionWords(text).empty()) << dialog << ": " << text;
  const std::vector<std::string>& print = shown["print"];
  EXPECT_NE(std::find(print.begin(), print.end(), "Oldalak"), print.end());  // the page list's choice
  const std::vector<std::string>& save = shown["save"];
  EXPECT_NE(std::find(save.begin(), save.end(), "Mappa"), save.end());  // the folder's type
}

}  // namespace
}  // namespace platform
