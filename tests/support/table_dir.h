// A fresh folder for one test's tables that the relative path ".\" of every table
// resolves to. Header only: the test program links engine_dataset.
#pragma once

#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "engine/dataset/table_dataset.h"

namespace kv_test {

// Makes <temp>/<prefix>-<pid>-<test name> empty and points ".\" at it.
inline std::filesystem::path UseFreshTableDir(const std::string& prefix) {
  const std::filesystem::path dir =
      std::filesystem::temp_directory_path() /
      (prefix + "-" + std::to_string(::getpid()) + "-" + ::testing::UnitTest::GetInstance()->current_test_info()->name());
  std::filesystem::remove_all(dir);
  std::filesystem::create_directories(dir);
  const std::string base = dir.string() + "/";
  dbf::SetBasePathFunction([base] { return base; });
  return dir;
}

// Points ".\" back at the program's folder and removes `dir`.
inline void DropTableDir(const std::filesystem::path& dir) {
  dbf::SetBasePathFunction([] { return dbf::ExecutableDirectory(); });
  std::filesystem::remove_all(dir);
}

}  // namespace kv_test
