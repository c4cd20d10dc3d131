// TPagedFile: open modes, header and page access, counts, write failures and limits.
#include "engine/file/paged_file.h"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <clocale>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

#include "engine/file/engine_messages.h"
#include "platform/dataset/errors.h"

namespace dbf {
namespace {

namespace fs = std::filesystem;

// Each test gets a fresh directory under the system temp directory, named from the process id and
// the test's name, so tests of parallel runs never share files; TearDown deletes it with
// everything the test left.
class PagedFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // remove_all before create_directories clears whatever a crashed earlier run with the same pid
    // and test name left behind.
    dir_ = fs::temp_directory_path() /
           ("kv-found-paged-" + std::to_string(::getpid()) + "-" +
            ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(dir_);
    fs::create_directories(dir_);
  }
  void TearDown() override { fs::remove_all(dir_); }

  std::string PathOf(const std::string& name) const { return (dir_ / name).string(); }
  // The ofstream is a temporary, so it is flushed and closed at the end of this statement and the
  // bytes are on disk before the caller opens the file.
  static void WriteFile(const std::string& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary) << bytes;
  }
  static std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    // Reads the whole file in binary mode, so the test compares the exact bytes on disk, zeros and
    // 0x1A included.
    return std::string(std::istreambuf_iterator<char>(in), {});
  }

  // Changes the size behind every handle's back; a test uses it to show that a count taken without
  // locks asks the system again.
  static void ResizeFile(const std::string& path, uintmax_t size) { fs::resize_file(path, size); }

  // Opens reader and writer as two shared handles (pfReadWriteOpen) on path, each given the
  // same layout by `layout` before it opens, as two workstations see one file.
  static void OpenTwoHandles(const std::string& path, TPagedFile& reader, TPagedFile& writer,
                             const std::function<void(TPagedFile&)>& layout) {
    // The layout is applied before OpenPagedFile, so both handles open with the same header and
    // record sizes and compute the same offsets and counts.
    for (TPagedFile* file : {&reader, &writer}) {
      file->AssignFileName(path);
      file->SetPagedMode(pfReadWriteOpen);
      layout(*file);
      file->OpenPagedFile();
    }
  }
  // The layout of the record files: a header of 8 bytes, then records of 4.
  static void RecordsOfFour(TPagedFile& file) {
    // With 8 header bytes and 4-byte records, record n starts at 8 + (n - 1) * 4: a 16-byte file
    // holds 2 records and record 3 starts at byte 16.
    file.ApplyHeaderSize(8);
    file.ApplyRecordSize(4);
  }

  fs::path dir_;
};

// ---------------------------------------------------------------- open modes

struct ModeCase {
  // The mode requested before OpenPagedFile; ClosePagedFile must hand it back.
  TPagedFileMode mode;
  bool exists;
  // Passed to SetCreateIfMissing; the table shows it turns pfExclusiveOpen, pfReadWriteOpen and
  // pfReadOnly into create modes for a missing file, but pfNone stays refused.
  bool createIfMissing;
  // Expected:
  bool opens;              // false: "Open: file not found" (platform::Exception)
  // The mode reported while open, e.g. pfReadOnly with a missing file and createIfMissing becomes
  // pfReadWriteCreate.
  TPagedFileMode openMode;  // mode while open
  bool emptied;            // an existing file lost its content
  // Expected LockingOn: true only for the three sharing modes (pfReadWriteCreate, pfReadWriteOpen,
  // pfReadOnly) whenever the open succeeds.
  bool lockingOn;
  // Whether a one-byte write at offset 0 succeeds; pfNone and pfReadOnly handles must refuse it.
  bool writable;
};

// Existing files hold the 10 bytes "0123456789"; creating modes empty them, open modes keep them.
const ModeCase kModeCases[] = {
    // existing file
    {pfNone, true, false, true, pfNone, false, false, false},
    {pfExclusiveCreate, true, false, true, pfExclusiveCreate, true, false, true},
    {pfExclusiveOpen, true, false, true, pfExclusiveOpen, false, false, true},
    {pfReadWriteCreate, true, false, true, pfReadWriteCreate, true, true, true},
    {pfReadWriteOpen, true, false, true, pfReadWriteOpen, false, true, true},
    {pfReadOnly, true, false, true, pfReadOnly, false, true, false},
    {pfReadOnly, true, true, true, pfReadOnly, false, true, false},
    // missing file
    {pfNone, false, false, false, pfNone, false, false, false},
    {pfExclusiveCreate, false, false, true, pfExclusiveCreate, false, false, true},
    {pfExclusiveOpen, false, false, false, pfExclusiveOpen, false, false, false},
    {pfReadWriteCreate, false, false, true, pfReadWriteCreate, false, true, true},
    {pfReadWriteOpen, false, false, false, pfReadWriteOpen, false, false, false},
    {pfReadOnly, false, false, false, pfReadOnly, false, false, false},
    // missing file, created on demand
    {pfNone, false, true, false, pfNone, false, false, false},
    {pfExclusiveOpen, false, true, true, pfExclusiveCreate, false, false, true},
    {pfReadWriteOpen, false, true, true, pfReadWriteCreate, false, true, true},
    {pfReadOnly, false, true, true, pfReadWriteCreate, false, true, true},
};

