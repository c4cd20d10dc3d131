/*
 * Describes the fields of a DBF table and converts their values between record bytes and the
 * dataset framework's value buffers. TDbfFieldDef keeps a field's dataset type, native type
 * letter, width and decimals consistent: setting the type, width or decimals re-derives what
 * depends on it, and NormaliseSizes clamps the sizes by letter and table level. TDbfFieldDefs owns
 * the definitions, and each definition asks it for the level and its own position.
 * DecodeFieldValue and EncodeFieldValue consult the null-flags bit first, then route by native
 * letter to binary or text storage. BuildBlankRecord prepares a new record from spaces, zeroed
 * binary fields and defaults.
 */
#include "engine/file/field_def.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string_view>

#include "engine/file/coding.h"
#include "engine/file/dbf_globals.h"
#include "engine/file/engine_common.h"
#include "engine/file/engine_messages.h"
#include "engine/file/fixed_width.h"
#include "platform/text/text.h"

namespace dbf {

using namespace platform;

namespace {

// ---- calendar ---------------------------------------------------------------

// Days since 1899-12-30 of a civil date; false when the date does not exist.
bool CivilToDays(int year, int month, int day, int64_t* days) {
  // Days per month of a common year; February gains one day in a leap year.
  static const int kMonthDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  // Years outside 1..9999 are refused, matching the date-time range checked by PlausibleDateTime.
  if (year < 1 || year > 9999 || month < 1 || month > 12 || day < 1) return false;
  bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
  int limit = kMonthDays[month - 1] + (month == 2 && leap ? 1 : 0);
  if (day > limit) return false;
  // The year is shifted to begin in March so the leap day falls last: mp counts months from March
  // (March 0, February 11), and doy is the day within that shifted year.
  int64_t y = year - (month <= 2 ? 1 : 0);
  int64_t era = y / 400;
  int64_t yoe = y - era * 400;
  int64_t mp = (month + 9) % 12;
  int64_t doy = (153 * mp + 2) / 5 + day - 1;
  int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  // Example: 1970-01-01 gives y 1969, era 4, yoe 369, mp 10, doy 306, doe 135080, so sinceEpoch is
  // 0 and days is 25569.
  int64_t sinceEpoch = era * 146097 + doe - 719468;  // days since 1970-01-01
  *days = sinceEpoch + 25569;
  return true;
}

// Inverse of CivilToDays for any day count; it does not limit the year, so callers check the range
// themselves.
void DaysToCivil(int64_t days, int* year, int* month, int* day) {
  int64_t z = days - 25569 + 719468;
  // A negative z rounds the era down rather than toward zero, which keeps doe within 0..146096.
  int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  int64_t doe = z - era * 146097;
  int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  int64_t y = yoe + era * 400;
  int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  int64_t mp = (5 * doy + 2) / 153;
  *day = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
  *month = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
  *year = static_cast<int>(y + (*month <= 2 ? 1 : 0));
}

// Whole days and milliseconds of a date-time (negative values count the time
// backwards from midnight, as the platform's date-time does).
void SplitDateTime(TDateTime value, int64_t* days, int64_t* ms) {
  // trunc takes the whole days toward zero, and ms is the size of the remaining fraction. Example:
  // -1.25 gives days -1 and ms 21600000, a quarter day. JoinDateTime undoes this by subtracting
  // the fraction on negative days.
  double whole = std::trunc(value);
  *days = static_cast<int64_t>(whole);
  *ms = std::llround(std::fabs(value - whole) * kMsPerDay);
  // Rounding a fraction just below one would give a full day, so it is held at the last
  // millisecond and the day never rolls over.
  if (*ms >= 86400000) *ms = 86399999;
}

TDateTime JoinDateTime(int64_t days, int64_t ms) {
  double frac = static_cast<double>(ms) / kMsPerDay;
  return days >= 0 ? days + frac : days - frac;
}

bool AllZero(const uint8_t* p, int n) {
  for (int i = 0; i < n; ++i)
    if (p[i] != 0) return false;
  return true;
}

// ---- destination helpers ----------------------------------------------------

template <typename T>
void Put(void* dest, T value) {
  // A null destination skips the write, so decoders can answer only whether a value exists. memcpy
  // avoids typed access to unaligned record bytes.
  if (dest) std::memcpy(dest, &value, sizeof(T));
}
template <typename T>
T Get(const void* src) {
  T value;
  std::memcpy(&value, src, sizeof(T));
  return value;
}

// Date-times from 1 January of year 1 to the end of 31 December 9999.
constexpr double kMinDateTime = -693593.0;
constexpr double kMaxDateTime = 2958466.0;
bool PlausibleDateTime(TDateTime value) {
  // NaN and infinities are refused. The upper bound is exclusive.
  return std::isfinite(value) && value >= kMinDateTime && value < kMaxDateTime;
}

void PutDate(void* dest, TFieldType requested, bool nativeFormat, TDateTime value) {
  // Only a date requested in native format is stored as a 32-bit day count shifted by kDateDelta;
  // every other request uses the date-time double. floor moves a time of day on a negative date to
  // the earlier day.
  if (requested == ftDate && nativeFormat)
    Put<int32_t>(dest, static_cast<int32_t>(std::floor(value)) + kDateDelta);
  else
    Put<double>(dest, value);
}

TDateTime GetDate(const void* value, TFieldType requested, bool nativeFormat) {
  if (requested == ftDate && nativeFormat) return Get<int32_t>(value) - kDateDelta;
  return Get<double>(value);
}

// ---- numbers ----------------------------------------------------------------

bool ParseDouble(std::string_view text, double* out) {
  // from_chars takes no leading plus, so it is stripped. Trailing characters, such as spaces, make
  // the parse fail.
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), *out);
  return ec == std::errc() && end == text.data() + text.size();
}

