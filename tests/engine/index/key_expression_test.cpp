// Tags built from key expressions over a real table: key types and lengths, the
// checks on creation, and keys computed from records.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "engine/file/engine_messages.h"
#include "engine/index/index_file.h"
#include "engine/table/table_index_files.h"
#include "tests/engine/file/table_test_tables.h"
#include "tests/support/temp_dir.h"

namespace dbf {
namespace {

namespace fs = std::filesystem;
using dbf::testing::CreateTable;
using dbf::testing::SetText;
using dbf::testing::SetValue;

class KeyExpressionTest : public ::testing::Test {
 protected:
  void SetUp() override {
    table_ = CreateTable((dir_ / "cust.dbf").string(), xBaseVII,
                         {{"NAME", 'C', 30, 0}, {"AMOUNT", 'N', 10, 2}, {"SINCE", 'D', 8, 0}, {"FLAG", 'L', 1, 0}});
    const std::vector<std::pair<std::string, double>> rows = {
        {"Zoltán", 12.5}, {"ábel", -3}, {"Ödön", 0}, {"abel", 1200}, {"Olga", 0.05}, {"Ábel", 7}};
    for (const auto& [name, amount] : rows) {
      std::vector<uint8_t> record(size_t(table_->RecordSize()) + 1);
      table_->CopyBlankRecord(record.data());
      SetText(*table_, record, "NAME", name);
      SetValue(*table_, record, "AMOUNT", platform::ftFloat, amount);
      records_.push_back(record);
      table_->StoreNewRecord(record.data());
    }
    index_ = std::make_unique<TIndexFile>(table_.get());
    index_->AssignFileName((dir_ / "cust.mdx").string());
    index_->SetPagedMode(pfExclusiveCreate);
    index_->SetTableLanguage(88, table_->FileVersion());
    index_->SetCodePage(table_->ActiveCodePage());
    index_->OpenNdxOrMdx();
  }
  void TearDown() override {
    index_.reset();
    table_.reset();
  }

  // Inserts every record's key; answers the records that were refused.
  std::vector<int32_t> IndexAllRecords() {
    std::vector<int32_t> refused;
    for (size_t i = 0; i < records_.size(); ++i) {
      index_->SetOperationRecNo(int32_t(i + 1));
      index_->SetCurrentKey(index_->RecordToKeyBytes(records_[i].data()));
      if (!index_->InsertUserKey()) refused.push_back(int32_t(i + 1));
    }
    return refused;
  }
  std::vector<int32_t> Walk() {
    std::vector<int32_t> out;
    index_->GoToFirstEntry();
    while (index_->StepForwardEntry()) out.push_back(index_->EntryRecordNumber());
    return out;
  }
  std::string ErrorOf(const std::string& expression) {
    try {
      index_->AddIndexTag(expression, "BAD", 0);
    } catch (const EDbfError& e) {
      return e.what();
    }
    return "";
  }

