#include "app/data/index_rebuild.h"

#include <filesystem>
#include <stdexcept>
#include <string_view>
#include <system_error>

#include "app/data/table_factory.h"
#include "engine/dataset/table_dataset.h"
#include "platform/text/text.h"

namespace app {
namespace {

namespace fs = std::filesystem;

// The engine's texts for an index file that cannot be read (engine/index/index_file.h):
// they are part of its behaviour and do not change.
constexpr std::string_view kCorruptPrefix = "Invalid index file \"";
constexpr std::string_view kCorruptAfterName = "\": ";
constexpr std::string_view kReadOnlyPrefix = "Index file \"";
constexpr std::string_view kReadOnlyAfterName = "\" cannot be kept current: ";
constexpr std::string_view kReadOnlySuffix = "; the table is read-only.";

// The file name between prefix and the first "after" that follows it, or "".
std::string NameBetween(std::string_view text, std::string_view prefix, std::string_view after) {
  if (!text.starts_with(prefix)) return "";
  const size_t end = text.find(after, prefix.size());
  if (end == std::string_view::npos || end == prefix.size()) return "";
  return std::string(text.substr(prefix.size(), end - prefix.size()));
}

std::string Stem(const std::string& fileName) { return fs::path(fileName).stem().string(); }

bool IsMdx(const std::string& fileName) {
  return platform::SameAsciiText(fs::path(fileName).extension().string(), ".mdx");
}

}  // namespace

std::string DamagedIndexFile(const std::exception& error) {
  const std::string_view text = error.what();
  std::string name = NameBetween(text, kCorruptPrefix, kCorruptAfterName);
  if (name.empty() && text.ends_with(kReadOnlySuffix)) name = NameBetween(text, kReadOnlyPrefix, kReadOnlyAfterName);
  return name;
}

const TableLayout* LayoutOfIndexFile(const std::string& indexFile) {
  if (!IsMdx(indexFile)) return nullptr;
  const std::string stem = Stem(indexFile);
  for (const TableLayout& layout : AllTableLayouts())
    if (!layout.tags.empty() && platform::SameAsciiText(Stem(layout.fileName), stem)) return &layout;
  return nullptr;
}

std::string TableFileOfIndex(const std::string& indexFile, const TableLayout& layout) {
  const fs::path folder = fs::path(indexFile).parent_path();
  std::error_code error;
  for (const fs::directory_entry& entry : fs::directory_iterator(folder.empty() ? "." : folder, error)) {
    const std::string name = entry.path().filename().string();
    if (platform::SameAsciiText(name, layout.fileName)) return (folder / name).string();
  }
  return (folder / layout.fileName).string();
}

std::string SetAsideName(const std::string& indexFile) {
  std::string name = indexFile + ".serult";
  for (int n = 2; fs::exists(fs::symlink_status(name)); ++n) name = indexFile + ".serult" + std::to_string(n);
  return name;
}

void RebuildProductionIndex(const std::string& indexFile, const std::string& setAside, const TableLayout& layout) {
  if (fs::exists(fs::symlink_status(setAside))) throw std::logic_error("the set-aside name is taken: " + setAside);
  const std::string tableFile = TableFileOfIndex(indexFile, layout);
  // The records must be there to rebuild from; without them nothing is moved.
  if (!fs::exists(tableFile)) throw std::runtime_error("Open: file not found: \"" + tableFile + "\".");
  fs::rename(indexFile, setAside);
  try {
    dbf::TDbfTable table;
    const fs::path file(tableFile);
    table.SetFilePath(file.parent_path().string() + "/");
    table.SetTableName(file.filename().string());
    // Alone with the file: no other handle writes records the new tags would miss.
    table.SetExclusive(true);
    // Without its index file the table opens in record order and forgets its index mark.
    table.Open();
    for (const TagLayout& tag : layout.tags) {
      dbf::TDbfIndexDef def;
      FillIndexDef(tag, def);
      table.CreateIndex(tag.name, tag.expression, def.Options());
    }
    table.Close();
  } catch (...) {
    std::error_code ignored;
    fs::remove(indexFile, ignored);
    fs::rename(setAside, indexFile, ignored);
    throw;
  }
}

}  // namespace app
