// The index cursor: search kinds, ranges over duplicate keys, positions, and a
// shared walk that keeps its place while another handle changes the tree.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "engine/file/coding.h"
#include "engine/file/engine_messages.h"
#include "engine/index/index_cursor.h"
#include "index_ops_util.h"

namespace dbf {
namespace {

using namespace dbf::testing;

// Runs `change` on a shared handle of the table in a child process, and expects it to end well.
void ChangeInAnotherProcess(const std::string& table, const std::function<void(TDbfFile&)>& change) {
  const pid_t child = fork();
  if (child == 0) {
    int code = 0;
    try {
      auto writer = Reopen(table, pfReadWriteOpen);
      change(*writer);
    } catch (...) {
      code = 1;
    }
    _exit(code);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
}

class IndexCursorTest : public ::testing::Test {
 protected:
  void SetUp() override { Create("cur.dbf"); }
  // A new table of the given name, with the tags KOD and SZAMD (descending); it becomes the one Open opens.
  void Create(const std::string& file) {
    name_ = dir_.File(file);
    auto table = MakeTable(name_, {{"KOD", 'C', 4, 0}, {"SZAM", 'N', 6, 0}});
    OpenOrCreateIndex(*table, "KOD", "KOD", true, 0);
    OpenOrCreateIndex(*table, "SZAMD", "SZAM", true, ixDescending);
    table->CloseTableFile();
  }

  std::unique_ptr<TDbfFile> Open(TPagedFileMode mode = pfExclusiveOpen) { return Reopen(name_, mode); }
  // Keys A B B B B C D in records 1 to 7, then two shared handles of the table: a reader
  // and a writer.
  std::pair<std::unique_ptr<TDbfFile>, std::unique_ptr<TDbfFile>> ReaderAndWriterOverSevenKeys() {
    {
      auto table = Open();
      Fill(*table, {"A", "B", "B", "B", "B", "C", "D"});
    }
    auto reader = Open(pfReadWriteOpen);
    return {std::move(reader), Open(pfReadWriteOpen)};
  }
  static void Fill(TDbfFile& table, const std::vector<std::string>& keys) {
    int n = 0;
    for (const std::string& key : keys) Append(table, {{"KOD", key}, {"SZAM", std::to_string(++n)}});
  }
  static std::unique_ptr<TIndexCursor> Cursor(TDbfFile& table, const std::string& tag) {
    return std::make_unique<TIndexCursor>(table, Production(table), tag);
  }
  static std::string Walk(TIndexCursor& cursor, TDbfFile& table) {
    std::string text;
    while (cursor.StepForward()) {
      std::vector<uint8_t> record = Read(table, cursor.PhysicalPosition());
      text += Get(table, record, "KOD").substr(0, 1) + std::to_string(cursor.PhysicalPosition()) + " ";
    }
    return text;
  }

  TIndexTempDir dir_;
  std::string name_;
};

TEST_F(IndexCursorTest, SearchKindsOverDuplicateKeys) {
  auto table = Open();
  Fill(*table, {"A", "B", "B", "B", "D", "F"});
  auto cursor = Cursor(*table, "kod");
  struct Case {
    const char* key;
    TSearchKeyType type;
    bool found;
    int32_t record;  // where the cursor stands afterwards
  };
  const Case cases[] = {
      {"B", stEqual, true, 2},         {"C", stEqual, false, 2},  // not found: stays where it was
      {"C", stGreaterEqual, true, 5},  {"B", stGreater, true, 5},
      {"F", stGreater, false, 5},      {"A", stGreaterEqual, true, 1},
      {"Z", stGreaterEqual, false, 1}, {"0", stGreater, true, 1},
  };
  cursor->ApplyPhysicalPosition(5);
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.key) + " kind " + std::to_string(int(c.type)));
    EXPECT_EQ(cursor->SearchKey(c.key, c.type), c.found);
    EXPECT_EQ(cursor->PhysicalPosition(), c.record);
  }
  // From an equal search the walk goes on through the remaining duplicates.
  ASSERT_TRUE(cursor->SearchKey("B", stEqual));
  EXPECT_EQ(Walk(*cursor, *table), "B3 B4 D5 F6 ");
}

TEST_F(IndexCursorTest, RangeOverDuplicatesAndEmptyRanges) {
  auto table = Open();
  Fill(*table, {"A", "B", "B", "C", "D", "E"});
  auto cursor = Cursor(*table, "KOD");
  cursor->SetRange("B", "D");
  cursor->GoToStart();
  EXPECT_EQ(Walk(*cursor, *table), "B2 B3 C4 D5 ");
  EXPECT_FALSE(cursor->StepForward());
  cursor->GoToStart();
  ASSERT_TRUE(cursor->StepForward());
  EXPECT_EQ(cursor->PhysicalPosition(), 2);
  EXPECT_FALSE(cursor->StepBack());
  EXPECT_EQ(cursor->SequencePosition(), 0);
  // Searches stay inside the range.
  EXPECT_FALSE(cursor->SearchKey("A", stEqual));
  EXPECT_TRUE(cursor->SearchKey("A", stGreaterEqual));
  EXPECT_EQ(cursor->PhysicalPosition(), 2);
  EXPECT_FALSE(cursor->SearchKey("D", stGreater));
  // Keys between entries, and limits beyond every key.
  struct Case {
    const char *low, *high, *walk;
  };
  const Case cases[] = {{"BB", "CZ", "C4 "}, {"X", "Z", ""}, {"0", "A", "A1 "}, {"D", "B", ""}, {"0", "Z", "A1 B2 B3 C4 D5 E6 "}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.low) + ".." + c.high);
    cursor->SetRange(c.low, c.high);
    cursor->GoToStart();
    EXPECT_EQ(Walk(*cursor, *table), c.walk);
  }
  cursor->CancelRange();
  cursor->GoToStart();
  EXPECT_EQ(Walk(*cursor, *table), "A1 B2 B3 C4 D5 E6 ");
}