TEST_F(PagedFileTest, EveryOpenModeOnExistingAndMissingFiles) {
  int index = 0;
  for (const ModeCase& c : kModeCases) {
    SCOPED_TRACE("case " + std::to_string(index));
    // Each case gets its own file name, so a file left by one case cannot turn a later "missing"
    // case into an existing one.
    const std::string path = PathOf("t" + std::to_string(index++) + ".dat");
    if (c.exists) WriteFile(path, "0123456789");
    TPagedFile file;
    file.AssignFileName(path);
    file.SetPagedMode(c.mode);
    file.SetCreateIfMissing(c.createIfMissing);
    // The EDbfError handler comes first so that a refusal raised as EDbfError fails the case
    // instead of being taken by the general platform::Exception handler.
    if (!c.opens) {
      try {
        file.OpenPagedFile();
        ADD_FAILURE() << "opened";
      } catch (const EDbfError&) {
        ADD_FAILURE() << "not the platform's general exception";
      } catch (const platform::Exception& e) {
        EXPECT_EQ(e.Message(), "Open: file not found: \"" + path + "\".");
      }
      EXPECT_FALSE(file.IsOpen());
      EXPECT_EQ(file.PagedMode(), c.mode);
      // A refused open must not create the file as a side effect.
      EXPECT_FALSE(fs::exists(path));
      continue;
    }
    file.OpenPagedFile();
    EXPECT_TRUE(file.IsOpen());
    EXPECT_EQ(file.PagedMode(), c.openMode);
    EXPECT_EQ(file.LockingOn(), c.lockingOn);
    // 10 only when an existing file kept its content; every creating mode and every newly created
    // file start at size 0.
    EXPECT_EQ(file.CachedFileSize(), c.exists && !c.emptied ? 10 : 0);
    uint8_t byte = 'X';
    // A refused write returns 0 bytes and sets WriteFailed instead of throwing.
    EXPECT_EQ(file.WriteBytesAt(&byte, 1, 0), c.writable ? 1 : 0);
    EXPECT_EQ(file.WriteFailed(), !c.writable);
    file.ClosePagedFile();
    EXPECT_FALSE(file.IsOpen());
    // Even when a missing file was opened in a create mode, closing restores the mode that was
    // asked for.
    EXPECT_EQ(file.PagedMode(), c.mode);  // back to the requested mode
    std::string expected = c.exists && !c.emptied ? "0123456789" : "";
    // The written 'X' replaces the first byte: kept content becomes "X123456789", an emptied or
    // new file becomes "X".
    if (c.writable) expected = expected.empty() ? "X" : "X" + expected.substr(1);
    EXPECT_EQ(ReadFile(path), expected);
  }
}

TEST_F(PagedFileTest, MemoryModes) {
  TPagedFile owned;
  owned.SetPagedMode(pfMemoryOpen);
  // With no attached stream the handle makes its own memory stream and reports pfMemoryCreate;
  // memory files have locking off, so any page lock is granted at once.
  owned.OpenPagedFile();  // no stream: a new memory stream
  EXPECT_EQ(owned.PagedMode(), pfMemoryCreate);
  EXPECT_FALSE(owned.LockingOn());
  EXPECT_TRUE(owned.LockPageNumber(1, false));
  owned.ClosePagedFile();
  EXPECT_EQ(owned.PagedMode(), pfMemoryOpen);

  // Four bytes with record size 2 and no header make 2 records; StorePage(3) writes at (3 - 1) * 2
  // = 4, appending two bytes.
  TMemoryByteStream stream;
  const uint8_t content[] = {1, 2, 3, 4};
  stream.WriteAt(content, 4, 0);
  TPagedFile attached;
  attached.AttachStream(&stream);
  attached.SetPagedMode(pfMemoryOpen);
  attached.ApplyRecordSize(2);
  attached.OpenPagedFile();
  EXPECT_EQ(attached.StoredRecordCount(), 2);
  const uint8_t page[] = {9, 9};
  EXPECT_TRUE(attached.StorePage(3, page));
  attached.ClosePagedFile();
  EXPECT_EQ(stream.Bytes(), (std::vector<uint8_t>{1, 2, 3, 4, 9, 9}));  // the stream stays with its owner
  // Reopening the same attached stream in pfMemoryCreate empties it, as a creating file mode
  // empties a file.
  attached.SetPagedMode(pfMemoryCreate);
  attached.OpenPagedFile();
  EXPECT_EQ(attached.StoredRecordCount(), 0);
  EXPECT_EQ(stream.Size(), 0);
}

// A caller's stream with the shape of the dataset framework's memory stream.
class CallerStream {
 public:
  void SetPosition(int64_t position) { position_ = position; }
  int64_t Read(void* buffer, int64_t count) {
    // Clamps to the bytes left: size 3, position 1, count 4 reads 2; a position past the end reads
    // 0 instead of a negative count.
    int64_t done = std::max<int64_t>(0, std::min<int64_t>(count, Size() - position_));
    std::memcpy(buffer, bytes.data() + position_, static_cast<size_t>(done));
    position_ += done;
    return done;
  }
  int64_t Write(const void* buffer, int64_t count) {
    // Writing past the end first grows the string; std::string::resize fills new bytes with '\0',
    // which gives the zero-filled gap.
    if (position_ + count > Size()) bytes.resize(static_cast<size_t>(position_ + count));
    std::memcpy(bytes.data() + position_, buffer, static_cast<size_t>(count));
    position_ += count;
    return count;
  }
  int64_t Size() const { return static_cast<int64_t>(bytes.size()); }
  void SetSize(int64_t size) { bytes.resize(static_cast<size_t>(size)); }
  std::string bytes;

