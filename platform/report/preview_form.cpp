/*
 * Shows prepared pages in a dialog, with a toolbar of zoom choices, page navigation, a find box
 * and print, save and close buttons above a scroll area holding one TfrPageView. Every change of
 * page, zoom, window size or find hit ends in ShowPage. ShowPage works out the zoom for the
 * current mode, renders the page at 96 dpi times the zoom and passes the image, with the find
 * hit's rectangle, to the view. A hit is kept as page, item and line indexes and is marked only
 * while its page is shown.
 */
#include "platform/report/preview_form.h"

#include <QComboBox>
#include <QScreen>
#include <QFileDialog>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPrintDialog>
#include <QPrinter>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QSpinBox>
#include <QToolButton>
#include <QVBoxLayout>
#include <algorithm>
#include <tuple>

#include "platform/report/page_renderer.h"
#include "platform/report/print_job.h"
#include "platform/report/report_errors.h"
#include "platform/ui/dialogs.h"
#include "platform/ui/user_texts.h"

namespace platform {

// Paints one page image with the find hit marked.
class TfrPageView : public QWidget {
 public:
  explicit TfrPageView(QWidget* parent) : QWidget(parent) {}
  // The widget is fixed to the image plus kBorder on every side, so the scroll area scrolls over
  // the whole page; a null image leaves a bare 16 x 16 grey border.
  void SetPage(QImage image, QRectF mark) {
    image_ = std::move(image);
    mark_ = mark;
    setFixedSize(image_.size() + QSize(2 * kBorder, 2 * kBorder));
    update();
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.fillRect(rect(), QColor(0x80, 0x80, 0x80));
    p.drawImage(kBorder, kBorder, image_);
    if (!mark_.isNull()) p.fillRect(mark_.translated(kBorder, kBorder), QColor(255, 220, 0, 90));
  }

