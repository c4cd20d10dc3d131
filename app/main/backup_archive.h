// The archive of one backup while the backup script writes it. The script gets it as an open
// file (a descriptor it inherits); it has no name in the backup folder (where the file system
// offers unnamed files) or one of its own that nobody else's name can stand in for, and it
// takes the backup's name only when the program says so, after the script has ended. A
// program killed meanwhile therefore leaves no archive under the backup's name, and nothing
// a co-worker puts into the folder is ever written through.
#pragma once

#include <cstdint>
#include <string>

namespace app {

class TBackupArchive {
 public:
  // Makes the archive in `folder`; unnamed false: always under a temporary name (file
  // systems without unnamed files; tests). Made() says whether it could be made.
  explicit TBackupArchive(const std::string& folder, bool unnamed = true);
  // An archive never committed goes with it (a temporary name only while it is still ours).
  ~TBackupArchive();
  TBackupArchive(const TBackupArchive&) = delete;
  TBackupArchive& operator=(const TBackupArchive&) = delete;

  bool Made() const { return file_ >= 0; }
  // The system's error number when it could not be made or committed, else 0.
  int Error() const { return error_; }
  // The descriptor the script writes to. REQUIRES: Made().
  int Descriptor() const { return file_; }
  // The temporary name in the folder, "" while it has none.
  const std::string& TemporaryName() const { return temporary_; }
  // Bytes written into it so far.
  int64_t Size() const;
  // Whether the disk it is on has no room left.
  bool DiskFull() const;
  // Flushes it and gives it `name` in the folder, replacing what lies there (a link too, never
  // written through). False, with Error(), when that fails or its temporary name has been
  // taken by another file meanwhile (which is left alone).
  bool Commit(const std::string& name);

 private:
  int folder_ = -1;  // the backup folder, opened once
  int file_ = -1;    // the archive
  int error_ = 0;
  std::string temporary_;  // its name while it has one of its own
  bool committed_ = false;
};

// Whether a program's error output tells of a full disk (the system's English texts).
bool SaysDiskFull(const std::string& errorOutput);

}  // namespace app
