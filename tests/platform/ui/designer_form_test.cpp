// A form built the way the application builds its forms: a Designer description compiled by
// uic, promoted data-aware widgets bound in the constructor, handlers connected there, the
// global instance pointer set before the creation handler, the colours applied by one helper.
#include <gtest/gtest.h>

#include <QPushButton>
#include <QTableView>
#include <QTest>

#include "tests/support/memory_dataset.h"
#include "platform/ui/ui.h"
#include "tests/support/qt_test_app.h"
#include "ui_tfteszt.h"

// Its own namespace: the test program is compiled as one unit, and forms_test has a form of
// the same name.
namespace designer_form {
namespace {

using namespace platform;

class Tfteszt;
Tfteszt* fteszt = nullptr;
TAppColourSet AppColours = {0x815E3D, 0x94683E, clSilver, clWhite, clBlack, 0xCFCFCF, clWhite, clBlack, clBlue};

class Tfteszt : public TForm {
 public:
  explicit Tfteszt(TDataSource& source) : Datasource1(source) {
    SetInstance(fteszt);
    ui.setupUi(this);
    ui.EditNEV->SetDataSource(&Datasource1);
    ui.EditNEV->SetDataField("NEV");
    ui.DBCafa->SetDataSource(&Datasource1);
    ui.DBCafa->SetDataField("AFA");
    ui.DBCafa->SetItems({"25", "18", "5"});
    ui.DBGrid1->SetDataSource(&Datasource1);
    connect(ui.BitBtn3, &QPushButton::clicked, this, [this] { BitBtn3Click(); });
    FormCreate();
  }

  void FormCreate() {
    createdThroughInstance = fteszt == this;
    ApplyAppColours(this, AppColours);
  }
  void BitBtn3Click() { SetModalResult(mrOk); }

  Ui::Tfteszt ui;
  TDataSource& Datasource1;
  bool createdThroughInstance = false;
};

TEST(DesignerFormTest, PromotedWidgetsBindAndTheFormRunsModally) {
  kv_test::App();
  TMemoryDataSet table;
  table.FieldDefs().Add("NEV", ftString, 30);
  table.FieldDefs().Add("AFA", ftString, 2);
  table.AddRow({"Tej", "18"});
  table.AddRow({"Kenyér", "5"});
  table.Open();
  TDataSource source(&table);
  TScriptedDialogs dialogs;
  TDialogServiceOverride useScripted(dialogs);

  Tfteszt form(source);
  EXPECT_TRUE(form.createdThroughInstance);
  EXPECT_EQ(form.Caption(), "Teszt űrlap");
  EXPECT_EQ(form.ui.EditNEV->objectName(), "EditNEV");
  EXPECT_EQ(form.ui.EditNEV->Text(), "Tej");
  EXPECT_EQ(form.ui.EditNEV->maxLength(), 12);  // set in the description, kept
  EXPECT_EQ(form.ui.DBCafa->Text(), "18");
  EXPECT_EQ(form.ui.DBGrid1->ColumnCount(), 2);
  EXPECT_EQ(form.palette().color(QPalette::Window), QColor(0x3D, 0x5E, 0x81));

  dialogs.QueueDate(QDateToDateTime(QDate(2010, 3, 20)));
  dialogs.OnModal = [&](QDialog& shown) {
    kv_test::ShowActive(shown);
    form.ui.DBGrid1->setFocus();
    QTest::keyClick(form.ui.DBGrid1->View(), Qt::Key_Down);
    EXPECT_EQ(form.ui.EditNEV->Text(), "Kenyér");
    form.ui.dbeteljdat->ShowCalendar();
    QTest::mouseClick(form.ui.BitBtn3, Qt::LeftButton);
  };
  EXPECT_EQ(form.ShowModal(), mrOk);
  EXPECT_EQ(form.ui.dbeteljdat->Text(), "2010.03.20");
  const QPixmap shot = form.grab();
  EXPECT_TRUE(shot.save(kv_test::ArtefactDir() + "/designer_form.png"));
}

}  // namespace
}  // namespace designer_form