 private:
  static constexpr int kBorder = 8;
  QImage image_;
  QRectF mark_;
};

namespace {

// At 100% zoom a page draws at 96 pixels per inch, so a page 210 mm wide is about 794 pixels.
constexpr double kScreenDpi = 96;
// Entries 0 and 1 are the two fit modes, which FitWidth and FitPage select by index. Every later
// entry is a number ending in % that ApplyZoomChoice parses.
const char* const kZoomChoices[] = {"Oldalszélesség", "Teljes oldal", "50%", "75%", "100%", "150%", "200%"};

QToolButton* Button(QWidget* parent, const QString& text, const QString& tip) {
  auto* b = new QToolButton(parent);
  b->setText(text);
  b->setToolTip(tip);
  b->setToolButtonStyle(Qt::ToolButtonTextOnly);
  return b;
}

}  // namespace

TfrPreviewForm::TfrPreviewForm(TfrPreparedPages pages, const QString& title, QWidget* parent)
    : QDialog(parent), pages_(std::move(pages)), title_(title) {
  setWindowTitle(title.isEmpty() ? QStringLiteral("Nyomtatási kép") : title);
  setWindowFlag(Qt::WindowMaximizeButtonHint, true);
  // A page's height where the screen has room for it; on a smaller screen (900 pixels, say)
  // no taller than the screen, with room left for the window's frame and title.
  QSize size(900, 1000);
  if (const QScreen* shownOn = screen())
    size = size.boundedTo(shownOn->availableGeometry().size() - QSize(20, 60));
  resize(size);

  auto* bar = new QHBoxLayout;
  zoomBox_ = new QComboBox(this);
  zoomBox_->setObjectName("zoomBox");
  for (const char* z : kZoomChoices) zoomBox_->addItem(QString::fromUtf8(z));
  auto* first = Button(this, "|<", "Első oldal");
  auto* prior = Button(this, "<", "Előző oldal");
  pageBox_ = new QSpinBox(this);
  pageBox_->setObjectName("pageBox");
  // The lower bound of 1 keeps the range valid with no pages, when the label then reads / 0.
  pageBox_->setRange(1, std::max<int>(1, static_cast<int>(pages_.size())));
  pageCountLabel_ = new QLabel(QStringLiteral("/ %1").arg(pages_.size()), this);
  auto* next = Button(this, ">", "Következő oldal");
  auto* last = Button(this, ">|", "Utolsó oldal");
  findEdit_ = new QLineEdit(this);
  findEdit_->setObjectName("findEdit");
  findEdit_->setPlaceholderText("Keresett szöveg");
  findEdit_->setMaximumWidth(180);
  auto* find = new QPushButton("Keresés", this);
  findStatus_ = new QLabel(this);
  auto* print = new QPushButton("Nyomtatás", this);
  print->setObjectName("printButton");
  auto* save = new QPushButton("Mentés PDF-be", this);
  save->setObjectName("saveButton");
  auto* close = new QPushButton("Bezárás", this);
  close->setObjectName("closeButton");
  for (QWidget* w : std::initializer_list<QWidget*>{zoomBox_, first, prior, pageBox_, pageCountLabel_, next, last,
                                                   findEdit_, find, findStatus_})
    bar->addWidget(w);
  bar->addStretch(1);
  bar->addWidget(print);
  bar->addWidget(save);
  bar->addWidget(close);

  scroll_ = new QScrollArea(this);
  scroll_->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
  scroll_->setBackgroundRole(QPalette::Dark);
  view_ = new TfrPageView(scroll_);
  scroll_->setWidget(view_);

  auto* layout = new QVBoxLayout(this);
  layout->addLayout(bar);
  layout->addWidget(scroll_, 1);

  // activated fires only when the user picks an entry, so FitWidth and FitPage setting the index
  // do not call back here. Picking the same entry again reapplies it.
  connect(zoomBox_, &QComboBox::activated, this, [this](int index) { ApplyZoomChoice(index); });
  connect(first, &QToolButton::clicked, this, [this] { SetCurrentPage(0); });
  connect(prior, &QToolButton::clicked, this, [this] { SetCurrentPage(current_ - 1); });
  connect(next, &QToolButton::clicked, this, [this] { SetCurrentPage(current_ + 1); });
  connect(last, &QToolButton::clicked, this, [this] { SetCurrentPage(PageCount() - 1); });
  // ShowPage sets the box with its signals blocked; the check skips a redraw when the value
  // already is the current page.
  connect(pageBox_, &QSpinBox::valueChanged, this, [this](int value) {
    if (value - 1 != current_) SetCurrentPage(value - 1);
  });
  connect(find, &QPushButton::clicked, this, [this] { FindClicked(); });
  connect(findEdit_, &QLineEdit::returnPressed, this, [this] { FindClicked(); });
  connect(print, &QPushButton::clicked, this, [this] { PrintClicked(); });
  connect(save, &QPushButton::clicked, this, [this] { SaveClicked(); });
  connect(close, &QPushButton::clicked, this, &QDialog::accept);
  // With no auto-default button, Return in the find box only triggers returnPressed and does not
  // also press a button such as Close.
  find->setAutoDefault(false);
  print->setAutoDefault(false);
  save->setAutoDefault(false);
  close->setAutoDefault(false);

  // The page area has no real size yet here; in a fit mode showEvent fits again once the window is
  // shown.
  ShowPage();
}

TfrPreviewForm::~TfrPreviewForm() = default;

int TfrPreviewForm::PageCount() const { return static_cast<int>(pages_.size()); }
int TfrPreviewForm::CurrentPage() const { return current_; }
double TfrPreviewForm::ZoomPercent() const { return zoom_; }

void TfrPreviewForm::SetCurrentPage(int index) {
  if (pages_.empty()) return;
  current_ = std::clamp(index, 0, PageCount() - 1);
  ShowPage();
}

void TfrPreviewForm::SetZoomPercent(double percent) {
  zoomMode_ = ZoomMode::Percent;
  zoom_ = std::clamp(percent, 10.0, 800.0);
  ShowPage();
}

void TfrPreviewForm::FitWidth() {
  zoomMode_ = ZoomMode::Width;
  zoomBox_->setCurrentIndex(0);
  ShowPage();
}

void TfrPreviewForm::FitPage() {
  zoomMode_ = ZoomMode::Page;
  zoomBox_->setCurrentIndex(1);
  ShowPage();
}

// A percent entry loses its trailing % before parsing: "150%" gives 150.
void TfrPreviewForm::ApplyZoomChoice(int index) {
  if (index == 0) FitWidth();
  else if (index == 1) FitPage();
  else SetZoomPercent(QString::fromUtf8(kZoomChoices[index]).chopped(1).toDouble());
}

void TfrPreviewForm::resizeEvent(QResizeEvent* event) {
  QDialog::resizeEvent(event);
  if (zoomMode_ != ZoomMode::Percent) ShowPage();
}

void TfrPreviewForm::showEvent(QShowEvent* event) {
  QDialog::showEvent(event);
  // The window's first resize comes before its page area has a size: fit again now.
  if (zoomMode_ != ZoomMode::Percent) ShowPage();
}

void TfrPreviewForm::ShowPage() {
  if (!view_) return;  // a resize before the widgets exist
  if (pages_.empty()) {
    view_->SetPage(QImage(), QRectF());
    return;
  }
  const TfrPreparedPage& page = pages_[static_cast<size_t>(current_)];
  const QSize room = scroll_->viewport()->size() - QSize(24, 24);
  const double natWidth = page.width / 25.4 * kScreenDpi, natHeight = page.height / 25.4 * kScreenDpi;
  if (zoomMode_ == ZoomMode::Width) {
    // Take a viewport 900 pixels wide: it leaves 876, and a 210 mm page is 793.7 px at 100%, so
    // zoom is about 110.4%. When the page at that zoom is taller than the room and no scroll bar
    // shows yet, the zoom is fitted again to the width less the bar's.
    zoom_ = std::max(10.0, room.width() / natWidth * 100);
    // A page taller than the window brings a vertical scroll bar, which takes its width.
    const QScrollBar* bar = scroll_->verticalScrollBar();
    if (!bar->isVisible() && natHeight * zoom_ / 100 > room.height())
      zoom_ = std::max(10.0, (room.width() - bar->sizeHint().width()) / natWidth * 100);
  }
  // The smaller of the two ratios makes the whole page fit both ways, never below 10%.
  if (zoomMode_ == ZoomMode::Page) zoom_ = std::max(10.0, std::min(room.width() / natWidth, room.height() / natHeight) * 100);
  const double dpi = kScreenDpi * zoom_ / 100;
  QRectF mark;
  // The hit's rectangle spans the text box's full width and one line's height, at that line's top,
  // in image pixels at this dpi. std::get relies on FindText storing only indexes of text items.
  if (hitPage_ == current_) {
    const auto& text = std::get<TfrTextItem>(page.items[static_cast<size_t>(hitItem_)]);
    const double k = dpi / 25.4;
    mark = QRectF(text.box.x() * k, (text.box.y() + text.firstLineTop + hitLine_ * text.lineHeight) * k,
                  text.box.width() * k, text.lineHeight * k);
  }
  view_->SetPage(RenderPageImage(page, dpi), mark);
  // Blocked so that setting the box does not fire valueChanged back into SetCurrentPage.
  const QSignalBlocker block(pageBox_);
  pageBox_->setValue(current_ + 1);
}

bool TfrPreviewForm::FindText(const QString& text) {
  if (text.isEmpty() || pages_.empty()) return false;
  // Every line that holds the text, in reading order; the next one after the last hit wins.
  std::vector<std::tuple<int, int, int>> hits;
  // Collecting by page, then item, then line leaves the hits already sorted as tuples, which
  // upper_bound needs.
  for (int p = 0; p < PageCount(); ++p) {
    const auto& items = pages_[static_cast<size_t>(p)].items;
    for (int i = 0; i < static_cast<int>(items.size()); ++i)
      if (const auto* t = std::get_if<TfrTextItem>(&items[static_cast<size_t>(i)]))
        for (int l = 0; l < t->lines.size(); ++l)
          if (t->lines[l].contains(text, Qt::CaseInsensitive)) hits.emplace_back(p, i, l);
  }
  if (hits.empty()) return false;
  // With no hit yet, the search starts before item 0 of the current page, so a hit on that page
  // itself is found. After a hit it takes the next one and wraps past the last: with hits (0,3,0)
  // and (2,1,1), the search after (2,1,1) gives (0,3,0).
  const auto from = hitPage_ >= 0 ? std::make_tuple(hitPage_, hitItem_, hitLine_) : std::make_tuple(current_, -1, -1);
  auto next = std::upper_bound(hits.begin(), hits.end(), from);
  if (next == hits.end()) next = hits.begin();
  std::tie(hitPage_, hitItem_, hitLine_) = *next;
  current_ = hitPage_;
  ShowPage();
  return true;
}

void TfrPreviewForm::FindClicked() {
  findStatus_->setText(FindText(findEdit_->text()) ? QString() : QStringLiteral("Nem található"));
}

void TfrPreviewForm::SaveToPdf(const QString& fileName) const {
  SavePagesToPdf(pages_, fileName.toStdString(), title_.toStdString());
}

// The dialog opens with all pages as its range. A chosen range is clipped to the page count and
// turned into 0-based indexes, as is the current-page choice.
void TfrPreviewForm::PrintClicked() {
  if (pages_.empty()) return;
  QPrinter printer(QPrinter::HighResolution);
  printer.setDocName(title_);
  printer.setFromTo(1, PageCount());
  QPrintDialog dialog(&printer, this);
  dialog.setMinMax(1, PageCount());
  if (dialog.exec() != QDialog::Accepted) return;
  std::vector<int> indexes;
  if (printer.printRange() == QPrinter::PageRange) {
    for (int p = printer.fromPage(); p <= printer.toPage() && p <= PageCount(); ++p) indexes.push_back(p - 1);
  } else if (printer.printRange() == QPrinter::CurrentPage) {
    indexes.push_back(current_);
  } else {
    for (int p = 0; p < PageCount(); ++p) indexes.push_back(p);
  }
  try {
    PrintOnChosenPrinter(printer, pages_, indexes);
  } catch (const EReportError& e) {
    Dialogs().ShowError("A nyomtatás nem sikerült.", UserText(e));
  }
}

void TfrPreviewForm::SaveClicked() {
  const QString fileName = QFileDialog::getSaveFileName(this, QStringLiteral("Mentés PDF-be"), QString(), QStringLiteral("PDF (*.pdf)"));
  if (fileName.isEmpty()) return;
  try {
    // The extension is added only when missing, in any letter case: "report.PDF" stays as it is.
    SaveToPdf(fileName.endsWith(".pdf", Qt::CaseInsensitive) ? fileName : fileName + ".pdf");
  } catch (const EReportError& e) {
    Dialogs().ShowError("A mentés nem sikerült.", UserText(e));
  }
}

}  // namespace platform
