// TSharedProof: whether what a shared handle read of an index file under its earlier
// read holds is still what the file holds, so that kept pages may serve again. The
// proof is taken once per read hold from the file's status as the system tells it
// (which file, its size, its write and change times) and, where that status alone
// cannot tell every write, the file's first bytes (the change count and the change
// mark, index_tag.h), which every change of this engine moves whatever the clock says.
// The clock and the file are given, so the proof's own rules can be tried without
// waiting for a real clock, and with a clock that is set back.
#pragma once

#include <array>
#include <cstdint>
#include <functional>

#include "engine/file/paged_file.h"

namespace dbf {

class TSharedProof {
 public:
  static constexpr int kHeadSize = 512;
  // Checks in a batch (StillProvenInBatch) between two status queries.
  static constexpr int kBatchChecks = 32;
  // Two clocks read together, in nanoseconds: the real-time clock, which stamps the file
  // times and which may be set (stepped) at any moment, and a clock nobody sets (the time
  // since boot). Their difference moves only when the real-time clock is set.
  struct TClockReading {
    int64_t Real = 0;
    int64_t Steady = 0;
  };
  using TClock = std::function<TClockReading()>;
  // The file's status now; false when the system does not tell it.
  using TStatusQuery = std::function<bool(TFileStatus& status)>;
  // The file's first kHeadSize bytes; false when they do not read whole.
  using THeadRead = std::function<bool(uint8_t* head)>;

  TSharedProof(TStatusQuery status, THeadRead head);
  // The system's clocks unless given.
  void SetClock(TClock clock) { clock_ = std::move(clock); }
  // Replaces the status query (a test makes the times whole seconds).
  void SetStatusQuery(TStatusQuery status) { statusQuery_ = std::move(status); }
  // Every write of any program moves the status at once (a local file system): a
  // settled status that stayed is then the proof of another program's writes, and,
  // where the head is compared too or the times have a fraction of a second, it covers
  // the records of the table too (CoversRecords). Elsewhere the head is read in every hold.
  void SetStatusTellsEveryWrite(bool value) { statusTellsEveryWrite_ = value; }
  // The head reads without a system call (a shared mapping of the file): it is then read
  // and compared in every hold and in every check without one.
  void SetHeadReadFree(bool value) { headReadFree_ = value; }
  bool HeadReadFree() const { return headReadFree_; }
  // Nothing proven (a new open).
  void Reset();
  // The proof was taken in read hold `hold` already.
  bool TakenInHold(uint64_t hold) const { return hold_ == hold && hold != 0; }
  // Takes the proof in read hold `hold`, this handle having written `writes` times:
  // true when the file provably did not change since the proof before (its status then
  // settled and the same now, the real-time clock not set since, this handle wrote
  // nothing since, and the head the same wherever it is read: not on a local file
  // system, a status of whole seconds, or a head that reads free), so that the pages
  // kept stay; false when they must go.
  bool TakeInHold(uint64_t hold, uint64_t writes);
  // What was read since the proof was taken is proven with it (nothing written since).
  bool Proven(uint64_t writes) const { return taken_ && writes_ == writes; }
  // The proof may serve without a hold: a local file system, a settled status, no write
  // of this handle since, and either a head that reads free or a status whose times have
  // a fraction of a second (whole seconds may be shared by a write after a clock set back).
  bool CoversRecords(uint64_t writes) const;
  // With or without a hold: one status query, the same as the proof's (CoversRecords),
  // the real-time clock not set since, and the head the same where it reads free.
  bool StillProven(uint64_t writes);
  // Without a hold, after one of a batch of reads: where the head reads free, the head as
  // the proof read it, without its change mark (a change of this engine writes it before
  // anything else, so none began before this check), and the status once every
  // kBatchChecks calls; elsewhere StillProven.
  bool StillProvenInBatch(uint64_t writes);
  // The file's first bytes as the proof read them (valid while Proven).
  const std::array<uint8_t, kHeadSize>& Head() const { return head_; }
  // The status as the proof took it (valid while Proven).
  const TFileStatus& Status() const { return status_; }
  // A status whose times lie far enough back before `now` that a later write cannot
  // share its stamp: 50 ms, 2 s where the file system stamps whole seconds.
  static bool Settled(const TFileStatus& status, int64_t now);
  // The status has no fraction of a second.
  static bool WholeSeconds(const TFileStatus& status) { return status.ModifiedNanos == 0 && status.ChangedNanos == 0; }
  // The system's real-time and boot-time clocks.
  static TClockReading SystemClock();

 private:
  TClockReading Now() const { return clock_ ? clock_() : SystemClock(); }
  // The real-time clock was not set since the proof was taken.
  bool ClockKept(const TClockReading& now) const;
  // The head is read in every hold.
  bool HeadInEveryHold(const TFileStatus& status) const;
  // The head reads as the proof read it.
  bool HeadStillAsRead();

  TStatusQuery statusQuery_;
  THeadRead headRead_;
  TClock clock_;
  bool statusTellsEveryWrite_ = false;
  bool headReadFree_ = false;
  bool taken_ = false;    // status and head read in hold hold_
  bool settled_ = false;  // the status can tell a later write
  uint64_t hold_ = 0;     // the hold it was taken in (0: none yet)
  uint64_t writes_ = 0;   // this handle's writes then
  int64_t clockSet_ = 0;  // real minus steady clock then
  int batchChecks_ = 0;   // StillProvenInBatch calls since the last status query
  TFileStatus status_;
  std::array<uint8_t, kHeadSize> head_{};
};

}  // namespace dbf
