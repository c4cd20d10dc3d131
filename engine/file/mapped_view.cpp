// The mapped view of a file, its reads guarded against a file cut short (see mapped_view.h).
#include "engine/file/mapped_view.h"

#include <setjmp.h>
#include <signal.h>
#include <sys/mman.h>

#include <atomic>
#include <cstring>
#include <mutex>

namespace dbf {
namespace {

// Where a guarded read of this thread goes back to when its page is gone (none: no read).
thread_local sigjmp_buf* tReadGuard = nullptr;
// The SIGBUS handling found when ours was installed.
struct sigaction gPreviousAction {};
std::mutex gInstallMutex;

void OnBusError(int signal, siginfo_t* info, void* context) {
  sigjmp_buf* guard = tReadGuard;
  if (guard != nullptr) siglongjmp(*guard, 1);
  // Not one of our reads: whatever handled it before, else the end the program would have had.
  if ((gPreviousAction.sa_flags & SA_SIGINFO) != 0 && gPreviousAction.sa_sigaction != nullptr) {
    gPreviousAction.sa_sigaction(signal, info, context);
    return;
  }
  if (gPreviousAction.sa_handler != SIG_DFL && gPreviousAction.sa_handler != SIG_IGN) {
    gPreviousAction.sa_handler(signal);
    return;
  }
  struct sigaction fallback {};
  fallback.sa_handler = SIG_DFL;
  sigemptyset(&fallback.sa_mask);
  sigaction(signal, &fallback, nullptr);
  raise(signal);
}

// Installs OnBusError unless it is the handler already (a program may have put its own
// in place since: ours then goes in front of it).
void InstallBusErrorHandler() {
  const std::lock_guard<std::mutex> lock(gInstallMutex);
  struct sigaction current {};
  if (sigaction(SIGBUS, nullptr, &current) != 0) return;
  if ((current.sa_flags & SA_SIGINFO) != 0 && current.sa_sigaction == OnBusError) return;
  struct sigaction ours {};
  ours.sa_sigaction = OnBusError;
  // Not blocked while it runs: a read that jumps out of the handler leaves the mask as it was.
  ours.sa_flags = SA_SIGINFO | SA_NODEFER;
  sigemptyset(&ours.sa_mask);
  gPreviousAction = current;
  sigaction(SIGBUS, &ours, nullptr);
}

// Copies or compares under the guard; false when a page is gone.
bool GuardedCopy(uint8_t* to, const uint8_t* from, size_t count) {
  sigjmp_buf jump;
  if (sigsetjmp(jump, 0) != 0) {
    tReadGuard = nullptr;
    return false;
  }
  tReadGuard = &jump;
  std::atomic_signal_fence(std::memory_order_seq_cst);
  std::memcpy(to, from, count);
  std::atomic_signal_fence(std::memory_order_seq_cst);
  tReadGuard = nullptr;
  return true;
}

bool GuardedEqual(const uint8_t* mapped, const uint8_t* bytes, size_t count) {
  sigjmp_buf jump;
  if (sigsetjmp(jump, 0) != 0) {
    tReadGuard = nullptr;
    return false;
  }
  tReadGuard = &jump;
  std::atomic_signal_fence(std::memory_order_seq_cst);
  const bool equal = std::memcmp(mapped, bytes, count) == 0;
  std::atomic_signal_fence(std::memory_order_seq_cst);
  tReadGuard = nullptr;
  return equal;
}

}  // namespace

bool TMappedView::Map(int handle, int64_t length) {
  Unmap();
  if (handle < 0 || length <= 0) return false;
  InstallBusErrorHandler();
  void* base = ::mmap(nullptr, size_t(length), PROT_READ, MAP_SHARED, handle, 0);
  if (base == MAP_FAILED) return false;
  base_ = static_cast<const uint8_t*>(base);
  length_ = length;
  return true;
}

void TMappedView::Unmap() {
  if (base_ != nullptr) ::munmap(const_cast<uint8_t*>(base_), size_t(length_));
  base_ = nullptr;
  length_ = 0;
}

bool TMappedView::InView(int64_t count, int64_t position) const {
  return base_ != nullptr && count >= 0 && position >= 0 && position <= length_ - count;
}

bool TMappedView::Read(uint8_t* buffer, int64_t count, int64_t position) const {
  if (!InView(count, position)) return false;
  // What the caller read before (a record, through the system) comes before these bytes.
  std::atomic_thread_fence(std::memory_order_acquire);
  return GuardedCopy(buffer, base_ + position, size_t(count));
}

bool TMappedView::Holds(const uint8_t* bytes, int64_t count, int64_t position) const {
  if (!InView(count, position)) return false;
  std::atomic_thread_fence(std::memory_order_acquire);
  return GuardedEqual(base_ + position, bytes, size_t(count));
}

}  // namespace dbf
