// dbf-bench: a command-line workload over the engine, to be timed from outside. A developer
// tool, not part of the program. Every command works in shared mode (as the application
// does) unless --exclusive is given, and prints its operation count and rate on its last line.
//
//   dbf-bench append DIR N [--exclusive]
//       Creates DIR/CUST.DBF (level 4) with CUSTNO N(6,0), NAME C(30), CITY C(20), SINCE D,
//       BALANCE N(10,2), ACTIVE L, NOTES M and a production index with the tags CUSTNO
//       (CUSTNO), NAME (UPPER(NAME)) and SINCE (DTOS(SINCE)); then appends N records one by
//       one, record i (from 1) holding:
//         CUSTNO  (N - i + 1) x 7 mod 1000003
//         NAME    "Kunde %05d M\x81ller" of (i x 37) mod N
//         CITY    "K\x94ln" for odd i, "Berlin" for even i
//         SINCE   2024-(1 + i mod 12)-(1 + i mod 28)
//         BALANCE i + (i mod 100) / 100
//         ACTIVE  true unless i mod 3 = 0
//         NOTES   on every fourth record (i mod 4 = 1): (1 + i mod 7) x the 48-byte line
//                 "Memo text line for record, block-spanning data. "
//       (the values of the peer fixture xb4-mdx, which holds N = 300).
//   dbf-bench seek DIR [--exclusive]
//       One exact seek on the CUSTNO tag for every record's CUSTNO value.
//   dbf-bench walk DIR [--exclusive]
//       Walks every tag in key order, reading the record of each entry as the step took
//       it (a line per tag, then the total).
//   dbf-bench scan DIR EXPR [--exclusive]
//       Reads every record and counts the live ones that pass the filter expression EXPR,
//       evaluated as the table dataset's Filter evaluates it.
//
// The workloads drive the table file (TDbfFile) with the index layer that keeps its
// production index in step, and walk and search through the index cursor (TIndexCursor)
// that the table dataset uses; the dataset itself (TDbfTable) is not involved.
// Exit code 0 on success, 1 on an engine error or a wrong result, 2 on bad usage.

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "engine/expr/field_expr.h"
#include "engine/file/table_file.h"
#include "tools/cust_workload.h"

namespace {

using kvbench::CustNoOf;

class TStopwatch {
 public:
  TStopwatch() : start_(std::chrono::steady_clock::now()) {}
  double Seconds() const {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start_).count();
  }

 private:
  std::chrono::steady_clock::time_point start_;
};

dbf::TPagedFileMode OpenMode(bool exclusive) { return exclusive ? dbf::pfExclusiveOpen : dbf::pfReadWriteOpen; }

void OpenTable(dbf::TDbfFile& table, const std::string& dir, dbf::TPagedFileMode mode) {
  kvbench::OpenCustomerTable(table, dir, mode);
}

// The last line every command prints: what was done, how often, how fast.
void PrintRate(const char* what, int64_t count, const char* unit, double seconds) {
  std::printf("%s: %lld %s in %.3f s: %.0f %s/s\n", what, static_cast<long long>(count), unit, seconds,
              seconds > 0 ? count / seconds : 0.0, unit);
}

int Append(const std::string& dir, int64_t n, bool exclusive) {
  kvbench::CreateCustomerTable(dir);
  dbf::TDbfFile table;
  OpenTable(table, dir, OpenMode(exclusive));
  kvbench::TCustomerAppender appender(table, n);
  const TStopwatch watch;
  for (int64_t i = 1; i <= n; ++i) appender.Append(i);
  table.CloseTableFile();
  PrintRate("append", n, "records", watch.Seconds());
  return 0;
}

int Seek(const std::string& dir, bool exclusive) {
  dbf::TDbfFile table;
  OpenTable(table, dir, OpenMode(exclusive));
  const int32_t n = table.StoredRecordCount();
  std::unique_ptr<dbf::TIndexCursor> cursor = kvbench::TagCursor(table, "CUSTNO");
  int64_t misses = 0;
  const TStopwatch watch;
  for (int32_t i = 1; i <= n; ++i) {
    const std::string key = cursor->ValueToKey(platform::Value(CustNoOf(i, n)));
    if (!cursor->SearchKey(key, dbf::stEqual) || cursor->PhysicalPosition() != i) ++misses;
  }
  const double seconds = watch.Seconds();
  table.CloseTableFile();
  if (misses) {
    std::fprintf(stderr, "dbf-bench: %lld of %d seeks did not land on their record\n", static_cast<long long>(misses), n);
    return 1;
  }
  PrintRate("seek", n, "seeks", seconds);
  return 0;
}

