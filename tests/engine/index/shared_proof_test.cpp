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
  int64_t set = 0;  // the real-time clock set forward (+) or back (-) by this much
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
    proof.SetClock([this] { return TSharedProof::TClockReading{now + set, now}; });
    proof.SetStatusTellsEveryWrite(local);
    return proof;
  }
  // A write by someone else: new times, as the system stamps them (by the clock as set).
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
  // A file shorter than the head (a head read through a mapping would show zeros there)
  // proves nothing, not even what one hold reads.
  TFakeFile file;
  file.now += kSecond;
  file.status.Size = TSharedProof::kHeadSize - 1;
  TSharedProof proof = file.Proof(true);
  proof.SetHeadReadFree(true);
  proof.TakeInHold(1, 0);
  EXPECT_FALSE(proof.Proven(0));
  EXPECT_FALSE(proof.TakeInHold(2, 0));
}

// A status whose last write lies within the clock's tick may be shared by a later write:
// it proves nothing until the clock has moved past the margin (50 ms; 2 s where the file
// system stamps whole seconds), and then only from the next hold on. Whole seconds serve
// without a hold only where the head is compared too (a clock set back lets a later
// write share them).
TEST(SharedProof, AStatusProvesOnlyOnceItHasSettled) {
  struct TCase {
    const char* Name;
    int64_t WrittenNanos;  // of the second the clock stands in
    int64_t Wait;          // until settled
    bool HeadReadFree;
  };
  const TCase cases[] = {{"fine stamps", 480000000, 50000000, false},
                         {"whole seconds", 0, 2 * kSecond, false},
                         {"whole seconds, the head read free", 0, 2 * kSecond, true}};
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    TFakeFile file;
    file.now = 2000 * kSecond + 490000000;
    file.Write(2000 * kSecond + c.WrittenNanos);
    TSharedProof proof = file.Proof(true);
    proof.SetHeadReadFree(c.HeadReadFree);
    proof.TakeInHold(1, 0);
    EXPECT_TRUE(proof.Proven(0));  // what this hold reads belongs together
    EXPECT_FALSE(proof.CoversRecords(0));
    EXPECT_FALSE(proof.StillProven(0));
    EXPECT_FALSE(proof.TakeInHold(2, 0)) << "an unsettled status kept the pages";
    file.now = 2000 * kSecond + c.WrittenNanos + c.Wait - 1;
    EXPECT_FALSE(proof.TakeInHold(3, 0));
    file.now += 1;
    EXPECT_FALSE(proof.TakeInHold(4, 0));  // settled now: proven from the next hold on
    EXPECT_EQ(proof.CoversRecords(0), c.WrittenNanos != 0 || c.HeadReadFree);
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

// On a file system that stamps whole seconds, the clock set back by more than a second
// lets a write land in the second of the proof's status, the file keeping its size: the
// status stays as it was. Neither a hold nor a check without one takes that status as
// proof, whether this engine wrote (its change count moves) or another program (nothing
// in the file tells it: the clock set since does), and whether the head reads free or
// not. Taken again, the proof holds only once the status has settled on the clock as it
// runs now.
TEST(SharedProof, AClockSetBackNeverLetsAWholeSecondStatusServeAStalePage) {
  struct TCase {
    const char* Name;
    bool CountMoves;  // a write of this engine
    bool HeadReadFree;
  };
  const TCase cases[] = {{"this engine's write", true, false},
                         {"this engine's write, the head read free", true, true},
                         {"another program's write", false, false},
                         {"another program's write, the head read free", false, true}};
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    TFakeFile file;
    file.Write(1000 * kSecond);
    file.now = 1003 * kSecond;
    TSharedProof proof = file.Proof(true);
    proof.SetHeadReadFree(c.HeadReadFree);
    proof.TakeInHold(1, 0);
    ASSERT_TRUE(proof.TakeInHold(2, 0));
    ASSERT_EQ(proof.StillProven(0), c.HeadReadFree);  // whole seconds alone serve no step
    file.set = -(2 * kSecond + kSecond / 2);          // the clock reads 1000.5 s now
    file.Write(1000 * kSecond);                       // stamped in whole seconds, as the proof's status
    if (c.CountMoves) ++file.head[500];
    // Steps in a batch see another program's write at the batch's status query, as always.
    int seenAt = 0;
    for (int i = 1; i <= TSharedProof::kBatchChecks && seenAt == 0; ++i)
      if (!proof.StillProvenInBatch(0)) seenAt = i;
    EXPECT_EQ(seenAt, c.HeadReadFree && !c.CountMoves ? TSharedProof::kBatchChecks : 1) << "steps without a hold";
    EXPECT_FALSE(proof.StillProven(0)) << "a seek without a hold";
    EXPECT_FALSE(proof.TakeInHold(3, 0)) << "a hold kept the pages";
    EXPECT_FALSE(proof.TakeInHold(4, 0));  // 1000.5 s: not settled on the clock as set
    file.now += 3 * kSecond / 2;           // 1002 s
    EXPECT_FALSE(proof.TakeInHold(5, 0));
    EXPECT_TRUE(proof.TakeInHold(6, 0));
  }
}