  kv_test::TTempDir tmp_{"kv-keys"};
  fs::path dir_{tmp_.Path()};
  std::unique_ptr<TDbfFile> table_;
  std::unique_ptr<TIndexFile> index_;
  std::vector<std::vector<uint8_t>> records_;
};

TEST_F(KeyExpressionTest, KeyTypesAndLengthsFollowTheExpression) {
  index_->AddIndexTag("NAME", "NAME", 0);
  EXPECT_EQ(index_->TagKeyType(), 'C');
  EXPECT_EQ(index_->TagKeyLength(), 30);
  index_->AddIndexTag("UPPER(NAME)", "UNAME", 0);
  EXPECT_EQ(index_->TagKeyLength(), 30);  // found by evaluating a blank record
  index_->AddIndexTag("AMOUNT", "AMOUNT", ixPrimary | ixExpression);
  EXPECT_EQ(index_->TagKeyType(), 'N');
  EXPECT_EQ(index_->TagKeyLength(), 12);
  EXPECT_EQ(index_->TagUniqueness(), iuDistinct);
  EXPECT_EQ(index_->TagExpressionText(), "AMOUNT");
}

// A text key is as long as the longest text its expression can give; the blank record's
// value (STR of 0 is "0") made STR(QTY) one byte long, and -42 was stored as "-".
TEST(KeyExpressionLength, ComesFromTheExpressionNotTheBlankRecord) {
  kv_test::TTempDir tmp("kv-keylen");
  const fs::path dir = tmp.Path();
  auto table = CreateTable((dir / "t.dbf").string(), xBaseIV,
                           {{"QTY", 'N', 5, 0}, {"AR", 'N', 8, 2}, {"NEV", 'C', 10, 0}, {"D", 'D', 8, 0}});
  std::vector<uint8_t> record(size_t(table->RecordSize()) + 1);
  table->CopyBlankRecord(record.data());
  SetValue(*table, record, "QTY", platform::ftInteger, int32_t{-42});
  SetValue(*table, record, "AR", platform::ftFloat, 3.5);
  SetText(*table, record, "NEV", "ab");
  SetText(*table, record, "D", "20100215");
  TIndexFile index(table.get());
  index.AssignFileName((dir / "t.mdx").string());
  index.SetPagedMode(pfExclusiveCreate);
  index.SetTableLanguage(88, table->FileVersion());
  index.SetCodePage(table->ActiveCodePage());
  index.OpenNdxOrMdx();
  const struct {
    const char* expression;
    std::string key;
  } cases[] = {
      {"STR(QTY)", "-42" + std::string(8, ' ')},
      {"STR(AR)", "4" + std::string(17, ' ')},
      {"STR(QTY,5)", "  -42"},
      {"STR(QTY,5,2)", "  -42.00"},
      {"STR(AR,6,2)", "  3.50"},
      {"UPPER(NEV)+STR(QTY,3)", "AB        -42"},
      {"SUBSTR(NEV,2,3)", "b  "},
      {"DTOS(D)+NEV", "20100215ab        "},
  };
  int n = 0;
  for (const auto& c : cases) {
    index.AddIndexTag(c.expression, "T" + std::to_string(++n), 0);
    ASSERT_EQ(index.TagKeyLength(), int(c.key.size())) << c.expression;
    const uint8_t* key = index.RecordToKeyBytes(record.data());
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(key), c.key.size()), c.key) << c.expression;
  }
}

// Creating an index needs a key expression: without one the call made nothing (and an
// existing tag of that name was dropped) and answered as if it had made the index.
TEST(KeyExpressionLength, CreatingWithoutAnExpressionIsRefused) {
  kv_test::TTempDir tmp("kv-nokey");
  const fs::path dir = tmp.Path();
  auto table = CreateTable((dir / "t.dbf").string(), xBaseIV, {{"KOD", 'C', 5, 0}});
  OpenOrCreateIndex(*table, "KOD", "KOD", true, 0);
  const std::string single = (dir / "single.ndx").string();
  const struct {
    std::string name;
    const char* expression;
  } cases[] = {{"NEW", ""}, {"KOD", ""}, {"KOD", " \t "}, {single, ""}};
  for (const auto& c : cases) {
    try {
      OpenOrCreateIndex(*table, c.name, c.expression, true, 0);
      ADD_FAILURE() << c.name << " created";
    } catch (const EDbfError& e) {
      EXPECT_EQ(std::string(e.what()),
                "Cannot create index \"" + std::string(c.name) + "\": its key expression is empty.");
    }
    EXPECT_NE(IndexFileByName(*table, "KOD"), nullptr) << c.name;  // the tag stays
    EXPECT_EQ(IndexFileByName(*table, "NEW"), nullptr) << c.name;
    EXPECT_FALSE(fs::exists(dir / "single.ndx")) << c.name;
  }
}

TEST_F(KeyExpressionTest, UnusableExpressionsAreRefused) {
  EXPECT_EQ(ErrorOf("SINCE"), "Invalid index type: can only be string or float.");
  EXPECT_EQ(ErrorOf("FLAG"), "Invalid index type: can only be string or float.");
  EXPECT_EQ(ErrorOf("SUBSTR(NAME,40,5)"), "Index result for \"SUBSTR(NAME,40,5)\" is empty (0 characters).");
  EXPECT_EQ(ErrorOf("NAME+NAME+NAME+NAME"), "Index result for \"NAME+NAME+NAME+NAME\" too long, >100 characters (120).");
  EXPECT_EQ(ErrorOf("NOSUCHFIELD"), "Index based on unknown field \"NOSUCHFIELD\".");
  EXPECT_EQ(index_->TagCount(), 0);
}

