// The operator and function table, compiler errors and evaluation over a record.
#include <gtest/gtest.h>

#include <clocale>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <string>
#include <vector>

#include "engine/expr/field_expr.h"
#include "engine/expr/operator_words.h"
#include "tests/engine/expr/expr_test_table.h"

namespace dbf {
namespace {

using testing::ExprTestTable;

// "I:42", "F:2.5", "L:10000000000", "B:T", "S:text", "D:40224".
std::string Show(TDbfParser& parser, const uint8_t* record) {
  // The result is raw bytes whose layout depends on ExpressionResultType. Each case copies out the
  // width of its type: 4 bytes for etInteger, 8 for the others. memcpy also copes with an
  // unaligned result buffer.
  const char* r = parser.EvaluateOnRecord(record);
  char text[64];
  switch (parser.ExpressionResultType()) {
    case etInteger: {
      int32_t v;
      std::memcpy(&v, r, 4);
      return "I:" + std::to_string(v);
    }
    case etLargeInt: {
      int64_t v;
      std::memcpy(&v, r, 8);
      return "L:" + std::to_string(v);
    }
    case etFloat:
    case etDateTime: {
      double v;
      std::memcpy(&v, r, 8);
      // %.12g drops a trailing decimal point, so a float of 15.0 shows as "F:15". Doubles above 12
      // significant digits would be rounded in the text.
      std::snprintf(text, sizeof text, "%s:%.12g", parser.ExpressionResultType() == etFloat ? "F" : "D", v);
      return text;
    }
    case etBoolean: return r[0] ? "B:T" : "B:F";
    case etString: {
      // A negative length means the result is NUL-terminated. Otherwise exactly n bytes are taken,
      // because a raw text field is padded and has no terminator.
      const int32_t n = parser.ExpressionResultLength();
      return "S:" + (n >= 0 ? std::string(r, static_cast<size_t>(n)) : std::string(r));
    }
    default: return "?";
  }
}

class ExprEvalTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The fixture's record, which every test reads. Tests that change the table's code page or
    // collation call Bind again so the parser sees the change.
    table.SetText("NEV", "ABC");
    table.SetNumber("SZAM", "42");
    table.SetNumber("AR", "2.50");
    table.SetText("DATUM", "20100215");
    table.SetText("FIZETVE", "T");
    table.SetNumber("NAGY", "10000000000");
    table.SetNumber("KIS", "-5");
    table.Bind(parser);
  }
  std::string Eval(const std::string& text) {
    parser.ParseAndBind(text);
    return Show(parser, table.Record.data());
  }
  // The message of the exception `text` raises, prefixed by its kind.
  std::string ErrorOf(const std::string& text) {
    // The text is evaluated as well as compiled, because a divisor read from the record is only
    // zero at evaluation time.
    try {
      parser.ParseAndBind(text);
      Show(parser, table.Record.data());
    } catch (const EParserException& e) {
      return std::string("parser: ") + e.what();
    } catch (const EDivByZero& e) {
      return std::string("div: ") + e.what();
    } catch (const EExprFieldError& e) {
      // The one kind of error a filter set before the open may have: it only drops the filter.
      return std::string("field: ") + e.what();
    } catch (const EDbfError& e) {
      return std::string("dbf: ") + e.what();
    }
    // Reached only when the text both compiles and evaluates.
    return "no error";
  }

  ExprTestTable table;
  TDbfParser parser;
};

struct Case {
  const char* text;
  const char* expected;
};

TEST_F(ExprEvalTest, ArithmeticForEveryTypePair) {
  const Case cases[] = {
      {"7+2", "I:9"}, {"7-2", "I:5"}, {"7*2", "I:14"}, {"7/2", "I:3"}, {"(0-7)/2", "I:-3"},
      {"SZAM+1", "I:43"}, {"SZAM-50", "I:-8"}, {"SZAM*2", "I:84"}, {"SZAM/5", "I:8"},
      {"KIS*2", "I:-10"},  // a negative 3-digit field keeps its sign
      {"7.5+2", "F:9.5"}, {"2+7.5", "F:9.5"}, {"7.5-2.5", "F:5"}, {"7.5*2", "F:15"},
      {"7/2.0", "F:3.5"}, {"7.0/2", "F:3.5"}, {"AR*SZAM", "F:105"}, {"SZAM/AR", "F:16.8"},
      {"AR-1", "F:1.5"}, {"AR/AR", "F:1"},
      {"NAGY+1", "L:10000000001"}, {"1+NAGY", "L:10000000001"}, {"NAGY-NAGY", "L:0"},
      {"NAGY*2", "L:20000000000"}, {"NAGY/3", "L:3333333333"}, {"SZAM-NAGY", "L:-9999999958"},
      {"NAGY/SZAM", "L:238095238"}, {"NAGY*NAGY", "L:7766279631452241920"},
      {"NAGY+0.5", "F:10000000000.5"}, {"0.5+NAGY", "F:10000000000.5"}, {"NAGY/4.0", "F:2500000000"},
      {"AR*NAGY", "F:25000000000"}, {"NAGY-AR", "F:9999999997.5"},
      {"$1F", "I:31"}, {".5", "F:0.5"}, {"1.5e3", "F:1500"},
      {"NEV+'x'", "S:ABC       x"}, {"'a'+'b'+'c'", "S:abc"}, {"'a'+NEV+'b'", "S:aABC       b"},
  };
  // Streaming the text names the failing case in the report.
  for (const Case& c : cases) EXPECT_EQ(c.expected, Eval(c.text)) << c.text;
}

