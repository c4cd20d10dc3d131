// The table file: header layout, open-time checks and repairs, creation, records.
#include "engine/file/table_file.h"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstring>
#include <set>

#include "engine/file/coding.h"
#include "engine/file/dbf_globals.h"
#include "engine/file/engine_common.h"
#include "engine/file/engine_messages.h"
#include "engine/file/record_cursor.h"
#include "tests/engine/file/table_test_tables.h"
#include "tests/engine/file/table_test_util.h"

namespace dbf {
namespace {

using namespace dbf::testing;
using namespace platform;

// Fields A C(10) and B N(8,2) at level 4 must give a 98-byte file. The header is 32 fixed bytes,
// two 32-byte descriptors and the 0x0D terminator, so its length is 32 + 64 + 1 = 97. Records are
// 1 + 10 + 8 = 19 bytes, the count at offset 4 is zero, and one 0x1A byte follows the header.
TEST(TableLayout, Level4HeaderBytes) {
  TTempDir dir;
  std::string name = dir.File("t4.dbf");
  CreateTable(name, xBaseIV, {{"A", 'C', 10, 0}, {"B", 'N', 8, 2}})->CloseTableFile();
  auto bytes = ReadBytes(name);
  ASSERT_EQ(bytes.size(), 98u);
  EXPECT_EQ(bytes[0], 0x03);
  EXPECT_EQ(DecodeLE32(&bytes[4]), 0u);
  EXPECT_EQ(DecodeLE16(&bytes[8]), 97);
  EXPECT_EQ(DecodeLE16(&bytes[10]), 19);
  EXPECT_EQ(bytes[29], 88);
  EXPECT_EQ(bytes[96], 0x0D);
  EXPECT_EQ(bytes[97], 0x1A);
  // Descriptor i starts at 32 + 32 * i, with its name at 0, its type letter at 11, its size at 16
  // and its decimals at 17; offsets 80 and 81 are therefore B's size and decimals.
  EXPECT_EQ(std::string(bytes.begin() + 32, bytes.begin() + 33), "A");
  EXPECT_EQ(bytes[32 + 11], 'C');
  EXPECT_EQ(bytes[64 + 16], 8);
  EXPECT_EQ(bytes[64 + 17], 2);
}

TEST(TableLayout, VersionBytesLevel7AndFoxPro) {
  TTempDir dir;
  // Each case gives a level, its fields, the expected first byte and the expected header length.
  // Level-7 descriptors are 48 bytes after a 68-byte start, so one field gives 68 + 48 + 1 = 117
  // and two give 165. FoxPro headers are expected to carry 263 more bytes after the terminator.
  struct Case { TXBaseVersion v; std::vector<TFieldSpec> fields; uint8_t version; int headerLength; } cases[] = {
      {xBaseIII, {{"A", 'C', 5, 0}}, 0x03, 65},
      {xBaseIII, {{"A", 'C', 5, 0}, {"M", 'M', 10, 0}}, 0x83, 97},
      {xBaseIV, {{"A", 'C', 5, 0}, {"M", 'M', 10, 0}}, 0x8B, 97},
      {xBaseVII, {{"A", 'C', 5, 0}}, 0x04, 117},
      {xBaseVII, {{"A", 'C', 5, 0}, {"M", 'M', 10, 0}}, 0x8C, 165},
      {xFoxPro, {{"A", 'C', 300, 0}}, 0x02, 32 + 32 + 1 + 263},
      {xFoxPro, {{"A", 'C', 5, 0}, {"M", 'M', 10, 0}}, 0xF5, 32 + 64 + 1 + 263},
      {xFoxPro, {{"A", 'T', 8, 0}}, 0x30, 32 + 32 + 1 + 263},
  };
  int i = 0;
  for (const auto& c : cases) {
    std::string name = dir.File("v" + std::to_string(i++) + ".dbf");
    CreateTable(name, c.v, c.fields)->CloseTableFile();
    auto bytes = ReadBytes(name);
    EXPECT_EQ(bytes[0], c.version) << name;
    EXPECT_EQ(DecodeLE16(&bytes[8]), c.headerLength) << name;
    if (c.v == xBaseVII) {
      // A level-7 header is expected to hold this driver name as a NUL-terminated string at offset
      // 32.
      EXPECT_STREQ(reinterpret_cast<const char*>(&bytes[32]), "DBWINWE0");
    }
    // A 300-byte FoxPro character field keeps the low byte of its size at 16 and the high byte in
    // the decimals slot at 17: 44 + 1 * 256 = 300.
    if (c.v == xFoxPro && c.fields[0].Size == 300) {
      EXPECT_EQ(bytes[32 + 16], 44);
      EXPECT_EQ(bytes[32 + 17], 1);
    }
    if (c.v == xBaseIII) {
      EXPECT_EQ(bytes[29], 0);
    }
    // A read-only reopen must give back the level and the full first-field size, so the 300-byte
    // width survives being split over two bytes.
    auto table = OpenTable(name, pfReadOnly);
    EXPECT_EQ(table->FileVersion(), c.v == xBaseIII ? xBaseIII : c.v) << name;
    EXPECT_EQ(table->TableFields().FieldDefAt(0)->Size(), c.fields[0].Size) << name;
  }
}

TEST(TableLayout, AutoIncrementOnlyAtLevel7) {
  TTempDir dir;
  // An autoincrement '+' field is refused at creation for level 4 and for FoxPro alike.
  EXPECT_THROW(CreateTable(dir.File("a.dbf"), xBaseIV, {{"N", '+', 4, 0}}), EDbfError);
  EXPECT_THROW(CreateTable(dir.File("b.dbf"), xFoxPro, {{"N", '+', 4, 0}}), EDbfError);
}

TEST(TableRecords, RoundTripOfEveryLevelWithMemos) {
  TTempDir dir;
  // Each level gets its own file, named after the enum's numeric value.
  for (TXBaseVersion v : {xBaseIII, xBaseIV, xBaseVII, xFoxPro}) {
    std::string name = dir.File("r" + std::to_string(v) + ".dbf");
    {
      auto table = CreateTable(name, v, {{"NEV", 'C', 20, 0}, {"OSSZEG", 'N', 10, 2}, {"DATUM", 'D', 8, 0},
                                         {"KESZ", 'L', 1, 0}, {"MEGJ", 'M', 10, 0}});
      // StoreNewRecord returns the number of the record it appended, so the three stores must
      // return 1, 2 and 3.
      for (int r = 1; r <= 3; ++r) {
        auto record = BlankRecord(*table);
        SetText(*table, record, "NEV", "Név " + std::to_string(r));
        SetValue<double>(*table, record, "OSSZEG", ftFloat, r * 1.25);
        SetValue<double>(*table, record, "DATUM", ftDate, 40224.0 + r);
        SetValue<int16_t>(*table, record, "KESZ", ftBoolean, r % 2);
        int32_t block = 0;
        // block starts at 0 and comes back as the block where the memo text was stored, and the
        // record then names that block in MEGJ. The texts are 300, 600 and 900 copies of 'b', 'c'
        // and 'd'.
        table->MemoFile()->WriteMemoChain(block, 0, std::string(r * 300, char('a' + r)));
        SetValue<int32_t>(*table, record, "MEGJ", ftInteger, block);
        EXPECT_EQ(table->StoreNewRecord(record.data()), r);
      }
      table->CloseTableFile();
    }
    // A read-only reopen must see three records both from what the file holds (StoredRecordCount)
    // and in the header count.
    auto table = OpenTable(name, pfReadOnly);
    ASSERT_EQ(table->StoredRecordCount(), 3);
    EXPECT_EQ(table->HeaderRecordCount(), 3);
    for (int r = 1; r <= 3; ++r) {
      std::vector<uint8_t> record(table->RecordSize());
      ASSERT_EQ(table->ReadRecord(r, record.data()), table->RecordSize());
      EXPECT_EQ(FieldText(*table, record, "NEV"), "Név " + std::to_string(r));
      EXPECT_EQ(GetValue<double>(*table, record, "OSSZEG", ftFloat), r * 1.25);
      EXPECT_EQ(GetValue<double>(*table, record, "DATUM", ftDate), 40224.0 + r);
      EXPECT_EQ(GetValue<int16_t>(*table, record, "KESZ", ftBoolean), r % 2);
      std::string memo;
      // The memo is found again only through the block number read back from MEGJ.
      table->MemoFile()->ReadMemoChain(GetValue<int32_t>(*table, record, "MEGJ", ftInteger), memo);
      EXPECT_EQ(memo, std::string(r * 300, char('a' + r))) << "version " << v;
    }
    auto bytes = ReadBytes(name);
    // The 0x1A byte must still follow the last record after the appends.
    EXPECT_EQ(bytes.back(), 0x1A);
  }
}

TEST(TableOpen, RecordCountIsRepairedButNeverByAReadOnlyOpen) {
  TTempDir dir;
  std::string name = dir.File("c.dbf");
  {
    auto table = CreateTable(name, xBaseIV, {{"A", 'C', 4, 0}});
    for (int r = 0; r < 7; ++r) {
      auto record = BlankRecord(*table);
      table->StoreNewRecord(record.data());
    }
  }
  // Seven records are stored; the header count is then lowered to 5 and byte 1 set to 80.
  auto bytes = ReadBytes(name);
  EncodeLE32(&bytes[4], 5);
  bytes[1] = 80;  // an old update date
  WriteBytes(name, bytes);
  {
    auto table = OpenTable(name, pfReadOnly);
    // A read-only open counts all 7 records from the file itself but writes nothing, as the
    // byte-for-byte check after closing shows.
    EXPECT_EQ(table->StoredRecordCount(), 7);
    table->CloseTableFile();
  }
  EXPECT_EQ(ReadBytes(name), bytes);  // untouched
  {
    auto table = OpenTable(name, pfReadWriteOpen);
    // A shared writable open writes the count of 7 while the table is still open, not only when it
    // is closed.
    EXPECT_EQ(DecodeLE32(&ReadBytes(name)[4]), 7u);  // at once in a shared mode
  }
  // Closing the writable handle rewrites byte 1, so it no longer holds 80.
  EXPECT_NE(ReadBytes(name)[1], 80);  // stamped with today's date
}

// The fields say what a table holds, whatever the version byte's memo mark says (other
// programs clear or set it): read as the fields say, memos from the memo file, and a
// writable open sets the mark as a new table of these fields has it.
TEST(TableOpen, MemoMarkUnlikeTheFieldsIsReadAsTheFieldsSayAndSetOnAWritableOpen) {
  // damaged is the version byte written over a table whose fields say the opposite. repaired is
  // the byte a new table of these fields gets, as in the VersionBytes cases for the memo tables
  // (0x83, 0x8B, 0x8C).
  struct Case {
    const char* what;
    TXBaseVersion version;
    bool memo;
    uint8_t damaged, repaired;
  } cases[] = {
      {"level 3 memo, byte 0x03", xBaseIII, true, 0x03, 0x83},
      {"level 4 memo, byte 0x0B", xBaseIV, true, 0x0B, 0x8B},
      {"level 7 memo, byte 0x04", xBaseVII, true, 0x04, 0x8C},
      {"level 3 without memo, byte 0x83", xBaseIII, false, 0x83, 0x03},
      {"level 4 without memo, byte 0x8B", xBaseIV, false, 0x8B, 0x0B},
      {"level 7 without memo, byte 0x8C", xBaseVII, false, 0x8C, 0x0C},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    TTempDir dir;
    std::string name = dir.File("m.dbf");
    std::vector<TFieldSpec> fields = {{"A", 'C', 4, 0}};
    if (c.memo) fields.push_back({"M", 'M', 10, 0});
    {
      auto table = CreateTable(name, c.version, fields);
      std::vector<uint8_t> record(size_t(table->RecordSize()));
      table->CopyBlankRecord(record.data());
      SetText(*table, record, "A", "abc");
      if (c.memo) {
        int32_t block = 0;
        table->MemoFile()->WriteMemoChain(block, 0, "a memo of the first record");
        SetValue(*table, record, "M", ftInteger, block);
      }
      table->StoreNewRecord(record.data());
      table->CloseTableFile();
    }
    auto bytes = ReadBytes(name);
    bytes[0] = c.damaged;
    WriteBytes(name, bytes);
    // Every mode opens the same damaged file. After closing, a read-only open must leave the
    // damaged byte and the writable modes must have written the repaired one. The damaged byte is
    // put back before the next mode.
    for (TPagedFileMode mode : {pfReadOnly, pfReadWriteOpen, pfExclusiveOpen}) {
      auto table = OpenTable(name, mode);
      EXPECT_EQ(table->FileVersion(), c.version);
      std::vector<uint8_t> record(size_t(table->RecordSize()));
      table->ReadRecord(1, record.data());
      EXPECT_EQ(FieldText(*table, record, "A"), "abc");
      // Whether M exists follows from the fields alone, and the memo text is reached through
      // MemoBlockOf and the memo file whatever the mark said.
      const TDbfFieldDef* memo = table->TableFields().FindFieldDef("M");
      ASSERT_EQ(memo != nullptr, c.memo);
      if (c.memo) {
        std::string text;
        table->MemoFile()->ReadMemoChain(table->MemoBlockOf(*memo, record.data()), text);
        EXPECT_EQ(text, "a memo of the first record");
      }
      table->CloseTableFile();
      EXPECT_EQ(ReadBytes(name)[0], mode == pfReadOnly ? c.damaged : c.repaired) << "mode " << mode;
      auto again = ReadBytes(name);
      again[0] = c.damaged;
      WriteBytes(name, again);
    }
  }
}

// A dBase III table of number fields as GDAL writes them (N(24,15) reals), laid out byte by
// byte: records of "A" N(24,15), "B" N(21,2), "C" N(20,0) and "D" N(12,0) holding `rows`.
std::vector<uint8_t> WideNumberTable(const std::vector<std::vector<std::string>>& rows) {
  // Width and decimals per field give a header of 32 + 4 * 32 + 1 = 161 bytes and records of 1 +
  // 24 + 21 + 20 + 12 = 78 bytes.
  const std::vector<std::pair<const char*, std::pair<int, int>>> fields = {
      {"A", {24, 15}}, {"B", {21, 2}}, {"C", {20, 0}}, {"D", {12, 0}}};
  std::vector<uint8_t> bytes(32 + 32 * fields.size() + 1, 0);
  bytes[0] = 0x03;
  // The record count sits at offset 4, the header length at 8 and the record length at 10, all
  // little-endian.
  EncodeLE32(&bytes[4], uint32_t(rows.size()));
  EncodeLE16(&bytes[8], uint16_t(bytes.size()));
  EncodeLE16(&bytes[10], 1 + 24 + 21 + 20 + 12);
  for (size_t i = 0; i < fields.size(); ++i) {
    uint8_t* d = &bytes[32 + 32 * i];
    d[0] = uint8_t(fields[i].first[0]);
    d[11] = 'N';
    d[16] = uint8_t(fields[i].second.first);
    d[17] = uint8_t(fields[i].second.second);
  }
  // The vector was sized to end right after the descriptors, so its last byte becomes the 0x0D
  // terminator.
  bytes.back() = 0x0D;
  for (const auto& row : rows) {
    // Each record starts with a blank deleted flag; each cell is then right-aligned with leading
    // spaces to its field's width, so a row's cells must be no wider than their fields.
    bytes.push_back(' ');
    for (size_t i = 0; i < fields.size(); ++i) {
      const std::string cell = std::string(size_t(fields[i].second.first) - row[i].size(), ' ') + row[i];
      bytes.insert(bytes.end(), cell.begin(), cell.end());
    }
  }
  // The 0x1A end byte follows the last record.
  bytes.push_back(0x1A);
  return bytes;
}

// Other programs write numbers wider than the 20 digits a new field gets here: each is read
// and written at the width it is stored with (the record offsets are), never cut to 20 bytes
// and never written over part of its old digits; a new table still keeps the limit.
TEST(TableOpen, NumberFieldsAreReadAndWrittenAtTheWidthTheyAreStoredWith) {
  TTempDir dir;
  const std::string name = dir.File("gdal.dbf");
  // One row holds a 21-character real in A, a 20-digit whole number in C and an 11-digit one in D.
  WriteBytes(name, WideNumberTable({{"12345.678901234567890", "1.25", "98765432109876543210", "99999999999"}}));
  auto table = OpenTable(name, pfExclusiveOpen);
  std::vector<uint8_t> record(size_t(table->RecordSize()));
  ASSERT_EQ(table->ReadRecord(1, record.data()), table->RecordSize());
  const struct {
    const char* field;
    int size;
    const char* digits;
    double value;
  } cases[] = {{"A", 24, "12345.678901234567890", 12345.67890123456789},
               {"B", 21, "1.25", 1.25},
               {"C", 20, "98765432109876543210", 98765432109876543210.0},
               {"D", 12, "99999999999", 99999999999.0}};
  // Each field must report its stored width, its text padded with spaces to that width, and the
  // double its digits parse to.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.field);
    EXPECT_EQ(table->TableFields().FindFieldDef(c.field)->Size(), c.size);
    EXPECT_EQ(FieldText(*table, record, c.field), std::string(size_t(c.size) - std::strlen(c.digits), ' ') + c.digits);
    EXPECT_EQ(GetValue<double>(*table, record, c.field, ftFloat), c.value);
  }
  // Beyond 64 bits a number has its digits, but no value of an integer type; beyond 32 bits
  // one of 64 bits and none of 32.
  const TDbfFieldDef& beyond = *table->TableFields().FindFieldDef("C");
  // With a null output pointer the call only reports whether C holds a value, which it does.
  // Asking for its 64-bit value fails, because 98765432109876543210 exceeds the 64-bit range, and
  // the output keeps its -1.
  EXPECT_TRUE(table->DecodeFieldValue(beyond, ftLargeint, record.data(), nullptr, false));
  int64_t whole = -1;
  EXPECT_FALSE(table->DecodeFieldValue(beyond, ftLargeint, record.data(), &whole, false));
  EXPECT_EQ(whole, -1);
  bool has = false;
  // 99999999999 fits in 64 bits but exceeds 2147483647, so the 32-bit read reports no value
  // through has and the direct ftInteger decode fails.
  EXPECT_EQ(GetValue<int64_t>(*table, record, "D", ftLargeint, &has), 99999999999);
  EXPECT_TRUE(has);
  GetValue<int32_t>(*table, record, "D", ftInteger, &has);
  EXPECT_FALSE(has);
  EXPECT_FALSE(
      table->DecodeFieldValue(*table->TableFields().FindFieldDef("D"), ftInteger, record.data(), nullptr, false));

