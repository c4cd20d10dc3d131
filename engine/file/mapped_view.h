// TMappedView: an open file seen through a shared, read-only mapping, so that its bytes
// as the system holds them now are read without a system call. On a local file system
// every write of every process reaches the same pages at once, so the view shows them
// the moment the write returns.
//
// Another program may cut the file short under the mapping; a read of a page that then
// lies beyond the file's end would end the program (SIGBUS). The reads here catch that
// signal around themselves and answer false instead; a SIGBUS anywhere else goes to the
// handler that was there before, or ends the program as it would have.
#pragma once

#include <cstdint>

namespace dbf {

class TMappedView {
 public:
  TMappedView() = default;
  ~TMappedView() { Unmap(); }
  TMappedView(const TMappedView&) = delete;
  TMappedView& operator=(const TMappedView&) = delete;

  // Maps the first `length` bytes of the open file `handle` for reading (a mapped one
  // goes first). Bytes beyond the file's end are mapped too and read once the file has
  // grown over them. False, with nothing mapped, when the system refuses.
  bool Map(int handle, int64_t length);
  void Unmap();
  // Bytes mapped (0: none).
  int64_t Length() const { return length_; }
  // Copies `count` bytes at `position` as the file holds them now. False when they
  // reach beyond the mapping or lie beyond the file's end.
  bool Read(uint8_t* buffer, int64_t count, int64_t position) const;
  // The file holds exactly `bytes` at `position` now; false as Read, or when they differ.
  bool Holds(const uint8_t* bytes, int64_t count, int64_t position) const;

 private:
  bool InView(int64_t count, int64_t position) const;

  const uint8_t* base_ = nullptr;  // the mapping
  int64_t length_ = 0;             // its length
};

}  // namespace dbf
