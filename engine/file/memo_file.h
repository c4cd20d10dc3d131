// Memo files: the values of memo (M), OLE (G) and binary (B) fields, kept in a
// companion file of fixed-size blocks. A record's memo field holds the number of
// the first block of its value; 0 means an empty value.
//
// Header, 512 bytes at offset 0 (other bytes zero in a new file, never read):
//   offset  size  .dbt (little-endian)                 .fpt (big-endian)
//   0       4     next free block number               next free block number
//   6       2     -                                    block length
//   16      1     version byte, 3 for dBase III files  -
//   20      2     block length (dBase IV and later;    -
//                 dBase III always uses 512)
// Block n starts at byte n x block length; the header fills the first blocks.
// A stored FoxPro block length of 0 means 512; any other is a block length, down to
// single bytes (a value's header then spans several blocks).
//
// One value, in consecutive blocks from its first block:
//   dBase IV/VII .dbt  FF FF 08 00 | value length + 8 (LE32) | value ...
//   .fpt               type 1 (BE32) | value length (BE32)   | value ...
//   dBase III .dbt     value ... 1A 1A (only the pair ends a value)
// The rest of the last block is blanks. There is no free list: the next free
// block only grows.
// A dBase III table (version byte 0x83) whose memo file is a dBase III one (header
// byte 16 is 3, or no block length at 20) gets dBase III values written, also
// when its language byte makes it open as level IV.
//
// Damage (EDbfError STRING_MEMO_DAMAGED naming the file): a file shorter than its
// header, a .dbt block length that cannot be (0 included), a header counting blocks
// the file does not hold, a memo pointer into the header, beyond the file or beyond
// the format's range, a value longer than the file,
// a block that starts no value (in a dBase IV file: no signature and no terminator
// before the next value, or inside an earlier value; in a FoxPro file: no value type).
// Such values are neither read nor written over.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "engine/file/field_def.h"
#include "engine/file/paged_file.h"

namespace dbf {

class TDbfFile;

// Raised when a memo value is written while the table's memo file is missing.
inline constexpr const char* STRING_MEMO_FILE_MISSING =
    "Memo file \"%s\" is missing; the memo value cannot be stored.";

class TMemoFile : public TPagedFile {
 public:
  // Remembers the owning table and takes over its remembered shared mode.
  explicit TMemoFile(TDbfFile* table);
  ~TMemoFile() override;

  // Opens (creating in a create mode) and reads the header; nothing when open.
  // Raises the damaged-memo error for a header that cannot be the file's.
  virtual void OpenMemoFile();
  // Closes the file and frees the block buffer; nothing when closed.
  virtual void CloseMemoFile();

  // Replaces `dest` with the value whose first block is `block` (<= 0: empty).
  // A block that cannot hold a value, or a value that claims more bytes than the
  // file holds, raises the damaged-memo error.
  virtual void ReadMemoChain(int32_t block, std::string& dest);
  // Stores `source` as a value and answers its first block through `block`.
  // `previousSize` is the byte size of the value `block` referred to (0: none);
  // a value that needs no more blocks is rewritten in place (never from a block
  // that is not the file's). An empty source gives block 0 and writes nothing.
  virtual void WriteMemoChain(int32_t& block, int32_t previousSize, std::string_view source);
  // Raises the damaged-memo error when `block` (> 0) cannot be the first block of
  // a value: beyond the format's range, in the header, beyond the end of the file.
  void CheckBlockNumber(int64_t block);
  // Raises STRING_MEMO_DAMAGED for this file.
  [[noreturn]] void RaiseDamaged(const std::string& what) const;

  // Writes what the open found to mend (a FoxPro block length of 0, taken as 512), once
  // the table is accepted; nothing in a read-only mode.
  void RepairOnOpen();

  // Format operations.
  virtual int32_t BlockLength() const = 0;
  // Byte size of the value in the block buffer; kFindTerminator: find its terminator
  // instead; kNotAValue: the block starts no value; any other value below 0: the
  // stored size is impossible.
  virtual int32_t MemoByteSize() const = 0;
  static constexpr int32_t kFindTerminator = -1;
  static constexpr int32_t kNotAValue = -3;
  virtual int32_t NextFreeBlockNo() const = 0;
  virtual void ApplyNextFreeBlock(int32_t n) = 0;
  virtual void ApplyBlockLength(int32_t n) = 0;