TEST_F(ExprEvalTest, EveryArithmeticOperatorForEveryTypePair) {
  struct Operand {
    char type;
    const char* text;
    double value;
  } operands[] = {{'I', "SZAM", 42}, {'F', "AR", 2.5}, {'L', "(NAGY/NAGY*6)", 6}};
  int checked = 0;
  for (const Operand& a : operands) {
    for (const Operand& b : operands) {
      for (const char op : {'+', '-', '*', '/'}) {
        // Any float operand makes the result float. Otherwise division truncates toward zero, as
        // in (0-7)/2 giving -3.
        const bool isFloat = a.type == 'F' || b.type == 'F';
        const double x = a.value;
        const double y = b.value;
        double r = op == '+' ? x + y : op == '-' ? x - y : op == '*' ? x * y : x / y;
        if (!isFloat && op == '/') r = std::trunc(r);
        char expected[64];
        if (isFloat) std::snprintf(expected, sizeof expected, "F:%.12g", r);
        else std::snprintf(expected, sizeof expected, "%c:%.0f", a.type == 'I' && b.type == 'I' ? 'I' : 'L', r);
        const std::string text = std::string(a.text) + " " + op + " " + b.text;
        EXPECT_EQ(expected, Eval(text)) << text << " (" << a.type << b.type << ")";
        ++checked;
      }
    }
  }
  // Three operand types squared, times four operators, gives 36 evaluations.
  EXPECT_EQ(9 * 4, checked);
}

TEST_F(ExprEvalTest, NumericComparisonsForEveryTypePairAndOperator) {
  // Operands of each type worth 42 and a smaller value (41, or 41.5 for floats).
  struct Operand {
    char type;
    const char* big;
    const char* small;
    double smallValue;
  } operands[] = {{'I', "SZAM", "41", 41},
                  {'F', "42.0", "41.5", 41.5},
                  {'L', "(NAGY/NAGY*42)", "(NAGY/NAGY*41)", 41}};
  const char* ops[] = {"=", "<", ">", "<=", ">=", "<>"};
  int checked = 0;
  for (const Operand& a : operands) {
    for (const Operand& b : operands) {
      // The three pairings are equal (42 with 42), left larger (42 with the small value) and left
      // smaller, so each operator is seen both true and false.
      const std::pair<std::string, double> lefts[] = {{a.big, 42}, {a.big, 42}, {a.small, a.smallValue}};
      const std::pair<std::string, double> rights[] = {{b.big, 42}, {b.small, b.smallValue}, {b.big, 42}};
      for (int k = 0; k < 3; ++k) {
        for (const char* op : ops) {
          const double x = lefts[k].second;
          const double y = rights[k].second;
          const std::string o = op;
          const bool expected = o == "=" ? x == y : o == "<" ? x < y : o == ">" ? x > y
                              : o == "<=" ? x <= y : o == ">=" ? x >= y : x != y;
          const std::string text = lefts[k].first + " " + o + " " + rights[k].first;
          EXPECT_EQ(expected ? "B:T" : "B:F", Eval(text)) << text << " (" << a.type << b.type << ")";
          ++checked;
        }
      }
    }
  }
  // Nine type pairs, times three pairings, times six operators, gives 162.
  EXPECT_EQ(9 * 3 * 6, checked);
}

TEST_F(ExprEvalTest, LogicalOperators) {
  const Case cases[] = {
      {"NOT FIZETVE", "B:F"},           {"NOT NOT FIZETVE", "B:T"},
      {"FIZETVE AND SZAM = 42", "B:T"}, {"FIZETVE AND SZAM = 41", "B:F"},
      {"SZAM = 41 OR FIZETVE", "B:T"},  {"SZAM = 41 OR SZAM = 40", "B:F"},
      {"NOT SZAM = 41", "B:T"},
      // Comparisons bind tighter than NOT, AND and OR; AND tighter than OR.
      {"SZAM = 42 OR SZAM = 1 AND SZAM = 2", "B:T"}, {"NOT FIZETVE OR FIZETVE", "B:T"},
  };
  // These cases set the precedence: "SZAM = 42 OR (SZAM = 1 AND SZAM = 2)" is true, and "NOT SZAM
  // = 41" negates the whole comparison.
  for (const Case& c : cases) EXPECT_EQ(c.expected, Eval(c.text)) << c.text;
}

TEST_F(ExprEvalTest, Functions) {
  // STR keeps the rightmost digits of an integer that is too wide (1234 in 3 gives "234") but the
  // leftmost of a float (1234.0 gives "123"). Halves round away from zero: 0.5 gives 1 and -2.5
  // gives -3. A SUBSTR start outside the text gives an empty result.
  const Case cases[] = {
      {"STR(3.14159,6,2)", "S:  3.14"}, {"STR(SZAM)", "S:42"},       {"STR(0-42)", "S:-42"},
      {"STR(42,5)", "S:   42"},         {"STR(42,5,2)", "S:   42.00"}, {"STR(1234,3)", "S:234"},
      {"STR(1234.0,3)", "S:123"},       {"STR(0-5,1)", "S:-"},        {"STR(AR,8,1)", "S:     2.5"},
      {"STR(AR)", "S:3"},  // width 18, no decimals: rounded
      {"DTOS(DATUM)", "S:20100215"},    {"STR(0.5)", "S:1"},          {"STR(0-2.5)", "S:-3"},
      {"SUBSTR('ABC',2,5)", "S:BC"},    {"SUBSTR('ABC',4,1)", "S:"},  {"SUBS(NEV,1,2)", "S:AB"},
      {"SUBSTR('ABC',0,2)", "S:"},      {"SUBSTR('ABC',5,1)", "S:"},  {"SUBSTR('ABC',2,0-1)", "S:"},
      {"UPPER('aBc')", "S:ABC"},        {"upper(nev)", "S:ABC       "}, {"LOWER(NEV)", "S:abc       "},
      {"UPPERCASE('x')+LOWERCASE('Y')", "S:Xy"},
  };
  for (const Case& c : cases) EXPECT_EQ(c.expected, Eval(c.text)) << c.text;
}

