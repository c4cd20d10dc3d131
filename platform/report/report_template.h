// Report templates (*.lrf): a small XML document of our own, read and edited by hand.
//
//   <report name="Számla" paper="A4" orientation="portrait|landscape"
//           pageWidth="210" pageHeight="297"                  (mm; instead of paper)
//           marginLeft="12" marginTop="10" marginRight="12" marginBottom="10"   (mm)
//           fontFamily="DejaVu Sans" fontSize="9">            (default font, points)
//     <band kind="title|pageHeader|masterData|detailData|summary|pageFooter"
//           height="20" dataset="frDBDataSet2">               (mm; dataset: data bands only)
//       <text x="0" y="0" width="80" height="5"               (mm, relative to the band)
//             fontFamily=".." fontSize="9" bold="true" italic="false"
//             align="left|center|right" valign="top|center|bottom"
//             frame="all|none|left,top,right,bottom" lineWidth="0.2" fill="#e0e0e0"
//             wrap="true" shrink="true" ellipsis="true" hideIfEmpty="true" stretch="true"
//             dataset="frAfaOsszesito">Szöveg [frDBDataSet1."KOD"]</text>
//       <line x1="0" y1="5" x2="186" y2="5" lineWidth="0.3" stretch="true"/>
//       <rect x="0" y="0" width="90" height="30" lineWidth="0.3" fill="#f0f0f0" stretch="true"/>
//       <image x="0" y="0" width="30" height="15" file="logo.png"/>   (file: working directory)
//     </band>
//   </report>
//
// At most one band of each kind; they print in the fixed order of the kinds: the title once on
// the first page, the page header on every page, the master data band once per record of its
// dataset and the detail data band once per detail record after each master record, the
// summary once after the data, the page footer at the foot of every page. With a master data
// band the page header is the head of its table: it stands above the first record of each
// page, so a page that the data does not reach has none (the first page keeps it when there
// is no record at all).
//
// No character of a text is ever cut by its box. A line too wide for its box shrinks the
// text's font ("shrink", on unless the text wraps) down to kMinFontSize; a line still too
// wide there ends in "…" when the text says "ellipsis" (names), and otherwise the text wraps
// at its own size: a figure never loses a digit. A text not meant to wrap that had to is a
// fault of the template's layout, which the layout engine reports (TfrOverflow). A text
// grows to hold its lines, and with it its band, pushing down the objects that start below
// it; "stretch" objects reach the band's grown bottom. "hideIfEmpty" drops each line of a
// text that is blank or whose fields all came out empty, and hides a text left without lines.
// A text with a dataset is written once for every record of that dataset, one under the
// other: side by side, such texts make a table of any length inside one band (the VAT
// summary of an invoice). Text fields: see text_expression.h. Every error names the
// template file.
#pragma once

#include <QImage>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/report/text_expression.h"

namespace platform {

// The smallest size (points) a text shrinks to so that it fits its box.
inline constexpr double kMinFontSize = 6;

enum class TfrBandKind { Title, PageHeader, MasterData, DetailData, Summary, PageFooter };
enum class TfrObjectKind { Text, Line, Rect, Image };
enum class TfrHAlign { Left, Center, Right };
enum class TfrVAlign { Top, Center, Bottom };
enum TfrFrameSide : int { frNone = 0, frLeft = 1, frTop = 2, frRight = 4, frBottom = 8, frAll = 15 };

struct TfrObject {
  TfrObjectKind kind = TfrObjectKind::Text;
  double x = 0, y = 0, width = 0, height = 0;  // text, rect, image; mm within the band
  double x2 = 0, y2 = 0;                       // line end; (x, y) is its start
  // Text.
  std::string text;                            // as written, UTF-8
  std::vector<TfrTextSegment> segments;        // text parsed into fields
  std::string fontFamily;                      // empty: the report's
  double fontSize = 0;                         // 0: the report's
  bool bold = false, italic = false;
  TfrHAlign align = TfrHAlign::Left;
  TfrVAlign valign = TfrVAlign::Top;
  int frame = frNone;                          // TfrFrameSide bits (text, rect: rect is framed always)
  bool wordWrap = false;
  bool shrink = true;                          // a line too wide for the box shrinks the font
  bool ellipsis = false;                       // a line too wide at the smallest size ends in "…"
  bool hideIfEmpty = false;                    // drop lines that are blank or whose fields are all empty
  std::string dataset;                         // repeat the text for every record of this dataset
  // Shared.
  double lineWidth = 0.2;                      // mm
  uint32_t fill = 0;                           // 0xRRGGBB background, used when hasFill
  bool hasFill = false;
  bool stretch = false;                        // grows with the band
  // Image.
  std::string file;
  QImage image;
};

struct TfrBand {
  TfrBandKind kind = TfrBandKind::Title;
  double height = 0;                           // mm, before growing
  std::string dataset;                         // masterData, detailData
  std::vector<TfrObject> objects;
};

struct TfrTemplate {
  std::string fileName;                        // as loaded, for error messages
  std::string name;                            // the preview window's and PDF's title
  double pageWidth = 210, pageHeight = 297;    // mm, portrait or landscape as given
  double marginLeft = 10, marginTop = 10, marginRight = 10, marginBottom = 10;
  std::string fontFamily = "DejaVu Sans";
  double fontSize = 9;                         // points
  std::vector<TfrBand> bands;

  // The band of a kind, or nullptr.
  const TfrBand* Band(TfrBandKind kind) const;
};

// Loads a template file; raises EReportError naming the file in full when it is missing,
// unreadable, not a regular file, larger than 4 MiB or not a valid template. Image files are
// read relative to the working directory, regular files of at most 16 MiB only.
TfrTemplate LoadTemplate(const std::string& fileName);

// Reads a template from its text; fileName is used in error messages only.
TfrTemplate ParseTemplate(std::string_view xml, const std::string& fileName);

// The band kind's name as written in templates ("masterData").
const char* BandKindName(TfrBandKind kind);

}  // namespace platform