// Integer text; a decimal text is rounded, anything else gives 0. False (with 0)
// for a number beyond the 64-bit range: it has no integer value to give.
bool ParseInteger(std::string_view text, int64_t* out) {
  *out = 0;
  std::string_view digits = text;
  if (!digits.empty() && digits.front() == '+') digits.remove_prefix(1);
  int64_t value = 0;
  // An integer too long for 64 bits fails here as out of range and is tried again below as a
  // double.
  auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
  if (ec == std::errc() && end == digits.data() + digits.size()) {
    *out = value;
    return true;
  }
  double d;
  // A text that is neither an integer nor a decimal returns true with 0, unlike an out-of-range
  // number.
  if (!ParseDouble(text, &d)) return true;
  // 9.2e18 lies just below the int64 limit, so llround cannot overflow; NaN also fails this test.
  // Example: "99999999999999999999" returns false.
  if (!(std::fabs(d) < 9.2e18)) return false;
  *out = std::llround(d);
  return true;
}

// The integer of a text for an integer type of that many bits; false when the
// number does not fit (a wrapped number would be another value).
bool ParseIntegerOfWidth(std::string_view text, int bits, bool isUnsigned, int64_t* out) {
  if (!ParseInteger(text, out)) return false;
  if (bits >= 64) return true;
  // Example: 16 signed bits allow -32768..32767, and 16 unsigned bits allow 0..65535.
  const int64_t low = isUnsigned ? 0 : -(int64_t{1} << (bits - 1));
  const int64_t high = isUnsigned ? (int64_t{1} << bits) - 1 : (int64_t{1} << (bits - 1)) - 1;
  return *out >= low && *out <= high;
}

[[noreturn]] void RaiseDoesNotFit(const TDbfFieldDef& def, const std::string& value) {
  throw EDbfError(FormatMessage(STRING_NUMBER_DOES_NOT_FIT, {value, def.Size()}));
}

[[noreturn]] void RaiseCannotStore(const TDbfFieldDef& def, TFieldType requested) {
  char hex[16];
  std::snprintf(hex, sizeof(hex), "%x", static_cast<int>(requested));
  throw EDbfError("Cannot store a value of VCL field type " + std::string(hex) +
                  " in field \"" + def.FieldName + "\".");
}

// ---- null flags -------------------------------------------------------------

bool HasNullBit(const TFieldCodecContext& ctx, const TDbfFieldDef& def) {
  // Without a flags field, or with a negative position, the field has no null bit.
  if (!ctx.NullFlagsField || def.NullPosition < 0) return false;
  // A position whose byte lies past the flags field counts as no null bit, so reads and writes
  // stay inside it. Example: position 17 needs byte 2, so a two-byte flags field gives false.
  return def.NullPosition / 8 < ctx.NullFlagsField->Size();
}

bool NullBitSet(const TFieldCodecContext& ctx, const TDbfFieldDef& def, const uint8_t* record) {
  const uint8_t* flags = record + ctx.NullFlagsField->FieldOffset;
  // Bits count from the lowest bit of each byte: position 10 is bit 2 of byte 1. Callers check
  // HasNullBit first.
  return (flags[def.NullPosition / 8] >> (def.NullPosition % 8)) & 1;
}

void SetNullBit(const TFieldCodecContext& ctx, const TDbfFieldDef& def, uint8_t* record,
                bool isNull) {
  uint8_t* flags = record + ctx.NullFlagsField->FieldOffset;
  uint8_t mask = uint8_t(1u << (def.NullPosition % 8));
  if (isNull)
    flags[def.NullPosition / 8] |= mask;
  else
    flags[def.NullPosition / 8] &= uint8_t(~mask);
}

// Chooses binary or text storage by native letter. B is a binary double only on FoxPro, and M
// holds a binary block number only when four bytes wide.
bool IsBinaryStored(const TFieldCodecContext& ctx, const TDbfFieldDef& def) {
  switch (def.NativeFieldType()) {
    case '+': case 'I': case '@': case 'O': case 'T': case 'Y': case '0':
      return true;
    case 'B':
      return ctx.Version == xFoxPro;
    case 'M':
      return def.Size() == 4;
    default:
      return false;
  }
}

