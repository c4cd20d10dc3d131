// Tables as other programs write them, read and written here as they are: numbers wider
// than our own new fields, companion files named in another case, FoxPro memo files of
// small blocks with null memos, and FoxPro tables that end without an end mark. Each is
// checked against what Perl XBase, python3-dbfread and python3-dbf read.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "engine/dataset/table_dataset.h"
#include "engine/file/coding.h"
#include "tests/interop/interop_support.h"
#include "tests/interop/table_canon.h"

namespace interop {
namespace {

namespace fs = std::filesystem;
using namespace dbf;
using platform::TField;

// ---- tables and memo files written byte by byte, as the other programs lay them out

struct TRawField {
  std::string Name;
  char Type;
  int Length, Decimals;
  uint8_t Flags = 0;  // FoxPro: 0x02 nullable, 0x05 the _NullFlags field
};

std::string Right(const std::string& text, int width) { return std::string(size_t(width) - text.size(), ' ') + text; }
std::string Left(const std::string& text, int width) { return text + std::string(size_t(width) - text.size(), ' '); }
std::string LE32(uint32_t n) {
  std::string bytes(4, '\0');
  EncodeLE32(reinterpret_cast<uint8_t*>(bytes.data()), n);
  return bytes;
}

// A table of `version` (0x03 dBase III as GDAL writes it, 0x30 Visual FoxPro with its 263
// bytes after the field list) whose records are the given field bytes, ending in the end
// mark or not.
std::string TableBytes(uint8_t version, uint8_t language, const std::vector<TRawField>& fields,
                       const std::vector<std::vector<std::string>>& rows, bool endMark = true) {
  const bool fox = version == 0x30;
  int recordLength = 1;
  for (const TRawField& f : fields) recordLength += f.Length;
  const int headerLength = 32 + 32 * int(fields.size()) + 1 + (fox ? 263 : 0);
  std::string bytes(32, '\0');
  bytes[0] = char(version);
  bytes[1] = 125, bytes[2] = 1, bytes[3] = 1;
  auto* head = reinterpret_cast<uint8_t*>(bytes.data());
  EncodeLE32(head + 4, uint32_t(rows.size()));
  EncodeLE16(head + 8, uint16_t(headerLength));
  EncodeLE16(head + 10, uint16_t(recordLength));
  bytes[29] = char(language);
  int offset = 1;
  for (const TRawField& f : fields) {
    std::string descriptor(32, '\0');
    descriptor.replace(0, f.Name.size(), f.Name);
    descriptor[11] = f.Type;
    if (fox) descriptor.replace(12, 4, LE32(uint32_t(offset)));
    descriptor[16] = char(f.Length);
    descriptor[17] = char(f.Decimals);
    descriptor[18] = char(f.Flags);
    bytes += descriptor;
    offset += f.Length;
  }
  bytes += '\r';
  if (fox) bytes += std::string(263, '\0');
  for (const auto& row : rows) {
    bytes += ' ';
    for (const std::string& cell : row) bytes += cell;
  }
  if (endMark) bytes += '\x1A';
  return bytes;
}

// An .fpt of `blockLength`-byte blocks holding the values (text type 1) one after the
// other from the first block after the 512-byte header; `blocks` gets each value's first
// block.
std::string FptBytes(int blockLength, const std::vector<std::string>& values, std::vector<uint32_t>& blocks) {
  const int first = (512 + blockLength - 1) / blockLength;
  std::string bytes(size_t(first) * size_t(blockLength), '\0');
  for (const std::string& value : values) {
    blocks.push_back(uint32_t(bytes.size() / size_t(blockLength)));
    std::string block(8, '\0');
    EncodeBE32(reinterpret_cast<uint8_t*>(block.data()), 1);
    EncodeBE32(reinterpret_cast<uint8_t*>(block.data()) + 4, uint32_t(value.size()));
    block += value;
    block.resize((block.size() + size_t(blockLength) - 1) / size_t(blockLength) * size_t(blockLength), '\0');
    bytes += block;
  }
  EncodeBE32(reinterpret_cast<uint8_t*>(bytes.data()), uint32_t(bytes.size() / size_t(blockLength)));
  EncodeBE16(reinterpret_cast<uint8_t*>(bytes.data()) + 6, uint16_t(blockLength));
  return bytes;
}

void WriteFile(const fs::path& path, const std::string& bytes) {
  FILE* file = std::fopen(path.c_str(), "wb");
  ASSERT_NE(file, nullptr) << path;
  std::fwrite(bytes.data(), 1, bytes.size(), file);
  std::fclose(file);
}

// ---- what we read, in the form of the oracle scripts (values_xbase.pl)

std::unique_ptr<TDbfTable> Dataset(const fs::path& table, bool readOnly) {
  auto dataset = std::make_unique<TDbfTable>();
  dataset->SetFilePath(table.parent_path().string());
  dataset->SetTableName(table.filename().string());
  dataset->SetReadOnly(readOnly);
  dataset->Open();
  return dataset;
}

std::string Cell(TField& field) {
  switch (field.DataType()) {
    case platform::ftSmallint:
    case platform::ftInteger:
    case platform::ftLargeint:
    case platform::ftFloat: {
      if (field.IsNull()) return "";
      char text[40];
      std::snprintf(text, sizeof text, "%.17g", field.AsFloat());
      return text;
    }
    case platform::ftMemo: {
      const std::string memo = field.AsString();
      return memo.empty() ? "" : std::to_string(memo.size()) + ":" + dbf::testing::Md5Hex(memo).substr(0, 8);
    }
    default: {
      const std::string text = field.AsString();
      const size_t begin = text.find_first_not_of(' ');
      return begin == std::string::npos ? "" : text.substr(begin, text.find_last_not_of(' ') - begin + 1);
    }
  }
}

// The values of a table, after a line "# NAME" (its file name), as the scripts print them.
std::string OurValues(TDbfTable& dataset) {
  std::string out = "# " + dataset.TableName() + "\n";
  for (dataset.First(); !dataset.Eof(); dataset.Next()) {
    std::string line;
    bool first = true;
    for (TField* field : dataset.Fields()) {
      if (platform::SameAsciiText(field->FieldName(), "_NULLFLAGS")) continue;
      line += (first ? "" : "\t") + Cell(*field);
      first = false;
    }
    out += line + "\n";
  }
  return out;
}

std::string OurValues(const std::vector<fs::path>& tables) {
  std::string out;
  for (const fs::path& table : tables) out += OurValues(*Dataset(table, true));
  return out;
}

// One run of an oracle script over the tables.
std::string OracleValues(const std::string& interpreter, const std::string& script,
                         const std::vector<fs::path>& tables) {
  std::vector<std::string> argv = {interpreter, Script(script)};
  for (const fs::path& table : tables) argv.push_back(table.string());
  const TRunResult run = RunProcess(argv);
  EXPECT_EQ(run.ExitCode, 0) << script << ": " << run.Err;
  return run.Out;
}

std::string FileText(const fs::path& path) { return ReadFile(path); }

// ---- numbers wider than 20 digits

// GDAL writes reals as N(24,15); numbers of 21 and 24 digits, and 20 digits beyond 64 bits,
// are read whole (as Perl XBase and dbfread read them) and posted at their width, so that
// both read the posted values back.
TEST(OtherWriters, NumbersWiderThanOurOwnAreReadAndPostedAtTheirWidth) {
  for (const std::string& missing : {MissingPerlXBase(), MissingDbfread()})
    if (!missing.empty()) GTEST_SKIP() << missing;
  TTempDir dir;
  const fs::path table = dir.Path() / "gdal.dbf";
  const std::vector<TRawField> fields = {
      {"REAL", 'N', 24, 15}, {"WHOLE", 'N', 24, 0}, {"MONEY", 'N', 21, 2}, {"HUGE", 'N', 20, 0}};
  WriteFile(table, TableBytes(0x03, 0x57, fields,
                              {{Right("12345.678901234567890", 24), Right("1234", 24), Right("1.25", 21),
                                Right("98765432109876543210", 20)},
                               {Right("2.5", 24), Right("98765432109876", 24), Right("-1.25", 21),
                                Right("-9223372036854775809", 20)},
                               {Right("", 24), Right("", 24), Right("", 21), Right("9223372036854775807", 20)}}));
  const std::string read =
      "# gdal.dbf\n"
      "12345.678901234567\t1234\t1.25\t9.8765432109876543e+19\n"
      "2.5\t98765432109876\t-1.25\t-9.2233720368547758e+18\n"
      "\t\t\t9.2233720368547758e+18\n";
  EXPECT_EQ(OracleValues("perl", "values_xbase.pl", {table}), read);
  EXPECT_EQ(OracleValues(Python(), "values_dbfread.py", {table}), read);
  {
    auto dataset = Dataset(table, true);
    EXPECT_EQ(OurValues(*dataset), read);
    // The text of a number is its stored digits, also beyond a double and beyond 64 bits.
    dataset->First();
    EXPECT_EQ(dataset->FieldByName("REAL")->AsString(), "12345.67890123456789");
    EXPECT_EQ(dataset->FieldByName("HUGE")->AsString(), "98765432109876543210");
    EXPECT_THROW(dataset->FieldByName("HUGE")->AsLargeInt(), platform::EConvertError);
    dataset->Next();
    EXPECT_EQ(dataset->FieldByName("HUGE")->AsString(), "-9223372036854775809");
  }

  const size_t size = fs::file_size(table);
  {
    auto dataset = Dataset(table, false);
    dataset->First();
    dataset->Edit();
    dataset->FieldByName("REAL")->SetAsFloat(2.5);
    dataset->FieldByName("WHOLE")->SetAsLargeInt(99999999999999);
    dataset->FieldByName("MONEY")->SetAsString("-0.5");
    dataset->Post();
    dataset->Last();
    dataset->Edit();
    dataset->FieldByName("REAL")->SetAsString("-1234567.123456789012345");
    dataset->FieldByName("MONEY")->SetAsFloat(123456789012345.67);
    dataset->Post();
    dataset->Close();
  }
  EXPECT_EQ(fs::file_size(table), size);
  const std::string bytes = FileText(table);
  const size_t first = 32 + 4 * 32 + 1 + 1;
  EXPECT_EQ(bytes.substr(first, 24), "       2.500000000000000");
  EXPECT_EQ(bytes.substr(first + 48, 21), "                -0.50");
  const std::string posted =
      "# gdal.dbf\n"
      "2.5\t99999999999999\t-0.5\t9.8765432109876543e+19\n"
      "2.5\t98765432109876\t-1.25\t-9.2233720368547758e+18\n"
      "-1234567.1234567889\t\t123456789012345.67\t9.2233720368547758e+18\n";
  EXPECT_EQ(OracleValues("perl", "values_xbase.pl", {table}), posted);
  EXPECT_EQ(OracleValues(Python(), "values_dbfread.py", {table}), posted);
  EXPECT_EQ(OurValues({table}), posted);
}

// ---- companion files named in another case

// CUST.DBF beside cust.dbt and cust.mdx (the names another program gave them): the memos
// read as dbfread reads them, and an edit keeps the production index current instead of
// dropping it from the header for good.
TEST(OtherWriters, CompanionFilesInAnotherCaseAreFoundAndKept) {
  if (const std::string missing = MissingDbfread(); !missing.empty()) GTEST_SKIP() << missing;
  TTempDir dir;
  {
    TDbfTable dataset;
    dataset.SetFilePath(dir.Path().string());
    dataset.SetTableName("cust.dbf");
    // dBase III memos: dbfread reads dBase IV ones 8 bytes long (canon_dbfread.py).
    dataset.SetTableLevel(3);
    dataset.FieldDefs().Add("KOD", platform::ftString, 10);
    dataset.FieldDefs().Add("MEGJ", platform::ftMemo);
    TDbfIndexDef* tag = dataset.IndexDefs().Add();
    tag->SetIndexFile("KOD");
    tag->SetSortField("KOD");
    dataset.CreateNewTable();
    dataset.Open();
    for (const char* code : {"30", "10", "20"}) {
      dataset.Append();
      dataset.FieldByName("KOD")->SetAsString(code);
      dataset.FieldByName("MEGJ")->SetAsString(std::string("memo of ") + code + std::string(600, '.'));
      dataset.Post();
    }
  }
  fs::rename(dir.Path() / "cust.dbf", dir.Path() / "CUST.DBF");
  const fs::path table = dir.Path() / "CUST.DBF";
  const std::string read = OracleValues(Python(), "values_dbfread.py", {table});
  EXPECT_EQ(read.find("\t\n"), std::string::npos) << "dbfread found no memos:\n" << read;
  EXPECT_EQ(OurValues({table}), read);

  auto codes = [&](TDbfTable& dataset) {
    std::string seen;
    for (dataset.First(); !dataset.Eof(); dataset.Next()) seen += dataset.FieldByName("KOD")->AsString() + " ";
    return seen;
  };
  {
    auto dataset = Dataset(table, false);
    dataset->SetIndexName("KOD");
    EXPECT_EQ(codes(*dataset), "10 20 30 ");
    dataset->First();
    dataset->Edit();
    dataset->FieldByName("KOD")->SetAsString("40");
    dataset->Post();
  }
  EXPECT_EQ(FileText(table)[28], 1) << "the production index mark was dropped";
  auto dataset = Dataset(table, true);
  dataset->SetIndexName("KOD");
  EXPECT_EQ(codes(*dataset), "20 30 40 ");
  EXPECT_EQ(dataset->FieldByName("MEGJ")->AsString(), "memo of 10" + std::string(600, '.'));
}

// ---- FoxPro: memo files of small blocks, null memos, no end mark

// A Visual FoxPro table whose memo field can be null: NOTES M(4) (nullable, null bit 0),
// NAME C(10) and _NullFlags. Record 1's memo is null over an old text, record 2's a text,
// record 3's empty; the .fpt has blocks of `blockLength` bytes.
void WriteFoxProTable(const fs::path& table, int blockLength, bool endMark = true) {
  std::vector<uint32_t> blocks;
  WriteFile(fs::path(table).replace_extension(".fpt"),
            FptBytes(blockLength, {"the old text of a null memo", "a memo longer than a few small blocks"}, blocks));
  WriteFile(table,
            TableBytes(0x30, 0x03, {{"NOTES", 'M', 4, 0, 0x02}, {"NAME", 'C', 10, 0}, {"_NullFlags", '0', 1, 0, 0x05}},
                       {{LE32(blocks[0]), Left("null memo", 10), std::string(1, '\x01')},
                        {LE32(blocks[1]), Left("text", 10), std::string(1, '\0')},
                        {LE32(0), Left("empty", 10), std::string(1, '\0')}},
                       endMark));
}

// Visual FoxPro writes memo blocks of single bytes; python3-dbf and dbfread read blocks of
// any length. A null memo reads as no value, as python3-dbf reads it, not as its old text;
// a memo written here into such a file reads back there.
TEST(OtherWriters, FoxProMemoFilesOfSmallBlocksAndNullMemosReadAsPythonDbfReadsThem) {
  for (const std::string& missing : {MissingPythonDbf(), MissingDbfread()})
    if (!missing.empty()) GTEST_SKIP() << missing;
  TTempDir dir;
  const int blockLengths[] = {1, 2, 8};
  std::vector<fs::path> tables;
  std::vector<size_t> memoSizes;
  for (int blockLength : blockLengths) {
    tables.push_back(dir.Path() / ("vfp" + std::to_string(blockLength) + ".dbf"));
    WriteFoxProTable(tables.back(), blockLength);
    memoSizes.push_back(fs::file_size(fs::path(tables.back()).replace_extension(".fpt")));
  }
  const std::string longer = "37:" + dbf::testing::Md5Hex("a memo longer than a few small blocks").substr(0, 8);
  auto expected = [&](const std::string& first) {
    std::string all;
    for (const fs::path& table : tables)
      all += "# " + table.filename().string() + "\n" + first + "\tnull memo\n" + longer + "\ttext\n\tempty\n";
    return all;
  };
  const std::string read = OracleValues(Python(), "values_pydbf.py", tables);
  EXPECT_EQ(read, expected(""));
  EXPECT_EQ(OurValues(tables), read);

  const std::string fresh = "written here over a null memo";
  for (size_t i = 0; i < tables.size(); ++i) {
    SCOPED_TRACE(tables[i].filename());
    auto dataset = Dataset(tables[i], false);
    dataset->First();
    dataset->Edit();
    dataset->FieldByName("NOTES")->SetAsString(fresh);
    dataset->Post();
    dataset->Close();
    // Appended in whole blocks: single bytes add nothing beyond the value and its header.
    const size_t length = size_t(blockLengths[i]);
    EXPECT_EQ(fs::file_size(fs::path(tables[i]).replace_extension(".fpt")),
              memoSizes[i] + (8 + fresh.size() + length - 1) / length * length);
  }
  const std::string written = expected(std::to_string(fresh.size()) + ":" + dbf::testing::Md5Hex(fresh).substr(0, 8));
  EXPECT_EQ(OracleValues(Python(), "values_pydbf.py", tables), written);
  EXPECT_EQ(OracleValues(Python(), "values_dbfread.py", tables), written);
  EXPECT_EQ(OurValues(tables), written);
}

// A FoxPro table that ends right after its last record is left byte for byte as it is by
// a writable open and close; only a repair (a record count) brings the end mark, as it
// does for dBase tables on every writable open.
TEST(OtherWriters, FoxProTableWithoutEndMarkIsUnchangedByAnOpenAndClose) {
  if (const std::string missing = MissingPythonDbf(); !missing.empty()) GTEST_SKIP() << missing;
  TTempDir dir;
  const fs::path written = dir.Path() / "pyfox.dbf";
  const TRunResult made = RunProcess(
      {Python(), Script("table_pydbf_write.py"), written.string(), "fp", "7", "12", (dir.Path() / "x.tsv").string()});
  ASSERT_EQ(made.ExitCode, 0) << made.Err;
  // python3-dbf ends its FoxPro tables right after the last record (older versions wrote
  // the mark: it is taken off then).
  if (std::string bytes = FileText(written); bytes.back() == '\x1A') {
    bytes.pop_back();
    WriteFile(written, bytes);
  }
  WriteFoxProTable(dir.Path() / "vfp.dbf", 1, false);
  for (const char* name : {"pyfox", "vfp"}) {
    SCOPED_TRACE(name);
    const fs::path table = dir.Path() / (std::string(name) + ".dbf");
    const fs::path memo = dir.Path() / (std::string(name) + ".fpt");
    const std::string before = FileText(table), memoBefore = FileText(memo);
    for (bool readOnly : {false, true}) {
      auto dataset = Dataset(table, readOnly);
      EXPECT_EQ(dataset->TableFile()->IsWritable(), !readOnly);
      dataset->Close();
    }
    EXPECT_TRUE(FileText(table) == before);
    EXPECT_TRUE(FileText(memo) == memoBefore);
  }
}

}  // namespace
}  // namespace interop
