// The engine's exception classes and its fixed English message texts.
// Every engine module raises its failures through these; the texts are part of
// the engine's behaviour (callers and tests compare them), so change none of them.
#pragma once

#include <initializer_list>
#include <string>
#include <string_view>

#include "platform/dataset/errors.h"

namespace dbf {

// The engine's error: a database error of the dataset framework carrying one message text.
class EDbfError : public platform::EDatabaseError {
 public:
  using platform::EDatabaseError::EDatabaseError;
};

// A record or index write that stored less than it was given (disk full, I/O error).
class EDbfWriteError : public EDbfError {
 public:
  using EDbfError::EDbfError;
};

// A write that found no room (disk full, quota, file size limit); what was left says the text.
class EDbfDiskFull : public EDbfWriteError {
 public:
  using EDbfWriteError::EDbfWriteError;
};

// An index file that cannot be used as its tags say: a page, a tag or the file itself is
// damaged, or a change to it was cut short and only a handle that may write can rebuild
// it. FileName() is the index file (as the table opened it); the text says what is wrong.
class EDbfIndexDamaged : public EDbfError {
 public:
  EDbfIndexDamaged(const std::string& message, const std::string& indexFile) : EDbfError(message, indexFile) {}
};

// A memo value that cannot be stored: the table has memo fields, but its memo file is
// missing. FileName() is the memo file that is looked for.
class EDbfMemoMissing : public EDbfError {
 public:
  EDbfMemoMissing(const std::string& message, const std::string& memoFile) : EDbfError(message, memoFile) {}
};

// Raised as platform::Exception (not EDbfError); %s = full file name.
inline constexpr const char* STRING_FILE_NOT_FOUND = "Open: file not found: \"%s\".";
inline constexpr const char* STRING_RECORD_LOCKED = "Record locked.";
inline constexpr const char* STRING_WRITE_ERROR = "Error while writing occurred. (Disk full?)";
inline constexpr const char* STRING_WRITE_INDEX_ERROR =
    "Error while writing occurred; indexes probably corrupted. (Disk full?)";
// %s tag or index name, %d physical record number, %s key text.
inline constexpr const char* STRING_KEY_VIOLATION =
    "Key violation. (Key already present in file).\r\nIndex: %s\r\nRecord=%d Key='%s'.";
inline constexpr const char* STRING_INVALID_DBF_FILE = "Invalid DBF file.";
inline constexpr const char* STRING_INVALID_FIELD_COUNT =
    "Invalid field count: %d (must be between 1 and 4095).";
// First %s: the type description (see DescribeFieldType), second %s: field name.
inline constexpr const char* STRING_INVALID_FIELD_TYPE = "Invalid field type '%s' for field '%s'.";
// %s field name, %x ordinal of the dataset field type.
inline constexpr const char* STRING_INVALID_VCL_FIELD_TYPE =
    "Cannot create field \"%s\", VCL field type %x not supported by DBF.";
inline constexpr const char* STRING_INDEX_BASED_ON_UNKNOWN_FIELD = "Index based on unknown field \"%s\".";
inline constexpr const char* STRING_INDEX_BASED_ON_INVALID_FIELD =
    "Field \"%s\" is an invalid field type to base index on.";
inline constexpr const char* STRING_INDEX_EXPRESSION_TOO_LONG =
    "Index result for \"%s\" too long, >100 characters (%d).";
inline constexpr const char* STRING_INVALID_INDEX_TYPE = "Invalid index type: can only be string or float.";
inline constexpr const char* STRING_TOO_MANY_INDEXES = "Can not create index: too many indexes in file.";
inline constexpr const char* STRING_NEED_EXCLUSIVE_ACCESS = "Exclusive access is required for this operation.";

// Texts this engine adds for failures that must not pass silently.
// %s file name, %s system error text.
inline constexpr const char* STRING_LOCKS_NOT_SUPPORTED =
    "Byte-range locks are not supported for \"%s\" (%s); the file cannot be shared safely.";
inline constexpr const char* STRING_LOCK_FAILED = "Lock request failed on \"%s\": %s.";
// Raised as platform::EFOpenError so that a failed exclusive switch falls back to shared use.
inline constexpr const char* STRING_FILE_IN_EXCLUSIVE_USE =
    "Cannot open \"%s\": the file is in exclusive use by another user.";
inline constexpr const char* STRING_FILE_IN_USE = "Cannot open \"%s\" exclusively: the file is in use.";
inline constexpr const char* STRING_CANNOT_OPEN_FILE = "Cannot open \"%s\": %s.";
// %s file name: a handle that may not change its file (opened read-only, or a table
// whose index cannot be kept current) was asked to.
inline constexpr const char* STRING_FILE_READ_ONLY = "\"%s\" is open read-only; it cannot be changed.";
inline constexpr const char* STRING_CANNOT_CREATE_FILE = "Cannot create \"%s\": %s.";
inline constexpr const char* STRING_READ_ERROR = "Error while reading \"%s\": %s.";
// %s file name: a page or byte position beyond the 2 GB limit of the 32-bit file formats.
inline constexpr const char* STRING_POSITION_OUT_OF_RANGE =
    "File position beyond the 2 GB limit of the file format in \"%s\".";
// %s memo file name, %s what is wrong: a memo file or memo pointer that cannot be
// read as one. Nothing is read from or written to such a value.
inline constexpr const char* STRING_MEMO_DAMAGED = "Invalid memo file \"%s\": %s.";
// %s table file name, %s what is wrong: a table header that cannot be read as one.
// Nothing of such a table is read or written.
inline constexpr const char* STRING_TABLE_DAMAGED = "Invalid DBF file \"%s\": %s.";
// %s the table, %s its index file: an emptying removed the records, and the index rebuild
// that follows found no room; the change mark stays, so the index is rebuilt from the
// (empty) table by the next writable open once there is room.
inline constexpr const char* STRING_EMPTIED_INDEX_DISK_FULL =
    "The table \"%s\" has been emptied, but the disk is full, so its index file \"%s\" cannot be rebuilt now; it "
    "is rebuilt when the table is opened again once there is room.";
// %s the text, %d the field width.
inline constexpr const char* STRING_NUMBER_DOES_NOT_FIT = "Value %s does not fit a numeric field of width %d.";
// The journal (.rwj) or the list of temporaries (.rwp) of a table rewrite names something
// other than its table's own files: %s the journal or list, %s why (one of the reasons below).
inline constexpr const char* STRING_REWRITE_JOURNAL_REFUSED =
    "The rewrite journal \"%s\" was not carried out and is left in place: %s.";
inline constexpr const char* STRING_REWRITE_NAME_OUTSIDE = "\"%s\" lies outside the table's folder";
inline constexpr const char* STRING_REWRITE_NAME_FOREIGN = "\"%s\" is not a file of this table";
inline constexpr const char* STRING_REWRITE_NAME_NOT_PLAIN = "\"%s\" is a link or a folder, not a plain file";
inline constexpr const char* STRING_REWRITE_LINE_DAMAGED = "its line %d is damaged";
inline constexpr const char* STRING_REWRITE_NAME_TAKEN = "\"%s\" exists already";
// %s table file name, %s its journal: another program holds the journal locked for
// longer than a replay takes.
inline constexpr const char* STRING_REWRITE_JOURNAL_HELD =
    "The table \"%s\" cannot be opened for writing: its rewrite journal \"%s\" is held by another program.";
// %s table file name: a read-only open found a committed rewrite that it may not complete.
inline constexpr const char* STRING_REWRITE_WAITS =
    "An interrupted rewrite of \"%s\" waits for an open that may write; a read-only open changes nothing.";
// %s table file name, %s why (a reason above): a rewrite whose journal would be refused
// is not begun, or not committed.
inline constexpr const char* STRING_REWRITE_REFUSED = "The table \"%s\" cannot be rewritten: %s.";

// One argument of a message: a text or an integer (shown as %d or %x says).
struct TMessageArg {
  TMessageArg(const std::string& text) : Text(text), IsText(true) {}
  TMessageArg(const char* text) : Text(text ? text : ""), IsText(true) {}
  TMessageArg(long long number) : Number(number) {}
  TMessageArg(int number) : Number(number) {}
  TMessageArg(unsigned number) : Number(number) {}
  TMessageArg(long number) : Number(number) {}
  TMessageArg(unsigned long number) : Number(static_cast<long long>(number)) {}
  TMessageArg(std::string_view text) : Text(text), IsText(true) {}
  std::string Text;
  long long Number = 0;
  bool IsText = false;
};

// The message text with its placeholders filled from args in order: %s a text,
// %d a decimal and %x a hexadecimal integer, "%%" a percent sign; a missing argument gives "".
std::string FormatMessage(const char* text, std::initializer_list<TMessageArg> args = {});

// The description of a native field-type byte used in STRING_INVALID_FIELD_TYPE:
// type X gives "  \"X\" (#58) ".
std::string DescribeFieldType(unsigned char type);

}  // namespace dbf