// ---- binary fields ------------------------------------------------------------

bool DecodeBinary(const TFieldCodecContext& ctx, const TDbfFieldDef& def, TFieldType requested,
                  const uint8_t* src, void* dest, bool nativeFormat) {
  switch (def.NativeFieldType()) {
    case '+':
    case 'I':
      // FoxPro stores these as plain little-endian, so zero bytes read as 0. Other levels store
      // big-endian with the sign bit flipped, so the bytes sort as the numbers do, and all-zero
      // bytes mean no value. Example: 1 is 80 00 00 01, and -1 is 7F FF FF FF.
      if (ctx.Version == xFoxPro) {
        Put<int32_t>(dest, static_cast<int32_t>(DecodeLE32(src)));
        return true;
      }
      if (AllZero(src, 4)) return false;
      Put<int32_t>(dest, static_cast<int32_t>(DecodeBE32(src) ^ 0x80000000u));
      return true;
    case '@': {
      if (AllZero(src, 8)) return false;
      double stored = BitsToDouble(DecodeBE64(src));
      // A stamp far outside the calendar is damage, read as no value.
      if (ctx.DateTimeHandling == dtBDETimeStamp && !(std::fabs(stored) < 1e15)) return false;
      TDateTime value = ctx.DateTimeHandling == dtBDETimeStamp ? StampMsToDateTime(stored) : stored;
      if (!PlausibleDateTime(value)) return false;
      PutDate(dest, requested, nativeFormat, value);
      return true;
    }
    case 'O': {
      if (AllZero(src, 8)) return false;
      uint64_t bits = DecodeBE64(src);
      // Undoes the sortable form written by EncodeBinary. A set top bit marks a non-negative
      // double and is cleared; otherwise every bit was inverted.
      bits = (bits >> 63) ? (bits & ~(uint64_t{1} << 63)) : ~bits;
      Put<double>(dest, BitsToDouble(bits));
      return true;
    }
    case 'T': {
      if (AllZero(src, 8)) return false;
      // Two little-endian words: a Julian day number and the milliseconds into the day.
      // Subtracting the same offsets EncodeBinary adds gives the date-time's day count.
      int64_t julian = DecodeLE32(src);
      int64_t ms = DecodeLE32(src + 4);
      // A millisecond count of a full day or more is held at the last millisecond, as
      // SplitDateTime does.
      if (ms >= 86400000) ms = 86399999;
      TDateTime value = JoinDateTime(julian - 1721425 - kDateDelta, ms);
      if (!PlausibleDateTime(value)) return false;
      PutDate(dest, requested, nativeFormat, value);
      return true;
    }
    case 'Y': {
      // A little-endian 64-bit count of ten-thousandths: 12.5 is stored as 125000. ftBCD receives
      // the scaled integer unchanged, and other types receive the amount as a double.
      int64_t scaled = static_cast<int64_t>(DecodeLE64(src));
      if (requested == ftBCD)
        Put<int64_t>(dest, scaled);
      else
        Put<double>(dest, static_cast<double>(scaled) / 10000.0);
      return true;
    }
    case 'B':
      Put<double>(dest, BitsToDouble(DecodeLE64(src)));
      return true;
    case 'M': {
      uint32_t block = DecodeLE32(src);
      // Block 0 means the field has no memo.
      if (block == 0) return false;
      Put<int32_t>(dest, static_cast<int32_t>(block));
      return true;
    }
    case '0':
      // Raw bytes always count as a value and are copied at the field's full width.
      if (dest) std::memcpy(dest, src, def.Size());
      return true;
  }
  // Reached only for letters that IsBinaryStored does not route here.
  return false;
}