// Where the head reads free (the file is mapped) it is read in every hold and compared in
// every check. A batch of checks without a hold asks the status once every kBatchChecks
// calls: a change of this engine shows at the next check (its change count, or its mark
// while it is under way), another program's write, which moves no change count, at the
// latest at the batch's status query. A mark the proof read itself (a change that never
// ended) proves no batch.
TEST(SharedProof, AHeadThatReadsFreeIsComparedInEveryCheckAndTheStatusOnceABatch) {
  const int batch = TSharedProof::kBatchChecks;
  {
    TFakeFile file;
    file.now += kSecond;
    TSharedProof proof = file.Proof(true);
    proof.SetHeadReadFree(true);
    proof.TakeInHold(1, 0);
    ASSERT_TRUE(proof.TakeInHold(2, 0));
    EXPECT_EQ(file.headReads, 2);
    const int queries = file.statusQueries;
    for (int i = 1; i < batch; ++i) ASSERT_TRUE(proof.StillProvenInBatch(0)) << i;
    EXPECT_EQ(file.statusQueries, queries);
    EXPECT_EQ(file.headReads, 2 + batch - 1);
    EXPECT_TRUE(proof.StillProvenInBatch(0));
    EXPECT_EQ(file.statusQueries, queries + 1);
  }
  struct TCase {
    const char* Name;
    void (*Change)(TFakeFile& file);
    int SeenAt;  // the batch check that sees it
  };
  const TCase cases[] = {
      {"a change of this engine", [](TFakeFile& f) { ++f.head[500]; }, 1},
      {"a change of this engine under way", [](TFakeFile& f) { std::memcpy(&f.head[508], "KVCH", 4); }, 1},
      {"another program's write", [](TFakeFile& f) { f.Write(f.now); }, batch},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    for (int already = 0; already < 3; ++already) {
      TFakeFile file;
      file.now += kSecond;
      TSharedProof proof = file.Proof(true);
      proof.SetHeadReadFree(true);
      proof.TakeInHold(1, 0);
      ASSERT_TRUE(proof.TakeInHold(2, 0));
      for (int i = 0; i < already; ++i) ASSERT_TRUE(proof.StillProvenInBatch(0));
      c.Change(file);
      int seenAt = 0;
      for (int i = 1; i <= batch && seenAt == 0; ++i)
        if (!proof.StillProvenInBatch(0)) seenAt = i;
      EXPECT_EQ(seenAt, c.SeenAt == 1 ? 1 : batch - already) << "after " << already << " checks";
      EXPECT_FALSE(proof.StillProven(0));
      EXPECT_FALSE(proof.TakeInHold(3, 0));
    }
  }
  TFakeFile file;
  file.now += kSecond;
  std::memcpy(&file.head[508], "KVCH", 4);
  TSharedProof proof = file.Proof(true);
  proof.SetHeadReadFree(true);
  proof.TakeInHold(1, 0);
  ASSERT_TRUE(proof.TakeInHold(2, 0));
  EXPECT_TRUE(proof.StillProven(0));
  EXPECT_FALSE(proof.StillProvenInBatch(0));
}

}  // namespace
}  // namespace dbf
