// Fuzzes the expression compiler and evaluator: random expression texts compiled
// against a small table (C, N, D, L fields and more) and evaluated on random records.
// Input: byte 0 = settings (case, partial match, string mode, code page), then the
// expression text up to the first newline, then the record bytes.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

#include "engine/expr/field_expr.h"
#include "tests/engine/expr/expr_test_table.h"

namespace {

void TouchResult(dbf::TDbfParser& parser, const char* result) {
  if (result == nullptr) return;
  volatile char sink = 0;
  const int32_t length = parser.ExpressionResultLength();
  switch (parser.ExpressionResultType()) {
    case dbf::etString:
      if (length >= 0) {
        for (int32_t i = 0; i < length; ++i) sink = static_cast<char>(sink ^ result[i]);
      } else {
        sink = static_cast<char>(std::strlen(result));
      }
      break;
    case dbf::etInteger:
    case dbf::etBoolean:
    case dbf::etFloat:
    case dbf::etDateTime:
    case dbf::etLargeInt:
      for (int32_t i = 0; i < (length > 0 ? length : 8); ++i) sink = static_cast<char>(sink ^ result[i]);
      break;
    default:
      break;
  }
  (void)sink;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  const uint8_t settings = data[0];
  const std::string rest(reinterpret_cast<const char*>(data + 1), size - 1);
  const size_t newline = rest.find('\n');
  const std::string text = rest.substr(0, newline);
  const std::string recordBytes = newline == std::string::npos ? std::string() : rest.substr(newline + 1);

  static dbf::testing::ExprTestTable table;
  table.Source.CodePage = (settings & 0x10) ? 852 : ((settings & 0x20) ? 1250 : 1252);
  table.Record.assign(table.Record.size(), ' ');
  std::memcpy(table.Record.data() + 1, recordBytes.data(),
              std::min(recordBytes.size(), table.Record.size() - 1));

  const bool filter = (settings & 0x40) != 0;
  dbf::TDbfParser plain;
  dbf::TDbfFilterParser filterParser;
  dbf::TDbfParser& parser = filter ? filterParser : plain;
  table.Bind(parser);
  try {
    parser.ApplyCaseInsensitive((settings & 0x01) != 0);
    parser.ApplyPartialMatch((settings & 0x02) != 0);
    parser.ApplyStringFieldMode(static_cast<dbf::TStringFieldMode>((settings >> 2) % 3));
    parser.ParseAndBind(text);
    TouchResult(parser, parser.EvaluateOnRecord(table.Record.data()));
    // A second run over the same list, after a mode switch, must work as well.
    parser.ApplyStringFieldMode(static_cast<dbf::TStringFieldMode>(((settings >> 2) + 1) % 3));
    TouchResult(parser, parser.EvaluateOnRecord(table.Record.data()));
  } catch (const dbf::EDbfError&) {
    // Errors in the text, unknown fields and division by zero are all database errors.
  }
  return 0;
}
