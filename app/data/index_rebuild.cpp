#include "app/data/index_rebuild.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <stdexcept>
#include <string_view>
#include <system_error>
#include <vector>

#include "app/data/table_factory.h"
#include "engine/dataset/table_dataset.h"
#include "engine/file/engine_messages.h"
#include "platform/text/text.h"

namespace app {
namespace {

namespace fs = std::filesystem;

std::string Stem(const std::string& fileName) { return fs::path(fileName).stem().string(); }

bool IsMdx(const std::string& fileName) {
  return platform::SameAsciiText(fs::path(fileName).extension().string(), ".mdx");
}

// The mark beside a damaged index: the inode number of the file it was left for. Not the
// device: a share mounted on several workstations has another device number on each.
std::string MarkOf(const std::string& indexFile) { return indexFile + ".hibas"; }

// The file as the system knows it (without following a link); false when there is none.
bool Identity(const std::string& file, struct stat& st) { return ::lstat(file.c_str(), &st) == 0; }

std::string MarkedText(const std::string& indexFile) {
  return "A(z) „" + fs::path(indexFile).filename().string() +
         "” indexfájl sérült: a program egy korábbi munka közben találta sérültnek, és azóta sem készült újra.";
}

}  // namespace

std::string DamagedIndexFile(const std::exception& error) {
  const auto* damaged = dynamic_cast<const dbf::EDbfIndexDamaged*>(&error);
  return damaged ? damaged->FileName() : std::string();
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
  std::vector<dbf::TDbfIndexDef> tags(layout.tags.size());
  for (size_t i = 0; i < tags.size(); ++i) FillIndexDef(layout.tags[i], tags[i]);
  dbf::TDbfTable table;
  const fs::path file(tableFile);
  table.SetFilePath(file.parent_path().string() + "/");
  table.SetTableName(file.filename().string());
  table.RebuildIndexSetAside(setAside, tags);
  std::error_code ignored;
  fs::remove(MarkOf(indexFile), ignored);
}

void MarkIndexDamaged(const std::string& indexFile) {
  struct stat st;
  if (!Identity(indexFile, st)) return;
  const std::string mark = MarkOf(indexFile);
  // Written anew, never through whatever lies under the mark's name.
  ::unlink(mark.c_str());
  const int fd = ::open(mark.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
  if (fd < 0) return;  // a folder that cannot be written: the next open finds the damage again, or not
  const std::string text = std::to_string(st.st_ino) + "\n";
  const bool written = ::write(fd, text.data(), text.size()) == ssize_t(text.size());
  ::close(fd);
  if (!written) ::unlink(mark.c_str());
}

bool IndexMarkedDamaged(const std::string& indexFile) {
  const std::string mark = MarkOf(indexFile);
  struct stat markStat;
  if (!Identity(mark, markStat) || !S_ISREG(markStat.st_mode)) return false;
  bool marked = false;
  const int fd = ::open(mark.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
  if (fd >= 0) {
    char text[32] = {};
    const ssize_t n = ::read(fd, text, sizeof text - 1);
    ::close(fd);
    unsigned long long inode = 0;
    struct stat st;
    marked = n > 0 && std::sscanf(text, "%llu", &inode) == 1 && Identity(indexFile, st) &&
             static_cast<unsigned long long>(st.st_ino) == inode;
  }
  // The file it was left for is gone (made anew, restored, removed): so is the mark.
  if (!marked) ::unlink(mark.c_str());
  return marked;
}

std::string MarkedIndexOfTable(const std::string& tableFile) {
  const fs::path table(tableFile);
  for (const char* extension : {".mdx", ".MDX"}) {
    const std::string index = fs::path(table).replace_extension(extension).string();
    if (IndexMarkedDamaged(index)) return index;
  }
  return std::string();
}

void RequireIndexUsable(const dbf::TDbfTable& table) {
  const std::string index = MarkedIndexOfTable(table.FilePathFull() + table.TableName());
  if (!index.empty()) throw dbf::EDbfIndexDamaged(MarkedText(index), index);
}

}  // namespace app
