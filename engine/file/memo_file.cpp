#include "engine/file/memo_file.h"

#include <algorithm>
#include <cstring>

#include "engine/file/coding.h"
#include "engine/file/engine_messages.h"
#include "engine/file/table_file.h"

namespace dbf {

namespace {

constexpr int32_t kMemoHeaderSize = 512;
constexpr int32_t kDefaultBlockLength = 512;
// Smallest .dbt block that holds a value header with room for data; larger than any
// 16-bit length field can say is impossible anyway.
constexpr int32_t kMinBlockLength = 16;
// .dbt block lengths above one header block are whole multiples of it (dBase counts
// them in 512-byte units there); 64 units is more than any program sets.
constexpr int32_t kMaxBlockLength = 32768;
// An .fpt block is any length the header's 16 bits can say, down to single bytes (Visual
// FoxPro writes those): a value's header then spans several blocks.
constexpr int32_t kMaxFoxProBlockLength = 65535;
constexpr uint8_t kTerminator = 0x1A;
constexpr int32_t kValueHeaderBytes = 8;  // FF FF 08 00 + length, or type + length

// First block that lies wholly after the 512-byte header.
int32_t FirstDataBlock(int32_t blockLength) {
  return (kMemoHeaderSize + blockLength - 1) / blockLength;
}

bool IsWritableMode(TPagedFileMode mode) { return mode != pfReadOnly && mode != pfNone; }

// The first four bytes of a dBase IV value's first block: FF FF 08 00.
bool HasValueSignature(const uint8_t* block) {
  return block[0] == 0xFF && block[1] == 0xFF && block[2] == 0x08 && block[3] == 0x00;
}

// The block holds a dBase III terminator pair (1A 1A).
bool HoldsTerminatorPair(const uint8_t* block, int32_t length) {
  for (int32_t i = 0; i + 1 < length; ++i)
    if (block[i] == kTerminator && block[i + 1] == kTerminator) return true;
  return false;
}

bool UsableBlockLength(int32_t length, bool foxPro) {
  if (foxPro) return length >= 1 && length <= kMaxFoxProBlockLength;
  if (length < kMinBlockLength || length > kMaxBlockLength) return false;
  return length <= kMemoHeaderSize || length % kMemoHeaderSize == 0;
}

}  // namespace

void TMemoFile::RaiseDamaged(const std::string& what) const {
  throw EDbfError(FormatMessage(STRING_MEMO_DAMAGED, {PagedFileName(), what}));
}

TMemoFile::TMemoFile(TDbfFile* table) : table_(table) {
  if (table_) SetSavedSharedMode(table_->SavedSharedMode());
}

TMemoFile::~TMemoFile() {
  try {
    CloseMemoFile();
  } catch (...) {
    // A destructor cannot report; CloseMemoFile called explicitly does.
  }
}

void TMemoFile::OpenMemoFile() {
  if (opened_) return;
  ApplyPagesAfterHeader(false);
  OpenPagedFile();
  int32_t length = 0;
  try {
    ApplyHeaderSize(kMemoHeaderSize);
    // Every memo file begins with its whole header; read as zeros, a missing one would
    // give a block length and a next free block the file never had.
    if (!IsCreatingMode() && PagedStream()->Size() < kMemoHeaderSize)
      RaiseDamaged("the file is shorter than its header");
    // A dBase III table that opens as level IV (its language byte is set) keeps the
    // dBase III values its memo file holds: they are written as the file has them.
    if (!IsCreatingMode() && dbase3VersionByte_ && version_ >= xBaseIV && version_ != xFoxPro &&
        (HeaderBuffer()[16] == 3 || DecodeLE16(HeaderBuffer() + 20) == 0))
      version_ = xBaseIII;
    if (version_ < xBaseIV) HeaderBuffer()[16] = 3;  // Reaches the disk with the next header write
    SetHighByteLocks(false);

    if (IsCreatingMode()) {
      ApplyBlockLength(requestedBlockLength_);
      length = BlockLength() > 0 ? BlockLength() : kDefaultBlockLength;
      ApplyNextFreeBlock(FirstDataBlock(length));
      if (BlockLength() == 0) ApplyBlockLength(length);
      StoreHeader();
    }
    length = BlockLength();
    if (length == 0 && version_ == xFoxPro) {
      // FoxPro's 0 means 512: taken so here, written only once the table is accepted
      // (RepairOnOpen), and refused below when the file's blocks are of another length.
      ApplyBlockLength(kDefaultBlockLength);
      length = kDefaultBlockLength;
      blockLengthRepair_ = true;
    }
    // A damaged header would make every value read empty, another value, or write over
    // others.
    if (!UsableBlockLength(length, version_ == xFoxPro))
      RaiseDamaged("the block length " + std::to_string(length) + " is impossible");
    const int64_t next = NextFreeBlockNo();
    const int64_t size = PagedStream()->Size();
    if (!IsCreatingMode() && next > FirstDataBlock(length) && (next - 1) * length >= size)
      RaiseDamaged("the header counts " + std::to_string(next) + " blocks, but the file ends in block " +
                   std::to_string(size / length));
  } catch (...) {
    SetHeaderDirty(false);
    ClosePagedFile();
    throw;
  }
  ApplyRecordSize(length);
  // Room for a value's header also where it spans several small blocks.
  buffer_.assign(static_cast<size_t>(std::max(length, kValueHeaderBytes)) + 2, 0);
  opened_ = true;
}

void TMemoFile::RepairOnOpen() {
  if (!blockLengthRepair_ || !opened_ || !IsWritableMode(PagedMode())) return;
  blockLengthRepair_ = false;
  // Under the header lock, over the header as it is on disk, as an append changes it.
  TPageLock headerLock(*this, 0, true);
  if (IsSharingMode()) LoadHeader();
  if (BlockLength() == 0) ApplyBlockLength(kDefaultBlockLength);
  StoreHeader();
}

void TMemoFile::CloseMemoFile() {
  if (!opened_) return;
  opened_ = false;
  buffer_.clear();
  ClosePagedFile();
}

int32_t TMemoFile::ReadBlock(int32_t block) {
  int32_t length = RecordSize();
  int32_t got = FetchPage(block, buffer_.data());
  if (got > 0 && got < length) std::memset(buffer_.data() + got, 0, length - got);
  buffer_[length] = buffer_[length + 1] = 0;
  return got;
}

int32_t TMemoFile::ReadValueStart(int32_t block) {
  const int32_t length = RecordSize();
  if (length >= kValueHeaderBytes) return ReadBlock(block);
  // Blocks shorter than a value's header: its 8 bytes from the blocks that hold them.
  const int32_t got = ReadBytesAt(buffer_.data(), kValueHeaderBytes, PageByteOffset(block));
  std::memset(buffer_.data() + std::max(got, 0), 0, buffer_.size() - size_t(std::max(got, 0)));
  return got;
}

void TMemoFile::CheckBlockNumber(int64_t block) {
  if (block <= 0 || !opened_ || RecordSize() == 0) return;
  const std::string number = std::to_string(block);
  if (block > kMaxFilePosition) RaiseDamaged("the memo pointer " + number + " lies beyond the format's range");
  if (block < FirstDataBlock(RecordSize())) RaiseDamaged("the memo pointer " + number + " points into the header");
  if (block * RecordSize() >= PagedStream()->Size())
    RaiseDamaged("the memo pointer " + number + " lies beyond the end of the file");
}

void TMemoFile::ReadMemoChain(int32_t block, std::string& dest) {
  dest.clear();
  if (block <= 0 || !opened_ || RecordSize() == 0) return;
  CheckBlockNumber(block);
  if (ReadValueStart(block) == 0) RaiseDamaged("the block " + std::to_string(block) + " cannot be read");
  int32_t size = MemoByteSize();
  const auto notAValue = [&] { RaiseDamaged("the block " + std::to_string(block) + " is not the start of a value"); };
  if (size == kNotAValue) notAValue();
  if (size == kFindTerminator) {
    // In a dBase IV file every value starts with its signature. A block without one is
    // read to its terminator (other programs write dBase III values there too), but never
    // into the next value and never from inside an earlier one: a zeroed signature or a
    // pointer into another value's blocks would else hand this record another's text.
    const bool dbase4File = HeaderBytesPerValue() == 8;
    const bool ended = ReadByTerminator(block, dest, dbase4File);
    if (dbase4File && (!ended || InsideEarlierValue(block))) {
      dest.clear();
      notAValue();
    }
    return;
  }
  // The stored length must lie within the file before anything is allocated.
  int64_t start = static_cast<int64_t>(block) * RecordSize() + kValueHeaderBytes;
  if (size < 0 || start + size > PagedStream()->Size())
    RaiseDamaged("the value in block " + std::to_string(block) + " claims more bytes than the file holds");
  ReadByLength(block, size, dest);
}

void TMemoFile::ReadByLength(int32_t block, int32_t size, std::string& dest) {
  dest.resize(static_cast<size_t>(size));
  // A value with a length has its 8-byte block header whatever the table's
  // level says (other programs write dBase IV blocks into tables that read as
  // dBase III); its bytes follow it in one run, over as many blocks as they fill.
  // Those in its first block are in the buffer already, the rest is read at once.
  const int32_t inFirstBlock = std::clamp(RecordSize() - kValueHeaderBytes, 0, size);
  std::memcpy(dest.data(), buffer_.data() + kValueHeaderBytes, static_cast<size_t>(inFirstBlock));
  if (inFirstBlock == size) return;
  const int32_t got = ReadBytesAt(reinterpret_cast<uint8_t*>(dest.data()) + inFirstBlock, size - inFirstBlock,
                                  PageByteOffset(block) + kValueHeaderBytes + inFirstBlock);
  // Shorter only when the file shrank meanwhile.
  dest.resize(static_cast<size_t>(inFirstBlock + std::max(got, 0)));
}

// dBase III values end at the first 1A 1A pair, wherever it lies, also across a
// block boundary; a 1A followed by anything else (00 too) belongs to the value.
// Without a pair the value runs to the end of the file, or, with `stopAtValue`, to the
// next block that starts a dBase IV value.
bool TMemoFile::ReadByTerminator(int32_t block, std::string& dest, bool stopAtValue) {
  const int32_t length = RecordSize();
  int previousLast = -1;
  for (bool first = true;; first = false) {
    const uint8_t* bytes = buffer_.data();
    if (!first && stopAtValue && HasValueSignature(bytes)) return false;
    if (previousLast == kTerminator && bytes[0] == kTerminator) {
      dest.pop_back();
      return true;
    }
    for (int32_t i = 0; i + 1 < length; ++i) {
      if (bytes[i] == kTerminator && bytes[i + 1] == kTerminator) {
        dest.append(reinterpret_cast<const char*>(bytes), i);
        return true;
      }
    }
    dest.append(reinterpret_cast<const char*>(bytes), length);
    previousLast = bytes[length - 1];
    if (ReadBlock(++block) == 0) return false;
  }
}

// Back from `block` to the nearest block that starts a value (its signature) or ends a
// dBase III one (a terminator pair): true when that value's bytes reach into `block`.
bool TMemoFile::InsideEarlierValue(int32_t block) {
  const int32_t length = RecordSize();
  for (int64_t b = int64_t{block} - 1; b >= FirstDataBlock(length); --b) {
    if (ReadBlock(static_cast<int32_t>(b)) == 0) return false;
    const uint8_t* bytes = buffer_.data();
    if (HasValueSignature(bytes)) {
      // The stored length counts the 8 bytes of the value's header.
      return b * length + int64_t{DecodeLE32(bytes + 4)} > int64_t{block} * length;
    }
    if (HoldsTerminatorPair(bytes, length)) return false;
  }
  return false;
}

void TMemoFile::WriteMemoChain(int32_t& block, int32_t previousSize, std::string_view source) {
  if (source.empty()) {
    block = 0;
    return;
  }
  if (!opened_) throw EDbfMemoMissing(FormatMessage(STRING_MEMO_FILE_MISSING, {PagedFileName()}), PagedFileName());
  const int32_t length = RecordSize();
  const int64_t headerBytes = HeaderBytesPerValue();
  const int64_t terminatorBytes = version_ >= xBaseIV ? 0 : 2;
  const int64_t total = headerBytes + static_cast<int64_t>(source.size()) + terminatorBytes;
  const int64_t needed = (total + length - 1) / length;
  const int64_t held = previousSize > 0 ? (int64_t{previousSize} + length - 1) / length : 0;
  if (needed > kMaxFilePosition / length) throw EDbfError(FormatMessage(STRING_POSITION_OUT_OF_RANGE, {PagedFileName()}));

  // The image of the blocks: value header, value, terminators, blanks.
  std::string image(static_cast<size_t>(needed * length), ' ');
  if (headerBytes == 8) {
    uint8_t* head = reinterpret_cast<uint8_t*>(image.data());
    if (version_ == xFoxPro) {
      EncodeBE32(head, 1);
      EncodeBE32(head + 4, static_cast<uint32_t>(source.size()));
    } else {
      head[0] = 0xFF; head[1] = 0xFF; head[2] = 0x08; head[3] = 0x00;
      EncodeLE32(head + 4, static_cast<uint32_t>(source.size() + 8));
    }
  }
  std::memcpy(image.data() + headerBytes, source.data(), source.size());
  for (int64_t i = 0; i < terminatorBytes; ++i)
    image[headerBytes + source.size() + i] = static_cast<char>(kTerminator);

  // The blocks of one value in one write, however small they are.
  auto writeBlocks = [&](int32_t first) {
    const auto count = static_cast<int32_t>(image.size());
    if (WriteBytesAt(reinterpret_cast<const uint8_t*>(image.data()), count, PageByteOffset(first)) != count)
      throw EDbfWriteError(STRING_WRITE_ERROR, PagedFileName());
  };

  if (block > 0 && needed <= held) {
    // In place only over blocks that are the file's own data blocks.
    CheckBlockNumber(block);
    const int64_t fileBlocks = (PagedStream()->Size() + length - 1) / length;
    if (block + needed > fileBlocks)
      RaiseDamaged("the value in block " + std::to_string(block) + " reaches beyond the end of the file");
    writeBlocks(block);
    return;
  }
  // Appending: the next free block is read from disk under the header lock, so
  // two processes never take the same block.
  // Used alone, the header in memory is the file's, and so is the known size; its
  // write waits for the close (the end of the file guards a header left behind).
  TPageLock headerLock(*this, 0, true);
  const bool shared = IsSharingMode();
  if (shared) LoadHeader();
  int64_t first = NextFreeBlockNo();
  // Never overlap the header, and never overwrite blocks the file already holds
  // when a damaged header points back into them.
  int64_t endOfFile = ((shared ? PagedStream()->Size() : CachedFileSize()) + length - 1) / length;
  first = std::max({first, int64_t{FirstDataBlock(length)}, endOfFile});
  if (first + needed > kMaxFilePosition / length)
    throw EDbfError(FormatMessage(STRING_POSITION_OUT_OF_RANGE, {PagedFileName()}));
  writeBlocks(static_cast<int32_t>(first));
  ApplyNextFreeBlock(static_cast<int32_t>(first + needed));
  StoreHeader();
  block = static_cast<int32_t>(first);
}

// ---- TDbaseMemoFile ---------------------------------------------------------

int32_t TDbaseMemoFile::BlockLength() const {
  if (DbfVersion() < xBaseIV) return kDefaultBlockLength;
  if (HeaderSize() < kMemoHeaderSize) return 0;
  // 0 is no length (dBase III files leave it so, and read as dBase III): over blocks of
  // another length, taking it as 512 would read other values' blocks.
  return DecodeLE16(HeaderBuffer() + 20);
}

int32_t TDbaseMemoFile::MemoByteSize() const {
  const uint8_t* b = buffer_.data();
  if (!HasValueSignature(b)) return kFindTerminator;
  uint32_t stored = DecodeLE32(b + 4);
  if (stored < 8 || stored > static_cast<uint32_t>(kMaxFilePosition)) return -2;
  return static_cast<int32_t>(stored - 8);
}

int32_t TDbaseMemoFile::NextFreeBlockNo() const {
  uint32_t n = DecodeLE32(HeaderBuffer());
  return n > static_cast<uint32_t>(kMaxFilePosition) ? 0 : static_cast<int32_t>(n);
}

void TDbaseMemoFile::ApplyNextFreeBlock(int32_t n) { EncodeLE32(HeaderBuffer(), static_cast<uint32_t>(n)); }

void TDbaseMemoFile::ApplyBlockLength(int32_t n) {
  EncodeLE16(HeaderBuffer() + 20, static_cast<uint16_t>(n));
}

// ---- TFoxProMemoFile --------------------------------------------------------

int32_t TFoxProMemoFile::BlockLength() const {
  if (HeaderSize() < kMemoHeaderSize) return 0;
  return DecodeBE16(HeaderBuffer() + 6);
}

int32_t TFoxProMemoFile::MemoByteSize() const {
  // A value's block begins with its type: 0 picture, 1 text, 2 object. Anything else is
  // no value's first block (the middle of another value, or damage).
  if (DecodeBE32(buffer_.data()) > 2) return kNotAValue;
  uint32_t stored = DecodeBE32(buffer_.data() + 4);
  if (stored > static_cast<uint32_t>(kMaxFilePosition)) return -2;
  return static_cast<int32_t>(stored);
}

int32_t TFoxProMemoFile::NextFreeBlockNo() const {
  uint32_t n = DecodeBE32(HeaderBuffer());
  return n > static_cast<uint32_t>(kMaxFilePosition) ? 0 : static_cast<int32_t>(n);
}

void TFoxProMemoFile::ApplyNextFreeBlock(int32_t n) { EncodeBE32(HeaderBuffer(), static_cast<uint32_t>(n)); }

void TFoxProMemoFile::ApplyBlockLength(int32_t n) {
  EncodeBE16(HeaderBuffer() + 6, static_cast<uint16_t>(n));
}

// ---- TNullMemoFile ----------------------------------------------------------

void TNullMemoFile::ReadMemoChain(int32_t, std::string& dest) { dest.clear(); }

void TNullMemoFile::WriteMemoChain(int32_t& block, int32_t, std::string_view source) {
  if (source.empty()) {
    block = 0;
    return;
  }
  // Dropping the value silently would lose the user's text.
  throw EDbfMemoMissing(FormatMessage(STRING_MEMO_FILE_MISSING, {PagedFileName()}), PagedFileName());
}

}  // namespace dbf