void EncodeBinary(const TFieldCodecContext& ctx, const TDbfFieldDef& def, TFieldType requested,
                  uint8_t* dst, const void* value, bool nativeFormat) {
  switch (def.NativeFieldType()) {
    case '+':
    case 'I': {
      // A null value writes zero bytes. Levels other than FoxPro read these back as no value;
      // FoxPro reads them as 0.
      if (!value) { std::memset(dst, 0, 4); return; }
      uint32_t v = static_cast<uint32_t>(Get<int32_t>(value));
      if (ctx.Version == xFoxPro)
        EncodeLE32(dst, v);
      else
        EncodeBE32(dst, v ^ 0x80000000u);
      return;
    }
    case '@': {
      if (!value) { std::memset(dst, 0, 8); return; }
      TDateTime dt = GetDate(value, requested, nativeFormat);
      // Raises before any byte is written, so an out-of-range date leaves the field as it was.
      if (!PlausibleDateTime(dt)) RaiseDoesNotFit(def, "(date)");
      double stored = ctx.DateTimeHandling == dtBDETimeStamp ? DateTimeToStampMs(dt) : dt;
      EncodeBE64(dst, DoubleBits(stored));
      return;
    }
    case 'O': {
      if (!value) { std::memset(dst, 0, 8); return; }
      double d = Get<double>(value);
      uint64_t bits = DoubleBits(d);
      // A non-negative double gets its top bit set and a negative one is inverted whole, so the
      // big-endian bytes compare in value order. Example: 1.0 is stored BFF0000000000000, and -1.0
      // is stored 400FFFFFFFFFFFFF.
      bits = (d >= 0) ? (bits | (uint64_t{1} << 63)) : ~bits;
      EncodeBE64(dst, bits);
      return;
    }
    case 'T': {
      if (!value) { std::memset(dst, 0, 8); return; }
      int64_t days, ms;
      TDateTime dt = GetDate(value, requested, nativeFormat);
      if (!PlausibleDateTime(dt)) RaiseDoesNotFit(def, "(date)");
      SplitDateTime(dt, &days, &ms);
      EncodeLE32(dst, static_cast<uint32_t>(days + kDateDelta + 1721425));
      EncodeLE32(dst + 4, static_cast<uint32_t>(ms));
      return;
    }
    case 'Y': {
      if (!value) { std::memset(dst, 0, 8); return; }
      int64_t scaled;
      if (requested == ftBCD) {
        scaled = Get<int64_t>(value);
      } else {
        double amount = Get<double>(value) * 10000.0;
        // NaN, infinities and amounts of 9.2e18 ten-thousandths or more have no 64-bit value.
        // Example: 1e15 scales to 1e19 and raises.
        if (!std::isfinite(amount) || std::fabs(amount) >= 9.2e18) RaiseDoesNotFit(def, "(currency)");
        scaled = std::llround(amount);
      }
      EncodeLE64(dst, static_cast<uint64_t>(scaled));
      return;
    }
    case 'B':
      // No null form exists here: a null value stores 0.0, which reads back as a value.
      EncodeLE64(dst, DoubleBits(value ? Get<double>(value) : 0.0));
      return;
    case 'M':
      // A null stores block 0, which DecodeBinary reads as no memo.
      EncodeLE32(dst, value ? static_cast<uint32_t>(Get<int32_t>(value)) : 0);
      return;
    case '0':
      if (value)
        std::memcpy(dst, value, def.Size());
      else
        std::memset(dst, 0, def.Size());
      return;
  }
}

// ---- text fields ----------------------------------------------------------------

bool DecodeText(const TDbfFieldDef& def, TFieldType requested, const uint8_t* src, void* dest) {
  const char* chars = reinterpret_cast<const char*>(src);
  size_t end = static_cast<size_t>(def.Size());
  while (end > 0 && (chars[end - 1] == ' ' || chars[end - 1] == 0)) --end;
  size_t begin = 0;
  if (requested != ftString)
    while (begin < end && chars[begin] == ' ') ++begin;
  std::string_view text(chars + begin, end - begin);
  char native = def.NativeFieldType();

  // A logical field of '?' is unknown; a date of zeros is no date.
  bool empty = text.empty() || (native == 'L' && text == "?");
  // A date must begin with eight digits forming a real date. A non-digit makes num give -1 and
  // "00000000" gives year 0; CivilToDays refuses both, and the field reads as empty.
  if (!empty && native == 'D' && requested != ftString) {
    int64_t days;
    auto num = [&](size_t pos, size_t len) {
      int v = 0;
      for (size_t i = pos; i < pos + len && i < text.size(); ++i) {
        if (text[i] < '0' || text[i] > '9') return -1;
        v = v * 10 + (text[i] - '0');
      }
      return v;
    };
    if (text.size() < 8 || !CivilToDays(num(0, 4), num(4, 2), num(6, 2), &days)) empty = true;
  }
  // An integer too large for the requested type has no value of that type; a number
  // beyond the widest one (a field of 19 or 20 digits) still has its digits.
  int64_t integer = 0;
  if (!empty) {
    bool fits = true;
    switch (requested) {
      case ftSmallint: fits = ParseIntegerOfWidth(text, 16, false, &integer); break;
      case ftWord: fits = ParseIntegerOfWidth(text, 16, true, &integer); break;
      case ftInteger:
      case ftAutoInc: fits = ParseIntegerOfWidth(text, 32, false, &integer); break;
      case ftLargeint: fits = ParseIntegerOfWidth(text, 64, false, &integer); break;
      default: break;
    }
    // With ftLargeint and no destination, an out-of-range N or F field still reports a value, so
    // existence checks see its digits. Every other misfit reads as no value.
    if (!fits) return requested == ftLargeint && !dest && (native == 'N' || native == 'F');
  }
  if (empty) {
    // A string request on an empty field still receives an empty C string.
    if (requested == ftString && dest) static_cast<char*>(dest)[0] = 0;
    return false;
  }
  // With no destination the caller asks only whether there is a value.
  if (!dest) return true;

  switch (requested) {
    case ftString:
    case ftFixedChar:
    case ftWideString:
      // Writes up to Size() characters plus a terminating NUL.
      std::memcpy(dest, text.data(), text.size());
      static_cast<char*>(dest)[text.size()] = 0;
      break;
    case ftSmallint:
      Put<int16_t>(dest, static_cast<int16_t>(integer));
      break;
    case ftWord:
      Put<uint16_t>(dest, static_cast<uint16_t>(integer));
      break;
    case ftInteger:
    case ftAutoInc:
      Put<int32_t>(dest, static_cast<int32_t>(integer));
      break;
    case ftLargeint:
      Put<int64_t>(dest, integer);
      break;
    case ftBoolean: {
      char c = text.front();
      // Only T, t, Y or y give true; any other first character gives false.
      Put<int16_t>(dest, (c == 'T' || c == 't' || c == 'Y' || c == 'y') ? 1 : 0);
      break;
    }
    case ftFloat:
    case ftCurrency: {
      Put<double>(dest, ParseDotDecimal(text.data(), static_cast<int32_t>(text.size())));
      break;
    }
    case ftDate:
    case ftDateTime: {
      // A text field not stored as D reaches here unchecked. A non-digit gives 0, so a text that
      // is no date yields day 0.
      auto num = [&](size_t pos, size_t len) {
        int v = 0;
        for (size_t i = pos; i < pos + len && i < text.size(); ++i) {
          if (text[i] < '0' || text[i] > '9') return 0;
          v = v * 10 + (text[i] - '0');
        }
        return v;
      };
      int64_t days = 0;
      if (!CivilToDays(num(0, 4), num(4, 2), num(6, 2), &days)) days = 0;
      // nativeFormat is false here, so the date always goes out as a date-time double.
      PutDate(dest, requested, false, static_cast<double>(days));
      break;
    }
    default:
      break;
  }
  return true;
}