 private:
  int64_t position_ = 0;
};

TEST_F(PagedFileTest, PagesOnACallersStream) {
  CallerStream caller;
  caller.bytes = "HDR";
  // TByteStreamOver wraps the caller's object; the test later reads caller.bytes directly, so
  // every page and byte write must have reached it by the close.
  TByteStreamOver<CallerStream> stream(caller);
  TPagedFile file;
  file.AttachStream(&stream);
  file.SetPagedMode(pfMemoryOpen);
  file.OpenPagedFile();
  // The 3-byte stream is shorter than the 4-byte header, so the header buffer is "HDR" plus one
  // zero byte.
  file.ApplyHeaderSize(4);
  file.ApplyRecordSize(2);
  EXPECT_EQ(std::string(file.HeaderBuffer(), file.HeaderBuffer() + 4), std::string("HDR\0", 4));
  const uint8_t page[] = {'p', 'q'};
  // With header 4 and record 2, page 2 sits at 4 + (2 - 1) * 2 = 6, leaving bytes 3..5 as zeros.
  EXPECT_TRUE(file.StorePage(2, page));  // beyond the end: the gap is zero-filled
  // Written at the stream position the page write left behind, byte 8; the count stays (9 - 4) / 2
  // = 2 because the trailing byte is not a whole record.
  file.PutByteAtPosition(0x1A);
  EXPECT_EQ(file.StoredRecordCount(), 2);
  file.ClosePagedFile();
  EXPECT_EQ(caller.bytes, std::string("HDR\0\0\0pq\x1A", 9));
}

TEST_F(PagedFileTest, ModePredicates) {
  const TPagedFileMode all[] = {pfNone,          pfMemoryCreate,    pfMemoryOpen,    pfExclusiveCreate,
                                pfExclusiveOpen, pfReadWriteCreate, pfReadWriteOpen, pfReadOnly};
  const bool creates[] = {false, true, false, true, false, true, false, false};
  const bool shares[] = {false, false, false, false, false, true, true, true};
  const TPagedFileMode reopened[] = {pfNone,          pfMemoryCreate,  pfMemoryOpen,    pfExclusiveOpen,
                                     pfExclusiveOpen, pfReadWriteOpen, pfReadWriteOpen, pfReadOnly};
  for (int i = 0; i < 8; ++i) {
    // The enum values are the indices 0..7, in the order of this array.
    EXPECT_EQ(static_cast<int>(all[i]), i);
    EXPECT_EQ(IsCreatingMode(all[i]), creates[i]) << i;
    EXPECT_EQ(IsSharingMode(all[i]), shares[i]) << i;
    // Each creating mode reopens as its open counterpart; every other mode maps to itself.
    EXPECT_EQ(CreateModeToOpenMode(all[i]), reopened[i]) << i;
  }
}

TEST_F(PagedFileTest, RequireExclusive) {
  const std::string path = PathOf("x.dat");
  TPagedFile file;
  file.AssignFileName(path);
  file.SetPagedMode(pfReadWriteCreate);
  file.OpenPagedFile();
  try {
    file.RequireExclusive();
    ADD_FAILURE();
  } catch (const EDbfError& e) {
    // A shared handle refuses with this exact message.
    EXPECT_STREQ(e.what(), "Exclusive access is required for this operation.");
  }
  file.ReopenExclusive();
  EXPECT_FALSE(file.IsSharingMode());
  EXPECT_NO_THROW(file.RequireExclusive());
  // Shared mode is restored as pfReadWriteOpen, not the pfReadWriteCreate the file was opened
  // with, so the file is not emptied again.
  file.RestoreSharedMode();
  EXPECT_EQ(file.PagedMode(), pfReadWriteOpen);
}

// ---------------------------------------------------------------- geometry and counts

TEST_F(PagedFileTest, PageOffsets) {
  TPagedFile file;
  file.ApplyHeaderOffset(4);
  file.ApplyHeaderSize(32);
  file.ApplyRecordSize(10);
  // Page 0 is always at 0; record n is at headerOffset + headerSize + (n - 1) * recordSize: 4 + 32
  // + 0 = 36 for n = 1, 4 + 32 + 20 = 56 for n = 3.
  EXPECT_EQ(file.PageByteOffset(0), 0);
  EXPECT_EQ(file.PageByteOffset(1), 36);
  EXPECT_EQ(file.PageByteOffset(3), 56);
  // Without header placement offsets are n * pageSize from byte 0 and the header is not added:
  // page 3 at 3 * 512 = 1536, page 2000000 at 1024000000.
  file.ApplyPagesAfterHeader(false);
  file.ApplyRecordSize(1024);
  file.ApplyPageSize(512);
  // A 1024-byte record spans two 512-byte pages.
  EXPECT_EQ(file.PagesInRecord(), 2);
  EXPECT_EQ(file.PageByteOffset(0), 0);
  EXPECT_EQ(file.PageByteOffset(3), 1536);
  EXPECT_EQ(file.PageByteOffset(2000000), 1024000000);
}

