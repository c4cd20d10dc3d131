// Hot paths below the table: field value encodings, run for every field of every record
// that is read or written.
#include <benchmark/benchmark.h>

#include <cstring>
#include <vector>

#include "engine/file/field_def.h"

namespace {

// The fields of the benchmark table: CUSTNO N(6,0), NAME C(30), SINCE D, BALANCE N(10,2), ACTIVE L.
struct TCustomerFields {
  dbf::TDbfFieldDefs Defs;
  std::vector<uint8_t> Record;
  // Each field starts where the one before it ended, from byte 1: CUSTNO at 1, NAME at 7, SINCE at
  // 37, BALANCE at 45 and ACTIVE at 55.
  TCustomerFields() {
    Defs.SetDbfVersion(dbf::xBaseIV);
    const struct { const char* Name; char Type; int Size; int Decimals; } fields[] = {
        {"CUSTNO", 'N', 6, 0}, {"NAME", 'C', 30, 0}, {"SINCE", 'D', 8, 0}, {"BALANCE", 'N', 10, 2}, {"ACTIVE", 'L', 1, 0}};
    int32_t offset = 1;
    for (const auto& f : fields) {
      dbf::TDbfFieldDef* def = Defs.NewFieldDef();
      def->FieldName = f.Name;
      def->ApplySize(f.Size);  // length and decimals first: the native type derives the dataset type from them
      def->ApplyPrecision(f.Decimals);
      def->ApplyNativeFieldType(f.Type);
      def->FieldOffset = offset;
      offset += f.Size;
    }
    // The record is 56 bytes: byte 0 ahead of the first field plus 55 field bytes, all set to
    // spaces.
    Record.assign(offset, ' ');
  }
  // The position is the order in which the fields were added: 0 is CUSTNO and 4 is ACTIVE.
  const dbf::TDbfFieldDef& Field(int i) const { return *Defs.FieldDefAt(i); }
};

// Each iteration encodes all five fields into one buffer; every call gets the record start, and
// each definition carries its own FieldOffset.
void BM_EncodeCustomerRecord(benchmark::State& state) {
  TCustomerFields t;
  const dbf::TFieldCodecContext ctx{dbf::xBaseIV, nullptr, dbf::dtDateTime};
  // Thirty bytes plus the terminator, the width of NAME.
  char name[31] = "Kunde 00037 M\x81ller";
  int32_t custNo = 2100;
  double since = 45324.0, balance = 1.01;
  int16_t active = 1;
  for (auto _ : state) {
    dbf::EncodeFieldValue(ctx, t.Field(0), platform::ftInteger, t.Record.data(), &custNo, false);
    dbf::EncodeFieldValue(ctx, t.Field(1), platform::ftString, t.Record.data(), name, false);
    dbf::EncodeFieldValue(ctx, t.Field(2), platform::ftDate, t.Record.data(), &since, false);
    dbf::EncodeFieldValue(ctx, t.Field(3), platform::ftFloat, t.Record.data(), &balance, false);
    dbf::EncodeFieldValue(ctx, t.Field(4), platform::ftBoolean, t.Record.data(), &active, false);
    benchmark::DoNotOptimize(t.Record.data());
    // The code runs 2100, 2107, 2114 and so on, and the remainder keeps it at most 999998.
    custNo = (custNo + 7) % 999999;  // stays within N(6,0)
  }
  // Each iteration counts as one record processed.
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_EncodeCustomerRecord);

void BM_DecodeCustomerRecord(benchmark::State& state) {
  TCustomerFields t;
  const dbf::TFieldCodecContext ctx{dbf::xBaseIV, nullptr, dbf::dtDateTime};
  // The 55 field bytes as stored: numbers right-aligned, NAME padded with spaces to 30, SINCE as 8
  // digits and ACTIVE as one letter.
  const char stored[] = "  2100Kunde 00037 M\x81ller            20240202      1.01T";
  // The copy starts at byte 1, leaving byte 0 alone, and takes 55 bytes, so the string's
  // terminator is left out.
  std::memcpy(t.Record.data() + 1, stored, t.Record.size() - 1);
  int32_t custNo;
  char name[31];
  double since, balance;
  int16_t active;
  for (auto _ : state) {
    dbf::DecodeFieldValue(ctx, t.Field(0), platform::ftInteger, t.Record.data(), &custNo, false);
    dbf::DecodeFieldValue(ctx, t.Field(1), platform::ftString, t.Record.data(), name, false);
    dbf::DecodeFieldValue(ctx, t.Field(2), platform::ftDate, t.Record.data(), &since, false);
    dbf::DecodeFieldValue(ctx, t.Field(3), platform::ftFloat, t.Record.data(), &balance, false);
    dbf::DecodeFieldValue(ctx, t.Field(4), platform::ftBoolean, t.Record.data(), &active, false);
    // Summing the decoded values keeps every decode in use.
    benchmark::DoNotOptimize(custNo + since + balance + active + name[0]);
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_DecodeCustomerRecord);

}  // namespace
