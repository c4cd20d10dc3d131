// Opens arbitrary bytes as an index file (.mdx or .ndx), walks every tag both
// ways and, for some inputs, inserts and removes keys in the damaged trees.
// Damaged input must raise EDbfError (or another engine exception), never crash
// or touch memory outside a buffer.
//
// Input: byte 0 bit 0 = MDX (else NDX), bit 1 = also insert and remove keys;
// the rest is the file.
#include <cstdint>
#include <cstring>
#include <vector>

#include "engine/file/byte_stream.h"
#include "engine/index/index_file.h"
#include "platform/dataset/errors.h"

namespace {

constexpr int kMaxSteps = 20000;  // a damaged tree may share subtrees: keep walks finite

void WalkCurrentTag(dbf::TIndexFile& file) {
  file.GoToFirstEntry();
  for (int i = 0; i < kMaxSteps && file.StepForwardEntry(); ++i) {
    (void)file.EntryRecordNumber();
    (void)file.EntryKey();
  }
  file.GoToLastEntry();
  for (int i = 0; i < kMaxSteps && file.StepBackEntry(); ++i) (void)file.EntryRecordNumber();
}

void Mutate(dbf::TIndexFile& file, const uint8_t* data, size_t size) {
  uint8_t key[dbf::kMaxKeyLength + 1] = {};
  for (int i = 0; i < 64; ++i) {
    for (int k = 0; k <= dbf::kMaxKeyLength; ++k) key[k] = size ? data[(size_t(i) * 7 + size_t(k)) % size] : 0;
    file.SetCurrentKey(key);
    file.SetOperationRecNo(i % 5 + 1);
    if (i % 3 == 2) file.RemoveUserKey();
    else file.InsertUserKey();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  const bool mdx = (data[0] & 1) != 0;
  const bool mutate = (data[0] & 2) != 0;
  dbf::TMemoryByteStream stream;
  stream.WriteAt(data + 1, int64_t(size - 1), 0);
  dbf::TIndexFile file(nullptr);
  file.AssignFileName(mdx ? "fuzz.mdx" : "fuzz.ndx");
  file.AttachStream(&stream);
  file.SetPagedMode(dbf::pfMemoryOpen);
  try {
    file.OpenNdxOrMdx();
    for (int t = 0; t < file.TagCount(); ++t) {
      file.SelectTag(t);
      WalkCurrentTag(file);
      if (mutate) {
        Mutate(file, data, size);
        WalkCurrentTag(file);
      }
    }
    file.ShutIndexFile();
  } catch (const platform::Exception&) {
  }
  return 0;
}