void EncodeText(const TDbfFieldDef& def, TFieldType requested, uint8_t* dst, const void* value,
                bool nativeFormat) {
  const int32_t width = def.Size();
  char* out = reinterpret_cast<char*>(dst);
  // A null value blanks the field with spaces, which DecodeText reads back as empty.
  if (!value) {
    std::memset(dst, ' ', width);
    return;
  }
  switch (requested) {
    case ftString:
    case ftFixedChar:
    case ftWideString: {
      const char* text = static_cast<const char*>(value);
      size_t length = std::strlen(text);
      // The text is cut to the byte count Utf8CutLength gives for the width, and the rest of the
      // field is padded with spaces.
      size_t cut = platform::Utf8CutLength({text, length}, static_cast<size_t>(width));
      std::memset(dst, ' ', width);
      std::memcpy(dst, text, cut);
      return;
    }
    case ftSmallint:
    case ftWord:
    case ftInteger:
    case ftAutoInc:
    case ftLargeint: {
      int64_t v = requested == ftSmallint ? Get<int16_t>(value)
                  : requested == ftWord   ? Get<uint16_t>(value)
                  : requested == ftLargeint ? Get<int64_t>(value)
                                            : Get<int32_t>(value);
      // Memo-style fields (M, G, or B outside FoxPro) are padded with zeros, and other fields with
      // spaces.
      char pad = def.IsBlobType() ? '0' : ' ';
      // Checked before writing, so a number too wide for the field raises and leaves its bytes
      // untouched.
      if (!FitsFixedWidth(v, width)) RaiseDoesNotFit(def, std::to_string(v));
      Int64ToFixedWidth(v, width, out, pad);
      return;
    }
    case ftBoolean:
      std::memset(dst, ' ', width);
      // The letter goes first, and the rest of a wider field stays spaces.
      out[0] = Get<int16_t>(value) != 0 ? 'T' : 'F';
      return;
    case ftFloat:
    case ftCurrency: {
      // Raises instead of storing a cut number.
      FormatDotDecimal(Get<double>(value), width, def.Precision(), out);
      return;
    }
    case ftDate:
    case ftDateTime: {
      // A date-time into a text field stores its date.
      TDateTime dt = GetDate(value, requested, nativeFormat);
      if (!PlausibleDateTime(dt)) RaiseDoesNotFit(def, "(date)");
      int y, m, d;
      // floor takes the calendar day of a negative date-time: -0.5 falls on day -1.
      DaysToCivil(static_cast<int64_t>(std::floor(dt)), &y, &m, &d);
      // Raises when the year lies outside 1..9999 or the field has fewer than the eight characters
      // of the date.
      if (y < 1 || y > 9999 || width < 8) RaiseDoesNotFit(def, "(date)");
      std::memset(dst, ' ', width);
      FormatYearMonthDay(y, m, d, out);
      return;
    }
    default:
      // Any other dataset type has no text form and raises before anything is written.
      RaiseCannotStore(def, requested);
  }
}

}  // namespace

// ---- TDbfFieldDef ---------------------------------------------------------------

TDbfFieldDef::TDbfFieldDef(TDbfFieldDefs* collection) : collection_(collection) {}

// A definition outside a collection has index -1.
int TDbfFieldDef::Index() const { return collection_ ? collection_->IndexOf(this) : -1; }

// Without a collection, the level is taken as xBaseVII.
TXBaseVersion TDbfFieldDef::DbfVersion() const {
  return collection_ ? collection_->DbfVersion() : xBaseVII;
}