TEST_F(ExprEvalTest, DtosOfDateTimeZeroAndOfAnEmptyDate) {
  // Adding a number to a date is refused at compile time, not at evaluation.
  EXPECT_EQ("parser: Argument type mismatch", ErrorOf("DATUM+1"));  // no date arithmetic
  table.SetText("DATUM", "");
  EXPECT_EQ("D:0", Eval("DATUM"));  // no value reads as date-time 0
  // The key is eight spaces, the width of a DTOS result.
  EXPECT_EQ("S:        ", Eval("DTOS(DATUM)"));  // as other dBase programs key an empty date
}

struct StringCase {
  bool ignoreCase;
  bool partial;
  const char* text;
  const char* expected;
};

TEST_F(ExprEvalTest, StringComparisonsByCaseAndPartialSetting) {
  const StringCase cases[] = {
      // Whole values, ignoring case (the default).
      {true, false, "'ABC' = 'abc'", "B:T"}, {true, false, "'abc' < 'ABD'", "B:T"},
      {true, false, "'b' > 'A'", "B:T"},     {true, false, "'a' <> 'A'", "B:F"},
      {true, false, "'a' <= 'A'", "B:T"},    {true, false, "'a' >= 'B'", "B:F"},
      {true, false, "'ABC' = 'AB*'", "B:F"}, {true, false, "NEV = 'ABC'", "B:F"},  // raw field: padded
      // Whole values, case-sensitive (byte order in the C locale).
      {false, false, "'ABC' = 'abc'", "B:F"}, {false, false, "'ABC' = 'ABC'", "B:T"},
      {false, false, "'B' < 'a'", "B:T"},     {false, false, "'a' <> 'A'", "B:T"},
      {false, false, "'a' > 'B'", "B:T"},     {false, false, "'' = ''", "B:T"},
      // Wildcards, case-sensitive.
      {false, true, "'ABC' = 'AB*'", "B:T"}, {false, true, "'ABC' = '*BC'", "B:T"},
      {false, true, "'ABC' = '*B*'", "B:T"}, {false, true, "'ABC' = '*'", "B:T"},
      {false, true, "'ABC' = 'ab*'", "B:F"}, {false, true, "'' = ''", "B:T"},
      {false, true, "'AB' = 'ABC*'", "B:F"}, {false, true, "'ABC' = '**'", "B:T"},
      {false, true, "'ABC' = 'ABC'", "B:T"}, {false, true, "'ABC' = 'A*C'", "B:F"},
      // Wildcards, ignoring case.
      {true, true, "'ABC' = '*b*'", "B:T"}, {true, true, "'ABC' = '*x*'", "B:F"},
      {true, true, "'ABC' = 'ab*'", "B:T"}, {true, true, "'ABC' = '*bc'", "B:T"},
      {true, true, "'ABC' = 'abc'", "B:T"},
  };
  for (const StringCase& c : cases) {
    // Each case sets both switches on the same parser, and Eval then parses the text again under
    // them.
    parser.ApplyCaseInsensitive(c.ignoreCase);
    parser.ApplyPartialMatch(c.partial);
    EXPECT_EQ(c.expected, Eval(c.text)) << c.text << " ignoreCase=" << c.ignoreCase
                                        << " partial=" << c.partial;
  }
}

