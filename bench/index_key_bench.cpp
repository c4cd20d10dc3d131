// Numeric index keys: converted for every record that is indexed and compared on every
// step of a B-tree search.
#include <benchmark/benchmark.h>

#include <vector>

#include "engine/index/index_key.h"

namespace {

// The value walks a fixed pseudo-random sequence below 1000003 (1, 10, 73, 514, ...), so each
// iteration converts a different integer and no result can be folded away.
void BM_PackedDecimalFromInteger(benchmark::State& state) {
  int64_t value = 1;
  for (auto _ : state) {
    benchmark::DoNotOptimize(dbf::PackedDecimalFromInteger(value));
    value = (value * 7 + 3) % 1000003;
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_PackedDecimalFromInteger);

void BM_PackedDecimalFromDouble(benchmark::State& state) {
  double value = 1.01;
  for (auto _ : state) {
    benchmark::DoNotOptimize(dbf::PackedDecimalFromDouble(value));
    // Stepping by 1.01 gives every value a fractional part, so the conversion's decimal handling
    // runs on each iteration.
    value += 1.01;
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_PackedDecimalFromDouble);

void BM_ComparePackedDecimal(benchmark::State& state) {
  std::vector<dbf::TPackedDecimalKey> keys;
  // (i * 7919) % 100003 - 50000 spreads the 1024 keys over about -50000..50002, so comparisons
  // meet both signs; the largest product, 1023 * 7919, fits in int.
  for (int i = 0; i < 1024; ++i) keys.push_back(dbf::PackedDecimalFromInteger((i * 7919) % 100003 - 50000));
  size_t i = 0;
  for (auto _ : state) {
    // With 1024 keys, i & 1023 wraps the index without a division and pairs each key with its
    // neighbour, the last with the first.
    benchmark::DoNotOptimize(dbf::ComparePackedDecimal(keys[i & 1023].data(), keys[(i + 1) & 1023].data()));
    ++i;
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_ComparePackedDecimal);

}  // namespace
