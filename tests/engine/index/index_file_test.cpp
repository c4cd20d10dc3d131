// TIndexFile: file layouts, tags, keys and the handling of damaged files.
#include <gtest/gtest.h>

#include <csignal>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <sys/resource.h>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "engine/file/coding.h"
#include "engine/file/engine_messages.h"
#include "engine/index/index_file.h"
#include "tests/support/temp_dir.h"

namespace dbf {
namespace {

namespace fs = std::filesystem;

// Fixture for TIndexFile tests. Every handle is made with no owner and pointed at a file in a
// fresh temporary directory. Each test drives the file through the same calls in the same order:
// name, paged mode, table language, then OpenNdxOrMdx.
class IndexFileTest : public ::testing::Test {
 protected:
  // Creates a new index file in exclusive-create mode. Whether it is an MDX or an NDX follows the
  // name's extension (see NdxGeometryAndExtensionRule). The version sets the tag table layout, and
  // the language is stored in the header (byte 31 in the layout test).
  std::unique_ptr<TIndexFile> Create(const std::string& name, TXBaseVersion version = xBaseIV, int language = 0) {
    auto file = std::make_unique<TIndexFile>(nullptr);
    file->AssignFileName(Path(name));
    file->SetPagedMode(pfExclusiveCreate);
    file->SetTableLanguage(language, version);
    file->OpenNdxOrMdx();
    return file;
  }
  // Reopens an existing file. The version passed is always xBaseIV, yet the xBaseVII files in
  // later tests still open. Only the mode and language vary, and the collation tests use the
  // language (87 versus 88).
  std::unique_ptr<TIndexFile> Open(const std::string& name, TPagedFileMode mode = pfExclusiveOpen, int language = 0) {
    auto file = std::make_unique<TIndexFile>(nullptr);
    file->AssignFileName(Path(name));
    file->SetPagedMode(mode);
    file->SetTableLanguage(language, xBaseIV);
    file->OpenNdxOrMdx();
    return file;
  }
  std::string Path(const std::string& name) const { return (dir_ / name).string(); }
  // Reads the whole file as raw bytes. If the file cannot be opened, the stream yields nothing and
  // the vector is empty.
  std::vector<uint8_t> Bytes(const std::string& name) const {
    std::ifstream in(Path(name), std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  }
  // Overwrites bytes in place. Opening with in|out neither truncates nor creates, so the file must
  // already exist and its length is unchanged unless the patch runs past the end.
  void Patch(const std::string& name, size_t offset, const std::vector<uint8_t>& bytes) {
    std::fstream io(Path(name), std::ios::binary | std::ios::in | std::ios::out);
    io.seekp(std::streamoff(offset));
    io.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
  }
  // Pads the text to the tag's key length first, because SetCurrentKey takes raw key bytes. The
  // ASSERT inside a void helper only returns from the helper, not from the calling test.
  static void Insert(TIndexFile& file, const std::string& key, int32_t rec) {
    std::string padded = file.PadKeyText(key);
    file.SetCurrentKey(reinterpret_cast<const uint8_t*>(padded.data()));
    file.SetOperationRecNo(rec);
    ASSERT_TRUE(file.InsertUserKey());
  }
  // Collects record numbers in key order. GoToFirstEntry sits before the first entry (sequence
  // number 0 in SequenceNumbersFollowThePath), so the first StepForwardEntry lands on entry one.
  // An empty tag gives an empty vector.
  static std::vector<int32_t> Walk(TIndexFile& file) {
    std::vector<int32_t> records;
    file.GoToFirstEntry();
    while (file.StepForwardEntry()) records.push_back(file.EntryRecordNumber());
    return records;
  }

  // tmp_ is declared before dir_, so it is constructed first; dir_ depends on that order to read
  // its path.
  kv_test::TTempDir tmp_{"kv-idx"};
  fs::path dir_{tmp_.Path()};
};

// Checks key geometry for a 10-byte character key. Entries are 16 bytes: a 4-byte record number
// plus 10 key bytes, rounded up. 63 entries take 1008 of a 1024-byte page.
TEST_F(IndexFileTest, NewMdxFileHasTheDocumentedLayout) {
  auto file = Create("cust.mdx", xBaseIV, 88);
  file->CreateTag("NAME", "name", 0, 'C', 10);
  EXPECT_EQ(file->TagKeyLength(), 10);
  EXPECT_EQ(file->CurrentTagInfo()->EntryLength, 16);
  EXPECT_EQ(file->CurrentTagInfo()->KeysPerPage, 63);
  file->ShutIndexFile();
  const std::vector<uint8_t> b = Bytes("cust.mdx");
  // Offsets below count in 512-byte blocks. The tag header at block 4 starts at byte 2048 and the
  // root at block 6 starts at byte 3072. The next free block, 8, equals 4096 / 512.
  ASSERT_EQ(b.size(), 2048u + 1024 + 1024);  // header, tag header page, root page
  EXPECT_EQ(b[0], 2);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(&b[4])), "cust");
  EXPECT_EQ(DecodeLE16(&b[22]), 1024);
  // 32 is the tag table entry size, the same value TagTableCapacity(32) takes for xBaseIV files.
  EXPECT_EQ(b[26], 32);
  // The tag count lives at bytes 28-29. Other tests patch it there and read it back there.
  EXPECT_EQ(DecodeLE16(&b[28]), 1);
  EXPECT_EQ(b[31], 88);
  EXPECT_EQ(DecodeLE32(&b[32]), 8u);
  EXPECT_EQ(b[529], 1);
  // The tag table starts 32 bytes into the second block, so the first entry is at byte 544.
  const uint8_t* entry = &b[512 + 32];
  EXPECT_EQ(DecodeLE32(entry), 4u);  // first tag header on page 4
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(entry + 4)), "NAME");
  // Byte 15 of the entry is the key format. A plain field tag gets 0x10, while an expression tag
  // gets 0 (see TagOptionsRoundTripThroughDescribeTag).
  EXPECT_EQ(entry[15], 0x10);
  EXPECT_EQ(entry[19], 2);
  EXPECT_EQ(entry[20], 'C');
  const uint8_t* tag = &b[4 * 512];
  EXPECT_EQ(DecodeLE32(tag), 6u);  // root on page 6
  EXPECT_EQ(tag[8], 0x10);
  EXPECT_EQ(tag[9], 'C');
  // The tag header repeats the geometry: key length at offset 12, keys per page at 14, and entry
  // length at 18.
  EXPECT_EQ(DecodeLE16(tag + 12), 10);
  EXPECT_EQ(DecodeLE16(tag + 14), 63);
  EXPECT_EQ(DecodeLE16(tag + 18), 16);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(tag + 24)), "NAME");
}