TEST_F(IndexCursorTest, PositionsMarkersAndDescendingOrder) {
  auto table = Open();
  auto cursor = Cursor(*table, "KOD");
  cursor->GoToStart();
  EXPECT_FALSE(cursor->StepForward());
  EXPECT_EQ(cursor->PhysicalPosition(), -1);
  Fill(*table, {"C", "A", "B"});
  cursor->GoToStart();
  EXPECT_EQ(cursor->SequencePosition(), 0);
  cursor->GoToEnd();
  EXPECT_EQ(cursor->SequencePosition(), 0x7FFFFFFF);
  ASSERT_TRUE(cursor->StepBack());
  EXPECT_EQ(cursor->PhysicalPosition(), 1);
  for (int32_t below : {0, -1, -100}) {
    cursor->ApplyPhysicalPosition(3);
    cursor->ApplyPhysicalPosition(below);
    EXPECT_EQ(cursor->PhysicalPosition(), -1);
    ASSERT_TRUE(cursor->StepForward());
    EXPECT_EQ(cursor->PhysicalPosition(), 2) << below;
  }
  cursor->ApplyPhysicalPosition(3);
  cursor->ApplyPhysicalPosition(99);  // not stored: the cursor stays
  EXPECT_EQ(cursor->PhysicalPosition(), 3);

  auto descending = Cursor(*table, "SZAMD");
  descending->GoToStart();
  ASSERT_TRUE(descending->StepForward());
  EXPECT_EQ(descending->PhysicalPosition(), 3);  // SZAM 3 is the greatest
  const std::string two = descending->ValueToKey(platform::Variant(2.0));
  ASSERT_TRUE(descending->SearchKey(two, stGreater));
  EXPECT_EQ(descending->PhysicalPosition(), 1);  // after 2 in descending order comes 1
  EXPECT_LT(descending->CompareKeys(two, descending->CurrentKey()), 0);
  EXPECT_EQ(descending->KeyType(), 'N');
}

TEST_F(IndexCursorTest, CursorFollowsItsOwnTableChanges) {
  auto table = Open();
  Fill(*table, {"A", "B", "C"});
  auto cursor = Cursor(*table, "KOD");
  cursor->ApplyPhysicalPosition(2);
  // Another tag is current while the record changes; the cursor's tag comes back.
  Production(*table).File().SelectTagByName("SZAMD");
  Append(*table, {{"KOD", "BB"}, {"SZAM", "9"}});
  EXPECT_EQ(cursor->PhysicalPosition(), 2);
  ASSERT_TRUE(cursor->StepForward());
  EXPECT_EQ(cursor->PhysicalPosition(), 4);
  Edit(*table, 4, "KOD", "Z");
  ASSERT_TRUE(cursor->StepBack());  // the entry went to the end: its old neighbour is next
  EXPECT_EQ(cursor->PhysicalPosition(), 2);
}

// Search texts arrive in the table's code page (the dataset converts them once);
// the cursor takes their bytes as they are.
TEST_F(IndexCursorTest, SearchTextsAreNotConvertedAgain) {
  const std::string name = dir_.File("cp852.dbf");
  {
    TDbfFieldDefs defs;
    defs.SetDbfVersion(xBaseIV);
    TDbfFieldDef* def = defs.NewFieldDef();
    def->FieldName = "NEV";
    def->ApplySize(8);
    def->ApplyNativeFieldType('C');
    TDbfFile table;
    table.AssignFileName(name);
    table.SetPagedMode(pfExclusiveCreate);
    table.SetCreateIfMissing(true);
    table.SetFileVersion(xBaseIV);
    table.SetStoredLanguageId(100);  // code page 852
    OpenTable(table);
    table.WriteNewTableLayout(defs, 512);
    ASSERT_EQ(table.ActiveCodePage(), 852);
    OpenOrCreateIndex(table, "NEV", "NEV", true, 0);
    std::vector<uint8_t> record = Blank(table);
    const std::string raw = "\x82rv\xA1z";  // "árvíz" in code page 852
    std::memcpy(record.data() + 1, raw.data(), raw.size());
    table.StoreNewRecord(record.data());
  }
  auto table = Reopen(name, pfExclusiveOpen);
  auto cursor = Cursor(*table, "NEV");
  const std::string key = cursor->ValueToKey(platform::Variant(std::string("\x82rv\xA1z")));
  EXPECT_EQ(key, std::string("\x82rv\xA1z   "));
  ASSERT_TRUE(cursor->SearchKey(key, stEqual));
  EXPECT_EQ(cursor->PhysicalPosition(), 1);
}

