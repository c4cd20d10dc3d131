// Helpers of the report engine's tests: the Qt application for fonts and painting, record
// sources over plain vectors, temporary directories and reading PDFs back with pdftotext.
#pragma once

#include <QApplication>
#include <QString>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "platform/dataset/format_settings.h"
#include "platform/report/report_data.h"
#include "tests/support/qt_test_app.h"

namespace report_test {

// The formats the application fixes at start-up on a Hungarian desktop.
inline platform::TFormatSettings HungarianFormats() {
  platform::TFormatSettings hu;
  hu.DecimalSeparator = ",";
  hu.ThousandSeparator = " ";
  hu.DateSeparator = ".";
  hu.ShortDateFormat = "yyyy.mm.dd";
  return hu;
}

// The test program's Qt application (for fonts and painting) and the Hungarian formats
// process-wide.
inline void EnsureApplication() {
  platform::FormatSettings() = HungarianFormats();
  kv_test::App();
}

inline std::filesystem::path SourceDir() {
  const char* dir = std::getenv("KV_SOURCE_DIR");
  // Run by hand without CTest: the repository holding this file.
  return dir ? std::filesystem::path(dir) : std::filesystem::path(__FILE__).parent_path() / "../../..";
}

inline std::filesystem::path TemplatePath(const std::string& name) { return SourceDir() / "templates" / name; }

// A fresh directory removed at the end of the test.
class TempDir {
 public:
  TempDir() {
    std::string pattern = (std::filesystem::temp_directory_path() / "kv-report-XXXXXX").string();
    path_ = mkdtemp(pattern.data());
  }
  ~TempDir() {
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
  }
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::filesystem::path& path() const { return path_; }
  std::string File(const std::string& name) const { return (path_ / name).string(); }

 private:
  std::filesystem::path path_;
};

// A record source over rows of named values.
class VectorDataset : public platform::TfrDataset {
 public:
  using Row = std::map<std::string, platform::TfrValue>;
  VectorDataset(std::string name, std::vector<Row> rows) : name_(std::move(name)), rows_(std::move(rows)) {}

  std::string Name() const override { return name_; }
  void Open() override { ++opens; }
  void First() override { pos_ = 0; }
  void Next() override { if (pos_ < rows_.size()) ++pos_; }
  bool Eof() override { return pos_ >= rows_.size(); }
  bool HasField(std::string_view field) override { return Column(field) != nullptr || rows_.empty(); }
  platform::TfrValue Value(std::string_view field) override {
    // At the end the last record stays current, as in a table dataset.
    const platform::TfrValue* v = Column(field);
    return v ? *v : platform::TfrValue{};
  }
  // Moves the current record (for tables read outside a walk).
  void Go(size_t index) { pos_ = index; }
  int opens = 0;

 private:
  const platform::TfrValue* Column(std::string_view field) const {
    const Row& row = rows_.empty() ? empty_ : rows_[std::min(pos_, rows_.size() - 1)];
    for (const auto& [name, value] : row)
      if (name.size() == field.size() &&
          std::equal(name.begin(), name.end(), field.begin(), [](char a, char b) { return std::toupper(a) == std::toupper(b); }))
        return &value;
    return nullptr;
  }
  std::string name_;
  std::vector<Row> rows_;
  Row empty_;
  size_t pos_ = 0;
};

inline platform::TfrValue T(const std::string& s) { return platform::TfrValue::Text(s); }
inline platform::TfrValue N(double d) { return platform::TfrValue::Number(d); }

// The text of a PDF file as pdftotext reads it, runs of blanks and line ends made one blank;
// "" when it cannot be read.
std::string PdfText(const std::string& pdfFile);

// Keeps a copy of a produced file in $KV_REPORT_ARTIFACTS when that is set (for looking at).
void KeepArtifact(const std::string& file);

}  // namespace report_test