// Only an .mdx extension, in any letter case, gives an MDX file. A name with no extension, or with
// any other extension, gives an NDX. A 10-byte character key takes 20 bytes per entry in an NDX,
// and 25 × 20 = 500 bytes fit in a 512-byte page.
TEST_F(IndexFileTest, NdxGeometryAndExtensionRule) {
  struct Case {
    const char* name;
    bool mdx;
  };
  for (const Case c : {Case{"a.ndx", false}, Case{"b.Mdx", true}, Case{"c", false}, Case{"d.idx", false}}) {
    auto file = Create(c.name);
    EXPECT_EQ(file->IsMdx(), c.mdx) << c.name;
    file->CreateTag("KEY", "KEY", 0, 'C', 10);
    EXPECT_EQ(file->CurrentTagInfo()->EntryLength, c.mdx ? 16 : 20);
    EXPECT_EQ(file->CurrentTagInfo()->KeysPerPage, c.mdx ? 63 : 25);
  }
  // A numeric NDX key is 8 bytes, so its entries are 16 bytes.
  auto numeric = Create("n.ndx");
  numeric->CreateTag("N", "N", 0, 'N', 8);
  EXPECT_EQ(numeric->CurrentTagInfo()->EntryLength, 16);
  numeric->ShutIndexFile();
  const std::vector<uint8_t> b = Bytes("n.ndx");
  // A new NDX is 1024 bytes: a 512-byte header in block 0 and an empty root in block 1, so block 2
  // is the next free one.
  ASSERT_EQ(b.size(), 1024u);
  EXPECT_EQ(DecodeLE32(&b[0]), 1u);  // root
  EXPECT_EQ(DecodeLE32(&b[4]), 2u);  // next free page
  EXPECT_EQ(DecodeLE16(&b[10]), 0x5800);
  EXPECT_EQ(DecodeLE16(&b[16]), 1);
}