TEST_F(PagedFileTest, RecordCountFromFileSize) {
  struct Case {
    int32_t headerSize, recordSize;
    bool pagesAfterHeader;
    size_t fileSize;
    int32_t expected;
  } cases[] = {
      {32, 10, true, 32 + 3 * 10 + 1, 3},  // a trailing end-of-file byte is not a record
      {32, 10, true, 32 + 3 * 10, 3},
      {32, 10, true, 32 + 3 * 10 + 9, 3},
      {32, 10, true, 20, 0},  // shorter than its header
      {32, 10, true, 0, 0},
      {32, 0, true, 100, 0},  // no page size
      {512, 512, false, 512 * 5 + 100, 5},
  };
  // The same size must give the same count whether the handle is shared, exclusive or read-only.
  const TPagedFileMode modes[] = {pfReadWriteOpen, pfExclusiveOpen, pfReadOnly};
  for (const Case& c : cases) {
    for (TPagedFileMode mode : modes) {
      const std::string path = PathOf("count.dat");
      WriteFile(path, std::string(c.fileSize, 'r'));
      TPagedFile file;
      file.AssignFileName(path);
      file.SetPagedMode(mode);
      file.ApplyPagesAfterHeader(c.pagesAfterHeader);
      file.ApplyHeaderSize(c.headerSize);
      file.ApplyRecordSize(c.recordSize);
      file.OpenPagedFile();
      EXPECT_EQ(file.StoredRecordCount(), c.expected) << c.fileSize << " mode " << mode;
      EXPECT_TRUE(file.IsRecordStored(0));
      // The position one past the last record counts as stored (the next append lands there); two
      // past and negative positions do not, e.g. with 3 records, 0..3 are stored and 4 is not.
      EXPECT_TRUE(file.IsRecordStored(c.expected));
      EXPECT_FALSE(file.IsRecordStored(c.expected + 1));
      EXPECT_FALSE(file.IsRecordStored(-1));
    }
  }
}

TEST_F(PagedFileTest, SharedFileSeesAppendsOfAnotherHandle) {
  const std::string path = PathOf("shared.dat");
  WriteFile(path, std::string(8 + 2 * 4, 'a'));
  TPagedFile reader, writer;
  OpenTwoHandles(path, reader, writer, RecordsOfFour);
  // Without a whole-file lock a shared handle asks the system for the size on each count, so the
  // reader sees the writer's append at once.
  EXPECT_EQ(reader.StoredRecordCount(), 2);
  EXPECT_FALSE(reader.IsRecordStored(3));
  const uint8_t record[] = {'n', 'e', 'w', '!'};
  // Record 3 starts at 8 + 2 * 4 = 16; writing it makes the file 20 bytes, (20 - 8) / 4 = 3
  // records.
  EXPECT_TRUE(writer.StorePage(3, record));
  EXPECT_EQ(writer.StoredRecordCount(), 3);
  EXPECT_TRUE(reader.IsRecordStored(3));
  EXPECT_EQ(reader.StoredRecordCount(), 3);
  uint8_t read[4] = {};
  EXPECT_EQ(reader.FetchPage(3, read), 4);
  EXPECT_EQ(std::string(read, read + 4), "new!");
  // Reading past the end returns 0 bytes rather than raising.
  EXPECT_EQ(reader.FetchPage(4, read), 0);  // past the end
}

// Within one hold of the whole-file lock the size is asked once (nobody else can
// change the file then) and follows the handle's own writes; a new hold asks again.
TEST_F(PagedFileTest, SharedCountWithinAndAcrossWholeFileLocks) {
  const std::string path = PathOf("held.dat");
  WriteFile(path, std::string(8 + 2 * 4, 'a'));
  TPagedFile reader, writer;
  OpenTwoHandles(path, reader, writer, RecordsOfFour);
  const uint8_t record[] = {'n', 'e', 'w', '!'};
  ASSERT_TRUE(reader.LockWholeFile(true));
  EXPECT_EQ(reader.StoredRecordCount(), 2);
  EXPECT_TRUE(reader.StorePage(3, record));
  EXPECT_EQ(reader.StoredRecordCount(), 3);
  // The reader holds the whole-file lock, so a non-waiting request from the second handle fails at
  // once.
  EXPECT_FALSE(writer.LockWholeFile(false));  // held: the writer must wait
  reader.UnlockWholeFile();
  ASSERT_TRUE(writer.LockWholeFile(true));
  EXPECT_EQ(writer.StoredRecordCount(), 3);
  EXPECT_TRUE(writer.StorePage(4, record));
  EXPECT_TRUE(writer.StorePage(5, record));
  writer.UnlockWholeFile();
  ASSERT_TRUE(reader.LockWholeFile(true));
  EXPECT_EQ(reader.StoredRecordCount(), 5);
  EXPECT_TRUE(reader.IsRecordStored(5));
  reader.UnlockWholeFile();
  // 8 + 6 * 4 = 32 bytes; with no lock held the next count sees 6 records.
  ResizeFile(path, 8 + 6 * 4);  // without locks, every count asks
  EXPECT_EQ(reader.StoredRecordCount(), 6);
}

TEST_F(PagedFileTest, ExclusiveFileCountsItsOwnWrites) {
  const std::string path = PathOf("excl.dat");
  TPagedFile file;
  file.AssignFileName(path);
  file.SetPagedMode(pfExclusiveCreate);
  file.ApplyHeaderSize(8);
  file.ApplyRecordSize(4);
  file.OpenPagedFile();
  EXPECT_EQ(file.StoredRecordCount(), 0);
  const uint8_t record[] = {'a', 'b', 'c', 'd'};
  for (int32_t n = 1; n <= 3; ++n) EXPECT_TRUE(file.StorePage(n, record));
  EXPECT_EQ(file.StoredRecordCount(), 3);
  // Exclusive use tracks the size from its own writes: 8 header bytes plus 3 * 4.
  EXPECT_EQ(file.CachedFileSize(), 8 + 12);
  file.ResizeToRecordCount(1);
  EXPECT_EQ(file.StoredRecordCount(), 1);
  // ResizeToRecordCount truncates the file to header plus records, and extends it the same way, to
  // 8 + 5 * 4 = 28 bytes.
  EXPECT_EQ(fs::file_size(path), 8u + 4u);
  file.ResizeToRecordCount(5);
  EXPECT_EQ(fs::file_size(path), 8u + 20u);
  EXPECT_EQ(file.StoredRecordCount(), 5);
}

