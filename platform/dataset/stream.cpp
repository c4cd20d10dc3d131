/*
 * Byte streams: TStream builds the whole-content ReadAll and WriteAll on its virtual Read, Write,
 * Seek and SetSize. TMemoryStream implements those over a byte vector and one position. The
 * position may lie past the end: a Write there grows the vector and zero-fills the gap, and a Read
 * there returns 0.
 */
#include "platform/dataset/stream.h"

#include <algorithm>
#include <cstring>

namespace platform {

std::string TStream::ReadAll() {
  int64_t size = Size();
  std::string out(static_cast<size_t>(size), '\0');
  Seek(0, soBeginning);
  // A size of 0 skips Read entirely, and a short read trims out to the bytes actually got.
  int64_t got = size > 0 ? Read(out.data(), size) : 0;
  out.resize(static_cast<size_t>(std::max<int64_t>(got, 0)));
  return out;
}

void TStream::WriteAll(const std::string& bytes) {
  SetSize(0);
  Seek(0, soBeginning);
  if (!bytes.empty()) Write(bytes.data(), static_cast<int64_t>(bytes.size()));
}

int64_t TMemoryStream::Read(void* buffer, int64_t count) {
  int64_t available = static_cast<int64_t>(data_.size()) - position_;
  // Clamped at 0 so that a position past the end reads nothing: with size 4 and position 6,
  // available is -2 and n is 0.
  int64_t n = std::max<int64_t>(0, std::min(count, available));
  if (n > 0) std::memcpy(buffer, data_.data() + position_, static_cast<size_t>(n));
  position_ += n;
  return n;
}

int64_t TMemoryStream::Write(const void* buffer, int64_t count) {
  if (count <= 0) return 0;
  if (position_ + count > static_cast<int64_t>(data_.size()))
    data_.resize(static_cast<size_t>(position_ + count));
  std::memcpy(data_.data() + position_, buffer, static_cast<size_t>(count));
  position_ += count;
  return count;
}

int64_t TMemoryStream::Seek(int64_t offset, TSeekOrigin origin) {
  int64_t base = origin == soBeginning ? 0 : origin == soCurrent ? position_ : static_cast<int64_t>(data_.size());
  position_ = std::max<int64_t>(0, base + offset);
  return position_;
}

void TMemoryStream::SetSize(int64_t size) {
  data_.resize(static_cast<size_t>(std::max<int64_t>(0, size)));
  if (position_ > size) position_ = std::max<int64_t>(0, size);
}

void TMemoryStream::Clear() {
  data_.clear();
  position_ = 0;
}

}  // namespace platform