// The second argument to CreateTag is the tag name and the first is its expression. Names come
// back upper-cased and cut to 10 characters, so "a_very_long_tag" becomes "A_VERY_LON".
TEST_F(IndexFileTest, TagOptionsRoundTripThroughDescribeTag) {
  auto file = Create("t.mdx");
  file->CreateTag("AMOUNT", "amount", ixPrimary | ixExpression, 'N', 12);
  file->CreateTag("NAME", "name", ixDescending, 'C', 20);
  file->CreateTag("CODE", "a_very_long_tag", ixUnique, 'C', 5);
  std::vector<std::string> names;
  file->ListTagNames(names);
  EXPECT_EQ(names, (std::vector<std::string>{"AMOUNT", "NAME", "A_VERY_LON"}));
  file->ShutIndexFile();
  const std::vector<uint8_t> b = Bytes("t.mdx");
  EXPECT_EQ(b[512 + 32 + 15], 0);  // key format of an expression tag
  file = Open("t.mdx");
  TDbfIndexDef def;
  file->SelectTagByName("NAME");
  // Once reopened, DescribeTag reports ixExpression for every tag, even tags created without it.
  // Describing another tag leaves the current tag alone: NAME stays selected.
  file->DescribeTag("AMOUNT", def);
  EXPECT_EQ(def.IndexFile(), "AMOUNT");
  EXPECT_EQ(def.Options(), ixPrimary | ixExpression);
  EXPECT_TRUE(def.FromFile());
  EXPECT_EQ(file->CurrentTagName(), "NAME");
  file->DescribeTag("NAME", def);
  EXPECT_EQ(def.Options(), ixDescending | ixExpression);
  file->DescribeTag("A_VERY_LON", def);
  EXPECT_EQ(def.Options(), ixUnique | ixExpression);
  file->SelectTagByName("AMOUNT");
  EXPECT_EQ(file->CurrentTagInfo()->Header[kTagFlags], 0x60);
  EXPECT_EQ(file->CurrentTagInfo()->Header[kTagUniqueness], 0x21);
}

// Key lengths must be 1 to 100. Both refusals leave the tag table as it was, so the count stays 0.
TEST_F(IndexFileTest, EmptyOrOverlongKeysAreRefused) {
  auto file = Create("k.mdx");
  try {
    file->CreateTag("TRIM(NAME)", "name", 0, 'C', 0);
    FAIL() << "a tag with an empty key was created";
  } catch (const EDbfError& e) {
    EXPECT_STREQ(e.what(), "Index result for \"TRIM(NAME)\" is empty (0 characters).");
  }
  try {
    file->CreateTag("NAME+NAME", "name", 0, 'C', 101);
    FAIL();
  } catch (const EDbfError& e) {
    EXPECT_STREQ(e.what(), "Index result for \"NAME+NAME\" too long, >100 characters (101).");
  }
  EXPECT_EQ(file->TagCount(), 0);
}

// ResultToKeyBytes cuts text longer than the key length (10 bytes to 8) and pads shorter text with
// blanks.
TEST_F(IndexFileTest, CharacterKeysArePaddedAndNeverKeepStaleBytes) {
  auto file = Create("p.mdx");
  file->CreateTag("NAME", "name", 0, 'C', 8);
  TKeyResult longText{'C', reinterpret_cast<const uint8_t*>("ABCDEFGHIJ"), 10};
  const uint8_t* key = file->ResultToKeyBytes(longText);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(key), 8), "ABCDEFGH");
  TKeyResult shortText{'C', reinterpret_cast<const uint8_t*>("XY"), 2};
  key = file->ResultToKeyBytes(shortText);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(key), 8), "XY      ");
  // A cut never splits a UTF-8 letter: the partial letter becomes a blank.
  const std::string utf8 = "Kovács Ő";  // the Ő would be cut in half at 8 bytes
  TKeyResult cut{'C', reinterpret_cast<const uint8_t*>(utf8.data()), int(utf8.size())};
  key = file->ResultToKeyBytes(cut);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(key), 8), "Kovács ");
  // PadKeyText only pads. Text longer than the key length comes back whole.
  EXPECT_EQ(file->PadKeyText("AB"), "AB      ");
  EXPECT_EQ(file->PadKeyText("ABCDEFGHIJ"), "ABCDEFGHIJ");
}

