#include "platform/report/layout_engine.h"

#include <QFontMetricsF>
#include <QHash>
#include <algorithm>
#include <cctype>
#include <cmath>
#include <numeric>
#include <tuple>
#include <unordered_map>

#include "platform/dataset/format_settings.h"
#include "platform/report/report_errors.h"
#include "platform/text/text.h"

namespace platform {
namespace {

// Page numbers are known only when a page or the report is finished: texts carry these marks
// until then.
const QString kPageMark = QStringLiteral("\x01P\x01");
const QString kTotalPagesMark = QStringLiteral("\x01T\x01");
constexpr double kMeasureDpi = kTextDpi;
constexpr double kPaddingX = 0.8;  // mm between a text's box and its lines
constexpr double kPaddingY = 0.3;

double PxToMm(double px) { return px * 25.4 / kMeasureDpi; }

// Widths of texts in one font (px at kMeasureDpi). Shaping a text is what preparing a long
// list spends its time on, so a text is shaped only where the answer is in doubt: its width is
// first summed from the advances of its characters and the kerning of each neighbouring pair,
// each measured by the shaper once for the font. For the Latin letters, figures and
// punctuation that sum is what the shaper gives (pair kerning is all it applies to them) except
// after an "f" that may join the next letter into a ligature; such texts, and texts of other
// scripts, are shaped. A sum within a margin of the room is checked by shaping too, and every
// shaped width is kept for the text's next occurrence.
class TextWidths {
 public:
  explicit TextWidths(const QFont& font) : fm_(font, &TextMeasureDevice()), advances_(kTableChars, -1) {}

  const QFontMetricsF& Metrics() const { return fm_; }

  // The text's width as shaped.
  double Of(const QString& text) {
    if (const auto it = shaped_.constFind(text); it != shaped_.constEnd()) return *it;
    const double width = fm_.horizontalAdvance(text);
    if (shaped_.size() >= kShapedKept) shaped_.clear();  // a bound for lists of unique texts
    shaped_.insert(text, width);
    return width;
  }

  // Whether the text takes at most widthPx.
  bool Fits(const QString& text, double widthPx) {
    const double summed = Summed(text);
    if (summed >= 0) {
      const double margin = 2 + summed / 100;
      if (summed <= widthPx - margin) return true;
      if (summed > widthPx + margin) return false;
    }
    return Of(text) <= widthPx;
  }

 private:
  static constexpr char16_t kTableChars = 0x250;  // Basic Latin to Latin Extended-B
  static constexpr qsizetype kShapedKept = 65536;

  static bool Summable(char16_t c) { return (c >= 0x20 && c < 0x7f) || (c >= 0xa0 && c < kTableChars && c != 0xad); }

  // The sum described above, or -1 where it does not hold.
  double Summed(const QString& text) {
    double sum = 0;
    char16_t previous = 0;
    for (const QChar qc : text) {
      const char16_t c = qc.unicode();
      if (!Summable(c)) return -1;
      if (previous == 'f' && (c == 'f' || c == 'i' || c == 'l')) return -1;
      double& advance = advances_[c];
      if (advance < 0) advance = fm_.horizontalAdvance(QString(qc));
      sum += advance;
      if (previous) sum += Kerning(previous, c);
      previous = c;
    }
    return sum;
  }

  double Kerning(char16_t a, char16_t b) {
    if (a < 0x7f && b < 0x7f) {
      double& kerning = asciiKerning_[(a - 0x20) * 95 + (b - 0x20)];
      if (std::isnan(kerning)) kerning = Pair(a, b);
      return kerning;
    }
    const uint32_t key = uint32_t{a} << 16 | b;
    const auto [it, added] = kerning_.try_emplace(key, 0.0);
    if (added) it->second = Pair(a, b);
    return it->second;
  }

  // What a pair takes beyond its two advances.
  double Pair(char16_t a, char16_t b) {
    const QChar pair[2] = {QChar(a), QChar(b)};
    return fm_.horizontalAdvance(QString(pair, 2)) - advances_[a] - advances_[b];
  }

