// Damaged index files, walked and searched: each case damages a copy of a freshly
// written table (CUST.DBF, 300 records, with the production tags CUSTNO, NAME, GRP and
// LONG and the single index CUSTNO.NDX) and then, each in a child process that must end
// within a time limit, walks one tag through the index cursor both ways (shared and
// exclusive), seeks every record's key, and walks the tag as the table dataset's index
// order (opened for writing, shared). Each attempt must end in the case's result, the
// damaged-index error as a rule; none may change a byte of any file.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "engine/dataset/table_dataset.h"
#include "engine/file/coding.h"
#include "engine/file/table_file.h"
#include "engine/index/index_cursor.h"
#include "engine/table/table_index_files.h"
#include "platform/text/text.h"
#include "tests/engine/dataset/dataset_test_util.h"
#include "tests/engine/file/table_test_tables.h"
#include "tests/support/file_bytes.h"

namespace dbf::damaged_index_test {
namespace {

namespace fs = std::filesystem;
using testing::TTempDir;

constexpr int kRecords = 300;
// A child that has not ended by then is taken to walk for ever.
constexpr unsigned kChildSeconds = 20;

// The values of record i (from 1): CUSTNO falls as i rises, NAME runs in another
// order, GRP is "A" for the first half and "B" for the second (long runs of equal keys).
int32_t CustNo(int i) { return (kRecords + 1 - i) * 7; }
std::string Name(int i) {
  char text[16];
  std::snprintf(text, sizeof text, "Name %05d", i * 37 % kRecords);
  return text;
}
std::string Group(int i) { return i <= kRecords / 2 ? "A" : "B"; }
std::string Note(int i) { return "Note of record " + std::to_string(i); }
// A few records are deleted: a tag holds their keys all the same.
bool Deleted(int i) { return i % 50 == 0; }
int RecordOfCustNo(int32_t custNo) { return kRecords + 1 - custNo / 7; }

// CUST.DBF at `level` with CUSTNO N(6,0), NAME C(30), GRP C(1), NOTE C(70); the tags
// CUSTNO, NAME (UPPER(NAME)), GRP and LONG (NAME+NOTE: 100-byte keys, nine to a page,
// three levels deep) and the single index CUSTNO.NDX (numeric keys as doubles).
void BuildCustomers(const TTempDir& dir, int level) {
  auto created = testing::CreateTable(
      dir.File("CUST.DBF"), level == 7 ? xBaseVII : xBaseIV,
      {{"CUSTNO", 'N', 6, 0}, {"NAME", 'C', 30, 0}, {"GRP", 'C', 1, 0}, {"NOTE", 'C', 70, 0}}, pfExclusiveCreate, 0);
  TDbfFile& table = *created;
  OpenOrCreateIndex(table, "CUSTNO", "CUSTNO", true, 0);
  OpenOrCreateIndex(table, "NAME", "UPPER(NAME)", true, 0);
  OpenOrCreateIndex(table, "GRP", "GRP", true, 0);
  OpenOrCreateIndex(table, "LONG", "NAME+NOTE", true, 0);
  OpenOrCreateIndex(table, dir.File("CUSTNO.NDX"), "CUSTNO", true, 0);
  std::vector<uint8_t> record(size_t(table.RecordSize()));
  for (int i = 1; i <= kRecords; ++i) {
    table.CopyBlankRecord(record.data());
    const int32_t custNo = CustNo(i);
    const std::string name = Name(i), group = Group(i), note = Note(i);
    table.EncodeFieldValue(0, platform::ftInteger, record.data(), &custNo, false);
    table.EncodeFieldValue(1, platform::ftString, record.data(), name.c_str(), false);
    table.EncodeFieldValue(2, platform::ftString, record.data(), group.c_str(), false);
    table.EncodeFieldValue(3, platform::ftString, record.data(), note.c_str(), false);
    if (Deleted(i)) record[0] = '*';
    table.StoreNewRecord(record.data());
  }
  table.CloseTableFile();
}

enum TTag { tCustNo, tName, tGroup, tLong, tNdx };
const char* const kTagNames[] = {"CUSTNO", "NAME", "GRP", "LONG", "CUSTNO.NDX"};

// The key value of record i in a tag: a number, or a text compared as it is.
platform::Variant KeyValue(TTag tag, int i) {
  switch (tag) {
    case tCustNo:
    case tNdx: return platform::Value(CustNo(i));
    case tName: return platform::Value(platform::UpperAscii(Name(i)));
    case tGroup: return platform::Value(Group(i));
    case tLong: return platform::Value(Name(i) + std::string(30 - Name(i).size(), ' ') + Note(i));
  }
  return {};
}

// The records of a tag in key order (equal keys in record order, as they were added);
// without the deleted ones when `live`.
std::vector<int> KeyOrder(TTag tag, bool live = false) {
  std::vector<int> records;
  for (int i = 1; i <= kRecords; ++i)
    if (!live || !Deleted(i)) records.push_back(i);
  std::stable_sort(records.begin(), records.end(), [&](int a, int b) {
    if (tag == tCustNo || tag == tNdx) return CustNo(a) < CustNo(b);
    return KeyValue(tag, a).AsString() < KeyValue(tag, b).AsString();
  });
  return records;
}

// The files of the table by name, as bytes.
using TFileBytes = std::map<std::string, std::vector<uint8_t>>;

// The pages of a .mdx or .ndx the cases damage (page numbers count 512-byte units).
struct TIndexBytes {
  std::vector<uint8_t>& Bytes;
  bool Mdx;
  int TagEntryLength() const { return Bytes[26]; }
  // MDX: the tag header page of tag `tag` (0 for the file header of an NDX).
  uint32_t Header(int tag) const {
    return Mdx ? DecodeLE32(&Bytes[512 + size_t(TagEntryLength()) * size_t(tag + 1)]) : 0;
  }
  uint8_t* TagHeader(int tag) { return &Bytes[Header(tag) * 512]; }
  uint32_t Root(int tag) const { return DecodeLE32(&Bytes[Header(tag) * 512]); }
  int EntryLength(int tag) const { return DecodeLE16(&Bytes[Header(tag) * 512 + 18]); }
  uint8_t* Page(uint32_t page) { return &Bytes[page * 512]; }
  int Count(uint32_t page) const { return int(DecodeLE32(&Bytes[page * 512])); }
  void SetCount(uint32_t page, int count) { EncodeLE32(Page(page), uint32_t(count)); }
  uint8_t* Entry(int tag, uint32_t page, int n) {
    return Page(page) + (Mdx ? 8 : 4) + size_t(n) * size_t(EntryLength(tag));
  }
  uint32_t Child(int tag, uint32_t page, int n) { return DecodeLE32(Entry(tag, page, n)); }
  void SetChild(int tag, uint32_t page, int n, uint32_t child) { EncodeLE32(Entry(tag, page, n), child); }
  uint8_t* RecordField(int tag, uint32_t page, int n) { return Entry(tag, page, n) + (Mdx ? 0 : 4); }
  uint8_t* Key(int tag, uint32_t page, int n) { return Entry(tag, page, n) + (Mdx ? 4 : 8); }
  // The first leaf under the root (two-level trees).
  uint32_t Leaf(int tag, int n) { return Child(tag, Root(tag), n); }
};

// What the attempts end in: "" when they show every record in key order (and every
// seek lands on its record), an error text, or what went wrong.
struct TResults {
  std::string Walk, Seek, Dataset;
};
TResults All(const std::string& result) { return {result, result, result}; }

// --- the attempts, each run in a child process ---

// Runs `body` in a child process; its result, or what ended the child.
std::string InChild(const std::function<std::string()>& body) {
  int pipeEnds[2];
  if (pipe(pipeEnds) != 0) return "no pipe";
  const pid_t child = fork();
  if (child == 0) {
    close(pipeEnds[0]);
    alarm(kChildSeconds);
    std::string result;
    try {
      result = body();
    } catch (const std::exception& e) {
      result = e.what();
    }
    for (size_t done = 0; done < result.size();) {
      const ssize_t n = write(pipeEnds[1], result.data() + done, result.size() - done);
      if (n <= 0) break;
      done += size_t(n);
    }
    _exit(0);
  }
  close(pipeEnds[1]);
  std::string result;
  char buffer[4096];
  for (ssize_t n; (n = read(pipeEnds[0], buffer, sizeof buffer)) > 0;) result.append(buffer, size_t(n));
  close(pipeEnds[0]);
  int status = 0;
  waitpid(child, &status, 0);
  if (WIFSIGNALED(status))
    return WTERMSIG(status) == SIGALRM ? "did not end" : "ended by signal " + std::to_string(WTERMSIG(status));
  return result;
}

// Compares a walk with the key order (`backward`: from the end).
std::string CompareWalk(const std::vector<int>& seen, std::vector<int> expected, bool backward, bool ended) {
  if (backward) std::reverse(expected.begin(), expected.end());
  const std::string way = backward ? "backward" : "forward";
  if (!ended) return way + " walk did not end";
  if (seen == expected) return "";
  return way + " walk showed " + std::to_string(seen.size()) + " entries, " +
         std::to_string(
             std::count_if(seen.begin(), seen.end(),
                           [&](int r) { return std::find(expected.begin(), expected.end(), r) != expected.end(); })) +
         " of them records of the table, not the " + std::to_string(kRecords) + " records in key order";
}

// The table file with its production index (and the single index for that tag).
std::unique_ptr<TDbfFile> OpenCustomers(const TTempDir& dir, TTag tag, bool exclusive) {
  auto table = std::make_unique<TDbfFile>();
  table->AssignFileName(dir.File("CUST.DBF"));
  table->SetPagedMode(exclusive ? pfExclusiveOpen : pfReadWriteOpen);
  OpenTable(*table);
  if (tag == tNdx) OpenOrCreateIndex(*table, dir.File("CUSTNO.NDX"), "", false, 0);
  return table;
}

std::unique_ptr<TIndexCursor> CursorOn(TDbfFile& table, const TTempDir& dir, TTag tag) {
  const std::string name = tag == tNdx ? dir.File("CUSTNO.NDX") : kTagNames[tag];
  TMaintainedIndex* index = IndexFileByName(table, name);
  // A tag the production index does not list: its cursor says why.
  if (!index && tag != tNdx) index = dynamic_cast<TMaintainedIndex*>(table.ProductionIndex());
  if (!index) return nullptr;
  return std::make_unique<TIndexCursor>(table, *index, tag == tNdx ? "" : name);
}

std::string WalkByCursor(const TTempDir& dir, TTag tag, bool exclusive) {
  auto table = OpenCustomers(dir, tag, exclusive);
  auto cursor = CursorOn(*table, dir, tag);
  if (!cursor) return std::string("no tag ") + kTagNames[tag];
  const std::vector<int> expected = KeyOrder(tag);
  // A step counter ends a walk that goes round, should the child's time limit not.
  const size_t limit = 4 * kRecords;
  for (bool backward : {false, true}) {
    std::vector<int> seen;
    if (backward)
      cursor->GoToEnd();
    else
      cursor->GoToStart();
    while (seen.size() < limit && (backward ? cursor->StepBack() : cursor->StepForward()))
      seen.push_back(cursor->PhysicalPosition());
    const std::string result = CompareWalk(seen, expected, backward, seen.size() < limit);
    if (!result.empty()) return result;
  }
  return "";
}

std::string SeekEveryKey(const TTempDir& dir, TTag tag) {
  auto table = OpenCustomers(dir, tag, false);
  auto cursor = CursorOn(*table, dir, tag);
  if (!cursor) return std::string("no tag ") + kTagNames[tag];
  const std::vector<int> order = KeyOrder(tag);
  std::vector<std::string> keys(kRecords + 1);
  for (int i = 1; i <= kRecords; ++i) keys[size_t(i)] = cursor->ValueToKey(KeyValue(tag, i));
  int missed = 0;
  for (int i = 1; i <= kRecords; ++i) {
    // Equal keys: a search lands on the first of them.
    const int wanted =
        *std::find_if(order.begin(), order.end(), [&](int r) { return keys[size_t(r)] == keys[size_t(i)]; });
    if (!cursor->SearchKey(keys[size_t(i)], stEqual) || cursor->PhysicalPosition() != wanted) ++missed;
  }
  return missed == 0 ? "" : std::to_string(missed) + " of " + std::to_string(kRecords) + " seeks missed";
}

std::string WalkByDataset(const TTempDir& dir, TTag tag) {
  auto table = testing::TableOn(dir, "CUST.DBF");
  try {
    // A tag is chosen before the open, as forms do; a single index once it is open.
    if (tag != tNdx) table->SetIndexName(kTagNames[tag]);
    table->Open();
    if (tag == tNdx) {
      table->OpenIndexFileByName("CUSTNO.NDX");
      table->SetIndexName(kTagNames[tag]);
    }
    if (table->IndexName() != kTagNames[tag]) return "index order " + table->IndexName();
    // The dataset hides the deleted records.
    const std::vector<int> expected = KeyOrder(tag, true);
    const size_t limit = 4 * kRecords;
    std::string result;
    for (bool backward : {false, true}) {
      std::vector<int> seen;
      if (backward) {
        for (table->Last(); !table->Bof() && seen.size() < limit; table->Prior())
          seen.push_back(RecordOfCustNo(table->FieldByName("CUSTNO")->AsInteger()));
      } else {
        for (table->First(); !table->Eof() && seen.size() < limit; table->Next())
          seen.push_back(RecordOfCustNo(table->FieldByName("CUSTNO")->AsInteger()));
      }
      result = CompareWalk(seen, expected, backward, seen.size() < limit);
      if (!result.empty()) break;
    }
    table->Close();
    return result;
  } catch (const std::exception& e) {
    std::string what = e.what();
    try {
      table->Close();
    } catch (...) {
    }
    return what;
  }
}

// dbf-canon --walk on the files, run as its own process (argument vector, no shell): the
// error it exits with (its message without the tool's prefix), or where its walk of the
// tag differs from the key order; "" when it shows every record of the tag in key order.
std::string WalkByCanon(const TTempDir& dir, TTag tag) {
#ifdef KV_DBF_CANON
  std::vector<std::string> args = {KV_DBF_CANON, "--walk", dir.File("CUST.DBF")};
  if (tag == tNdx) args.push_back(dir.File("CUSTNO.NDX"));
  int out[2], err[2];
  if (pipe(out) != 0 || pipe(err) != 0) return "no pipe";
  const pid_t child = fork();
  if (child == 0) {
    dup2(out[1], 1);
    dup2(err[1], 2);
    close(out[0]);
    close(err[0]);
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    execv(argv[0], argv.data());
    _exit(127);
  }
  close(out[1]);
  close(err[1]);
  const auto drain = [](int fd) {
    std::string text;
    char buffer[4096];
    for (ssize_t n; (n = read(fd, buffer, sizeof buffer)) > 0;) text.append(buffer, size_t(n));
    close(fd);
    return text;
  };
  const std::string printed = drain(out[0]), said = drain(err[0]);
  int status = 0;
  waitpid(child, &status, 0);
  if (!WIFEXITED(status)) return "dbf-canon ended by a signal";
  if (WEXITSTATUS(status) != 0) {
    const std::string prefix = "dbf-canon: " + dir.File("CUST.DBF") + ": ";
    std::string message = said.rfind(prefix, 0) == 0 ? said.substr(prefix.size()) : said;
    while (!message.empty() && message.back() == '\n') message.pop_back();
    if (!printed.empty()) message += " (and printed a walk)";
    return message;
  }
  const std::string label = tag == tNdx ? std::string("NDX:CUSTNO\t") : "MDX:" + std::string(kTagNames[tag]) + "\t";
  std::vector<int> seen;
  for (size_t at = 0; at < printed.size();) {
    const size_t end = printed.find('\n', at);
    const std::string line = printed.substr(at, end - at);
    at = end == std::string::npos ? printed.size() : end + 1;
    if (line.rfind(label, 0) == 0) seen.push_back(std::stoi(line.substr(line.find_last_of('\t') + 1)));
  }
  return CompareWalk(seen, KeyOrder(tag), false, true);
#else
  (void)dir;
  (void)tag;
  return "";
#endif
}

struct TIndexCase {
  const char* Name;
  TTag Tag;
  // Damages the files; answers what the attempts end in (names the files through `dir`).
  std::function<TResults(TFileBytes& files, const TTempDir& dir)> Damage;
};

std::string Damaged(const TTempDir& dir, const std::string& file, const std::string& what) {
  return "Invalid index file \"" + dir.File(file) + "\": " + what + ".";
}
std::string InMdx(const TTempDir& dir, const std::string& what) { return Damaged(dir, "CUST.MDX", what); }
std::string PageText(uint32_t page) { return "page " + std::to_string(page); }

const TIndexCase kCases[] = {
    // --- walks that went round for ever
    {"an inner entry's child pointer repeats its sibling's", tCustNo,
     [](TFileBytes& f, const TTempDir& dir) {
       TIndexBytes mdx{f["CUST.MDX"], true};
       const uint32_t root = mdx.Root(tCustNo);
       mdx.SetChild(tCustNo, root, 1, mdx.Child(tCustNo, root, 0));
       return All(InMdx(dir, PageText(mdx.Leaf(tCustNo, 0)) + " holds keys before its parent's previous key"));
     }},
    {"an inner entry's child pointer repeats its sibling's, in a run of equal keys", tGroup,
     [](TFileBytes& f, const TTempDir& dir) {
       TIndexBytes mdx{f["CUST.MDX"], true};
       const uint32_t root = mdx.Root(tGroup);
       mdx.SetChild(tGroup, root, 1, mdx.Child(tGroup, root, 0));
       const std::string error = InMdx(dir, PageText(mdx.Leaf(tGroup, 0)) + " is reached twice in one walk");
       // A search lands on the first of the equal keys, which lie where they should.
       return TResults{error, "", error};
     }},
    {"an inner page counts one entry more than it stores", tCustNo,
     [](TFileBytes& f, const TTempDir& dir) {
       TIndexBytes mdx{f["CUST.MDX"], true};
       const uint32_t root = mdx.Root(tCustNo);
       mdx.SetCount(root, mdx.Count(root) + 1);
       return All(InMdx(dir, PageText(root) + " holds a key out of order"));
     }},
    {"a tag header names an unknown key type", tCustNo,
     [](TFileBytes& f, const TTempDir& dir) {
       TIndexBytes mdx{f["CUST.MDX"], true};
       mdx.TagHeader(tCustNo)[9] = 'X';
       return All(InMdx(dir, "tag CUSTNO: the key type 'X' is unknown"));
     }},
    {"a page lies twice on one path", tLong,
     [](TFileBytes& f, const TTempDir& dir) {
       TIndexBytes mdx{f["CUST.MDX"], true};
       const uint32_t root = mdx.Root(tLong);
       const uint32_t inner = mdx.Child(tLong, root, 0);
       mdx.SetChild(tLong, inner, 0, root);
       return All(InMdx(dir, PageText(root) + " is seen twice on one path"));
     }},
    // --- walks that showed fewer records
    {"an inner root counts no entry", tCustNo,
     [](TFileBytes& f, const TTempDir& dir) {
       TIndexBytes mdx{f["CUST.MDX"], true};
       mdx.SetCount(mdx.Root(tCustNo), 0);
       const int first = mdx.Count(mdx.Leaf(tCustNo, 0));
       return TResults{
           InMdx(dir, "tag CUSTNO holds " + std::to_string(first) + " entries for the 300 records of the table"),
           std::to_string(kRecords - first) + " of 300 seeks missed",
           InMdx(dir, "tag CUSTNO holds " + std::to_string(first) + " entries for the 300 records of the table")};
     }},
    // --- zeroed pages (a crash or a disk that wrote zeros): the entries under them are gone
    {"a leaf page is zeroed", tCustNo,
     [](TFileBytes& f, const TTempDir& dir) {
       TIndexBytes mdx{f["CUST.MDX"], true};
       const uint32_t leaf = mdx.Leaf(tCustNo, 1);
       std::fill_n(mdx.Page(leaf), 1024, 0);
       return All(InMdx(dir, PageText(leaf) + " holds no entry below its parent's key"));
     }},
    {"the root page is zeroed", tName,
     [](TFileBytes& f, const TTempDir& dir) {
       TIndexBytes mdx{f["CUST.MDX"], true};
       std::fill_n(mdx.Page(mdx.Root(tName)), 1024, 0);
       // A writable open finds the tag empty; a walk of a reader counts its entries.
       return All(InMdx(dir, "tag NAME holds 0 entries for the 300 records of the table"));
     }},
    {"a bit flip puts a leaf key out of order", tName,
     [](TFileBytes& f, const TTempDir& dir) {
       TIndexBytes mdx{f["CUST.MDX"], true};
       const uint32_t leaf = mdx.Leaf(tName, 1);
       mdx.Key(tName, leaf, 3)[0] ^= 0x80;  // "N" of "NAME" becomes 0xCE
       return All(InMdx(dir, PageText(leaf) + " holds a key out of order"));
     }},
    {"the key-format byte of a tag header is FF", tName,
     [](TFileBytes& f, const TTempDir& dir) {
       TIndexBytes mdx{f["CUST.MDX"], true};
       mdx.TagHeader(tName)[8] = 0xFF;  // descending, unique and distinct among others
       // The root, read at the open, shows its keys out of order in the reversed order.
       return All(InMdx(dir, PageText(mdx.Root(tName)) + " holds a key out of order"));
     }},
    {"a leaf entry holds the record number after the last", tCustNo,
     [](TFileBytes& f, const TTempDir& dir) {
       TIndexBytes mdx{f["CUST.MDX"], true};
       const uint32_t leaf = mdx.Leaf(tCustNo, 1);
       EncodeLE32(mdx.RecordField(tCustNo, leaf, 2), kRecords + 1);
       return All(InMdx(dir, PageText(leaf) + " holds record number 301, beyond the end of the table"));
     }},
    {".ndx leaf entry with the record number after the last", tNdx,
     [](TFileBytes& f, const TTempDir& dir) {
       TIndexBytes ndx{f["CUSTNO.NDX"], false};
       const uint32_t leaf = ndx.Leaf(0, 1);
       EncodeLE32(ndx.RecordField(0, leaf, 2), kRecords + 1);
       return All(Damaged(dir, "CUSTNO.NDX", PageText(leaf) + " holds record number 301, beyond the end of the table"));
     }},
    {".ndx leaf entry with record number 0x7FFFFFFF", tNdx,
     [](TFileBytes& f, const TTempDir& dir) {
       TIndexBytes ndx{f["CUSTNO.NDX"], false};
       const uint32_t leaf = ndx.Leaf(0, 0);
       EncodeLE32(ndx.RecordField(0, leaf, 0), 0x7FFFFFFF);
       return All(
           Damaged(dir, "CUSTNO.NDX", PageText(leaf) + " holds record number 2147483647, beyond the end of the table"));
     }},
    {"the .mdx is empty", tCustNo,
     [](TFileBytes& f, const TTempDir& dir) {
       f["CUST.MDX"].clear();
       return All("Index file \"" + dir.File("CUST.MDX") +
                  "\" cannot be kept current: the file is empty: its tags are lost; the table is read-only.");
     }},
    {"the .mdx is cut inside its header", tCustNo,
     [](TFileBytes& f, const TTempDir& dir) {
       f["CUST.MDX"].resize(1000);
       return All("Index file \"" + dir.File("CUST.MDX") +
                  "\" cannot be kept current: the file is cut short: its tags are lost; the table is read-only.");
     }},
    {"the tags-in-use count is 0", tCustNo,
     [](TFileBytes& f, const TTempDir& dir) {
       f["CUST.MDX"][28] = 0;
       return All(InMdx(dir, "the tag table counts 0 tags but holds more"));
     }},
    {"the tags-in-use count lost one tag", tCustNo,
     [](TFileBytes& f, const TTempDir& dir) {
       f["CUST.MDX"][28] = 3;
       return All(InMdx(dir, "the tag table counts 3 tags but holds more"));
     }},
};

TEST(DamagedIndex, WalksAndSeeksEndInTheDamagedIndexErrorAndWriteNothing) {
  for (int level : {4, 7}) {
    SCOPED_TRACE("level " + std::to_string(level));
    TTempDir pristine;
    BuildCustomers(pristine, level);
    TFileBytes original;
    for (const auto& entry : fs::directory_iterator(pristine.Path()))
      original[entry.path().filename().string()] = kv_test::ReadFileBytes(entry.path().string());
    ASSERT_EQ(original.size(), 3u);
    {
      // The tree shapes the cases rely on.
      TIndexBytes mdx{original["CUST.MDX"], true};
      ASSERT_GE(mdx.Count(mdx.Root(tCustNo)), 2);
      // An inner page keeps the pointer after its last entry, a leaf 0 there.
      const uint32_t below = mdx.Child(tLong, mdx.Root(tLong), 0);
      ASSERT_NE(mdx.Child(tLong, below, mdx.Count(below)), 0u) << "LONG has three levels";
      const uint32_t groupRoot = mdx.Root(tGroup);
      for (int n : {0, 1}) {
        const uint32_t leaf = mdx.Child(tGroup, groupRoot, n);
        ASSERT_EQ(mdx.Key(tGroup, leaf, 0)[0], 'A');
        ASSERT_EQ(mdx.Key(tGroup, leaf, mdx.Count(leaf) - 1)[0], 'A');
      }
    }

    struct TPrepared {
      const TIndexCase* Case;
      std::unique_ptr<TTempDir> Dir;
      TFileBytes Files;
      TResults Expected;
    };
    std::vector<TPrepared> prepared;
    prepared.push_back({nullptr, std::make_unique<TTempDir>(), original, All("")});
    for (const TIndexCase& c : kCases) {
      TPrepared p{&c, std::make_unique<TTempDir>(), original, {}};
      p.Expected = c.Damage(p.Files, *p.Dir);
      prepared.push_back(std::move(p));
    }
    for (const TPrepared& p : prepared)
      for (const auto& [name, bytes] : p.Files) kv_test::WriteFileBytes(p.Dir->File(name), bytes);
    // In shared use a handle trusts the pages it read only once the file's status is
    // older than any write could share (see TIndexFile::SharedPagesProven); the checks
    // that span a walk need that.
    std::this_thread::sleep_for(std::chrono::milliseconds(120));

    for (const TPrepared& p : prepared) {
      const TTag tag = p.Case ? p.Case->Tag : tCustNo;
      const std::vector<TTag> tags =
          p.Case ? std::vector<TTag>{tag} : std::vector<TTag>{tCustNo, tName, tGroup, tLong, tNdx};
      for (TTag walked : tags) {
        SCOPED_TRACE(std::string(p.Case ? p.Case->Name : "undamaged") + ", tag " + kTagNames[walked]);
        const TTempDir& dir = *p.Dir;
        EXPECT_EQ(InChild([&] { return WalkByCursor(dir, walked, false); }), p.Expected.Walk) << "shared cursor walk";
        EXPECT_EQ(InChild([&] { return WalkByCursor(dir, walked, true); }), p.Expected.Walk) << "exclusive cursor walk";
        EXPECT_EQ(InChild([&] { return SeekEveryKey(dir, walked); }), p.Expected.Seek) << "seeks";
        EXPECT_EQ(InChild([&] { return WalkByDataset(dir, walked); }), p.Expected.Dataset) << "dataset";
        EXPECT_EQ(WalkByCanon(dir, walked), p.Expected.Walk) << "dbf-canon --walk";
        for (const auto& [name, bytes] : p.Files)
          EXPECT_TRUE(kv_test::ReadFileBytes(dir.File(name)) == bytes) << name << " changed";
      }
    }
  }
}

// Whatever finds the damage (the open, a search, a walk, the lost tags, a change cut short),
// the error is the damaged-index kind and names the index file, so that a program can offer
// to rebuild that file without reading the text.
TEST(DamagedIndex, TheErrorIsOfItsOwnKindAndNamesTheIndexFile) {
  TTempDir pristine;
  BuildCustomers(pristine, 7);
  const std::vector<uint8_t> index = kv_test::ReadFileBytes(pristine.File("CUST.MDX"));
  const std::vector<uint8_t> records = kv_test::ReadFileBytes(pristine.File("CUST.DBF"));
  const struct {
    const char* Name;
    std::function<void(std::vector<uint8_t>& mdx)> Damage;
    std::function<void(const TTempDir& dir)> Use;
  } cases[] = {
      {"a zeroed root, found by a writable open",
       [](std::vector<uint8_t>& b) {
         TIndexBytes mdx{b, true};
         std::fill_n(mdx.Page(mdx.Root(tCustNo)), 1024, 0);
       },
       [](const TTempDir& dir) { OpenCustomers(dir, tCustNo, false); }},
      {"a zeroed leaf, found by a search",
       [](std::vector<uint8_t>& b) {
         TIndexBytes mdx{b, true};
         std::fill_n(mdx.Page(mdx.Leaf(tCustNo, 1)), 1024, 0);
       },
       [](const TTempDir& dir) {
         auto table = OpenCustomers(dir, tCustNo, false);
         auto cursor = CursorOn(*table, dir, tCustNo);
         for (int i = 1; i <= kRecords; ++i) cursor->SearchKey(cursor->ValueToKey(KeyValue(tCustNo, i)), stEqual);
       }},
      {"the lost tags, found by the dataset's index order", [](std::vector<uint8_t>& b) { b.resize(1000); },
       [](const TTempDir& dir) {
         auto table = testing::TableOn(dir, "CUST.DBF");
         table->Open();
         table->SetIndexName("NAME");
       }},
      {"a change cut short, found by a reader",
       [](std::vector<uint8_t>& b) { std::copy_n(kChangeMark, 4, b.begin() + kChangeMarkOffset); },
       [](const TTempDir& dir) {
         auto table = std::make_unique<TDbfFile>();
         table->AssignFileName(dir.File("CUST.DBF"));
         table->SetPagedMode(pfReadOnly);
         OpenTable(*table);
         CursorOn(*table, dir, tCustNo)->GoToStart();
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    TTempDir dir;
    std::vector<uint8_t> damaged = index;
    c.Damage(damaged);
    kv_test::WriteFileBytes(dir.File("CUST.MDX"), damaged);
    kv_test::WriteFileBytes(dir.File("CUST.DBF"), records);
    try {
      c.Use(dir);
      ADD_FAILURE() << "no error";
    } catch (const EDbfIndexDamaged& e) {
      EXPECT_EQ(e.FileName(), dir.File("CUST.MDX")) << e.what();
    }
  }
}

}  // namespace
}  // namespace dbf::damaged_index_test
