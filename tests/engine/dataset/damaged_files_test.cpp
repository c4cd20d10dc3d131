// Damaged table, memo and index files: each case damages a freshly written table
// (CUST.DBF with a 64-byte-block memo file, a production .mdx with the tags KOD and
// NEV, and a single index KODX.NDX), then opens it for writing through the table
// dataset and does what would meet the damage: reading, editing or packing a memo,
// walking a tag, appending. The attempt must fail with the case's error text, and no
// file may have changed by a single byte.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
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
namespace {

namespace fs = std::filesystem;
using testing::CreateSampleTable;
using testing::TableOn;
using testing::TTempDir;

constexpr int kRecords = 300;
constexpr int kMemoBlock = 64;
constexpr int kMemoOffset = 41;  // MEGJ after the deleted flag, KOD (10) and NEV (30)

// The table every case starts from: record n has KOD "K" + n (four digits), NEV
// "Name n" and the memo "memo n" in block 7 + n.
void BuildTable(const TTempDir& dir) {
  auto created = testing::CreateTable(dir.File("CUST.DBF"), xBaseIV,
                                      {{"KOD", 'C', 10, 0}, {"NEV", 'C', 30, 0}, {"MEGJ", 'M', 10, 0}},
                                      pfExclusiveCreate, kMemoBlock);
  TDbfFile& table = *created;
  OpenOrCreateIndex(table, "KOD", "KOD", true, 0);
  OpenOrCreateIndex(table, "NEV", "UPPER(NEV)", true, 0);
  OpenOrCreateIndex(table, dir.File("KODX.NDX"), "KOD", true, 0);
  std::vector<uint8_t> record(size_t(table.RecordSize()));
  for (int n = 1; n <= kRecords; ++n) {
    table.CopyBlankRecord(record.data());
    char kod[16];
    std::snprintf(kod, sizeof kod, "K%04d", n);
    const std::string nev = "Name " + std::to_string(n);
    table.EncodeFieldValue(0, platform::ftString, record.data(), kod, false);
    table.EncodeFieldValue(1, platform::ftString, record.data(), nev.c_str(), false);
    int32_t block = 0;
    table.MemoFile()->WriteMemoChain(block, 0, "memo " + std::to_string(n));
    table.EncodeFieldValue(2, platform::ftInteger, record.data(), &block, false);
    table.StoreNewRecord(record.data());
  }
  table.CloseTableFile();
}

// The files of the table, by extension, as bytes.
using TFiles = std::map<std::string, std::vector<uint8_t>>;

std::string FileOf(const TTempDir& dir, const std::string& ext) {
  return dir.File((ext == ".NDX" ? "KODX" : "CUST") + ext);
}

// Reading the bytes of a .mdx the cases damage.
struct TMdx {
  std::vector<uint8_t>& Bytes;
  uint32_t TagHeaderPage(int tag) const { return DecodeLE32(&Bytes[512 + 32 * (tag + 1)]); }
  uint32_t Root(int tag) const { return DecodeLE32(&Bytes[TagHeaderPage(tag) * 512]); }
  int EntryLength(int tag) const { return DecodeLE16(&Bytes[TagHeaderPage(tag) * 512 + 18]); }
  // The number field of entry n of a page of the tag (child page or record number).
  uint8_t* Number(int tag, uint32_t page, int n) { return &Bytes[page * 512 + 8 + n * EntryLength(tag)]; }
};

// The memo pointer of record n, as the field's ten characters.
void SetMemoPointer(TFiles& f, int n, const std::string& text) {
  std::vector<uint8_t>& dbf = f[".DBF"];
  const size_t at = DecodeLE16(&dbf[8]) + size_t(n - 1) * DecodeLE16(&dbf[10]) + kMemoOffset;
  const std::string field = std::string(10 - text.size(), ' ') + text;
  std::copy(field.begin(), field.end(), dbf.begin() + long(at));
}

enum class TAction { Open, ReadMemo, WriteMemo, Pack, WalkTag, Append, WalkNdx };

// Opens the table for writing and does `action` with record 5 or the tag KOD; the
// error it ends in, or "" when it succeeds.
std::string Attempt(const TTempDir& dir, TAction action) {
  auto table = testing::TableOn(dir, "CUST.DBF");
  try {
    table->SetExclusive(action == TAction::Pack);
    table->Open();
    switch (action) {
      case TAction::Open:
        break;
      case TAction::ReadMemo:
        table->SetRecNo(5);
        table->FieldByName("MEGJ")->AsString();
        break;
      case TAction::WriteMemo:
        table->SetRecNo(5);
        table->Edit();
        table->FieldByName("MEGJ")->SetAsString("a new value");
        table->Post();
        break;
      case TAction::Pack:
        table->PackRecords();
        break;
      case TAction::WalkTag:
      case TAction::WalkNdx:
        if (action == TAction::WalkNdx) {
          table->OpenIndexFileByName("KODX.NDX");
          table->SetIndexName("KODX.NDX");
        } else {
          table->SetIndexName("KOD");
        }
        for (table->First(); !table->Eof(); table->Next()) {
        }
        break;
      case TAction::Append:
        table->Append();
        table->FieldByName("KOD")->SetAsString("A0001");  // sorts before every other key
        table->FieldByName("NEV")->SetAsString("Aaron");
        table->Post();
        break;
    }
    table->Close();
  } catch (const std::exception& e) {
    std::string what = e.what();
    try {
      if (table->Active()) table->Cancel();
      table->Close();
    } catch (...) {
    }
    return what;
  }
  return "";
}

struct TDamageCase {
  const char* Name;
  TAction Action;
  // Damages the files; answers the error text the attempt must end in (names the
  // files through `dir`).
  std::function<std::string(TFiles& files, const TTempDir& dir)> Damage;
};

std::string TableError(const TTempDir& dir, const std::string& what) {
  return "Invalid DBF file \"" + dir.File("CUST.DBF") + "\": " + what + ".";
}

std::string MemoError(const TTempDir& dir, const std::string& what) {
  return "Invalid memo file \"" + dir.File("CUST.DBT") + "\": " + what + ".";
}
std::string IndexError(const TTempDir& dir, const std::string& file, const std::string& what) {
  return "Invalid index file \"" + dir.File(file) + "\": " + what + ".";
}

TEST(DamagedFiles, AreRefusedAndNeverWrittenBack) {
  const TDamageCase cases[] = {
      // --- memo files
      {"memo pointer beyond the format's range, read", TAction::ReadMemo,
       [](TFiles& f, const TTempDir& dir) {
         SetMemoPointer(f, 5, "4294967297");  // wrapped to 32 bits, block 1
         return MemoError(dir, "the memo pointer \"4294967297\" of field MEGJ lies beyond the format's range");
       }},
      {"memo pointer beyond the format's range, edit", TAction::WriteMemo,
       [](TFiles& f, const TTempDir& dir) {
         SetMemoPointer(f, 5, "4294967297");
         return MemoError(dir, "the memo pointer \"4294967297\" of field MEGJ lies beyond the format's range");
       }},
      {"memo pointer beyond the format's range, pack", TAction::Pack,
       [](TFiles& f, const TTempDir& dir) {
         SetMemoPointer(f, 5, "4294967297");
         return MemoError(dir, "the memo pointer \"4294967297\" of field MEGJ lies beyond the format's range");
       }},
      {"memo pointer into the header, read", TAction::ReadMemo,
       [](TFiles& f, const TTempDir& dir) {
         SetMemoPointer(f, 5, "3");
         return MemoError(dir, "the memo pointer 3 points into the header");
       }},
      {"memo pointer into the header, edit", TAction::WriteMemo,
       [](TFiles& f, const TTempDir& dir) {
         SetMemoPointer(f, 5, "3");
         return MemoError(dir, "the memo pointer 3 points into the header");
       }},
      {"memo pointer beyond the file", TAction::ReadMemo,
       [](TFiles& f, const TTempDir& dir) {
         SetMemoPointer(f, 5, "99999");
         return MemoError(dir, "the memo pointer 99999 lies beyond the end of the file");
       }},
      {"memo pointer that is no number", TAction::ReadMemo,
       [](TFiles& f, const TTempDir& dir) {
         SetMemoPointer(f, 5, "12x4");
         return MemoError(dir, "the memo pointer \"12x4\" of field MEGJ is not a number");
       }},
      {"memo value longer than the file", TAction::ReadMemo,
       [](TFiles& f, const TTempDir& dir) {
         EncodeLE32(&f[".DBT"][12 * kMemoBlock + 4], 0x7FFFFF00);  // record 5's value
         return MemoError(dir, "the value in block 12 claims more bytes than the file holds");
       }},
      {"memo header with block length 0xFFFF", TAction::Open,
       [](TFiles& f, const TTempDir& dir) {
         EncodeLE16(&f[".DBT"][20], 0xFFFF);
         return MemoError(dir, "the block length 65535 is impossible");
       }},
      {"memo file cut to its header", TAction::Open,
       [](TFiles& f, const TTempDir& dir) {
         f[".DBT"].resize(512);
         return MemoError(dir, "the header counts 308 blocks, but the file ends in block 8");
       }},
      // --- table headers
      {"header length with room for no field", TAction::Open,
       [](TFiles& f, const TTempDir& dir) {
         EncodeLE16(&f[".DBF"][8], 33);
         return TableError(dir, "the record length 51 does not fit its fields");
       }},
      {"record length longer than the fields", TAction::Open,
       [](TFiles& f, const TTempDir& dir) {
         EncodeLE16(&f[".DBF"][10], 0xFFFF);
         return TableError(dir, "the record length 65535 does not fit its fields");
       }},
      {"record length one byte longer than the fields", TAction::Open,
       [](TFiles& f, const TTempDir& dir) {
         EncodeLE16(&f[".DBF"][10], 52);
         return TableError(dir, "the record length 52 does not fit its fields");
       }},
      // --- index files
      {"child page in the file header", TAction::WalkTag,
       [](TFiles& f, const TTempDir& dir) {
         TMdx mdx{f[".MDX"]};
         EncodeLE32(mdx.Number(0, mdx.Root(0), 0), 2);
         return IndexError(dir, "CUST.MDX", "page 2 lies in the file header");
       }},
      {"child page at a tag header, append", TAction::Append,
       [](TFiles& f, const TTempDir& dir) {
         TMdx mdx{f[".MDX"]};
         const uint32_t header = mdx.TagHeaderPage(1);
         EncodeLE32(mdx.Number(0, mdx.Root(0), 0), header);
         return IndexError(dir, "CUST.MDX", "page " + std::to_string(header) + " is a tag header");
       }},
      {"leaf entry with record number 0", TAction::WalkTag,
       [](TFiles& f, const TTempDir& dir) {
         TMdx mdx{f[".MDX"]};
         const uint32_t leaf = DecodeLE32(mdx.Number(0, mdx.Root(0), 0));
         EncodeLE32(mdx.Number(0, leaf, 3), 0);
         return IndexError(dir, "CUST.MDX", "page " + std::to_string(leaf) + " holds a leaf entry with record number 0");
       }},
      {"impossible keys-per-page value", TAction::Open,
       [](TFiles& f, const TTempDir& dir) {
         TMdx mdx{f[".MDX"]};
         EncodeLE16(&f[".MDX"][mdx.TagHeaderPage(0) * 512 + 14], 999);
         return IndexError(dir, "CUST.MDX", "tag KOD: the keys-per-page value 999 is impossible");
       }},
      {"empty .mdx with the production flag set", TAction::Append,
       [](TFiles& f, const TTempDir& dir) {
         f[".MDX"].clear();
         return "Index file \"" + dir.File("CUST.MDX") +
                "\" cannot be kept current: the file is empty: its tags are lost; the table is read-only.";
       }},
      {".ndx inner page whose first child is 0", TAction::WalkNdx,
       [](TFiles& f, const TTempDir& dir) {
         std::vector<uint8_t>& ndx = f[".NDX"];
         const uint32_t root = DecodeLE32(&ndx[0]);
         EncodeLE32(&ndx[root * 512 + 4], 0);  // entry 0's child page
         return IndexError(dir, "KODX.NDX", "page " + std::to_string(root) + " holds a leaf entry with record number 0");
       }},
  };

  TTempDir pristine;
  BuildTable(pristine);
  TFiles original;
  for (const auto& entry : fs::directory_iterator(pristine.Path()))
    original[entry.path().extension().string()] = kv_test::ReadFileBytes(entry.path().string());
  ASSERT_EQ(original.size(), 4u);
  {
    // The undamaged table does all of it.
    TTempDir dir;
    for (const auto& [ext, bytes] : original) kv_test::WriteFileBytes(FileOf(dir, ext), bytes);
    for (TAction action : {TAction::ReadMemo, TAction::WalkTag, TAction::WalkNdx, TAction::Append,
                           TAction::WriteMemo, TAction::Pack})
      EXPECT_EQ(Attempt(dir, action), "") << int(action);
  }

  for (const TDamageCase& c : cases) {
    SCOPED_TRACE(c.Name);
    TTempDir dir;
    TFiles files = original;
    const std::string expected = c.Damage(files, dir);
    for (const auto& [ext, bytes] : files) kv_test::WriteFileBytes(FileOf(dir, ext), bytes);
    EXPECT_EQ(Attempt(dir, c.Action), expected);
    for (const auto& [ext, bytes] : files)
      EXPECT_TRUE(kv_test::ReadFileBytes(FileOf(dir, ext)) == bytes) << ext << " changed";
    std::vector<std::string> left;
    for (const auto& entry : fs::directory_iterator(dir.Path())) left.push_back(entry.path().filename().string());
    EXPECT_EQ(left.size(), files.size()) << "files left behind";
  }
}

// A .mdx that lost its tags (empty, or cut inside its header) or pages of them (cut
// behind its tag table) keeps its table read-only: said at the open (CanModify false,
// shared and exclusive), and every change of the files names the index and why before
// anything is written: an edit, an insert, a delete, the emptying, packing, index
// creation, removal and rebuilds, and a layout rewrite of the closed table. The
// undamaged table stays as it was.
TEST(DamagedFiles, AnMdxWithoutItsTagsMakesTheTableReadOnlyAtTheOpen) {
  TTempDir pristine;
  BuildTable(pristine);
  TFiles original;
  for (const auto& entry : fs::directory_iterator(pristine.Path()))
    original[entry.path().extension().string()] = kv_test::ReadFileBytes(entry.path().string());
  // Cut inside its last index page: the tag table and the roots are whole, and the open
  // finds nothing wrong with them.
  const size_t behindTagTable = original[".MDX"].size() - 512;
  {
    TMdx mdx{original[".MDX"]};
    for (int tag : {0, 1}) ASSERT_LE((mdx.Root(tag) + 2) * 512, behindTagTable) << "tag " << tag;
  }
  const struct {
    const char* Name;
    size_t Size;  // of the .mdx; SIZE_MAX: undamaged
    const char* Why;
  } cases[] = {
      {"undamaged", SIZE_MAX, ""},
      {"empty .mdx", 0, "the file is empty: its tags are lost"},
      {".mdx cut inside its header", 1000, "the file is cut short: its tags are lost"},
      {".mdx cut behind its tag table", behindTagTable, "the file is cut short: pages of its tags are lost"},
  };
  for (const auto& c : cases) {
    for (bool exclusive : {false, true}) {
      SCOPED_TRACE(std::string(c.Name) + (exclusive ? ", exclusive" : ", shared"));
      TTempDir dir;
      TFiles files = original;
      if (c.Size != SIZE_MAX) files[".MDX"].resize(c.Size);
      for (const auto& [ext, bytes] : files) kv_test::WriteFileBytes(FileOf(dir, ext), bytes);
      auto table = testing::TableOn(dir, "CUST.DBF");
      table->SetExclusive(exclusive);
      table->Open();
      const bool damaged = c.Size != SIZE_MAX;
      EXPECT_EQ(table->CanModify(), !damaged);
      if (!damaged) {
        table->Close();
        continue;
      }
      const std::string expected =
          "Index file \"" + dir.File("CUST.MDX") + "\" cannot be kept current: " + c.Why + "; the table is read-only.";
      auto refused = [&](const char* what, const std::function<void()>& change) {
        try {
          change();
          ADD_FAILURE() << what << ": done";
        } catch (const EDbfError& e) {
          EXPECT_EQ(std::string(e.what()), expected) << what;
        }
      };
      table->SetRecNo(5);
      refused("edit", [&] { table->Edit(); });
      refused("insert", [&] { table->Append(); });
      refused("delete", [&] { table->Delete(); });
      EXPECT_EQ(table->State(), platform::dsBrowse);
      refused("emptying", [&] { table->EmptyTable(); });
      refused("packing", [&] { table->PackRecords(); });
      refused("index creation", [&] { table->CreateIndex("NEV2", "NEV", 0); });
      refused("index removal", [&] { table->DropIndex("NEV"); });
      refused("index rebuild", [&] { table->RebuildIndexes(); });
      refused("renumbering", [&] { table->RenumberIndex(""); });
      table->Close();
      // The layout rewrite that adds an optional field opens the table itself.
      TDbfFieldDefs defs;
      {
        auto reader = testing::TableOn(dir, "CUST.DBF");
        reader->SetReadOnly(true);
        reader->Open();
        defs.Assign(*reader->TableFieldDefs());
        reader->Close();
      }
      TDbfFieldDef* added = defs.NewFieldDef();
      added->FieldName = "UJ";
      added->ApplyNativeFieldType('C');
      added->ApplySize(5);
      refused("layout rewrite", [&] { table->RewriteTableLayout(&defs, false); });
      refused("packing rewrite", [&] { table->RewriteTableLayout(nullptr, true); });
      for (const auto& [ext, bytes] : files)
        EXPECT_TRUE(kv_test::ReadFileBytes(FileOf(dir, ext)) == bytes) << ext << " changed";
      size_t left = 0;
      for ([[maybe_unused]] const auto& entry : fs::directory_iterator(dir.Path())) ++left;
      EXPECT_EQ(left, files.size()) << "files left behind";
    }
  }
}

}  // namespace
// A table whose memo file is missing opens and says which file it misses; its notes read
// empty, and a note stored is refused by its own kind of error, the record left open.
TEST(DamagedFiles, AMissingMemoFileIsNamedAtTheOpenAndAStoreOfANoteIsRefused) {
  TTempDir dir;
  CreateSampleTable(dir, "jegyzet.dbf");
  {
    auto table = TableOn(dir, "jegyzet.dbf");
    table->Open();
    EXPECT_EQ(table->MissingMemoFile(), "");
    table->Append();
    table->FieldByName("KOD")->SetAsString("1");
    table->FieldByName("MEGJ")->SetAsString("megvan");
    table->Post();
    table->Close();
  }
  std::filesystem::remove(dir.File("jegyzet.dbt"));
  auto table = TableOn(dir, "jegyzet.dbf");
  EXPECT_EQ(table->MissingMemoFile(), "");  // closed
  table->Open();
  EXPECT_EQ(table->MissingMemoFile(), dir.File("jegyzet.dbt"));
  EXPECT_EQ(table->FieldByName("MEGJ")->AsString(), "");
  table->Edit();
  table->FieldByName("MEGJ")->SetAsString("elveszne");
  try {
    table->Post();
    ADD_FAILURE() << "stored";
  } catch (const EDbfMemoMissing& e) {
    EXPECT_EQ(e.FileName(), dir.File("jegyzet.dbt"));
  }
  EXPECT_EQ(table->State(), platform::dsEdit);
  EXPECT_EQ(table->FieldByName("MEGJ")->AsString(), "elveszne");
  table->Cancel();
}

}  // namespace dbf
