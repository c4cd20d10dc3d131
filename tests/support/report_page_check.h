// Checks that no character of a prepared report is cut: on the display list (each line
// measured here against its box) and on pages rendered to images, by our renderer and by
// poppler from the PDF (the PDF's text layer keeps characters the page clips, so only an
// image shows a cut). Failures are added to the running test, naming `where`.
#pragma once

#include <string>

#include "platform/report/display_list.h"

namespace kv_test {

// Every line of every text fits its box, measured with the text's own font, and no font is
// smaller than the report engine's minimum unless the template asked for a smaller one.
void ExpectTextsFitTheirBoxes(const platform::TfrPreparedPages& pages, const std::string& where);

// Draws each text of the page alone as the renderer does, and again in a box widened so far
// that nothing in it could be clipped, at a screen's and a printer's resolution; expects the
// two drawings to be the same and the ink to lie inside the text's box.
void ExpectNoTextCutOnImage(const platform::TfrPreparedPage& page, const std::string& where);

// Rasterises page `pageIndex` of a PDF with pdftoppm and, for every text of the prepared page
// that shows a figure (holds a digit), expects the glyphs that the unclipped drawing of the
// text has, each where that drawing puts it: every digit shows. Returns the PNG's path ("" when
// pdftoppm failed, which is a failure too).
std::string ExpectPdfShowsEveryFigure(const std::string& pdf, int pageIndex, const platform::TfrPreparedPage& page,
                                      const std::string& where);

}  // namespace kv_test