  // Written at the stored width: no old digits are left behind.
  SetValue<double>(*table, record, "A", ftFloat, 2.5);
  SetValue<double>(*table, record, "B", ftFloat, 1e17);
  const std::string stored(record.begin() + 1, record.begin() + 1 + 24 + 21);
  // A gets 2.5 with 15 decimals: "2.500000000000000" is 17 characters behind 7 spaces, making 24.
  // B gets 1e17 with 2 decimals, exactly 21 characters. The 45 bytes after the deleted flag
  // therefore show no leftover digits of the old values.
  EXPECT_EQ(stored, "       2.500000000000000100000000000000000.00");
  // What does not fit its width raises, and the field keeps its digits.
  EXPECT_THROW(SetValue<double>(*table, record, "B", ftFloat, 1e19), EDbfError);
  // 1e19 in B needs 20 digits plus ".00", 23 > 21 characters; 123456789 in A needs 9 + 1 + 15 = 25
  // > 24. Both raise, and the check below shows the 45 bytes are unchanged.
  EXPECT_THROW(SetValue<double>(*table, record, "A", ftFloat, 123456789.0), EDbfError);
  EXPECT_EQ(std::string(record.begin() + 1, record.begin() + 1 + 24 + 21), stored);
  table->CloseTableFile();