// Each text must fail with exactly the given kind and message. The prefix tells which catch branch
// of ErrorOf took it.
TEST_F(ExprEvalTest, CompilerErrorsCarryTheirTexts) {
  const Case cases[] = {
      {"NEV 'x'", "parser: Missing operator between 'NEV' and ''x''"},
      {"STR(NEV", "parser: Unequal brackets"},
      {"NEV)+(", "parser: Missing closing bracket"},
      {"5 STR", "parser: Operator/function missing"},
      {"NEV(1)", "parser: Missing operator between constant/variable and ("},
      {"(1)(2)", "parser: Missing operator between )("},
      {"(1) 2", "parser: Missing operator between ) and constant/variable"},
      {"'it''s'", "parser: Missing operator between ''it'' and ''s''"},
      {"-5", "parser: Argument type mismatch"},  // no unary minus
      {"5 - -3", "parser: Argument type mismatch"},
      {"5 -", "parser: Argument type mismatch"},
      // A dangling operator is an operator without its operand, not a field.
      {"NOT", "parser: Function or operand has too few arguments"},
      {"SZAM > 0 AND", "parser: Function or operand has too few arguments"},
      {"AND SZAM > 0", "parser: Function or operand has too few arguments"},
      {"FIZETVE OR", "parser: Function or operand has too few arguments"},
      {"NOT NOT", "parser: Function or operand has too few arguments"},
      {"SZAM > 0 NOT", "parser: Function or operand has too few arguments"},  // no postfix negation
      {"FIZETVE NOT", "parser: Function or operand has too few arguments"},
      {"(FIZETVE) NOT", "parser: Function or operand has too few arguments"},
      {"FIZETVE AND NOT", "parser: Function or operand has too few arguments"},
      {"SUBSTR('abc',1)", "parser: Function or operand has too few arguments"},
      {"STR(1,,2)", "parser: Function or operand has too few arguments"},
      {"STR(1,)", "parser: Function or operand has too few arguments"},  // a comma promises more
      {"UPPER(NEV,)", "parser: Function or operand has too few arguments"},
      {"SUBSTR(NEV,1,)", "parser: Function or operand has too few arguments"},
      {"STR(SZAM,(5),)", "parser: Function or operand has too few arguments"},
      {"UPPER(,)", "parser: Function or operand has too few arguments"},
      {"STR('x')", "parser: Argument type mismatch"},
      {"STR(NAGY)", "parser: Argument type mismatch"},
      {"NEV + 1", "parser: Argument type mismatch"},
      {"STR(1,2,3,4)", "parser: Function or operand has too many arguments"},
      {"UPPER(1,2,3,4,5,6,7)", "parser: Function or operand has too many arguments"},
      {"1e5", "parser: '1e5' is not a valid integer value"},
      {"99999999999", "parser: '99999999999' is not a valid integer value"},
      {"()", "parser: Empty expression"},
      {",", "parser: Operator/function missing"},
      {"STR(1) STR(2)", "parser: Operator/function missing"},
      {"XYZ", "field: Index based on unknown field \"XYZ\"."},
      {"XYZ > 0 AND", "field: Index based on unknown field \"XYZ\"."},  // the name comes first
      {"MEGJ", "field: Field \"MEGJ\" is an invalid field type to base index on."},
      {"UPPER(MEGJ)", "field: Field \"MEGJ\" is an invalid field type to base index on."},
      // Functions, operators and constants of other dBase dialects: said what they are.
      {"IIF(FIZETVE,1,0) = 1", "parser: Unknown function 'IIF'"},
      {"TRIM(NEV) = 'ABC'", "parser: Unknown function 'TRIM'"},
      {"upper(trim (NEV))", "parser: Unknown function 'trim'"},
      {"NEV != 'a'", "parser: Unknown operator '!='"},
      {"SZAM == 42", "parser: Unknown operator '=='"},
      {"'B' $ NEV", "parser: Unknown operator '$'"},
      {"'B'$NEV", "parser: Unknown operator '$'"},
      {"FIZETVE && SZAM = 42", "parser: Unknown operator '&&'"},
      {"SZAM # 42", "parser: Unknown operator '#'"},
      {"FIZETVE .AND. SZAM = 42", "parser: Unknown operator '.AND.'"},
      {"SZAM = 1 .or. SZAM = 42", "parser: Unknown operator '.or.'"},
      {".NOT. FIZETVE", "parser: Unknown operator '.NOT.'"},
      {"FIZETVE = .T.", "parser: The expression language has no logical constant '.T.'"},
      {".f.", "parser: The expression language has no logical constant '.f.'"},
  };
  // Every case goes through the same parser, so each failure must also clear whatever the previous
  // case left.
  for (const Case& c : cases) EXPECT_EQ(c.expected, ErrorOf(c.text)) << c.text;
  // After a failure the parser holds nothing.
  EXPECT_FALSE(parser.HasExpression());
  EXPECT_EQ("", parser.ExpressionText());
  EXPECT_EQ(nullptr, parser.EvaluateOnRecord(table.Record.data()));
}

// The most bytes a text expression can give, told from its words (an index key's length):
// never from the value one record happens to give.
TEST_F(ExprEvalTest, TextWidthComesFromTheWords) {
  // Widths follow from the words. STR(SZAM) is 11, enough for -2147483648. A default STR of a
  // float is 18. STR(w,d) takes w+1+d, so 5,2 gives 8. A width or decimals not known at compile
  // time counts as 255, so 4,SZAM gives 4+1+255 = 260. SUBSTR(NEV,9,5) leaves 2 of NEV's 10 bytes,
  // and a non-constant start allows the whole field. Results that are not text report -1.
  const struct {
    const char* text;
    int32_t width;
  } cases[] = {
      {"STR(SZAM)", 11},          {"STR(0-2147483647-1)", 11}, {"STR(AR)", 18},
      {"STR(SZAM,5)", 5},         {"STR(SZAM,5,2)", 8},        {"STR(AR,6,2)", 6},
      {"STR(SZAM,SZAM)", 255},    {"STR(SZAM,4,SZAM)", 260},   {"UPPER(NEV)", 10},
      {"LOWER(NEV)+'x'", 11},     {"DTOS(DATUM)", 8},          {"DTOS(DATUM)+NEV", 18},
      {"SUBSTR(NEV,2,3)", 3},     {"SUBSTR(NEV,9,5)", 2},      {"SUBSTR(NEV,12,1)", 0},
      {"SUBSTR(NEV,SZAM,3)", 10}, {"'abc'+STR(SZAM,3)", 6},    {"SZAM+1", -1},
      {"NEV = 'x'", -1},
  };
  for (const auto& c : cases) {
    parser.ParseAndBind(c.text);
    EXPECT_EQ(parser.CompiledTextWidth(), c.width) << c.text;
    const std::string value = Show(parser, table.Record.data());
    if (c.width < 0) continue;
    // size()-2 drops the "S:" prefix, and the value actually given must fit in the reported width.
    EXPECT_LE(value.size() - 2, size_t(c.width)) << c.text;
  }
}