// Maps a dataset type to the native letter for the table's level, then resets width and decimals
// to that type's defaults. A type the level cannot hold raises and leaves the definition
// unchanged.
void TDbfFieldDef::ApplyFieldType(TFieldType type) {
  TXBaseVersion version = DbfVersion();
  char native = 0;
  switch (type) {
    case ftString: case ftFixedChar: case ftWideString: native = 'C'; break;
    case ftSmallint: case ftWord: case ftFloat: case ftLargeint: native = 'N'; break;
    case ftInteger: native = version == xBaseVII ? 'I' : 'N'; break;
    case ftBoolean: native = 'L'; break;
    // Currency has a native letter only on FoxPro.
    case ftCurrency: case ftBCD: native = version == xFoxPro ? 'Y' : 0; break;
    case ftDate: native = 'D'; break;
    case ftDateTime:
      // On other levels a date-time becomes a D field, which keeps only the date.
      native = version == xBaseVII ? '@' : version == xFoxPro ? 'T' : 'D';
      break;
    // Other levels cannot read '+' back as an autoincrement field.
    case ftAutoInc: native = version == xBaseVII ? '+' : 0; break;
    case ftBlob: native = 'B'; break;
    case ftMemo: native = 'M'; break;
    case ftDBaseOle: native = 'G'; break;
    default: native = 0; break;
  }
  if (native == 0) {
    throw EDbfError(FormatMessage(STRING_INVALID_VCL_FIELD_TYPE, {FieldName, static_cast<int>(type)}));
  }
  fieldType_ = type;
  nativeType_ = native;
  ApplyDefaultSize();
}

void TDbfFieldDef::ApplyDefaultSize() {
  bool level7 = DbfVersion() == xBaseVII;
  // Example: ftInteger gets width 4 on level VII (letter I) and 9 elsewhere (letter N). Types not
  // listed keep their size, which NormaliseSizes then fixes by letter.
  switch (fieldType_) {
    case ftString: case ftFixedChar: case ftWideString: size_ = 30; precision_ = 0; break;
    case ftInteger: case ftAutoInc: size_ = level7 ? 4 : 9; precision_ = 0; break;
    case ftSmallint: case ftWord: size_ = 4; precision_ = 0; break;
    case ftFloat: size_ = 18; precision_ = 8; break;
    case ftCurrency: case ftBCD: size_ = 8; precision_ = 4; break;
    case ftLargeint: size_ = 18; precision_ = 0; break;
    default: break;
  }
  NormaliseSizes();
}

void TDbfFieldDef::ApplyNativeFieldType(char letter) {
  // Lower-case letters are accepted. The dataset type is derived from the letter and the current
  // width and decimals.
  letter = platform::UpperAscii(letter);
  TXBaseVersion version = DbfVersion();
  nativeType_ = letter;
  switch (letter) {
    // Outside level VII, '+' keeps the previous dataset type.
    case '+': if (version == xBaseVII) fieldType_ = ftAutoInc; break;
    case '0': fieldType_ = ftBytes; break;
    case '@': fieldType_ = ftDateTime; break;
    case 'B': fieldType_ = version == xFoxPro ? ftFloat : ftBlob; break;
    case 'C': fieldType_ = ftString; break;
    case 'D': fieldType_ = ftDate; break;
    case 'F':
    case 'N':
      // Example: N of width 4 gives ftSmallint, width 9 gives ftInteger and width 10 gives
      // ftLargeint, since ten digits can exceed 32 bits; any decimals give ftFloat.
      if (precision_ > 0)
        fieldType_ = ftFloat;
      else if (size_ <= 4)
        fieldType_ = ftSmallint;
      else if (size_ < 10)
        fieldType_ = ftInteger;
      else
        fieldType_ = ftLargeint;
      break;
    case 'G': fieldType_ = ftDBaseOle; break;
    case 'I': fieldType_ = ftInteger; break;
    case 'L': fieldType_ = ftBoolean; break;
    case 'M': fieldType_ = ftMemo; break;
    case 'O': fieldType_ = ftFloat; break;
    case 'T': fieldType_ = ftDateTime; break;
    case 'Y': fieldType_ = GlobalSettings().CurrencyInBcd ? ftBCD : ftCurrency; break;
    default:
      // Byte 0x91 is read as a character field. Any other unknown byte leaves no native letter and
      // ftUnknown.
      if (static_cast<uint8_t>(letter) == 0x91) {
        nativeType_ = 'C';
        fieldType_ = ftString;
      } else {
        nativeType_ = 0;
        fieldType_ = ftUnknown;
      }
      break;
  }
  NormaliseSizes();
}

// A numeric field's dataset type follows its width and decimals, whichever is set last:
// the type must be the one the table reads back, or keys built in this session wrap.
void TDbfFieldDef::ApplySize(int32_t size) {
  size_ = size;
  // For N and F, re-applying the letter re-derives the dataset type and also normalises the sizes.
  if (nativeType_ == 'N' || nativeType_ == 'F') {
    ApplyNativeFieldType(nativeType_);
  } else {
    NormaliseSizes();
  }
}

