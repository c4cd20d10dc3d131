/*
 * Builds a row of ten tool buttons that drive the dataset behind a data source link and keeps each
 * one enabled to match the dataset's state. Buttons are created in TNavigateBtn order, so an enum
 * value indexes buttons_, kLooks and the enabled array alike. Link events and every click rerun
 * UpdateButtons. A click runs its dataset call under RunGuarded, so a failure is shown as a
 * message.
 */
#include "platform/ui/db_navigator.h"

#include <QHBoxLayout>
#include <QToolButton>

#include "platform/dataset/data_set.h"
#include "platform/ui/dialogs.h"

namespace platform {

namespace {

struct ButtonLook {
  const char* name;
  const char* glyph;
  const char* hint;
};

// One entry per button, in TNavigateBtn order; the constructor indexes it by the enum value, so
// reordering the table or the enum breaks the mapping.
constexpr ButtonLook kLooks[] = {
    {"First", "|◀", "Első"},        {"Prior", "◀", "Előző"},       {"Next", "▶", "Következő"},
    {"Last", "▶|", "Utolsó"},       {"Insert", "+", "Beszúrás"},   {"Delete", "−", "Törlés"},
    {"Edit", "✎", "Szerkesztés"},   {"Post", "✓", "Mentés"},       {"Cancel", "✗", "Mégse"},
    {"Refresh", "↻", "Frissítés"},
};

}  // namespace

TDBNavigator::TDBNavigator(QWidget* parent) : QWidget(parent) {
  auto* layout = new QHBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  for (int i = 0; i < 10; ++i) {
    auto* button = new QToolButton(this);
    button->setObjectName(QString::fromUtf8(kLooks[i].name));
    button->setText(QString::fromUtf8(kLooks[i].glyph));
    button->setToolTip(QString::fromUtf8(kLooks[i].hint));
    button->setFocusPolicy(Qt::NoFocus);
    button->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    layout->addWidget(button);
    buttons_[i] = button;
    const auto which = static_cast<TNavigateBtn>(i);
    connect(button, &QToolButton::clicked, this, [this, which] { BtnClick(which); });
    visible_.insert(which);
  }
  UpdateButtons();
}

TDBNavigator::~TDBNavigator() { link_.SetDataSource(nullptr); }

void TDBNavigator::SetDataSource(TDataSource* source) {
  link_.SetDataSource(source);
  UpdateButtons();
}

void TDBNavigator::SetVisibleButtons(const TNavButtonSet& buttons) {
  visible_ = buttons;
  for (int i = 0; i < 10; ++i) buttons_[i]->setVisible(visible_.count(static_cast<TNavigateBtn>(i)) > 0);
}

void TDBNavigator::UpdateButtons() {
  TDataSet* dataSet = link_.Active() ? link_.DataSet() : nullptr;
  const bool active = dataSet != nullptr;
  // A read-only link, or a dataset that cannot be modified, disables every editing button and
  // leaves only moving and Refresh.
  const bool canModify = active && !link_.ReadOnly() && dataSet->CanModify();
  const bool editing = active && (dataSet->State() == dsEdit || dataSet->State() == dsInsert);
  const bool up = active && !dataSet->Bof();
  const bool down = active && !dataSet->Eof();
  const bool empty = active && dataSet->IsEmpty();
  // In TNavigateBtn order: First and Prior need not-Bof, Next and Last need not-Eof, Delete needs
  // a non-empty dataset, Edit a browsing one, Post and Cancel an edit or insert, and Refresh only
  // an open dataset.
  const std::array<bool, 10> enabled = {
      up, up, down, down, canModify, canModify && !empty, canModify && !editing,
      canModify && editing, canModify && editing, active};
  for (int i = 0; i < 10; ++i) buttons_[i]->setEnabled(enabled[i]);
}

void TDBNavigator::BtnClick(TNavigateBtn button) {
  TDataSet* dataSet = link_.Active() ? link_.DataSet() : nullptr;
  // A closed or unlinked dataset makes the click do nothing, with no message.
  if (!dataSet) return;
  RunGuarded([&] {
    switch (button) {
      case nbFirst: dataSet->First(); break;
      case nbPrior: dataSet->Prior(); break;
      case nbNext: dataSet->Next(); break;
      case nbLast: dataSet->Last(); break;
      case nbInsert: dataSet->Insert(); break;
      case nbDelete:
        // Deletes only when confirmation is off or the answer is mrYes; any other answer,
        // including closing the box, keeps the record.
        if (!ConfirmDelete || MessageDlg("Törli a rekordot?", mtConfirmation, {mbYes, mbNo}) == mrYes)
          dataSet->Delete();
        break;
      case nbEdit: dataSet->Edit(); break;
      case nbPost: dataSet->Post(); break;
      case nbCancel: dataSet->Cancel(); break;
      case nbRefresh: dataSet->Refresh(); break;
    }
  });
  UpdateButtons();
}

}  // namespace platform
