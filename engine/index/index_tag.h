// Index file layouts (all numbers little-endian) and the tag-table accessors.
//
// MDX file header (2048 bytes at offset 0):
//   0   1  version: 2 dBase IV, 3 dBase 7 (3 selects the 48-byte tag entries)
//   1   3  creation date: year - 1900, month, day
//   4  16  data file name (stem of the index file name, <= 15 chars, zero-padded)
//   20  2  2: 512-byte units per page     22  2  1024 (index page size)
//   24  1  1: a production index          25  1  48: tag table slots
//   26  1  tag entry length: 32 (dBase IV) or 48 (dBase 7)
//   28  2  tags in use      30 1  0      31 1  language driver id (0 = none)
//   32  4  next free page number (pages count 512-byte units from the file start)
//   44  3  last update date
//   500 8  change count of this engine (see below); 0 in other programs' files
//   508 4  "KVCH" while a change of this engine is in flight, else 0 (see below)
//   512    tag table: slot 0 reserved (byte 529 = 1 in a new file), tag i in slot i + 1.
//          Capacity: 47 entries of 32 bytes, 31 of 48 bytes (512 + 48 x 32 = 2048).
//
// Tag entry:                          dBase IV (32)   dBase 7 (48)
//   tag header page number (4)        0               0
//   tag name, upper case, NUL         4 (<= 10)       4 (<= 32)
//   key format (0x10, 0 expression)   15              37
//   forward 1, forward 2, backward    16, 17, 18      38, 39, 40
//   reserved (2)                      19              41
//   key type letter                   20              42
//
// Tag header (MDX: start of the tag's 1024-byte header page; NDX: the 512-byte file header):
//   0   4  root page number
//   4   4  NDX: next free page; MDX: pages taken for this tag (informative)
//   8   1  flags: 0x08 descending, 0x10 character key, 0x20 distinct, 0x40 unique
//   9   1  key type letter 'C', 'N' ('F', 'D' from other programs)
//   10  2  0 (MDX) / 0x5800 (NDX)      12 2  key length      14 2  keys per page
//   16  2  key type code (0 'C', 1 'D', 'N': 0 MDX / 1 NDX)  18 2  entry length
//   20  2  2    22 1  0    23 1  uniqueness: 0 normal, 1 unique, 0x21 distinct
//   24 220 key expression, NUL-terminated (<= 219 chars)
//   244 2  0    246 1  1    248 8  0
//   NDX only: 500 8  change count      508 4  "KVCH" while a change of this engine is in flight, else 0
//
// The change mark: written (under the index lock, in a shared mode) before a record
// change or a rebuild touches the file and cleared once every page of it is written;
// an exclusive user keeps it from its first change until it closes the file. A mark
// found by whoever holds the lock next was left by a program that ended half-way (or
// by a change that a full disk stopped): the index is rebuilt from its table, and a
// handle that cannot write gives no order of it meanwhile. Other programs leave these
// bytes as zeros.
//
// The change count: every write of the mark (set or cleared) carries the count
// read under the same lock plus one, so that no change of this engine leaves the
// file with the count it had; readers of other handles keep pages read under an
// earlier lock only while the count (and the file's status) shows no change
// (index_file.h). Other programs neither read nor move it.
//
// B-tree pages: see index_page.h.
#pragma once

#include <cstdint>
#include <string>