// A walk through one handle keeps its place while another handle of the same
// process (a separate open of the files) changes the tree under it: nothing is
// skipped or visited twice, equal keys included.
TEST_F(IndexCursorTest, SharedWalkRefindsItsPlace) {
  auto [reader, writer] = ReaderAndWriterOverSevenKeys();
  auto cursor = Cursor(*reader, "KOD");
  cursor->GoToStart();
  std::vector<int32_t> visited;
  auto step = [&] {
    EXPECT_TRUE(cursor->StepForward());
    visited.push_back(cursor->PhysicalPosition());
  };
  step();                      // A1
  step();                      // B2
  step();                      // B3
  Edit(*writer, 3, "KOD", "Z");  // the current entry leaves its place
  Delete(*writer, 2);          // normal tags keep deleted records
  Edit(*writer, 4, "KOD", "0");  // the next entry moves before the cursor
  step();                      // B5 (B4 went away, B2 and B3 were passed)
  Append(*writer, {{"KOD", "B"}, {"SZAM", "8"}});  // joins the end of the run
  step();
  step();
  step();
  while (cursor->StepForward()) visited.push_back(cursor->PhysicalPosition());
  EXPECT_EQ(visited, (std::vector<int32_t>{1, 2, 3, 5, 8, 6, 7, 3}));
  // And backwards from the end, with the entry under the cursor changed.
  cursor->GoToEnd();
  ASSERT_TRUE(cursor->StepBack());
  EXPECT_EQ(cursor->PhysicalPosition(), 3);  // Z
  ASSERT_TRUE(cursor->StepBack());
  EXPECT_EQ(cursor->PhysicalPosition(), 7);  // D
  Edit(*writer, 7, "KOD", "0");
  ASSERT_TRUE(cursor->StepBack());
  EXPECT_EQ(cursor->PhysicalPosition(), 6);  // C: the moved entry is not met again
}

// A walk over several leaves while another handle changes the tree between its
// steps: entries inserted before the cursor in its own leaf (its slot moves),
// equal keys joining its run, entries ahead moving behind it, leaf splits. A step
// that stays in the leaf checks only that leaf, so each of these must still lead
// to the right next entry: every record that stays ahead is visited exactly once,
// in key order, and nothing behind the cursor is met.
TEST_F(IndexCursorTest, SharedWalkOverManyLeavesWhileAnotherHandleWrites) {
  auto key = [](char letter, int n) {
    char text[8];
    std::snprintf(text, sizeof text, "%c%03d", letter, n % 1000);
    return std::string(text);
  };
  constexpr int kRecords = 600;  // some 5 leaves of about 127 entries
  for (const bool forward : {true, false}) {
    SCOPED_TRACE(forward ? "forward" : "backward");
    Create(forward ? "walkf.dbf" : "walkb.dbf");
    {
      auto fresh = Open();
      for (int i = 1; i <= kRecords; ++i)
        Append(*fresh, {{"KOD", key('B', (i * 7) % 300)}, {"SZAM", "1"}});
    }
    auto reader = Open(pfReadWriteOpen);
    auto writer = Open(pfReadWriteOpen);
    auto cursor = Cursor(*reader, "KOD");
    std::map<int32_t, std::string> expected;       // record -> key: must be met once
    std::multimap<std::string, int32_t> ahead;     // originals not yet met, by key
    for (int i = 1; i <= kRecords; ++i) {
      expected[i] = key('B', (i * 7) % 300);
      ahead.emplace(expected[i], i);
    }
    std::map<int32_t, int> seen;
    std::string last = forward ? "" : "~";
    std::string passed;  // forwards: the last key before the cursor's run
    int32_t next = kRecords + 1;
    if (forward) cursor->GoToStart();
    else cursor->GoToEnd();
    for (int s = 0; forward ? cursor->StepForward() : cursor->StepBack(); ++s) {
      const int32_t rec = cursor->PhysicalPosition();
      const std::string current = cursor->CurrentKey();
      ++seen[rec];
      EXPECT_TRUE(forward ? current >= last : current <= last) << current << " after " << last;
      if (forward && current != last) passed = last;
      last = current;
      for (auto it = ahead.begin(); it != ahead.end(); ++it)
        if (it->second == rec) {
          ahead.erase(it);
          break;
        }
      switch (s % 4) {
        case 0:  // joins the cursor's run at its end: ahead forwards, behind backwards
          Append(*writer, {{"KOD", current}, {"SZAM", "2"}});
          if (forward) expected[next] = current;
          ++next;
          break;
        case 1:  // far behind the cursor in the walking direction
          Append(*writer, {{"KOD", key(forward ? 'A' : 'C', s)}, {"SZAM", "3"}});
          ++next;
          break;
        case 2: {  // the nearest original ahead moves behind the cursor
          auto it = forward ? ahead.upper_bound(current) : ahead.lower_bound(current);
          if (!forward) {
            if (it == ahead.begin()) break;
            --it;
          }
          if (it == ahead.end()) break;
          Edit(*writer, it->second, "KOD", key(forward ? 'A' : 'C', s));
          expected.erase(it->second);
          ahead.erase(it);
          break;
        }
        default: {  // just before the cursor's run: its slot in the leaf moves
          std::string before = passed;
          if (!forward) {
            auto it = ahead.lower_bound(current);
            if (it == ahead.begin()) break;
            before = (--it)->first;
          }
          if (before.empty()) break;
          Append(*writer, {{"KOD", before}, {"SZAM", "4"}});
          if (!forward) expected[next] = before;
          ++next;
          break;
        }
      }
    }
    for (const auto& [rec, k] : expected) EXPECT_EQ(seen[rec], 1) << "record " << rec << " key " << k;
    for (const auto& [rec, count] : seen) EXPECT_TRUE(expected.count(rec)) << "record " << rec << " met";
  }
}

