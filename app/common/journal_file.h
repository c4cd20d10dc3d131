// What the journals of the changes that span the invoice tables share (the store of an
// invoice, the clearing of the invoices). A journal is a text file of the tables' folder that
// names only that folder's own files by bare name. It is written as "<journal>.tmp", flushed,
// and renamed into place with the folder flushed: one cut short is never found under its
// final name. Its last line seals it: "Z <lines> <checksum>", the number of lines before it
// and the FNV-1a 64 hash of their bytes, 16 hex digits. Values write the bytes below 0x20,
// 0x7F and '%' as %XX. A journal that is not what its writer wrote is refused whole (TRefused,
// with the reason in Hungarian) and left in place.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace app {
namespace journal {

// A journal refused, and why (Hungarian).
struct TRefused {
  std::string Reason;
};
[[noreturn]] void Refuse(std::string reason);

std::vector<std::string_view> Split(std::string_view line, char separator);
// A count of at most nine digits, without a leading zero.
bool ParseCount(std::string_view text, int32_t& value);
std::string Escaped(std::string_view bytes);
bool Unescaped(std::string_view text, std::string& bytes);

// The text (lines, each ending in '\n') with its seal after it.
std::string Sealed(std::string text);
// The lines of a sealed text before its seal; refuses a text cut short or changed.
std::string_view Unsealed(const std::string& text);

// The folder ".\" resolves to, where the program's tables lie.
std::string DataFolder();

// The tables' folder, held open: its files are reached by bare name, never through a link.
class TFolder {
 public:
  explicit TFolder(const std::string& path);
  ~TFolder();
  TFolder(const TFolder&) = delete;
  TFolder& operator=(const TFolder&) = delete;

  std::string PathOf(const std::string& name) const { return path_ + name; }
  bool Has(const std::string& name) const;
  // The whole of a plain file of the folder; refuses a link, anything but a plain file and
  // one larger than limit (tooLarge says why).
  std::string Read(const std::string& name, size_t limit, const std::string& tooLarge) const;
  // Writes text under tmp, flushes it, and renames it to name with the folder flushed: the
  // journal is on disk whole, or not under its name at all. Its steps are reported to the
  // engine's step hook as step, step-created, step-written and step-committed.
  void Commit(const std::string& tmp, const std::string& name, const std::string& text, const std::string& step) const;
  void Remove(const std::string& name) const;
  void Sync() const;

 private:
  std::string path_;
  int fd_ = -1;
};

}  // namespace journal
}  // namespace app