TEST_F(ExprEvalTest, LongAndDeepExpressionsAreBoundedNotCrashing) {
  std::string sum = "SZAM";
  for (int i = 0; i < 999; ++i) sum += "+1";
  // 42 plus 999 ones gives 1041, so a long chain that stays within the nesting bound still
  // evaluates.
  EXPECT_EQ("I:1041", Eval(sum));
  std::string deep;
  for (int i = 0; i < 5000; ++i) deep += "NOT ";
  // 5000 NOTs and 3000 additions pass the nesting bound and are refused with a parser error rather
  // than deep recursion.
  EXPECT_EQ("parser: Expression nested too deeply", ErrorOf(deep + "FIZETVE"));
  std::string chain = "1";
  for (int i = 0; i < 3000; ++i) chain += "+1";
  EXPECT_EQ("parser: Expression nested too deeply", ErrorOf(chain));
}

TEST_F(ExprEvalTest, LongExpressionsCompileInTimeLinearInTheirLength) {
  // About 2,000 terms each, just below the nesting bound; compiling them once took
  // seconds (every level of the tree looked at the whole range below it again).
  std::string sum = "SZAM", bracketed = "(SZAM)", texts = "UPPER(NEV)", floats = "AR", either = "SZAM = 0";
  // 1990 terms keeps each text just below the nesting bound. The sums are 42*1990, and the text is
  // 1990 copies of the 10-byte UPPER(NEV) after the 2-byte "S:".
  for (int i = 1; i < 1990; ++i) {
    sum += "+SZAM";
    bracketed += "+(SZAM)";
    texts += "+UPPER(NEV)";
    floats += "*1.0";
  }
  // The ORs compare SZAM with 0 to 989. 42 is among them, so the result is true.
  for (int i = 1; i < 990; ++i) either += " OR SZAM = " + std::to_string(i);
  // Processor time, not the clock on the wall: other builds on the machine do not count.
  const std::clock_t start = std::clock();
  EXPECT_EQ("I:" + std::to_string(42 * 1990), Eval(sum));
  EXPECT_EQ("I:" + std::to_string(42 * 1990), Eval(bracketed));
  EXPECT_EQ(1990u * 10 + 2, Eval(texts).size());
  EXPECT_EQ("F:2.5", Eval(floats));
  EXPECT_EQ("B:T", Eval(either));
  const double seconds = double(std::clock() - start) / CLOCKS_PER_SEC;
  // The bound is generous against normal runs, yet a compiler that rescans the range below each
  // tree level would exceed it.
  EXPECT_LT(seconds, 1.5) << "compiling five long expressions took " << seconds << " s of processor time";
}

TEST_F(ExprEvalTest, FoldedTextKeepsEveryCharacter) {
  // A double-quoted constant may hold a single quote. Folding the three constants into one keeps
  // the quote characters at both ends.
  EXPECT_EQ("S:'a'", Eval("\"'\"+'a'+\"'\""));
  EXPECT_EQ("B:T", Eval("\"'\"+'a'+\"'\" = \"'a'\""));
  // No field's name starts with the hex mark: "$" before a name is the substring operator
  // of other dialects.
  EXPECT_EQ("parser: Unknown operator '$'", ErrorOf("$xyz"));
}

TEST(ExprFieldNamesTest, FieldMayShareItsNameWithAFunctionWhenWrittenWithoutBrackets) {
  TDbfFieldDefs defs;
  TDbfFieldDef* def = defs.NewFieldDef();
  // A field named like a function: record byte 0 is skipped and the 4-byte text sits at offset 1.
  def->FieldName = "DTOS";
  def->ApplySize(4);
  def->ApplyNativeFieldType('C');
  def->FieldOffset = 1;
  std::vector<uint8_t> record = {' ', 'a', 'b', 'c', 'd'};
  TDbfParser parser;
  parser.SetFieldSource(&defs, TFieldSource());
  parser.ParseAndBind("DTOS + 'x'");
  // Without a bracket after it, DTOS is read as the field. Inside UPPER(...) it is an argument,
  // and so again the field.
  EXPECT_STREQ("abcdx", parser.EvaluateOnRecord(record.data()));
  parser.ParseAndBind("UPPER(DTOS)");
  EXPECT_STREQ("ABCD", parser.EvaluateOnRecord(record.data()));
}

TEST_F(ExprEvalTest, BracketsAroundTheWholeExpressionAreStripped) {
  // Redundant outer brackets do not change the result or its type.
  EXPECT_EQ("I:42", Eval("(((SZAM)))"));
  EXPECT_EQ("I:84", Eval("(SZAM)+(SZAM)"));
  EXPECT_EQ("I:42", Eval("((SZAM-2)+(2))"));
}

// ---- mended faults ----

TEST_F(ExprEvalTest, MultiplicationBindsTighterAndOperatorsAssociateLeft) {
  // Operators of equal rank group to the left: 10-2-3 is (10-2)-3 = 5, not 11. 100/SZAM/2 is
  // 100/42 = 2, then 1. 1+SZAM/2*3 is 1+21*3 = 64.
  const Case cases[] = {
      {"10-2-3", "I:5"},      {"2*3+4", "I:10"},      {"2+3*4", "I:14"},      {"8/4/2", "I:1"},
      {"SZAM-2-3", "I:37"},   {"100/SZAM/2", "I:1"},  {"SZAM-10+2", "I:34"},  {"2*SZAM-4", "I:80"},
      {"1+SZAM/2*3", "I:64"}, {"(10-2)-3", "I:5"},    {"10-(2-3)", "I:11"},   {"AR*2+1", "F:6"},
      {"'a'+'b'+UPPER('c')", "S:abC"},
  };
  for (const Case& c : cases) EXPECT_EQ(c.expected, Eval(c.text)) << c.text;
}

