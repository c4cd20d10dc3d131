// The proof of pages kept across read holds (see shared_proof.h).
#include "engine/index/shared_proof.h"

#include <time.h>

#include <algorithm>
#include <utility>

namespace dbf {

TSharedProof::TSharedProof(TStatusQuery status, THeadRead head)
    : statusQuery_(std::move(status)), headRead_(std::move(head)) {}

int64_t TSharedProof::RealTimeNanos() {
  timespec now{};
  if (clock_gettime(CLOCK_REALTIME, &now) != 0) return 0;
  return int64_t(now.tv_sec) * 1000000000 + now.tv_nsec;
}

bool TSharedProof::Settled(const TFileStatus& status, int64_t now) {
  // File systems stamp a write with a clock that ticks at least every 10 ms, or in
  // whole seconds (up to two: the times then have no fraction).
  const int64_t nanos = 1000000000;
  const int64_t changed =
      std::max(status.Changed * nanos + status.ChangedNanos, status.Modified * nanos + status.ModifiedNanos);
  const bool wholeSeconds = status.ChangedNanos == 0 && status.ModifiedNanos == 0;
  const int64_t margin = wholeSeconds ? 2 * nanos : nanos / 20;
  return now != 0 && now - changed >= margin;
}

void TSharedProof::Reset() {
  taken_ = settled_ = false;
  hold_ = writes_ = 0;
  status_ = TFileStatus();
  head_.fill(0);
}

bool TSharedProof::TakeInHold(uint64_t hold, uint64_t writes) {
  // The status first: a write after it shows at the next hold, even when it reached
  // the pages read in this one.
  TFileStatus status;
  const bool told = statusQuery_ && statusQuery_(status);
  const bool before = taken_ && settled_ && writes_ == writes && status_ == status && told;
  if (before && statusTellsEveryWrite_) {
    hold_ = hold;
    return true;
  }
  // A network client may show a status it keeps for a while: there another handle of
  // this engine is seen by the change count in the head, read in every hold.
  std::array<uint8_t, kHeadSize> head{};
  const bool taken = told && headRead_ && headRead_(head.data());
  const bool unchanged = before && taken && head == head_;
  taken_ = taken;
  settled_ = taken && Settled(status, clock_ ? clock_() : RealTimeNanos());
  hold_ = hold;
  writes_ = writes;
  status_ = status;
  head_ = head;
  return unchanged;
}

bool TSharedProof::StillProven(uint64_t writes) {
  // A change of this engine writes the change mark before anything else: one that wrote
  // before the query has moved the status, one that writes after it finds the files as
  // they were read.
  if (!CoversRecords(writes)) return false;
  TFileStatus now;
  return statusQuery_ && statusQuery_(now) && now == status_;
}

}  // namespace dbf