  TDbfFile* TableFile() const { return table_; }
  TXBaseVersion DbfVersion() const { return version_; }
  void SetDbfVersion(TXBaseVersion version) { version_ = version; }
  // The table's version byte says dBase III (0x03, 0x83) whatever level it opens as.
  void SetDbaseIIIVersionByte(bool value) { dbase3VersionByte_ = value; }
  // Block length of a file that is created (0 when an existing file is opened).
  int32_t RequestedBlockLength() const { return requestedBlockLength_; }
  void SetRequestedBlockLength(int32_t length) { requestedBlockLength_ = length; }
  bool Opened() const { return opened_; }

 protected:
  // Bytes before the value in its first block: 8 from dBase IV on (and FoxPro), else 0.
  int HeaderBytesPerValue() const { return version_ >= xBaseIV ? 8 : 0; }

  std::vector<uint8_t> buffer_;  // One block plus 2 zero bytes for the terminator scan

 private:
  void ReadByLength(int32_t block, int32_t size, std::string& dest);
  // True when the value ended at its terminator pair.
  bool ReadByTerminator(int32_t block, std::string& dest, bool stopAtValue);
  bool InsideEarlierValue(int32_t block);
  int32_t ReadBlock(int32_t block);
  // Reads the start of a value into the block buffer: its block, or its 8 header bytes
  // where blocks are shorter.
  int32_t ReadValueStart(int32_t block);

  TDbfFile* table_;                      // Owning table file
  TXBaseVersion version_ = xBaseIV;      // Format version, from the table
  int32_t requestedBlockLength_ = 0;     // For a new file
  bool opened_ = false;
  bool dbase3VersionByte_ = false;
  bool blockLengthRepair_ = false;  // RepairOnOpen writes the block length
};

// The .dbt format of dBase III, IV and VII tables.
class TDbaseMemoFile : public TMemoFile {
 public:
  using TMemoFile::TMemoFile;
  int32_t BlockLength() const override;
  int32_t MemoByteSize() const override;
  int32_t NextFreeBlockNo() const override;
  void ApplyNextFreeBlock(int32_t n) override;
  void ApplyBlockLength(int32_t n) override;
};

// The .fpt format of FoxPro tables.
class TFoxProMemoFile : public TMemoFile {
 public:
  using TMemoFile::TMemoFile;
  int32_t BlockLength() const override;
  int32_t MemoByteSize() const override;
  int32_t NextFreeBlockNo() const override;
  void ApplyNextFreeBlock(int32_t n) override;
  void ApplyBlockLength(int32_t n) override;
};

// Stands in for a missing memo file: values read empty; storing a value raises.
class TNullMemoFile : public TMemoFile {
 public:
  using TMemoFile::TMemoFile;
  void OpenMemoFile() override {}
  void CloseMemoFile() override {}
  void ReadMemoChain(int32_t block, std::string& dest) override;
  // Raises EDbfError (STRING_MEMO_FILE_MISSING) for a non-empty source.
  void WriteMemoChain(int32_t& block, int32_t previousSize, std::string_view source) override;
  int32_t BlockLength() const override { return 0; }
  int32_t MemoByteSize() const override { return 0; }
  int32_t NextFreeBlockNo() const override { return 0; }
  void ApplyNextFreeBlock(int32_t) override {}
  void ApplyBlockLength(int32_t) override {}

  void ApplyHeaderOffset(int32_t) override {}
  void ApplyRecordSize(int32_t) override {}
  void ApplyHeaderSize(int32_t) override {}
  bool LockByteRange(int64_t, int64_t, bool) override { return true; }
  bool UnlockByteRange(int64_t, int64_t) override { return true; }
  void OpenPagedFile() override {}
  void ClosePagedFile() override {}
  int32_t FetchPage(int32_t, uint8_t*) override { return 0; }
  bool StorePage(int32_t, const uint8_t*) override { return true; }
};

}  // namespace dbf
