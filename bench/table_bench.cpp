// The customer table of dbf-bench under Google Benchmark: appending records with a
// three-tag production index, exact seeks on CUSTNO and tag walks with record reads, each
// in shared mode (the application's) and exclusive mode.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "tools/cust_workload.h"

namespace {

// A folder of its own under the temporary folder, removed afterwards.
class TBenchDir {
 public:
  TBenchDir() {
    std::string pattern = (std::filesystem::temp_directory_path() / "kv-bench-XXXXXX").string();
    if (!mkdtemp(pattern.data())) throw std::runtime_error("cannot create a temporary folder");
    path_ = pattern;
  }
  ~TBenchDir() {
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
  }
  TBenchDir(const TBenchDir&) = delete;
  TBenchDir& operator=(const TBenchDir&) = delete;
  std::string Path() const { return path_.string(); }

 private:
  std::filesystem::path path_;
};

dbf::TPagedFileMode ModeOf(const benchmark::State& state) {
  return state.range(0) ? dbf::pfExclusiveOpen : dbf::pfReadWriteOpen;
}

constexpr int64_t kRecords = 20000;

// A table of kRecords records, made once for the seek and walk benchmarks.
const std::string& FilledTable() {
  static TBenchDir dir;
  static const bool filled = [] {
    kvbench::CreateCustomerTable(dir.Path());
    dbf::TDbfFile table;
    kvbench::OpenCustomerTable(table, dir.Path(), dbf::pfExclusiveOpen);
    kvbench::TCustomerAppender appender(table, kRecords);
    for (int64_t i = 1; i <= kRecords; ++i) appender.Append(i);
    table.CloseTableFile();
    return true;
  }();
  static const std::string path = filled ? dir.Path() : std::string();
  return path;
}

// Appends to a fresh table; Arg(0) shared, Arg(1) exclusive.
void BM_AppendCustomer(benchmark::State& state) {
  TBenchDir dir;
  kvbench::CreateCustomerTable(dir.Path());
  dbf::TDbfFile table;
  kvbench::OpenCustomerTable(table, dir.Path(), ModeOf(state));
  kvbench::TCustomerAppender appender(table, kvbench::kMaxRecords);
  int64_t i = 0;
  for (auto _ : state) {
    if (++i > kvbench::kMaxRecords) state.SkipWithError("table full");
    appender.Append(i);
  }
  table.CloseTableFile();
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_AppendCustomer)->Arg(0)->Arg(1)->Iterations(10000)->Unit(benchmark::kMicrosecond);

// Exact seeks on CUSTNO for every record in turn, through the index cursor.
void BM_SeekCustNo(benchmark::State& state) {
  dbf::TDbfFile table;
  kvbench::OpenCustomerTable(table, FilledTable(), ModeOf(state));
  std::unique_ptr<dbf::TIndexCursor> cursor = kvbench::TagCursor(table, "CUSTNO");
  int64_t i = 0;
  for (auto _ : state) {
    i = i % kRecords + 1;
    const std::string key = cursor->ValueToKey(platform::Value(kvbench::CustNoOf(i, kRecords)));
    if (!cursor->SearchKey(key, dbf::stEqual) || cursor->PhysicalPosition() != i) state.SkipWithError("seek missed");
  }
  table.CloseTableFile();
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_SeekCustNo)->Arg(0)->Arg(1);

// One full walk of the NAME tag per iteration through the index cursor, reading every record.
void BM_WalkNameTag(benchmark::State& state) {
  dbf::TDbfFile table;
  kvbench::OpenCustomerTable(table, FilledTable(), ModeOf(state));
  std::unique_ptr<dbf::TIndexCursor> cursor = kvbench::TagCursor(table, "NAME");
  std::vector<uint8_t> record(table.RecordSize() + 1);
  int64_t reads = 0;
  for (auto _ : state) {
    cursor->GoToStart();
    while (cursor->StepForward()) {
      cursor->ReadCurrentRecord(record.data());
      ++reads;
    }
  }
  table.CloseTableFile();
  state.SetItemsProcessed(reads);
}
BENCHMARK(BM_WalkNameTag)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

}  // namespace