int Walk(const std::string& dir, bool exclusive) {
  dbf::TDbfFile table;
  OpenTable(table, dir, OpenMode(exclusive));
  const int32_t n = table.StoredRecordCount();
  std::vector<uint8_t> record(table.RecordSize() + 1);
  int64_t reads = 0;
  const TStopwatch watch;
  for (const char* tag : {"CUSTNO", "NAME", "SINCE"}) {
    std::unique_ptr<dbf::TIndexCursor> cursor = kvbench::TagCursor(table, tag);
    const TStopwatch tagWatch;
    int64_t entries = 0;
    cursor->GoToStart();
    while (cursor->StepForward()) {
      if (cursor->ReadCurrentRecord(record.data()) != table.RecordSize()) {
        std::fprintf(stderr, "dbf-bench: tag %s points to a missing record\n", tag);
        return 1;
      }
      ++entries;
    }
    if (entries != n) {
      std::fprintf(stderr, "dbf-bench: tag %s holds %lld of %d records\n", tag, static_cast<long long>(entries), n);
      return 1;
    }
    reads += entries;
    PrintRate((std::string("walk ") + tag).c_str(), entries, "records", tagWatch.Seconds());
  }
  const double seconds = watch.Seconds();
  table.CloseTableFile();
  PrintRate("walk", reads, "records", seconds);
  return 0;
}

int Scan(const std::string& dir, const std::string& expression, bool exclusive) {
  dbf::TDbfFile table;
  OpenTable(table, dir, OpenMode(exclusive));
  // Set up as the table dataset's Filter is by default: text fields read converted and
  // right-trimmed, "=" on texts partial, letter case significant.
  dbf::TDbfFilterParser filter(&table);
  filter.ApplyStringFieldMode(dbf::smAnsiTrim);
  filter.ApplyPartialMatch(true);
  filter.ApplyCaseInsensitive(false);
  filter.ParseAndBind(expression);
  std::vector<uint8_t> record(table.RecordSize() + 1);
  const int32_t n = table.StoredRecordCount();
  int64_t matches = 0;
  const TStopwatch watch;
  for (int32_t i = 1; i <= n; ++i) {
    table.ReadRecord(i, record.data());
    if (record[0] != '*' && filter.RecordPasses(record.data())) ++matches;
  }
  const double seconds = watch.Seconds();
  table.CloseTableFile();
  std::printf("scan: %lld of %d records pass %s\n", static_cast<long long>(matches), n, expression.c_str());
  PrintRate("scan", n, "records", seconds);
  return 0;
}

int Usage() {
  std::fprintf(stderr,
               "usage: dbf-bench append DIR N [--exclusive]      (N from 1 to 142857)\n"
               "       dbf-bench seek DIR [--exclusive]\n"
               "       dbf-bench walk DIR [--exclusive]\n"
               "       dbf-bench scan DIR EXPR [--exclusive]\n");
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  bool exclusive = false;
  if (!args.empty() && args.back() == "--exclusive") {
    exclusive = true;
    args.pop_back();
  }
  if (args.size() < 2) return Usage();
  const std::string& command = args[0];
  const std::string& dir = args[1];
  try {
    if (command == "append" && args.size() == 3) {
      const long long n = std::atoll(args[2].c_str());
      if (n < 1 || n > kvbench::kMaxRecords) return Usage();
      return Append(dir, n, exclusive);
    }
    if (command == "seek" && args.size() == 2) return Seek(dir, exclusive);
    if (command == "walk" && args.size() == 2) return Walk(dir, exclusive);
    if (command == "scan" && args.size() == 3) return Scan(dir, args[2], exclusive);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "dbf-bench: %s\n", e.what());
    return 1;
  }
  return Usage();
}
