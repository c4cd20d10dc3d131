// Reads the template format drawn in report_template.h, with Qt's XML stream reader.
#include "platform/report/report_template.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QXmlStreamReader>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <set>

#include "platform/report/report_errors.h"

namespace platform {
namespace {

// Templates and their pictures lie in a folder co-workers can write: a link to a device or a
// FIFO there must neither hang a print nor fill the memory.
constexpr size_t kTemplateLimit = 4u << 20;
// 4u << 20 is 4194304 bytes (4 MiB) for a template, and 16u << 20 is 16 MiB for a picture.
constexpr size_t kImageLimit = 16u << 20;

// Missing is kept for ENOENT alone, so the caller can say "not found" apart from other open
// failures.
enum class TReadOutcome { Read, Missing, Directory, NotRegular, TooLarge, Failed };
struct TFileRead {
  TReadOutcome outcome = TReadOutcome::Failed;
  std::string bytes;
  int error = 0;  // errno of a failed open or read
};

// Reads a regular file of at most limit bytes, following a link. Anything else is not read:
// the open itself never waits (a FIFO without a writer), and a device gives no bytes.
TFileRead ReadRegularFile(const std::string& path, size_t limit) {
  // The outcome starts as Failed, so every early return after a failing system call reports Failed
  // with its errno.
  TFileRead result;
  // O_NONBLOCK lets opening a FIFO without a writer return at once. O_NOCTTY keeps a terminal
  // device from becoming the controlling terminal. O_CLOEXEC keeps the descriptor out of child
  // processes.
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
  if (fd < 0) {
    result.error = errno;
    result.outcome = result.error == ENOENT ? TReadOutcome::Missing : TReadOutcome::Failed;
    return result;
  }
  // Closes the descriptor on every return path below.
  struct TClose {
    int fd;
    ~TClose() { ::close(fd); }
  } closeFile{fd};
  // The checks use fstat on the opened descriptor, so they judge the very file that is then read,
  // even if the path is swapped meanwhile.
  struct stat status {};
  if (::fstat(fd, &status) != 0) {
    result.error = errno;
    return result;
  }
  if (S_ISDIR(status.st_mode)) {
    result.outcome = TReadOutcome::Directory;
    return result;
  }
  if (!S_ISREG(status.st_mode)) {
    result.outcome = TReadOutcome::NotRegular;
    return result;
  }
  // This rejects a file that is already too large before any memory is reserved for it.
  if (static_cast<uint64_t>(status.st_size) > limit) {
    result.outcome = TReadOutcome::TooLarge;
    return result;
  }
  // The file may grow while it is read: one byte past the limit tells.
  result.bytes.resize(limit + 1);
  size_t have = 0;
  // Reads until limit + 1 bytes are in or read returns 0 at end of file; a read cut short by a
  // signal (EINTR) is retried.
  while (have < result.bytes.size()) {
    const ssize_t got = ::read(fd, result.bytes.data() + have, result.bytes.size() - have);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) {
      result.error = errno;
      result.bytes.clear();
      return result;
    }
    if (got == 0) break;
    have += static_cast<size_t>(got);
  }
  // Example: with the 4 MiB limit, a file that grew past it after fstat fills all 4194305 bytes,
  // so have > limit and it counts as TooLarge.
  if (have > limit) {
    result.bytes.clear();
    result.outcome = TReadOutcome::TooLarge;
    return result;
  }
  // Shrinks the buffer to the bytes actually read.
  result.bytes.resize(have);
  result.outcome = TReadOutcome::Read;
  return result;
}

struct BandName {
  TfrBandKind kind;
  const char* name;
};
// Maps each band kind to its spelling in templates; ReadBand looks names up here and BandKindName
// looks kinds up.
constexpr BandName kBandNames[] = {
    {TfrBandKind::Title, "title"},         {TfrBandKind::PageHeader, "pageHeader"},
    {TfrBandKind::MasterData, "masterData"}, {TfrBandKind::DetailData, "detailData"},
    {TfrBandKind::Summary, "summary"},     {TfrBandKind::PageFooter, "pageFooter"},
};

// Reads one element's attributes, refusing unknown ones so that a typing error is found.
class Attributes {
 public:
  // Copies the attributes at once, but keeps references to the reader and the file name, so an
  // Attributes must not outlive them. Fail reports the reader's position at the moment it is
  // called.
  Attributes(const QXmlStreamReader& xml, const std::string& fileName)
      : xml_(xml), fileName_(fileName), attributes_(xml.attributes()) {}

