/*
 * Turns the text of a report text object into an ordered list of segments. ParseTextExpression
 * walks the text once, gathering plain characters into a literal and cutting each bracketed part
 * out at its first ']'. The literal gathered so far is flushed before each field, so the segments
 * keep the text's order. ParseField decides what a bracket holds by trying, in order, the page and
 * line keywords, DATE, SUM(...), a dataset field and a bare variable name. ReadFieldReference
 * reads the Name.FIELD part that SUM and fields share, and any syntax that fits none of these
 * raises ETextExpressionError with the offending text.
 */
#include "platform/report/text_expression.h"

#include <cctype>

#include "platform/text/text.h"

namespace platform {
namespace {

// Bytes from 0x80 up count as name characters, so the UTF-8 bytes of accented names stay inside a
// name; '#' lets PAGE# and LINE# read as one word.
bool IsNameChar(char c) {
  return std::isalnum(static_cast<unsigned char>(c)) || c == '_' || c == '#' ||
         static_cast<unsigned char>(c) >= 0x80;
}

// Reads Name."FIELD" (or Name.FIELD) at the start of s; returns the characters used, 0 if none.
size_t ReadFieldReference(std::string_view s, std::string& dataset, std::string& field) {
  size_t i = 0;
  while (i < s.size() && IsNameChar(s[i])) ++i;
  // No name, or a name not followed by '.', is not a reference: 0 lets the caller try another
  // reading, while a '.' followed by nothing usable throws below.
  if (i == 0 || i >= s.size() || s[i] != '.') return 0;
  dataset = std::string(s.substr(0, i));
  ++i;
  if (i < s.size() && s[i] == '"') {
    // For frDBDataSet1."KOD" the name ends at 12, the opening quote is at 13 and close is 17, so
    // field is KOD and 18 characters are used.
    const size_t close = s.find('"', i + 1);
    if (close == std::string_view::npos) throw ETextExpressionError("unterminated field name in [" + std::string(s) + "]");
    field = std::string(s.substr(i + 1, close - i - 1));
    i = close + 1;
  } else {
    const size_t start = i;
    while (i < s.size() && IsNameChar(s[i])) ++i;
    field = std::string(s.substr(start, i - start));
  }
  if (field.empty()) throw ETextExpressionError("empty field name in [" + std::string(s) + "]");
  return i;
}

TfrTextSegment ParseField(std::string_view inner) {
  const std::string body = TrimControls(inner);
  if (body.empty()) throw ETextExpressionError("empty field []");
  TfrTextSegment seg;
  size_t wordEnd = 0;
  while (wordEnd < body.size() && IsNameChar(body[wordEnd])) ++wordEnd;
  const std::string word = UpperAscii(std::string_view(body).substr(0, wordEnd));
  const std::string rest = TrimControls(std::string_view(body).substr(wordEnd));

  if (word == "PAGE#" || word == "TOTALPAGES" || word == "LINE#") {
    if (!rest.empty()) throw ETextExpressionError("unexpected text after " + word + " in [" + std::string(body) + "]");
    seg.kind = word == "PAGE#" ? TfrTextSegment::Kind::Page
             : word == "LINE#" ? TfrTextSegment::Kind::Line : TfrTextSegment::Kind::TotalPages;
    return seg;
  }
  // The blank test keeps DATE.x a field of dataset DATE rather than the date with format .x; a tab
  // after DATE does not count, as only ' ' is tested.
  if (word == "DATE" && (rest.empty() || body[wordEnd] == ' ')) {
    seg.kind = TfrTextSegment::Kind::Date;
    seg.format = rest;
    return seg;
  }
  if (word == "SUM" && !rest.empty() && rest.front() == '(') {
    const std::string arg = TrimControls(std::string_view(rest).substr(1));
    const size_t used = ReadFieldReference(arg, seg.dataset, seg.field);
    const std::string after = used ? TrimControls(std::string_view(arg).substr(used)) : std::string();
    if (!used || after.empty() || after.front() != ')')
      throw ETextExpressionError("SUM needs a dataset field, as SUM(name.\"FIELD\"), in [" + std::string(body) + "]");
    seg.kind = TfrTextSegment::Kind::Sum;
    seg.format = TrimControls(std::string_view(after).substr(1));
    return seg;
  }
  if (const size_t used = ReadFieldReference(body, seg.dataset, seg.field)) {
    const std::string_view after = std::string_view(body).substr(used);
    // The format must be set off by whitespace: an unquoted frDBDataSet1.KOD#,##0 reads the field
    // KOD# and then throws at the ','.
    if (!after.empty() && !std::isspace(static_cast<unsigned char>(after.front())))
      throw ETextExpressionError("a format must follow the field after a blank in [" + std::string(body) + "]");
    seg.kind = TfrTextSegment::Kind::Field;
    seg.format = TrimControls(after);
    return seg;
  }
  // Only a body made entirely of name characters is a variable, so SUM with no '(' becomes the
  // variable SUM.
  if (wordEnd == body.size()) {
    seg.kind = TfrTextSegment::Kind::Variable;
    seg.text = std::string(body);
    return seg;
  }
  throw ETextExpressionError("cannot read the field [" + std::string(body) + "]");
}

}  // namespace

// "Page [PAGE#] of [TOTALPAGES]" yields the literal "Page ", Page, the literal " of " and
// TotalPages; an empty text yields no segments.
std::vector<TfrTextSegment> ParseTextExpression(std::string_view text) {
  std::vector<TfrTextSegment> out;
  std::string literal;
  size_t i = 0;
  while (i < text.size()) {
    // A ']' is legal only as the end of a field found below, so one met while scanning literal
    // text is an error.
    if (text[i] == ']') throw ETextExpressionError("']' without '[' in \"" + std::string(text) + "\"");
    if (text[i] != '[') {
      literal += text[i++];
      continue;
    }
    // A quoted field name may hold no ']', so the first one closes the field.
    const size_t close = text.find(']', i + 1);
    if (close == std::string_view::npos) throw ETextExpressionError("'[' without ']' in \"" + std::string(text) + "\"");
    const std::string_view inner = text.substr(i + 1, close - i - 1);
    if (inner.find('[') != std::string_view::npos)
      throw ETextExpressionError("'[' inside a field in \"" + std::string(text) + "\"");
    if (!literal.empty()) {
      TfrTextSegment lit;
      lit.text = std::move(literal);
      out.push_back(std::move(lit));
      // A moved-from string has an unspecified value, so it is cleared before the next literal is
      // gathered.
      literal.clear();
    }
    out.push_back(ParseField(inner));
    i = close + 1;
  }
  if (!literal.empty()) {
    TfrTextSegment lit;
    lit.text = std::move(literal);
    out.push_back(std::move(lit));
  }
  return out;
}

}  // namespace platform
