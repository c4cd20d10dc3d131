/*
 * Unit tests for the expression word lists and word classes, built directly without a parser. They
 * cover case-blind and abbreviated name lookup in the general operator list, quote stripping and
 * number reading in constants, and one word shared by two lists through its ShareCount. They also
 * cover the argument limit of functions, growth of the dynamic result buffer, the copying
 * evaluation of string variables and the bracket-balance check of a token collection.
 */
#include "engine/expr/expr_words.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>

#include "engine/expr/operator_words.h"

namespace dbf {
namespace {

TEST(ExprWordsTest, LookupIgnoresAsciiCaseAndFindsAbbreviatedNames) {
  const TExpressList& general = OperatorWords().GeneralWords;
  int32_t position = -1;
  // The short form and the full name, in any ASCII case, lead to the same entry, but the longer
  // prefix "UPPERC" below is refused, so not every prefix counts as an abbreviation.
  for (const char* name : {"upper", "UPPER", "uppercase", "UpperCase"}) {
    ASSERT_TRUE(general.FindName(name, position)) << name;
    EXPECT_EQ("UPPERCASE", general.Word(position)->Name()) << name;
  }
  ASSERT_TRUE(general.FindName("subs", position));
  EXPECT_EQ("SUBSTR", general.Word(position)->Name());
  EXPECT_FALSE(general.FindName("UPPERC", position));
}

TEST(ExprWordsTest, StringConstantsStripOnlyMatchingQuotes) {
  struct Case {
    const char* text;
    const char* value;
  } cases[] = {{"'abc'", "abc"}, {"\"abc\"", "abc"}, {"\"abc'", "\"abc'"}, {"'", ""}, {"''", ""}};
  for (const auto& c : cases) {
    TStringConstant constant(c.text);
    EXPECT_EQ(c.text, constant.Name());
    EXPECT_STREQ(c.value, static_cast<const char*>(constant.ValueAddress())) << c.text;
  }
  EXPECT_EQ("-12", TIntegerConstant(-12).Name());
  // A text with two points throws, while an empty text reads as 0.
  EXPECT_THROW(TFloatConstant("x", "1.2.3"), EParserException);
  EXPECT_EQ(0.0, TFloatConstant("x", "").Value());
}

TEST(ExprWordsTest, SharedWordLivesUntilTheLastListReleasesIt) {
  auto first = std::make_unique<TExpressList>();
  TExpressList second;
  auto* word = new TFunction("F", "", "S", 1, etString, nullptr, "");
  first->InsertSorted(word);
  second.InsertSorted(word);
  // Destroying the first list lowers the count to 1 and leaves the word usable in the second list.
  EXPECT_EQ(2, word->ShareCount);
  first.reset();
  EXPECT_EQ(1, word->ShareCount);
  EXPECT_EQ("F", second.Word(0)->Name());
}

TEST(ExprWordsTest, FunctionWithMoreThanSixArgumentTypesIsRefused) {
  try {
    // Seven type letters exceed the limit of six, so the constructor throws.
    TFunction f("F", "", "IIIIIII", -1, etInteger, nullptr, "");
    FAIL();
  } catch (const EParserException& e) {
    EXPECT_STREQ("Too many arguments", e.what());
  }
}

TEST(DynamicTypeTest, GrowsToTheNextMultipleOf32AndKeepsThePosition) {
  TValueBuffer buffer;
  TDynamicType result(&buffer);
  EXPECT_EQ(32, result.Size());
  buffer.Pos = 30;
  // With 30 of 32 bytes used, 4 more bytes need 34, which rounds up to 64, and the position stays
  // at 30.
  result.EnsureRoom(4);
  EXPECT_EQ(64, result.Size());
  EXPECT_EQ(30, result.Offset());
  result.Rewind();
  result.AppendBytes("AB", 2);
  EXPECT_EQ(2, result.Offset());
  EXPECT_STREQ("AB", result.Start());
}

TEST(ExprWordsTest, StringVariableCopiesItsFixedLengthOrUpToTheNul) {
  const char* text = "AB        \0tail";
  TStringVariable variable("V", &text);
  variable.ApplyStringLength(10);
  EvalRecord record;
  TValueBuffer buffer;
  record.Result = std::make_unique<TDynamicType>(&buffer);
  record.ArgValues[0] = variable.ValueAddress();
  record.ArgValues[1] = variable.StringLengthAddress();
  variable.EvalRoutine()(&record);
  EXPECT_EQ(10, buffer.Pos);
  EXPECT_STREQ("AB        ", buffer.Start());
  // With length -1 the copy runs up to the NUL, which here again gives the 10 bytes before
  // "\0tail".
  variable.ApplyStringLength(-1);
  buffer.Pos = 0;
  variable.EvalRoutine()(&record);
  EXPECT_EQ(10, buffer.Pos);
  EXPECT_TRUE(IsValueCopyWord(&variable));
}

TEST(ExprWordsTest, BracketBalanceIsChecked) {
  TLeftBracket left;
  TExprCollection tokens;
  tokens.Add(&left);
  try {
    tokens.CheckBracketBalance();
    FAIL();
  } catch (const EParserException& e) {
    EXPECT_STREQ("Unequal brackets", e.what());
  }
}

}  // namespace
}  // namespace dbf