  // Each attribute present must appear in names; the first one that does not fails with its own
  // name.
  void Allow(std::initializer_list<const char*> names) const {
    for (const auto& a : attributes_) {
      bool known = false;
      for (const char* n : names) known = known || a.name() == QLatin1String(n);
      if (!known) Fail("unknown attribute \"" + a.name().toString().toStdString() + "\"");
    }
  }
  bool Has(const char* name) const { return attributes_.hasAttribute(QLatin1String(name)); }
  std::string Text(const char* name, const std::string& fallback = {}) const {
    return Has(name) ? attributes_.value(QLatin1String(name)).toString().toStdString() : fallback;
  }
  // Accepts a trimmed decimal within ±10000. For example, " 12.5 " gives 12.5, while "20000" or
  // "abc" fails. A required attribute that is absent fails; an optional one returns fallback.
  double Number(const char* name, double fallback, bool required = false) const {
    if (!Has(name)) {
      if (required) Fail("attribute \"" + std::string(name) + "\" is missing");
      return fallback;
    }
    bool ok = false;
    const double v = attributes_.value(QLatin1String(name)).toString().trimmed().toDouble(&ok);
    if (!ok || v < -10000 || v > 10000)
      Fail("attribute \"" + std::string(name) + "\" is not a number of millimetres or points");
    return v;
  }
  // Accepts true/1/yes and false/0/no in any case after trimming; anything else fails. The final
  // return is never reached because Fail throws.
  bool Flag(const char* name, bool fallback = false) const {
    if (!Has(name)) return fallback;
    const QString v = attributes_.value(QLatin1String(name)).toString().trimmed().toLower();
    if (v == "true" || v == "1" || v == "yes") return true;
    if (v == "false" || v == "0" || v == "no") return false;
    Fail("attribute \"" + std::string(name) + "\" must be true or false");
    return false;
  }
  // One expression, so that the catalogue's source scan reads the whole text.
  [[noreturn]] void Fail(const std::string& what) const {
    throw EReportError("Report template \"" + fileName_ + "\", line " + std::to_string(xml_.lineNumber()) + ": <" +
                       xml_.name().toString().toStdString() + ">: " + what);
  }

