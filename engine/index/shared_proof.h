// TSharedProof: whether what a shared handle read of an index file under its earlier
// read holds is still what the file holds, so that kept pages may serve again. The
// proof is taken once per read hold from the file's status as the system tells it
// (which file, its size, its write and change times) and, where that status alone
// cannot tell every write, the file's first bytes (the change count and the change
// mark, index_tag.h). The clock and the file are given, so the proof's own rules can
// be tried without waiting for a real clock.
#pragma once

#include <array>
#include <cstdint>
#include <functional>

#include "engine/file/paged_file.h"

namespace dbf {

class TSharedProof {
 public:
  static constexpr int kHeadSize = 512;
  // Nanoseconds of the real-time clock (the clock file times are stamped with).
  using TClock = std::function<int64_t()>;
  // The file's status now; false when the system does not tell it.
  using TStatusQuery = std::function<bool(TFileStatus& status)>;
  // The file's first kHeadSize bytes; false when they do not read whole.
  using THeadRead = std::function<bool(uint8_t* head)>;

  TSharedProof(TStatusQuery status, THeadRead head);
  // The real-time clock unless given.
  void SetClock(TClock clock) { clock_ = std::move(clock); }
  // Every write of any program moves the status at once (a local file system): a
  // settled status that stayed is then the whole proof, and it covers the records of
  // the table too (ProofCoversRecords). Elsewhere the head is read in every hold.
  void SetStatusTellsEveryWrite(bool value) { statusTellsEveryWrite_ = value; }
  // Nothing proven (a new open).
  void Reset();
  // The proof was taken in read hold `hold` already.
  bool TakenInHold(uint64_t hold) const { return hold_ == hold && hold != 0; }
  // Takes the proof in read hold `hold`, this handle having written `writes` times:
  // true when the file provably did not change since the proof before (its status
  // then settled, the same now, this handle wrote nothing since, and elsewhere than on
  // a local file system the head the same), so that the pages kept stay; false when
  // they must go.
  bool TakeInHold(uint64_t hold, uint64_t writes);
  // What was read since the proof was taken is proven with it (nothing written since).
  bool Proven(uint64_t writes) const { return taken_ && writes_ == writes; }
  // The proof rests on the status alone: a local file system, a settled status, no
  // write of this handle since.
  bool CoversRecords(uint64_t writes) const { return statusTellsEveryWrite_ && settled_ && Proven(writes); }
  // With or without a hold: the status now is the proof's (CoversRecords), one query.
  bool StillProven(uint64_t writes);
  // The file's first bytes as the proof read them (valid while Proven).
  const std::array<uint8_t, kHeadSize>& Head() const { return head_; }
  // A status whose times lie far enough back before `now` that a later write cannot
  // share its stamp: 50 ms, 2 s where the file system stamps whole seconds.
  static bool Settled(const TFileStatus& status, int64_t now);
  // The real-time clock.
  static int64_t RealTimeNanos();

 private:
  TStatusQuery statusQuery_;
  THeadRead headRead_;
  TClock clock_;
  bool statusTellsEveryWrite_ = false;
  bool taken_ = false;    // status and head read in hold hold_
  bool settled_ = false;  // the status can tell a later write
  uint64_t hold_ = 0;     // the hold it was taken in (0: none yet)
  uint64_t writes_ = 0;   // this handle's writes then
  TFileStatus status_;
  std::array<uint8_t, kHeadSize> head_{};
};

}  // namespace dbf