// Pages kept in memory (exclusive use of an index-like file: pages of 8 bytes, 4
// apart, so that neighbours overlap, after a 16-byte header) always read as the
// file holds them, through page writes, overlapping writes, byte writes,
// shrinking and regrowing; a shared handle never keeps them.
TEST_F(PagedFileTest, KeptPagesAlwaysReadAsTheFileHoldsThem) {
  const std::string path = PathOf("cache.dat");
  TPagedFile file;
  file.AssignFileName(path);
  file.SetPagedMode(pfExclusiveCreate);
  file.ApplyPagesAfterHeader(false);
  file.ApplyRecordSize(8);
  file.ApplyPageSize(4);
  file.SetPageCacheAllowed(true);
  file.OpenPagedFile();
  // The header size is applied after the open, so header handling happens on an already-open file
  // while the page cache is on.
  file.ApplyHeaderSize(16);
  auto page = [](char c) { return std::string(8, c); };
  auto store = [&](int32_t n, const std::string& bytes) {
    ASSERT_TRUE(file.StorePage(n, reinterpret_cast<const uint8_t*>(bytes.data())));
  };
  auto expectAsOnDisk = [&](const char* step) {
    const std::string disk = ReadFile(path);
    // Pages 0..14 are read at n * 4 and compared with up to 8 disk bytes from there; pages past
    // the end must read 0 bytes and pages cut by the end only their tail.
    for (int32_t n = 0; n <= 14; ++n) {
      uint8_t buffer[8] = {};
      const int32_t got = file.FetchPage(n, buffer);
      const size_t at = size_t(n) * 4;
      const std::string expected = at < disk.size() ? disk.substr(at, 8) : std::string();
      EXPECT_EQ(std::string(reinterpret_cast<char*>(buffer), size_t(got)), expected) << step << ", page " << n;
    }
  };
  // Stores pages 4, 6, 8, 10, 12 as runs of 'e', 'g', 'i', 'k', 'm'; being 8 bytes apart they
  // touch but do not overlap.
  for (int32_t n = 4; n <= 12; n += 2) store(n, page(char('a' + n)));
  expectAsOnDisk("pages written");
  // The second pass reads from kept pages, which must still match the file.
  expectAsOnDisk("pages read again");
  // Page 9 covers bytes 36..43, the second half of page 8 and the first half of page 10, so both
  // kept copies must follow it.
  store(9, page('X'));  // overlaps pages 8 and 10
  expectAsOnDisk("an overlapping page");
  const uint8_t bytes[] = {'1', '2', '3'};
  // Bytes 42..44 lie inside pages 9, 10 and 11, which all have to show the change.
  file.WriteBytesAt(bytes, 3, 10 * 4 + 2);
  expectAsOnDisk("bytes inside a page");
  // The count here is in 4-byte page steps: 11 gives 44 bytes, ending inside page 10 (bytes
  // 40..47) and before page 12 (byte 48).
  file.ResizeToRecordCount(11);  // cuts page 10 and drops page 12
  expectAsOnDisk("a shorter file");
  // 16 steps is 64 bytes; the regrown area must read as zeros, not as the pages that were there
  // before.
  file.ResizeToRecordCount(16);  // zeros where pages were
  expectAsOnDisk("a longer file");
  file.ClosePagedFile();

  // Shared: another handle's writes are seen at once.
  TPagedFile reader, writer;
  OpenTwoHandles(path, reader, writer, [](TPagedFile& f) {
    f.ApplyPagesAfterHeader(false);
    f.ApplyRecordSize(8);
    f.ApplyPageSize(4);
    f.SetPageCacheAllowed(true);
  });
  uint8_t buffer[8] = {};
  // Reads page 6 first so a kept copy could exist; the reader must still see the writer's 'S'
  // bytes on the next fetch.
  ASSERT_EQ(reader.FetchPage(6, buffer), 8);
  const std::string other = page('S');
  ASSERT_TRUE(writer.StorePage(6, reinterpret_cast<const uint8_t*>(other.data())));
  ASSERT_EQ(reader.FetchPage(6, buffer), 8);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(buffer), 8), other);
}

// ---------------------------------------------------------------- header

TEST_F(PagedFileTest, HeaderLoadZeroFillsWhatTheFileLacks) {
  const std::string path = PathOf("head.dat");
  // With header offset 2 the header starts at byte 2; only "ABCD" exists there, so the other 4 of
  // the 8 header bytes are zeros.
  WriteFile(path, "..ABCD");
  TPagedFile file;
  file.AssignFileName(path);
  file.SetPagedMode(pfReadOnly);
  file.ApplyHeaderOffset(2);
  file.OpenPagedFile();
  file.ApplyHeaderSize(8);
  EXPECT_EQ(std::string(file.HeaderBuffer(), file.HeaderBuffer() + 8), std::string("ABCD\0\0\0\0", 8));
}

