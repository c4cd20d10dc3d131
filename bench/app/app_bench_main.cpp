// The application benchmarks' program: the application object exists before the first
// benchmark, as in the program.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QDir>
#include <QKeyEvent>
#include <QWidget>
#include <cstdlib>
#include <vector>

#include "app/data/delivered_set.h"
#include "bench/app/app_bench_support.h"
#include "engine/dataset/table_dataset.h"
#include "platform/ui/app_style.h"

namespace kv_bench {
namespace {

// A function-local static, so the list exists as soon as the first benchmark registers a release,
// whatever order statics are initialized in.
std::vector<std::function<void()>>& Releases() {
  static std::vector<std::function<void()>> releases;
  return releases;
}

}  // namespace

// Releases are kept in registration order; main runs them from the last to the first.
void BeforeExit(std::function<void()> release) { Releases().push_back(std::move(release)); }

std::filesystem::path UseTableDir(const std::string& name) {
  const std::filesystem::path dir = std::filesystem::temp_directory_path() / "kv-app-bench" / name;
  std::filesystem::create_directories(dir);
  const std::string base = dir.string() + "/";
  // The base path now answers this folder, so tables named relative to ".\" are opened here.
  dbf::SetBasePathFunction([base] { return base; });
  app::CreateDeliveredSet(dir.string(), (dir / "work").string());
  // Work files such as report templates are looked up in dir/work, where the list report benchmark
  // copies szamlak.lrf.
  QDir::setCurrent(QString::fromStdString((dir / "work").string()));
  return dir;
}

TShownForm::TShownForm(QWidget& form, QWidget& focus) : form_(form) {
  form_.show();
  form_.activateWindow();
  focus.setFocus();
  // Events are processed before the repaint, so that the showing, activation and focus have taken
  // effect before the benchmark's first iteration.
  QApplication::processEvents();
  form_.repaint();
}

TShownForm::~TShownForm() {
  form_.hide();
  // Processing events after hiding lets the hide take effect before the next benchmark shows a
  // form.
  QApplication::processEvents();
}

void TypeKey(QWidget& fallback, char32_t key) {
  QWidget* target = QApplication::focusWidget();
  if (!target) target = &fallback;
  const QString text = QString::fromUcs4(&key, 1);
  const QString upper = text.toUpper();
  // A letter's key code is its upper-case code point, e.g. 'ő' sends the code of 'Ő'; when the
  // upper case is not one UTF-16 unit ('ß' gives "SS"), the code is Key_unknown and the text is
  // kept.
  const int code = upper.size() == 1 ? int{upper.at(0).unicode()} : int{Qt::Key_unknown};
  QKeyEvent press(QEvent::KeyPress, code, Qt::NoModifier, text);
  QApplication::sendEvent(target, &press);
  QKeyEvent release(QEvent::KeyRelease, code, Qt::NoModifier, text);
  QApplication::sendEvent(target, &release);
  QApplication::processEvents();
}

std::string ArticleName(int i) {
  static const char* const first[] = {
      "Alma",    "Ásványvíz", "Banán",  "Bor",      "Citrom",   "Csavar",  "Dió",     "Ecet",
      "Élesztő", "Eper",      "Fék",    "Fogó",     "Gumi",     "Gyertya", "Hagyma",  "Ing",
      "Íróasztal", "Játék",   "Kalapács", "Kábel",  "Kefe",     "Lámpa",   "Liszt",   "Méz",
      "Mák",     "Nadrág",    "Olaj",   "Olló",     "Öntöző",   "Őrlemény", "Papír",  "Rizs",
      "Só",      "Szappan",   "Tej",    "Tészta",   "Uborka",   "Úszónadrág", "Üveg", "Űrtartalom",
      "Váza",    "Zsák",      "Zöldség", "Vödör",   "Törölköző", "Sajt"};
  static const char* const second[] = {"fehér", "nagy", "kicsi", "piros", "extra", "házi",
                                       "bio",   "olcsó", "prémium", "zöld"};
  constexpr int firstCount = sizeof first / sizeof first[0];
  constexpr int secondCount = sizeof second / sizeof second[0];
  // A fixed scramble, so that neither record order nor code order follows the names.
  const unsigned h = static_cast<unsigned>(i) * 2654435761u;
  // The remainder of h picks the word and the quotient picks the adjective, so both vary; the
  // appended i keeps every name distinct.
  return std::string(first[h % firstCount]) + " " + second[(h / firstCount) % secondCount] + " " +
         std::to_string(i);
}

}  // namespace kv_bench

int main(int argc, char** argv) {
  // Offscreen unless the caller chose a platform, so the benchmarks need no display.
  if (!std::getenv("QT_QPA_PLATFORM")) setenv("QT_QPA_PLATFORM", "offscreen", 1);
  QApplication application(argc, argv);
  // The program's style, as the program installs it.
  platform::InstallAppStyle();
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  // Releases run newest first and before `application` goes out of scope, so kept forms are freed
  // while the QApplication still exists.
  for (auto it = kv_bench::Releases().rbegin(); it != kv_bench::Releases().rend(); ++it) (*it)();
  benchmark::Shutdown();
  return 0;
}
