// A remark pasted as one unbroken word of 8,000 and 100,000 characters, wrapped by the layout
// engine in the invoice's remark box (186 mm, 8.5 points).
#include <benchmark/benchmark.h>

#include <string>

#include "platform/report/layout_engine.h"
#include "platform/report/report_template.h"

namespace {

// One record of one field.
class TOneRemark : public platform::TfrDataset {
 public:
  explicit TOneRemark(std::string text) : text_(std::move(text)) {}
  std::string Name() const override { return "adat"; }
  void Open() override {}
  void First() override { eof_ = false; }
  void Next() override { eof_ = true; }
  bool Eof() override { return eof_; }
  bool HasField(std::string_view) override { return true; }
  platform::TfrValue Value(std::string_view) override { return platform::TfrValue::Text(text_); }

 private:
  std::string text_;
  bool eof_ = false;
};

void BM_WrapOneLongWord(benchmark::State& state) {
  const platform::TfrTemplate report = platform::ParseTemplate(
      R"(<report fontFamily="DejaVu Sans" fontSize="8.5"><band kind="summary" height="5">
  <text x="0" y="0" width="186" height="4.5" wrap="true">Megjegyzés: [adat."MEGJEGYZES"]</text>
</band></report>)",
      "megjegyzes.lrf");
  std::string word;
  const char* const pieces[] = {"A", "á", "b", "0"};  // one of them two bytes: characters, not bytes
  for (int64_t i = 0; i < state.range(0); ++i) word += pieces[i % 4];
  TOneRemark remark(word);
  size_t pages = 0;
  for (auto _ : state) {
    platform::TfrLayoutEngine engine(report, platform::TFormatSettings());
    engine.AddDataset(&remark);
    pages = engine.Prepare().size();
  }
  state.counters["pages"] = double(pages);
}
BENCHMARK(BM_WrapOneLongWord)->Arg(8000)->Arg(100000)->Unit(benchmark::kMillisecond);

}  // namespace