// An MDX numeric key is a 12-byte packed decimal. An NDX numeric key is an 8-byte double, so
// integer 7 and float 7.0 give the same bytes.
TEST_F(IndexFileTest, NumericKeysOfBothKinds) {
  auto mdx = Create("n.mdx");
  mdx->CreateTag("N", "n", 0, 'N', 12);
  TKeyResult integer{'I', nullptr, 0, 123, 0};
  EXPECT_EQ(std::memcmp(mdx->ResultToKeyBytes(integer), PackedDecimalFromInteger(123).data(), 12), 0);
  auto ndx = Create("n.ndx");
  ndx->CreateTag("N", "n", 0, 'N', 8);
  TKeyResult seven{'I', nullptr, 0, 7, 0};
  TKeyResult sevenFloat{'F', nullptr, 0, 0, 7.0};
  // Each vector copies its 8 bytes before the next conversion runs. The comparison therefore does
  // not depend on how long the returned pointer stays valid.
  std::vector<uint8_t> a(ndx->ResultToKeyBytes(seven), ndx->ResultToKeyBytes(seven) + 8);
  std::vector<uint8_t> b(ndx->ResultToKeyBytes(sevenFloat), ndx->ResultToKeyBytes(sevenFloat) + 8);
  EXPECT_EQ(a, b);
}

// In both layouts, capacity plus one entries fill the 1536 bytes after byte 512: 48 × 32 for
// xBaseIV and 32 × 48 for xBaseVII.
TEST_F(IndexFileTest, TagTableCapacityFollowsTheLayout) {
  EXPECT_EQ(TagTableCapacity(32), 47);
  EXPECT_EQ(TagTableCapacity(48), 31);
  // The last dBase 7 entry ends within the 2048-byte header.
  EXPECT_LE(512 + 48 * (31 + 1), 2048);
  EXPECT_GT(512 + 48 * (32 + 1), 2048);
  struct Case {
    TXBaseVersion version;
    int capacity;
  };
  for (const Case c : {Case{xBaseVII, 31}, Case{xBaseIV, 47}}) {
    auto file = Create(c.version == xBaseVII ? "seven.mdx" : "four.mdx", c.version);
    EXPECT_EQ(file->FormatVersion(), c.version == xBaseVII ? 6 : 3);
    // Every tag shares the expression "K"; only the names T0, T1 and so on differ.
    for (int i = 0; i < c.capacity; ++i) file->CreateTag("K", "T" + std::to_string(i), 0, 'C', 4);
    try {
      file->CreateTag("K", "ONEMORE", 0, 'C', 4);
      FAIL() << "tag table overflow accepted";
    } catch (const EDbfError& e) {
      EXPECT_STREQ(e.what(), "Can not create index: too many indexes in file.");
    }
    file->ShutIndexFile();
    // Reopening keeps every tag, and looking up the last name finds it at index capacity − 1.
    file = Open(c.version == xBaseVII ? "seven.mdx" : "four.mdx");
    EXPECT_EQ(file->TagCount(), c.capacity);
    file->SelectTagByName("T" + std::to_string(c.capacity - 1));
    EXPECT_EQ(file->CurrentTag(), c.capacity - 1);
  }
  // A tag count beyond the table's room is a damaged file.
  Patch("seven.mdx", 28, {40, 0});
  EXPECT_THROW(Open("seven.mdx"), EDbfError);
}

