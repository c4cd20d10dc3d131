// Record storage keeps index files in step through the TTableIndex seam, and
// undoes earlier index files when a later one refuses.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <functional>
#include <future>
#include <map>
#include <set>
#include <thread>
#include <utility>

#include "engine/file/dbf_globals.h"
#include "engine/file/engine_common.h"
#include "engine/file/engine_messages.h"
#include "engine/file/table_index.h"
#include "tests/engine/file/table_test_tables.h"
#include "tests/engine/file/table_test_util.h"

namespace dbf {
namespace {

using namespace dbf::testing;

// A unique index over the record's first field bytes (4 of them).
class FakeIndex : public TTableIndex {
 public:
  explicit FakeIndex(std::string name) : name_(std::move(name)) {}
  void OpenIndex() override {}
  void CloseIndex() override {}
  std::string IndexFileName() const override { return name_ + ".ndx"; }
  std::vector<std::string> TagNames() const override { return {name_}; }
  TIndexUpdateResult InsertRecordKeys(int32_t recNo, const uint8_t* record) override {
    if (beforeInsert) std::exchange(beforeInsert, nullptr)();
    std::string key = Key(record);
    if (keys.count(key)) return TIndexUpdateResult::KeyViolation;
    keys[key] = recNo;
    return TIndexUpdateResult::Ok;
  }
  void RemoveRecordKeys(int32_t, const uint8_t* record) override { keys.erase(Key(record)); }
  TIndexUpdateResult UpdateRecordKeys(int32_t recNo, const uint8_t* oldRecord,
                                      const uint8_t* newRecord) override {
    if (refuseUpdate) return TIndexUpdateResult::KeyViolation;
    std::string oldKey = Key(oldRecord), newKey = Key(newRecord);
    if (oldKey == newKey) return TIndexUpdateResult::Ok;
    if (keys.count(newKey)) return TIndexUpdateResult::KeyViolation;
    keys.erase(oldKey);
    keys[newKey] = recNo;
    return TIndexUpdateResult::Ok;
  }
  std::string KeyViolationMessage() const override {
    return FormatMessage(STRING_KEY_VIOLATION, {name_, 0, "?"});
  }
  void RebuildFromTable() override { keys.clear(); ++rebuilds; }
  void ReopenIndexExclusive() override {}
  void RestoreIndexSharedMode() override {}
  void BeginChange() override { ++changes; }
  void EndChange() override { --changes; }

  std::map<std::string, int32_t> keys;
  bool refuseUpdate = false;
  std::function<void()> beforeInsert;  // runs once, at the next insert
  int rebuilds = 0;
  int changes = 0;  // BeginChange calls not yet ended

