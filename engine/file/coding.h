// Fixed-width integer and float fields in file bytes: the one place where the
// engine decides byte order. Table headers, field descriptors and .dbt memo
// headers are little-endian; level-7 binary field values, .fpt memo headers and
// some index fields are big-endian. All routines work on unaligned bytes.
#pragma once

#include <cstdint>
#include <cstring>

namespace dbf {

// Little-endian.
inline uint16_t DecodeLE16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }
inline uint32_t DecodeLE32(const uint8_t* p) {
  return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) |
         (static_cast<uint32_t>(p[2]) << 16) | (static_cast<uint32_t>(p[3]) << 24);
}
inline uint64_t DecodeLE64(const uint8_t* p) {
  return static_cast<uint64_t>(DecodeLE32(p)) | (static_cast<uint64_t>(DecodeLE32(p + 4)) << 32);
}
inline void EncodeLE16(uint8_t* p, uint16_t v) {
  p[0] = static_cast<uint8_t>(v);
  p[1] = static_cast<uint8_t>(v >> 8);
}
inline void EncodeLE32(uint8_t* p, uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
}
inline void EncodeLE64(uint8_t* p, uint64_t v) {
  for (int i = 0; i < 8; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
}

// Big-endian.
inline uint16_t DecodeBE16(const uint8_t* p) { return static_cast<uint16_t>((p[0] << 8) | p[1]); }
inline uint32_t DecodeBE32(const uint8_t* p) {
  return (static_cast<uint32_t>(p[0]) << 24) | (static_cast<uint32_t>(p[1]) << 16) |
         (static_cast<uint32_t>(p[2]) << 8) | static_cast<uint32_t>(p[3]);
}
inline uint64_t DecodeBE64(const uint8_t* p) {
  return (static_cast<uint64_t>(DecodeBE32(p)) << 32) | static_cast<uint64_t>(DecodeBE32(p + 4));
}
inline void EncodeBE16(uint8_t* p, uint16_t v) {
  p[0] = static_cast<uint8_t>(v >> 8);
  p[1] = static_cast<uint8_t>(v);
}
inline void EncodeBE32(uint8_t* p, uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(v >> (8 * (3 - i)));
}
inline void EncodeBE64(uint8_t* p, uint64_t v) {
  for (int i = 0; i < 8; ++i) p[i] = static_cast<uint8_t>(v >> (8 * (7 - i)));
}

// IEEE doubles by their bit pattern.
inline uint64_t DoubleBits(double v) {
  uint64_t bits;
  std::memcpy(&bits, &v, sizeof bits);
  return bits;
}
inline double BitsToDouble(uint64_t bits) {
  double v;
  std::memcpy(&v, &bits, sizeof v);
  return v;
}
inline double DecodeLEDouble(const uint8_t* p) { return BitsToDouble(DecodeLE64(p)); }
inline double DecodeBEDouble(const uint8_t* p) { return BitsToDouble(DecodeBE64(p)); }
inline void EncodeLEDouble(uint8_t* p, double v) { EncodeLE64(p, DoubleBits(v)); }
inline void EncodeBEDouble(uint8_t* p, double v) { EncodeBE64(p, DoubleBits(v)); }

}  // namespace dbf
