// Free routines of the application that belong to no form: fixed-width codes and
// numbers, an amount in Hungarian words, a block file copy.
#pragma once

#include <cstdint>
#include <string>

#include "platform/dataset/errors.h"

namespace app {

// A file operation of CopyFileInBlocks failed.
class EInOutError : public platform::Exception {
 public:
  using platform::Exception::Exception;
};

// Decimal text of value, left-padded with "0" to width characters; a longer text is
// returned whole. REQUIRES value >= 0: a negative value raises platform::Exception
// (zeros in front of a minus sign would make a code like "000-5").
std::string ZeroPadInt(int32_t value, int width);

// The five characters of text from 1-based position start, text first extended by seven
// blanks; count is not used. Characters are UTF-8 sequences, never split.
std::string CopyFivePadded(const std::string& text, int start, int count);

// The amount rounded to a whole number (halves to even) in Hungarian words, joined
// without blanks: 1234 -> "EGYezerKÉTszázHARMINCNÉGY", 10 -> "TÍZ", 15 -> "TIZenÖT",
// 0 and -0.4 -> "", -3 -> "mínuszHÁROM".
// Raises platform::Exception when the rounded amount has more than nine digits or is not a number.
std::string AmountInWords(double amount);

// Does nothing.
void NoOpRoutine();

// Copies the file source to destination (created or emptied) in blocks of 2048 bytes.
// Any failing open, read, write (also a short one) or close raises EInOutError, and so does
// a destination that is the source itself (which is left as it is).
void CopyFileInBlocks(const std::string& source, const std::string& destination);

}  // namespace app