TEST_F(ExprEvalTest, IntegerDivisionByZeroRaisesAndOverflowWraps) {
  // A database error, so that callers catching those (a filter's moves) catch it too.
  parser.ParseAndBind("SZAM / (SZAM - 42)");
  // The divisor SZAM-42 is zero only for this record, so the error comes at evaluation. A constant
  // divisor is folded and throws during ParseAndBind.
  EXPECT_THROW(parser.EvaluateOnRecord(table.Record.data()), platform::EDatabaseError);
  EXPECT_THROW(parser.ParseAndBind("SZAM + 1 / 0"), EDbfError);
  EXPECT_EQ("div: Division by zero", ErrorOf("1/0"));      // folded while compiling
  EXPECT_EQ("div: Division by zero", ErrorOf("SZAM/0"));
  EXPECT_EQ("div: Division by zero", ErrorOf("NAGY/(SZAM-42)"));
  EXPECT_EQ("div: Division by zero", ErrorOf("AR/0"));
  // 32-bit results wrap: 2147483647+1 and -2147483648 divided by -1 both give -2147483648.
  EXPECT_EQ("I:-2147483648", Eval("2147483647+1"));
  EXPECT_EQ("I:-2147483648", Eval("(0-2147483647-1)/(0-1)"));
  // The expected value is computed in unsigned arithmetic and cast, which wraps modulo 2^32, the
  // same as the engine's integer result.
  EXPECT_EQ("I:" + std::to_string(static_cast<int32_t>(42u * 100000u * 100000u)), Eval("SZAM*100000*100000"));
  EXPECT_EQ("L:" + std::to_string(static_cast<int64_t>(10000000000ull * 10000000000ull * 10000000000ull)),
            Eval("NAGY*NAGY*NAGY"));
}

TEST_F(ExprEvalTest, StrRefusesNegativeOrAbsurdWidthAndDecimals) {
  // Negative width or decimals, a width above 255, decimals of 256 and a width of 2147483647 must
  // all be refused. find() equal to 0 only requires the message to start with the given text.
  const char* texts[] = {"STR(1,0-1)", "STR(SZAM,0-1)", "STR(AR,300)", "STR(AR,10,0-3)",
                         "STR(SZAM,5,256)", "STR(SZAM,2147483647)"};
  for (const char* text : texts)
    EXPECT_EQ(0u, ErrorOf(text).find("parser: STR width or decimals out of range")) << text;
  // 255 itself is accepted and gives exactly 255 bytes.
  EXPECT_EQ(255u, Eval("STR(SZAM,255)").size() - 2);
}

TEST_F(ExprEvalTest, UnterminatedStringIsRefused) {
  EXPECT_EQ("parser: Unterminated string constant", ErrorOf("NEV = 'ABC"));
  EXPECT_EQ("parser: Unterminated string constant", ErrorOf("\"x"));
}

TEST_F(ExprEvalTest, FilterMustBeLogical) {
  // A filter parser accepts only boolean expressions. The refused texts leave it with no
  // expression, and RecordPasses reports the boolean for the record.
  TDbfFilterParser filter;
  table.Bind(filter);
  for (const char* text : {"NEV", "SZAM+1", "UPPER(NEV)", "DATUM"}) {
    EXPECT_THROW(filter.ParseAndBind(text), EParserException) << text;
    EXPECT_FALSE(filter.HasExpression());
  }
  filter.ParseAndBind("FIZETVE");
  EXPECT_TRUE(filter.RecordPasses(table.Record.data()));
  filter.ParseAndBind("SZAM > 50");
  EXPECT_FALSE(filter.RecordPasses(table.Record.data()));
}

TEST_F(ExprEvalTest, UpperAndLowerUseAFixedUtf8Mapping) {
  table.SetText("NEV", "kov\xC3\xA1""cs \xC5\x91");  // kovács ő
  // UPPER and LOWER map the listed multi-byte letters in both directions. A letter whose other
  // case would change its byte length is left as it is.
  EXPECT_EQ("S:KOV\xC3\x81""CS \xC5\x90", Eval("UPPER(NEV)"));
  const std::string lower = "\xC3\xA1\xC3\xA9\xC3\xAD\xC3\xB3\xC3\xB6\xC5\x91\xC3\xBA\xC3\xBC\xC5\xB1";
  const std::string upper = "\xC3\x81\xC3\x89\xC3\x8D\xC3\x93\xC3\x96\xC5\x90\xC3\x9A\xC3\x9C\xC5\xB0";
  EXPECT_EQ("S:" + upper, Eval("UPPER('" + lower + "')"));
  EXPECT_EQ("S:" + lower, Eval("LOWER('" + upper + "')"));
  // Letters whose other case has another byte length, and other bytes, stay.
  EXPECT_EQ("S:\xC3\x9F\xC4\xB1I\xE2\x82\xAC", Eval("UPPER('\xC3\x9F\xC4\xB1i\xE2\x82\xAC')"));
  EXPECT_EQ("S:\xC4\xB0", Eval("LOWER('\xC4\xB0')"));
  // Case-ignoring comparisons use the same mapping.
  table.SetText("NEV", "\xC3\xA1rv\xC3\xADz");
  // Trimming drops the field's padding, so a case-ignoring comparison can match an unpadded
  // constant.
  parser.ApplyStringFieldMode(smAnsiTrim);
  EXPECT_EQ("B:T", Eval("NEV = '\xC3\x81RV\xC3\x8DZ'"));
}