 private:
  static std::string Key(const uint8_t* record) { return std::string(record + 1, record + 5); }
  std::string name_;
};

struct IndexedTable {
  TTempDir dir;
  std::unique_ptr<TDbfFile> table;
  FakeIndex* first;
  FakeIndex* second;
  explicit IndexedTable(TPagedFileMode mode = pfExclusiveCreate) {
    table = CreateTable(dir.File("ix.dbf"), xBaseIV, {{"KOD", 'C', 4, 0}, {"NEV", 'C', 6, 0}}, mode);
    first = static_cast<FakeIndex*>(table->AddIndexFile(std::make_unique<FakeIndex>("ELSO")));
    second = static_cast<FakeIndex*>(table->AddIndexFile(std::make_unique<FakeIndex>("MASODIK")));
  }
  int32_t Append(const std::string& code) {
    auto record = BlankRecord(*table);
    SetText(*table, record, "KOD", code);
    return table->StoreNewRecord(record.data());
  }
};

TEST(TableIndexSeam, TagsAreKnownByName) {
  IndexedTable t;
  EXPECT_EQ(t.table->IndexOfTag("masodik"), t.second);
  t.table->RemoveIndexFile(t.first);
  EXPECT_EQ(t.table->IndexOfTag("ELSO"), nullptr);
}

TEST(TableIndexSeam, RefusedAppendUndoesEarlierIndexesAndStoresNothing) {
  IndexedTable t;
  t.Append("A001");
  t.second->keys["B002"] = 99;  // the second index already holds the next key
  auto before = t.table->StoredRecordCount();
  try {
    t.Append("B002");
    ADD_FAILURE() << "append accepted";
  } catch (const EDbfError& e) {
    EXPECT_NE(std::string(e.what()).find("Index: MASODIK"), std::string::npos) << e.what();
  }
  EXPECT_EQ(t.first->keys.count("B002"), 0u);
  EXPECT_EQ(t.table->StoredRecordCount(), before);
  EXPECT_EQ(t.table->HeaderRecordCount(), before);
  EXPECT_EQ(t.Append("C003"), 2);
}

// Refused appends do not grow a shared table. Appends run one at a time from the
// choice of their slot to the record's write: another handle's append waits for a
// refused one and takes its slot, so no slot is ever left behind.
TEST(TableIndexSeam, ARefusedSharedAppendLeavesNoSlotBehind) {
  IndexedTable t(pfReadWriteCreate);
  t.Append("A001");
  t.second->keys["B002"] = 99;
  const int64_t size = static_cast<int64_t>(ReadBytes(t.dir.File("ix.dbf")).size());
  for (int i = 0; i < 3; ++i) EXPECT_THROW(t.Append("B002"), EDbfError);
  EXPECT_EQ(t.table->StoredRecordCount(), 1);
  EXPECT_EQ(t.table->HeaderRecordCount(), 1);
  EXPECT_EQ(static_cast<int64_t>(ReadBytes(t.dir.File("ix.dbf")).size()), size);

  auto other = OpenTable(t.dir.File("ix.dbf"), pfReadWriteOpen);
  std::thread appender;
  int32_t otherSlot = 0;
  std::promise<void> waiting;
  std::atomic<bool> told{false};
  const std::thread::id ours = std::this_thread::get_id();
  t.first->beforeInsert = [&] {
    // The other append waits for ours: its lock is refused before ours ends.
    SetRewriteStepHook([&](const char* step) {
      if (std::strcmp(step, "lock-wait") == 0 && std::this_thread::get_id() != ours && !told.exchange(true))
        waiting.set_value();
    });
    appender = std::thread([&] {
      auto record = BlankRecord(*other);
      SetText(*other, record, "KOD", "C003");
      otherSlot = other->StoreNewRecord(record.data());
    });
    waiting.get_future().wait();
  };
  EXPECT_THROW(t.Append("B002"), EDbfError);
  appender.join();
  SetRewriteStepHook(nullptr);
  EXPECT_EQ(otherSlot, 2);
  ASSERT_EQ(t.table->StoredRecordCount(), 2);
  std::vector<uint8_t> record(t.table->RecordSize());
  t.table->ReadRecord(2, record.data());
  EXPECT_EQ(FieldText(*t.table, record, "KOD"), "C003");
  EXPECT_EQ(other->HeaderRecordCount(), 2);
}

TEST(TableIndexSeam, RefusedEditRestoresIndexesAndKeepsTheLock) {
  IndexedTable t(pfReadWriteCreate);
  t.Append("A001");
  t.Append("B002");
  t.second->keys["Z999"] = 77;
  std::vector<uint8_t> record(t.table->RecordSize());
  t.table->LockRecordForEdit(1, record.data());
  SetText(*t.table, record, "KOD", "Z999");
  EXPECT_THROW(t.table->WriteRecordAndUnlock(1, record.data()), EDbfError);
  EXPECT_EQ(t.first->keys.count("A001"), 1u);
  EXPECT_EQ(t.first->keys.count("Z999"), 0u);
  auto other = OpenTable(t.dir.File("ix.dbf"), pfReadWriteOpen);
  std::vector<uint8_t> otherRecord(other->RecordSize());
  EXPECT_THROW(other->LockRecordForEdit(1, otherRecord.data()), EDbfError);  // still ours
  std::vector<uint8_t> stored(t.table->RecordSize());
  t.table->ReadRecord(1, stored.data());
  EXPECT_EQ(FieldText(*t.table, stored, "KOD"), "A001");
  SetText(*t.table, record, "KOD", "C003");
  t.table->WriteRecordAndUnlock(1, record.data());
  EXPECT_EQ(t.second->keys.count("C003"), 1u);
  other->LockRecordForEdit(1, otherRecord.data());
  other->UnlockPageNumber(1);
}

// The deleted flag travels with the record's write; a recall writes keys and
// record at once and keeps the record locked for the post that follows.
TEST(TableIndexSeam, DeleteRecallAndEmptying) {
  IndexedTable t(pfReadWriteCreate);
  t.Append("A001");
  std::vector<uint8_t> record(t.table->RecordSize());
  t.table->LockRecordForEdit(1, record.data());
  record[0] = '*';
  t.table->WriteRecordAndUnlock(1, record.data());
  std::vector<uint8_t> stored(t.table->RecordSize());
  t.table->LockRecordForEdit(1, record.data());
  t.second->refuseUpdate = true;
  EXPECT_THROW(t.table->MarkRecordRecalled(1, record.data()), EDbfError);
  EXPECT_EQ(record[0], '*');
  t.table->ReadRecord(1, stored.data());
  EXPECT_EQ(stored[0], '*');
  t.second->refuseUpdate = false;
  t.table->MarkRecordRecalled(1, record.data());
  t.table->ReadRecord(1, stored.data());
  EXPECT_EQ(stored[0], ' ');
  EXPECT_EQ(t.table->OldRecordCopy()[0], ' ');
  auto other = OpenTable(t.dir.File("ix.dbf"), pfReadWriteOpen);
  std::vector<uint8_t> otherRecord(other->RecordSize());
  EXPECT_THROW(other->LockRecordForEdit(1, otherRecord.data()), EDbfError);
  t.table->WriteRecordAndUnlock(1, record.data());
  other.reset();
  t.table->TruncateRecords();
  EXPECT_EQ(t.first->rebuilds, 1);
  EXPECT_TRUE(t.second->keys.empty());
  EXPECT_EQ(t.table->StoredRecordCount(), 0);
}

// A disk that fills up during an append (a file size limit stands in for it).
TEST(TableIndexSeam, FailedAppendWriteRaisesAndUndoesTheIndexes) {
  IndexedTable t;
  t.Append("A001");
  pid_t pid = fork();
  if (pid == 0) {
    int code = 0;
    signal(SIGXFSZ, SIG_IGN);
    struct rlimit limit;
    limit.rlim_cur = limit.rlim_max = static_cast<rlim_t>(t.table->CachedFileSize() + 3);
    setrlimit(RLIMIT_FSIZE, &limit);
    try {
      t.Append("B002");
      code = 1;
    } catch (const EDbfWriteError& e) {
      if (std::string(e.what()) != "Error while writing occurred. (Disk full?)") code = 2;
      else if (e.FileName() != t.dir.File("ix.dbf"))
        code = 6;  // the message names the table
    } catch (...) {
      code = 3;
    }
    if (code == 0 && t.first->keys.count("B002") + t.second->keys.count("B002") != 0) code = 4;
    if (code == 0 && (t.table->StoredRecordCount() != 1 || t.table->HeaderRecordCount() != 1)) code = 5;
    _exit(code);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0)
      << "1 no error, 2 wrong text, 3 wrong type, 4 keys left, 5 count raised, 6 no file named";
}

// A table file opened without the table layer's opener (as this program, which links the
// table file alone, opens it) keeps no production index: a table whose .mdx exists is
// refused by every open, before anything of it is written; the same table without its
// .mdx opens as before.
TEST(TableIndexSeam, WithoutTheTableLayerATableWithAProductionIndexIsRefusedUnwritten) {
  TTempDir dir;
  const std::string name = dir.File("ix.dbf");
  CreateTable(name, xBaseIV, {{"KOD", 'C', 4, 0}}, pfExclusiveCreate).reset();
  std::vector<uint8_t> bytes = ReadBytes(name);
  bytes[28] = 1;  // the production index flag
  WriteBytes(name, bytes);
  WriteBytes(dir.File("ix.mdx"), std::vector<uint8_t>(4096, 0));
  for (TPagedFileMode mode : {pfReadWriteOpen, pfExclusiveOpen, pfReadOnly}) {
    SCOPED_TRACE(mode);
    try {
      OpenTable(name, mode);
      ADD_FAILURE() << "opened";
    } catch (const EDbfError& e) {
      EXPECT_EQ(std::string(e.what()), FormatMessage(STRING_INDEX_FILES_NOT_KEPT, {dir.File("ix.mdx")}));
    }
    EXPECT_EQ(ReadBytes(name), bytes);
  }
  std::filesystem::remove(dir.File("ix.mdx"));
  EXPECT_EQ(OpenTable(name, pfReadWriteOpen)->ProductionIndex(), nullptr);
}

TEST(EngineGlobals, DefaultsAndOwnerName) {
  const TDbfGlobals& g = GlobalSettings();
  EXPECT_EQ(g.OpenCodePageDefault, 1252);
  EXPECT_EQ(g.NewTableLanguageId, 88);
  EXPECT_TRUE(g.CurrencyInBcd);
  EXPECT_FALSE(g.HasCodePage(1252));
  char host[256] = {};
  gethostname(host, sizeof host - 1);
  EXPECT_EQ(g.LockOwnerName, std::string(host).substr(0, 64));
  EXPECT_EQ(g.LockOwnerNameLength, static_cast<int32_t>(g.LockOwnerName.size()));
}

}  // namespace
}  // namespace dbf
