// A damaged production index of the program's tables: the engine's error names the file, the
// damaged file is set aside under a free name, and the index is made anew from the records
// with the tags a new table gets, the records untouched.
#include "app/data/index_rebuild.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <string>
#include <vector>

#include "app/data/table_factory.h"
#include "app/data/table_layouts.h"
#include "engine/file/engine_messages.h"
#include "tests/support/table_dir.h"

namespace app {
namespace {

namespace fs = std::filesystem;

std::string Bytes(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

class IndexRebuildTest : public ::testing::Test {
 protected:
  void SetUp() override { dir_ = kv_test::UseFreshTableDir("kv-indexrebuild"); }
  void TearDown() override { kv_test::DropTableDir(dir_); }

  // The table made as the program makes a new one, with rows (field -> text) appended
  // through the component `owner`.`name`.
  void MakeTable(const std::string& fileName, const std::string& owner, const std::string& name,
                 const std::vector<std::vector<std::pair<std::string, std::string>>>& rows) {
    CreateTableFile(TableLayoutOf(fileName), dir_.string() + "/");
    TComponentOwner components;
    dbf::TDbfTable& table = app::MakeTable(owner, name, components);
    table.SetMasterSource(nullptr);
    table.Open();
    for (const auto& row : rows) {
      table.Append();
      for (const auto& [field, value] : row) table.FieldByName(field)->SetAsString(value);
      table.Post();
    }
    table.Close();
  }

  // Cuts the file to half its size, as a crash or a full disk may leave it.
  void CutToHalf(const fs::path& file) { fs::resize_file(file, fs::file_size(file) / 2); }

  // The error opening the component raises; "" when it opens.
  std::string OpenError(const std::string& owner, const std::string& name, std::string* indexFile = nullptr) {
    TComponentOwner components;
    dbf::TDbfTable& table = app::MakeTable(owner, name, components);
    table.SetMasterSource(nullptr);
    try {
      table.Open();
    } catch (const std::exception& error) {
      if (indexFile) *indexFile = DamagedIndexFile(error);
      return error.what();
    }
    return "";
  }

  // The values of `field` walked in the order of the tag, and the tags the table's index holds.
  std::vector<std::string> InOrder(const std::string& owner, const std::string& name, const std::string& tag,
                                   const std::string& field, std::vector<std::string>* tags = nullptr) {
    TComponentOwner components;
    dbf::TDbfTable& table = app::MakeTable(owner, name, components);
    table.SetMasterSource(nullptr);
    table.Open();
    table.SetIndexName(tag);
    std::vector<std::string> values;
    for (table.First(); !table.Eof(); table.Next()) values.push_back(table.FieldByName(field)->AsString());
    if (tags) table.ListIndexNames(*tags);
    table.Close();
    return values;
  }

  fs::path dir_;
};

TEST_F(IndexRebuildTest, ACutIndexIsSetAsideAndMadeAnewWithEveryTagOfTheTableFromTheRecords) {
  const struct {
    std::string table, owner, name, tag, field;
    std::vector<std::string> values, ordered;
  } cases[] = {
      {"ugyfelek.dbf",
       "Tfugyfelek",
       "table1",
       "NEV1",
       "NEV1",
       {"Zalai Bt", "Ábel Kft", "Kovács és Tsa", "Berta"},
       {"Ábel Kft", "Berta", "Kovács és Tsa", "Zalai Bt"}},
      {"mszkifej.dbf",
       "Teladasok",
       "table1",
       "KOD",
       "KOD",
       {"2010-00003", "2010-00001", "2010-00002"},
       {"2010-00001", "2010-00002", "2010-00003"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.table);
    std::vector<std::vector<std::pair<std::string, std::string>>> rows;
    for (const std::string& value : c.values) rows.push_back({{c.field, value}});
    MakeTable(c.table, c.owner, c.name, rows);
    const TableLayout& layout = TableLayoutOf(c.table);
    const fs::path dbfFile = dir_ / c.table;
    const fs::path mdx = fs::path(dbfFile).replace_extension(".mdx");
    std::vector<std::string> newTags;
    const std::vector<std::string> before = InOrder(c.owner, c.name, c.tag, c.field, &newTags);
    const std::string records = Bytes(dbfFile);

    CutToHalf(mdx);
    const std::string damaged = Bytes(mdx);
    std::string named;
    EXPECT_NE(OpenError(c.owner, c.name, &named), "");
    ASSERT_EQ(named, mdx.string());
    ASSERT_EQ(LayoutOfIndexFile(named), &layout);
    EXPECT_EQ(TableFileOfIndex(named, layout), dbfFile.string());
    const std::string aside = SetAsideName(named);
    EXPECT_EQ(aside, mdx.string() + ".serult");

    RebuildProductionIndex(named, aside, layout);
    EXPECT_TRUE(Bytes(aside) == damaged);  // kept as it was
    EXPECT_TRUE(Bytes(dbfFile) == records);
    EXPECT_EQ(OpenError(c.owner, c.name), "");
    std::vector<std::string> tags;
    EXPECT_EQ(InOrder(c.owner, c.name, c.tag, c.field, &tags), before);
    EXPECT_EQ(before, c.ordered);
    std::sort(tags.begin(), tags.end());
    std::sort(newTags.begin(), newTags.end());
    EXPECT_EQ(tags, newTags);
    EXPECT_EQ(tags.size(), layout.tags.size());
  }
}

TEST_F(IndexRebuildTest, ADamagedFileKeptBeforeIsNeverReplaced) {
  MakeTable("varosok.dbf", "Tvarosok", "table1", {{{"NEV", "Győr"}}, {{"NEV", "Eger"}}});
  const fs::path mdx = dir_ / "varosok.mdx";
  for (const char* name : {"varosok.mdx.serult", "varosok.mdx.serult2"}) std::ofstream(dir_ / name) << name;
  CutToHalf(mdx);
  const std::string damaged = Bytes(mdx);
  const std::string aside = SetAsideName(mdx.string());
  EXPECT_EQ(aside, mdx.string() + ".serult3");
  // A name that is taken is refused before anything moves.
  EXPECT_THROW(RebuildProductionIndex(mdx.string(), mdx.string() + ".serult", TableLayoutOf("varosok.dbf")),
               std::logic_error);
  EXPECT_TRUE(Bytes(mdx) == damaged);

  RebuildProductionIndex(mdx.string(), aside, TableLayoutOf("varosok.dbf"));
  EXPECT_EQ(Bytes(dir_ / "varosok.mdx.serult"), "varosok.mdx.serult");
  EXPECT_EQ(Bytes(dir_ / "varosok.mdx.serult2"), "varosok.mdx.serult2");
  EXPECT_TRUE(Bytes(aside) == damaged);
  EXPECT_EQ(InOrder("Tvarosok", "table1", "NEV", "NEV"), (std::vector<std::string>{"Eger", "Győr"}));
}

TEST_F(IndexRebuildTest, ATableInUseElsewhereOrWithoutItsRecordsIsLeftAsItWasAndAnUnknownIndexIsNotOffered) {
  MakeTable("varosok.dbf", "Tvarosok", "table1", {{{"NEV", "Eger"}}});
  const fs::path mdx = dir_ / "varosok.mdx";
  const std::string index = Bytes(mdx);
  {
    // Another handle (another workstation, another window) has the table open: the index is
    // not made under it, and the file goes back to its place.
    TComponentOwner components;
    dbf::TDbfTable& other = app::MakeTable("Tvarosok", "table1", components);
    other.Open();
    EXPECT_ANY_THROW(RebuildProductionIndex(mdx.string(), mdx.string() + ".serult", TableLayoutOf("varosok.dbf")));
    EXPECT_TRUE(Bytes(mdx) == index);
    EXPECT_FALSE(fs::exists(mdx.string() + ".serult"));
    other.Close();
  }
  fs::rename(dir_ / "varosok.dbf", dir_ / "varosok.dbf.el");
  EXPECT_ANY_THROW(RebuildProductionIndex(mdx.string(), mdx.string() + ".serult", TableLayoutOf("varosok.dbf")));
  EXPECT_TRUE(fs::exists(mdx));
  EXPECT_FALSE(fs::exists(mdx.string() + ".serult"));

  EXPECT_EQ(LayoutOfIndexFile((dir_ / "VAROSOK.MDX").string()), &TableLayoutOf("varosok.dbf"));
  EXPECT_EQ(LayoutOfIndexFile((dir_ / "idegen.mdx").string()), nullptr);
  EXPECT_EQ(LayoutOfIndexFile((dir_ / "varosok.ndx").string()), nullptr);
}

// The mark of an index found damaged and not made anew holds for that very file: the file
// made anew, or put back from a backup, carries none (its stale mark goes), and a mark that
// is not a plain file is never read through.
TEST_F(IndexRebuildTest, TheDamageMarkHoldsForTheFileItWasLeftForOnly) {
  MakeTable("varosok.dbf", "Tvarosok", "table1", {{{"NEV", "Eger"}}});
  const std::string mdx = (dir_ / "varosok.mdx").string();
  const std::string table = (dir_ / "varosok.dbf").string();
  EXPECT_FALSE(IndexMarkedDamaged(mdx));
  MarkIndexDamaged(mdx);
  EXPECT_TRUE(IndexMarkedDamaged(mdx));
  EXPECT_EQ(MarkedIndexOfTable(table), mdx);
  EXPECT_NE(OpenError("Tvarosok", "table1"), "");  // every open of the table says so

  // Put back from a backup: another file under the name.
  const std::string copy = mdx + ".mentes";
  fs::copy_file(mdx, copy);
  fs::remove(mdx);
  fs::rename(copy, mdx);
  EXPECT_FALSE(IndexMarkedDamaged(mdx));
  EXPECT_FALSE(fs::exists(mdx + ".hibas"));
  EXPECT_EQ(OpenError("Tvarosok", "table1"), "");

  // Made anew: the mark goes with the damaged file.
  MarkIndexDamaged(mdx);
  RebuildProductionIndex(mdx, SetAsideName(mdx), TableLayoutOf("varosok.dbf"));
  EXPECT_FALSE(fs::exists(mdx + ".hibas"));
  EXPECT_EQ(MarkedIndexOfTable(table), "");

  // A link under the mark's name is neither read nor followed.
  fs::create_symlink(mdx, mdx + ".hibas");
  EXPECT_FALSE(IndexMarkedDamaged(mdx));
  EXPECT_TRUE(fs::is_symlink(fs::symlink_status(mdx + ".hibas")));
}

// The engine's damaged-index error names its file; no other error does, whatever its text
// (the program never reads the engine's English texts to tell them apart).
TEST(DamagedIndexFileTest, OnlyTheDamagedIndexKindNamesAFile) {
  const std::string corrupt = "Invalid index file \"/d/ugyfelek.mdx\": the file is cut short: its tags are lost.";
  EXPECT_EQ(DamagedIndexFile(dbf::EDbfIndexDamaged(corrupt, "/d/ugyfelek.mdx")), "/d/ugyfelek.mdx");
  EXPECT_EQ(DamagedIndexFile(dbf::EDbfIndexDamaged("valami más", "/d/a b.mdx")), "/d/a b.mdx");
  EXPECT_EQ(DamagedIndexFile(dbf::EDbfError(corrupt)), "");
  EXPECT_EQ(DamagedIndexFile(dbf::EDbfError("Index file \"/d/x.mdx\" cannot be kept current here; the table is "
                                            "read-only.",
                                            "/d/x.mdx")),
            "");
  EXPECT_EQ(DamagedIndexFile(dbf::EDbfMemoMissing("Memo file \"/d/a.dbt\" is missing; the memo value cannot be "
                                                  "stored.",
                                                  "/d/a.dbt")),
            "");
  EXPECT_EQ(DamagedIndexFile(std::runtime_error(corrupt)), "");
}

}  // namespace
}  // namespace app
