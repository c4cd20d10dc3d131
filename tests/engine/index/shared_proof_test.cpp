// The proof that pages kept from earlier read holds still show the index file, with
// its clock and its file given: every rule tried without a wait.
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <cstring>

#include "engine/index/shared_proof.h"

namespace dbf {
namespace {

constexpr int64_t kSecond = 1000000000;

// A file whose status and head the test sets, and a clock it moves; counts the reads.
struct TFakeFile {
  TFileStatus status{1, 2, 4096, 1000, 500000000, 1000, 500000000};
  std::array<uint8_t, TSharedProof::kHeadSize> head{};
  bool told = true;
  int64_t now = 1000 * kSecond + 500000000;
  int statusQueries = 0, headReads = 0;

  TSharedProof Proof(bool local) {
    TSharedProof proof(
        [this](TFileStatus& s) {
          ++statusQueries;
          s = status;
          return told;
        },
        [this](uint8_t* h) {
          ++headReads;
          std::memcpy(h, head.data(), head.size());
          return true;
        });
    proof.SetClock([this] { return now; });
    proof.SetStatusTellsEveryWrite(local);
    return proof;
  }
  // A write by someone else: new times, as the system stamps them.
  void Write(int64_t atNanos) {
    status.Modified = status.Changed = atNanos / kSecond;
    status.ModifiedNanos = status.ChangedNanos = atNanos % kSecond;
  }
};

// On a local file system a settled status that stays is the whole proof: one status
// query per hold, no read; the pages stay and the records are covered. The first hold
// proves nothing (there was no proof before).
TEST(SharedProof, ASettledStatusThatStaysProvesTheFileOnALocalFileSystem) {
  TFakeFile file;
  file.now += kSecond;  // the file's last write lies a second back
  TSharedProof proof = file.Proof(true);
  EXPECT_FALSE(proof.TakeInHold(1, 0));
  EXPECT_TRUE(proof.Proven(0));
  EXPECT_TRUE(proof.CoversRecords(0));
  EXPECT_EQ(file.headReads, 1);
  for (uint64_t hold = 2; hold < 5; ++hold) EXPECT_TRUE(proof.TakeInHold(hold, 0)) << hold;
  EXPECT_EQ(file.headReads, 1);
  EXPECT_EQ(file.statusQueries, 4);
  EXPECT_TRUE(proof.TakenInHold(4));
  EXPECT_FALSE(proof.TakenInHold(5));
  // Without a hold: one query, the status as the proof left it.
  EXPECT_TRUE(proof.StillProven(0));
  file.Write(file.now);
  EXPECT_FALSE(proof.StillProven(0));
  EXPECT_FALSE(proof.TakeInHold(5, 0));  // the pages go
}

// What keeps a proof from holding, each against a proof that held a hold before.
TEST(SharedProof, AnythingThatMayHaveChangedTheFileEndsTheProof) {
  struct TCase {
    const char* Name;
    bool Local;
    void (*Change)(TFakeFile& file, uint64_t& writes);
  };
  const TCase cases[] = {
      {"another program's write", true, [](TFakeFile& f, uint64_t&) { f.Write(f.now); }},
      {"the file grew", true, [](TFakeFile& f, uint64_t&) { f.status.Size += 512; }},
      {"another file under the name", true, [](TFakeFile& f, uint64_t&) { ++f.status.Inode; }},
      {"a write of this handle", true, [](TFakeFile&, uint64_t& writes) { ++writes; }},
      {"the status not told", true, [](TFakeFile& f, uint64_t&) { f.told = false; }},
      {"the change count, where the status may lag", false, [](TFakeFile& f, uint64_t&) { f.head[500] = 1; }},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    TFakeFile file;
    file.now += kSecond;
    TSharedProof proof = file.Proof(c.Local);
    uint64_t writes = 7;
    proof.TakeInHold(1, writes);
    ASSERT_TRUE(proof.TakeInHold(2, writes));
    c.Change(file, writes);
    EXPECT_FALSE(proof.TakeInHold(3, writes));
  }
}

// A status whose last write lies within the clock's tick may be shared by a later write:
// it proves nothing until the clock has moved past the margin (50 ms; 2 s where the file
// system stamps whole seconds), and then only from the next hold on.
TEST(SharedProof, AStatusProvesOnlyOnceItHasSettled) {
  struct TCase {
    const char* Name;
    int64_t WrittenNanos;  // of the second the clock stands in
    int64_t Wait;          // until settled
  };
  const TCase cases[] = {{"fine stamps", 480000000, 50000000}, {"whole seconds", 0, 2 * kSecond}};
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    TFakeFile file;
    file.now = 2000 * kSecond + 490000000;
    file.Write(2000 * kSecond + c.WrittenNanos);
    TSharedProof proof = file.Proof(true);
    proof.TakeInHold(1, 0);
    EXPECT_TRUE(proof.Proven(0));  // what this hold reads belongs together
    EXPECT_FALSE(proof.CoversRecords(0));
    EXPECT_FALSE(proof.StillProven(0));
    EXPECT_FALSE(proof.TakeInHold(2, 0)) << "an unsettled status kept the pages";
    file.now = 2000 * kSecond + c.WrittenNanos + c.Wait - 1;
    EXPECT_FALSE(proof.TakeInHold(3, 0));
    file.now += 1;
    EXPECT_FALSE(proof.TakeInHold(4, 0));  // settled now: proven from the next hold on
    EXPECT_TRUE(proof.CoversRecords(0));
    EXPECT_TRUE(proof.TakeInHold(5, 0));
  }
}

// Elsewhere than on a local file system the head is read in every hold, and the proof
// never covers the table's records; a reset proves nothing.
TEST(SharedProof, WhereTheStatusMayLagTheHeadIsReadInEveryHold) {
  TFakeFile file;
  file.now += kSecond;
  TSharedProof proof = file.Proof(false);
  proof.TakeInHold(1, 0);
  EXPECT_TRUE(proof.TakeInHold(2, 0));
  EXPECT_TRUE(proof.TakeInHold(3, 0));
  EXPECT_EQ(file.headReads, 3);
  EXPECT_FALSE(proof.CoversRecords(0));
  EXPECT_FALSE(proof.StillProven(0));
  file.head[508] = 'K';
  EXPECT_FALSE(proof.TakeInHold(4, 0));
  EXPECT_EQ(proof.Head()[508], 'K');
  proof.Reset();
  EXPECT_FALSE(proof.Proven(0));
  EXPECT_FALSE(proof.TakeInHold(5, 0));
}

}  // namespace
}  // namespace dbf