// Pages kept across the read holds of a shared walk. The file's status tells a
// later write only once its last change lies some way back (a write within one
// tick of the clock may share its time stamp): the tests wait that long.
void LetTheFileSettle() { std::this_thread::sleep_for(std::chrono::milliseconds(120)); }

std::string KeyOf(int i) {
  char text[8];
  std::snprintf(text, sizeof text, "B%03d", i * 10);
  return text;
}

// Over a file nobody changes, a step reads the index page it stands on only when it
// enters that leaf; every other step answers from the pages kept from earlier holds
// (the proof that the file did not change reads no page).
TEST_F(IndexCursorTest, SharedWalkOverAnUnchangedFileReadsEachLeafOnce) {
  {
    auto table = Open();
    for (int i = 0; i < 400; ++i) Append(*table, {{"KOD", KeyOf(i)}, {"SZAM", "1"}});  // a few leaves
  }
  LetTheFileSettle();
  auto reader = Open(pfReadWriteOpen);
  TIndexFile& file = Production(*reader).File();
  auto cursor = Cursor(*reader, "KOD");
  cursor->GoToStart();
  ASSERT_TRUE(cursor->StepForward());
  int32_t leaf = file.Leaf()->PageNo();
  int steps = 1, leaves = 1;
  for (;;) {
    const uint64_t before = file.PageReadCount();
    if (!cursor->StepForward()) break;
    ++steps;
    const bool entered = file.Leaf()->PageNo() != leaf;
    leaf = file.Leaf()->PageNo();
    leaves += entered ? 1 : 0;
    EXPECT_EQ(file.PageReadCount() - before, entered ? 1u : 0u) << "step " << steps;
  }
  EXPECT_EQ(steps, 400);
  EXPECT_GE(leaves, 3);
}

// A shared exact seek over pages kept from earlier holds takes no lock: one status query
// of the index file after it proves the pages it went through. A change another handle
// made before the seek moves that status, and the seek shows it.
TEST_F(IndexCursorTest, ASeekThroughKeptPagesTakesNoLockAndShowsEveryChangeBeforeIt) {
  {
    auto table = Open();
    for (int i = 0; i < 400; ++i) Append(*table, {{"KOD", KeyOf(i)}, {"SZAM", "1"}});  // a few leaves
  }
  LetTheFileSettle();
  auto reader = Open(pfReadWriteOpen);
  TIndexFile& file = Production(*reader).File();
  auto cursor = Cursor(*reader, "KOD");
  ASSERT_TRUE(cursor->SearchKey(KeyOf(5), stEqual));  // under the hold: the path is read and kept
  const uint64_t holds = file.HoldCount();
  for (int i : {7, 6, 0, 5}) {
    ASSERT_TRUE(cursor->SearchKey(KeyOf(i), stEqual));
    EXPECT_EQ(cursor->PhysicalPosition(), i + 1);
  }
  EXPECT_EQ(file.HoldCount(), holds);
  EXPECT_EQ(cursor->RecordToKey(Read(*reader, cursor->PhysicalPosition()).data()), KeyOf(5));
  {
    auto writer = Open(pfReadWriteOpen);
    Edit(*writer, 7, "KOD", "Z");  // record 7 held B060
  }
  EXPECT_FALSE(cursor->SearchKey(KeyOf(6), stEqual));
  EXPECT_EQ(cursor->PhysicalPosition(), 6);  // where it was
  ASSERT_TRUE(cursor->SearchKey("Z", stEqual));
  EXPECT_EQ(cursor->PhysicalPosition(), 7);
}

