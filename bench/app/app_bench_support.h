// Shared by the application benchmarks: one QApplication on the offscreen platform, the
// index layer installed, and table folders that ".\" resolves to, kept between runs in
// the temporary folder so that a large table is filled once.
#pragma once

#include <filesystem>
#include <functional>
#include <string>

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

}  // namespace kv_bench