  QFontMetricsF fm_;
  std::vector<double> advances_;                                                   // by character; -1 until measured
  std::vector<double> asciiKerning_ = std::vector<double>(95 * 95, std::nan(""));  // printable ASCII pairs
  std::unordered_map<uint32_t, double> kerning_;                                   // the other pairs
  QHash<QString, double> shaped_;
};

// The measured fonts of one preparation, shared by the texts that use the same font.
class FontWidths {
 public:
  TextWidths& Of(const QFont& font) {
    auto& widths = fonts_[font.key()];
    if (!widths) widths = std::make_unique<TextWidths>(font);
    return *widths;
  }

 private:
  std::map<QString, std::unique_ptr<TextWidths>> fonts_;
};

// A text object with its font worked out once, and its widths in that font and in the smaller
// sizes it shrank to.
struct PreparedText {
  QFont font;
  TextWidths* widths = nullptr;
  FontWidths* fonts = nullptr;
  double lineHeight = 0;

  QFont FontOf(int tenths) const {
    QFont sized = font;
    sized.setPointSizeF(tenths / 10.0);
    return sized;
  }
  TextWidths& WidthsOf(int tenths) { return fonts->Of(FontOf(tenths)); }
};

// A line as it will read: a page number counts as four digits, as it is not known yet.
QString Shown(const QString& line) {
  if (!line.contains(QChar(1))) return line;
  QString shown = line;
  return shown.replace(kPageMark, QStringLiteral("8888")).replace(kTotalPagesMark, QStringLiteral("8888"));
}

// The widest of the lines, shaped.
double WidestLine(const QStringList& lines, TextWidths& widths) {
  double widest = 0;
  for (const QString& line : lines) widest = std::max(widest, widths.Of(Shown(line)));
  return widest;
}

// Whether every line fits widthPx.
bool AllFit(const QStringList& lines, TextWidths& widths, double widthPx) {
  return std::all_of(lines.begin(), lines.end(),
                     [&](const QString& line) { return widths.Fits(Shown(line), widthPx); });
}

// The length of the longest prefix of text[from..] that fits widthPx, at least one character.
// Gallops (1, 2, 4, ...) and then halves, so that a line costs measurements of about twice its
// own length, whatever remains of the word: a long word wraps in time linear in its length.
qsizetype FittingPrefix(const QString& text, qsizetype from, TextWidths& widths, double widthPx) {
  const qsizetype rest = text.size() - from;
  auto fits = [&](qsizetype n) { return widths.Fits(text.mid(from, n), widthPx); };
  qsizetype fit = 1, over = 2;
  while (over < rest && fits(over)) {
    fit = over;
    over *= 2;
  }
  if (over >= rest) {
    if (fits(rest)) return rest;
    over = rest;
  }
  while (over - fit > 1) {
    const qsizetype mid = (fit + over) / 2;
    (fits(mid) ? fit : over) = mid;
  }
  return fit;
}

QStringList WrapParagraph(const QString& paragraph, TextWidths& widths, double widthPx) {
  if (widths.Fits(paragraph, widthPx)) return {paragraph};
  QStringList lines;
  const QStringList words = paragraph.split(' ');
  QString current;
  for (const QString& word : words) {
    const QString candidate = current.isEmpty() ? word : current + ' ' + word;
    if (current.isEmpty() || widths.Fits(candidate, widthPx)) {
      current = candidate;
    } else {
      lines << current;
      current = word;
    }
    // A word wider than the box breaks between characters: as many as fit (at least one)
    // stay on the line.
    if (current.size() <= 1 || widths.Fits(current, widthPx)) continue;
    qsizetype from = 0;
    for (;;) {
      const qsizetype fit = FittingPrefix(current, from, widths, widthPx);
      if (from + fit == current.size()) break;
      lines << current.mid(from, fit);
      from += fit;
    }
    current = current.mid(from);
  }
  lines << current;
  return lines;
}

// Whether two objects share some of their width (a line's width is its horizontal extent;
// a vertical line shares the width of what it crosses).
bool SharesWidth(const TfrObject& a, const TfrObject& b) {
  auto span = [](const TfrObject& o) {
    return o.kind == TfrObjectKind::Line ? std::pair(std::min(o.x, o.x2), std::max(o.x, o.x2))
                                         : std::pair(o.x, o.x + o.width);
  };
  const auto [aLeft, aRight] = span(a);
  const auto [bLeft, bRight] = span(b);
  const double left = std::max(aLeft, bLeft), right = std::min(aRight, bRight);
  return left < right - 1e-6 || (left <= right + 1e-6 && (aLeft == aRight || bLeft == bRight));
}

// A text's lines in the size that fits them into its box (see report_template.h): one line
// per paragraph in the largest size down to kMinFontSize at which the widest fits, or ended
// in "…", or wrapped in the text's own size. `overflow` gets the width (px) the widest line
// takes at the smallest size when a text not meant to wrap had to, else 0.
struct FittedText {
  QStringList lines;
  QFont font;
  double lineHeight = 0;  // mm
  double overflow = 0;    // px
};

FittedText Fit(const TfrObject& o, const QStringList& paragraphs, PreparedText& pt, double widthPx) {
  FittedText fit;
  fit.font = pt.font;
  fit.lineHeight = pt.lineHeight;
  auto wrapped = [&] {
    QStringList lines;
    for (const QString& paragraph : paragraphs) lines << WrapParagraph(paragraph, *pt.widths, widthPx);
    return lines;
  };
  if (o.wordWrap && !o.shrink) {
    fit.lines = wrapped();
    return fit;
  }
  if (AllFit(paragraphs, *pt.widths, widthPx)) {
    fit.lines = paragraphs;
    return fit;
  }
  double widest = WidestLine(paragraphs, *pt.widths);
  TextWidths* sized = pt.widths;
  const int own = static_cast<int>(std::lround(pt.font.pointSizeF() * 10));
  const int least = std::min(own, static_cast<int>(std::lround(kMinFontSize * 10)));
  if (o.shrink && own > least) {
    // Advances scale with the size (no hinting): start at the proportional size, then step
    // down a tenth of a point while the rounding leaves the widest line too wide.
    int tenths = std::clamp(static_cast<int>(own * widthPx / widest), least, own - 1);
    for (;;) {
      sized = &pt.WidthsOf(tenths);
      widest = WidestLine(paragraphs, *sized);
      if (widest <= widthPx || tenths == least) break;
      --tenths;
    }
    if (widest <= widthPx || o.ellipsis) {
      fit.font = pt.FontOf(tenths);
      fit.lineHeight = PxToMm(sized->Metrics().lineSpacing());
    }
  }
  if (widest <= widthPx) {
    fit.lines = paragraphs;
  } else if (o.ellipsis && !o.wordWrap) {
    for (const QString& paragraph : paragraphs)
      fit.lines << (sized->Fits(paragraph, widthPx) ? paragraph
                                                    : sized->Metrics().elidedText(paragraph, Qt::ElideRight, widthPx));
  } else {
    fit.lines = wrapped();
    if (!o.wordWrap) fit.overflow = widest;
  }
  return fit;
}

}  // namespace

namespace {

// A SUM kept in decimal while every summed value brings its stored digits: many amounts add
// up as they were stored, where a double would lose the cents of a long list's total. Any
// value without plain digits makes it the double sum, as before.
struct ReportSum {
  // Digits a summed value may have on either side of its point, and the largest sum: each
  // value then stays below 10^36, and a sum below 10^36 plus one such value fits 128 bits.
  static constexpr size_t kMaxDigits = 18;
  static constexpr __int128 kLimit = static_cast<__int128>(1'000'000'000'000'000'000) * 1'000'000'000'000'000'000;

