// Decimal text of integers written into a caller's byte buffer: the numeric
// text of N/F fields and of index keys. Nothing here allocates or writes a NUL.
#pragma once

#include <cstdint>

namespace dbf {

// Writes the digits of |value| (no sign), most significant first; returns how many.
// REQUIRES: dest has room for 10 bytes.
int IntToDigits(int32_t value, char* dest);

// The same for 64-bit values. REQUIRES: dest has room for 19 bytes.
int Int64ToDigits(int64_t value, char* dest);

// Writes exactly `width` bytes (nothing when width <= 0): the value right-aligned,
// padded with `pad`. A value wider than the field keeps its least significant
// digits and the sign takes the place of the most significant one (key builders
// rely on that). Use the Store... forms below for values that are stored.
void IntToFixedWidth(int32_t value, int width, char* dest, char pad);
void Int64ToFixedWidth(int64_t value, int width, char* dest, char pad);

// True when the value's full decimal text (sign included) fits into `width` bytes.
bool FitsFixedWidth(int64_t value, int width);

// As Int64ToFixedWidth, but a value that does not fit raises EDbfError instead of
// being stored as another number.
void StoreIntFixedWidth(int64_t value, int width, char* dest, char pad);

}  // namespace dbf
