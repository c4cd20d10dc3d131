// Helpers of the table-file tests: a fresh temporary directory and raw file bytes.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "tests/support/file_bytes.h"
#include "tests/support/temp_dir.h"

namespace dbf::testing {

// A temporary directory removed with the object.
struct TTempDir : kv_test::TTempDir {
  TTempDir() : kv_test::TTempDir("kv-table") {}
};

inline std::vector<uint8_t> ReadBytes(const std::string& name) { return kv_test::ReadFileBytes(name); }
inline void WriteBytes(const std::string& name, const std::vector<uint8_t>& bytes) {
  kv_test::WriteFileBytes(name, bytes);
}

}  // namespace dbf::testing
