// The preview window: one prepared page at a time with zoom (page width, whole page,
// percentages), page navigation, find text, print with the printer dialog, save as PDF, close.
#pragma once

#include <QDialog>
#include <QImage>
#include <QString>

#include "platform/report/display_list.h"

class QComboBox;
class QLabel;
class QLineEdit;
class QScrollArea;
class QSpinBox;
class QToolButton;

namespace platform {

class TfrPageView;

class TfrPreviewForm : public QDialog {
  Q_OBJECT
 public:
  // The form keeps its own copy of the pages; title is the window's caption.
  TfrPreviewForm(TfrPreparedPages pages, const QString& title, QWidget* parent = nullptr);
  ~TfrPreviewForm() override;

  int PageCount() const;
  // The page shown, from 0.
  int CurrentPage() const;
  void SetCurrentPage(int index);
  // Zoom in per cent of the page's natural size on a 96 dpi screen.
  double ZoomPercent() const;
  void SetZoomPercent(double percent);
  void FitWidth();
  void FitPage();
  // Finds the next line holding the text (without regard to case) after the last hit, wrapping
  // to the first page; shows its page and marks it. False when no line holds it.
  bool FindText(const QString& text);
  // Writes all pages to a PDF file; raises EReportError.
  void SaveToPdf(const QString& fileName) const;

 protected:
  void resizeEvent(QResizeEvent* event) override;
  void showEvent(QShowEvent* event) override;

 private:
  enum class ZoomMode { Percent, Width, Page };
  void ShowPage();
  void ApplyZoomChoice(int index);
  void FindClicked();
  void PrintClicked();
  void SaveClicked();

  TfrPreparedPages pages_;
  QString title_;
  int current_ = 0;
  double zoom_ = 100;
  ZoomMode zoomMode_ = ZoomMode::Width;
  int hitPage_ = -1, hitItem_ = -1, hitLine_ = -1;  // the last find hit
  TfrPageView* view_ = nullptr;
  QScrollArea* scroll_ = nullptr;
  QComboBox* zoomBox_ = nullptr;
  QSpinBox* pageBox_ = nullptr;
  QLabel* pageCountLabel_ = nullptr;
  QLineEdit* findEdit_ = nullptr;
  QLabel* findStatus_ = nullptr;
};

}  // namespace platform