TEST_F(ExprEvalTest, SubstrNeverSplitsAUtf8Character) {
  // SUBSTR counts bytes but never ends or starts inside a character. Bytes 1..2 of 'k' plus a
  // two-byte letter give only "k", and a start on a continuation byte skips it.
  const Case cases[] = {
      {"SUBSTR('k\xC3\xA1r',1,2)", "S:k"},        {"SUBSTR('k\xC3\xA1r',1,3)", "S:k\xC3\xA1"},
      {"SUBSTR('k\xC3\xA1r',3,2)", "S:r"},        {"SUBSTR('\xE2\x82\xAC',1,2)", "S:"},
      // A malformed byte is a character of its own: kept, and the character after it too.
      {"SUBSTR('a\x80\xC5\x91',2,3)", "S:\x80\xC5\x91"}, {"SUBSTR('\xE0\x80\x80x',1,2)", "S:\xE0\x80"},
  };
  for (const Case& c : cases) EXPECT_EQ(c.expected, Eval(c.text)) << c.text;
  // In a single-byte code page every byte is a character.
  table.Source.CodePage = 852;
  table.Bind(parser);
  EXPECT_EQ("S:\xA1", Eval("SUBSTR('k\xC3\xA1r',3,1)"));
}

TEST_F(ExprEvalTest, UpperAndLowerFollowASingleByteCodePage) {
  table.Source.CodePage = 852;
  // Binding again makes the parser take the new code page for case mapping.
  table.Bind(parser);
  table.SetText("NEV", "\xA0\x8B\xFB" "a");  // á ő ű a in code page 852
  // In raw mode the result keeps the field's padding to 10 bytes. Trimmed mode converts to UTF-8
  // and drops the padding.
  EXPECT_EQ("S:\xB5\x8A\xEB" "A      ", Eval("UPPER(NEV)"));
  EXPECT_EQ("S:\xA0\x8B\xFB" "a      ", Eval("LOWER(UPPER(NEV))"));
  // Read converted, the text is the program's UTF-8 and maps as such.
  parser.ApplyStringFieldMode(smAnsiTrim);
  EXPECT_EQ("S:\xC3\x81\xC5\x90\xC5\xB0" "A", Eval("UPPER(NEV)"));

  table.Source.CodePage = 1250;
  // smRaw is set back because the previous block left the parser in trimmed mode.
  table.Bind(parser);
  parser.ApplyStringFieldMode(smRaw);
  table.SetText("NEV", "\xE1\xF5\xFB");
  EXPECT_EQ("S:\xC1\xD5\xDB       ", Eval("UPPER(NEV)"));

  // Cyrillic code page 866: raw bytes, and converted to UTF-8.
  table.Source.CodePage = 866;
  table.Bind(parser);
  table.SetText("NEV", "\xAF\xE0\xA8");  // при
  EXPECT_EQ("S:\x8F\x90\x88       ", Eval("UPPER(NEV)"));
  parser.ApplyStringFieldMode(smAnsiTrim);
  EXPECT_EQ("S:\xD0\x9F\xD0\xA0\xD0\x98", Eval("UPPER(NEV)"));
  EXPECT_EQ("S:\xD0\xBF\xD1\x80\xD0\xB8", Eval("LOWER(UPPER(NEV))"));
  // The application's own tables keep Cyrillic as it is (Latin letters only).
  table.Source.CodePage = 1252;
  table.Bind(parser);
  // Under code page 1252 these bytes pass through UPPER unchanged.
  EXPECT_EQ("S:\xD0\xBF\xD1\x80\xD0\xB8", Eval("UPPER('\xD0\xBF\xD1\x80\xD0\xB8')"));
}

// "<", ">", "<=", ">=" and "<>" between texts follow the table's collation (the order of
// its index keys), never the process's locale; "=" stays equality of the bytes.
TEST_F(ExprEvalTest, TextOrderIsTheTablesCollation) {
  // The process locale is saved and restored, and each locale that can be set must give the same
  // results. A locale that cannot be set is skipped.
  const std::string saved = std::setlocale(LC_COLLATE, nullptr);
  for (const char* locale : {"C", "hu_HU.UTF-8"}) {
    if (!std::setlocale(LC_COLLATE, locale)) continue;  // the locale must change nothing
    SCOPED_TRACE(locale);
    // The Western collation over UTF-8 text: a < A < á < b < B; ö and ő sort with o.
    table.Source.CodePage = 1252;
    table.Source.Collation = CollationForLanguage(88);  // DBWINWE0
    table.Bind(parser);
    parser.ApplyStringFieldMode(smAnsiTrim);
    table.SetText("NEV", "\xC3\x81gi");  // Ági
    const Case western[] = {
        {"'B' < 'b'", "B:F"},   {"'a' < 'B'", "B:T"},  {"'\xC3\xA1' < 'b'", "B:T"}, {"NEV < 'B'", "B:T"},
        {"NEV > 'Agi'", "B:T"}, {"NEV > 'b'", "B:F"},  {"NEV <= '\xC3\x81gi'", "B:T"},
        {"NEV >= 'Ah'", "B:F"}, {"'\xC5\x91r' < 'p'", "B:T"}, {"'a' <> 'A'", "B:T"},
        {"NEV = '\xC3\x81gi'", "B:T"},
    };
    parser.ApplyCaseInsensitive(false);
    // Every comparison here is case-sensitive, yet 'a' < 'B' holds, which byte order alone would
    // not give.
    for (const Case& c : western) EXPECT_EQ(c.expected, Eval(c.text)) << c.text;
    // Ignoring case compares the upper-cased texts in the same order.
    parser.ApplyCaseInsensitive(true);
    EXPECT_EQ("B:T", Eval("'\xC3\xA1' < 'B'"));
    // With case ignored, 'a' and 'A' are equal, so neither is less.
    EXPECT_EQ("B:F", Eval("'a' < 'A'"));
    // A code page 852 table read as program text: weighed in its own bytes again.
    table.Source.CodePage = 852;
    table.Source.Collation = CollationForLanguage(34);  // db852hdc
    table.Bind(parser);
    parser.ApplyCaseInsensitive(false);
    table.SetText("NEV", "\xB5gi");  // Ági in code page 852
    // The field is read in trimmed mode and weighed by the code page 852 collation bound here.
    EXPECT_EQ("B:T", Eval("NEV < 'B'"));
    EXPECT_EQ("B:T", Eval("NEV > 'A'"));
    EXPECT_EQ("B:F", Eval("NEV > 'Z'"));
  }
  // Restoring the locale keeps later tests from running under the one the loop last set.
  std::setlocale(LC_COLLATE, saved.c_str());
}

