#include "app/common/table_mark.h"

#include <chrono>
#include <thread>

#include "engine/file/table_file.h"

namespace app {

namespace {

// The highest record number whose lock byte the engine's lock protocol names (record n is
// locked on byte 2147483647 - n); no table of the program comes near it.
constexpr int32_t kMarkRecord = 1000000000;

// Calls take until it answers true or timeoutMs has passed.
template <typename Take>
bool Retry(int timeoutMs, Take take) {
  const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  bool held = false;
  while (!(held = take()) && std::chrono::steady_clock::now() < until)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  return held;
}

}  // namespace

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
