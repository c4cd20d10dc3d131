// The delivered set made in a temporary directory and reopened through every table
// component of the program; fields binding across kinds; the shared data module.
#include <gtest/gtest.h>

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <set>
#include <sstream>
#include <string>

#include "app/data/data_module.h"
#include "app/data/delivered_data.h"
#include "app/data/delivered_set.h"
#include "app/data/index_rebuild.h"
#include "app/data/table_factory.h"
#include "app/data/table_layouts.h"
#include "platform/dataset/format_settings.h"
#include "tests/support/table_dir.h"

namespace app {
namespace {

namespace fs = std::filesystem;
using platform::TField;

// Lowers each byte on its own. The cast to unsigned char keeps bytes above 0x7F from reaching
// std::tolower as negative values, which it does not accept. The tests use it to compare tag names
// and master field names without regard to case; the bytes of multibyte letters are not meant to
// change.
std::string Lower(std::string s) {
  for (auto& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

// Walks the text one sequence at a time. The lead byte gives the sequence length, and every
// following byte must be a continuation byte (10xxxxxx). For example, "é" is C3 A9: C3 >> 5 is 6,
// so n is 2, and A9 & 0xC0 is 0x80, so it passes. A lone C3 at the end fails the length check.
// Overlong forms are not rejected; the check only proves that a cut text did not end inside a
// character.
bool ValidUtf8(const std::string& s) {
  for (size_t i = 0; i < s.size();) {
    auto c = static_cast<unsigned char>(s[i]);
    // Below 0x80 is one byte, 110xxxxx two, 1110xxxx three, 11110xxx four. Any other lead gives 0:
    // a continuation byte standing first, or F8..FF.
    size_t n = c < 0x80 ? 1 : (c >> 5) == 6 ? 2 : (c >> 4) == 14 ? 3 : (c >> 3) == 30 ? 4 : 0;
    // A sequence whose lead promises more bytes than remain is a character cut at the end.
    if (n == 0 || i + n > s.size()) return false;
    for (size_t k = 1; k < n; ++k)
      if ((static_cast<unsigned char>(s[i + k]) & 0xC0) != 0x80) return false;
    i += n;
  }
  return true;
}

// A fresh directory that the relative path ".\" of every component resolves to.
class DataModelTest : public ::testing::Test {
 protected:
  // Each test starts in a directory holding none of the files of an earlier test.
  void SetUp() override {
    dir_ = kv_test::UseFreshTableDir("kv-datamodel");
  }
  // Removes the directory with everything the test made, including the work folder.
  void TearDown() override { kv_test::DropTableDir(dir_); }

  // Makes the set in dir_ and its work files in dir_/work. The result lists the paths it created
  // and the ones it found and kept, so a second run can be checked against the first.
  DeliveredSetResult MakeSet() { return CreateDeliveredSet(dir_.string(), (dir_ / "work").string()); }

  // Makes every component of one form or module, in declaration order; a detail
  // component finds its master's data source "Datasource1" on the form's table1.
  static void MakeAll(const std::string& ownerClass, TComponentOwner& owner) {
    // Only the components of one owner class are made. Declaration order matters: table1 must
    // exist before a detail component that looks up "Datasource1".
    for (const auto& c : AllComponents()) {
      if (c.owner != ownerClass) continue;
      dbf::TDbfTable& t = MakeTable(c.owner, c.name, owner);
      // The guard keeps an owner that already has a "Datasource1" from being given a second one
      // over table1.
      if (c.name == "table1" && !owner.FindDataSource("Datasource1")) owner.AddDataSource("Datasource1", &t);
    }
  }

  // Reset in SetUp for every test; removed again in TearDown.
  fs::path dir_;
};

// A plain table over a file of the set, with the fields the file holds.
struct PlainTable {
  // Opened over ".\\", the same relative folder the components use, so it sees the files the set
  // made in dir_.
  dbf::TDbfTable table;
  explicit PlainTable(const std::string& file) {
    table.SetFilePath(".\\");
    table.SetTableName(file);
    table.Open();
  }
};

TEST_F(DataModelTest, DeliveredSetHoldsEveryTableInItsStoredLayoutAndIsNeverOverwritten) {
  DeliveredSetResult made = MakeSet();
  // Sixteen table files and three work files: the backup script and two sounds.
  EXPECT_EQ(made.created.size(), 16u + 3u);
  EXPECT_TRUE(made.kept.empty());
  for (const char* work : {"mentes.sh", "start.wav", "vege.wav"}) EXPECT_TRUE(fs::exists(dir_ / "work" / work)) << work;

  // Every layout is checked against the file the set made from it.
  for (const TableLayout& layout : AllTableLayouts()) {
    SCOPED_TRACE(layout.fileName);
    PlainTable p(layout.fileName);
    EXPECT_EQ(p.table.TableLevel(), layout.level);
    const dbf::TDbfFieldDefs& defs = *p.table.TableFieldDefs();
    // The count must match exactly, so the file holds no field that the layout lacks.
    ASSERT_EQ(defs.Count(), static_cast<int>(layout.fields.size()));
    bool memo = false;
    for (const FieldLayout& f : layout.fields) {
      const dbf::TDbfFieldDef* def = defs.FindFieldDef(f.name);
      ASSERT_NE(def, nullptr) << f.name;
      EXPECT_EQ(def->NativeFieldType(), f.type) << f.name;
      EXPECT_EQ(def->Size(), f.length) << f.name;
      // Only numeric ('N') fields carry decimals worth comparing.
      if (f.type == 'N') {
        EXPECT_EQ(def->Precision(), f.decimals) << f.name;
      }
      memo = memo || f.type == 'M';
    }
    fs::path stem = dir_ / fs::path(layout.fileName).stem();
    // A memo file exists exactly when the layout has a memo field. Either spelling of the
    // extension is accepted.
    EXPECT_EQ(fs::exists(stem.string() + ".dbt") || fs::exists(stem.string() + ".DBT"), memo);
    // Every table gets its index file, whether or not it has memo fields.
    EXPECT_TRUE(fs::exists(stem.string() + ".mdx") || fs::exists(stem.string() + ".MDX"));
    // Only the name-day calendar (one record per day, leap day included) and the towns come
    // filled; every other table comes empty.
    int expected = layout.fileName == "naptar1.dbf" ? 366
                   : layout.fileName == "varosok.dbf" ? static_cast<int>(DeliveredTowns().size())
                                                      : 0;
    EXPECT_EQ(p.table.RecordCount(), expected);
  }

  // A changed table and a changed script survive a second run.
  {
    PlainTable p("System.DBF");
    // A record the user added, which the second run must not drop.
    p.table.Append();
    p.table.FieldByName("AKTEV")->SetAsString("2011");
    p.table.Post();
  }
  { std::ofstream(dir_ / "work" / "mentes.sh") << "# mine\n"; }
  // Nothing is created the second time: all nineteen files are reported as kept.
  DeliveredSetResult again = MakeSet();
  EXPECT_TRUE(again.created.empty());
  EXPECT_EQ(again.kept.size(), 16u + 3u);
  PlainTable settings("System.DBF");
  // Still the one record written above, so the settings table was not made again.
  EXPECT_EQ(settings.table.RecordCount(), 1);
  EXPECT_EQ(settings.table.FieldByName("AKTEV")->AsString(), "2011");
  std::ifstream script(dir_ / "work" / "mentes.sh");
  std::string first;
  std::getline(script, first);
  EXPECT_EQ(first, "# mine");
}

// FNV-1a of a text: a fingerprint of what an earlier version delivered.
uint64_t Fingerprint(const std::string& text) {
  // The FNV-1a 64-bit offset basis and prime. Each byte is XORed in and then multiplied by the
  // prime, modulo 2^64. The empty text gives the basis itself.
  uint64_t hash = 14695981039346656037ull;
  for (unsigned char c : text) hash = (hash ^ c) * 1099511628211ull;
  return hash;
}

// A backup script left as an earlier version delivered it (the first wrote through a link at
// the archive's name, the second through a link swapped in for its temporary file, and named
// its archive whether or not the program still held the invoices) is replaced by the current
// one; a changed one stays (above). The earlier texts are exactly as they were delivered.
TEST_F(DataModelTest, AnEarlierDeliveredBackupScriptIsReplaced) {
  MakeSet();
  const fs::path script = dir_ / "work" / "mentes.sh";
  std::stringstream current;
  current << std::ifstream(script, std::ios::binary).rdbuf();
  // Right after the set is made, the script is byte for byte the current text.
  EXPECT_EQ(current.str(), BackupScriptText(".."));
  const std::vector<std::string> earlier = EarlierBackupScriptTexts("..");
  ASSERT_EQ(earlier.size(), 2u);
  EXPECT_EQ(earlier[0], EarlierBackupScriptText(".."));
  // A changed script is kept (previous test), so an earlier one is recognised only by its exact
  // bytes. The fingerprints fail the test if either earlier text is edited, because an edited text
  // would no longer match what users actually have on disk.
  EXPECT_EQ(Fingerprint(earlier[0]), 2373431786620149500u) << "the first delivered script changed";
  EXPECT_EQ(Fingerprint(earlier[1]), 13173532337503125617u) << "the second delivered script changed";
  for (const std::string& text : earlier) {
    // Puts each earlier text back, in binary mode so the bytes are exactly as delivered.
    std::ofstream(script, std::ios::binary) << text;
    DeliveredSetResult again = MakeSet();
    // Only the script is reported created; every other file is kept.
    EXPECT_EQ(again.created, (std::vector<std::string>{script.string()}));
    std::stringstream replaced;
    replaced << std::ifstream(script, std::ios::binary).rdbuf();
    EXPECT_EQ(replaced.str(), BackupScriptText(".."));
    // The replacement must stay runnable by its owner.
    EXPECT_NE(fs::status(script).permissions() & fs::perms::owner_exec, fs::perms::none);
    // Exactly the three delivered files remain in work: the replacement leaves no temporary file
    // behind.
    EXPECT_EQ(std::distance(fs::directory_iterator(dir_ / "work"), fs::directory_iterator()), 3);
  }
}

TEST_F(DataModelTest, NameDayCalendarHas366DaysInDayOrderCutAtCharacterBoundaries) {
  MakeSet();
  TComponentOwner owner;
  dbf::TDbfTable& t = MakeTable("Tnaptar", "table1", owner);
  owner.OpenAtCreation();
  ASSERT_TRUE(t.Active());
  // A component's field takes the component's name as a prefix, while FieldByName still finds it
  // by the stored name.
  EXPECT_EQ(t.FieldByName("KOD")->Name(), "table1KOD");
  std::vector<std::string> codes;
  std::map<std::string, std::string> names;
  for (t.First(); !t.Eof(); t.Next()) {
    codes.push_back(t.FieldByName("KOD")->AsString());
    std::string nev = t.FieldByName("NEV")->AsString();
    // NEV holds 25 bytes. A name is cut to fit, yet must remain valid UTF-8.
    EXPECT_LE(nev.size(), 25u);
    EXPECT_TRUE(ValidUtf8(nev)) << nev;
    names[codes.back()] = nev;
  }
  ASSERT_EQ(codes.size(), 366u);
  EXPECT_EQ(codes.front(), "01.01");
  // Index 59 is the sixtieth day: 31 days of January plus 28 of February come before it, so the
  // leap day sits in its place.
  EXPECT_EQ(codes[59], "02.29");
  EXPECT_EQ(codes.back(), "12.31");
  // "MM.DD" codes sort as text in day order. Strictly increasing also means no day appears twice.
  for (size_t i = 1; i < codes.size(); ++i) EXPECT_LT(codes[i - 1], codes[i]);
  EXPECT_EQ(names["01.01"], "Fruzsina");
  EXPECT_EQ(names["02.14"], "Bálint, Valentin");
  EXPECT_EQ(names["08.20"], "István");
  EXPECT_EQ(names["12.24"], "Ádám, Éva");
  // Names longer than the field lose whole characters only.
  for (const NameDayRow& r : DeliveredNameDays()) {
    const std::string& stored = names[r.kod];
    // The stored name must be a prefix of the full name: cutting only drops bytes from the end.
    EXPECT_EQ(r.nev.compare(0, stored.size(), stored), 0) << r.kod;
    if (r.nev.size() > 25) {
      // A cut at 25 bytes can drop at most three bytes of a partial character (a UTF-8 character
      // has at most four). So at least 22 bytes remain, as when a three-byte letter starts at byte
      // 24.
      EXPECT_GE(stored.size(), 22u) << r.kod;
    }
  }
}

TEST_F(DataModelTest, EveryComponentOpensItsTableAndBindsEveryDeclaredField) {
  MakeSet();
  std::set<std::string> owners;
  // A set, so each owner class is made once even though it has several components.
  for (const auto& c : AllComponents()) owners.insert(c.owner);
  std::set<std::string> filesOpened;
  for (const std::string& ownerClass : owners) {
    TComponentOwner owner;
    // All components of the owner are made before any is examined, so masters exist when details
    // are checked.
    MakeAll(ownerClass, owner);
    for (const auto& c : AllComponents()) {
      if (c.owner != ownerClass) continue;
      SCOPED_TRACE(c.owner + "." + c.name);
      dbf::TDbfTable* t = owner.FindTable(c.name);
      ASSERT_NE(t, nullptr);
      // The owner maps each table back to the very declaration entry it was built from, checked by
      // address.
      ASSERT_EQ(owner.DeclarationOf(*t), &c);
      // Making a component does not open it; the Open below is the first.
      EXPECT_FALSE(t->Active());
      // Only declarations marked autoCreate may make a missing file at open.
      EXPECT_EQ(t->OpenMode(), c.autoCreate ? dbf::omAutoCreate : dbf::omNormal);
      EXPECT_EQ(t->Filter(), c.filter);
      // One index definition for each declared tag.
      EXPECT_EQ(t->IndexDefs().Count(), static_cast<int32_t>(c.tags.size()));
      ASSERT_NO_THROW(t->Open());
      filesOpened.insert(c.fileName);
      EXPECT_EQ(t->FilePath(), ".\\");
      EXPECT_EQ(t->FieldCount(), static_cast<int32_t>(c.fields.size()));
      for (const DeclaredField& d : c.fields) {
        TField* f = t->FindField(d.name);
        ASSERT_NE(f, nullptr) << d.name;
        EXPECT_EQ(f->Name(), c.name + d.name);
        EXPECT_EQ(f->DataType(), d.kind) << d.name;
        // Calculated fields have no place in the record (FieldNo -1). Stored ones are numbered
        // from 1.
        if (d.calculated)
          EXPECT_EQ(f->FieldNo(), -1) << d.name;
        else
          EXPECT_GT(f->FieldNo(), 0) << d.name;
        // Only strings carry a declared size, and only floats with decimals carry a precision
        // worth comparing.
        if (d.kind == platform::ftString) {
          EXPECT_EQ(f->Size(), d.size) << d.name;
        }
        if (d.kind == platform::ftFloat && d.precision > 0) {
          EXPECT_EQ(f->Precision(), d.precision) << d.name;
        }
        EXPECT_EQ(f->DisplayFormat(), d.displayFormat) << d.name;
      }
      if (!c.masterSource.empty()) {
        // A detail's master is the owner's data source of that name. The link field is KOD in any
        // case.
        EXPECT_EQ(t->MasterSource(), owner.FindDataSource(c.masterSource));
        EXPECT_EQ(Lower(t->MasterFields()), "kod");
      }
    }
  }
  // Together the components reach all sixteen tables of the set.
  EXPECT_EQ(filesOpened.size(), 16u);
}

// A field added to a layout after tables were made with it: a component's first open of an
// older table gives the table the field, keeping its records; while another handle has the
// table open it cannot be rewritten, and the component opens it without the field.
TEST_F(DataModelTest, AFieldOlderTablesLackIsAddedAtOpenOrDeclaredOnlyWhereTheFileHasIt) {
  MakeSet();
  const TableLayout& current = TableLayoutOf("mszkifej.dbf");
  const FieldLayout* added = current.Field("KEREKITVE");
  ASSERT_NE(added, nullptr);
  EXPECT_TRUE(added->optional);
  TableLayout older = current;
  // The older layout is the current one without its optional fields: a table as made before those
  // fields existed.
  std::erase_if(older.fields, [](const FieldLayout& f) { return f.optional; });
  // Removes the table with its index and memo files, so CreateTableFile starts from nothing.
  const auto remake = [&](const TableLayout& layout) {
    for (const char* ext : {".dbf", ".mdx", ".dbt"}) fs::remove(dir_ / (std::string("mszkifej") + ext));
    CreateTableFile(layout, dir_.string());
  };
  TComponentOwner owner;
  dbf::TDbfTable& headers = MakeTable("Teladasok", "table1", owner);
  const struct {
    const char* kind;
    bool newer, inUse, given;
  } cases[] = {{"older table", false, false, true},
               {"older table in use elsewhere", false, true, false},
               {"newer table", true, false, true},
               {"older table again", false, false, true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.kind);
    remake(c.newer ? current : older);
    {
      // A record written before, by a handle of its own.
      dbf::TDbfTable before;
      // A handle of its own, closed before the component opens, writes the record an older program
      // left.
      before.SetFilePath(dir_.string() + "/");
      before.SetTableName("mszkifej.dbf");
      before.Open();
      before.Append();
      before.FieldByName("KOD")->SetAsString("2010-00001");
      before.Post();
      before.Close();
    }
    dbf::TDbfTable elsewhere;
    // While this handle is open the component cannot rewrite the file and must open it as it
    // stands.
    if (c.inUse) {
      elsewhere.SetFilePath(dir_.string() + "/");
      elsewhere.SetTableName("mszkifej.dbf");
      elsewhere.Open();
    }
    ASSERT_NO_THROW(headers.Open());
    TField* rounded = headers.FindField("KEREKITVE");
    // The component declares the field only when the opened file has it.
    EXPECT_EQ(rounded != nullptr, c.given);
    headers.First();
    // The record written before survives the rewrite that adds the field.
    EXPECT_EQ(headers.FieldByName("KOD")->AsString(), "2010-00001");
    headers.Append();
    headers.FieldByName("KOD")->SetAsString("2010-00002");
    // Without the field the append still works; the value is simply not stored.
    if (rounded) rounded->SetAsBoolean(true);
    headers.Post();
    headers.Close();
    // Closed before the reopen, so the next open does not meet the other handle.
    if (c.inUse) elsewhere.Close();
    headers.Open();
    headers.Last();
    EXPECT_EQ(headers.FieldByName("KOD")->AsString(), "2010-00002");
    if (c.given) {
      EXPECT_TRUE(headers.FieldByName("KEREKITVE")->AsBoolean());
      // An added field is bound like a declared one, with the component's prefix.
      EXPECT_EQ(headers.FieldByName("KEREKITVE")->Name(), "table1KEREKITVE");
    }
    headers.Close();
  }
}

// Giving an older table its fields says how it went: added; nothing lacked (also a table not
// made yet); in use elsewhere; or not written for a full disk, with the engine's reason and the
// table as it was, which gets the fields once there is room.
TEST_F(DataModelTest, AddingTheFieldsOlderTablesLackSaysWhyItWasNotDone) {
  MakeSet();
  TableLayout older = TableLayoutOf("mszkifej.dbf");
  std::erase_if(older.fields, [](const FieldLayout& f) { return f.optional; });
  const std::string folder = dir_.string() + "/";
  // Makes an older table with one record, written through a handle of its own.
  const auto remake = [&] {
    for (const char* ext : {".dbf", ".mdx", ".dbt"}) fs::remove(dir_ / (std::string("mszkifej") + ext));
    CreateTableFile(older, folder);
    dbf::TDbfTable before;
    before.SetFilePath(folder);
    before.SetTableName("mszkifej.dbf");
    before.Open();
    before.Append();
    before.FieldByName("KOD")->SetAsString("2010-00001");
    before.Post();
  };
  // Opens a fresh handle, checks that the record survived whatever happened, and returns how many
  // fields the file now stores.
  const auto storedFields = [&] {
    dbf::TDbfTable t;
    t.SetFilePath(folder);
    t.SetTableName("mszkifej.dbf");
    t.Open();
    t.First();
    EXPECT_EQ(t.FieldByName("KOD")->AsString(), "2010-00001");
    return t.FieldDefs().Count();
  };
  const int olderCount = static_cast<int>(older.fields.size());

  remake();
  {
    dbf::TDbfTable elsewhere;
    elsewhere.SetFilePath(folder);
    elsewhere.SetTableName("mszkifej.dbf");
    elsewhere.Open();
    std::string reason;
    // Another handle has the file open, so nothing is rewritten, and the reason names the table.
    EXPECT_EQ(AddMissingFields(TableLayoutOf("mszkifej.dbf"), folder, &reason), TFieldsAdded::kInUse);
    EXPECT_NE(reason.find("mszkifej.dbf"), std::string::npos) << reason;
  }
  EXPECT_EQ(storedFields(), olderCount);

  {
    // A disk with no room for the rewritten table: the file size limit, less than its header.
    struct TSmallFiles {
      // Lowers the soft file size limit to 1024 bytes; the hard limit stays, so the old value can
      // be restored. SIGXFSZ is ignored, so a write past the limit fails with an error instead of
      // ending the test process.
      TSmallFiles() {
        ::getrlimit(RLIMIT_FSIZE, &saved);
        previous = std::signal(SIGXFSZ, SIG_IGN);
        struct rlimit small = saved;
        small.rlim_cur = 1024;
        ::setrlimit(RLIMIT_FSIZE, &small);
      }
      // Restores the limit and the signal handler, so later writes in this process are not cut
      // short.
      ~TSmallFiles() {
        ::setrlimit(RLIMIT_FSIZE, &saved);
        std::signal(SIGXFSZ, previous);
      }
      struct rlimit saved {};
      void (*previous)(int) = nullptr;
    };
    std::string reason;
    TFieldsAdded outcome;
    {
      TSmallFiles full;
      // The limit holds only for this call; its scope closes before the file is read back.
      outcome = AddMissingFields(TableLayoutOf("mszkifej.dbf"), folder, &reason);
    }
    // A failed write leaves the table as it was and gives the engine's reason.
    EXPECT_EQ(outcome, TFieldsAdded::kNotWritten);
    EXPECT_FALSE(reason.empty());
  }
  EXPECT_EQ(storedFields(), olderCount);

  // With room again, the same call succeeds and adds the one optional field.
  EXPECT_EQ(AddMissingFields(TableLayoutOf("mszkifej.dbf"), folder), TFieldsAdded::kAdded);
  EXPECT_EQ(storedFields(), olderCount + 1);
  // Called again, it finds nothing lacking: adding is idempotent.
  EXPECT_EQ(AddMissingFields(TableLayoutOf("mszkifej.dbf"), folder), TFieldsAdded::kNoneLacked);
  for (const char* ext : {".dbf", ".mdx", ".dbt"}) fs::remove(dir_ / (std::string("mszkifej") + ext));
  // A table not made yet also lacks nothing, and the call does not create it.
  EXPECT_EQ(AddMissingFields(TableLayoutOf("mszkifej.dbf"), folder), TFieldsAdded::kNoneLacked);
  EXPECT_FALSE(fs::exists(dir_ / "mszkifej.dbf"));
}

// An older table whose index file lost its tags is read-only: the open that would give
// it the new field rewrites nothing (the rewrite would drop the index and the table's mark
// of it), and the open says which index is damaged, so that it is rebuilt first.
TEST_F(DataModelTest, AnOlderTableWhoseIndexLostItsTagsIsNotRewrittenAtItsOpen) {
  MakeSet();
  TableLayout older = TableLayoutOf("mszkifej.dbf");
  std::erase_if(older.fields, [](const FieldLayout& f) { return f.optional; });
  for (const char* ext : {".dbf", ".mdx", ".dbt"}) fs::remove(dir_ / (std::string("mszkifej") + ext));
  CreateTableFile(older, dir_.string());
  // Truncates the index file to zero bytes, an index with no tags.
  std::ofstream(dir_ / "mszkifej.mdx", std::ios::binary | std::ios::trunc).flush();
  // Snapshot of every regular file's bytes, to prove afterwards that the failed open wrote, added
  // or removed nothing.
  std::map<std::string, std::string> before;
  for (const auto& entry : fs::directory_iterator(dir_)) {
    if (!entry.is_regular_file()) continue;
    std::ifstream in(entry.path(), std::ios::binary);
    before[entry.path().filename().string()] = std::string(std::istreambuf_iterator<char>(in), {});
  }
  TComponentOwner owner;
  dbf::TDbfTable& headers = MakeTable("Teladasok", "table1", owner);
  try {
    headers.Open();
    ADD_FAILURE() << "opened";
  } catch (const std::exception& e) {
    // The open must fail in a way from which DamagedIndexFile recovers the full path of the index
    // to rebuild.
    EXPECT_EQ(DamagedIndexFile(e), (dir_ / "mszkifej.mdx").string()) << e.what();
  }
  std::map<std::string, std::string> after;
  for (const auto& entry : fs::directory_iterator(dir_)) {
    if (!entry.is_regular_file()) continue;
    std::ifstream in(entry.path(), std::ios::binary);
    after[entry.path().filename().string()] = std::string(std::istreambuf_iterator<char>(in), {});
  }
  // Compares names and bytes of all files at once, so a new file or a rewrite is caught.
  EXPECT_TRUE(after == before) << "files changed, added or removed";
}

TEST_F(DataModelTest, FieldsBindByNameAcrossKindsAndTextsAreWrittenAndReadWhole) {
  MakeSet();
  const std::string address = "Szentendrei út 123/B, III. emelet 7. ajtó";  // 45 bytes, 41 characters
  const double payday = platform::EncodeDate(2010, 3, 20);
  {
    TComponentOwner list;
    MakeAll("Teladasok", list);
    dbf::TDbfTable& h = *list.FindTable("table1");
    h.Open();
    h.Append();
    h.FieldByName("KOD")->SetAsString("2010-00001");
    // Larger than 32 bits: the value must reach the file whole.
    h.FieldByName("AFA_ERTEK")->SetAsLargeInt(1234567890123LL);
    h.FieldByName("SZAMLFT")->SetAsLargeInt(-42);
    h.FieldByName("KEDVEZMENY")->SetAsInteger(15);
    h.FieldByName("TELJESITVE")->SetAsDateTime(payday);
    h.FieldByName("FIZMOD")->SetAsString("Bankkártya");       // 11 bytes, stored 20
    h.FieldByName("AVCIM")->SetAsString(address);             // stored 50
    h.FieldByName("AVIRSZAM")->SetAsString("H-1234");         // stored 6
    // 19 bytes of "x", then "é" (2 bytes) and "a" make 22. The field holds 20, so "é" would occupy
    // bytes 20 and 21. The cut keeps only whole characters, leaving 19 bytes.
    h.FieldByName("RENDMOD")->SetAsString(std::string(19, 'x') + "éa");  // stored 20: "é" would split
    h.Post();
    // Read back through the same handle, after Post: the texts come back whole.
    EXPECT_EQ(h.FieldByName("AVCIM")->AsString(), address);
    EXPECT_EQ(h.FieldByName("FIZMOD")->AsString(), "Bankkártya");
    EXPECT_EQ(h.FieldByName("RENDMOD")->AsString(), std::string(19, 'x'));
  }
  // Two other owners read the same record through their own declarations, where the fields have
  // other kinds.
  for (const char* ownerClass : {"Tadat", "Tnyomtatasok"}) {
    SCOPED_TRACE(ownerClass);
    TComponentOwner module;
    dbf::TDbfTable& m = MakeTable(ownerClass, "tmszkifej", module);
    // Unfiltered, so a filter the component declares cannot hide the one record.
    m.SetFiltered(false);
    m.Open();
    m.First();
    ASSERT_FALSE(m.Eof());
    // An integer written through one component is read as a float through another.
    EXPECT_EQ(m.FieldByName("AFA_ERTEK")->DataType(), platform::ftFloat);
    EXPECT_DOUBLE_EQ(m.FieldByName("AFA_ERTEK")->AsFloat(), 1234567890123.0);
    EXPECT_DOUBLE_EQ(m.FieldByName("SZAMLFT")->AsFloat(), -42.0);
    EXPECT_DOUBLE_EQ(m.FieldByName("KEDVEZMENY")->AsFloat(), 15.0);
    EXPECT_EQ(m.FieldByName("TELJESITVE")->DataType(), platform::ftDateTime);
    EXPECT_DOUBLE_EQ(m.FieldByName("TELJESITVE")->AsDateTime(), payday);
    EXPECT_EQ(m.FieldByName("AVCIM")->AsString(), address);
    EXPECT_EQ(m.FieldByName("AVIRSZAM")->AsString(), "H-1234");
    EXPECT_EQ(m.FieldByName("FIZMOD")->AsString(), "Bankkártya");
  }
  // The customer table's payment mode fits its widened field through the list's declaration.
  TComponentOwner customers;
  dbf::TDbfTable& u = MakeTable("Tfugyfelek", "table1", customers);
  u.Open();
  u.Append();
  u.FieldByName("KOD")->SetAsString("00001");
  // "Bankkártya" takes 11 bytes. It must come back whole after a close and reopen through the
  // customer component.
  u.FieldByName("FIZMOD")->SetAsString("Bankkártya");
  u.Post();
  u.Close();
  u.Open();
  u.First();
  EXPECT_EQ(u.FieldByName("FIZMOD")->AsString(), "Bankkártya");
}

TEST_F(DataModelTest, FieldsAComponentDoesNotDeclareKeepTheirValuesThroughItsEdits) {
  MakeSet();
  {
    TComponentOwner menu;
    dbf::TDbfTable& t = MakeTable("Tfomenu", "table1", menu);
    // Opens the owner's tables as they would be opened on creation.
    menu.OpenAtCreation();
    t.Append();
    t.FieldByName("AKTEV")->SetAsString("2010");
    t.FieldByName("SZOVEG2")->SetAsString("megmarad");
    t.FieldByName("LOGIKA5")->SetAsBoolean(true);
    t.FieldByName("SZAMLATETELSZAM")->SetAsFloat(12.5);
    t.Post();
  }
  {
    TComponentOwner dialog;
    dbf::TDbfTable& t = MakeTable("Tregisztracio1", "table1", dialog);
    t.Open();
    // The dialog does not declare this field, so it cannot see it.
    EXPECT_EQ(t.FindField("SZOVEG2"), nullptr);
    t.First();
    // Editing through the component rewrites the whole record; fields it does not declare must
    // keep their stored values.
    t.Edit();
    t.FieldByName("AKTEV")->SetAsString("2011");
    t.FieldByName("TULAJDONOS")->SetAsString("Kovács és Társa Kft.");
    t.Post();
  }
  PlainTable p("System.DBF");
  p.table.First();
  EXPECT_EQ(p.table.FieldByName("AKTEV")->AsString(), "2011");
  EXPECT_EQ(p.table.FieldByName("TULAJDONOS")->AsString(), "Kovács és Társa Kft.");
  // The fields that Tregisztracio1 never declared keep what Tfomenu wrote.
  EXPECT_EQ(p.table.FieldByName("SZOVEG2")->AsString(), "megmarad");
  EXPECT_TRUE(p.table.FieldByName("LOGIKA5")->AsBoolean());
  EXPECT_DOUBLE_EQ(p.table.FieldByName("SZAMLATETELSZAM")->AsFloat(), 12.5);
}

TEST_F(DataModelTest, ColourTextsAndLevelFourNumbersRoundTripThroughTheirComponents) {
  MakeSet();
  {
    TComponentOwner form;
    dbf::TDbfTable& t = MakeTable("Tszinbeallitas", "table1", form);
    form.OpenAtCreation();
    t.Append();
    // A 25-character text through a declaration of 12 comes back whole below, so the stored
    // field's width governs, not the declaration.
    t.FieldByName("SZIN01")->SetAsString("clGradientInactiveCaption");  // declared 12
    t.FieldByName("SZIN02")->SetAsString("$00815E3D");
    t.Post();
  }
  TComponentOwner menu;
  dbf::TDbfTable& colours = MakeTable("Tfomenu", "tszinek", menu);
  colours.Open();
  colours.First();
  EXPECT_EQ(colours.FieldByName("SZIN01")->AsString(), "clGradientInactiveCaption");
  EXPECT_EQ(colours.FieldByName("SZIN02")->AsString(), "$00815E3D");
  // The first record of the colour table is numbered 1 by the table itself.
  EXPECT_EQ(colours.FieldByName("ID")->AsInteger(), 1);

  dbf::TDbfTable& sound = MakeTable("Tfomenu", "dbsound", menu);
  sound.Open();
  // A level-4 table whose component declares no ID field.
  EXPECT_EQ(sound.TableLevel(), 4);
  EXPECT_EQ(sound.FindField("ID"), nullptr);
  sound.Append();
  sound.FieldByName("KOD")->SetAsString("START");
  // A nine-digit value must survive a close and reopen as an integer.
  sound.FieldByName("HANGERO")->SetAsInteger(123456789);
  sound.Post();
  sound.Close();
  sound.Open();
  sound.First();
  EXPECT_EQ(sound.FieldByName("HANGERO")->DataType(), platform::ftInteger);
  EXPECT_EQ(sound.FieldByName("HANGERO")->AsInteger(), 123456789);
}

TEST_F(DataModelTest, AppendThroughAComponentWithoutIdGetsAnAutoincrementValue) {
  MakeSet();
  const auto towns = static_cast<int32_t>(DeliveredTowns().size());
  {
    TComponentOwner form;
    dbf::TDbfTable& t = MakeTable("Tvarosok", "table1", form);
    form.OpenAtCreation();
    // The component declares no ID, yet the table still numbers the appended record.
    EXPECT_EQ(t.FindField("ID"), nullptr);
    t.Append();
    t.FieldByName("KOD")->SetAsString("9999");
    t.FieldByName("NEV")->SetAsString("Próbafalva");
    t.Post();
    dbf::TDbfTable& numbers = MakeTable("Titjsztj", "table1", form);
    numbers.Open();
    EXPECT_EQ(numbers.FindField("ID"), nullptr);
    numbers.Append();
    numbers.FieldByName("KOD")->SetAsString("8471");
    numbers.Post();
    numbers.Append();
    numbers.FieldByName("KOD")->SetAsString("8472");
    numbers.Post();
  }
  PlainTable towns2("varosok.dbf");
  towns2.table.Last();
  EXPECT_EQ(towns2.table.FieldByName("NEV")->AsString(), "Próbafalva");
  // The delivered towns hold the numbers before it, so the appended town gets the next one.
  EXPECT_EQ(towns2.table.FieldByName("ID")->AsInteger(), towns + 1);
  PlainTable numbers2("itjsztj.dbf");
  numbers2.table.First();
  // The first table starts empty, so its two appends are numbered 1 and 2.
  EXPECT_EQ(numbers2.table.FieldByName("ID")->AsInteger(), 1);
  numbers2.table.Next();
  EXPECT_EQ(numbers2.table.FieldByName("ID")->AsInteger(), 2);
}

TEST_F(DataModelTest, MissingArticleTableIsCreatedWithTheFullLayoutOnOpen) {
  // No set is made here: the directory holds no article table until the open.
  TComponentOwner form;
  dbf::TDbfTable& t = MakeTable("Tfforaktar", "table1", form);
  EXPECT_EQ(t.OpenMode(), dbf::omAutoCreate);
  ASSERT_FALSE(fs::exists(dir_ / "cikktorzs.dbf"));
  form.OpenAtCreation();
  ASSERT_TRUE(t.Active());
  EXPECT_TRUE(fs::exists(dir_ / "cikktorzs.dbf"));
  const TableLayout& layout = TableLayoutOf("cikktorzs.dbf");
  ASSERT_EQ(t.TableFieldDefs()->Count(), static_cast<int>(layout.fields.size()));
  // The made file has the full layout, widths and native types included, not just the fields the
  // component declares.
  EXPECT_EQ(t.TableFieldDefs()->FindFieldDef("VONALKOD")->Size(), 13);
  EXPECT_EQ(t.TableFieldDefs()->FindFieldDef("KESZLET")->NativeFieldType(), 'I');
  t.Append();
  t.FieldByName("KOD")->SetAsString("00002");
  t.FieldByName("ELADAR")->SetAsFloat(1234.5);
  t.Post();
  // The first record of the new table is numbered 1.
  EXPECT_EQ(t.FieldByName("ID")->AsInteger(), 1);
  // The component's display format shows two decimals: 1234.5 becomes "1234.50".
  EXPECT_EQ(t.FieldByName("ELADAR")->DisplayText(), "1234.50");
  // Another component over the same file finds it as made.
  dbf::TDbfTable& module = MakeTable("Tadat", "tcikktorzs", form);
  // The data module's component does not create files; it finds the one the form made.
  EXPECT_EQ(module.OpenMode(), dbf::omNormal);
  module.Open();
  module.First();
  EXPECT_EQ(module.FieldByName("KOD")->AsString(), "00002");
}

TEST_F(DataModelTest, TagsAreSelectedByLowerCaseNamesAndReadBackInOrder) {
  MakeSet();
  {
    // Headers with keys out of order, so that every tag of the header table has work to do.
    TComponentOwner list;
    MakeAll("Teladasok", list);
    dbf::TDbfTable& h = *list.FindTable("table1");
    h.Open();
    // Keys out of order. For "2010-00003", AVKOD gets "00003" and SZLSZAM gets "10-".
    for (const char* kod : {"2010-00003", "2010-00001", "2009-00007", "2010-00002"}) {
      h.Append();
      h.FieldByName("KOD")->SetAsString(kod);
      h.FieldByName("AVKOD")->SetAsString(std::string(kod).substr(5));
      h.FieldByName("SZLSZAM")->SetAsString(std::string(kod).substr(2, 3));
      h.Post();
    }
  }
  for (const TableLayout& layout : AllTableLayouts()) {
    PlainTable p(layout.fileName);
    for (const TagLayout& tag : layout.tags) {
      SCOPED_TRACE(layout.fileName + " " + tag.name);
      // Tags are selected by lower-case names, while the stored tag names may differ in case.
      p.table.SetIndexName(Lower(tag.name));
      ASSERT_NE(p.table.IndexCursor(), nullptr);
      int32_t count = 0;
      std::string previous;
      for (p.table.First(); !p.table.Eof(); p.table.Next()) {
        std::string key = p.table.CurrentRecordKey();
        if (count > 0) {
          // Each key compares no greater than the next, so the tag reads back in key order.
          EXPECT_LE(p.table.IndexCursor()->CompareKeys(previous, key), 0);
        }
        previous = key;
        ++count;
      }
      // The walk through the tag visits every stored record, none missing and none twice.
      EXPECT_EQ(count, p.table.StoredRecordTotal());
    }
  }
  // The components' own index names select their tags.
  TComponentOwner form;
  dbf::TDbfTable& t = MakeTable("Tnaptar", "table1", form);
  form.OpenAtCreation();
  ASSERT_NE(t.IndexCursor(), nullptr);
  // The component's own index name selects KOD without any SetIndexName call.
  EXPECT_EQ(t.IndexCursor()->TagName(), "KOD");
  std::string previous;
  int days = 0;
  for (t.First(); !t.Eof(); t.Next(), ++days) {
    std::string kod = t.FieldByName("KOD")->AsString();
    if (days > 0) {
      EXPECT_LT(previous, kod);
    }
    previous = kod;
  }
  EXPECT_EQ(days, 366);
  // A lower-case name selects the NEV tag as well.
  t.SetIndexName("nev");
  ASSERT_NE(t.IndexCursor(), nullptr);
  EXPECT_EQ(t.IndexCursor()->TagName(), "NEV");
  t.First();
  EXPECT_FALSE(t.Eof());
  // A tag the index file lacks leaves record-number order, without an error.
  ASSERT_NO_THROW(t.SetIndexName("nosuchtag"));
  EXPECT_EQ(t.IndexCursor(), nullptr);
  t.First();
  EXPECT_EQ(t.FieldByName("KOD")->AsString(), "01.01");
}

TEST_F(DataModelTest, DataModuleHoldsSevenClosedComponentsWithTheirSources) {
  MakeSet();
  {
    Tadat module;
    // While it lives, the module is reachable through the global adat; after its end adat is null
    // again.
    EXPECT_EQ(adat, &module);
    const std::pair<dbf::TDbfTable*, platform::TDataSource*> pairs[] = {
        {module.tcikktorzs, module.Datasource1},       {module.tugyfelek, module.Datasource2},
        {module.tforg100, module.Datasource3},         {module.tmszkifej, module.dmszkifej},
        {module.tmktet, module.Datasource5},           {module.tmszkifej_deviza, module.Datasource6},
        {module.tmktet_deviza, module.Datasource7}};
    for (const auto& [table, source] : pairs) {
      ASSERT_NE(table, nullptr);
      EXPECT_FALSE(table->Active()) << table->Name();
      EXPECT_EQ(source->DataSet(), table);
    }
    EXPECT_EQ(module.tcikktorzs->TableName(), "cikktorzs.dbf");
    EXPECT_EQ(module.tmktet_deviza->TableName(), "mktet_deviza.dbf");
    // Opened as the clearing of the invoices does, then left open at the module's end.
    module.tmszkifej->Open();
    module.tmktet->Open();
    // The two invoice header tables differ by four fields.
    EXPECT_EQ(module.tmszkifej->FieldCount(), 38);
    EXPECT_EQ(module.tmszkifej_deviza->FieldCount(), 42);
  }
  EXPECT_EQ(adat, nullptr);
}

TEST_F(DataModelTest, BackupScriptArchivesTheTablesAndTakesTheNameAsPlainText) {
  MakeSet();
  const fs::path work = dir_ / "work";
  auto run = [&](const std::string& name) {
    // The child enters the work folder and runs the script with one argument. It exits with 99 if
    // chdir fails and 98 if exec fails. The parent returns the exit code, or -1 if the child ended
    // by a signal.
    pid_t pid = fork();
    if (pid == 0) {
      if (chdir(work.c_str()) != 0) _exit(99);
      execlp("sh", "sh", "./mentes.sh", name.c_str(), static_cast<char*>(nullptr));
      _exit(98);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  };
  // A name with a quote, command substitutions and a separator. The script must take it as plain
  // text, running nothing.
  const std::string hostile = "a'b $(touch pwned) `touch pwned2` ; x";
  ASSERT_EQ(run(hostile), 0);
  // The archive carries the name exactly as given, inside the mentes folder.
  fs::path archive = work / "mentes" / (hostile + ".tar.gz");
  ASSERT_TRUE(fs::exists(archive));
  EXPECT_FALSE(fs::exists(work / "pwned"));
  EXPECT_FALSE(fs::exists(work / "pwned2"));
  EXPECT_FALSE(fs::exists(dir_ / "pwned"));
  // Over 100 bytes: the archive has actual contents, not just an empty header.
  EXPECT_GT(fs::file_size(archive), 100u);
  // A name reaching outside the folder and an empty name are both refused, and nothing lands in
  // the tables' folder.
  EXPECT_NE(run("../escape"), 0);
  EXPECT_NE(run(""), 0);
  EXPECT_FALSE(fs::exists(dir_ / "escape.tar.gz"));
}

// By hand the script writes its archive in a private folder of its own in "mentes" and
// renames it into place. A co-worker who keeps swapping every such folder for a link to a
// folder of theirs, whose "archive" is a link to someone's file, never has anything written
// there: each backup is either made whole or refused, and the file stays as it was.
TEST_F(DataModelTest, ByHandABackupWhoseFolderIsSwappedWritesNothingOutside) {
  MakeSet();
  const fs::path work = dir_ / "work";
  const fs::path backups = work / "mentes";
  fs::create_directories(backups);
  const fs::path theirs = dir_ / "masik";
  fs::create_directories(theirs);
  const fs::path victim = dir_ / "bashrc";
  std::ofstream(victim) << "eredeti\n";
  // A link from the other folder to a file outside, which the backup must never write through.
  fs::create_symlink(victim, theirs / "archive");
  int made = 0, swaps = 0;
  // Four rounds. Whether a swap lands depends on timing, so the rounds that made a backup and the
  // swaps that landed are recorded, not required.
  for (int round = 0; round < 4; ++round) {
    SCOPED_TRACE(round);
    fs::remove(backups / "m1.tar.gz");
    // The second process sends its swap count back through this pipe.
    int count[2];
    ASSERT_EQ(pipe(count), 0);
    // The co-worker: every new folder of the backup is taken away and a link put in its place.
    const pid_t attacker = fork();
    // Runs for at most five seconds or until the kesz mark appears. Each new folder whose name
    // starts with ".mentes." and is not yet a link is renamed away, and a link to the other folder
    // is put in its place.
    if (attacker == 0) {
      ::close(count[0]);
      int n = 0;
      const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(5);
      while (std::chrono::steady_clock::now() < until && !fs::exists(backups / "kesz")) {
        std::error_code ec;
        for (const auto& entry : fs::directory_iterator(backups, ec)) {
          const std::string name = entry.path().filename().string();
          // rfind at position 0 tests a prefix. Links already put in place are skipped, so a
          // folder is swapped only once.
          if (name.rfind(".mentes.", 0) != 0 || fs::is_symlink(entry.path(), ec)) continue;
          fs::rename(entry.path(), backups / (".elvitt" + std::to_string(n)), ec);
          // Counts a swap only when both the rename and the link succeed. The comma operator makes
          // the link and then tests its error code.
          if (!ec && (fs::create_directory_symlink(theirs, entry.path(), ec), !ec)) ++n;
        }
      }
      if (::write(count[1], &n, sizeof n) != sizeof n) _exit(1);
      _exit(0);
    }
    ::close(count[1]);
    const pid_t backup = fork();
    if (backup == 0) {
      if (chdir(work.c_str()) != 0) _exit(99);
      execl("/bin/sh", "sh", "./mentes.sh", "m1", static_cast<char*>(nullptr));
      _exit(98);
    }
    int status = 0;
    waitpid(backup, &status, 0);
    // The mark ends the swapping loop once the backup has finished.
    std::ofstream(backups / "kesz") << "";
    int n = 0;
    // Adds the count only when a whole int arrived.
    if (::read(count[0], &n, sizeof n) == sizeof n) swaps += n;
    ::close(count[0]);
    waitpid(attacker, nullptr, 0);
    // Removed so the next round's loop does not stop at once.
    fs::remove(backups / "kesz");
    const bool ok = WIFEXITED(status) && WEXITSTATUS(status) == 0;
    made += ok;
    // The archive exists exactly when the script reported success: there is no half-made archive
    // left on a refusal.
    EXPECT_EQ(fs::exists(backups / "m1.tar.gz"), ok);
    if (ok) {
      EXPECT_GT(fs::file_size(backups / "m1.tar.gz"), 100u);
    }
    std::stringstream text;
    text << std::ifstream(victim).rdbuf();
    // The file outside is as it was, whether or not a swap landed.
    EXPECT_EQ(text.str(), "eredeti\n");
    // The other folder still holds only its one link: nothing was written into it.
    EXPECT_EQ(std::distance(fs::directory_iterator(theirs), fs::directory_iterator()), 1);
  }
  RecordProperty("swapped folders", swaps);
  RecordProperty("backups made", made);
}

TEST(DeliveredSounds, ToneIsAPlayableWaveFile) {
  // The third argument is the length in seconds, as the data size check below shows.
  std::vector<uint8_t> wav = ToneWave(440, 880, 0.25);
  // Reads a 32-bit little-endian value at a byte offset, the byte order of a RIFF header.
  auto le32 = [&](size_t at) {
    return uint32_t(wav[at]) | uint32_t(wav[at + 1]) << 8 | uint32_t(wav[at + 2]) << 16 | uint32_t(wav[at + 3]) << 24;
  };
  ASSERT_GE(wav.size(), 44u);
  EXPECT_EQ(std::string(wav.begin(), wav.begin() + 4), "RIFF");
  // The RIFF size counts everything after its first eight bytes.
  EXPECT_EQ(le32(4), wav.size() - 8);
  EXPECT_EQ(std::string(wav.begin() + 8, wav.begin() + 16), "WAVEfmt ");
  // Offset 24 holds the sample rate.
  EXPECT_EQ(le32(24), 22050u);
  EXPECT_EQ(std::string(wav.begin() + 36, wav.begin() + 40), "data");
  // The header takes exactly 44 bytes, so the data size is all that follows it.
  EXPECT_EQ(le32(40), wav.size() - 44);
  // Two bytes for each sample: 0.25 × 22050 = 5512.5, which the cast truncates to 5512, giving
  // 11024 bytes.
  EXPECT_EQ(le32(40), 2u * static_cast<uint32_t>(0.25 * 22050));
  // Soft ends: the first and last samples are silent.
  EXPECT_EQ(wav[44] | wav[45] << 8, 0);
  EXPECT_EQ(wav[wav.size() - 2] | wav[wav.size() - 1] << 8, 0);
}

}  // namespace
}  // namespace app