// Another handle, another process or another program changes an entry ahead of a
// shared walk in the leaf the walk stands on, between two of its steps: the file
// keeps its length and the entry its place, only its key differs. The next step
// shows the new key (a page kept from the earlier hold would show the old one).
TEST_F(IndexCursorTest, SharedWalkSeesAChangeThatKeepsTheFileLengthAndTheLeaf) {
  struct TCase {
    const char* Name;
    std::function<void(const std::string& mdx, TIndexFile& reader, int32_t record, const std::string& key)> Change;
  };
  const std::string& name = name_;  // the table each case makes
  const TCase cases[] = {
      {"another handle",
       [&](const std::string&, TIndexFile&, int32_t record, const std::string& key) {
         auto writer = Reopen(name, pfReadWriteOpen);
         Edit(*writer, record, "KOD", key);
       }},
      {"another process",
       [&](const std::string&, TIndexFile&, int32_t record, const std::string& key) {
         ChangeInAnotherProcess(name, [&](TDbfFile& writer) { Edit(writer, record, "KOD", key); });
       }},
      {"another program, which moves no change count",
       [&](const std::string& mdx, TIndexFile& reader, int32_t record, const std::string& key) {
         // The key bytes of the record's entry in the walk's leaf, written in place.
         TIndexPage* leaf = reader.Leaf();
         const int at = leaf->EntryNo() + 1;
         ASSERT_EQ(leaf->RecordAt(at), record);
         const int64_t offset = int64_t(leaf->PageNo()) * 512 + (leaf->KeyAt(at) - leaf->Buffer());
         std::fstream out(mdx, std::ios::in | std::ios::out | std::ios::binary);
         out.seekp(offset);
         out.write(key.data(), std::streamsize(key.size()));
       }},
  };
  int made = 0;
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    const std::string stem = "same" + std::to_string(++made);
    Create(stem + ".dbf");
    {
      auto table = Open();
      for (int i = 0; i < 40; ++i) Append(*table, {{"KOD", KeyOf(i)}, {"SZAM", "1"}});
    }
    const std::string mdx = dir_.File(stem + ".mdx");
    const auto length = std::filesystem::file_size(mdx);
    LetTheFileSettle();
    auto reader = Open(pfReadWriteOpen);
    TIndexFile& file = Production(*reader).File();
    auto cursor = Cursor(*reader, "KOD");
    cursor->GoToStart();
    for (int i = 0; i < 10; ++i) ASSERT_TRUE(cursor->StepForward());
    ASSERT_EQ(cursor->CurrentKey(), KeyOf(9));
    ASSERT_TRUE(cursor->StepForward());  // a step from pages kept from the earlier holds
    ASSERT_EQ(cursor->PhysicalPosition(), 11);
    const int32_t leaf = file.Leaf()->PageNo();
    // Record 12 holds B110: B115 keeps its slot, between B100 and B120.
    c.Change(mdx, file, 12, "B115");
    EXPECT_EQ(std::filesystem::file_size(mdx), length);
    ASSERT_TRUE(cursor->StepForward());
    EXPECT_EQ(cursor->PhysicalPosition(), 12);
    EXPECT_EQ(cursor->CurrentKey(), "B115");
    EXPECT_EQ(file.Leaf()->PageNo(), leaf);
    ASSERT_TRUE(cursor->StepForward());
    EXPECT_EQ(cursor->CurrentKey(), KeyOf(12));
  }
}

// A rebuild of one tag leaves its old pages behind with their old entries; emptying
// writes the trees again where the old ones stood. A shared walk standing in a leaf
// goes on in the tree as the other handle left it, never in a page of the old one.
TEST_F(IndexCursorTest, SharedWalkGoesOnInTheTreeAnotherHandleRebuilt) {
  struct TCase {
    const char* Name;
    std::function<void(TDbfFile& writer)> Change;
    const char* Rest;  // the walk after the change
  };
  const TCase cases[] = {
      {"rebuild of the walk's tag, then an edit",
       [](TDbfFile& writer) {
         Production(writer).RebuildTags("KOD");
         Edit(writer, 3, "KOD", "Z");
       },
       "B4 B5 C6 D7 Z3 "},
      {"emptying", [](TDbfFile& writer) { writer.TruncateRecords(); }, ""},
  };
  int made = 0;
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    Create("rebuilt" + std::to_string(++made) + ".dbf");
    auto [reader, writer] = ReaderAndWriterOverSevenKeys();
    auto cursor = Cursor(*reader, "KOD");
    cursor->GoToStart();
    ASSERT_TRUE(cursor->StepForward());
    ASSERT_TRUE(cursor->StepForward());
    ASSERT_EQ(cursor->PhysicalPosition(), 2);
    c.Change(*writer);
    EXPECT_EQ(Walk(*cursor, *reader), c.Rest);
  }
}