 private:
  const QXmlStreamReader& xml_;
  const std::string& fileName_;
  QXmlStreamAttributes attributes_;
};

// Needs exactly "#" plus six hexadecimal digits. For example, "#e0e0e0" gives 0xE0E0E0, while
// "#e0e0e" fails on length and "#e0e0eg" fails on the leftover character.
uint32_t ParseColour(const Attributes& a, const char* name) {
  const std::string v = a.Text(name);
  if (v.size() != 7 || v[0] != '#') a.Fail("attribute \"" + std::string(name) + "\" must be a colour \"#rrggbb\"");
  char* end = nullptr;
  const unsigned long c = std::strtoul(v.c_str() + 1, &end, 16);
  if (*end) a.Fail("attribute \"" + std::string(name) + "\" must be a colour \"#rrggbb\"");
  return static_cast<uint32_t>(c);
}

// An absent or empty frame means no frame, and "all" or "true" gives frAll (15). A list ORs the
// sides, so "left,bottom" gives 1 | 8 = 9. A repeated side changes nothing, while an empty part
// such as the one after "left," fails.
int ParseFrame(const Attributes& a) {
  const QString v = QString::fromStdString(a.Text("frame")).trimmed().toLower();
  if (v == "all" || v == "true") return frAll;
  if (v == "none" || v == "false" || v.isEmpty()) return frNone;
  int sides = 0;
  for (const QString& part : v.split(',')) {
    const QString s = part.trimmed();
    if (s == "left") sides |= frLeft;
    else if (s == "top") sides |= frTop;
    else if (s == "right") sides |= frRight;
    else if (s == "bottom") sides |= frBottom;
    else a.Fail("frame must be all, none or a list of left, top, right, bottom");
  }
  return sides;
}

// All four values are required. Only width and height must be non-negative; x and y may be
// negative within ±10000.
void ReadBox(const Attributes& a, TfrObject& o) {
  o.x = a.Number("x", 0, true);
  o.y = a.Number("y", 0, true);
  o.width = a.Number("width", 0, true);
  o.height = a.Number("height", 0, true);
  if (o.width < 0 || o.height < 0) a.Fail("width and height must not be negative");
}

// lineWidth keeps the object's 0.2 mm unless given, and hasFill is set only when a fill colour is
// written.
void ReadShared(const Attributes& a, TfrObject& o) {
  o.lineWidth = a.Number("lineWidth", o.lineWidth);
  if (a.Has("fill")) {
    o.fill = ParseColour(a, "fill");
    o.hasFill = true;
  }
  o.stretch = a.Flag("stretch");
}

// Every attribute is read before readElementText, because that call moves the reader past the
// closing tag and so changes what Fail would report.
TfrObject ReadText(QXmlStreamReader& xml, const Attributes& a, const std::string& fileName) {
  a.Allow({"x", "y", "width", "height", "fontFamily", "fontSize", "bold", "italic", "align", "valign", "frame",
           "lineWidth", "fill", "wrap", "shrink", "ellipsis", "hideIfEmpty", "stretch", "dataset"});
  TfrObject o;
  o.kind = TfrObjectKind::Text;
  o.dataset = a.Text("dataset");
  ReadBox(a, o);
  ReadShared(a, o);
  o.fontFamily = a.Text("fontFamily");
  o.fontSize = a.Number("fontSize", 0);
  // A fontSize of 0 (absent) means the report's font, so the 1–200 range is checked only when one
  // is written.
  if (a.Has("fontSize") && (o.fontSize < 1 || o.fontSize > 200)) a.Fail("fontSize must be between 1 and 200 points");
  o.bold = a.Flag("bold");
  o.italic = a.Flag("italic");
  const std::string align = a.Text("align", "left");
  if (align == "left") o.align = TfrHAlign::Left;
  else if (align == "center") o.align = TfrHAlign::Center;
  else if (align == "right") o.align = TfrHAlign::Right;
  else a.Fail("align must be left, center or right");
  const std::string valign = a.Text("valign", "top");
  if (valign == "top") o.valign = TfrVAlign::Top;
  else if (valign == "center") o.valign = TfrVAlign::Center;
  else if (valign == "bottom") o.valign = TfrVAlign::Bottom;
  else a.Fail("valign must be top, center or bottom");
  o.frame = ParseFrame(a);
  o.wordWrap = a.Flag("wrap");
  // shrink defaults to the opposite of wrap: a wrapping text keeps its size unless it asks to
  // shrink.
  o.shrink = a.Flag("shrink", !o.wordWrap);
  o.ellipsis = a.Flag("ellipsis");
  o.hideIfEmpty = a.Flag("hideIfEmpty");
  // The start line is saved because, after the text is read, the reader stands at the end tag,
  // while expression errors should point at the element.
  const qint64 line = xml.lineNumber();
  o.text = xml.readElementText(QXmlStreamReader::ErrorOnUnexpectedElement).toStdString();
  // A child element inside a text makes the parser fail; readNextStartElement in ReadBand then
  // stops, and ParseTemplate raises with the parser's message.
  if (xml.hasError()) return o;  // reported by the caller with the parser's message
  try {
    o.segments = ParseTextExpression(o.text);
  } catch (const ETextExpressionError& e) {
    throw EReportError("Report template \"" + fileName + "\", line " + std::to_string(line) + ": " + e.what());
  }
  return o;
}

TfrObject ReadLine(const Attributes& a) {
  a.Allow({"x1", "y1", "x2", "y2", "lineWidth", "stretch"});
  TfrObject o;
  o.kind = TfrObjectKind::Line;
  o.x = a.Number("x1", 0, true);
  o.y = a.Number("y1", 0, true);
  o.x2 = a.Number("x2", 0, true);
  o.y2 = a.Number("y2", 0, true);
  ReadShared(a, o);
  return o;
}

TfrObject ReadRect(const Attributes& a) {
  a.Allow({"x", "y", "width", "height", "lineWidth", "fill", "stretch"});
  TfrObject o;
  o.kind = TfrObjectKind::Rect;
  ReadBox(a, o);
  ReadShared(a, o);
  // A rect takes no frame attribute and is always framed on all four sides.
  o.frame = frAll;
  return o;
}

// The picture is read and decoded at load time, relative to the working directory. A missing,
// unreadable or undecodable file all give the same "missing or not an image" message, while a
// directory, device or FIFO and an oversize file each get their own.
TfrObject ReadImage(const Attributes& a) {
  a.Allow({"x", "y", "width", "height", "file"});
  TfrObject o;
  o.kind = TfrObjectKind::Image;
  ReadBox(a, o);
  o.file = a.Text("file");
  if (o.file.empty()) a.Fail("attribute \"file\" is missing");
  const TFileRead read = ReadRegularFile(o.file, kImageLimit);
  if (read.outcome == TReadOutcome::NotRegular || read.outcome == TReadOutcome::Directory)
    a.Fail("image file \"" + o.file + "\" is not a regular file");
  if (read.outcome == TReadOutcome::TooLarge)
    a.Fail("image file \"" + o.file + "\" is larger than " + std::to_string(kImageLimit) + " bytes");
  if (read.outcome != TReadOutcome::Read ||
      !o.image.loadFromData(reinterpret_cast<const uchar*>(read.bytes.data()), static_cast<int>(read.bytes.size())))
    a.Fail("image file \"" + o.file + "\" is missing or not an image");
  return o;
}

TfrBand ReadBand(QXmlStreamReader& xml, const std::string& fileName) {
  Attributes a(xml, fileName);
  // The band's kind must match one of kBandNames, and height is required and non-negative. Data
  // bands need a dataset, and every other band must have none.
  a.Allow({"kind", "height", "dataset"});
  TfrBand band;
  const std::string kind = a.Text("kind");
  bool known = false;
  for (const auto& b : kBandNames)
    if (kind == b.name) {
      band.kind = b.kind;
      known = true;
    }
  if (!known) a.Fail("unknown band kind \"" + kind + "\"");
  band.height = a.Number("height", 0, true);
  if (band.height < 0) a.Fail("height must not be negative");
  band.dataset = a.Text("dataset");
  const bool isData = band.kind == TfrBandKind::MasterData || band.kind == TfrBandKind::DetailData;
  if (isData && band.dataset.empty()) a.Fail("a data band needs a dataset");
  if (!isData && !band.dataset.empty()) a.Fail("only data bands take a dataset");

  // Walks the band's child elements until its end tag. A text has already consumed its end tag in
  // readElementText, so it skips skipCurrentElement. Line, rect and image use skipCurrentElement,
  // which passes over any content they hold.
  while (xml.readNextStartElement()) {
    Attributes oa(xml, fileName);
    const auto name = xml.name();
    if (name == QLatin1String("text")) {
      band.objects.push_back(ReadText(xml, oa, fileName));
      continue;
    }
    if (name == QLatin1String("line")) band.objects.push_back(ReadLine(oa));
    else if (name == QLatin1String("rect")) band.objects.push_back(ReadRect(oa));
    else if (name == QLatin1String("image")) band.objects.push_back(ReadImage(oa));
    else oa.Fail("unknown object; expected text, line, rect or image");
    xml.skipCurrentElement();
  }
  return band;
}

}  // namespace

