/*
 * Turns signed integers into decimal text in caller buffers. Each value is first reduced to an
 * unsigned magnitude. Its digits are then written either packed from the left (the ...ToDigits
 * forms) or right-aligned into a fixed width (the ...ToFixedWidth forms), where FixedWidth also
 * places any minus sign. StoreIntFixedWidth checks the whole text against the width with
 * FitsFixedWidth before writing, so a stored value is never cut short.
 */
#include "engine/file/fixed_width.h"

#include <cstdio>
#include <string>

#include "engine/file/engine_messages.h"

namespace dbf {

namespace {

// Magnitude as unsigned, so that the most negative value has one too.
uint64_t Magnitude(int64_t value) {
  // Negating in unsigned arithmetic wraps modulo 2^64, so INT64_MIN yields 2^63 without the
  // overflow that negating the signed value would cause.
  return value < 0 ? 0 - static_cast<uint64_t>(value) : static_cast<uint64_t>(value);
}

int MagnitudeToDigits(uint64_t magnitude, char* dest) {
  char reversed[20];
  int count = 0;
  // A do-while loop, so a zero magnitude still yields the single digit "0".
  do {
    reversed[count++] = static_cast<char>('0' + magnitude % 10);
    magnitude /= 10;
  } while (magnitude != 0);
  for (int i = 0; i < count; ++i) dest[i] = reversed[count - 1 - i];
  return count;
}

void FixedWidth(bool negative, uint64_t magnitude, int width, char* dest, char pad) {
  if (width <= 0) return;
  // Digits from the least significant end, at most `width` of them.
  int digits = 0;
  char* end = dest + width;
  // Fills from the right end and stops after `width` digits, so a too-wide value keeps only its
  // low digits.
  do {
    *--end = static_cast<char>('0' + magnitude % 10);
    magnitude /= 10;
    ++digits;
  } while (magnitude != 0 && digits < width);
  for (int i = 0; i < width - digits; ++i) dest[i] = pad;
  // Example: -42 in width 5 with pad ' ' gives "  -42", and with pad '0' gives "-0042". With
  // -12345 in width 3, "345" fills the field and the sign overwrites its top digit, giving "-45".
  if (negative) {
    if (pad == '0' || digits == width)
      dest[0] = '-';
    else
      dest[width - digits - 1] = '-';
  }
}

}  // namespace

int IntToDigits(int32_t value, char* dest) { return MagnitudeToDigits(Magnitude(value), dest); }

int Int64ToDigits(int64_t value, char* dest) { return MagnitudeToDigits(Magnitude(value), dest); }

void IntToFixedWidth(int32_t value, int width, char* dest, char pad) {
  FixedWidth(value < 0, Magnitude(value), width, dest, pad);
}

void Int64ToFixedWidth(int64_t value, int width, char* dest, char pad) {
  FixedWidth(value < 0, Magnitude(value), width, dest, pad);
}

bool FitsFixedWidth(int64_t value, int width) {
  char digits[20];
  // For example, -100 needs 4 bytes: three digits plus the sign.
  int needed = Int64ToDigits(value, digits) + (value < 0 ? 1 : 0);
  return needed <= width;
}

void StoreIntFixedWidth(int64_t value, int width, char* dest, char pad) {
  if (!FitsFixedWidth(value, width))
    throw EDbfError(FormatMessage(STRING_NUMBER_DOES_NOT_FIT, {std::to_string(value), width}));
  Int64ToFixedWidth(value, width, dest, pad);
}

}  // namespace dbf