// A step that stays in its leaf takes no lock: it reads its record (with the records of
// the next entries where they follow one another in the table), then asks the index
// file's status once. Every change made before the step moves that status, also one
// that leaves every key as it was: a record change runs inside a change of the index,
// which writes its change mark first. So the next step shows the change, whether the
// leaf changed or only a record that was read ahead, by another handle, another process
// or this very handle; also when the cursor was put back on its record in between (as
// the dataset does), under a hold that took the changed file as proven again. Each
// step's record belongs to its key.
TEST_F(IndexCursorTest, AStepWithoutALockShowsEveryChangeMadeBeforeIt) {
  using TChange = std::function<void(TDbfFile & writer)>;
  struct TWriter {
    const char* Name;
    std::function<void(TDbfFile& reader, const TChange& change)> Run;
  };
  const std::string& name = name_;  // the table each case makes
  const TWriter writers[] = {
      {"another handle",
       [&](TDbfFile&, const TChange& change) {
         auto writer = Reopen(name, pfReadWriteOpen);
         change(*writer);
       }},
      {"another process", [&](TDbfFile&, const TChange& change) { ChangeInAnotherProcess(name, change); }},
      {"this handle", [](TDbfFile& reader, const TChange& change) { change(reader); }},
  };
  struct TCase {
    const char* Name;
    TChange Change;
    int32_t Record;  // the next step's record, with its key and note
    const char* Key;
    const char* Note;
  };
  const TCase cases[] = {
      // Record 12 (B110), read ahead with the records before it, changes outside any key.
      {"a record, no key", [](TDbfFile& writer) { Edit(writer, 12, "MEGJ", "changed"); }, 12, "B110", "changed"},
      // A new entry between the cursor's (B100) and the next one, in the cursor's leaf.
      {"the leaf",
       [](TDbfFile& writer) {
         Append(writer, {{"KOD", "B105"}, {"MEGJ", "new"}});
       },
       41, "B105", "new"},
  };
  int made = 0;
  for (const TWriter& w : writers) {
    for (const TCase& c : cases) {
      for (const bool putBack : {false, true}) {
        SCOPED_TRACE(std::string(w.Name) + ", " + c.Name + (putBack ? ", put back" : ""));
        name_ = dir_.File("proof" + std::to_string(++made) + ".dbf");
        {
          auto table = MakeTable(name_, {{"KOD", 'C', 4, 0}, {"MEGJ", 'C', 8, 0}});
          OpenOrCreateIndex(*table, "KOD", "KOD", true, 0);
          for (int i = 0; i < 40; ++i) Append(*table, {{"KOD", KeyOf(i)}, {"MEGJ", "n" + std::to_string(i + 1)}});
        }
        LetTheFileSettle();
        auto reader = Open(pfReadWriteOpen);
        TIndexFile& file = Production(*reader).File();
        auto cursor = Cursor(*reader, "KOD");
        std::vector<uint8_t> record(size_t(reader->RecordSize()));
        auto step = [&] {
          if (!cursor->StepForward()) return false;
          EXPECT_EQ(cursor->ReadCurrentRecord(record.data()), reader->RecordSize());
          EXPECT_EQ(Get(*reader, record, "KOD"), cursor->CurrentKey()) << "record " << cursor->PhysicalPosition();
          EXPECT_GT(cursor->SequencePosition(), 0);  // as the dataset asks with each record
          return true;
        };
        cursor->GoToStart();
        ASSERT_TRUE(step());
        ASSERT_TRUE(step());
        // The next steps (and their positions) take no lock and read no record: the first
        // step read them.
        const uint64_t holds = file.HoldCount();
        const uint64_t reads = reader->PageReadCount();
        for (int i = 2; i < 11; ++i) ASSERT_TRUE(step());
        EXPECT_EQ(file.HoldCount(), holds);
        EXPECT_EQ(reader->PageReadCount(), reads);
        ASSERT_EQ(cursor->PhysicalPosition(), 11);
        EXPECT_EQ(Get(*reader, record, "MEGJ"), "n11     ");
        w.Run(*reader, c.Change);
        if (putBack) {
          LetTheFileSettle();
          cursor->ApplyPhysicalPosition(11);
        }
        ASSERT_TRUE(step());
        EXPECT_EQ(cursor->PhysicalPosition(), c.Record);
        EXPECT_EQ(cursor->CurrentKey(), c.Key);
        EXPECT_EQ(Get(*reader, record, "MEGJ"), (c.Note + std::string(8, ' ')).substr(0, 8));
        int steps = 12;
        while (step()) ++steps;
        EXPECT_EQ(steps, c.Record == 41 ? 41 : 40);
      }
    }
  }
}

// A step without a lock serves records read ahead only while every writer of them must
// move the walked index file's status. A handle that does not keep the index writes
// records without moving it: a single-index file it did not open, a production .mdx that
// its handler chose not to open (such a handle may not write: the table is read-only to
// it). And the lock information a handle writes into a record it locks for editing is a
// record write like any other. The next step shows each record as the file holds it.
TEST_F(IndexCursorTest, AStepNeverServesARecordThatAWriterChangedWithoutTheIndex) {
  struct TCase {
    const char* Name;
    bool Ndx;                                              // the walk goes over kod.ndx (else the production tag KOD)
    std::function<void(const std::string& table)> Change;  // of record 12
  };
  const TCase cases[] = {
      {"a handle without the .ndx", true,
       [](const std::string& table) { Edit(*Reopen(table, pfReadWriteOpen), 12, "MEGJ", "changed"); }},
      {"the lock information", false,
       [](const std::string& table) {
         auto writer = Reopen(table, pfReadWriteOpen);
         std::vector<uint8_t> record(size_t(writer->RecordSize()));
         writer->LockRecordForEdit(12, record.data());
         writer->UnlockPageNumber(12);
       }},
      {"a handle whose handler did not open the .mdx", false,
       [](const std::string& table) {
         auto writer = std::make_unique<TDbfFile>();
         writer->AssignFileName(table);
         writer->SetPagedMode(pfReadWriteOpen);
         std::string mdx = table.substr(0, table.size() - 4) + ".mdx";
         {
           std::fstream out(mdx, std::ios::in | std::ios::out | std::ios::binary);
           out.seekp(31);
           out.put(char(87));  // a language unlike the table's
         }
         writer->OnLocaleError = [](TDbfLocaleError, TDbfLocaleErrorSolution& solution) { solution = lsNotOpen; };
         OpenTable(*writer);
         {
           std::fstream out(mdx, std::ios::in | std::ios::out | std::ios::binary);
           out.seekp(31);
           out.put(char(0));
         }
         try {
           Edit(*writer, 12, "MEGJ", "changed");
           ADD_FAILURE() << "the table was written without its production index";
         } catch (const EDbfError& e) {
           EXPECT_NE(std::string(e.what()).find("read-only"), std::string::npos) << e.what();
         }
       }},
  };
  int made = 0;
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    name_ = dir_.File("stale" + std::to_string(++made) + ".dbf");
    const std::string ndx = dir_.File("kod" + std::to_string(made) + ".ndx");
    {
      auto table = MakeTable(name_, {{"KOD", 'C', 4, 0}, {"MEGJ", 'C', 8, 0}, {"_DBASELOCK", 'C', 16, 0}});
      OpenOrCreateIndex(*table, "KOD", "KOD", true, 0);
      if (c.Ndx) OpenOrCreateIndex(*table, ndx, "KOD", true, 0);
      for (int i = 0; i < 40; ++i) Append(*table, {{"KOD", KeyOf(i)}, {"MEGJ", "n" + std::to_string(i + 1)}});
    }
    LetTheFileSettle();
    auto reader = Open(pfReadWriteOpen);
    if (c.Ndx) OpenOrCreateIndex(*reader, ndx, "", false, 0);
    TMaintainedIndex* walked = c.Ndx ? IndexFileByName(*reader, ndx) : &Production(*reader);
    ASSERT_NE(walked, nullptr);
    TIndexCursor cursor(*reader, *walked, c.Ndx ? "" : "KOD");
    std::vector<uint8_t> record(size_t(reader->RecordSize()));
    cursor.GoToStart();
    for (int i = 0; i < 11; ++i) ASSERT_TRUE(cursor.StepForward());
    ASSERT_EQ(cursor.PhysicalPosition(), 11);
    c.Change(name_);
    ASSERT_TRUE(cursor.StepForward());
    ASSERT_EQ(cursor.PhysicalPosition(), 12);
    ASSERT_EQ(cursor.ReadCurrentRecord(record.data()), reader->RecordSize());
    const std::vector<uint8_t> held = Read(*Reopen(name_, pfReadOnly), 12);
    EXPECT_EQ(Get(*reader, record, "MEGJ"), Get(*reader, held, "MEGJ"));
    EXPECT_EQ(record, held) << "the lock information";
  }
}