TEST_F(PagedFileTest, SharedHeaderIsWrittenAtOnceExclusiveOnClose) {
  for (TPagedFileMode mode : {pfReadWriteOpen, pfExclusiveOpen}) {
    const std::string path = PathOf("hdr.dat");
    WriteFile(path, "hhhhrrrr");
    TPagedFile file;
    file.AssignFileName(path);
    file.SetPagedMode(mode);
    file.OpenPagedFile();
    file.ApplyHeaderSize(4);
    EXPECT_EQ(std::string(file.HeaderBuffer(), file.HeaderBuffer() + 4), "hhhh");
    std::memcpy(file.HeaderBuffer(), "HEAD", 4);
    file.StoreHeader();
    // A shared handle writes the header at StoreHeader; an exclusive one only marks it dirty and
    // writes it at the close.
    EXPECT_EQ(ReadFile(path), mode == pfReadWriteOpen ? "HEADrrrr" : "hhhhrrrr");
    EXPECT_EQ(file.HeaderDirty(), mode != pfReadWriteOpen);
    file.ClosePagedFile();
    EXPECT_EQ(ReadFile(path), "HEADrrrr");
  }
}

TEST_F(PagedFileTest, NewHeaderSizeWritesTheOldHeaderThenReloads) {
  const std::string path = PathOf("grow.dat");
  WriteFile(path, "hhhhffffrr");
  TPagedFile file;
  file.AssignFileName(path);
  file.SetPagedMode(pfExclusiveOpen);
  file.OpenPagedFile();
  file.ApplyHeaderSize(4);
  std::memcpy(file.HeaderBuffer(), "HEAD", 4);
  file.StoreHeader();  // deferred in exclusive use
  // Changing the size first writes the dirty 4-byte header, then reloads 8 bytes from the file:
  // "HEAD" plus "ffff", no longer dirty.
  file.ApplyHeaderSize(8);
  EXPECT_EQ(std::string(file.HeaderBuffer(), file.HeaderBuffer() + 8), "HEADffff");
  EXPECT_FALSE(file.HeaderDirty());
  EXPECT_EQ(ReadFile(path), "HEADffffrr");
}

TEST_F(PagedFileTest, ReadOnlyHandleDropsHeaderChanges) {
  const std::string path = PathOf("ro.dat");
  WriteFile(path, "hhhh");
  TPagedFile file;
  file.AssignFileName(path);
  file.SetPagedMode(pfReadOnly);
  file.OpenPagedFile();
  file.ApplyHeaderSize(4);
  file.HeaderBuffer()[0] = 'X';
  // A read-only handle drops header changes silently at StoreHeader and at the close.
  EXPECT_NO_THROW(file.StoreHeader());
  EXPECT_NO_THROW(file.ClosePagedFile());
  EXPECT_EQ(ReadFile(path), "hhhh");
}

TEST_F(PagedFileTest, SingleBytesAtTheStreamPosition) {
  const std::string path = PathOf("bytes.dat");
  WriteFile(path, "abcdefgh");
  TPagedFile file;
  file.AssignFileName(path);
  file.SetPagedMode(pfExclusiveOpen);
  file.ApplyRecordSize(3);
  file.OpenPagedFile();
  uint8_t page[3];
  // With no header and records of 3, page 1 is at 0, so the stream position is 3 afterwards and
  // the next byte read is 'd'.
  EXPECT_EQ(file.FetchPage(1, page), 3);
  EXPECT_EQ(file.GetByteAtPosition(), 'd');
  // Page 2 is at (2 - 1) * 3 = 3, so "abc" replaces "def"; the next byte write lands at 6,
  // replacing 'g'.
  EXPECT_TRUE(file.StorePage(2, page));  // "abc" at 3
  file.PutByteAtPosition(0x1A);
  EXPECT_FALSE(file.WriteFailed());
  file.ClosePagedFile();
  EXPECT_EQ(ReadFile(path), "abcabc\x1A" "h");
}

// ---------------------------------------------------------------- write failures and limits

// Runs body with the process's file size limit set to limit bytes.
template <class Body>
void WithFileSizeLimit(rlim_t limit, Body body) {
  // Only the soft limit is lowered, so the saved limit can be set back; SIGXFSZ is ignored so a
  // write past the limit comes back short or failing instead of killing the test process.
  struct rlimit saved {};
  ::getrlimit(RLIMIT_FSIZE, &saved);
  auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
  struct rlimit small = saved;
  small.rlim_cur = limit;
  ::setrlimit(RLIMIT_FSIZE, &small);
  body();
  ::setrlimit(RLIMIT_FSIZE, &saved);
  std::signal(SIGXFSZ, oldHandler);
}

TEST_F(PagedFileTest, ShortPageWriteSetsTheFailureFlag) {
  const std::string path = PathOf("short.dat");
  TPagedFile file;
  file.AssignFileName(path);
  file.SetPagedMode(pfExclusiveCreate);
  file.ApplyHeaderSize(4);
  file.ApplyRecordSize(10);
  file.OpenPagedFile();
  const uint8_t record[10] = {'0', '1', '2', '3', '4', '5', '6', '7', '8', '9'};
  // A limit of 19 bytes: page 1 fills bytes 4..13, page 2 (14..23) gets only 5 of its 10 bytes,
  // page 3 at 24 gets none.
  WithFileSizeLimit(4 + 15, [&] {
    EXPECT_TRUE(file.StorePage(1, record));
    EXPECT_FALSE(file.WriteFailed());
    EXPECT_FALSE(file.StorePage(2, record));  // 5 of 10 bytes fit: a failure, not a success
    EXPECT_TRUE(file.WriteFailed());
    // The failure flag stays set until it is cleared, so it is cleared here to show the next
    // failure sets it again.
    file.ClearWriteError();
    EXPECT_FALSE(file.StorePage(3, record));  // nothing fits
    EXPECT_TRUE(file.WriteFailed());
  });
  // The file is 19 bytes: (19 - 4) / 10 = 1 whole record; the 5 stray bytes do not count.
  EXPECT_EQ(file.StoredRecordCount(), 1);
}

