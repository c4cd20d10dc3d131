// Exception classes shared by the dataset framework and the table engine.
//   Exception        the general error of the platform ("Open: file not found: ...")
//   EStreamError     a file stream could not be created or opened
//   EDatabaseError   the dataset framework's error; the engine's EDbfError derives from it
#pragma once

#include <cstring>
#include <stdexcept>
#include <string>
#include <utility>

namespace platform {

class Exception : public std::runtime_error {
 public:
  explicit Exception(const std::string& message) : std::runtime_error(message) {}
  std::string Message() const { return what(); }
};

class EStreamError : public Exception {
 public:
  using Exception::Exception;
};

// The file exists but could not be opened with the requested access.
class EFOpenError : public EStreamError {
 public:
  using EStreamError::EStreamError;
};

// The file could not be created.
class EFCreateError : public EStreamError {
 public:
  using EStreamError::EStreamError;
};

class EDatabaseError : public Exception {
 public:
  using Exception::Exception;
  // An error about one file whose text names none ("Record locked."): the file comes
  // with it, so that a message shown to the user can name it.
  EDatabaseError(const std::string& message, std::string fileName)
      : Exception(message), fileName_(std::move(fileName)) {}
  // The file the error is about, or "" when the error carries none.
  const std::string& FileName() const { return fileName_; }

 private:
  std::string fileName_;
};

// The system's English text for an error number (errno), the same under every locale:
// strerror speaks the process locale, while the messages put the English text into
// Hungarian themselves.
inline std::string SystemErrorText(int error) {
  const char* text = strerrordesc_np(error);
  return text ? std::string(text) : "Unknown error " + std::to_string(error);
}

}  // namespace platform

namespace platform {

// A text could not be converted to a number or a date ("'abc' is not a valid integer value").
class EConvertError : public Exception {
 public:
  using Exception::Exception;
};

}  // namespace platform