// In exclusive use a step reads the records of the next entries with its own too, where
// they follow one another in the table; a change the handle makes to one of them, or to
// the leaf, shows at the next step all the same.
TEST_F(IndexCursorTest, AnExclusiveWalkShowsItsOwnChangesOfRecordsReadAhead) {
  struct TCase {
    const char* Name;
    std::function<void(TDbfFile& table)> Change;
    int32_t Record;  // the next step's record, with its note
    const char* Note;
  };
  const TCase cases[] = {
      {"a record, no key", [](TDbfFile& table) { Edit(table, 12, "MEGJ", "changed"); }, 12, "changed "},
      {"the leaf",
       [](TDbfFile& table) {
         Append(table, {{"KOD", "B105"}, {"MEGJ", "new"}});
       },
       41, "new     "},
  };
  int made = 0;
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    name_ = dir_.File("own" + std::to_string(++made) + ".dbf");
    auto table = MakeTable(name_, {{"KOD", 'C', 4, 0}, {"MEGJ", 'C', 8, 0}});
    OpenOrCreateIndex(*table, "KOD", "KOD", true, 0);
    for (int i = 0; i < 40; ++i) Append(*table, {{"KOD", KeyOf(i)}, {"MEGJ", "n" + std::to_string(i + 1)}});
    auto cursor = Cursor(*table, "KOD");
    std::vector<uint8_t> record(size_t(table->RecordSize()));
    cursor->GoToStart();
    for (int i = 0; i < 11; ++i) ASSERT_TRUE(cursor->StepForward());
    ASSERT_EQ(cursor->PhysicalPosition(), 11);
    c.Change(*table);
    ASSERT_TRUE(cursor->StepForward());
    EXPECT_EQ(cursor->PhysicalPosition(), c.Record);
    ASSERT_EQ(cursor->ReadCurrentRecord(record.data()), table->RecordSize());
    EXPECT_EQ(Get(*table, record, "MEGJ"), c.Note);
  }
}

// The record a step took answers for the cursor only while its handle has seen nothing
// since: once another cursor of the handle has found the record under a new key, the
// step's older copy is not answered any more.
TEST_F(IndexCursorTest, AStepsRecordIsNeverOlderThanWhatItsHandleSawSince) {
  name_ = dir_.File("seen.dbf");
  {
    auto table = MakeTable(name_, {{"KOD", 'C', 4, 0}, {"MEGJ", 'C', 8, 0}});
    OpenOrCreateIndex(*table, "KOD", "KOD", true, 0);
    for (int i = 0; i < 40; ++i) Append(*table, {{"KOD", KeyOf(i)}, {"MEGJ", "n" + std::to_string(i + 1)}});
  }
  LetTheFileSettle();
  auto reader = Open(pfReadWriteOpen);
  auto walker = Cursor(*reader, "KOD");
  auto seeker = Cursor(*reader, "KOD");
  walker->GoToStart();
  for (int i = 0; i < 11; ++i) ASSERT_TRUE(walker->StepForward());
  ASSERT_EQ(walker->PhysicalPosition(), 11);
  Edit(*Open(pfReadWriteOpen), 11, "KOD", "B999");
  ASSERT_TRUE(seeker->SearchKey("B999", stEqual));
  ASSERT_EQ(seeker->PhysicalPosition(), 11);
  std::vector<uint8_t> record(size_t(reader->RecordSize()));
  ASSERT_EQ(walker->ReadCurrentRecord(record.data()), reader->RecordSize());
  EXPECT_EQ(Get(*reader, record, "KOD"), "B999");
}