// Write behind: stored pages are read back at once, reach the file together (at a
// flush, a full batch or the close), and a write that fails then is raised.
TEST_F(PagedFileTest, GatheredPagesReachTheFileTogetherAndTheirFailureIsRaised) {
  const std::string path = PathOf("gather.dat");
  auto open = [&](TPagedFile& file, TPagedFileMode mode) {
    file.AssignFileName(path);
    file.SetPagedMode(mode);
    file.ApplyPagesAfterHeader(false);
    file.ApplyRecordSize(8);
    file.ApplyPageSize(4);
    file.SetPageCacheAllowed(true);
    file.SetWriteBehindAllowed(true);
    file.OpenPagedFile();
    // The header size is applied after the open, as in the kept-pages test.
    file.ApplyHeaderSize(16);
  };
  auto page = [](char c) { return std::string(8, c); };
  {
    TPagedFile file;
    open(file, pfExclusiveCreate);
    for (int32_t n = 4; n <= 10; n += 2)
      ASSERT_TRUE(file.StorePage(n, reinterpret_cast<const uint8_t*>(page(char('a' + n)).data())));
    // Stored pages are only gathered; nothing has reached the file yet.
    EXPECT_EQ(ReadFile(path).size(), 0u);
    // The count already includes gathered pages: page 10 ends at 40 + 8 = 48 bytes, 48 / 4 = 12.
    EXPECT_EQ(file.StoredRecordCount(), 12);  // as the file will be
    uint8_t buffer[8] = {};
    ASSERT_EQ(file.FetchPage(6, buffer), 8);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(buffer), 8), page('g'));
    const std::string overlapping = page('X');
    ASSERT_TRUE(file.StorePage(9, reinterpret_cast<const uint8_t*>(overlapping.data())));  // over pages 8 and 10
    file.WriteGatheredPages();
    EXPECT_EQ(ReadFile(path),
              std::string(16, '\0') + page('e') + page('g') + std::string(4, 'i') + page('X') + std::string(4, 'k'));
    EXPECT_EQ(file.GatheredPageCount(), 0u);
    // A full batch is written without being asked.
    for (int32_t n = 0; n < int32_t(TPagedFile::kMaxGatheredPages); ++n)
      ASSERT_TRUE(file.StorePage(20 + 2 * n, reinterpret_cast<const uint8_t*>(page('b').data())));
    // Storing the kMaxGatheredPages-th page writes the batch by itself, leaving none gathered; the
    // file ends where the last page's 8 bytes end.
    EXPECT_EQ(file.GatheredPageCount(), 0u);
    EXPECT_EQ(ReadFile(path).size(), size_t(20 + 2 * (TPagedFile::kMaxGatheredPages - 1)) * 4 + 8);
    // Gathered again and written only by the close.
    ASSERT_TRUE(file.StorePage(4, reinterpret_cast<const uint8_t*>(page('c').data())));
    file.ClosePagedFile();
    EXPECT_EQ(ReadFile(path).substr(16, 8), page('c'));
  }
  // A shared handle writes at once.
  {
    TPagedFile file;
    open(file, pfReadWriteOpen);
    ASSERT_TRUE(file.StorePage(4, reinterpret_cast<const uint8_t*>(page('s').data())));
    EXPECT_EQ(ReadFile(path).substr(16, 8), page('s'));
    file.ClosePagedFile();
  }
  // The disk is full when the gathered pages are written at the close.
  TPagedFile file;
  open(file, pfExclusiveOpen);
  const int64_t size = int64_t(ReadFile(path).size());
  WithFileSizeLimit(rlim_t(size), [&] {
    // The limit equals the current size, so nothing more can be written; both stores still succeed
    // because they are only gathered.
    ASSERT_TRUE(file.StorePage(4, reinterpret_cast<const uint8_t*>(page('q').data())));  // inside the file
    ASSERT_TRUE(file.StorePage(int32_t(size / 4) + 10, reinterpret_cast<const uint8_t*>(page('z').data())));
    // The write at the close fails, since the page far past the end cannot fit, and is raised as
    // EDbfWriteError.
    EXPECT_THROW(file.ClosePagedFile(), EDbfWriteError);
  });
  // The handle is closed even though the close raised.
  EXPECT_FALSE(file.IsOpen());
}

