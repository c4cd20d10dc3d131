// A fresh temporary directory for one test, removed with the object.
#pragma once

#include <string>
#include <string_view>

namespace kv_test {

class TTempDir {
 public:
  // Makes <system temp>/<prefix>-XXXXXX; throws std::runtime_error when that fails.
  explicit TTempDir(std::string_view prefix = "kv-test");
  // Removes the directory with everything in it; errors are ignored.
  ~TTempDir();
  TTempDir(const TTempDir&) = delete;
  TTempDir& operator=(const TTempDir&) = delete;

  // The path of `name` inside the directory.
  std::string File(const std::string& name) const { return path_ + "/" + name; }
  const std::string& Path() const { return path_; }

 private:
  std::string path_;
};

}  // namespace kv_test