// Returns the first band of the kind; ParseTemplate allows at most one of each.
const TfrBand* TfrTemplate::Band(TfrBandKind kind) const {
  for (const auto& b : bands)
    if (b.kind == kind) return &b;
  return nullptr;
}

const char* BandKindName(TfrBandKind kind) {
  for (const auto& b : kBandNames)
    if (b.kind == kind) return b.name;
  return "?";
}

// Whitespace-only text is reported as empty before the XML parser sees it.
TfrTemplate ParseTemplate(std::string_view text, const std::string& fileName) {
  if (text.find_first_not_of(" \t\r\n") == std::string_view::npos)
    throw EReportError("Report template \"" + fileName + "\" is empty");
  QXmlStreamReader xml(QByteArray(text.data(), static_cast<qsizetype>(text.size())));
  TfrTemplate t;
  t.fileName = fileName;
  // No start element and no parser error means the text holds nothing but a prolog or comments.
  if (!xml.readNextStartElement() && !xml.hasError())
    throw EReportError("Report template \"" + fileName + "\" is empty");
  if (!xml.hasError()) {
    if (xml.name() != QLatin1String("report"))
      throw EReportError("Report template \"" + fileName + "\": the document must start with <report>");
    Attributes a(xml, fileName);
    a.Allow({"name", "paper", "orientation", "pageWidth", "pageHeight", "marginLeft", "marginTop",
             "marginRight", "marginBottom", "fontFamily", "fontSize"});
    t.name = a.Text("name");
    // The paper sets default sizes, then explicit pageWidth and pageHeight override them, and
    // landscape swaps last. So A5 landscape gives 210 × 148 mm, and pageWidth 100, pageHeight 200
    // landscape gives 200 × 100.
    const std::string paper = a.Text("paper", "A4");
    if (paper == "A4") { t.pageWidth = 210; t.pageHeight = 297; }
    else if (paper == "A5") { t.pageWidth = 148; t.pageHeight = 210; }
    else if (paper == "Letter") { t.pageWidth = 215.9; t.pageHeight = 279.4; }
    else a.Fail("paper must be A4, A5 or Letter");
    t.pageWidth = a.Number("pageWidth", t.pageWidth);
    t.pageHeight = a.Number("pageHeight", t.pageHeight);
    const std::string orientation = a.Text("orientation", "portrait");
    if (orientation == "landscape") std::swap(t.pageWidth, t.pageHeight);
    else if (orientation != "portrait") a.Fail("orientation must be portrait or landscape");
    t.marginLeft = a.Number("marginLeft", t.marginLeft);
    t.marginTop = a.Number("marginTop", t.marginTop);
    t.marginRight = a.Number("marginRight", t.marginRight);
    t.marginBottom = a.Number("marginBottom", t.marginBottom);
    t.fontFamily = a.Text("fontFamily", t.fontFamily);
    t.fontSize = a.Number("fontSize", t.fontSize);
    if (t.fontSize < 1 || t.fontSize > 200) a.Fail("fontSize must be between 1 and 200 points");
    // Example: on a 210 mm page, marginLeft 100 with marginRight 110 gives 210 ≥ 210 and fails.
    if (t.pageWidth < 20 || t.pageHeight < 20 || t.marginLeft < 0 || t.marginTop < 0 || t.marginRight < 0 ||
        t.marginBottom < 0 || t.marginLeft + t.marginRight >= t.pageWidth ||
        t.marginTop + t.marginBottom >= t.pageHeight)
      a.Fail("the page size and margins leave no room to print");

    // seen holds the kinds met so far; a repeat is reported at the line where that band starts.
    std::set<TfrBandKind> seen;
    while (xml.readNextStartElement()) {
      // Fail throws, so no element other than a band ever reaches ReadBand.
      if (xml.name() != QLatin1String("band")) Attributes(xml, fileName).Fail("unknown element; expected <band>");
      const qint64 line = xml.lineNumber();
      TfrBand band = ReadBand(xml, fileName);
      // A parser error inside the band stops the loop; it is raised once, below, with the parser's
      // line.
      if (xml.hasError()) break;
      if (!seen.insert(band.kind).second)
        throw EReportError("Report template \"" + fileName + "\", line " + std::to_string(line) + ": a second " +
                           BandKindName(band.kind) + " band");
      t.bands.push_back(std::move(band));
    }
    if (!xml.hasError()) {
      while (!xml.atEnd()) xml.readNext();  // anything after </report> is malformed
    }
  }
  if (xml.hasError())
    throw EReportError("Report template \"" + fileName + "\", line " + std::to_string(xml.lineNumber()) + ": " +
                       xml.errorString().toStdString());
  // Each body band must fit with the page header and footer, using heights before any growth.
  // Example: 297 − 10 − 10 = 277 mm usable, header 20 plus footer 15 makes 35, so a 250 mm
  // masterData band (285) fails.
  const double usable = t.pageHeight - t.marginTop - t.marginBottom;
  double fixed = 0;
  for (auto kind : {TfrBandKind::PageHeader, TfrBandKind::PageFooter})
    if (const TfrBand* b = t.Band(kind)) fixed += b->height;
  for (const auto& b : t.bands)
    if (b.kind != TfrBandKind::PageHeader && b.kind != TfrBandKind::PageFooter && fixed + b.height > usable)
      throw EReportError("Report template \"" + fileName + "\": the " + BandKindName(b.kind) +
                         " band does not fit on a page with the page header and footer");
  // A detail band runs after each master record, so it cannot stand without a masterData band.
  if (t.Band(TfrBandKind::DetailData) && !t.Band(TfrBandKind::MasterData))
    throw EReportError("Report template \"" + fileName + "\": a detailData band needs a masterData band");
  return t;
}

