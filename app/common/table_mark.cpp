#include "app/common/table_mark.h"

#include <chrono>
#include <memory>
#include <vector>

#include "engine/file/table_file.h"
#include "platform/ui/busy_wait.h"

namespace app {

namespace {

// The highest record number whose lock byte the engine's lock protocol names (record n is
// locked on byte 2147483647 - n); no table of the program comes near it.
constexpr int32_t kMarkRecord = 1000000000;

// Milliseconds between two tries.
constexpr int kRetryMs = 10;

// The GUI's waiting: a wait cursor for each wait begun (waits may nest), the windows painted
// between the tries.
class TGuiLockWaiting : public TLockWaiting {
 public:
  void Begin() override { waits_.push_back(std::make_unique<platform::TBusyWait>()); }
  void Pause(int ms) override {
    if (!waits_.empty()) waits_.back()->Pause(ms);
  }
  void End() override {
    if (!waits_.empty()) waits_.pop_back();
  }

 private:
  std::vector<std::unique_ptr<platform::TBusyWait>> waits_;
};

TLockWaiting*& WaitingInForce() {
  static TLockWaiting* waiting = nullptr;
  return waiting;
}

// Calls take until it answers true or timeoutMs has passed; a wait, when there is one, goes
// through LockWaiting().
template <typename Take>
bool Retry(int timeoutMs, Take take) {
  if (take()) return true;
  if (timeoutMs <= 0) return false;
  const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  TLockWaiting& waiting = LockWaiting();
  waiting.Begin();
  struct TEnd {
    TLockWaiting& waiting;
    ~TEnd() { waiting.End(); }
  } end{waiting};
  for (;;) {
    waiting.Pause(kRetryMs);
    if (take()) return true;
    if (std::chrono::steady_clock::now() >= until) return false;
  }
}

}  // namespace

TLockWaiting& LockWaiting() {
  static TGuiLockWaiting gui;
  TLockWaiting* waiting = WaitingInForce();
  return waiting ? *waiting : gui;
}

void SetLockWaiting(TLockWaiting* waiting) { WaitingInForce() = waiting; }

TTableMark::TTableMark(dbf::TDbfTable& table, int timeoutMs) : table_(table) {
  dbf::TDbfFile& file = *table_.TableFile();
  held_ = Retry(timeoutMs, [&file] { return file.LockPageNumber(kMarkRecord, false); });
}

TTableMark::~TTableMark() {
  if (!held_ || !table_.Active()) return;
  try {
    table_.TableFile()->UnlockPageNumber(kMarkRecord);
  } catch (...) {
    // Closing the handle gives the lock up anyway.
  }
}

TWholeTableLock::TWholeTableLock(dbf::TDbfTable& table, int timeoutMs) : table_(table) {
  held_ = Retry(timeoutMs, [this] { return table_.LockWholeTable(false); });
}

TWholeTableLock::~TWholeTableLock() {
  if (!held_ || !table_.Active()) return;
  try {
    table_.UnlockWholeTable();
  } catch (...) {
    // Closing the handle gives the lock up anyway.
  }
}

}  // namespace app
