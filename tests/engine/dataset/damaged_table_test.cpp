// Damaged tables and memo files of every kind the engine writes (levels 3, 4 and 7 with
// .dbt memo files of 64-, 512- and 1,024-byte blocks, FoxPro with .fpt files, a table
// without memo), opened four ways: through the table file and through the table dataset,
// read-only and for writing. Each case damages a fresh table, says what the open (and a
// read of every field and memo) must end in, and a refused table must be left byte for
// byte as it was, whichever way it was opened. A table that is accepted is read with
// the records it holds, and a writable open repairs only its record count and end mark.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "engine/dataset/table_dataset.h"
#include "engine/file/coding.h"
#include "engine/file/table_file.h"
#include "engine/table/table_index_files.h"
#include "tests/engine/dataset/dataset_test_util.h"
#include "tests/engine/file/table_test_tables.h"
#include "tests/support/file_bytes.h"

namespace dbf {
namespace damaged_table {

namespace fs = std::filesystem;
using testing::TTempDir;

using TBytes = std::vector<uint8_t>;
// The files of the table by extension (".DBF", ".DBT", ".FPT").
using TFiles = std::map<std::string, TBytes>;

constexpr int kRecords = 20;
constexpr int kMemoOffset = 36;  // MEGJ after KOD, QTY and NEV C(20)

// A kind of table the engine writes.
struct TKind {
  const char* Name;
  TXBaseVersion Version;
  int BlockSize;  // memo block length; 0: no memo field
  bool Fox() const { return Version == xFoxPro; }
  bool Memo() const { return BlockSize > 0; }
  // Values carry a block header (FF FF 08 00 + length, or the FoxPro type + length).
  bool BlockHeaders() const { return Memo() && Version != xBaseIII; }
  std::string MemoExt() const { return Fox() ? ".FPT" : ".DBT"; }
};

const TKind kKinds[] = {
    {"level 3, .dbt", xBaseIII, 512}, {"level 4, .dbt of 64-byte blocks", xBaseIV, 64},
    {"level 4, .dbt", xBaseIV, 512},  {"level 4, .dbt of 1,024-byte blocks", xBaseIV, 1024},
    {"level 7, .dbt", xBaseVII, 512}, {"FoxPro, .fpt of 64-byte blocks", xFoxPro, 64},
    {"FoxPro, .fpt", xFoxPro, 512},   {"level 4 without memo", xBaseIV, 0},
};

// The memo of record n: a few lines, the last record's long enough for several blocks
// of every size.
std::string MemoOf(int n) {
  std::string text;
  const int lines = n == kRecords ? 120 : 1 + n % 4;
  for (int i = 0; i < lines; ++i) text += "memo " + std::to_string(n) + " line " + std::to_string(i) + ". ";
  return text;
}

// CUST.DBF of the kind: KOD C(10), QTY N(5,0), NEV C(20) and MEGJ M; record n holds
// "K000n", 10 x n, "Name n" and MemoOf(n).
TFiles BuildTable(const TKind& kind) {
  TTempDir dir;
  std::vector<testing::TFieldSpec> specs = {{"KOD", 'C', 10, 0}, {"QTY", 'N', 5, 0}, {"NEV", 'C', 20, 0}};
  if (kind.Memo()) specs.push_back({"MEGJ", 'M', kind.Fox() ? 4 : 10, 0});
  {
    auto created = testing::CreateTable(dir.File("CUST.DBF"), kind.Version, specs, pfExclusiveCreate, kind.BlockSize);
    TDbfFile& table = *created;
    TBytes record(size_t(table.RecordSize()));
    for (int n = 1; n <= kRecords; ++n) {
      table.CopyBlankRecord(record.data());
      char kod[16];
      std::snprintf(kod, sizeof kod, "K%04d", n);
      const std::string nev = "Name " + std::to_string(n);
      const int32_t qty = 10 * n;
      table.EncodeFieldValue(0, platform::ftString, record.data(), kod, false);
      table.EncodeFieldValue(1, platform::ftInteger, record.data(), &qty, false);
      table.EncodeFieldValue(2, platform::ftString, record.data(), nev.c_str(), false);
      if (kind.Memo()) {
        int32_t block = 0;
        table.MemoFile()->WriteMemoChain(block, 0, MemoOf(n));
        table.EncodeFieldValue(3, platform::ftInteger, record.data(), &block, false);
      }
      table.StoreNewRecord(record.data());
    }
    table.CloseTableFile();
  }
  TFiles files;
  for (const auto& entry : fs::directory_iterator(dir.Path()))
    files[entry.path().extension().string()] = kv_test::ReadFileBytes(entry.path().string());
  return files;
}

// ---- reading the files a case damages ----

int HeaderLength(const TFiles& f) { return DecodeLE16(&f.at(".DBF")[8]); }
int RecordLength(const TFiles& f) { return DecodeLE16(&f.at(".DBF")[10]); }
size_t RecordStart(const TFiles& f, int n) { return size_t(HeaderLength(f)) + size_t(n - 1) * RecordLength(f); }
// Whole records the file holds (as the engine counts them: from its size).
int RecordsInFile(const TFiles& f) {
  return int((f.at(".DBF").size() - size_t(HeaderLength(f))) / size_t(RecordLength(f)));
}

// The first memo block of record n.
uint32_t MemoBlock(const TFiles& f, const TKind& kind, int n) {
  const uint8_t* field = &f.at(".DBF")[RecordStart(f, n) + kMemoOffset];
  if (kind.Fox()) return DecodeLE32(field);
  return uint32_t(std::stoul(std::string(reinterpret_cast<const char*>(field), 10)));
}

void SetMemoBlock(TFiles& f, const TKind& kind, int n, uint32_t block) {
  uint8_t* field = &f[".DBF"][RecordStart(f, n) + kMemoOffset];
  if (kind.Fox()) {
    EncodeLE32(field, block);
    return;
  }
  char text[16];
  std::snprintf(text, sizeof text, "%010u", block);
  std::copy(text, text + 10, field);
}

// The last block of record n's value (values with a block header only).
uint32_t LastMemoBlock(const TFiles& f, const TKind& kind, int n) {
  const TBytes& memo = f.at(kind.MemoExt());
  const uint32_t first = MemoBlock(f, kind, n);
  const uint8_t* head = &memo[size_t(first) * size_t(kind.BlockSize)];
  const uint32_t length = kind.Fox() ? DecodeBE32(head + 4) : DecodeLE32(head + 4) - 8;
  return first + (8 + length + kind.BlockSize - 1) / kind.BlockSize - 1;
}

// ---- opening ----

enum class TWay { FileReadOnly, FileWritable, DatasetReadOnly, DatasetWritable };
const TWay kWays[] = {TWay::FileReadOnly, TWay::FileWritable, TWay::DatasetReadOnly, TWay::DatasetWritable};
const char* WayName(TWay way) {
  switch (way) {
    case TWay::FileReadOnly: return "table file, read-only";
    case TWay::FileWritable: return "table file, writable";
    case TWay::DatasetReadOnly: return "dataset, read-only";
    default: return "dataset, writable";
  }
}
bool Writable(TWay way) { return way == TWay::FileWritable || way == TWay::DatasetWritable; }

// What an attempt saw: the error it ended in ("" when none), the records it read and
// the QTY and memo of the first one.
struct TSeen {
  std::string Error;
  int Records = 0;
  std::string FirstQty, FirstMemo;
};

// Opens CUST.DBF the way given and reads every field (memos too) of every record.
TSeen Attempt(const TTempDir& dir, TWay way) {
  TSeen seen;
  try {
    if (way == TWay::FileReadOnly || way == TWay::FileWritable) {
      TDbfFile table;
      table.AssignFileName(dir.File("CUST.DBF"));
      table.SetPagedMode(way == TWay::FileReadOnly ? pfReadOnly : pfReadWriteOpen);
      OpenTable(table);
      TBytes record(size_t(table.RecordSize()));
      const int count = table.StoredRecordCount();
      for (int n = 1; n <= count; ++n) {
        table.ReadRecord(n, record.data());
        int32_t qty = 0;
        std::string memo;
        table.ReadFieldValue(1, platform::ftInteger, record.data(), &qty, false);
        const TDbfFieldDef* def = table.TableFields().FindFieldDef("MEGJ");
        if (def && def->IsBlobType()) table.MemoFile()->ReadMemoChain(table.MemoBlockOf(*def, record.data()), memo);
        if (n == 1) {
          seen.FirstQty = std::to_string(qty);
          seen.FirstMemo = memo;
        }
        ++seen.Records;
      }
      table.CloseTableFile();
    } else {
      auto table = testing::TableOn(dir, "CUST.DBF");
      table->SetReadOnly(way == TWay::DatasetReadOnly);
      table->Open();
      try {
        for (table->First(); !table->Eof(); table->Next()) {
          const std::string qty = table->FieldByName("QTY")->AsString();
          platform::TField* field = table->FindField("MEGJ");
          const std::string memo = field ? field->AsString() : "";
          if (seen.Records++ == 0) {
            seen.FirstQty = qty;
            seen.FirstMemo = memo;
          }
        }
      } catch (...) {
        table->Close();
        throw;
      }
      table->Close();
    }
  } catch (const std::exception& e) {
    seen.Error = e.what();
  }
  return seen;
}

// ---- the cases ----

struct TCase {
  const char* Name;
  // The kinds it applies to.
  std::function<bool(const TKind&)> Applies;
  // Damages the files; answers the error every way of opening must end in ("": the
  // table is accepted).
  std::function<std::string(TFiles&, const TKind&, const TTempDir&)> Damage;
  // Accepted tables: the records they hold.
  int Records = kRecords;
  // Accepted tables: what a writable open may have changed (the damaged files, the files
  // after the open); nothing else may differ but the header's date and record count.
  std::function<void(const TFiles& damaged, const TFiles& after)> AfterWrite = nullptr;
  // Accepted tables: MEGJ is still the memo field.
  bool MemoField = true;
};

bool Any(const TKind&) { return true; }
bool WithMemo(const TKind& k) { return k.Memo(); }

std::string TableError(const TTempDir& dir, const std::string& what) {
  return "Invalid DBF file \"" + dir.File("CUST.DBF") + "\": " + what + ".";
}

std::string MemoError(const TTempDir& dir, const TKind& kind, const std::string& what) {
  return "Invalid memo file \"" + dir.File("CUST" + kind.MemoExt()) + "\": " + what + ".";
}

// Bytes of the damaged table the writable open must keep: all but the date (1-3) and
// the record count (4-7).
void ExpectKeptButDateAndCount(const TBytes& damaged, const TBytes& after) {
  ASSERT_GE(after.size(), damaged.size()) << "a writable open shortened the table";
  for (size_t i = 0; i < damaged.size(); ++i) {
    if (i >= 1 && i <= 7) continue;
    EXPECT_EQ(after[i], damaged[i]) << "byte " << i << " of the table changed";
  }
}

// 1,000 bytes that start no record where the engine would look for one.
TBytes Garbage() {
  std::mt19937 random(30);
  TBytes bytes(1000);
  for (uint8_t& b : bytes) b = uint8_t(random());
  for (uint8_t& b : bytes)
    if (b == ' ' || b == '*') b = 0xA5;
  return bytes;
}

const std::vector<TCase>& Cases() {
  static const std::vector<TCase> cases = {
      // --- the header block against the descriptors and the records
      {"header length one byte short", Any,
       [](TFiles& f, const TKind& kind, const TTempDir& dir) {
         const int length = HeaderLength(f) - 1;
         EncodeLE16(&f[".DBF"][8], uint16_t(length));
         // FoxPro: the backlink no longer fits; the others: the terminator is cut off.
         return TableError(dir, kind.Fox()
                                    ? "the header length " + std::to_string(length) + " does not fit its field list"
                                    : "the field list has no end mark");
       }},
      {"header length 32 bytes too long", Any,
       [](TFiles& f, const TKind& kind, const TTempDir& dir) {
         const int length = HeaderLength(f) + 32;
         EncodeLE16(&f[".DBF"][8], uint16_t(length));
         // Level 7 reads the first record as a property block.
         if (kind.Version == xBaseVII) return TableError(dir, "a field property lies outside the header");
         return TableError(dir, "the header length " + std::to_string(length) + " does not fit its field list");
       }},
      {"header length one byte too long", Any,
       [](TFiles& f, const TKind&, const TTempDir& dir) {
         const int length = HeaderLength(f) + 1;
         EncodeLE16(&f[".DBF"][8], uint16_t(length));
         return TableError(dir, "the header length " + std::to_string(length) + " does not fit its field list");
       }},
      {"record length one byte short", Any,
       [](TFiles& f, const TKind& kind, const TTempDir& dir) {
         EncodeLE16(&f[".DBF"][10], uint16_t(RecordLength(f) - 1));
         return TableError(dir, std::string("field ") + (kind.Memo() ? "MEGJ" : "NEV") + " does not fit in the record");
       }},
      {"terminator overwritten", Any,
       [](TFiles& f, const TKind& kind, const TTempDir& dir) {
         TBytes& dbf = f[".DBF"];
         for (size_t i = 32; i < size_t(HeaderLength(f)); ++i)
           if (dbf[i] == 0x0D) {
             dbf[i] = 0;
             break;
           }
         // FoxPro's backlink leaves room for more descriptors: the next one has no name.
         if (kind.Fox()) return TableError(dir, "field " + std::to_string(kind.Memo() ? 5 : 4) + " has no name");
         return TableError(dir, "the field list has no end mark");
       }},
      {"1,000 bytes of garbage after the records", Any,
       [](TFiles& f, const TKind&, const TTempDir& dir) {
         const TBytes garbage = Garbage();
         f[".DBF"].insert(f[".DBF"].end(), garbage.begin(), garbage.end());
         return TableError(dir, "the bytes after record 20 are no records");
       }},
      {"garbage in place of the end mark", Any,
       [](TFiles& f, const TKind&, const TTempDir& dir) {
         const TBytes garbage = Garbage();
         f[".DBF"].pop_back();
         f[".DBF"].insert(f[".DBF"].end(), garbage.begin(), garbage.end());
         return TableError(dir, "the bytes after record 20 are no records");
       }},
      {"a partial last record", Any,
       [](TFiles& f, const TKind&, const TTempDir&) {
         f[".DBF"].resize(RecordStart(f, kRecords) + size_t(RecordLength(f)) - 1);
         return std::string();
       },
       kRecords - 1,
       [](const TFiles& damaged, const TFiles& after) {
         // The surviving bytes of the last record stay; the count follows the file.
         ExpectKeptButDateAndCount(damaged.at(".DBF"), after.at(".DBF"));
         EXPECT_EQ(after.at(".DBF").size(), damaged.at(".DBF").size());
         EXPECT_EQ(DecodeLE32(&after.at(".DBF")[4]), uint32_t(kRecords - 1));
       }},
      {"records beyond the header's count", Any,
       [](TFiles& f, const TKind&, const TTempDir&) {
         EncodeLE32(&f[".DBF"][4], kRecords - 2);
         return std::string();
       },
       kRecords,
       [](const TFiles& damaged, const TFiles& after) {
         ExpectKeptButDateAndCount(damaged.at(".DBF"), after.at(".DBF"));
         EXPECT_EQ(DecodeLE32(&after.at(".DBF")[4]), uint32_t(kRecords));
       }},
      // A dBase table gets it with the header every writable open stores; a FoxPro table,
      // whose header no open stores unless it is repaired, is left as it is.
      {"no end mark after the last record", Any,
       [](TFiles& f, const TKind&, const TTempDir&) {
         f[".DBF"].pop_back();
         return std::string();
       },
       kRecords,
       [](const TFiles& damaged, const TFiles& after) {
         const uint8_t version = damaged.at(".DBF")[0];
         if (version == 0xF5 || version == 0x30) {
           EXPECT_TRUE(after.at(".DBF") == damaged.at(".DBF"));
           return;
         }
         ExpectKeptButDateAndCount(damaged.at(".DBF"), after.at(".DBF"));
         ASSERT_EQ(after.at(".DBF").size(), damaged.at(".DBF").size() + 1);
         EXPECT_EQ(after.at(".DBF").back(), 0x1A);
       }},
      // --- the version byte against the fields: the fields say what the table holds
      // (other programs leave the memo mark unlike them); a writable open sets the mark.
      {"version byte without its memo mark", [](const TKind& k) { return k.Memo() && !k.Fox(); },
       [](TFiles& f, const TKind&, const TTempDir&) {
         f[".DBF"][0] &= 0x7F;  // 0x83 -> 0x03, 0x8B -> 0x0B, 0x8C -> 0x0C
         return std::string();
       },
       kRecords,
       [](const TFiles& damaged, const TFiles& after) {
         TBytes expected = damaged.at(".DBF");
         expected[0] |= 0x80;
         ExpectKeptButDateAndCount(expected, after.at(".DBF"));
         EXPECT_TRUE(after.at(".DBT") == damaged.at(".DBT"));
       }},
      {"memo mark without a memo field", [](const TKind& k) { return k.Memo() && !k.Fox(); },
       [](TFiles& f, const TKind& kind, const TTempDir&) {
         TBytes& dbf = f[".DBF"];
         // The MEGJ descriptor says C: its bytes are text, as every reader shows them.
         if (kind.Version == xBaseVII)
           dbf[68 + 3 * 48 + 32] = 'C';
         else
           dbf[32 + 3 * 32 + 11] = 'C';
         return std::string();
       },
       kRecords,
       [](const TFiles& damaged, const TFiles& after) {
         TBytes expected = damaged.at(".DBF");
         expected[0] &= 0x7F;
         ExpectKeptButDateAndCount(expected, after.at(".DBF"));
         EXPECT_TRUE(after.at(".DBT") == damaged.at(".DBT"));
       },
       false},
      {"version byte without its dBase IV memo bit", [](const TKind& k) { return k.BlockHeaders() && !k.Fox(); },
       [](TFiles& f, const TKind&, const TTempDir&) {
         f[".DBF"][0] &= 0xF7;  // 0x8B -> 0x83, 0x8C -> 0x84: still a memo table, read as it is
         return std::string();
       },
       kRecords,
       [](const TFiles& damaged, const TFiles& after) {
         // A level-7 memo table's byte is 0x8C, as a new one gets it; 0x83 keeps its mark.
         TBytes expected = damaged.at(".DBF");
         if (expected[0] == 0x84) expected[0] = 0x8C;
         ExpectKeptButDateAndCount(expected, after.at(".DBF"));
         EXPECT_TRUE(after.at(".DBT") == damaged.at(".DBT"));
       }},
      {"memo mark on a table without memo", [](const TKind& k) { return !k.Memo(); },
       [](TFiles& f, const TKind&, const TTempDir&) {
         f[".DBF"][0] = 0x8B;
         return std::string();
       },
       kRecords,
       [](const TFiles& damaged, const TFiles& after) {
         TBytes expected = damaged.at(".DBF");
         expected[0] = 0x0B;
         ExpectKeptButDateAndCount(expected, after.at(".DBF"));
       }},
      // --- memo file headers
      {"memo file of 0 bytes", WithMemo,
       [](TFiles& f, const TKind& kind, const TTempDir& dir) {
         f[kind.MemoExt()].clear();
         return MemoError(dir, kind, "the file is shorter than its header");
       }},
      {"memo file cut inside its header", WithMemo,
       [](TFiles& f, const TKind& kind, const TTempDir& dir) {
         f[kind.MemoExt()].resize(300);
         return MemoError(dir, kind, "the file is shorter than its header");
       }},
      {".dbt block length 0", [](const TKind& k) { return k.BlockHeaders() && !k.Fox(); },
       [](TFiles& f, const TKind& kind, const TTempDir& dir) {
         EncodeLE16(&f[".DBT"][20], 0);
         return MemoError(dir, kind, "the block length 0 is impossible");
       }},
      {".fpt block length 0 over blocks of another length",
       [](const TKind& k) { return k.Fox() && k.BlockSize != 512; },
       [](TFiles& f, const TKind& kind, const TTempDir& dir) {
         EncodeBE16(&f[".FPT"][6], 0);
         const uint32_t next = DecodeBE32(&f[".FPT"][0]);
         return MemoError(dir, kind,
                          "the header counts " + std::to_string(next) + " blocks, but the file ends in block " +
                              std::to_string(f[".FPT"].size() / 512));
       }},
      {".fpt block length 0 over 512-byte blocks", [](const TKind& k) { return k.Fox() && k.BlockSize == 512; },
       [](TFiles& f, const TKind&, const TTempDir&) {
         EncodeBE16(&f[".FPT"][6], 0);
         return std::string();
       },
       kRecords,
       [](const TFiles& damaged, const TFiles& after) {
         ExpectKeptButDateAndCount(damaged.at(".DBF"), after.at(".DBF"));
         // Taken as 512, as the file's blocks are, and written so.
         TBytes expected = damaged.at(".FPT");
         EncodeBE16(&expected[6], 512);
         EXPECT_TRUE(after.at(".FPT") == expected);
       }},
      // --- memo values
      {"memo block whose signature is zeroed", [](const TKind& k) { return k.BlockHeaders() && !k.Fox(); },
       [](TFiles& f, const TKind& kind, const TTempDir& dir) {
         const uint32_t block = MemoBlock(f, kind, 5);
         std::fill_n(&f[".DBT"][size_t(block) * size_t(kind.BlockSize)], 4, uint8_t(0));
         return MemoError(dir, kind, "the block " + std::to_string(block) + " is not the start of a value");
       }},
      {"last value's signature zeroed", [](const TKind& k) { return k.BlockHeaders() && !k.Fox(); },
       [](TFiles& f, const TKind& kind, const TTempDir& dir) {
         const uint32_t block = MemoBlock(f, kind, kRecords);
         std::fill_n(&f[".DBT"][size_t(block) * size_t(kind.BlockSize)], 4, uint8_t(0));
         return MemoError(dir, kind, "the block " + std::to_string(block) + " is not the start of a value");
       }},
      {"memo pointer into the last block of another value", [](const TKind& k) { return k.BlockHeaders(); },
       [](TFiles& f, const TKind& kind, const TTempDir& dir) {
         const uint32_t block = LastMemoBlock(f, kind, kRecords);
         SetMemoBlock(f, kind, 1, block);
         return MemoError(dir, kind, "the block " + std::to_string(block) + " is not the start of a value");
       }},
  };
  return cases;
}

TEST(DamagedTable, IsRefusedUnwrittenOrReadAsItIs) {
  for (const TKind& kind : kKinds) {
    const TFiles original = BuildTable(kind);
    ASSERT_EQ(original.size(), kind.Memo() ? 2u : 1u) << kind.Name;
    for (const TCase& c : Cases()) {
      if (!c.Applies(kind)) continue;
      TFiles damaged = original;
      TTempDir dir;
      const std::string expected = c.Damage(damaged, kind, dir);
      for (TWay way : kWays) {
        SCOPED_TRACE(std::string(kind.Name) + ": " + c.Name + ": " + WayName(way));
        for (const auto& [ext, bytes] : damaged) kv_test::WriteFileBytes(dir.File("CUST" + ext), bytes);
        const TSeen seen = Attempt(dir, way);
        TFiles after;
        for (const auto& entry : fs::directory_iterator(dir.Path()))
          after[entry.path().extension().string()] = kv_test::ReadFileBytes(entry.path().string());
        ASSERT_EQ(after.size(), damaged.size()) << "files made or lost";
        EXPECT_EQ(seen.Error, expected);
        if (!expected.empty() || !Writable(way)) {
          for (const auto& [ext, bytes] : damaged) EXPECT_TRUE(after[ext] == bytes) << ext << " changed";
          if (!expected.empty()) continue;
        }
        // Accepted: every record as it was written.
        EXPECT_EQ(seen.Records, c.Records);
        EXPECT_EQ(seen.FirstQty, "10");
        if (c.MemoField) {
          EXPECT_EQ(seen.FirstMemo, kind.Memo() ? MemoOf(1) : "");
        }
        if (Writable(way)) {
          if (c.AfterWrite) {
            c.AfterWrite(damaged, after);
          } else {
            ExpectKeptButDateAndCount(damaged.at(".DBF"), after.at(".DBF"));
            for (const auto& [ext, bytes] : damaged) {
              if (ext == ".DBF") continue;
              EXPECT_TRUE(after[ext] == bytes) << ext << " changed";
            }
          }
        }
      }
    }
  }
}

// The undamaged tables are accepted every way, and a writable open writes nothing but
// the header's date.
TEST(DamagedTable, UndamagedTablesOpenEveryWay) {
  for (const TKind& kind : kKinds) {
    const TFiles original = BuildTable(kind);
    TTempDir dir;
    for (TWay way : kWays) {
      SCOPED_TRACE(std::string(kind.Name) + ": " + WayName(way));
      for (const auto& [ext, bytes] : original) kv_test::WriteFileBytes(dir.File("CUST" + ext), bytes);
      const TSeen seen = Attempt(dir, way);
      EXPECT_EQ(seen.Error, "");
      EXPECT_EQ(seen.Records, kRecords);
      EXPECT_EQ(seen.FirstQty, "10");
      for (const auto& [ext, bytes] : original) {
        const TBytes after = kv_test::ReadFileBytes(dir.File("CUST" + ext));
        if (ext == ".DBF") {
          ExpectKeptButDateAndCount(bytes, after);
        } else {
          EXPECT_TRUE(after == bytes) << ext << " changed";
        }
        EXPECT_EQ(after.size(), bytes.size()) << ext;
      }
    }
  }
}

}  // namespace damaged_table
}  // namespace dbf