TfrTemplate LoadTemplate(const std::string& name) {
  // Named in full: the user is told which folder the program reads it from.
  std::error_code ec;
  // The name is made absolute and normalised, so "dir/./a.lrf" becomes the full path to dir/a.lrf.
  // If that fails, the name is used as given.
  const std::filesystem::path absolute = std::filesystem::absolute(name, ec);
  const std::string fileName = ec ? name : absolute.lexically_normal().string();
  const TFileRead read = ReadRegularFile(fileName, kTemplateLimit);
  // Each read outcome becomes its own message. Failed adds the system's error text when an errno
  // was recorded.
  switch (read.outcome) {
    case TReadOutcome::Read: break;
    case TReadOutcome::Missing: throw EReportError("Report template \"" + fileName + "\" not found");
    case TReadOutcome::Directory:
      throw EReportError("Cannot read report template \"" + fileName + "\": it is a directory");
    case TReadOutcome::NotRegular:
      throw EReportError("Cannot read report template \"" + fileName + "\": it is not a regular file");
    case TReadOutcome::TooLarge:
      throw EReportError("Cannot read report template \"" + fileName + "\": it is larger than " +
                         std::to_string(kTemplateLimit) + " bytes");
    case TReadOutcome::Failed:
      if (read.error == 0) throw EReportError("Cannot read report template \"" + fileName + "\"");
      throw EReportError("Cannot read report template \"" + fileName + "\": " + platform::SystemErrorText(read.error));
  }
  // The full path is passed on, so parse errors name it too.
  return ParseTemplate(read.bytes, fileName);
}

}  // namespace platform