TEST_F(KeyExpressionTest, TagsNeedExclusiveUse) {
  index_->ShutIndexFile();
  table_->CloseTableFile();
  table_ = dbf::testing::OpenTable((dir_ / "cust.dbf").string(), pfReadWriteOpen);
  TIndexFile shared(table_.get());
  shared.AssignFileName((dir_ / "cust.mdx").string());
  shared.SetPagedMode(pfReadWriteOpen);
  shared.SetTableLanguage(88, xBaseVII);
  shared.OpenNdxOrMdx();
  try {
    shared.AddIndexTag("NAME", "NAME", 0);
    FAIL();
  } catch (const EDbfError& e) {
    EXPECT_STREQ(e.what(), "Exclusive access is required for this operation.");
  }
  EXPECT_THROW(shared.RemoveIndexTag("NAME"), EDbfError);
}

// A distinct number key that is taken is named by its digits, in .mdx files (packed
// decimals) and .ndx files (doubles) alike: the message keeps its shape, the key reads.
TEST_F(KeyExpressionTest, AKeyViolationNamesANumberKeyByItsDigits) {
  const struct {
    const char* file;
    double amount;  // of a new record
    int holder;     // the record that holds it
    const char* key;
  } cases[] = {
      {"a1.mdx", 1200, 4, "1200"}, {"a2.mdx", -3, 2, "-3"},     {"a3.mdx", 0.05, 5, "0.05"},
      {"a4.mdx", 12.5, 1, "12.5"}, {"a5.ndx", 1200, 4, "1200"}, {"a6.ndx", 0.05, 5, "0.05"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file);
    TIndexFile index(table_.get());
    index.AssignFileName((dir_ / c.file).string());
    index.SetPagedMode(pfExclusiveCreate);
    index.SetTableLanguage(88, table_->FileVersion());
    index.SetCodePage(table_->ActiveCodePage());
    index.OpenNdxOrMdx();
    index.AddIndexTag("AMOUNT", "UAMOUNT", ixPrimary);
    for (size_t i = 0; i < records_.size(); ++i) {
      index.SetOperationRecNo(int32_t(i + 1));
      index.SetCurrentKey(index.RecordToKeyBytes(records_[i].data()));
      ASSERT_TRUE(index.InsertUserKey());
    }
    std::vector<uint8_t> record = records_.front();
    SetValue(*table_, record, "AMOUNT", platform::ftFloat, c.amount);
    index.SetOperationRecNo(7);
    index.SetCurrentKey(index.RecordToKeyBytes(record.data()));
    EXPECT_FALSE(index.InsertUserKey());
    const std::string name =
        std::string(c.file).find(".mdx") != std::string::npos ? "UAMOUNT" : (dir_ / c.file).string();
    EXPECT_EQ(index.KeyViolationText(), FormatMessage(STRING_KEY_VIOLATION, {name, c.holder, std::string(c.key)}));
  }
}

TEST_F(KeyExpressionTest, RecordsAreOrderedByTheirKeys) {
  // Windows Western order over UTF-8: accents and case only break ties.
  index_->AddIndexTag("NAME", "NAME", 0);
  EXPECT_TRUE(IndexAllRecords().empty());
  EXPECT_EQ(Walk(), (std::vector<int32_t>{4, 2, 6, 3, 5, 1}));  // abel ábel Ábel Ödön Olga Zoltán
  index_->AddIndexTag("AMOUNT", "AMOUNT", ixDescending);
  EXPECT_TRUE(IndexAllRecords().empty());
  EXPECT_EQ(Walk(), (std::vector<int32_t>{4, 1, 6, 5, 3, 2}));  // 1200 12.5 7 0.05 0 -3
  // A distinct tag refuses a second equal key and names the record that holds it:
  // UPPER makes Ábel (6) the same key as ábel (2).
  index_->AddIndexTag("UPPER(NAME)", "UNAME", ixPrimary);
  EXPECT_EQ(IndexAllRecords(), (std::vector<int32_t>{6}));
  EXPECT_EQ(index_->KeyViolationText(),
            "Key violation. (Key already present in file).\r\nIndex: UNAME\r\nRecord=2 Key='ÁBEL'.");
  EXPECT_EQ(Walk(), (std::vector<int32_t>{4, 2, 3, 5, 1}));
}

}  // namespace
}  // namespace dbf