// Each of the three tags holds one key for record 1, so the survivor can be walked after
// reopening.
TEST_F(IndexFileTest, RemovingTagsClosesUpTheTableAndLeavesADefinedCurrentTag) {
  auto file = Create("r.mdx");
  for (const char* name : {"A", "B", "C"}) {
    file->CreateTag(name, name, 0, 'C', 4);
    Insert(*file, name, 1);
  }
  file->SelectTagByName("B");
  // Removing an earlier tag shifts the current one down from index 1 to 0 without changing which
  // tag it is.
  file->RemoveIndexTag("A");
  EXPECT_EQ(file->CurrentTagName(), "B");
  EXPECT_EQ(file->CurrentTag(), 0);
  file->RemoveIndexTag("nothing");  // unknown: nothing happens
  EXPECT_EQ(file->TagCount(), 2);
  // Names match regardless of letter case, so "b" removes tag B. Removing the current tag leaves
  // index −1 and an empty name.
  file->RemoveIndexTag("b");  // the current one
  EXPECT_EQ(file->CurrentTag(), -1);
  EXPECT_EQ(file->CurrentTagName(), "");
  // InsertUserKey still returns true here, or the helper's ASSERT would fail.
  Insert(*file, "X", 2);  // no current tag: nothing to do, nothing written anywhere
  file->ShutIndexFile();
  const std::vector<uint8_t> b = Bytes("r.mdx");
  EXPECT_EQ(DecodeLE16(&b[28]), 1);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(&b[512 + 32 + 4])), "C");
  // With one tag left, slots two and three (bytes 576-639) must be zero.
  for (int i = 512 + 64; i < 512 + 128; ++i) EXPECT_EQ(b[size_t(i)], 0) << "slot not cleared at " << i;
  // Page 0 still holds the file header, not a tag header.
  EXPECT_EQ(b[0], 2);
  // The next free block again equals the file length in 512-byte blocks.
  EXPECT_EQ(DecodeLE32(&b[32]), uint32_t(b.size() / 512));
  file = Open("r.mdx");
  // On reopen the only remaining tag, C, becomes current.
  EXPECT_EQ(file->CurrentTagName(), "C");
  EXPECT_EQ(Walk(*file), (std::vector<int32_t>{1}));
}

