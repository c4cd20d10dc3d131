// Starts outside programs (the backup script, the sound player) as child processes.
// A program is named by its executable and an argument vector; no shell ever parses
// a command line built from user text.
#pragma once

#include <string>
#include <utility>
#include <vector>

namespace platform {

class TProcess {
 public:
  TProcess() = default;
  TProcess(const TProcess&) = delete;
  TProcess& operator=(const TProcess&) = delete;

  // Program to start: a path (a bare name would be looked up in PATH; callers pass the path
  // SystemProgram gives).
  std::string Executable;
  // Arguments passed one by one, unchanged (UTF-8).
  std::vector<std::string> Parameters;
  // Working directory of the child; empty keeps the caller's.
  std::string CurrentDirectory;
  // true: Execute returns only when the child has ended (its exit code in ExitCode).
  // false: the child runs on by itself and outlives this object and the program.
  bool WaitOnExit = false;
  // While waiting: the caller's events go on being served, so its windows stay alive (the
  // caller keeps them from starting anything that must wait for the child).
  bool ServeEventsWhileWaiting = false;
  // A waited-for child still running after this many milliseconds is stopped, together with
  // whatever it started itself (0: no limit); TimedOut then says so.
  int TimeLimitMs = 0;
  // A descriptor of the caller that a waited-for child inherits under the same number (the
  // caller's stays closed for every other child it starts); -1: none.
  int InheritedDescriptor = -1;
  // Variables set in the child's environment besides the caller's own (name, value).
  std::vector<std::pair<std::string, std::string>> Environment;
  // A waited-for child's standard error is kept for ErrorOutput (the last 64 KiB) and shown
  // on the caller's own when the child has ended.
  bool CaptureErrorOutput = false;

  // Starts the program. Returns false when it could not be started (not found, not
  // executable); nothing is thrown, the callers do not report it.
  bool Execute();

  // Exit code of a waited-for child; -1 when it was not waited for, did not start or crashed.
  int ExitCode() const { return exit_code_; }
  // The child was stopped at its time limit.
  bool TimedOut() const { return timed_out_; }
  // What the child wrote to its standard error, when CaptureErrorOutput asked for it.
  const std::string& ErrorOutput() const { return error_output_; }

 private:
  int exit_code_ = -1;
  bool timed_out_ = false;
  std::string error_output_;
};

// The path of a program of the system ("sh", "play"): the first of /usr/bin/NAME and
// /bin/NAME that is an executable file, empty when neither is. PATH is never read, so a
// program of that name in the working directory or in any folder a user put first in PATH
// is not the one started.
std::string SystemProgram(const std::string& name);

}  // namespace platform
