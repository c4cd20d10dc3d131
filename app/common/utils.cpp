#include "app/common/utils.h"

#include <array>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>

#include "platform/dataset/errors.h"
#include "platform/text/text.h"
#include "platform/ui/user_texts.h"

namespace app {

std::string ZeroPadInt(int32_t value, int width) {
  if (value < 0)
    throw platform::Exception("Negatív szám (" + std::to_string(value) + ") nem lehet kód vagy sorszám.");
  std::string text = std::to_string(value);
  if (static_cast<int>(text.size()) < width)
    text.insert(0, static_cast<size_t>(width) - text.size(), '0');
  return text;
}

std::string CopyFivePadded(const std::string& text, int start, int /*count*/) {
  const std::string padded = text + std::string(7, ' ');
  size_t position = 0;
  for (int skip = 1; skip < start && position < padded.size(); ++skip)
    position += platform::Utf8CharLength(padded, position);
  size_t end = position;
  for (int taken = 0; taken < 5 && end < padded.size(); ++taken)
    end += platform::Utf8CharLength(padded, end);
  if (position >= padded.size()) return std::string();
  return padded.substr(position, end - position);
}

std::string AmountInWords(double amount) {
  static const std::array<const char*, 10> kUnits = {
      "", "EGY", "KETTŐ", "HÁROM", "NÉGY", "ÖT", "HAT", "HÉT", "NYOLC", "KILENC"};
  static const std::array<const char*, 10> kTens = {
      "", "TÍZ", "HÚSZ", "HARMINC", "NEGYVEN", "ÖTVEN", "HATVAN", "HETVEN", "NYOLCVAN", "KILENCVEN"};
  if (std::isnan(amount)) throw platform::Exception("Az összeg nem szám, betűvel nem írható ki.");

  const bool negative = amount < 0;
  amount = std::fabs(amount);
  // Halves go to the even neighbour.
  double whole = std::floor(amount);
  const double fraction = amount - whole;
  if (fraction > 0.5 || (fraction == 0.5 && std::fmod(whole, 2.0) != 0.0)) whole += 1.0;
  if (whole >= 1e9)
    throw platform::Exception("Legfeljebb kilencjegyű összeg írható ki betűvel.");
  const std::string digits = std::to_string(static_cast<int64_t>(whole));
  // An amount that rounds to nothing has no sign either.
  if (digits == "0") return std::string();

  std::string result = negative ? "mínusz" : "";
  const int n = static_cast<int>(digits.size());
  bool groupHasDigit = false;
  for (int i = 1; i <= n; ++i) {
    const int d = digits[i - 1] - '0';
    const int r = n - i;
    const int p = r % 3;
    if (p == 2) groupHasDigit = false;
    if (d != 0) groupHasDigit = true;
    const bool joined = p == 1 && (d == 1 || d == 2) && digits[i] != '0';
    if (p == 1) {
      // Ten and twenty shorten their vowel before a unit: TÍZ, TIZenÖT; HÚSZ, HUSZonEGY.
      result += joined ? (d == 1 ? "TIZen" : "HUSZon") : kTens[d];
    } else {
      // Two before a place word is KÉT: KÉTszáz, KÉTezer, KÉTmillió.
      result += d == 2 && r > 0 ? "KÉT" : kUnits[d];
    }
    if (groupHasDigit) {
      if (r == 2 || r == 5 || r == 8) result += "száz";
      else if (r == 3) result += "ezer";
      else if (r == 6) result += "millió";
    }
  }
  return result;
}

void NoOpRoutine() {}

namespace {

struct FileCloser {
  void operator()(std::FILE* file) const {
    if (file) std::fclose(file);
  }
};
using FilePtr = std::unique_ptr<std::FILE, FileCloser>;

// what: what could not be done with the file ("nem nyitható meg").
[[noreturn]] void Fail(const std::string& what, const std::string& name) {
  const std::string reason = platform::SystemErrorText(errno);
  throw EInOutError("A(z) „" + name + "” fájl " + what + ": " + platform::UserText(reason) + ".");
}

}  // namespace

void CopyFileInBlocks(const std::string& source, const std::string& destination) {
  FilePtr in(std::fopen(source.c_str(), "rb"));
  if (!in) Fail("nem nyitható meg", source);
  // Opening the destination empties it: when it is the source itself, nothing would be left.
  std::error_code ignored;
  if (std::filesystem::equivalent(source, destination, ignored))
    throw EInOutError("A(z) „" + source + "” fájl nem másolható önmagára.");
  FilePtr out(std::fopen(destination.c_str(), "wb"));
  if (!out) Fail("nem hozható létre", destination);
  std::array<char, 2048> block;
  for (;;) {
    const size_t got = std::fread(block.data(), 1, block.size(), in.get());
    if (got < block.size() && std::ferror(in.get())) Fail("nem olvasható", source);
    if (got == 0) break;
    // A short write must not end the copy quietly with half a file.
    if (std::fwrite(block.data(), 1, got, out.get()) != got) Fail("nem írható", destination);
  }
  if (std::fclose(out.release()) != 0) Fail("nem zárható le", destination);
}

}  // namespace app