// ---- field binding ----

TEST_F(ExprEvalTest, BareFieldIsReadFromTheRecordWithoutCompiling) {
  // A bare field name compiles nothing. The result points straight into the record at the field's
  // offset, with the field's raw length of 10.
  parser.ParseAndBind("nev");
  EXPECT_FALSE(parser.HasExpression());
  EXPECT_EQ(etString, parser.ExpressionResultType());
  EXPECT_EQ(10, parser.ExpressionResultLength());
  EXPECT_EQ(reinterpret_cast<const char*>(table.Record.data()) + table.Defs.FindFieldDef("NEV")->FieldOffset,
            parser.EvaluateOnRecord(table.Record.data()));
  parser.ApplyStringFieldMode(smAnsiTrim);
  // In trimmed mode the length becomes -1 and the result is a NUL-terminated copy without padding.
  EXPECT_EQ(-1, parser.ExpressionResultLength());
  EXPECT_STREQ("ABC", parser.EvaluateOnRecord(table.Record.data()));

  struct Length {
    const char* text;
    TExpressionType type;
    int32_t length;
  } lengths[] = {{"SZAM", etInteger, 4}, {"KIS", etInteger, 4}, {"AR", etFloat, 8},
                 {"DATUM", etDateTime, 8}, {"FIZETVE", etBoolean, 1}, {"NAGY", etLargeInt, -1},
                 {"UPPER(NEV)", etString, -1}, {"SZAM+1", etInteger, 4}, {"SZAM=1", etBoolean, 1}};
  // Fixed-width results report their byte size. NAGY, UPPER(NEV) and other texts report -1.
  for (const Length& l : lengths) {
    parser.ParseAndBind(l.text);
    EXPECT_EQ(l.type, parser.ExpressionResultType()) << l.text;
    EXPECT_EQ(l.length, parser.ExpressionResultLength()) << l.text;
  }
}

TEST_F(ExprEvalTest, BlankFieldPassesAnEmptyTextOnlyWhenTrimmed) {
  table.SetText("NEV", "");
  parser.ApplyCaseInsensitive(false);
  parser.ApplyPartialMatch(true);
  parser.ApplyStringFieldMode(smAnsiTrim);
  // A blank field equals '' only after trimming. Raw, it is 10 spaces and does not match.
  EXPECT_EQ("B:T", Eval("nev = ''"));
  parser.ApplyStringFieldMode(smRaw);
  EXPECT_EQ("B:F", Eval("nev = ''"));
}

TEST_F(ExprEvalTest, ChangingTheCaseSettingRebindsTheText) {
  parser.ApplyStringFieldMode(smAnsiTrim);
  parser.ParseAndBind("NEV = 'abc'");
  EXPECT_EQ("B:T", Show(parser, table.Record.data()));
  // Changing the case switch rebinds the expression from its kept text, so the result changes
  // without another ParseAndBind. Partial matching then leaves 'abc' unmatched, because case still
  // counts.
  parser.ApplyCaseInsensitive(false);
  EXPECT_EQ("NEV = 'abc'", parser.ExpressionText());
  EXPECT_EQ("B:F", Show(parser, table.Record.data()));
  parser.ApplyPartialMatch(true);
  EXPECT_EQ("B:F", Show(parser, table.Record.data()));
}

TEST_F(ExprEvalTest, CompiledWordsCanBeInspected) {
  parser.ParseAndBind("LOWER(NEV)");
  // UsesWord tests each compiled word with the given predicate.
  EXPECT_TRUE(parser.UsesWord(IsLowerCaseWord));
  EXPECT_FALSE(parser.UsesWord(IsStringComparisonWord));
  parser.ParseAndBind("NEV <> 'x'");
  EXPECT_TRUE(parser.UsesWord(IsStringComparisonWord));
  parser.ParseAndBind("SZAM = 1");
  EXPECT_FALSE(parser.UsesWord(IsStringComparisonWord));
}

TEST_F(ExprEvalTest, ParserWithoutFieldsKnowsNoNames) {
  TDbfParser bare;
  // The comma operator parses, then shows, inside one EXPECT. With no field source, any name fails
  // with EDbfError.
  EXPECT_EQ("I:3", (bare.ParseAndBind("1+2"), Show(bare, table.Record.data())));
  EXPECT_THROW(bare.ParseAndBind("NEV"), EDbfError);
}

}  // namespace
}  // namespace dbf