  double number = 0;
  bool exact = true;
  __int128 units = 0;  // in 10^-scale
  size_t scale = 0;

  void Add(const TfrValue& v) {
    number += v.number;
    if (!exact) return;
    TDecimalDigits digits;
    exact = ParseDecimalDigits(v.digits, digits) && digits.whole.size() <= kMaxDigits &&
            digits.fraction.size() <= kMaxDigits;
    if (!exact) return;
    // The bound is checked before the sum takes more places: scaling a large sum would
    // overflow first.
    for (; scale < digits.fraction.size(); ++scale) {
      if (units > kLimit / 10 || units < -kLimit / 10) {
        exact = false;
        return;
      }
      units *= 10;
    }
    __int128 value = 0;
    for (char c : digits.whole) value = value * 10 + (c - '0');
    for (size_t i = 0; i < scale; ++i) value = value * 10 + (i < digits.fraction.size() ? digits.fraction[i] - '0' : 0);
    units += digits.negative ? -value : value;
    if (units > kLimit || units < -kLimit) exact = false;  // far beyond any table's field
  }

  // The sum as decimal digits ("-12.5"), "" when it is the double sum.
  std::string Digits() const {
    if (!exact) return {};
    __int128 magnitude = units < 0 ? -units : units;
    std::string text;
    do {
      text.insert(text.begin(), static_cast<char>('0' + static_cast<int>(magnitude % 10)));
      magnitude /= 10;
    } while (magnitude > 0);
    if (text.size() <= scale) text.insert(0, scale + 1 - text.size(), '0');
    if (scale > 0) text.insert(text.size() - scale, ".");
    return units < 0 ? "-" + text : text;
  }
};

}  // namespace

struct TfrLayoutEngine::State {
  TfrPreparedPages pages;
  double y = 0;              // mm, where the next band goes on the current page
  double contentTop = 0;     // mm, below the title and page header of the current page
  bool headerDue = false;    // the page header waits for the first data band of the page
  double bottomLimit = 0;    // mm, above the page footer
  FontWidths fonts;
  std::map<const TfrObject*, PreparedText> texts;
  std::map<std::string, ReportSum> sums;  // "DATASET\x1fFIELD" upper case
  int masterLine = 0, detailLine = 0;
  const TfrBand* currentDataBand = nullptr;
  // Room for laying out one band, kept from band to band (see layoutBand).
  std::vector<FittedText> fitted;
  std::vector<char> hidden;
  std::vector<double> grownHeight, shift;
  std::vector<size_t> order;
};

TfrLayoutEngine::TfrLayoutEngine(const TfrTemplate& report, TFormatSettings settings)
    : report_(report), settings_(std::move(settings)), today_(Date()) {}

TfrLayoutEngine::~TfrLayoutEngine() = default;

void TfrLayoutEngine::AddDataset(TfrDataset* dataset) { datasets_[UpperAscii(dataset->Name())] = dataset; }

void TfrLayoutEngine::SetVariable(const std::string& name, const std::string& value) {
  variables_[UpperAscii(name)] = value;
}

void TfrLayoutEngine::SetToday(TDateTime today) { today_ = today; }

TfrPreparedPages TfrLayoutEngine::Prepare() {
  const std::string& file = report_.fileName;
  auto fail = [&](const std::string& what) -> void {
    throw EReportError("Report template \"" + file + "\": " + what);
  };
  auto find = [&](const std::string& name) -> TfrDataset* {
    auto it = datasets_.find(UpperAscii(name));
    return it == datasets_.end() ? nullptr : it->second;
  };

  // A stored number that is infinite or not a number (a damaged or foreign table) cannot be
  // printed: the user learns which field of which record source holds it.
  auto checkFinite = [&](const std::string& dataset, const std::string& field, double value) {
    if (std::isfinite(value)) return;
    const char* shown = std::isnan(value) ? "nem szám (NaN)" : value > 0 ? "végtelen (inf)" : "mínusz végtelen (-inf)";
    throw EReportError("A(z) \"" + file + "\" jelentés nem készíthető el: a(z) " + dataset + ".\"" + field +
                       "\" mező értéke " + shown + ".");
  };

  // Every name first, so that a wrong template prints nothing at all.
  for (const TfrBand& band : report_.bands) {
    if (!band.dataset.empty()) {
      TfrDataset* ds = find(band.dataset);
      if (!ds) fail("unknown dataset \"" + band.dataset + "\" of the " + BandKindName(band.kind) + " band");
      ds->Open();
    }
    for (const TfrObject& o : band.objects) {
      if (!o.dataset.empty()) {
        TfrDataset* ds = find(o.dataset);
        if (!ds) fail("unknown dataset \"" + o.dataset + "\" of a repeated text");
        ds->Open();
      }
      for (const TfrTextSegment& seg : o.segments) {
        if (seg.kind == TfrTextSegment::Kind::Variable && !variables_.count(UpperAscii(seg.text)))
          fail("unknown name [" + seg.text + "]");
        if (seg.kind != TfrTextSegment::Kind::Field && seg.kind != TfrTextSegment::Kind::Sum) continue;
        TfrDataset* ds = find(seg.dataset);
        if (!ds) fail("unknown dataset or table \"" + seg.dataset + "\" in [" + seg.dataset + ".\"" + seg.field + "\"]");
        ds->Open();
        if (!ds->HasField(seg.field)) fail("unknown field \"" + seg.field + "\" of \"" + seg.dataset + "\"");
      }
    }
  }

  // The source of each field, looked up once: a long list reads its fields many times.
  std::unordered_map<const TfrTextSegment*, TfrDataset*> sources;
  auto sourceOf = [&](const TfrTextSegment& seg) {
    TfrDataset*& ds = sources[&seg];
    if (!ds) ds = find(seg.dataset);
    return ds;
  };

  State st;
  overflows_.clear();
  for (const TfrBand& band : report_.bands)
    for (const TfrObject& o : band.objects) {
      if (o.kind != TfrObjectKind::Text) continue;
      PreparedText& pt = st.texts[&o];
      pt.font = QFont(QString::fromStdString(o.fontFamily.empty() ? report_.fontFamily : o.fontFamily));
      pt.font.setPointSizeF(o.fontSize > 0 ? o.fontSize : report_.fontSize);
      pt.font.setBold(o.bold);
      pt.font.setItalic(o.italic);
      pt.font.setHintingPreference(QFont::PreferNoHinting);
      pt.fonts = &st.fonts;
      pt.widths = &st.fonts.Of(pt.font);
      pt.lineHeight = PxToMm(pt.widths->Metrics().lineSpacing());
    }

  const TfrBand* title = report_.Band(TfrBandKind::Title);
  const TfrBand* header = report_.Band(TfrBandKind::PageHeader);
  const TfrBand* master = report_.Band(TfrBandKind::MasterData);
  const TfrBand* detail = report_.Band(TfrBandKind::DetailData);
  const TfrBand* summary = report_.Band(TfrBandKind::Summary);
  const TfrBand* footer = report_.Band(TfrBandKind::PageFooter);
  const double pageBottom = report_.pageHeight - report_.marginBottom;

  // The text of an object. With hideIfEmpty a line of the text whose fields all came out
  // empty (or that is blank) is left out, and an object left without lines is hidden.
  auto evaluate = [&](const TfrObject& o, bool& hidden) -> QString {
    std::string out, line;
    bool lineHasField = false, lineFilled = false, anyLine = false;
    auto endLine = [&] {
      const bool blank = line.find_first_not_of(" \r") == std::string::npos;
      if (!(o.hideIfEmpty && (blank || (lineHasField && !lineFilled)))) {
        if (anyLine) out += '\n';
        out += line;
        anyLine = true;
      }
      line.clear();
      lineHasField = lineFilled = false;
    };
    auto write = [&] {
      for (const TfrTextSegment& seg : o.segments) {
        std::string part;
        switch (seg.kind) {
          case TfrTextSegment::Kind::Literal:
            for (char c : seg.text) {
              if (c == '\n') endLine();
              else line += c;
            }
            continue;
          case TfrTextSegment::Kind::Field: {
            const TfrValue value = sourceOf(seg)->Value(seg.field);
            if (value.kind == TfrValue::Kind::Number) checkFinite(seg.dataset, seg.field, value.number);
            part = FormatValue(value, seg.format, settings_);
            break;
          }
          case TfrTextSegment::Kind::Sum: {
            const ReportSum& sum = st.sums[UpperAscii(seg.dataset) + '\x1f' + UpperAscii(seg.field)];
            part = FormatValue(TfrValue::Number(sum.number, sum.Digits()), seg.format, settings_);
            break;
          }
          case TfrTextSegment::Kind::Page: part = "\x01P\x01"; break;
          case TfrTextSegment::Kind::TotalPages: part = "\x01T\x01"; break;
          case TfrTextSegment::Kind::Line:
            part = std::to_string(st.currentDataBand && st.currentDataBand->kind == TfrBandKind::DetailData ? st.detailLine : st.masterLine);
            break;
          case TfrTextSegment::Kind::Date: part = FormatValue(TfrValue::Date(today_), seg.format, settings_); break;
          case TfrTextSegment::Kind::Variable: part = variables_[UpperAscii(seg.text)]; break;
        }
        lineHasField = true;
        lineFilled = lineFilled || part.find_first_not_of(' ') != std::string::npos;
        line += part;
      }
      endLine();
    };
    if (o.dataset.empty()) {
      write();
    } else {
      TfrDataset* ds = find(o.dataset);
      for (ds->First(); !ds->Eof(); ds->Next()) write();
    }
    hidden = o.hideIfEmpty && !anyLine;
    return QString::fromUtf8(out.data(), static_cast<qsizetype>(out.size()));
  };

  // Lays a band out with its top at `top` into items, and the texts that did not fit into
  // overflows; returns its grown height. A text that grows (wrapped, listing a dataset, or
  // holding more lines than its box) pushes down every object that starts below its declared
  // bottom; stretching objects then reach down by the band's growth.
  auto layoutBand = [&](const TfrBand& band, double top, std::vector<TfrDisplayItem>& items,
                        std::vector<TfrOverflow>& overflows) -> double {
    const size_t n = band.objects.size();
    std::vector<FittedText>& fitted = st.fitted;
    std::vector<char>& hidden = st.hidden;
    std::vector<double>&grownHeight = st.grownHeight, &shift = st.shift;
    fitted.assign(n, FittedText{});
    hidden.assign(n, 0);
    grownHeight.assign(n, 0.0);
    shift.assign(n, 0.0);
    for (size_t k = 0; k < n; ++k) {
      const TfrObject& o = band.objects[k];
      grownHeight[k] = o.height;
      if (o.kind != TfrObjectKind::Text) continue;
      bool isHidden = false;
      QString text = evaluate(o, isHidden);
      hidden[k] = isHidden;
      if (isHidden) continue;
      text.remove('\r');
      const double widthPx = std::max(0.0, o.width - 2 * kPaddingX) * kMeasureDpi / 25.4;
      fitted[k] = Fit(o, text.contains('\n') ? text.split('\n') : QStringList{text}, st.texts.at(&o), widthPx);
      if (fitted[k].overflow > 0)
        overflows.push_back(
            {static_cast<int>(st.pages.size()), text.toStdString(), PxToMm(fitted[k].overflow), PxToMm(widthPx)});
      grownHeight[k] = std::max(o.height, fitted[k].lines.size() * fitted[k].lineHeight + 2 * kPaddingY);
    }
    // From the top down, each object moves as far down as the bottom of the objects above it
    // moved, counting those that share some of its width: one under another, their growths
    // add up; side by side, the deepest one counts; a column beside does not push.
    std::vector<size_t>& order = st.order;
    order.resize(n);
    std::iota(order.begin(), order.end(), size_t{0});
    std::stable_sort(order.begin(), order.end(), [&](size_t a, size_t b) {
      const TfrObject& x = band.objects[a];
      const TfrObject& y = band.objects[b];
      return x.y < y.y || (x.y == y.y && x.height < y.height);
    });
    double height = band.height;
    for (size_t i = 0; i < n; ++i) {
      const size_t k = order[i];
      const TfrObject& o = band.objects[k];
      for (size_t j = 0; j < i; ++j) {
        const size_t g = order[j];
        const TfrObject& above = band.objects[g];
        if (above.y + above.height <= o.y + 1e-6 && above.y < o.y - 1e-6 && SharesWidth(above, o))
          shift[k] = std::max(shift[k], shift[g] + grownHeight[g] - above.height);
      }
      if (!hidden[k])
        height =
            std::max(height, std::max(o.y, o.y2) + shift[k] + (o.kind == TfrObjectKind::Line ? 0 : grownHeight[k]));
    }
    for (size_t k = 0; k < n; ++k) {
      const TfrObject& o = band.objects[k];
      if (hidden[k]) continue;
      const double x = report_.marginLeft + o.x, y = top + o.y + shift[k];
      // A stretching object reaches the band's bottom; a line's end moves down by the growth.
      const double extra = !o.stretch                      ? 0
                           : o.kind == TfrObjectKind::Line ? std::max(0.0, height - band.height - shift[k])
                                                           : std::max(0.0, height - (o.y + shift[k] + grownHeight[k]));
      switch (o.kind) {
        case TfrObjectKind::Text: {
          FittedText& fit = fitted[k];
          const double boxHeight = grownHeight[k] + extra;
          const double block = fit.lines.size() * fit.lineHeight;
          TfrTextItem item;
          item.box = QRectF(x, y, o.width, boxHeight);
          item.lines = std::move(fit.lines);
          item.lineHeight = fit.lineHeight;
          item.padding = kPaddingX;
          item.firstLineTop = o.valign == TfrVAlign::Top      ? kPaddingY
                              : o.valign == TfrVAlign::Center ? (boxHeight - block) / 2
                                                              : boxHeight - kPaddingY - block;
          item.font = fit.font;
          item.align = o.align;
          item.frame = o.frame;
          item.lineWidth = o.lineWidth;
          item.fill = o.fill;
          item.hasFill = o.hasFill;
          items.emplace_back(std::move(item));
          break;
        }
        case TfrObjectKind::Line: {
          TfrLineItem line;
          line.from = QPointF(x, y);
          line.to = QPointF(report_.marginLeft + o.x2, top + o.y2 + shift[k] + extra);
          line.lineWidth = o.lineWidth;
          items.emplace_back(line);
          break;
        }
        case TfrObjectKind::Rect: {
          TfrRectItem rect;
          rect.box = QRectF(x, y, o.width, o.height + extra);
          rect.lineWidth = o.lineWidth;
          rect.fill = o.fill;
          rect.hasFill = o.hasFill;
          items.emplace_back(rect);
          break;
        }
        case TfrObjectKind::Image: {
          TfrImageItem image;
          image.box = QRectF(x, y, o.width, o.height + extra);
          image.image = o.image;
          items.emplace_back(image);
          break;
        }
      }
    }
    return height;
  };

  // Only what lands on a page counts: a band laid out again after a page break, or to
  // measure it, reports its overflows once.
  auto commit = [&](std::vector<TfrDisplayItem>& items, std::vector<TfrOverflow>& overflows) {
    auto& pageItems = st.pages.back().items;
    for (auto& item : items) pageItems.push_back(std::move(item));
    for (auto& overflow : overflows) overflows_.push_back(std::move(overflow));
  };

  auto placeAt = [&](const TfrBand& band, double top) -> double {
    std::vector<TfrDisplayItem> items;
    std::vector<TfrOverflow> overflows;
    const double h = layoutBand(band, top, items, overflows);
    commit(items, overflows);
    return h;
  };

  auto finishPage = [&]() {
    if (footer) {
      std::vector<TfrDisplayItem> probe;
      std::vector<TfrOverflow> ignored;
      const double h = layoutBand(*footer, 0, probe, ignored);  // its grown height decides where it sits
      placeAt(*footer, pageBottom - h);
    }
    const QString number = QString::number(st.pages.size());
    for (auto& item : st.pages.back().items)
      if (auto* text = std::get_if<TfrTextItem>(&item))
        for (QString& line : text->lines)
          if (line.contains(QChar(1))) line.replace(kPageMark, number);
  };

  // The page header is the head of the data bands' table: with data bands it stands on a
  // page only above the first record placed there, so that a page that holds only what
  // follows the data (the summary of a long invoice) carries no header with no line under it.
  auto startPage = [&](bool first) {
    TfrPreparedPage page;
    page.width = report_.pageWidth;
    page.height = report_.pageHeight;
    st.pages.push_back(std::move(page));
    st.y = report_.marginTop;
    st.bottomLimit = pageBottom - (footer ? footer->height : 0);
    if (first && title) st.y += placeAt(*title, st.y);
    st.headerDue = header != nullptr;
    if (header && !master) {
      st.y += placeAt(*header, st.y);
      st.headerDue = false;
    }
    st.contentTop = st.y;
  };

  // A data band comes with the page header when it is the page's first; the two move to the
  // next page together.
  auto place = [&](const TfrBand& band) {
    const bool data = band.kind == TfrBandKind::MasterData || band.kind == TfrBandKind::DetailData;
    std::vector<TfrDisplayItem> items, headItems;
    std::vector<TfrOverflow> overflows, headOverflows;
    auto layout = [&] {
      double headHeight = 0;
      if (data && st.headerDue) headHeight = layoutBand(*header, st.y, headItems, headOverflows);
      return std::pair(headHeight, layoutBand(band, st.y + headHeight, items, overflows));
    };
    auto [headHeight, h] = layout();
    if (st.y + headHeight + h > st.bottomLimit + 1e-6 && st.y > st.contentTop + 1e-6) {
      finishPage();
      startPage(false);
      items.clear();
      overflows.clear();
      headItems.clear();
      headOverflows.clear();
      std::tie(headHeight, h) = layout();
    }
    if (data && st.headerDue) {
      commit(headItems, headOverflows);
      st.y += headHeight;
      st.headerDue = false;
    }
    commit(items, overflows);
    st.y += h;
  };

  // Each summed field once, however many texts show it.
  std::map<std::string, std::pair<std::string, std::string>> sumFields;  // key -> dataset, field
  for (const TfrBand& band : report_.bands)
    for (const TfrObject& o : band.objects)
      for (const TfrTextSegment& seg : o.segments)
        if (seg.kind == TfrTextSegment::Kind::Sum)
          sumFields[UpperAscii(seg.dataset) + '\x1f' + UpperAscii(seg.field)] = {seg.dataset, seg.field};
  auto accumulate = [&](TfrDataset* ds) {
    for (const auto& [key, ref] : sumFields)
      if (find(ref.first) == ds) {
        const TfrValue v = ds->Value(ref.second);
        if (v.kind != TfrValue::Kind::Number) continue;
        checkFinite(ref.first, ref.second, v.number);
        st.sums[key].Add(v);
      }
  };

  startPage(true);
  if (master) {
    TfrDataset* ds = find(master->dataset);
    st.masterLine = 0;
    for (ds->First(); !ds->Eof(); ds->Next()) {
      ++st.masterLine;
      accumulate(ds);
      st.currentDataBand = master;
      place(*master);
      if (detail) {
        TfrDataset* dds = find(detail->dataset);
        st.detailLine = 0;
        for (dds->First(); !dds->Eof(); dds->Next()) {
          ++st.detailLine;
          accumulate(dds);
          st.currentDataBand = detail;
          place(*detail);
        }
      }
    }
    st.currentDataBand = nullptr;
    // Without any record the table still shows its head on the first page.
    if (st.masterLine == 0 && st.headerDue && st.pages.size() == 1) {
      st.y += placeAt(*header, st.y);
      st.headerDue = false;
    }
  }
  if (summary) place(*summary);
  finishPage();

  const QString total = QString::number(st.pages.size());
  for (auto& page : st.pages)
    for (auto& item : page.items)
      if (auto* text = std::get_if<TfrTextItem>(&item))
        for (QString& line : text->lines)
          if (line.contains(QChar(1))) line.replace(kTotalPagesMark, total);
  return std::move(st.pages);
}

QString TfrPreparedPage::Text() const {
  QStringList out;
  for (const auto& item : items)
    if (const auto* text = std::get_if<TfrTextItem>(&item)) out << text->lines;
  return out.join('\n');
}

const QImage& TextMeasureDevice() {
  static const QImage device = [] {
    QImage image(1, 1, QImage::Format_RGB32);
    const int dpm = static_cast<int>(kTextDpi / 0.0254 + 0.5);
    image.setDotsPerMeterX(dpm);
    image.setDotsPerMeterY(dpm);
    return image;
  }();
  return device;
}

}  // namespace platform
