// Tag-table entries of MDX files; layout in index_tag.h.
#include "engine/index/index_tag.h"

#include <cctype>
#include <cstring>

#include "engine/file/coding.h"
#include "platform/text/text.h"

namespace dbf {
namespace {

// Stops at the first NUL or after maxLength bytes, so a name that fills its whole field without a
// NUL still reads in full.
std::string ReadName(const uint8_t* p, int maxLength) {
  int n = 0;
  while (n < maxLength && p[n] != 0) ++n;
  return std::string(reinterpret_cast<const char*>(p), size_t(n));
}

void WriteName(uint8_t* p, int maxLength, const std::string& name) {
  // Clears maxLength + 1 bytes, so the name always ends in a NUL. For dBase IV that is 11 bytes,
  // offsets 4 to 14, just before the key format at 15.
  std::memset(p, 0, size_t(maxLength) + 1);
  for (int i = 0; i < maxLength && i < int(name.size()); ++i)
    p[i] = uint8_t(platform::UpperAscii(name[size_t(i)]));
}

}  // namespace

int TagTableCapacity(int entryLength) {
  if (entryLength <= 0) return 0;
  // Slot 0 is reserved, hence the minus one: (2048 - 512) / 32 - 1 = 47, and 1536 / 48 - 1 = 31.
  const int capacity = (kMdxHeaderSize - kTagTableOffset) / entryLength - 1;
  return capacity < kMaxTags ? capacity : kMaxTags;
}

int32_t TIndexTag::HeaderPageNo() const { return int32_t(DecodeLE32(entry_)); }
void TIndexTag::SetHeaderPageNo(int32_t page) { EncodeLE32(entry_, uint32_t(page)); }

std::string TMdx4Tag::TagName() const { return ReadName(entry_ + 4, 10); }
void TMdx4Tag::SetTagName(const std::string& name) { WriteName(entry_ + 4, 10, name); }
std::string TMdx7Tag::TagName() const { return ReadName(entry_ + 4, 32); }
void TMdx7Tag::SetTagName(const std::string& name) { WriteName(entry_ + 4, 32, name); }

}  // namespace dbf
