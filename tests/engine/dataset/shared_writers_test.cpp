// Table datasets beside other processes that append to the same young table: opens
// never fail while the others split the roots of its tags, and each dataset stays on
// the record it posted. KV_SHARED_ROUNDS scales the rounds up for a longer run.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "engine/dataset/table_dataset.h"
#include "engine/file/engine_common.h"
#include "tests/engine/dataset/dataset_test_util.h"

namespace dbf {
namespace {

using testing::CreateIndexedTable;
using testing::TableOn;
using testing::TTempDir;

int Rounds(int fallback) {
  const char* text = std::getenv("KV_SHARED_ROUNDS");
  return text && *text ? std::max(1, std::atoi(text)) : fallback;
}

// A young table: no record yet, tags whose short keys split their pages often.
void CreateYoungTable(const TTempDir& dir) {
  CreateIndexedTable(dir, "t.dbf", {{"KOD", "KOD"}, {"NEV", "UPPER(NEV)"}, {"DB", "DB"}}, false);
}

// Runs `work` in a child process; its exit code is 0 when it returned true.
pid_t Spawn(const std::function<bool()>& work) {
  const pid_t child = fork();
  if (child != 0) return child;
  int code = 3;
  try {
    code = work() ? 0 : 1;
  } catch (const std::exception& e) {
    std::fprintf(stderr, "child %d: %s\n", int(getpid()), e.what());
    code = 2;
  }
  std::fflush(stderr);
  _exit(code);
}

bool ExitedCleanly(pid_t child) {
  int status = 0;
  return waitpid(child, &status, 0) == child && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// Appends `count` records KOD "<who><n>" in `indexName` order, and goes on appending
// while `until` is given and no file of that name exists yet; false when the dataset
// was not on the posted record after a Post.
bool AppendAndCheck(const TTempDir& dir, const std::string& indexName, char who, int count,
                    const std::string& until = "") {
  auto table = TableOn(dir, "t.dbf");
  table->SetIndexName(indexName);
  table->Open();
  bool right = true;
  const auto goOn = [&](int n) {
    if (n < count) return true;
    return !until.empty() && n < 99999 && access(until.c_str(), F_OK) != 0;
  };
  for (int n = 0; goOn(n); ++n) {
    // Every process appends at the end of the KOD order: they meet in one leaf.
    char kod[16];
    std::snprintf(kod, sizeof kod, "%05d%c", n, who);
    table->Append();
    table->FieldByName("KOD")->SetAsString(kod);
    table->FieldByName("NEV")->SetAsString(std::string(1, who));  // many equal keys
    table->FieldByName("DB")->SetAsInteger(count - n);
    table->Post();
    if (table->FieldByName("KOD")->AsString() != kod) {
      std::fprintf(stderr, "%c posted %s, shows %s\n", who, kod, table->FieldByName("KOD")->AsString().c_str());
      right = false;
    }
  }
  table->Close();
  return right;
}

// A dataset that walks an index order, opened before another process is killed inside a
// change (at each named step of an edit and of an append), reads on in true order: one
// opened for writing finds the index rebuilt, a read-only one meets the damaged-index
// error; never a row out of its order.
TEST(SharedWriters, DatasetsOpenBeforeAWriterIsKilledInAChangeReadOnInTrueOrder) {
  for (const bool readOnly : {false, true}) {
    for (const char* step : {"append-begin", "append-keys", "append-written", "edit-keys", "edit-written"}) {
      SCOPED_TRACE(std::string(step) + (readOnly ? ", read-only" : ", read-write"));
      TTempDir dir;
      CreateIndexedTable(dir, "t.dbf", {{"KOD", "KOD"}, {"NEV", "UPPER(NEV)"}}, false);
      auto code = [](int i) {
        char text[16];
        std::snprintf(text, sizeof text, "K%04d", i);
        return std::string(text);
      };
      {
        auto table = TableOn(dir, "t.dbf");
        table->Open();
        for (int i = 0; i < 120; ++i) testing::AppendRow(*table, code(i), "n" + std::to_string(i % 7), i);
        table->Close();
      }
      auto reader = TableOn(dir, "t.dbf");
      reader->SetReadOnly(readOnly);
      reader->SetIndexName("KOD");
      reader->Open();
      reader->First();
      for (int i = 0; i < 30; ++i) reader->Next();
      const bool append = std::strncmp(step, "append", 6) == 0;
      const pid_t child = Spawn([&] {
        auto writer = TableOn(dir, "t.dbf");
        writer->Open();
        SetRewriteStepHook([&](const char* now) {
          if (std::strcmp(now, step) == 0) raise(SIGKILL);
        });
        if (append) {
          writer->Append();
          writer->FieldByName("KOD")->SetAsString("K0050A");
        } else {
          writer->SetPhysicalRecordNumber(41);  // K0040, ahead of the reader
          writer->Edit();
          writer->FieldByName("KOD")->SetAsString("Z");
        }
        writer->Post();
        return true;
      });
      int status = 0;
      ASSERT_EQ(waitpid(child, &status, 0), child);
      EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << "never reached";
      std::string previous;
      int rows = 0, wrong = 0;
      try {
        for (; !reader->Eof(); reader->Next(), ++rows) {
          const std::string kod = reader->FieldByName("KOD")->AsString();
          if (kod < previous) ++wrong;
          previous = kod;
        }
        EXPECT_GE(rows, 89);
      } catch (const EDbfError& e) {
        EXPECT_TRUE(readOnly) << e.what();
      }
      EXPECT_EQ(wrong, 0) << "rows out of order";
    }
  }
}

TEST(SharedWriters, OpeningAYoungTableWhileAnotherProcessSplitsItsRoots) {
  int opens = 0;
  for (int round = 0; round < Rounds(3); ++round) {
    TTempDir dir;
    CreateYoungTable(dir);
    // The writers append until this round has opened the table a few times, however
    // fast either side runs: every round overlaps its opens with the root splits.
    const std::string enough = dir.File("enough");
    std::vector<pid_t> writers;
    for (char who : {'x', 'y', 'z'})
      writers.push_back(Spawn([&, who] { return AppendAndCheck(dir, "", who, 400, enough); }));
    // Opens, each reading the tag table and the roots, until the writers are done.
    int status = 0;
    int roundOpens = 0;
    while (waitpid(writers.back(), &status, WNOHANG) == 0) {
      auto table = TableOn(dir, "t.dbf");
      table->SetIndexName("KOD");
      try {
        table->Open();
        table->Last();
        table->Close();
      } catch (const std::exception& e) {
        ADD_FAILURE() << "open " << opens << " of round " << round << ": " << e.what();
        for (pid_t writer : writers) kill(writer, SIGKILL);
        for (pid_t writer : writers) waitpid(writer, &status, 0);
        return;
      }
      ++opens;
      if (++roundOpens == 5) std::fclose(std::fopen(enough.c_str(), "w"));
    }
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "writer status " << status;
    writers.pop_back();
    for (pid_t writer : writers) EXPECT_TRUE(ExitedCleanly(writer));
  }
  EXPECT_GT(opens, 10);
}

TEST(SharedWriters, EveryPostStaysOnThePostedRecord) {
  for (const char* order : {"KOD", "NEV", ""}) {
    for (int round = 0; round < Rounds(1); ++round) {
      SCOPED_TRACE(std::string("order '") + order + "' round " + std::to_string(round));
      TTempDir dir;
      CreateYoungTable(dir);
      std::vector<pid_t> others;
      for (char who : {'b', 'c', 'd'}) others.push_back(Spawn([&, who] { return AppendAndCheck(dir, order, who, 150); }));
      EXPECT_TRUE(AppendAndCheck(dir, order, 'a', 150));
      for (pid_t child : others) EXPECT_TRUE(ExitedCleanly(child));
    }
  }
}

}  // namespace
}  // namespace dbf
