// The journal and the list of temporaries of a table rewrite are data-folder input: a
// journal or list naming anything but the table's own files is refused whole by every
// opener, a read-only open changes nothing at all, and a temporary is never made
// through a link planted under its name.
#include <fcntl.h>
#include <spawn.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "engine/file/engine_messages.h"
#include "engine/file/paged_file.h"
#include "engine/file/rewrite_journal.h"
#include "engine/index/index_rebuild.h"
#include "engine/table/table_restructure.h"
#include "tests/engine/index/index_ops_util.h"
#include "tools/canon_dump.h"

extern char** environ;

namespace dbf {
namespace {

using namespace dbf::testing;
namespace fs = std::filesystem;

std::string ReadText(const std::string& name) {
  std::ifstream in(name, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

void WriteText(const std::string& name, const std::string& text) {
  std::ofstream(name, std::ios::binary | std::ios::trunc) << text;
}

// Every entry under `root` with its content (a link: its target; a folder: nothing),
// links never followed.
std::map<std::string, std::string> Snapshot(const std::string& root) {
  std::map<std::string, std::string> entries;
  for (const auto& entry : fs::recursive_directory_iterator(root)) {
    const std::string name = fs::relative(entry.path(), root).string();
    if (entry.is_symlink())
      entries[name] = "link to " + fs::read_symlink(entry.path()).string();
    else if (entry.is_directory())
      entries[name] = "folder";
    else
      entries[name] = ReadText(entry.path().string());
  }
  return entries;
}

// Runs the dbf-canon tool (argument vector, no shell): exit code and what it wrote on stderr.
std::pair<int, std::string> RunDbfCanon(const std::string& table, const std::string& errors) {
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 2, errors.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  std::string tool = KV_DBF_CANON;
  std::vector<char*> argv{tool.data(), const_cast<char*>(table.c_str()), nullptr};
  pid_t child = -1;
  const int rc = posix_spawn(&child, tool.c_str(), &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (rc != 0) return {-1, "cannot start " + tool};
  int status = 0;
  waitpid(child, &status, 0);
  const std::string text = ReadText(errors);
  fs::remove(errors);
  return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, text};
}

std::string Why(const char* reason, const std::string& name) { return FormatMessage(reason, {name}); }

class RewriteJournalTest : public ::testing::Test {
 protected:
  void SetUp() override {
    data_ = dir_.File("data");
    outside_ = dir_.File("outside");
    other_ = dir_.File("other");
    for (const std::string& folder : {data_, outside_, other_}) fs::create_directory(folder);
    table_ = data_ + "/tabla.dbf";
    MakeFilled(table_, {"a", "b", "c", "d"});
    MakeFilled(data_ + "/masik.dbf", {"x", "y"});
    // A packed version of the table, as a rewrite leaves it under a numbered name.
    MakeFilled(dir_.File("packed.dbf"), {"a", "c"});
    // Engine-made names of a table of the same name in another folder.
    MakeFilled(other_ + "/tabla.dbf", {"m"});
    fs::copy_file(dir_.File("packed.dbf"), other_ + "/tabla_1.dbf");
    for (const char* name : {"a", "b", "c"}) WriteText(outside_ + "/" + name, std::string("sentinel ") + name);
  }
  static void MakeFilled(const std::string& name, const std::vector<const char*>& kods) {
    auto table = MakeTable(name, {{"KOD", 'C', 6, 0}});
    for (const char* kod : kods) Append(*table, {{"KOD", kod}});
  }
  // The journal and list texts may name the folders as {data}, {outside}, {other}.
  std::string Expand(std::string text) const {
    for (const auto& [key, value] :
         {std::pair<std::string, std::string>{"{data}", data_}, {"{outside}", outside_}, {"{other}", other_}})
      for (size_t at; (at = text.find(key)) != std::string::npos;) text.replace(at, key.size(), value);
    return text;
  }

  TIndexTempDir dir_;
  std::string data_, outside_, other_, table_;
};

TEST_F(RewriteJournalTest, AJournalOrListNamingMoreThanTheTablesFilesIsRefusedWholeByEveryOpener) {
  // Who holds what while the opens run: nobody, another program the journal (a replay
  // that hangs), a rewrite the table (writing its journal).
  enum THeld { Nothing, Journal, Table };
  struct Case {
    const char* what;
    const char* file;                 // the journal or the list beside the table
    const char* text;                 // its content
    const char* linked;               // a link planted in the table's folder, to outside/a
    std::vector<const char*> copied;  // genuine tables planted in the table's folder
    const char* reason;
    const char* named;  // the name the refusal gives
    THeld held = Nothing;
  };
  const Case cases[] = {
      {"absolute paths",
       "tabla.dbf.rwj",
       "R {outside}/a\t{outside}/b\t\nD {outside}/c\n",
       nullptr,
       {},
       STRING_REWRITE_NAME_OUTSIDE,
       "{outside}/a"},
      {"a parent folder",
       "tabla.dbf.rwj",
       "D ../outside/c\n",
       nullptr,
       {},
       STRING_REWRITE_NAME_OUTSIDE,
       "../outside/c"},
      {"another table", "tabla.dbf.rwj", "D masik.dbf\n", nullptr, {}, STRING_REWRITE_NAME_FOREIGN, "masik.dbf"},
      {"a link",
       "tabla.dbf.rwj",
       "R tabla_1.dbf\ttabla.dbf\t\n",
       "tabla_1.dbf",
       {},
       STRING_REWRITE_NAME_NOT_PLAIN,
       "tabla_1.dbf"},
      {"an engine-made name of another folder",
       "tabla.dbf.rwj",
       "R {other}/tabla_1.dbf\t{other}/tabla.dbf\t\n",
       nullptr,
       {},
       STRING_REWRITE_NAME_OUTSIDE,
       "{other}/tabla_1.dbf"},
      {"a name with a newline",
       "tabla.dbf.rwj",
       "R tabla_1.dbf\ttab\nla.dbf\t\n",
       nullptr,
       {"tabla_1.dbf"},
       STRING_REWRITE_LINE_DAMAGED,
       ""},
      // The table's own names, in lines of a shape no rewrite writes.
      {"the table deleted", "tabla.dbf.rwj", "D tabla.dbf\n", nullptr, {}, STRING_REWRITE_LINE_DAMAGED, ""},
      {"its memo deleted", "tabla.dbf.rwj", "D tabla.dbt\n", nullptr, {"tabla.dbt"}, STRING_REWRITE_LINE_DAMAGED, ""},
      {"its production index deleted",
       "tabla.dbf.rwj",
       "D tabla.mdx\n",
       nullptr,
       {"tabla.mdx"},
       STRING_REWRITE_LINE_DAMAGED,
       ""},
      {"a backup kept from before deleted",
       "tabla.dbf.rwj",
       "D tabla_1.dbf\n",
       nullptr,
       {"tabla_1.dbf"},
       STRING_REWRITE_LINE_DAMAGED,
       ""},
      {"an own file onto an own file",
       "tabla.dbf.rwj",
       "R tabla.dbf\ttabla.dbf\t\n",
       nullptr,
       {},
       STRING_REWRITE_LINE_DAMAGED,
       ""},
      {"a memo onto the table",
       "tabla.dbf.rwj",
       "R tabla_1.dbt\ttabla.dbf\t\n",
       nullptr,
       {"tabla_1.dbt"},
       STRING_REWRITE_LINE_DAMAGED,
       ""},
      {"the table onto its memo",
       "tabla.dbf.rwj",
       "R tabla.dbf\ttabla.dbt\t\n",
       nullptr,
       {},
       STRING_REWRITE_LINE_DAMAGED,
       ""},
      {"a numbered file onto a numbered one",
       "tabla.dbf.rwj",
       "R tabla_1.dbf\ttabla_2.dbf\t\n",
       nullptr,
       {"tabla_1.dbf", "tabla_2.dbf"},
       STRING_REWRITE_LINE_DAMAGED,
       ""},
      // Onto a numbered name that holds a file: a backup kept from before.
      {"an own file moved onto a backup",
       "tabla.dbf.rwj",
       "R tabla.dbt\ttabla_1.dbt\t\nD tabla_1.dbt\n",
       nullptr,
       {"tabla.dbt", "tabla_1.dbt"},
       STRING_REWRITE_NAME_TAKEN,
       "tabla_1.dbt"},
      {"the table kept onto a backup",
       "tabla.dbf.rwj",
       "R tabla_1.dbf\ttabla.dbf\ttabla_2.dbf\n",
       nullptr,
       {"tabla_1.dbf", "tabla_2.dbf"},
       STRING_REWRITE_NAME_TAKEN,
       "tabla_2.dbf"},
      // An index set aside is kept: only a new index moved onto its own name sets one aside.
      {"the table set aside",
       "tabla.dbf.rwj",
       "R tabla_1.dbf\ttabla.dbf\ttabla.dbf.serult\n",
       nullptr,
       {"tabla_1.dbf"},
       STRING_REWRITE_NAME_FOREIGN,
       "tabla.dbf.serult"},
      {"an index set aside under a name of other characters",
       "tabla.dbf.rwj",
       "R tabla_1.mdx\ttabla.mdx\ttabla.mdx.a-b\n",
       nullptr,
       {},
       STRING_REWRITE_NAME_FOREIGN,
       "tabla.mdx.a-b"},
      {"an index set aside deleted",
       "tabla.dbf.rwj",
       "D tabla.mdx.serult\n",
       nullptr,
       {},
       STRING_REWRITE_LINE_DAMAGED,
       ""},
      // A genuine first line does not carry out the journal: every line is checked first.
      {"a genuine line before a hostile one",
       "tabla.dbf.rwj",
       "R tabla_1.dbf\ttabla.dbf\t\nD {outside}/c\n",
       nullptr,
       {"tabla_1.dbf"},
       STRING_REWRITE_NAME_OUTSIDE,
       "{outside}/c"},
      // A genuine journal that another program holds locked: the wait ends, naming the table.
      {"a journal held by another program",
       "tabla.dbf.rwj",
       "R tabla_1.dbf\ttabla.dbf\t\n",
       nullptr,
       {"tabla_1.dbf"},
       nullptr,
       nullptr,
       Journal},
      // A rewrite writing its journal holds the table: an opener leaves the journal alone.
      {"a journal being written",
       "tabla.dbf.rwj.tmp",
       "R tabla_1.dbf\ttabla.dbf\t\n",
       nullptr,
       {"tabla_1.dbf"},
       nullptr,
       nullptr,
       Table},
      {"list: absolute path",
       "tabla.dbf.rwp",
       "tabla_1.dbf\n{outside}/c\n",
       nullptr,
       {"tabla_1.dbf"},
       STRING_REWRITE_NAME_OUTSIDE,
       "{outside}/c"},
      {"list: a parent folder",
       "tabla.dbf.rwp",
       "../outside/c\n",
       nullptr,
       {},
       STRING_REWRITE_NAME_OUTSIDE,
       "../outside/c"},
      {"list: another table", "tabla.dbf.rwp", "masik.dbf\n", nullptr, {}, STRING_REWRITE_NAME_FOREIGN, "masik.dbf"},
      {"list: the table itself", "tabla.dbf.rwp", "tabla.dbf\n", nullptr, {}, STRING_REWRITE_NAME_FOREIGN, "tabla.dbf"},
      {"list: a link",
       "tabla.dbf.rwp",
       "tabla_1.dbf\n",
       "tabla_1.dbf",
       {},
       STRING_REWRITE_NAME_NOT_PLAIN,
       "tabla_1.dbf"},
      {"list: an engine-made name of another folder",
       "tabla.dbf.rwp",
       "{other}/tabla_1.dbf\n",
       nullptr,
       {},
       STRING_REWRITE_NAME_OUTSIDE,
       "{other}/tabla_1.dbf"},
      {"list: a name with a newline",
       "tabla.dbf.rwp",
       "tabla_1.dbf\n../outside/c\n",
       nullptr,
       {"tabla_1.dbf"},
       STRING_REWRITE_NAME_OUTSIDE,
       "../outside/c"},
      {"list: itself a link",
       "tabla.dbf.rwp",
       nullptr,
       "tabla.dbf.rwp",
       {},
       STRING_REWRITE_NAME_NOT_PLAIN,
       "{data}/tabla.dbf.rwp"},
  };
  const fs::path clean = dir_.File("clean");
  fs::create_directory(clean);
  fs::copy(data_, clean);
  // A replay takes moments; the held journal is given up on soon here.
  SetRewriteJournalWait(std::chrono::milliseconds(200));
  struct RestoreWait {
    ~RestoreWait() { SetRewriteJournalWait(std::chrono::milliseconds(5000)); }
  } restoreWait;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    fs::remove_all(data_);
    fs::copy(clean, data_);
    for (const char* name : {"a", "b", "c"}) WriteText(outside_ + "/" + name, std::string("sentinel ") + name);
    // The holder of the table or of the journal, for the time of the opens.
    std::unique_ptr<TDbfFile> rewriter;
    if (c.held == Table) rewriter = Reopen(table_, pfExclusiveOpen);
    if (c.text) WriteText(data_ + "/" + c.file, Expand(c.text));
    if (c.linked) fs::create_symlink(outside_ + "/a", data_ + "/" + c.linked);
    for (const char* copied : c.copied) fs::copy_file(dir_.File("packed.dbf"), data_ + "/" + copied);
    const std::string file = c.file;
    const bool journal = file.size() > 4 && file.compare(file.size() - 4, 4, ".rwj") == 0;
    int journalHold = -1;
    if (c.held == Journal) {
      journalHold = ::open((data_ + "/" + c.file).c_str(), O_RDWR | O_CLOEXEC);
      ASSERT_EQ(::flock(journalHold, LOCK_EX), 0);
    }
    const auto before = Snapshot(dir_.Path());

    // Read-only, in process and through the dbf-canon tool: a waiting journal stops the
    // open, a list of temporaries is left for a writer; nothing changes either way.
    const std::string readOnlyError = c.held == Table ? FormatMessage(STRING_FILE_IN_EXCLUSIVE_USE, {table_})
                                      : journal       ? FormatMessage(STRING_REWRITE_WAITS, {table_})
                                                      : std::string();
    try {
      const std::string dump = canon::DumpTable(table_);
      EXPECT_EQ(readOnlyError, "") << "opened read-only";
      EXPECT_NE(dump.find("\td"), std::string::npos) << dump;
    } catch (const platform::Exception& e) {
      EXPECT_EQ(std::string(e.what()), readOnlyError);
    }
    EXPECT_EQ(Snapshot(dir_.Path()), before);
#ifdef KV_DBF_CANON
    const auto [code, errors] = RunDbfCanon(table_, dir_.File("canon.err"));
    EXPECT_EQ(code, readOnlyError.empty() ? 0 : 1) << errors;
    EXPECT_NE(errors.find(readOnlyError), std::string::npos) << errors;
    EXPECT_EQ(Snapshot(dir_.Path()), before);
#endif

    // Writable, shared and exclusive: refused, with the file and the reason named.
    for (TPagedFileMode mode : {pfReadWriteOpen, pfExclusiveOpen}) {
      std::string expected;
      if (c.held == Table) {
        expected = FormatMessage(mode == pfExclusiveOpen ? STRING_FILE_IN_USE : STRING_FILE_IN_EXCLUSIVE_USE, {table_});
      } else if (c.held == Journal) {
        expected = FormatMessage(STRING_REWRITE_JOURNAL_HELD, {table_, table_ + ".rwj"});
      } else {
        const std::string reason =
            c.reason == STRING_REWRITE_LINE_DAMAGED ? FormatMessage(c.reason, {1}) : Why(c.reason, Expand(c.named));
        expected = FormatMessage(STRING_REWRITE_JOURNAL_REFUSED, {data_ + "/" + c.file, reason});
      }
      try {
        Reopen(table_, mode);
        ADD_FAILURE() << "opened";
      } catch (const platform::Exception& e) {
        EXPECT_EQ(std::string(e.what()), expected);
      }
      EXPECT_EQ(Snapshot(dir_.Path()), before);
    }
    rewriter.reset();
    if (journalHold >= 0) ::close(journalHold);
  }
}

// Journals of earlier versions held paths: one whose paths lead into the table's own
// folder is carried out by its bare names; a journal of bare names is the current form.
TEST_F(RewriteJournalTest, AGenuineJournalIsCarriedOutByBareNamesOrPathsOfTheTablesFolder) {
  const std::string absolute = fs::absolute(data_).string();
  const std::string texts[] = {
      "R tabla_1.dbf\ttabla.dbf\t\n",
      "R " + absolute + "/tabla_1.dbf\t" + absolute + "/tabla.dbf\t\n",
      "R " + absolute + "/../data/tabla_1.dbf\t" + data_ + "/tabla.dbf\t\n",
  };
  const std::string packed = ReadText(dir_.File("packed.dbf"));
  // The replay holds the journal locked through a descriptor open for writing: a network
  // file system grants an exclusive lock through no other.
  int lockedForWriting = 0, lockedOtherwise = 0;
  SetRewriteStepHook([&](const char* step) {
    if (std::strcmp(step, "table-rename") != 0) return;
    std::error_code error;
    const fs::path journal = fs::canonical(table_ + ".rwj", error);
    ASSERT_FALSE(error) << "the journal is gone before its replay ends";
    for (const auto& entry : fs::directory_iterator("/proc/self/fd")) {
      std::error_code unreadable;  // the listing's own descriptor, closed by now
      if (fs::read_symlink(entry.path(), unreadable) != journal) continue;
      const int flags = ::fcntl(std::stoi(entry.path().filename().string()), F_GETFL);
      ++((flags & O_ACCMODE) == O_RDWR ? lockedForWriting : lockedOtherwise);
    }
  });
  struct NoHook {
    ~NoHook() { SetRewriteStepHook(nullptr); }
  } noHook;
  for (const std::string& text : texts) {
    SCOPED_TRACE(text);
    const std::string old = ReadText(table_);
    fs::copy_file(dir_.File("packed.dbf"), data_ + "/tabla_1.dbf");
    WriteText(table_ + ".rwj", text);
    if (text.find("/../") != std::string::npos) {
      // A path through ".." is not taken on trust, even when it leads back here.
      EXPECT_THROW(Reopen(table_, pfExclusiveOpen), EDbfError);
      fs::remove(table_ + ".rwj");
      fs::remove(data_ + "/tabla_1.dbf");
      continue;
    }
    auto table = Reopen(table_, pfExclusiveOpen);
    EXPECT_EQ(table->StoredRecordCount(), 2);
    table->CloseTableFile();
    EXPECT_EQ(ReadText(table_), packed);
    EXPECT_FALSE(fs::exists(table_ + ".rwj"));
    EXPECT_FALSE(fs::exists(data_ + "/tabla_1.dbf"));
    WriteText(table_, old);
  }
  EXPECT_EQ(lockedForWriting, 2);
  EXPECT_EQ(lockedOtherwise, 0);
  // A genuine list of temporaries is cleared by a writable open, left by a read-only one.
  fs::copy_file(dir_.File("packed.dbf"), data_ + "/tabla_1.dbf");
  WriteText(data_ + "/tabla_2.dbt", "memo");
  WriteText(table_ + ".rwp", "tabla_1.dbf\ntabla_2.dbt\n" + absolute + "/tabla_3.mdx\n");
  Reopen(table_, pfReadOnly)->CloseTableFile();
  EXPECT_TRUE(fs::exists(data_ + "/tabla_1.dbf"));
  EXPECT_TRUE(fs::exists(table_ + ".rwp"));
  Reopen(table_, pfReadWriteOpen)->CloseTableFile();
  EXPECT_FALSE(fs::exists(data_ + "/tabla_1.dbf"));
  EXPECT_FALSE(fs::exists(data_ + "/tabla_2.dbt"));
  EXPECT_FALSE(fs::exists(table_ + ".rwp"));
  EXPECT_TRUE(fs::exists(table_));
}

// A link planted under the name a rewrite would give its temporary (the table, its memo,
// an index file) is not followed: the rewrite takes the next free number and leaves the
// link and what it points to as they were.
TEST_F(RewriteJournalTest, ATemporaryIsNeverMadeThroughALinkUnderItsName) {
  const std::string name = data_ + "/szamla.dbf";
  {
    auto table = MakeTable(name, {{"KOD", 'C', 6, 0}, {"MEGJ", 'M', 10, 0}});
    OpenOrCreateIndex(*table, "KOD", "KOD", true, 0);
    OpenOrCreateIndex(*table, data_ + "/kod.ndx", "KOD", true, 0);
    for (const char* kod : {"c", "a", "b"}) Append(*table, {{"KOD", kod}});
    Delete(*table, 2);
  }
  struct Step {
    const char* what;
    std::vector<const char*> links;
  };
  const Step steps[] = {
      {"pack", {"szamla_1.dbf", "szamla_2.dbt", "szamla_3.mdx", "kod_1.ndx"}},
      {"renumber", {"szamla_1.mdx", "szamla_2.mdx"}},
  };
  for (const Step& step : steps) {
    SCOPED_TRACE(step.what);
    for (const char* link : step.links) fs::create_symlink(outside_ + "/planted-" + link, data_ + "/" + link);
    const auto outsideBefore = Snapshot(outside_);
    auto table = Reopen(name, pfExclusiveOpen);
    OpenOrCreateIndex(*table, data_ + "/kod.ndx", "", false, 0);
    if (std::string(step.what) == "pack") {
      RebuildTableFile(*table, nullptr, true);
      EXPECT_EQ(table->StoredRecordCount(), 2);
    } else {
      RenumberIndexFile(*table, "");
    }
    EXPECT_EQ(CheckTag(*table, Production(*table).File(), "KOD"), "");
    table->CloseTableFile();
    EXPECT_EQ(Snapshot(outside_), outsideBefore);
    for (const char* link : step.links) {
      EXPECT_TRUE(fs::is_symlink(data_ + "/" + link)) << link;
      fs::remove(data_ + "/" + link);
    }
  }
  for (const auto& entry : fs::directory_iterator(data_))
    EXPECT_EQ(entry.path().filename().string().find("_"), std::string::npos) << entry.path();

  // A file made new (a temporary) refuses an entry under its name, a dangling link too;
  // a missing file of any other creation is never made through one either.
  for (bool temporary : {true, false}) {
    const std::string target = outside_ + (temporary ? "/made-new" : "/made");
    const std::string link = data_ + (temporary ? "/neu_1.dbf" : "/neu.dbf");
    fs::create_symlink(target, link);
    TPagedFile file;
    file.AssignFileName(link);
    file.SetPagedMode(pfExclusiveCreate);
    file.SetCreateIfMissing(true);
    file.SetCreatesNewFile(temporary);
    EXPECT_THROW(file.OpenPagedFile(), platform::EFCreateError);
    EXPECT_FALSE(fs::exists(target));
    EXPECT_TRUE(fs::is_symlink(link));
  }
}

// A file that takes a temporary's name after the rewrite listed it, before the rewrite
// made it, is someone else's: the rewrite fails to make its own and, abandoned, removes
// only what it made. Each listed name in turn is taken so, by a file planted the moment
// it is listed; the table stays as it was.
TEST_F(RewriteJournalTest, AnAbandonedRewriteRemovesOnlyWhatItMade) {
  const std::string name = data_ + "/szamla.dbf";
  {
    auto table = MakeTable(name, {{"KOD", 'C', 6, 0}, {"MEGJ", 'M', 10, 0}});
    OpenOrCreateIndex(*table, "KOD", "KOD", true, 0);
    OpenOrCreateIndex(*table, data_ + "/kod.ndx", "KOD", true, 0);
    for (const char* kod : {"c", "a", "b"}) Append(*table, {{"KOD", kod}});
    Delete(*table, 2);
  }
  const std::string planted = "someone else's file";
  // The names each rewrite lists: the table, its memo, its production index and the
  // single-index file; the renumbered index file.
  const std::pair<const char*, int> rewrites[] = {{"pack", 4}, {"renumber", 1}};
  for (const auto& [rewrite, names] : rewrites) {
    for (int taken = 1;; ++taken) {
      SCOPED_TRACE(std::string(rewrite) + ", listed name " + std::to_string(taken));
      const auto before = Snapshot(data_);
      std::string plantedName;
      int listed = 0;
      SetRewriteStepHook([&](const char* step) {
        if (std::strcmp(step, "temporary-listed") != 0 || ++listed != taken) return;
        const std::vector<std::string> names = [&] {
          std::vector<std::string> lines;
          std::istringstream list(ReadText(name + ".rwp"));
          for (std::string line; std::getline(list, line);) lines.push_back(line);
          return lines;
        }();
        if (names.empty() || fs::exists(fs::symlink_status(data_ + "/" + names.back()))) return;
        plantedName = names.back();
        WriteText(data_ + "/" + plantedName, planted);
      });
      bool done = false;
      {
        auto table = Reopen(name, pfExclusiveOpen);
        OpenOrCreateIndex(*table, data_ + "/kod.ndx", "", false, 0);
        try {
          if (std::string(rewrite) == "pack")
            RebuildTableFile(*table, nullptr, true);
          else
            RenumberIndexFile(*table, "");
          done = true;
        } catch (const platform::Exception& e) {
          EXPECT_FALSE(plantedName.empty()) << e.what();
        }
        SetRewriteStepHook(nullptr);
      }
      if (done) {
        EXPECT_TRUE(plantedName.empty());
        // The name listed was one the rewrite had made already (listed again): on to the next.
        if (listed >= taken) continue;
        EXPECT_GE(taken - 1, names) << "listings tried";
        break;
      }
      EXPECT_EQ(ReadText(data_ + "/" + plantedName), planted);
      fs::remove(data_ + "/" + plantedName);
      EXPECT_EQ(Snapshot(data_), before) << "beside the planted file";
    }
  }
}

// A rewrite whose journal its replay would refuse is not committed: a table kept as a
// link, or an index file in another folder, stops the pack with the files untouched.
TEST_F(RewriteJournalTest, ARewriteThatCouldNotBeJournalledStopsBeforeItsCommit) {
  MakeFilled(outside_ + "/kept.dbf", {"a", "b"});
  fs::create_symlink(outside_ + "/kept.dbf", data_ + "/kept.dbf");
  struct Case {
    const char* what;
    std::string table, index, reason;
  };
  const Case cases[] = {
      {"a table kept as a link", data_ + "/kept.dbf", "", Why(STRING_REWRITE_NAME_NOT_PLAIN, "kept.dbf")},
      {"an index file of another folder", table_, other_ + "/kod.ndx",
       Why(STRING_REWRITE_NAME_OUTSIDE, other_ + "/kod.ndx")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    auto table = Reopen(c.table, pfExclusiveOpen);
    if (!c.index.empty()) OpenOrCreateIndex(*table, c.index, "KOD", true, 0);
    Delete(*table, 1);
    table->CloseTableFile();
    table = Reopen(c.table, pfExclusiveOpen);
    if (!c.index.empty()) OpenOrCreateIndex(*table, c.index, "", false, 0);
    const auto before = Snapshot(dir_.Path());
    try {
      RebuildTableFile(*table, nullptr, true);
      ADD_FAILURE() << "rewritten";
    } catch (const EDbfError& e) {
      EXPECT_EQ(std::string(e.what()), FormatMessage(STRING_REWRITE_REFUSED, {c.table, c.reason}));
    }
    EXPECT_EQ(table->StoredRecordCount(), 2 + (c.index.empty() ? 0 : 2));
    table->CloseTableFile();
    EXPECT_EQ(Snapshot(dir_.Path()), before);
  }
}

}  // namespace
}  // namespace dbf