  // A new table keeps the limit of 20 digits.
  table = CreateTable(dir.File("new.dbf"), xBaseIV, {{"A", 'N', 24, 15}});
  // The requested width of 24 is cut to 20, both in the field definition and in the size byte of
  // the descriptor on disk.
  EXPECT_EQ(table->TableFields().FieldDefAt(0)->Size(), 20);
  table->CloseTableFile();
  EXPECT_EQ(ReadBytes(dir.File("new.dbf"))[32 + 16], 20);
}

// The end mark after the last record comes with a stored header: on every writable open
// of a dBase table, and on one of a FoxPro table only when its header is repaired. A FoxPro
// table that ends right after its last record is otherwise left as it is.
TEST(TableOpen, AFoxProTableGetsNoEndMarkFromAnOpenUnlessItsHeaderIsRepaired) {
  const struct {
    const char* what;
    TXBaseVersion version;
    bool staleCount;  // the header counts one record less than the file holds
    bool endMark;     // the open and close write the end mark
  } cases[] = {{"FoxPro", xFoxPro, false, false},
               {"FoxPro with a stale count", xFoxPro, true, true},
               {"level 4", xBaseIV, false, true},
               {"level 7", xBaseVII, false, true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    TTempDir dir;
    const std::string name = dir.File("e.dbf");
    {
      // FoxPro memo fields are created 4 bytes wide and the others 10; two records are appended
      // without memo text.
      auto table = CreateTable(name, c.version, {{"A", 'C', 4, 0}, {"M", 'M', c.version == xFoxPro ? 4 : 10, 0}});
      for (int n = 0; n < 2; ++n) {
        auto record = BlankRecord(*table);
        SetText(*table, record, "A", "r" + std::to_string(n));
        table->StoreNewRecord(record.data());
      }
    }
    // The created file ends in 0x1A, which is dropped so the file ends right after its last
    // record. In the stale case the header count is lowered to 1 of the 2 records.
    auto bytes = ReadBytes(name);
    ASSERT_EQ(bytes.back(), 0x1A);
    bytes.pop_back();
    if (c.staleCount) EncodeLE32(&bytes[4], 1);
    WriteBytes(name, bytes);
    // A snapshot of the memo file, compared after every open to show that these opens leave it
    // alone.
    const auto memo = ReadBytes(dir.File(c.version == xFoxPro ? "e.fpt" : "e.dbt"));
    for (TPagedFileMode mode : {pfReadOnly, pfReadWriteOpen, pfExclusiveOpen}) {
      SCOPED_TRACE(mode);
      // Every mode starts from the same damaged bytes.
      WriteBytes(name, bytes);
      OpenTable(name, mode)->CloseTableFile();
      const auto after = ReadBytes(name);
      EXPECT_EQ(ReadBytes(dir.File(c.version == xFoxPro ? "e.fpt" : "e.dbt")), memo);
      // Read-only opens, and FoxPro tables whose count is right, must leave the file exactly as it
      // was. Otherwise exactly one 0x1A is appended and the header count reads 2.
      if (mode == pfReadOnly || !c.endMark) {
        EXPECT_EQ(after, bytes);
        continue;
      }
      ASSERT_EQ(after.size(), bytes.size() + 1);
      EXPECT_EQ(after.back(), 0x1A);
      EXPECT_EQ(DecodeLE32(&after[4]), 2u);
    }
  }
}

// A Visual FoxPro memo whose null bit is set has no value, whatever block its field still
// names (the text it had before it was made null); writing a value clears the bit.
TEST(TableRecords, ANullMemoHasNoValueWhateverBlockItNames) {
  TTempDir dir;
  const std::string name = dir.File("n.dbf");
  int32_t block = 0;
  {
    // NOTES is stored naming the block of "the old text", while bit 0 of the record's _NULLFLAGS
    // byte is set to 1.
    auto table = CreateTable(name, xFoxPro, {{"NOTES", 'M', 4, 0}, {"NAME", 'C', 4, 0}, {"_NULLFLAGS", '0', 1, 0}});
    table->MemoFile()->WriteMemoChain(block, 0, "the old text");
    auto record = BlankRecord(*table);
    SetValue<int32_t>(*table, record, "NOTES", ftInteger, block);
    record[table->TableFields().FindFieldDef("_NULLFLAGS")->FieldOffset] = 0x01;
    table->StoreNewRecord(record.data());
  }
  // Offset 18 of a descriptor holds the flags patched here; NOTES is descriptor 0 and _NULLFLAGS
  // is descriptor 2, at 32 + 2 * 32.
  auto bytes = ReadBytes(name);
  ASSERT_EQ(bytes[0], 0x30);
  bytes[32 + 18] = 0x02;           // NOTES can be null
  bytes[32 + 2 * 32 + 18] = 0x05;  // the system field _NullFlags
  WriteBytes(name, bytes);
  auto table = OpenTable(name, pfExclusiveOpen);
  const TDbfFieldDef& notes = *table->TableFields().FindFieldDef("NOTES");
  // NOTES takes null bit 0, the bit set when the record was stored.
  ASSERT_EQ(notes.NullPosition, 0);
  std::vector<uint8_t> record(size_t(table->RecordSize()));
  table->ReadRecord(1, record.data());
  // The field still names the old block, yet the set null bit makes MemoBlockOf give 0 and the
  // decode report no value.
  EXPECT_EQ(table->MemoBlockOf(notes, record.data()), 0);
  EXPECT_FALSE(table->DecodeFieldValue(notes, ftInteger, record.data(), nullptr, false));
  // Writing the block back through SetValue clears the null bit, leaving the _NULLFLAGS byte at 0.
  SetValue<int32_t>(*table, record, "NOTES", ftInteger, block);
  EXPECT_EQ(table->MemoBlockOf(notes, record.data()), block);
  EXPECT_EQ(record[table->TableFields().FindFieldDef("_NULLFLAGS")->FieldOffset], 0);
}

// A table without fields (the fixed header and the terminator, records of the deleted
// flag alone, as GDAL writes them for shapes without attributes) is a table: its records
// are counted without the end mark, read-only and writable, and an append keeps it so.
TEST(TableOpen, TableWithoutFieldsOpens) {
  TTempDir dir;
  std::string name = dir.File("nofields.dbf");
  // The header is the 32 fixed bytes with count 3, header length 33 (fixed header plus terminator)
  // and record length 1, the deleted flag alone.
  std::vector<uint8_t> bytes(32, 0);
  bytes[0] = 0x03;
  bytes[1] = 125;
  bytes[2] = 1;
  bytes[3] = 1;
  EncodeLE32(&bytes[4], 3);
  EncodeLE16(&bytes[8], 33);
  EncodeLE16(&bytes[10], 1);
  bytes.push_back(0x0D);
  // Three one-byte records follow the terminator, the second marked deleted with '*'.
  for (char flag : {' ', '*', ' '}) bytes.push_back(uint8_t(flag));
  // The file is tried with a trailing 0x1A and without one; the 0x1A must not be counted as a
  // fourth record.
  for (bool endMark : {true, false}) {
    SCOPED_TRACE(endMark ? "with its end mark" : "without an end mark");
    auto written = bytes;
    if (endMark) written.push_back(0x1A);
    WriteBytes(name, written);
    {
      auto table = OpenTable(name, pfReadOnly);
      EXPECT_EQ(table->TableFields().Count(), 0);
      EXPECT_EQ(table->StoredRecordCount(), 3);
      std::vector<uint8_t> record(1);
      table->ReadRecord(2, record.data());
      EXPECT_EQ(record[0], '*');
    }
    // The read-only open leaves the file as written.
    EXPECT_EQ(ReadBytes(name), written);
    // Both writable modes leave exactly one end byte, so the file becomes bytes plus 0x1A whether
    // the mark was there or not, and the count stays 3.
    for (TPagedFileMode mode : {pfReadWriteOpen, pfExclusiveOpen}) {
      {
        auto table = OpenTable(name, mode);
        EXPECT_EQ(table->StoredRecordCount(), 3);
      }
      auto after = ReadBytes(name);
      ASSERT_EQ(after.size(), bytes.size() + 1) << "mode " << mode;
      EXPECT_EQ(DecodeLE32(&after[4]), 3u);
      EXPECT_EQ(after.back(), 0x1A);
    }
    {
      // Appending one one-byte record makes 4 records, and the file is then bytes.size() + 2: the
      // new record plus the end byte.
      auto table = OpenTable(name, pfExclusiveOpen);
      uint8_t record = ' ';
      table->StoreNewRecord(&record);
      EXPECT_EQ(table->StoredRecordCount(), 4);
    }
    auto after = ReadBytes(name);
    EXPECT_EQ(DecodeLE32(&after[4]), 4u);
    EXPECT_EQ(after.size(), bytes.size() + 2);
    EXPECT_EQ(OpenTable(name, pfReadOnly)->StoredRecordCount(), 4);
  }
}

TEST(TableOpen, OddLanguageDriverNamesOpenWithIdZero) {
  TTempDir dir;
  std::string name = dir.File("l7.dbf");
  CreateTable(name, xBaseVII, {{"A", 'C', 4, 0}})->CloseTableFile();
  // The name at offset 32 is cleared and replaced by each candidate. Only "DB852HDC" is expected
  // to be known, giving language id 34 and code page 852; empty, unknown or short names open with
  // id 0 and code page 1252.
  for (const char* driver : {"", "DBxyzQQ0", "??", "DB852HDC"}) {
    auto bytes = ReadBytes(name);
    std::memset(&bytes[32], 0, 32);
    std::memcpy(&bytes[32], driver, std::strlen(driver));
    WriteBytes(name, bytes);
    auto table = OpenTable(name, pfReadOnly);
    bool known = std::string(driver) == "DB852HDC";
    EXPECT_EQ(table->StoredLanguageId(), known ? 34 : 0) << driver;
    EXPECT_EQ(table->ActiveCodePage(), known ? 852 : 1252) << driver;
  }
}

// A level-7 header with a standard property block holding a default value.
TEST(TableOpen, Level7PropertyBlockDefaultsAndDamage) {
  TTempDir dir;
  std::string name = dir.File("p7.dbf");
  CreateTable(name, xBaseVII, {{"KOD", 'C', 4, 0}, {"DB", 'I', 4, 0}})->CloseTableFile();
  auto original = ReadBytes(name);
  // Two level-7 descriptors end at 68 + 2 * 48 = 164, so the property block goes in from offset
  // 165.
  const int p = 68 + 2 * 48 + 1;  // right after the terminator
  // build keeps the header up to p and appends a 54-byte block: a 16-byte head, two 15-byte
  // entries at 16 and 31, and 8 data bytes at 46. It then rewrites the header length to 219 to
  // include the block and ends the file with 0x1A.
  auto build = [&](int valueLength) {
    std::vector<uint8_t> b(original.begin(), original.begin() + p);
    std::vector<uint8_t> block(16 + 2 * 15 + 8, 0);
    EncodeLE16(&block[0], 2);   // entries
    EncodeLE16(&block[2], 16);  // first entry
    uint8_t* e1 = &block[16];
    // The first entry is for field 1 (KOD), kind 4 marked default, with its value at offset 46 of
    // the block and valueLength bytes long.
    EncodeLE16(e1 + 2, 1);  // field 1
    e1[4] = 4;              // default
    EncodeLE16(e1 + 11, 46);
    EncodeLE16(e1 + 13, valueLength);
    // The second entry is for field 2 (DB), kind 1 marked required, with no value.
    uint8_t* e2 = &block[31];
    EncodeLE16(e2 + 2, 2);
    e2[4] = 1;  // required
    // The default "AB  " fills KOD's four bytes, so a blank record reads back "AB".
    std::memcpy(&block[46], "AB  ", 4);
    b.insert(b.end(), block.begin(), block.end());
    EncodeLE16(&b[8], static_cast<uint16_t>(b.size()));
    b.push_back(0x1A);
    WriteBytes(name, b);
  };
  build(4);
  {
    auto table = OpenTable(name, pfExclusiveOpen);
    const TDbfFieldDef* kod = table->TableFields().FieldDefAt(0);
    EXPECT_TRUE(kod->DefaultPresent);
    EXPECT_TRUE(table->TableFields().FieldDefAt(1)->Required);
    auto record = BlankRecord(*table);
    EXPECT_EQ(FieldText(*table, record, "KOD"), "AB");
  }
  // A 200-byte value does not fit KOD's 4 bytes, and even a read-only open refuses the header.
  build(200);  // a value longer than its field
  EXPECT_THROW(OpenTable(name, pfReadOnly), EDbfError);
}

TEST(TableOpen, DamagedHeadersAreRefusedNamingTheFileAndTheReason) {
  TTempDir dir;
  std::string name = dir.File("d.dbf");
  CreateTable(name, xBaseIV, {{"A", 'C', 10, 0}, {"B", 'N', 8, 2}})->CloseTableFile();
  const auto good = ReadBytes(name);
  // Each case damages a copy of the good file. A writable open must throw an EDbfError whose text
  // names the file and the exact reason, and the file must stay byte for byte as damaged, so
  // nothing is written to a refused table.
  struct Case {
    const char* what;
    std::function<void(std::vector<uint8_t>&)> damage;
    const char* why;
  } cases[] = {
      {"short file", [](auto& b) { b.resize(20); }, "the file is shorter than its header"},
      {"version byte", [](auto& b) { b[0] = 0x01; }, "the version byte 1 is unknown"},
      {"header past the file", [](auto& b) { EncodeLE16(&b[8], 4000); }, "the file is shorter than its header"},
      {"header shorter than fixed", [](auto& b) { EncodeLE16(&b[8], 20); }, "the header length 20 is impossible"},
      {"record length 0", [](auto& b) { EncodeLE16(&b[10], 0); }, "the record length 0 is impossible"},
      {"record shorter than fields", [](auto& b) { EncodeLE16(&b[10], 12); }, "field B does not fit in the record"},
      {"record longer than fields", [](auto& b) { EncodeLE16(&b[10], 20); },
       "the record length 20 does not fit its fields"},
      {"empty field name", [](auto& b) { b[32] = 0; }, "field 1 has no name"},
      {"unknown type", [](auto& b) { b[32 + 11] = 'X'; }, "the type of field A is unknown"},
      {"integer wider than its bytes",
       [](auto& b) {
         // B becomes a 2-byte 'I' field and the record length 13 matches 1 + 10 + 2, yet B is
         // still refused, so an integer field is not accepted at 2 bytes.
         b[64 + 11] = 'I';
         b[64 + 16] = 2;
         EncodeLE16(&b[10], 13);
       },
       "field B does not fit in the record"},
      {"terminator lost", [](auto& b) { b[96] = 0; }, "the field list has no end mark"},
  };
  for (const auto& c : cases) {
    auto bytes = good;
    c.damage(bytes);
    WriteBytes(name, bytes);
    try {
      OpenTable(name, pfReadWriteOpen);
      ADD_FAILURE() << c.what << " accepted";
    } catch (const EDbfError& e) {
      EXPECT_EQ(std::string(e.what()), "Invalid DBF file \"" + name + "\": " + c.why + ".") << c.what;
      EXPECT_EQ(e.FileName(), name) << c.what;  // for a message that names the table
    }
    EXPECT_EQ(ReadBytes(name), bytes) << c.what << ": a rejected file was written";
  }
}

TEST(TableRecords, AutoIncrementStartsAtOneAndFollowsTheDescriptor) {
  TTempDir dir;
  std::string name = dir.File("ai.dbf");
  {
    // StoreNewRecord fills the autoincrement value into the caller's record buffer: 1 for the
    // first append, 2 for the second.
    auto table = CreateTable(name, xBaseVII, {{"ID", '+', 4, 0}, {"A", 'C', 2, 0}});
    for (int expected : {1, 2}) {
      auto record = BlankRecord(*table);
      table->StoreNewRecord(record.data());
      EXPECT_EQ(GetValue<int32_t>(*table, record, "ID", ftAutoInc), expected);
    }
  }
  auto bytes = ReadBytes(name);
  // Offset 68 + 42 lies inside the first level-7 descriptor. The 7 written there is handed to the
  // next append, which leaves 8 behind.
  EncodeLE32(&bytes[68 + 42], 7);
  WriteBytes(name, bytes);
  {
    auto table = OpenTable(name, pfReadWriteOpen);
    auto record = BlankRecord(*table);
    table->StoreNewRecord(record.data());
    EXPECT_EQ(GetValue<int32_t>(*table, record, "ID", ftAutoInc), 7);
  }
  EXPECT_EQ(DecodeLE32(&ReadBytes(name)[68 + 42]), 8u);
}

// An append killed after its record was written but before the header (count and next
// value) was: the next append, by a handle opened afterwards or by one open all along,
// shared or alone, gives a value no record has.
TEST(TableRecords, AnAppendKilledBeforeItsHeaderWriteDoesNotHandItsValueOutAgain) {
  TTempDir dir;
  const std::string name = dir.File("ak.dbf");
  {
    // Two appends leave ids 1 and 2 and a next value of 3.
    auto table = CreateTable(name, xBaseVII, {{"ID", '+', 4, 0}, {"A", 'C', 2, 0}});
    for (int i = 0; i < 2; ++i) {
      auto record = BlankRecord(*table);
      table->StoreNewRecord(record.data());
    }
  }
  const auto pristine = ReadBytes(name);
  struct Case {
    const char* what;
    TPagedFileMode killedMode, nextMode;
    bool openBefore;   // the next append's handle was open before the kill
    bool settleFirst;  // that handle counts the record first, as a rebuild of its index does
  };
  for (const Case& c : {Case{"shared, opened after", pfReadWriteOpen, pfReadWriteOpen, false, false},
                        Case{"shared, open all along", pfReadWriteOpen, pfReadWriteOpen, true, false},
                        Case{"shared, open all along, counted first", pfReadWriteOpen, pfReadWriteOpen, true, true},
                        Case{"alone, then opened alone", pfExclusiveOpen, pfExclusiveOpen, false, false}}) {
    SCOPED_TRACE(c.what);
    WriteBytes(name, pristine);
    // A handle opened here, before the fork, stays open in the parent across the kill.
    std::unique_ptr<TDbfFile> before = c.openBefore ? OpenTable(name, c.nextMode) : nullptr;
    const pid_t child = fork();
    // In the child the hook raises SIGKILL at the "append-written" step, so the third record is in
    // the file but the header count and next value are not. _exit(3) is reached only if the hook
    // never fired, and the parent's SIGKILL check rejects that case.
    if (child == 0) {
      try {
        auto table = OpenTable(name, c.killedMode);
        SetRewriteStepHook([](const char* step) {
          if (std::strcmp(step, "append-written") == 0) raise(SIGKILL);
        });
        auto record = BlankRecord(*table);
        table->StoreNewRecord(record.data());
      } catch (...) {
      }
      _exit(3);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL);
    auto table = c.openBefore ? std::move(before) : OpenTable(name, c.nextMode);
    // Counting the records first lets this handle see the killed append's record before it
    // appends.
    if (c.settleFirst) table->SettleHeaderCount();
    auto record = BlankRecord(*table);
    table->StoreNewRecord(record.data());
    // All four records must carry distinct ids 1 to 4: 3 from the killed append and 4 from this
    // one, never a second 3. The next value on disk is then 5.
    std::set<int32_t> ids;
    for (int32_t n = 1; n <= table->StoredRecordCount(); ++n) {
      table->ReadRecord(n, record.data());
      ids.insert(GetValue<int32_t>(*table, record, "ID", ftAutoInc));
    }
    EXPECT_EQ(ids, (std::set<int32_t>{1, 2, 3, 4}));
    table->CloseTableFile();
    EXPECT_EQ(DecodeLE32(&ReadBytes(name)[68 + 42]), 5u);
  }
}

TEST(TableRecords, LockInformationIsWrittenOnLock) {
  TTempDir dir;
  std::string name = dir.File("li.dbf");
  // _DBASELOCK C(24) follows A C(2), so it starts at record offset 1 + 2 = 3.
  auto table = CreateTable(name, xBaseIV, {{"A", 'C', 2, 0}, {"_DBASELOCK", 'C', 24, 0}});
  auto record = BlankRecord(*table);
  table->StoreNewRecord(record.data());
  table->CloseTableFile();
  table = OpenTable(name, pfReadWriteOpen);
  std::vector<uint8_t> before(table->RecordSize());
  table->ReadRecord(1, before.data());
  std::vector<uint8_t> buffer(table->RecordSize());
  // Locking writes lock details into the record on disk, which is read through a second, read-only
  // handle.
  table->LockRecordForEdit(1, buffer.data());
  std::vector<uint8_t> onDisk(table->RecordSize());
  auto other = OpenTable(name, pfReadOnly);
  other->ReadRecord(1, onDisk.data());
  const uint8_t* field = onDisk.data() + 3;
  // The first two bytes of the lock field count up by one. Byte 5 holds the year less 1900, so at
  // least 120. The 16 bytes from offset 8 start with the lock owner name from the global settings,
  // cut to 16.
  EXPECT_EQ(DecodeLE16(field), DecodeLE16(before.data() + 3) + 1);
  EXPECT_GE(field[5], 120);  // year - 1900
  std::string owner(reinterpret_cast<const char*>(field + 8), 16);
  std::string host = GlobalSettings().LockOwnerName.substr(0, 16);
  EXPECT_EQ(owner.substr(0, host.size()), host);
  table->WriteRecordAndUnlock(1, buffer.data());
}

TEST(TableRecords, EditsOfOneRecordExcludeEachOther) {
  TTempDir dir;
  std::string name = dir.File("ed.dbf");
  {
    auto table = CreateTable(name, xBaseIV, {{"A", 'C', 4, 0}});
    auto record = BlankRecord(*table);
    table->StoreNewRecord(record.data());
  }
  auto first = OpenTable(name, pfReadWriteOpen);
  auto second = OpenTable(name, pfReadWriteOpen);
  std::vector<uint8_t> a(first->RecordSize()), b(second->RecordSize());
  // While first holds record 1, the second handle's lock raises "Record locked." and names the
  // file.
  first->LockRecordForEdit(1, a.data());
  try {
    second->LockRecordForEdit(1, b.data());
    ADD_FAILURE() << "second lock taken";
  } catch (const EDbfError& e) {
    EXPECT_STREQ(e.what(), "Record locked.");
    EXPECT_EQ(e.FileName(), name);
  }
  SetText(*first, a, "A", "egy");
  first->WriteRecordAndUnlock(1, a.data());
  // After first writes and unlocks, the second lock succeeds and fills b with the record as
  // written, "egy".
  second->LockRecordForEdit(1, b.data());
  EXPECT_EQ(FieldText(*second, b, "A"), "egy");
  second->UnlockPageNumber(1);
}

TEST(TableRecords, EmptyingIsRefusedWhileARecordIsHeld) {
  TTempDir dir;
  std::string name = dir.File("tr.dbf");
  {
    auto table = CreateTable(name, xBaseIV, {{"A", 'C', 4, 0}});
    for (int i = 0; i < 3; ++i) {
      auto record = BlankRecord(*table);
      table->StoreNewRecord(record.data());
    }
  }
  auto holder = OpenTable(name, pfReadWriteOpen);
  auto emptier = OpenTable(name, pfReadWriteOpen);
  std::vector<uint8_t> held(holder->RecordSize());
  // The holder keeps record 2 of 3 locked for edit.
  holder->LockRecordForEdit(2, held.data());
  const auto before = ReadBytes(name);
  try {
    // Emptying fails while any record is held, and the file stays byte for byte as it was.
    emptier->TruncateRecords();
    ADD_FAILURE() << "emptied while a record was held";
  } catch (const EDbfError& e) {
    EXPECT_STREQ(e.what(), "Record locked.");
    EXPECT_EQ(e.FileName(), name);
  }
  EXPECT_EQ(ReadBytes(name), before);
  holder->UnlockPageNumber(2);
  // Once the lock is released, emptying leaves only the header plus 0x1A, with a count of 0.
  emptier->TruncateRecords();
  auto bytes = ReadBytes(name);
  int headerLength = DecodeLE16(&bytes[8]);
  EXPECT_EQ(bytes.size(), static_cast<size_t>(headerLength + 1));
  EXPECT_EQ(bytes.back(), 0x1A);
  EXPECT_EQ(DecodeLE32(&bytes[4]), 0u);
  // The old holder cannot post record 2 past the new end.
  EXPECT_THROW(holder->LockRecordForEdit(2, held.data()), EDbfError);
  // The refused lock also leaves the file at header length plus one.
  EXPECT_EQ(ReadBytes(name).size(), static_cast<size_t>(headerLength + 1));
}

// Emptying writes the count, cuts the table and writes the end byte behind the header;
// a disk on which that byte finds no room (a file size limit at the header's length)
// makes the emptying raise, with the table empty all the same.
TEST(TableRecords, AnEmptyingWhoseEndByteCannotBeWrittenRaises) {
  TTempDir dir;
  std::string name = dir.File("te.dbf");
  {
    auto table = CreateTable(name, xBaseIV, {{"A", 'C', 4, 0}});
    for (int i = 0; i < 3; ++i) {
      auto record = BlankRecord(*table);
      table->StoreNewRecord(record.data());
    }
  }
  const auto full = ReadBytes(name);
  const int headerLength = DecodeLE16(&full[8]);
  for (TPagedFileMode mode : {pfReadWriteOpen, pfExclusiveOpen}) {
    SCOPED_TRACE(mode == pfExclusiveOpen ? "exclusive" : "shared");
    WriteBytes(name, full);
    const pid_t child = fork();
    if (child == 0) {
      // The exit code carries the outcome: 0 for the expected write-error message, 1 if emptying
      // succeeded, 2 for another message, 3 for any other failure.
      int code = 3;
      try {
        auto table = OpenTable(name, mode);
        // With SIGXFSZ ignored, a write past the limit fails as an error instead of killing the
        // child. The limit equals the header length, so only the end byte behind the header finds
        // no room.
        signal(SIGXFSZ, SIG_IGN);
        struct rlimit limit {};
        limit.rlim_cur = limit.rlim_max = static_cast<rlim_t>(headerLength);
        setrlimit(RLIMIT_FSIZE, &limit);
        try {
          table->TruncateRecords();
          code = 1;
        } catch (const EDbfWriteError& e) {
          code = std::string(e.what()) == STRING_WRITE_ERROR ? 0 : 2;
        }
        table->CloseTableFile();
      } catch (...) {
        code = 3;
      }
      _exit(code);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0) << "1 the emptying reported success, 2 another message, 3 another failure";
    // The table is cut to exactly the header length with a count of 0, and it still opens writable
    // with no records.
    auto bytes = ReadBytes(name);
    EXPECT_EQ(bytes.size(), static_cast<size_t>(headerLength));
    EXPECT_EQ(DecodeLE32(&bytes[4]), 0u);
    EXPECT_EQ(OpenTable(name, pfReadWriteOpen)->StoredRecordCount(), 0);
  }
}

TEST(TableOpen, ExclusiveSwitchTakesTheMemoFileAlong) {
  TTempDir dir;
  std::string name = dir.File("sw.dbf");
  CreateTable(name, xBaseIV, {{"A", 'C', 4, 0}, {"M", 'M', 10, 0}})->CloseTableFile();
  auto table = OpenTable(name, pfReadWriteOpen);
  // Switching to exclusive mode moves the memo file along with the table.
  table->ReopenExclusive();
  EXPECT_EQ(table->PagedMode(), pfExclusiveOpen);
  EXPECT_EQ(table->MemoFile()->PagedMode(), pfExclusiveOpen);
  int32_t block = 0;
  table->MemoFile()->WriteMemoChain(block, 0, "while exclusive");
  auto record = BlankRecord(*table);
  SetValue<int32_t>(*table, record, "M", ftInteger, block);
  table->StoreNewRecord(record.data());
  // Back in shared mode, the header count includes the record appended while exclusive, and its
  // memo still reads back.
  table->RestoreSharedMode();
  EXPECT_EQ(table->PagedMode(), pfReadWriteOpen);
  EXPECT_EQ(table->MemoFile()->PagedMode(), pfReadWriteOpen);
  EXPECT_EQ(table->HeaderRecordCount(), 1);
  std::string memo;
  table->MemoFile()->ReadMemoChain(block, memo);
  EXPECT_EQ(memo, "while exclusive");
  // Refused while another handle has the file open: stays shared, no error.
  auto other = OpenTable(name, pfReadOnly);
  // With another handle open, the switch stays in shared mode and raises nothing.
  table->ReopenExclusive();
  EXPECT_EQ(table->PagedMode(), pfReadWriteOpen);
}

TEST(RecordCursor, WalksRecordNumbersAndSeesAppends) {
  TTempDir dir;
  std::string name = dir.File("cu.dbf");
  auto table = CreateTable(name, xBaseIV, {{"A", 'C', 4, 0}});
  table->CloseTableFile();
  table = OpenTable(name, pfReadWriteOpen);
  TDbfCursor cursor(table.get());
  // On an empty table a forward step from the start fails and leaves CursorRecNo at 1, and GoToEnd
  // leaves it at 0.
  cursor.GoToStart();
  EXPECT_FALSE(cursor.StepForward());
  EXPECT_EQ(cursor.CursorRecNo, 1);
  cursor.GoToEnd();
  EXPECT_EQ(cursor.CursorRecNo, 0);
  for (int i = 0; i < 3; ++i) {
    auto record = BlankRecord(*table);
    table->StoreNewRecord(record.data());
  }
  // Forward steps visit records 1, 2 and 3, and the step past the last fails at 4. Backward steps
  // then give 3, 2 and 1, and one more fails at 0.
  cursor.GoToStart();
  for (int i = 1; i <= 3; ++i) {
    EXPECT_TRUE(cursor.StepForward());
    EXPECT_EQ(cursor.PhysicalPosition(), i);
  }
  EXPECT_FALSE(cursor.StepForward());
  EXPECT_EQ(cursor.CursorRecNo, 4);
  for (int i = 3; i >= 1; --i) {
    EXPECT_TRUE(cursor.StepBack());
    EXPECT_EQ(cursor.CursorRecNo, i);
  }
  EXPECT_FALSE(cursor.StepBack());
  EXPECT_EQ(cursor.CursorRecNo, 0);
  // Another handle appends: reachable from the last record without reopening.
  auto other = OpenTable(name, pfReadWriteOpen);
  auto record = BlankRecord(*other);
  other->StoreNewRecord(record.data());
  // From position 3, a forward step reaches record 4 appended by the other handle, without
  // reopening.
  cursor.ApplyPhysicalPosition(3);
  EXPECT_TRUE(cursor.StepForward());
  EXPECT_EQ(cursor.CursorRecNo, 4);
}

// Several processes append to one shared table at once.
TEST(TableRecords, ConcurrentAppendsFromSeveralProcesses) {
  TTempDir dir;
  std::string name = dir.File("mp.dbf");
  CreateTable(name, xBaseVII, {{"ID", '+', 4, 0}, {"PROC", 'I', 4, 0}, {"SEQ", 'I', 4, 0}})->CloseTableFile();
  // 4 processes of 2000 appends each make 8000 records.
  constexpr int kProcesses = 4, kAppends = 2000;
  std::vector<pid_t> children;
  int startGate[2];
  // Each child reads until every write end of the pipe is closed. That happens only after the
  // parent closes its own ends, after forking every child, so all children start appending
  // together.
  ASSERT_EQ(pipe(startGate), 0);
  for (int p = 0; p < kProcesses; ++p) {
    pid_t pid = fork();
    if (pid == 0) {
      // Wait until every process exists, so that the appends really overlap.
      close(startGate[1]);
      char c;
      while (read(startGate[0], &c, 1) > 0) {
      }
      // A child exits 0 only if all its appends and its close succeeded.
      int status = 0;
      try {
        auto table = OpenTable(name, pfReadWriteOpen);
        for (int i = 0; i < kAppends; ++i) {
          auto record = BlankRecord(*table);
          SetValue<int32_t>(*table, record, "PROC", ftInteger, p);
          SetValue<int32_t>(*table, record, "SEQ", ftInteger, i);
          table->StoreNewRecord(record.data());
        }
        table->CloseTableFile();
      } catch (...) {
        status = 1;
      }
      _exit(status);
    }
    children.push_back(pid);
  }
  close(startGate[0]);
  close(startGate[1]);
  for (pid_t pid : children) {
    int status = 0;
    waitpid(pid, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  }
  auto table = OpenTable(name, pfReadOnly);
  const int total = kProcesses * kAppends;
  // Both the count from the file and the header count must be 8000.
  EXPECT_EQ(table->StoredRecordCount(), total);
  EXPECT_EQ(table->HeaderRecordCount(), total);
  std::set<int32_t> ids;
  std::set<std::pair<int32_t, int32_t>> seen;
  std::vector<uint8_t> record(table->RecordSize());
  for (int r = 1; r <= total; ++r) {
    ASSERT_EQ(table->ReadRecord(r, record.data()), table->RecordSize());
    // Every record must carry a blank deleted flag.
    ASSERT_EQ(record[0], ' ') << "record " << r;
    ids.insert(GetValue<int32_t>(*table, record, "ID", ftAutoInc));
    seen.insert({GetValue<int32_t>(*table, record, "PROC", ftInteger),
                 GetValue<int32_t>(*table, record, "SEQ", ftInteger)});
  }
  // 8000 distinct ids with a minimum of 1 and a maximum of 8000 are exactly 1 to 8000, with no gap
  // or repeat. Every (process, sequence) pair must also appear once.
  EXPECT_EQ(ids.size(), static_cast<size_t>(total));
  EXPECT_EQ(*ids.begin(), 1);
  EXPECT_EQ(*ids.rbegin(), total);
  EXPECT_EQ(seen.size(), static_cast<size_t>(total));
}

}  // namespace
}  // namespace dbf