namespace dbf {

// Geometry of the two file kinds.
inline constexpr int kMdxHeaderSize = 2048;
inline constexpr int kNdxHeaderSize = 512;
inline constexpr int kMdxPageSize = 1024;
inline constexpr int kNdxPageSize = 512;
inline constexpr int kPageUnit = 512;
inline constexpr int kMdxPageHeaderSize = 8;
inline constexpr int kNdxPageHeaderSize = 4;
inline constexpr int kMdxEntryHeaderSize = 4;
inline constexpr int kNdxEntryHeaderSize = 8;
inline constexpr int kMaxTags = 47;
inline constexpr int kTagTableOffset = 512;
inline constexpr int kMaxExpressionLength = 219;

// MDX file header fields (offsets).
inline constexpr int kMdxVersion = 0;
inline constexpr int kMdxCreationDate = 1;
inline constexpr int kMdxDataFileName = 4;
inline constexpr int kMdxDataFileNameSize = 16;
inline constexpr int kMdxPageUnits = 20;
inline constexpr int kMdxPageSizeField = 22;
inline constexpr int kMdxProductionFlag = 24;
inline constexpr int kMdxTagSlots = 25;
inline constexpr int kMdxTagEntryLength = 26;
inline constexpr int kMdxTagsInUse = 28;
inline constexpr int kMdxReserved = 30;
inline constexpr int kMdxLanguageId = 31;
inline constexpr int kMdxNextFreePage = 32;
inline constexpr int kMdxUpdateDate = 44;
// Byte 17 of the reserved slot 0 of the tag table: 1 in a new file.
inline constexpr int kMdxNewFileMark = kTagTableOffset + 17;

// NDX entry: the record number after the child page.
inline constexpr int kNdxEntryRecord = 4;

// Tag header fields.
inline constexpr int kTagRootPage = 0;
inline constexpr int kTagNextPage = 4;
inline constexpr int kTagFlags = 8;
inline constexpr int kTagKeyType = 9;
inline constexpr int kTagNdxMark = 10;
inline constexpr int kTagKeyLength = 12;
inline constexpr int kTagKeysPerPage = 14;
inline constexpr int kTagKeyTypeCode = 16;
inline constexpr int kTagEntryLength = 18;
inline constexpr int kTagUniqueness = 23;
inline constexpr int kTagExpression = 24;

// The change mark in the file header (both kinds).
inline constexpr int kChangeMarkOffset = 508;
// The change count (8 bytes, little-endian) right before the mark: both go in one write.
inline constexpr int kChangeCountOffset = 500;
inline constexpr uint8_t kChangeMark[4] = {'K', 'V', 'C', 'H'};

inline constexpr uint8_t kFlagDescending = 0x08;
inline constexpr uint8_t kFlagCharacter = 0x10;
inline constexpr uint8_t kFlagDistinct = 0x20;
inline constexpr uint8_t kFlagUnique = 0x40;

// Tags an MDX tag table of that entry length holds (47 for 32, 31 for 48).
int TagTableCapacity(int entryLength);

// One tag-table entry, bound to its bytes in the header buffer.
class TIndexTag {
 public:
  virtual ~TIndexTag() = default;
  void Bind(uint8_t* entry) { entry_ = entry; }
  int32_t HeaderPageNo() const;
  virtual std::string TagName() const = 0;
  virtual uint8_t KeyFormat() const = 0;
  virtual uint8_t ForwardTag1() const = 0;
  virtual uint8_t ForwardTag2() const = 0;
  virtual uint8_t BackwardTag() const = 0;
  virtual uint8_t Reserved() const = 0;
  virtual uint8_t KeyType() const = 0;
  void SetHeaderPageNo(int32_t page);
  // Stores the name upper-cased, cut to the layout's maximum.
  virtual void SetTagName(const std::string& name) = 0;
  virtual void SetKeyFormat(uint8_t value) = 0;
  virtual void SetForwardTag1(uint8_t value) = 0;
  virtual void SetForwardTag2(uint8_t value) = 0;
  virtual void SetBackwardTag(uint8_t value) = 0;
  virtual void SetReserved(uint8_t value) = 0;
  virtual void SetKeyType(uint8_t value) = 0;

 protected:
  uint8_t* entry_ = nullptr;  // the bound entry
};

// The 32-byte dBase IV entry (name <= 10 characters).
class TMdx4Tag : public TIndexTag {
 public:
  std::string TagName() const override;
  uint8_t KeyFormat() const override { return entry_[15]; }
  uint8_t ForwardTag1() const override { return entry_[16]; }
  uint8_t ForwardTag2() const override { return entry_[17]; }
  uint8_t BackwardTag() const override { return entry_[18]; }
  uint8_t Reserved() const override { return entry_[19]; }
  uint8_t KeyType() const override { return entry_[20]; }
  void SetTagName(const std::string& name) override;
  void SetKeyFormat(uint8_t v) override { entry_[15] = v; }
  void SetForwardTag1(uint8_t v) override { entry_[16] = v; }
  void SetForwardTag2(uint8_t v) override { entry_[17] = v; }
  void SetBackwardTag(uint8_t v) override { entry_[18] = v; }
  void SetReserved(uint8_t v) override { entry_[19] = v; }
  void SetKeyType(uint8_t v) override { entry_[20] = v; }
};

// The 48-byte dBase 7 entry (name <= 32 characters).
class TMdx7Tag : public TIndexTag {
 public:
  std::string TagName() const override;
  uint8_t KeyFormat() const override { return entry_[37]; }
  uint8_t ForwardTag1() const override { return entry_[38]; }
  uint8_t ForwardTag2() const override { return entry_[39]; }
  uint8_t BackwardTag() const override { return entry_[40]; }
  uint8_t Reserved() const override { return entry_[41]; }
  uint8_t KeyType() const override { return entry_[42]; }
  void SetTagName(const std::string& name) override;
  void SetKeyFormat(uint8_t v) override { entry_[37] = v; }
  void SetForwardTag1(uint8_t v) override { entry_[38] = v; }
  void SetForwardTag2(uint8_t v) override { entry_[39] = v; }
  void SetBackwardTag(uint8_t v) override { entry_[40] = v; }
  void SetReserved(uint8_t v) override { entry_[41] = v; }
  void SetKeyType(uint8_t v) override { entry_[42] = v; }
};

}  // namespace dbf