// Each case patches one field of a fresh copy of a good file, then both opening and walking must
// raise "Invalid index file". Either step may be the one that notices.
TEST_F(IndexFileTest, DamagedPagesAreReportedNotRead) {
  {
    auto file = Create("d.mdx");
    file->CreateTag("K", "K", 0, 'C', 10);
    // 200 keys of 10 bytes, at 63 per page, need more than one level, so the root has child
    // pointers.
    for (int i = 0; i < 200; ++i) Insert(*file, "K" + std::to_string(i), i + 1);
    file->ShutIndexFile();
  }
  const std::vector<uint8_t> good = Bytes("d.mdx");
  // The first word of the tag header (block 4) is the root's block number.
  const uint32_t root = DecodeLE32(&good[4 * 512]);
  struct Case {
    const char* what;
    size_t offset;
    std::vector<uint8_t> bytes;
  };
  const Case cases[] = {
      {"root beyond the end", 4 * 512, {0xFF, 0xFF, 0, 0}},
      {"root on the file header", 4 * 512, {0, 0, 0, 0}},
      {"tag header page beyond the end", 512 + 32, {0x00, 0x10, 0, 0}},
      {"child pointer beyond the end", size_t(root) * 512 + 8, {0xFF, 0xFF, 0xFF, 0x0F}},
      {"impossible entry count", size_t(root) * 512, {0xFF, 0x00}},
      {"zero key length", 4 * 512 + 12, {0, 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    {
      // Each case restores the good bytes first, so only one field is damaged at a time.
      std::ofstream out(Path("d.mdx"), std::ios::binary | std::ios::trunc);
      out.write(reinterpret_cast<const char*>(good.data()), std::streamsize(good.size()));
    }
    Patch("d.mdx", c.offset, c.bytes);
    try {
      auto file = Open("d.mdx", pfReadOnly);
      Walk(*file);
      FAIL() << "damage not noticed";
    } catch (const EDbfError& e) {
      EXPECT_NE(std::string(e.what()).find("Invalid index file"), std::string::npos) << e.what();
    }
  }
  // A file cut short inside a page: the short read is an error too.
  fs::resize_file(Path("d.mdx"), good.size() - 100);
  {
    std::ofstream out(Path("d.mdx"), std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(good.data()), std::streamsize(good.size() - 100));
  }
  EXPECT_THROW(
      {
        auto file = Open("d.mdx", pfReadOnly);
        Walk(*file);
      },
      EDbfError);
}

// Language 88 stores a, A, b (records 3, 2, 1) in that order. Every later handle reads that same
// order.
TEST_F(IndexFileTest, CollationMismatchMakesTheIndexReadOnly) {
  {
    auto file = Create("l.mdx", xBaseVII, 88);
    file->CreateTag("K", "K", 0, 'C', 4);
    Insert(*file, "b", 1);
    Insert(*file, "A", 2);
    Insert(*file, "a", 3);
    EXPECT_EQ(Walk(*file), (std::vector<int32_t>{3, 2, 1}));  // a, A, b by DBWINWE0
  }
  // The same driver: editable. Another driver, no handler: readable in its own order, not editable.
  EXPECT_FALSE(Open("l.mdx", pfExclusiveOpen, 88)->ForcedReadOnly());
  auto other = Open("l.mdx", pfExclusiveOpen, 87);
  EXPECT_TRUE(other->ForcedReadOnly());
  EXPECT_FALSE(other->EditingAllowed());
  EXPECT_EQ(other->TagCount(), 1);
  // A handle forced read-only still walks the tag in the order stored in the file.
  EXPECT_EQ(Walk(*other), (std::vector<int32_t>{3, 2, 1}));
  other.reset();
  // A handler decides: not open, or binary.
  auto handled = std::make_unique<TIndexFile>(nullptr);
  handled->AssignFileName(Path("l.mdx"));
  handled->SetPagedMode(pfExclusiveOpen);
  handled->SetTableLanguage(87, xBaseVII);
  TDbfLocaleError seen = leNone;
  // The handler sees leNotAvailable for language 87. Choosing lsNotOpen closes the index
  // (ForcedClose) and leaves no tags.
  handled->SetOnLocaleError([&](TDbfLocaleError e, TDbfLocaleErrorSolution& s) {
    seen = e;
    s = lsNotOpen;
  });
  handled->OpenNdxOrMdx();
  EXPECT_EQ(seen, leNotAvailable);
  EXPECT_TRUE(handled->ForcedClose());
  EXPECT_EQ(handled->TagCount(), 0);
  handled.reset();
  // Binary comparison, the handler's choice, takes "a" before "A" for keys out of order:
  // the walk follows the file's order, and no damage is seen where none is.
  auto binary = std::make_unique<TIndexFile>(nullptr);
  binary->AssignFileName(Path("l.mdx"));
  binary->SetPagedMode(pfExclusiveOpen);
  binary->SetTableLanguage(87, xBaseVII);
  binary->SetOnLocaleError([](TDbfLocaleError, TDbfLocaleErrorSolution& s) { s = lsBinary; });
  binary->OpenNdxOrMdx();
  // In byte order "A" (0x41) comes before "a" (0x61), so the stored order a, A is out of order for
  // this collation. The walk still follows the file and raises nothing.
  EXPECT_EQ(binary->Collation(), BinaryCollation());
  EXPECT_EQ(Walk(*binary), (std::vector<int32_t>{3, 2, 1}));
}

// In a child process whose file size limit is low: pages cannot all be written.
// Exits 3 when the failure is raised as EDbfWriteError naming the index file.
[[noreturn]] void WriteBeyondTheSizeLimit(const std::string& path) {
  // With SIGXFSZ ignored, a write past the size limit fails with an error return instead of ending
  // the process.
  signal(SIGXFSZ, SIG_IGN);
  TIndexFile file(nullptr);
  file.AssignFileName(path);
  file.SetPagedMode(pfExclusiveCreate);
  file.OpenNdxOrMdx();
  // 100-byte keys fit only a few to a page, so 200 inserts need many new pages.
  file.CreateTag("K", "K", 0, 'C', 100);
  // The limit is set only after creation. The new file already holds 4096 bytes (header, tag
  // header page and root page), leaving room under 5120 for one more 1024-byte page.
  struct rlimit limit {};
  limit.rlim_cur = limit.rlim_max = 5 * 1024;
  setrlimit(RLIMIT_FSIZE, &limit);
  try {
    for (int i = 0; i < 200; ++i) {
      std::string key = file.PadKeyText("K" + std::to_string(i));
      file.SetCurrentKey(reinterpret_cast<const uint8_t*>(key.data()));
      file.SetOperationRecNo(i + 1);
      file.InsertUserKey();
    }
    file.ShutIndexFile();
  } catch (const EDbfWriteError& e) {
    // Exit code 3 means a write error naming this path, 5 a write error naming another file, 4 any
    // other exception, and 0 no error. _Exit skips destructors, so the file is never shut.
    std::_Exit(e.FileName() == path ? 3 : 5);
  } catch (...) {
    std::_Exit(4);
  }
  std::_Exit(0);
}

TEST_F(IndexFileTest, WriteFailureRaisesWriteError) {
  // EXPECT_EXIT runs the function in a child, so the size limit and the ignored signal never reach
  // the test process.
  EXPECT_EXIT(WriteBeyondTheSizeLimit(Path("w.mdx")), ::testing::ExitedWithCode(3), "");
}

TEST_F(IndexFileTest, TwoSharedHandlesSeeEachOthersChanges) {
  {
    auto file = Create("s.mdx");
    file->CreateTag("K", "K", 0, 'C', 60);
  }
  auto a = Open("s.mdx", pfReadWriteOpen);
  auto b = Open("s.mdx", pfReadWriteOpen);
  std::vector<int32_t> expected;
  // Keys count down from K1000 to K0701, and each sorts before the one before it. So each new
  // record number goes to the front of the expected order. Even i inserts through b and odd i
  // through a.
  for (int i = 0; i < 300; ++i) {
    // Keys in descending text order, alternating between the handles: every insert
    // lands at the front and the trees split under both.
    char key[8];
    std::snprintf(key, sizeof key, "K%04d", 1000 - i);
    Insert(i % 2 ? *a : *b, key, i + 1);
    expected.insert(expected.begin(), i + 1);
  }
  EXPECT_EQ(Walk(*a), expected);
  EXPECT_EQ(Walk(*b), expected);
  // A removal through one handle is seen by the other.
  std::string key = b->PadKeyText("K0900");
  b->SetCurrentKey(reinterpret_cast<const uint8_t*>(key.data()));
  b->SetOperationRecNo(101);
  EXPECT_TRUE(b->RemoveUserKey());
  expected.erase(std::find(expected.begin(), expected.end(), 101));
  EXPECT_EQ(Walk(*a), expected);
  a->ShutIndexFile();
  b->ShutIndexFile();
  // The temporary handle opens exclusively, which only works once both shared handles are shut.
  EXPECT_EQ(Walk(*Open("s.mdx")), expected);
}

// Counts the pages a shared handle reads.
class TCountingIndexFile : public TIndexFile {
 public:
  TCountingIndexFile() : TIndexFile(nullptr) {}
  // Counts every page this handle fetches and passes the call on unchanged.
  int32_t FetchPage(int32_t n, uint8_t* buffer) override {
    ++Reads;
    return TIndexFile::FetchPage(n, buffer);
  }
  int Reads = 0;
};

TEST_F(IndexFileTest, ASharedSearchReadsOnlyThePagesItPasses) {
  {
    auto file = Create("d.mdx");
    // 3000 keys at 15 per page give a tree at least three levels deep.
    file->CreateTag("K", "K", 0, 'C', 60);  // 15 keys a page: a deep tree from few keys
    for (int i = 0; i < 3000; ++i) {
      char key[16];
      std::snprintf(key, sizeof key, "K%04d", i);
      Insert(*file, key, i + 1);
    }
  }
  TCountingIndexFile file;
  file.AssignFileName(Path("d.mdx"));
  file.SetPagedMode(pfReadWriteOpen);
  file.SetTableLanguage(0, xBaseIV);
  file.OpenNdxOrMdx();
  int height = 0;
  // Counts levels by following Child() from the root down to a leaf.
  for (TIndexPage* p = file.Root(); p; p = p->Child()) ++height;
  ASSERT_GE(height, 3);
  for (int i : {0, 1234, 2999}) {
    char key[8];
    std::snprintf(key, sizeof key, "K%04d", i);
    const std::string padded = file.PadKeyText(key);
    file.SetCurrentKey(reinterpret_cast<const uint8_t*>(padded.data()));
    file.SetOperationRecNo(-2);
    // The count is reset before each search, so it measures that search alone.
    file.Reads = 0;
    // A result of 0 comes with the cursor on the key's entry, whose record number is i + 1.
    EXPECT_EQ(file.FindKeyPosition(false), 0) << key;
    EXPECT_EQ(file.EntryRecordNumber(), i + 1) << key;
    // The tag header and one page a level.
    EXPECT_EQ(file.Reads, height + 1) << key;
  }
  // A walk still sees every entry in order.
  std::vector<int32_t> expected(3000);
  for (int i = 0; i < 3000; ++i) expected[size_t(i)] = i + 1;
  EXPECT_EQ(Walk(file), expected);
}

// Ten one-letter keys, a to j, go to records 1 to 10 and fit in a single leaf. So sequence number
// n is record n.
TEST_F(IndexFileTest, SequenceNumbersFollowThePath) {
  auto file = Create("q.ndx");
  file->CreateTag("K", "K", 0, 'C', 4);
  for (int i = 0; i < 10; ++i) Insert(*file, std::string(1, char('a' + i)), i + 1);
  file->GoToFirstEntry();
  EXPECT_EQ(file->EntrySequenceNumber(), 0);
  ASSERT_TRUE(file->StepForwardEntry());
  EXPECT_EQ(file->EntrySequenceNumber(), 1);
  file->GoToSequenceNumber(4);
  EXPECT_EQ(file->EntryRecordNumber(), 4);
  EXPECT_EQ(file->TagEntryCount(), 10);  // one full leaf: exact
  file->GoToLastEntry();
  // At the last entry the sequence number is 0x7FFFFFFF, the largest int32_t, not 10.
  EXPECT_EQ(file->EntrySequenceNumber(), 0x7FFFFFFF);
}

TEST_F(IndexFileTest, AnotherTagParksTheRangeAndGivesItBack) {
  auto file = Create("g.mdx");
  file->CreateTag("A", "A", 0, 'C', 4);
  for (int i = 0; i < 5; ++i) Insert(*file, std::string(1, char('a' + i)), i + 1);
  file->CreateTag("B", "B", 0, 'C', 4);
  file->SelectTagByName("A");
  // Limit tag A to its entries 1..3, as the cursor layer does for a key range.
  TIndexPage* root = file->Root();
  root->LowPage = root->HighPage = root->PageNo();
  root->LowIndex = 1;
  root->HighIndex = 3;
  file->SetRangeActive(true);
  EXPECT_EQ(Walk(*file), (std::vector<int32_t>{2, 3, 4}));
  // Selecting tag B parks A's range. The range turns off, ParkedTag holds A's index 0, and the
  // root page object captured above has its limits cleared.
  file->SelectTagByName("B");
  EXPECT_FALSE(file->RangeActive());
  EXPECT_EQ(file->ParkedTag(), 0);
  EXPECT_EQ(root->LowPage, 0);
  // Reselecting A restores the parked limits and empties ParkedTag (−1), so the same three records
  // come back.
  file->SelectTagByName("A");
  EXPECT_TRUE(file->RangeActive());
  EXPECT_EQ(file->ParkedTag(), -1);
  EXPECT_EQ(Walk(*file), (std::vector<int32_t>{2, 3, 4}));
}

// Surrounding blanks are trimmed and text is upper-cased, except inside single- or double-quoted
// literals.
TEST(IndexDef, ExpressionsAreUpperCasedOutsideStringLiterals) {
  TDbfIndexDef def;
  def.SetSortField("  upper(nev) + 'kft' + \"bt.\"  ");
  EXPECT_EQ(def.SortField(), "UPPER(NEV) + 'kft' + \"bt.\"");
  def.SetIndexFile(" kod ");
  EXPECT_EQ(def.IndexFile(), "KOD");
  TDbfIndexDef copy;
  // Assign copies the expression. FromFile stays false, as on the source, which was never read
  // from a file.
  copy.Assign(def);
  EXPECT_EQ(copy.SortField(), def.SortField());
  EXPECT_FALSE(copy.FromFile());
}

}  // namespace
}  // namespace dbf