TEST_F(PagedFileTest, FailedHeaderWriteRaises) {
  const std::string path = PathOf("hfail.dat");
  TPagedFile file;
  file.AssignFileName(path);
  file.SetPagedMode(pfExclusiveCreate);
  file.OpenPagedFile();
  file.ApplyHeaderSize(64);
  // Only marks the 64-byte header dirty; writing it under the 20-byte limit fails later, at the
  // close.
  file.StoreHeader();  // deferred in exclusive use
  WithFileSizeLimit(20, [&] {
    try {
      file.ClosePagedFile();
      ADD_FAILURE() << "close reported success";
    } catch (const EDbfWriteError& e) {
      EXPECT_STREQ(e.what(), "Error while writing occurred. (Disk full?)");
      EXPECT_EQ(e.FileName(), path);  // the message names the file
    }
  });
  EXPECT_FALSE(file.IsOpen());  // closed all the same
  // The failure flag survives the close.
  EXPECT_TRUE(file.WriteFailed());

  TPagedFile shared;
  shared.AssignFileName(PathOf("hfail2.dat"));
  shared.SetPagedMode(pfReadWriteCreate);
  shared.OpenPagedFile();
  shared.ApplyHeaderSize(64);
  // A shared handle writes the header at once, so its failure is raised by StoreHeader itself.
  WithFileSizeLimit(20, [&] { EXPECT_THROW(shared.StoreHeader(), EDbfWriteError); });
}

// The system's reason in an error is its English text under any locale (the messages put
// it into Hungarian themselves), never the C library's translation of the process locale.
TEST_F(PagedFileTest, SystemErrorsAreTheSameUnderEveryLocale) {
  // Copied into a string because the pointer setlocale returns may be overwritten by the next
  // setlocale call.
  const std::string saved = std::setlocale(LC_MESSAGES, nullptr);
  if (!std::setlocale(LC_MESSAGES, "hu_HU.UTF-8")) GTEST_SKIP() << "hu_HU.UTF-8 is not installed";
  // A directory with a table's name cannot be opened as a file, and a regular file cannot serve as
  // a directory of a new file.
  fs::create_directory(PathOf("mappa.dbf"));
  WriteFile(PathOf("fajl"), "x");
  const struct {
    std::string path;
    TPagedFileMode mode;
    std::string message;
  } cases[] = {
      {PathOf("mappa.dbf"), pfReadWriteOpen, "Cannot open \"" + PathOf("mappa.dbf") + "\": Is a directory."},
      {PathOf("fajl/t.dbf"), pfReadWriteCreate, "Cannot create \"" + PathOf("fajl/t.dbf") + "\": Not a directory."},
  };
  for (const auto& c : cases) {
    TPagedFile file;
    file.AssignFileName(c.path);
    file.SetPagedMode(c.mode);
    try {
      file.OpenPagedFile();
      ADD_FAILURE() << c.path << " opened";
    } catch (const std::exception& e) {
      EXPECT_EQ(e.what(), c.message);
    }
  }
  std::setlocale(LC_MESSAGES, saved.c_str());
}

TEST_F(PagedFileTest, PositionsBeyondTheFormatLimitRaise) {
  const std::string path = PathOf("big.dat");
  TPagedFile file;
  file.AssignFileName(path);
  file.SetPagedMode(pfReadWriteCreate);
  file.ApplyHeaderSize(32);
  file.ApplyRecordSize(1000);
  file.OpenPagedFile();
  std::vector<uint8_t> record(1000, 'x');
  // (2147483647 - 32) / 1000 = 2147483; that record ends at 32 + 2147483 * 1000 = 2147483032,
  // while the next would end at 2147484032, past 2147483647.
  const int32_t lastFitting = (2147483647 - 32) / 1000;  // its end is the last byte that fits
  // The position is valid but the file is empty, so the read returns 0 bytes.
  EXPECT_EQ(file.FetchPage(lastFitting, record.data()), 0);
  EXPECT_THROW(file.FetchPage(lastFitting + 1, record.data()), EDbfError);
  EXPECT_THROW(file.StorePage(3000000, record.data()), EDbfError);
  EXPECT_THROW(file.FetchPage(-5, record.data()), EDbfError);
  // 2147483640 + 10 runs past 2147483647.
  EXPECT_THROW(file.ReadBytesAt(record.data(), 10, 2147483640), EDbfError);
  // 32 + 2200000 * 1000 bytes exceeds the limit.
  EXPECT_THROW(file.ResizeToRecordCount(2200000), EDbfError);
  EXPECT_FALSE(file.WriteFailed());
  // Every refused request was rejected before touching the file, so it is still empty and no write
  // failure is set.
  EXPECT_EQ(fs::file_size(path), 0u);  // nothing was written at a wrapped position
  // Virtual record locks exist up to record 1000000000 (the whole-file lock's reach).
  EXPECT_TRUE(file.LockPageNumber(1000000000, false));
  EXPECT_THROW(file.LockPageNumber(1000000001, false), EDbfError);
  EXPECT_THROW(file.LockPageNumber(-1, false), EDbfError);
  file.SetHighByteLocks(false);
  // With locks on the page bytes themselves, the lock range of page 3000000 lies beyond the byte
  // limit, so it raises.
  EXPECT_THROW(file.LockPageNumber(3000000, false), EDbfError);
}

TEST_F(PagedFileTest, RemoveFileIfClosed) {
  const std::string path = PathOf("rm.dat");
  TPagedFile file;
  file.AssignFileName(path);
  file.SetPagedMode(pfExclusiveCreate);
  file.OpenPagedFile();
  // Does nothing while the file is open.
  file.RemoveFileIfClosed();
  EXPECT_TRUE(fs::exists(path));
  file.AssignFileName(PathOf("other.dat"));  // ignored while open
  // The name of an open file cannot be changed, so the close and removal still act on rm.dat.
  EXPECT_EQ(file.PagedFileName(), path);
  file.ClosePagedFile();
  file.RemoveFileIfClosed();
  EXPECT_FALSE(fs::exists(path));
}

}  // namespace
}  // namespace dbf
