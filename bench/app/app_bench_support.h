// Shared by the application benchmarks: one QApplication on the offscreen platform, the
// index layer installed, and table folders that ".\" resolves to, kept between runs in
// the temporary folder so that a large table is filled once.
#pragma once

#include <filesystem>
#include <functional>
#include <string>

class QWidget;

namespace kv_bench {

// Points ".\" at <temp>/kv-app-bench/<name> (created with the delivered tables when
// missing) and answers the folder; the working directory becomes its "work" folder.
std::filesystem::path UseTableDir(const std::string& name);

// The article names of the type-ahead benchmarks: Hungarian words with capitals,
// accented ones included, and a running number; deterministic.
std::string ArticleName(int i);

// Runs `release` after the last benchmark, while the application object still exists
// (forms kept between benchmarks must go before it).
void BeforeExit(std::function<void()> release);

// A form shown for the span of one benchmark: shown, its window activated, the focus on
// `focus`, painted; hidden again at the end (the forms are kept between benchmarks).
class TShownForm {
 public:
  TShownForm(QWidget& form, QWidget& focus);
  ~TShownForm();
  TShownForm(const TShownForm&) = delete;
  TShownForm& operator=(const TShownForm&) = delete;

 private:
  QWidget& form_;
};

// One key as the keyboard gives it: its press and release to the focus widget (`fallback`
// when no widget has the focus), then the events they posted, the repaint among them.
void TypeKey(QWidget& fallback, char32_t key);

}  // namespace kv_bench
