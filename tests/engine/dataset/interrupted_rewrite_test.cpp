// A table whose rewrite a crash interrupted after its commit: a read-only dataset leaves
// the swap waiting and says so, a dataset that may write completes it, even where it
// reads the field definitions of the closed table first (as the program's forms do).
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "engine/file/engine_messages.h"
#include "tests/engine/dataset/dataset_test_util.h"

namespace dbf {
namespace {

using namespace dbf::testing;

TEST(InterruptedRewrite, OnlyADatasetThatMayWriteCompletesTheSwap) {
  TTempDir dir;
  CreateSampleTable(dir, "t.dbf");
  CreateSampleTable(dir, "t_1.dbf");
  {
    auto packed = TableOn(dir, "t_1.dbf");
    packed->Open();
    AppendRow(*packed, "uj", "Uj sor", 1);
  }
  std::ofstream(dir.File("t.dbf.rwj"), std::ios::binary) << "R t_1.dbf\tt.dbf\t\nR t_1.dbt\tt.dbt\t\n";

  auto reader = TableOn(dir, "t.dbf");
  reader->SetReadOnly(true);
  for (int attempt = 0; attempt < 2; ++attempt) {
    try {
      if (attempt == 0)
        reader->FieldDefs().Update();
      else
        reader->Open();
      ADD_FAILURE() << "a read-only dataset opened a table whose swap waits";
    } catch (const EDbfError& e) {
      EXPECT_EQ(std::string(e.what()), FormatMessage(STRING_REWRITE_WAITS, {dir.File("t.dbf")}));
    }
  }
  EXPECT_TRUE(std::filesystem::exists(dir.File("t.dbf.rwj")));
  EXPECT_TRUE(std::filesystem::exists(dir.File("t_1.dbf")));

  auto writer = TableOn(dir, "t.dbf");
  writer->FieldDefs().Update();
  EXPECT_FALSE(std::filesystem::exists(dir.File("t.dbf.rwj")));
  EXPECT_FALSE(std::filesystem::exists(dir.File("t_1.dbf")));
  writer->Open();
  EXPECT_EQ(Codes(*writer), (std::vector<std::string>{"uj"}));
}

}  // namespace
}  // namespace dbf
