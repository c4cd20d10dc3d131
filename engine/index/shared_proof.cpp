// The proof of pages kept across read holds (see shared_proof.h).
#include "engine/index/shared_proof.h"

#include <time.h>

#include <algorithm>
#include <cstring>
#include <utility>

#include "engine/index/index_tag.h"

namespace dbf {
namespace {

// How far the two clocks may seem to move apart without the real-time clock being set:
// the reading's own uncertainty. A clock set back by less cannot let a later write share
// the stamp of a settled status (the settle margin exceeds the stamps' tick by more).
constexpr int64_t kClockSetTolerance = 1000000;

int64_t Nanos(clockid_t clock) {
  timespec now{};
  if (clock_gettime(clock, &now) != 0) return 0;
  return int64_t(now.tv_sec) * 1000000000 + now.tv_nsec;
}

}  // namespace

TSharedProof::TSharedProof(TStatusQuery status, THeadRead head)
    : statusQuery_(std::move(status)), headRead_(std::move(head)) {}

TSharedProof::TClockReading TSharedProof::SystemClock() {
  // The boot clock on both sides of the real-time one: a reading taken in one go has the
  // two close together (a thread put aside in between tries again).
  TClockReading reading;
  for (int attempt = 0; attempt < 4; ++attempt) {
    const int64_t before = Nanos(CLOCK_BOOTTIME);
    reading.Real = Nanos(CLOCK_REALTIME);
    const int64_t after = Nanos(CLOCK_BOOTTIME);
    reading.Steady = before + (after - before) / 2;
    if (after - before < kClockSetTolerance / 10) break;
  }
  return reading;
}

bool TSharedProof::Settled(const TFileStatus& status, int64_t now) {
  // File systems stamp a write with a clock that ticks at least every 10 ms, or in
  // whole seconds (up to two: the times then have no fraction).
  const int64_t nanos = 1000000000;
  const int64_t changed =
      std::max(status.Changed * nanos + status.ChangedNanos, status.Modified * nanos + status.ModifiedNanos);
  const int64_t margin = WholeSeconds(status) ? 2 * nanos : nanos / 20;
  return now != 0 && now - changed >= margin;
}

void TSharedProof::Reset() {
  taken_ = settled_ = false;
  hold_ = writes_ = 0;
  clockSet_ = 0;
  batchChecks_ = 0;
  status_ = TFileStatus();
  head_.fill(0);
}

bool TSharedProof::ClockKept(const TClockReading& now) const {
  const int64_t moved = (now.Real - now.Steady) - clockSet_;
  return moved <= kClockSetTolerance && moved >= -kClockSetTolerance;
}

bool TSharedProof::HeadInEveryHold(const TFileStatus& status) const {
  // A network client may show a status it keeps for a while, and a status of whole
  // seconds is shared by a write after the clock was set back: there another handle of
  // this engine is seen by the change count in the head. Where the head reads free it
  // costs nothing to look.
  return !statusTellsEveryWrite_ || headReadFree_ || WholeSeconds(status);
}

bool TSharedProof::CoversRecords(uint64_t writes) const {
  return statusTellsEveryWrite_ && settled_ && Proven(writes) && (headReadFree_ || !WholeSeconds(status_));
}

bool TSharedProof::TakeInHold(uint64_t hold, uint64_t writes) {
  // The status first: a write after it shows at the next hold, even when it reached
  // the pages read in this one.
  TFileStatus status;
  const bool told = statusQuery_ && statusQuery_(status);
  const TClockReading now = Now();
  batchChecks_ = 0;
  // A clock set back since lets a later write of another program share the status's
  // stamp: the status proves nothing then, and is taken again on the clock as it runs.
  const bool before = taken_ && settled_ && writes_ == writes && told && status_ == status && ClockKept(now);
  if (before && !HeadInEveryHold(status)) {
    hold_ = hold;
    return true;
  }
  // A head read through a mapping shows zeros where a file shorter than it ends.
  std::array<uint8_t, kHeadSize> head{};
  const bool taken = told && status.Size >= kHeadSize && headRead_ && headRead_(head.data());
  const bool unchanged = before && taken && head == head_;
  taken_ = taken;
  settled_ = taken && Settled(status, now.Real);
  hold_ = hold;
  writes_ = writes;
  clockSet_ = now.Real - now.Steady;
  status_ = status;
  head_ = head;
  return unchanged;
}

bool TSharedProof::HeadStillAsRead() {
  std::array<uint8_t, kHeadSize> head{};
  return headRead_ && headRead_(head.data()) && head == head_;
}

bool TSharedProof::StillProven(uint64_t writes) {
  // A change of this engine writes the change mark before anything else: one that wrote
  // before the query has moved the status (and the head), one that writes after it finds
  // the files as they were read.
  if (!CoversRecords(writes)) return false;
  batchChecks_ = 0;
  TFileStatus now;
  if (!statusQuery_ || !statusQuery_(now) || now != status_ || !ClockKept(Now())) return false;
  return !headReadFree_ || HeadStillAsRead();
}

bool TSharedProof::StillProvenInBatch(uint64_t writes) {
  if (!headReadFree_) return StillProven(writes);
  // A mark the proof read belongs to a change that never ended: a change begun since
  // would write the same bytes, and only the status could tell it.
  if (!CoversRecords(writes) || std::memcmp(head_.data() + kChangeMarkOffset, kChangeMark, 4) == 0) return false;
  if (!HeadStillAsRead()) return false;
  // Another program's writes move no change count: the status tells them, once a batch.
  if (++batchChecks_ < kBatchChecks) return true;
  return StillProven(writes);
}

}  // namespace dbf
