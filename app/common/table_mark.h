// Locks the workstations sharing the tables agree on, beyond the record locks of editing.
#pragma once

#include "engine/dataset/table_dataset.h"

namespace app {

// What the program does while TTableMark or TWholeTableLock awaits its lock on the GUI thread.
class TLockWaiting {
 public:
  virtual ~TLockWaiting() = default;
  // A wait begins: the first try found the lock held elsewhere.
  virtual void Begin() = 0;
  // Lets about `ms` milliseconds pass before the next try.
  virtual void Pause(int ms) = 0;
  // The wait is over, the lock taken or not.
  virtual void End() = 0;
};
// The waiting in force. By default the GUI's: a wait cursor over the program's windows, which
// stay painted, and no key or click taken until the wait is over (without a GUI: a sleep).
TLockWaiting& LockWaiting();
// Puts another waiting in force (tests); nullptr gives back the default.
void SetLockWaiting(TLockWaiting* waiting);

// A lock the workstations sharing the tables agree on, held on one table file by one handle:
// the byte of the highest record number the lock protocol names, which no real record
// reaches. It lies inside the range of the whole-table lock, so while it is held no other
// handle can empty the table either; the holder's own handle still can.
class TTableMark {
 public:
  // Tries to take the mark on table's file, without waiting when timeoutMs is 0, else
  // retrying for that long through LockWaiting(). REQUIRES: table active.
  TTableMark(dbf::TDbfTable& table, int timeoutMs);
  ~TTableMark();  // releases it when held
  TTableMark(const TTableMark&) = delete;
  TTableMark& operator=(const TTableMark&) = delete;

  bool Held() const { return held_; }

 private:
  dbf::TDbfTable& table_;
  bool held_ = false;
};

// The whole table locked by one handle: no other handle holds or takes a record lock (nor a
// TTableMark) meanwhile, so a change of many records is made whole or not begun. The
// handle's own edits go on as usual.
class TWholeTableLock {
 public:
  // Tries to take the lock, retrying for timeoutMs (through LockWaiting()) while another handle
  // holds any record. REQUIRES: table active and holding no whole-table lock already.
  TWholeTableLock(dbf::TDbfTable& table, int timeoutMs);
  ~TWholeTableLock();  // releases it when held
  TWholeTableLock(const TWholeTableLock&) = delete;
  TWholeTableLock& operator=(const TWholeTableLock&) = delete;

  bool Held() const { return held_; }

 private:
  dbf::TDbfTable& table_;
  bool held_ = false;
};

}  // namespace app