void TDbfFieldDef::ApplyPrecision(int32_t precision) {
  precision_ = precision;
  if (nativeType_ == 'N' || nativeType_ == 'F') {
    ApplyNativeFieldType(nativeType_);
  } else {
    NormaliseSizes();
  }
}

// Forces each letter's fixed width and decimals and clamps the variable ones. The level matters
// for B, C, G, M and T.
void TDbfFieldDef::NormaliseSizes() {
  bool fox = DbfVersion() == xFoxPro;
  switch (nativeType_) {
    case '+': case 'I': size_ = 4; precision_ = 0; break;
    case '@': case 'O': size_ = 8; precision_ = 0; break;
    case 'B': if (!fox) { size_ = 10; precision_ = 0; } break;
    case 'C':
      size_ = std::clamp(size_, 0, fox ? 65535 : 255);
      precision_ = 0;
      break;
    case 'D': size_ = 8; precision_ = 0; break;
    case 'F':
    case 'N':
      // A numeric width is kept within 1..20, or up to 255 when storedWidth_ is set. Decimals
      // leave at least two places: width 5 allows at most 3 decimals, and width 1 allows none.
      size_ = std::clamp(size_, 1, storedWidth_ ? 255 : 20);
      precision_ = std::max(0, std::min(precision_, size_ - 2));
      break;
    case 'G':
    case 'M':
      // A FoxPro memo keeps width 4 (a binary block number) or 10 (text); any other width becomes
      // 4.
      if (fox)
        size_ = (size_ == 4 || size_ == 10) ? size_ : 4;
      else
        size_ = 10;
      precision_ = 0;
      break;
    case 'L': size_ = 1; precision_ = 0; break;
    case 'T': size_ = fox ? 8 : 14; precision_ = 0; break;
    case 'Y': size_ = 8; precision_ = 4; break;
    default: break;
  }
}

bool TDbfFieldDef::IsBlobType() const {
  // FoxPro's B is a double stored in the record, not a memo reference.
  if (nativeType_ == 'B') return DbfVersion() != xFoxPro;
  return nativeType_ == 'M' || nativeType_ == 'G';
}

void TDbfFieldDef::AllocValueBuffers() {
  // Three buffers of the field width share one vector and are kept while the width is unchanged.
  // Example: width 10 gives 30 bytes, with buffer 1 at bytes 10..19.
  if (valueBufferSize_ == size_ && !valueBuffers_.empty()) return;
  valueBuffers_.assign(3 * static_cast<size_t>(std::max(size_, 0)), 0);
  valueBufferSize_ = size_;
}

std::span<uint8_t> TDbfFieldDef::ValueBuffer(int which) {
  if (valueBuffers_.empty()) return {};
  // Empty before allocation. which must be 0, 1 or 2, or the subspan runs past the vector.
  return std::span<uint8_t>(valueBuffers_).subspan(which * valueBufferSize_, valueBufferSize_);
}

std::span<const uint8_t> TDbfFieldDef::ValueBuffer(int which) const {
  if (valueBuffers_.empty()) return {};
  return std::span<const uint8_t>(valueBuffers_).subspan(which * valueBufferSize_, valueBufferSize_);
}

void TDbfFieldDef::AssignFrom(const TDbfFieldDef& source) {
  FieldName = source.FieldName;
  fieldType_ = source.fieldType_;
  nativeType_ = source.nativeType_;
  size_ = source.size_;
  precision_ = source.precision_;
  Required = source.Required;
  // Records the source's position in its own collection, or -1 when it has none.
  SourceFieldNo = source.Index();
  NullPosition = source.NullPosition;
  valueBuffers_ = source.valueBuffers_;
  valueBufferSize_ = source.valueBufferSize_;
  // A source without buffers still leaves this definition with buffers of its own width.
  if (valueBuffers_.empty()) AllocValueBuffers();
  DefaultPresent = source.DefaultPresent;
  MinimumPresent = source.MinimumPresent;
  MaximumPresent = source.MaximumPresent;
  FieldOffset = source.FieldOffset;
  NextAutoValue = source.NextAutoValue;
}

void TDbfFieldDef::AssignFromDataSetDef(const std::string& name, TFieldType type, int32_t size,
                                        int32_t precision, bool required) {
  FieldName = name;
  Required = required;
  ApplyFieldType(type);
  // A size of 0 keeps the type's defaults. A given size and precision replace them and are clamped
  // for the letter, without re-deriving the dataset type.
  if (size != 0) {
    size_ = size;
    precision_ = precision;
    NormaliseSizes();
  }
  // The buffers follow the final width.
  AllocValueBuffers();
  DefaultPresent = MinimumPresent = MaximumPresent = false;
  FieldOffset = 0;
  NextAutoValue = 0;
}

// ---- TDbfFieldDefs --------------------------------------------------------------

