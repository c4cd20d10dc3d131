// TDBNavigator: a row of buttons that move and edit the dataset of a data source. The form
// chooses which buttons it shows; each is enabled by the dataset's state (no moving back at
// the beginning, post and cancel only while editing, nothing while the dataset is closed).
#pragma once

#include <QWidget>
#include <array>
#include <set>

#include "platform/dataset/data_link.h"

class QToolButton;

namespace platform {

enum TNavigateBtn { nbFirst, nbPrior, nbNext, nbLast, nbInsert, nbDelete, nbEdit, nbPost,
                    nbCancel, nbRefresh };
using TNavButtonSet = std::set<TNavigateBtn>;

class TDBNavigator : public QWidget {
  Q_OBJECT

 public:
  explicit TDBNavigator(QWidget* parent = nullptr);
  ~TDBNavigator() override;

  TDataSource* DataSource() const { return link_.DataSource(); }
  void SetDataSource(TDataSource* source);
  // The buttons shown, left to right in TNavigateBtn order. Default: all.
  const TNavButtonSet& VisibleButtons() const { return visible_; }
  void SetVisibleButtons(const TNavButtonSet& buttons);
  // Delete asks first ("Törli a rekordot?"); default on.
  bool ConfirmDelete = true;
  // Does what the button does (errors are shown, not thrown).
  void BtnClick(TNavigateBtn button);
  QToolButton* Button(TNavigateBtn button) const { return buttons_[button]; }
  // Recomputes the enabled state of the buttons.
  void UpdateButtons();

 private:
  class Link : public TDataLink {
   public:
    explicit Link(TDBNavigator& owner) : owner_(owner) {}
   protected:
    void ActiveChanged() override { owner_.UpdateButtons(); }
    void DataSetChanged() override { owner_.UpdateButtons(); }
    void EditingChanged() override { owner_.UpdateButtons(); }
   private:
    TDBNavigator& owner_;
  };

  Link link_{*this};
  std::array<QToolButton*, 10> buttons_{};
  TNavButtonSet visible_;
};

}  // namespace platform