// On a file system that stamps whole seconds, the clock set back lets another handle's
// write land in the second of the status a reader proved its pages with, the index file
// keeping its size: the status stays as it was (here its times are made so, the clock
// standing still). The change count in the file's head moves with every change of this
// engine, so the next seek without a hold, a seek under a hold and a step all show the key
// that moved from record 10 to record 20.
TEST_F(IndexCursorTest, AWriteThatLeavesAWholeSecondStatusAsItWasShowsAtTheNextSeekAndStep) {
  enum TNext { kSeekWithoutHold, kSeekUnderHold, kStep };
  const std::pair<const char*, TNext> cases[] = {
      {"a seek without a hold", kSeekWithoutHold}, {"a seek under a hold", kSeekUnderHold}, {"a step", kStep}};
  int made = 0;
  for (const auto& [caseName, next] : cases) {
    SCOPED_TRACE(caseName);
    name_ = dir_.File("whole" + std::to_string(++made) + ".dbf");
    {
      auto table = MakeTable(name_, {{"KOD", 'C', 4, 0}, {"MEGJ", 'C', 8, 0}});
      OpenOrCreateIndex(*table, "KOD", "KOD", true, 0);
      for (int i = 0; i < 40; ++i) Append(*table, {{"KOD", KeyOf(i)}, {"MEGJ", "n" + std::to_string(i + 1)}});
    }
    auto reader = Open(pfReadWriteOpen);
    TIndexFile& file = Production(*reader).File();
    file.SharedProof().SetStatusQuery([&file](TFileStatus& status) {
      if (!file.QueryFileStatus(status)) return false;
      status.Modified = status.Changed = 1000;
      status.ModifiedNanos = status.ChangedNanos = 0;
      return true;
    });
    file.SharedProof().SetClock([] { return TSharedProof::TClockReading{int64_t(1003) * 1000000000, 0}; });
    auto cursor = Cursor(*reader, "KOD");
    for (int i = 0; i < 2; ++i)
      ASSERT_TRUE(cursor->SearchKey(KeyOf(9), stEqual));  // a hold takes the proof, one proves it
    const uint64_t holds = file.HoldCount();
    ASSERT_TRUE(cursor->SearchKey(KeyOf(9), stEqual));
    ASSERT_EQ(cursor->PhysicalPosition(), 10);
    EXPECT_EQ(file.HoldCount(), holds) << "the seek took a hold: nothing here is tried without one";
    if (next == kStep) {
      ASSERT_TRUE(cursor->SearchKey(KeyOf(8), stEqual));
      ASSERT_EQ(cursor->PhysicalPosition(), 9);
    }
    const std::string mdx = dir_.File("whole" + std::to_string(made) + ".mdx");
    const auto length = std::filesystem::file_size(mdx);
    {
      auto writer = Open(pfReadWriteOpen);
      Edit(*writer, 10, "KOD", "Z");
      Edit(*writer, 20, "KOD", KeyOf(9));
    }
    ASSERT_EQ(std::filesystem::file_size(mdx), length);
    switch (next) {
      case kSeekWithoutHold: ASSERT_TRUE(cursor->SearchKey(KeyOf(9), stEqual)); break;
      case kSeekUnderHold: {
        TIndexReadHold hold(Production(*reader));
        ASSERT_TRUE(cursor->SearchKey(KeyOf(9), stEqual));
        break;
      }
      case kStep: ASSERT_TRUE(cursor->StepForward()); break;
    }
    EXPECT_EQ(cursor->PhysicalPosition(), 20);
    std::vector<uint8_t> record(size_t(reader->RecordSize()));
    ASSERT_EQ(cursor->ReadCurrentRecord(record.data()), reader->RecordSize());
    EXPECT_EQ(Get(*reader, record, "KOD"), KeyOf(9));
  }
}

// Another program cuts the index file short under a shared walk that steps from pages it
// kept, through its mapping of the file: the next step ends with the damaged-index error,
// never with the program (a mapped page beyond the end raises SIGBUS).
TEST_F(IndexCursorTest, AnIndexCutShortUnderAWalkEndsItWithTheDamageNotTheProgram) {
  const std::pair<const char*, int> cases[] = {{"cut behind the file header", 2048}, {"emptied", 0}};
  int made = 0;
  for (const auto& [caseName, size] : cases) {
    SCOPED_TRACE(caseName);
    const std::string stem = "cut" + std::to_string(++made);
    Create(stem + ".dbf");
    {
      auto table = Open();
      for (int i = 0; i < 400; ++i) Append(*table, {{"KOD", KeyOf(i)}, {"SZAM", "1"}});
    }
    LetTheFileSettle();
    auto reader = Open(pfReadWriteOpen);
    TIndexFile& file = Production(*reader).File();
    auto cursor = Cursor(*reader, "KOD");
    cursor->GoToStart();
    for (int i = 0; i < 10; ++i) ASSERT_TRUE(cursor->StepForward());
    const uint64_t holds = file.HoldCount();
    ASSERT_TRUE(cursor->StepForward());
    ASSERT_EQ(file.HoldCount(), holds) << "the step took a hold";
    std::filesystem::resize_file(dir_.File(stem + ".mdx"), std::uintmax_t(size));
    EXPECT_THROW(
        {
          while (cursor->StepForward()) {
          }
        },
        EDbfError);
  }
}

}  // namespace
}  // namespace dbf