TDbfFieldDef* TDbfFieldDefs::NewFieldDef() {
  // Each new definition points back at this collection for its level and its index.
  items_.push_back(std::make_unique<TDbfFieldDef>(this));
  return items_.back().get();
}

void TDbfFieldDefs::Assign(const TDbfFieldDefs& source) {
  // Assigning to itself would clear the very items it copies from.
  if (&source == this) return;
  // The old definitions are destroyed here, so any pointer to one dangles afterwards.
  items_.clear();
  version_ = source.version_;
  for (const auto& item : source.items_) NewFieldDef()->AssignFrom(*item);
}

TDbfFieldDef* TDbfFieldDefs::FindFieldDef(const std::string& name) const {
  for (const auto& item : items_) {
    // Names are compared with SameAsciiText, and among duplicate names the first match wins.
    if (platform::SameAsciiText(item->FieldName, name)) return item.get();
  }
  return nullptr;
}

int TDbfFieldDefs::IndexOf(const TDbfFieldDef* def) const {
  for (size_t i = 0; i < items_.size(); ++i)
    if (items_[i].get() == def) return static_cast<int>(i);
  return -1;
}

// ---- codec ------------------------------------------------------------------------

bool DecodeFieldValue(const TFieldCodecContext& ctx, const TDbfFieldDef& def,
                      TFieldType requested, const uint8_t* record, void* dest,
                      bool nativeFormat) {
  // A set null bit takes precedence over the stored bytes. A text field requested as a string
  // still receives an empty C string.
  if (HasNullBit(ctx, def) && NullBitSet(ctx, def, record)) {
    if (requested == ftString && dest && !IsBinaryStored(ctx, def)) static_cast<char*>(dest)[0] = 0;
    return false;
  }
  const uint8_t* src = record + def.FieldOffset;
  if (IsBinaryStored(ctx, def)) return DecodeBinary(ctx, def, requested, src, dest, nativeFormat);
  return DecodeText(def, requested, src, dest);
}

bool FieldIsNull(const TFieldCodecContext& ctx, const TDbfFieldDef& def, const uint8_t* record) {
  // Only the null bit counts. A blank text field or an all-zero binary field is not null here,
  // though DecodeFieldValue reads it as no value.
  return HasNullBit(ctx, def) && NullBitSet(ctx, def, record);
}

void EncodeFieldValue(const TFieldCodecContext& ctx, const TDbfFieldDef& def,
                      TFieldType requested, uint8_t* record, const void* value,
                      bool nativeFormat) {
  uint8_t* dst = record + def.FieldOffset;
  // Encode first: a value that does not fit leaves the record untouched.
  if (IsBinaryStored(ctx, def))
    EncodeBinary(ctx, def, requested, dst, value, nativeFormat);
  else
    EncodeText(def, requested, dst, value, nativeFormat);
  // The null bit is updated only after encoding succeeded: set for a null value and cleared for
  // any stored value.
  if (HasNullBit(ctx, def)) SetNullBit(ctx, def, record, value == nullptr);
}

void BuildBlankRecord(const TDbfFieldDefs& defs, const TDbfFieldDef* nullFlagsField,
                      std::span<uint8_t> record) {
  // Every byte starts as a space, byte 0 included, since no field may start at offset 0.
  std::fill(record.begin(), record.end(), uint8_t(' '));
  TFieldCodecContext ctx;
  ctx.Version = defs.DbfVersion();
  ctx.NullFlagsField = nullFlagsField;
  for (int i = 0; i < defs.Count(); ++i) {
    const TDbfFieldDef& def = *defs.FieldDefAt(i);
    size_t end = static_cast<size_t>(def.FieldOffset) + static_cast<size_t>(def.Size());
    // A field at offset 0, or one reaching past the record, is skipped.
    if (def.FieldOffset < 1 || end > record.size()) continue;
    char native = def.NativeFieldType();
    // These fields start as zero bytes instead of spaces, so a blank '@', 'O' or four-byte 'M'
    // field reads as no value.
    if (native == '+' || native == '0' || native == '@' || native == 'I' || native == 'O' ||
        native == 'Y' || (native == 'M' && def.Size() == 4))
      std::fill_n(record.begin() + def.FieldOffset, def.Size(), uint8_t(0));
  }
  // Defaults are copied in a second pass, after all blanking, so a zeroed field never overwrites a
  // default.
  for (int i = 0; i < defs.Count(); ++i) {
    const TDbfFieldDef& def = *defs.FieldDefAt(i);
    size_t end = static_cast<size_t>(def.FieldOffset) + static_cast<size_t>(def.Size());
    if (!def.DefaultPresent || def.FieldOffset < 1 || end > record.size()) continue;
    auto value = def.DefaultBuffer();
    // No more than the field's width is copied, even when the default buffer is larger.
    std::copy_n(value.begin(), std::min<size_t>(value.size(), def.Size()),
                record.begin() + def.FieldOffset);
    // A field given a default counts as not null.
    if (HasNullBit(ctx, def)) SetNullBit(ctx, def, record.data(), false);
  }
}

}  // namespace dbf
