// Waiting on the GUI thread for something another workstation holds (a lock): the program's
// windows show a wait cursor and stay painted, and no key or click is taken meanwhile (they
// wait in the queue until the wait is over). Without a GUI it only sleeps. The header holds no
// Qt, so that layers without Qt can wait through it.
#pragma once

namespace platform {

class TBusyWait {
 public:
  // Shows the wait cursor over every window of the program (when there is a GUI).
  TBusyWait();
  // The cursor as it was before.
  ~TBusyWait();
  TBusyWait(const TBusyWait&) = delete;
  TBusyWait& operator=(const TBusyWait&) = delete;

  // Lets about `ms` milliseconds pass, painting the windows meanwhile. User input, timers and
  // sockets are left for later.
  void Pause(int ms);

 private:
  bool cursorShown_ = false;  // an override cursor of ours is on the stack
};

}  // namespace platform
