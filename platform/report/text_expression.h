// The text of a template's text object: literal text with fields in square brackets.
//
//   [frDBDataSet1."KOD"]            a report dataset's or a named table's current record
//   [frDBDataSet2."EGYSEGAR" #,##0.00]   the same with a number mask or date picture after it
//   [SUM(frDBDataSet1."SZAMLFT") #,##0.00]   total of a field over the data band that walks it
//   [PAGE#] [TOTALPAGES] [LINE#]    page number, page count, record number within its data band
//   [DATE] [DATE yyyy.mm.dd]        today
//   [soka]                          a report variable
//
// A '[' always opens a field; names of datasets, fields and keywords compare without case.
#pragma once

#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace platform {

struct TfrTextSegment {
  enum class Kind { Literal, Field, Sum, Page, TotalPages, Line, Date, Variable };
  Kind kind = Kind::Literal;
  std::string text;     // Literal: the text; Variable: the variable's name
  std::string dataset;  // Field, Sum: the dataset or table name
  std::string field;    // Field, Sum: the field name
  std::string format;   // mask or picture, may be empty
};

// A syntax error in a text; the loader adds the file name.
class ETextExpressionError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Splits a text into literal and field segments; raises ETextExpressionError on bad syntax.
std::vector<TfrTextSegment> ParseTextExpression(std::string_view text);

}  // namespace platform
