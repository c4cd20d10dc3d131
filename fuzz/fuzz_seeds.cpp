// Writes the seed corpus of the fuzz targets: tables, memo and index files made by
// this engine at levels 3, 4, 7 and FoxPro, the peer fixtures (tables other dBase
// programs wrote), and a few expressions, each in its target's input format.
//
//   fuzz_seeds OUTPUT_DIR [PEERS_DIR]
//     OUTPUT_DIR/table_open/  2 bytes (LE) table length, the table, the memo file
//     OUTPUT_DIR/index_walk/  1 byte (bit 0 MDX, bit 1 also change keys), the index file
//     OUTPUT_DIR/expr/        settings byte, expression, newline, record bytes
#include <unistd.h>

#include <cctype>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "engine/dataset/table_dataset.h"

namespace fs = std::filesystem;

namespace {

std::string ReadFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void WriteFile(const fs::path& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), std::streamsize(bytes.size()));
}

void TableSeed(const fs::path& dir, const std::string& name, const std::string& table, const std::string& memo) {
  if (table.size() > 0xFFFF) return;  // the input keeps the table's length in two bytes
  std::string seed;
  seed += char(table.size() & 0xFF);
  seed += char(table.size() >> 8);
  WriteFile(dir / name, seed + table + memo);
}

// Walked and changed (a change walks before and after): one seed serves both paths.
void IndexSeed(const fs::path& dir, const std::string& name, const std::string& index, bool mdx) {
  WriteFile(dir / name, std::string(1, char(mdx ? 3 : 2)) + index);
}

// A table with one field of every kind its level knows, a production index and a
// standalone index, and four records (one deleted, one with empty values).
void MakeTable(const fs::path& work, int level, const std::string& name) {
  using namespace platform;
  auto table = std::make_unique<dbf::TDbfTable>();
  table->SetFilePath(work.string());
  table->SetTableName(name + ".dbf");
  table->SetTableLevel(level);
  table->FieldDefs().Add("KOD", ftString, 8);
  table->FieldDefs().Add("NEV", ftString, 20);
  table->FieldDefs().Add("DB", ftInteger);
  table->FieldDefs().Add("AR", ftFloat).Precision = 2;
  table->FieldDefs().Add("DATUM", ftDate);
  table->FieldDefs().Add("KESZ", ftBoolean);
  table->FieldDefs().Add("MEGJ", ftMemo);
  if (level == 7) {
    table->FieldDefs().Add("ID", ftAutoInc);
    table->FieldDefs().Add("IDO", ftDateTime);
    table->FieldDefs().Add("NAGY", ftLargeint);
  }
  for (auto [tag, expression] : {std::pair<const char*, const char*>{"KOD", "KOD"}, {"NEVU", "UPPER(NEV)"},
                                 {"DB", "DB"}, {"DATUMS", "DTOS(DATUM)"}}) {
    dbf::TDbfIndexDef* def = table->IndexDefs().Add();
    def->SetIndexFile(tag);
    def->SetSortField(expression);
  }
  table->CreateNewTable();
  table->Open();
  table->CreateIndex(name + ".ndx", "AR", 0);
  const std::string longMemo(700, 'x');  // more than one block
  const struct {
    const char* kod;
    const char* nev;
    int db;
    double ar;
    double datum;
    bool kesz;
    const char* megj;
  } rows[] = {{"A1", "Kovács Anna", 3, 12.5, 40224, true, "első jegyzet"},
              {"B2", "lakatos", -7, -0.25, 0, false, ""},
              {"C3", "", 0, 0, 45000.5, true, longMemo.c_str()},
              {"D4", "Zöld Péter", 2147483, 99999.99, 2, false, "utolsó"}};
  for (const auto& row : rows) {
    table->Append();
    table->FieldByName("KOD")->SetAsString(row.kod);
    table->FieldByName("NEV")->SetAsString(row.nev);
    table->FieldByName("DB")->SetAsInteger(row.db);
    table->FieldByName("AR")->SetAsFloat(row.ar);
    if (row.datum != 0) table->FieldByName("DATUM")->SetAsDateTime(row.datum);
    table->FieldByName("KESZ")->SetAsBoolean(row.kesz);
    table->FieldByName("MEGJ")->SetAsString(row.megj);
    if (level == 7) {
      table->FieldByName("IDO")->SetAsDateTime(row.datum + 0.25);
      table->FieldByName("NAGY")->SetAsString(std::to_string(int64_t(row.db) * 1000000007));
    }
    table->Post();
  }
  table->First();
  table->Next();
  table->Delete();
  table->Close();
}

