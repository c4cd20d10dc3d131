// Expressions bound to a real table file (level 7, binary and text fields).
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "engine/expr/field_expr.h"
#include "tests/engine/file/table_test_tables.h"
#include "tests/engine/file/table_test_util.h"

namespace dbf {
namespace {

using testing::CreateTable;
using testing::SetText;
using testing::SetValue;

TEST(FieldExprTableTest, KeysAndFiltersOverALevel7Table) {
  testing::TTempDir dir;
  // The record starts as the table's blank record, so fields that are not set below stay empty.
  auto table = CreateTable(dir.File("szamla.dbf"), xBaseVII,
                           {{"NEV", 'C', 20, 0}, {"SORSZ", 'I', 4, 0}, {"IDO", '@', 8, 0},
                            {"FIZETVE", 'L', 1, 0}, {"AR", 'N', 10, 2}, {"DATUM", 'D', 8, 0},
                            {"MEGJ", 'M', 10, 0}});
  std::vector<uint8_t> record(static_cast<size_t>(table->RecordSize()));
  table->CopyBlankRecord(record.data());
  SetText(*table, record, "NEV", "kov\xC3\xA1""cs");
  SetValue<int32_t>(*table, record, "SORSZ", platform::ftInteger, -7);
  SetValue<double>(*table, record, "IDO", platform::ftDateTime, 40224.5);
  SetValue<int16_t>(*table, record, "FIZETVE", platform::ftBoolean, 1);
  SetValue<double>(*table, record, "AR", platform::ftFloat, 1234.5);
  SetValue<double>(*table, record, "DATUM", platform::ftDate, 40224.0);

  TDbfParser key(table.get());
  key.ParseAndBind("UPPER(NEV)+DTOS(DATUM)+STR(SORSZ,4)");
  EXPECT_EQ(etString, key.ExpressionResultType());
  EXPECT_EQ(-1, key.ExpressionResultLength());
  // NEV is 20 wide, so the upper-cased name (7 bytes, Á taking two) gets 13 padding spaces; DTOS
  // adds 8 digits and STR(SORSZ,4) right-aligns -7 in four places.
  EXPECT_EQ("KOV\xC3\x81""CS" + std::string(13, ' ') + "20100215  -7", std::string(key.EvaluateOnRecord(record.data())));

  key.ParseAndBind("DTOS(IDO)+STR(AR,10,2)");
  EXPECT_STREQ("20100215   1234.50", key.EvaluateOnRecord(record.data()));

  // A lone binary integer field yields its 4 stored bytes rather than text, so the result is
  // copied out as an int32.
  key.ParseAndBind("SORSZ");
  EXPECT_EQ(4, key.ExpressionResultLength());
  int32_t number = 0;
  std::memcpy(&number, key.EvaluateOnRecord(record.data()), 4);
  EXPECT_EQ(-7, number);

  // A memo field cannot be bound as a key.
  EXPECT_THROW(key.ParseAndBind("MEGJ"), EDbfError);

  TDbfFilterParser filter(table.get());
  filter.ApplyStringFieldMode(smAnsiTrim);
  // The record passes although NEV holds the lower-case name padded to 20 bytes, so under
  // smAnsiTrim this comparison ignores both case and padding; clearing FIZETVE alone then makes it
  // fail.
  filter.ParseAndBind("FIZETVE AND NEV = 'KOV\xC3\x81""CS' AND AR > 1000");
  EXPECT_TRUE(filter.RecordPasses(record.data()));
  SetValue<int16_t>(*table, record, "FIZETVE", platform::ftBoolean, 0);
  EXPECT_FALSE(filter.RecordPasses(record.data()));
  // A bare text field is not a condition and is refused.
  EXPECT_THROW(filter.ParseAndBind("NEV"), EParserException);
}

}  // namespace
}  // namespace dbf
