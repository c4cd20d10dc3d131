// Memo files: block chains, terminators, headers, the missing-file stand-in.
#include "engine/file/memo_file.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>

#include "engine/file/coding.h"
#include "engine/file/engine_messages.h"
#include "tests/engine/file/table_test_tables.h"
#include "tests/engine/file/table_test_util.h"

namespace dbf {
namespace {

using namespace dbf::testing;

struct MemoTable {
  TTempDir dir;
  std::string name;
  std::unique_ptr<TDbfFile> table;
  MemoTable(TXBaseVersion v, int32_t blockSize = 512, TPagedFileMode mode = pfExclusiveCreate) {
    name = dir.File("m.dbf");
    table = CreateTable(name, v, {{"A", 'C', 4, 0}, {"M", 'M', 10, 0}}, mode, blockSize);
  }
  TMemoFile& Memo() { return *table->MemoFile(); }
  std::string MemoName() const { return table->MemoFileName(); }
  int32_t Write(const std::string& value, int32_t block = 0, int32_t previous = 0) {
    Memo().WriteMemoChain(block, previous, value);
    return block;
  }
  std::string Read(int32_t block) {
    std::string value;
    Memo().ReadMemoChain(block, value);
    return value;
  }
  std::vector<uint8_t> FileBytes() {
    table->CloseTableFile();
    return ReadBytes(MemoName());
  }
};

TEST(MemoFile, EmptyValueWritesNothing) {
  MemoTable t(xBaseIV);
  EXPECT_EQ(t.Write(""), 0);
  EXPECT_EQ(t.Read(0), "");
  EXPECT_EQ(t.FileBytes().size(), 512u);
}

TEST(MemoFile, DbaseIVBlocksAndRewriteInPlace) {
  MemoTable t(xBaseIV);
  EXPECT_EQ(t.Memo().NextFreeBlockNo(), 1);
  int32_t a = t.Write(std::string(504, 'a'));
  EXPECT_EQ(a, 1);
  EXPECT_EQ(t.Memo().NextFreeBlockNo(), 2);
  int32_t b = t.Write(std::string(505, 'b'));
  EXPECT_EQ(b, 2);
  EXPECT_EQ(t.Memo().NextFreeBlockNo(), 4);
  EXPECT_EQ(t.Write(std::string(504, 'c'), b, 505), b);  // in place
  EXPECT_EQ(t.Read(b), std::string(504, 'c'));
  EXPECT_EQ(t.Read(a), std::string(504, 'a'));
  auto bytes = t.FileBytes();
  ASSERT_EQ(bytes.size(), 4u * 512);
  EXPECT_EQ(DecodeLE32(&bytes[0]), 4u);
  EXPECT_EQ(DecodeLE16(&bytes[20]), 512);
  EXPECT_EQ(bytes[512], 0xFF);
  EXPECT_EQ(DecodeLE32(&bytes[512 + 4]), 512u);
  EXPECT_EQ(bytes[3 * 512], 'b');  // the second block of the old value is untouched
}

TEST(MemoFile, DbaseIIITerminators) {
  MemoTable t(xBaseIII);
  int32_t exact = t.Write(std::string(510, 'x'));
  int32_t spill = t.Write(std::string(511, 'y'));
  EXPECT_EQ(exact, 1);
  EXPECT_EQ(spill, 2);
  EXPECT_EQ(t.Read(exact), std::string(510, 'x'));
  EXPECT_EQ(t.Read(spill), std::string(511, 'y'));
  auto bytes = t.FileBytes();
  EXPECT_EQ(bytes.size(), 4u * 512);
  EXPECT_EQ(bytes[512 + 510], 0x1A);
  EXPECT_EQ(bytes[1024 + 511], 0x1A);
  EXPECT_EQ(bytes[1536], 0x1A);
  EXPECT_EQ(bytes[16], 3);
}

TEST(MemoFile, TerminatorScanFindsTheFirstPairAnywhere) {
  MemoTable t(xBaseIII);
  int32_t block = t.Write(std::string(1500, 'q'));
  t.table->CloseTableFile();
  auto bytes = ReadBytes(t.MemoName());
  // A lone 1A early in the block must not hide the pair further on.
  bytes[512 + 3] = 0x1A;
  bytes[512 + 100] = 0x1A;
  bytes[512 + 101] = 0x1A;
  WriteBytes(t.MemoName(), bytes);
  t.table = OpenTable(t.name, pfReadOnly);
  std::string value = t.Read(block);
  EXPECT_EQ(value.size(), 100u);
  EXPECT_EQ(value[3], '\x1A');
  // A pair straddling two blocks.
  t.table->CloseTableFile();
  bytes[512 + 3] = bytes[512 + 100] = bytes[512 + 101] = 'q';
  bytes[1023] = 0x1A;
  bytes[1024] = 0x1A;
  WriteBytes(t.MemoName(), bytes);
  t.table = OpenTable(t.name, pfReadOnly);
  EXPECT_EQ(t.Read(block), std::string(511, 'q'));
}

TEST(MemoFile, DbaseIVValueWithoutBlockHeaderIsReadToItsTerminator) {
  MemoTable t(xBaseIV);
  int32_t block = t.Write(std::string(20, 'z'));
  t.table->CloseTableFile();
  auto bytes = ReadBytes(t.MemoName());
  std::memcpy(&bytes[512], "plain text\x1A\x1A", 12);
  WriteBytes(t.MemoName(), bytes);
  t.table = OpenTable(t.name, pfReadOnly);
  EXPECT_EQ(t.Read(block), "plain text");
}

// Other programs write dBase IV blocks (FF FF 08 00 + length) into tables
// that read as dBase III; the block header is honoured whatever the level.
TEST(MemoFile, BlockHeaderIsHonouredInALevel3Table) {
  MemoTable t(xBaseIV);
  int32_t block = t.Write("with a block header");
  t.table->CloseTableFile();
  auto bytes = ReadBytes(t.name);
  bytes[0] = 0x83;
  bytes[29] = 0;
  WriteBytes(t.name, bytes);
  t.table = OpenTable(t.name, pfReadOnly);
  EXPECT_EQ(t.table->FileVersion(), xBaseIII);
  EXPECT_EQ(t.Read(block), "with a block header");
  // 0x8B marks a dBase IV memo even without a language id.
  t.table.reset();
  bytes[0] = 0x8B;
  WriteBytes(t.name, bytes);
  t.table = OpenTable(t.name, pfReadOnly);
  EXPECT_EQ(t.table->FileVersion(), xBaseIV);
}

// A dBase III table (0x83) whose language byte makes it open as level IV keeps the
// dBase III values of its dBase III memo file: written with 1A 1A and no block
// header, so that dBase III readers read them. A dBase IV table does not, and its
// memo file must say its block length.
TEST(MemoFile, DbaseIIIMemoFileGetsDbaseIIIValuesWhateverTheLevel) {
  enum TExpect { kDbase3Values, kDbase4Values, kRefused };
  struct Case {
    const char* what;
    uint8_t versionByte;
    bool dbase3Header;  // memo header byte 16 = 3 (ours); else 0 with no block length (python3-dbf)
    TExpect expect;
  } cases[] = {
      {"0x83, language byte, our dBase III memo", 0x83, true, kDbase3Values},
      {"0x83, language byte, another program's dBase III memo", 0x83, false, kDbase3Values},
      {"0x8B, language byte, no block length", 0x8B, false, kRefused},
      {"0x8B, language byte, our dBase III memo", 0x8B, true, kDbase4Values},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    MemoTable t(xBaseIII);
    const int32_t old = t.Write("old value");
    t.table->CloseTableFile();
    auto dbf = ReadBytes(t.name);
    dbf[0] = c.versionByte;
    dbf[29] = 0x02;  // a language byte: the table opens as level IV
    WriteBytes(t.name, dbf);
    auto memo = ReadBytes(t.MemoName());
    if (!c.dbase3Header) {
      memo[16] = 0;
      EncodeLE16(&memo[20], 0);
    }
    WriteBytes(t.MemoName(), memo);
    if (c.expect == kRefused) {
      const std::string memoName = t.MemoName();
      t.table.reset();
      EXPECT_THROW(OpenTable(t.name, pfExclusiveOpen), EDbfError);
      EXPECT_EQ(ReadBytes(memoName), memo);
      continue;
    }
    t.table = OpenTable(t.name, pfExclusiveOpen);
    EXPECT_EQ(t.table->FileVersion(), xBaseIV);
    const std::string value = std::string("ab\x1A") + '\0' + "cd";  // 1A 00 inside a value does not end it
    const int32_t block = t.Write(value);
    EXPECT_EQ(t.Read(block), value);
    EXPECT_EQ(t.Read(old), "old value");
    auto bytes = t.FileBytes();
    const uint8_t* b = &bytes[size_t(block) * 512];
    if (c.expect == kDbase3Values) {
      EXPECT_EQ(std::string(reinterpret_cast<const char*>(b), 9), value + "\x1A\x1A ");
    } else {
      EXPECT_EQ(DecodeLE32(b), 0x0008FFFFu);
      EXPECT_EQ(DecodeLE32(b + 4), 6u + 8);
    }
  }
}

TEST(MemoFile, SmallBlocksNeverOverlapTheHeader) {
  for (int blockSize : {64, 100, 1024}) {
    MemoTable t(xBaseIV, blockSize);
    int32_t block = t.Write("first value");
    EXPECT_GE(int64_t{block} * blockSize, 512) << blockSize;
    EXPECT_EQ(t.Read(block), "first value");
    auto bytes = t.FileBytes();
    EXPECT_EQ(DecodeLE32(&bytes[0]), static_cast<uint32_t>(block + 1)) << blockSize;
  }
}

TEST(MemoFile, FoxProFormat) {
  MemoTable t(xFoxPro);
  int32_t block = t.Write(std::string(600, 'f'));
  EXPECT_EQ(t.Read(block), std::string(600, 'f'));
  auto bytes = t.FileBytes();
  EXPECT_EQ(DecodeBE16(&bytes[6]), 512);
  EXPECT_EQ(DecodeBE32(&bytes[0]), 3u);
  EXPECT_EQ(DecodeBE32(&bytes[512]), 1u);
  EXPECT_EQ(DecodeBE32(&bytes[516]), 600u);
  // A header block length of 0 is taken as 512.
  EncodeBE16(&bytes[6], 0);
  WriteBytes(t.MemoName(), bytes);
  t.table = OpenTable(t.name, pfReadOnly);
  EXPECT_EQ(t.Read(block), std::string(600, 'f'));
  EXPECT_EQ(DecodeBE16(&ReadBytes(t.MemoName())[6]), 0);  // not written by a read-only open
  t.table.reset();
  t.table = OpenTable(t.name, pfExclusiveOpen);
  t.table->CloseTableFile();
  EXPECT_EQ(DecodeBE16(&ReadBytes(t.MemoName())[6]), 512);
}

// An .fpt takes any block length its header can say: Visual FoxPro writes single bytes, and
// other programs read 2, 8 or 33 bytes as well as 600 or 40,000. A value's 8-byte header may
// then span several blocks; values are read, rewritten in place and appended in any of them.
TEST(MemoFile, FoxProBlocksOfAnyLength) {
  for (int blockSize : {1, 2, 8, 33, 600, 40000}) {
    SCOPED_TRACE(blockSize);
    MemoTable t(xFoxPro, blockSize);
    const int32_t firstData = (512 + blockSize - 1) / blockSize;
    EXPECT_EQ(t.Memo().NextFreeBlockNo(), firstData);
    const std::string values[] = {"a", std::string(7, 'b'), std::string(blockSize, 'c'), std::string(1000, 'd')};
    std::vector<int32_t> blocks;
    for (const std::string& value : values) blocks.push_back(t.Write(value));
    EXPECT_EQ(blocks[0], firstData);
    // A shorter value goes in place, in the blocks the old one held.
    EXPECT_EQ(t.Write(std::string(900, 'e'), blocks[3], 1000), blocks[3]);
    auto bytes = t.FileBytes();
    EXPECT_EQ(DecodeBE16(&bytes[6]), blockSize);
    const size_t start = size_t(firstData) * size_t(blockSize);
    EXPECT_EQ(DecodeBE32(&bytes[start]), 1u);
    EXPECT_EQ(DecodeBE32(&bytes[start + 4]), 1u);
    EXPECT_EQ(bytes[start + 8], 'a');
    t.table = OpenTable(t.name, pfReadOnly);
    for (size_t i = 0; i < 3; ++i) EXPECT_EQ(t.Read(blocks[i]), values[i]);
    EXPECT_EQ(t.Read(blocks[3]), std::string(900, 'e'));
  }
}

// A dBase IV memo file with a stored block length of 0 is refused, whatever its blocks
// are: taken as 512 over 1,024-byte blocks it read other records' values.
TEST(MemoFile, StoredBlockLengthZeroIsRefused) {
  for (int32_t blockSize : {512, 1024}) {
    MemoTable t(xBaseIV, blockSize);
    t.Write(std::string(700, 'k'));
    auto bytes = t.FileBytes();
    EncodeLE16(&bytes[20], 0);
    const std::string memoName = t.MemoName();
    WriteBytes(memoName, bytes);
    t.table.reset();
    try {
      OpenTable(t.name, pfReadOnly);
      ADD_FAILURE() << blockSize << " accepted";
    } catch (const EDbfError& e) {
      EXPECT_EQ(std::string(e.what()), "Invalid memo file \"" + memoName + "\": the block length 0 is impossible.");
    }
  }
}

// Damage names the memo file, never "Invalid DBF file.".
TEST(MemoFile, DamagedLengthsRaise) {
  MemoTable t(xBaseIV);
  int32_t block = t.Write("short");
  auto bytes = t.FileBytes();
  const std::string prefix = "Invalid memo file \"" + t.MemoName() + "\": ";
  auto expectDamage = [&](const std::function<void()>& action, const std::string& what) {
    try {
      action();
      ADD_FAILURE() << what << " accepted";
    } catch (const EDbfError& e) {
      EXPECT_EQ(std::string(e.what()), prefix + what);
    }
  };
  std::string value;
  auto damaged = bytes;
  EncodeLE32(&damaged[512 + 4], 0x7FFFFF00);  // far beyond the file
  WriteBytes(t.MemoName(), damaged);
  t.table = OpenTable(t.name, pfReadOnly);
  expectDamage([&] { t.Memo().ReadMemoChain(block, value); },
               "the value in block 1 claims more bytes than the file holds.");
  t.table->CloseTableFile();
  damaged = bytes;
  EncodeLE32(&damaged[512 + 4], 3);  // less than its own 8 header bytes
  WriteBytes(t.MemoName(), damaged);
  t.table = OpenTable(t.name, pfReadOnly);
  expectDamage([&] { t.Memo().ReadMemoChain(block, value); },
               "the value in block 1 claims more bytes than the file holds.");
  t.table->CloseTableFile();
  damaged = bytes;
  EncodeLE16(&damaged[20], 3);  // an unusable block length
  WriteBytes(t.MemoName(), damaged);
  expectDamage([&] { OpenTable(t.name, pfReadOnly); }, "the block length 3 is impossible.");
  // A block past the end of the file is damage too (it used to read as empty).
  WriteBytes(t.MemoName(), bytes);
  t.table = OpenTable(t.name, pfReadOnly);
  expectDamage([&] { t.Read(500); }, "the memo pointer 500 lies beyond the end of the file.");
}

TEST(MemoFile, MissingMemoFileReadsEmptyAndRefusesWrites) {
  MemoTable t(xBaseIV);
  int32_t block = t.Write("kept");
  auto record = BlankRecord(*t.table);
  SetValue<int32_t>(*t.table, record, "M", platform::ftInteger, block);
  t.table->StoreNewRecord(record.data());
  t.table->CloseTableFile();
  std::filesystem::remove(t.dir.File("m.dbt"));
  t.table.reset();
  t.table = OpenTable(t.name, pfExclusiveOpen);
  EXPECT_NE(dynamic_cast<TNullMemoFile*>(t.table->MemoFile()), nullptr);
  EXPECT_EQ(t.Read(block), "");
  int32_t newBlock = 5;
  try {
    t.Memo().WriteMemoChain(newBlock, 0, "lost?");
    ADD_FAILURE() << "stored";
  } catch (const EDbfMemoMissing& e) {
    EXPECT_EQ(e.FileName(), t.dir.File("m.dbt"));
  }
  t.Memo().WriteMemoChain(newBlock, 0, "");
  EXPECT_EQ(newBlock, 0);
}

TEST(MemoFile, TwoHandlesAppendingTakeDifferentBlocks) {
  MemoTable t(xBaseIV, 512, pfReadWriteCreate);
  t.table->CloseTableFile();
  auto first = OpenTable(t.name, pfReadWriteOpen);
  auto second = OpenTable(t.name, pfReadWriteOpen);
  std::set<int32_t> blocks;
  for (int i = 0; i < 5; ++i) {
    int32_t a = 0, b = 0;
    first->MemoFile()->WriteMemoChain(a, 0, std::string(600, 'a'));
    second->MemoFile()->WriteMemoChain(b, 0, std::string(600, 'b'));
    blocks.insert(a);
    blocks.insert(b);
    std::string value;
    first->MemoFile()->ReadMemoChain(a, value);
    EXPECT_EQ(value, std::string(600, 'a'));
    first->MemoFile()->ReadMemoChain(b, value);
    EXPECT_EQ(value, std::string(600, 'b'));
  }
  EXPECT_EQ(blocks.size(), 10u);
}

}  // namespace
}  // namespace dbf