fs::path FindWithExtension(const fs::path& dir, const std::string& stem, const std::string& extension) {
  for (const auto& entry : fs::directory_iterator(dir)) {
    std::string ext = entry.path().extension().string();
    for (char& c : ext) c = char(std::tolower(static_cast<unsigned char>(c)));
    if (entry.path().stem() == stem && ext == extension) return entry.path();
  }
  return fs::path();
}

std::string ExprSeed(uint8_t settings, const std::string& text) {
  // NEV C(10) SZAM N(5) AR N(10,2) DATUM D FIZETVE L NAGY N(15) KIS N(3) MEGJ M(10)
  const std::string record = "Kovacs A  " "   42" "      2.50" "20100215" "T" "    10000000000" " -5" "          ";
  return std::string(1, char(settings)) + text + "\n" + record;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: fuzz_seeds OUTPUT_DIR [PEERS_DIR]\n");
    return 2;
  }
  const fs::path out = argv[1];
  const fs::path tables = out / "table_open", indexes = out / "index_walk", exprs = out / "expr";
  for (const fs::path& dir : {tables, indexes, exprs}) fs::create_directories(dir);
  const fs::path work = fs::temp_directory_path() / ("kv-fuzz-seeds-" + std::to_string(::getpid()));
  fs::create_directories(work);
  try {
    for (auto [level, name] : {std::pair<int, const char*>{3, "level3"}, {4, "level4"}, {7, "level7"}, {25, "foxpro"}}) {
      MakeTable(work, level, name);
      const std::string table = ReadFile(work / (std::string(name) + ".dbf"));
      const std::string memo = ReadFile(work / (std::string(name) + (level == 25 ? ".fpt" : ".dbt")));
      TableSeed(tables, name, table, memo);
      IndexSeed(indexes, std::string(name) + "-mdx", ReadFile(work / (std::string(name) + ".mdx")), true);
      IndexSeed(indexes, std::string(name) + "-ndx", ReadFile(work / (std::string(name) + ".ndx")), false);
    }
  } catch (const std::exception& e) {
    std::fprintf(stderr, "fuzz_seeds: %s\n", e.what());
    fs::remove_all(work);
    return 1;
  }
  fs::remove_all(work);

  if (argc > 2) {
    // Every table of the peer fixtures with its memo file, and every index file.
    for (const auto& folder : fs::directory_iterator(argv[2])) {
      if (!folder.is_directory()) continue;
      const std::string peer = folder.path().filename().string();
      for (const auto& entry : fs::directory_iterator(folder.path())) {
        std::string ext = entry.path().extension().string();
        for (char& c : ext) c = char(std::tolower(static_cast<unsigned char>(c)));
        const std::string stem = entry.path().stem().string();
        if (ext == ".dbf") {
          fs::path memo = FindWithExtension(folder.path(), stem, ".dbt");
          if (memo.empty()) memo = FindWithExtension(folder.path(), stem, ".fpt");
          TableSeed(tables, peer + "-" + stem, ReadFile(entry.path()), memo.empty() ? std::string() : ReadFile(memo));
        } else if (ext == ".mdx" || ext == ".ndx") {
          IndexSeed(indexes, peer + "-" + stem + "-" + ext.substr(1), ReadFile(entry.path()), ext == ".mdx");
        }
      }
    }
  }

  // Settings: bit 0 ignore case, bit 1 partial, bits 2-3 string mode, bits 4-5 code page, bit 6 filter.
  const std::pair<uint8_t, const char*> expressions[] = {
      {0x00, "UPPER(NEV)+STR(SZAM,5)+DTOS(DATUM)"},
      {0x48, "NEV = 'Kov*' AND SZAM > 40 OR NOT FIZETVE"},
      {0x4B, "SUBSTR(NEV,2,3) <> 'ova' AND AR * 2.5 >= NAGY / 3"},
      {0x04, "LOWER(NEV) + STR(AR,10,2) + STR(KIS)"},
      {0x40, "(SZAM - KIS) / 7 < NAGY AND DATUM > 0.5"},
      {0x18, "UPPER(SUBS(NEV,1,4)) + STR(NAGY - 1, 12)"},
      {0x60, "NEV < 'L' AND NEV >= 'A'"},
      {0x00, "$1F + 1.5e3 + .5"},
  };
  int n = 0;
  for (const auto& [settings, text] : expressions) WriteFile(exprs / ("expr" + std::to_string(++n)), ExprSeed(settings, text));
  return 0;
}
