/*
 * Computes an MD5 digest of a byte range and keeps it as 32 lowercase hex characters in text_.
 * Each constructor hands its bytes to Compute, which resets the chaining state, streams the input
 * through Update, appends padding and the bit length, then formats state_ as text. Update gathers
 * bytes into block_ and calls Transform whenever 64 have collected. bits_ counts the bits seen so
 * far and also gives the fill position inside block_.
 */
#include "unreferenced/Md5Digest.h"

#include <cstring>

namespace {

constexpr uint32_t kSine[64] = {
    0xd76aa478, 0xe8c7b756, 0x242070db, 0xc1bdceee, 0xf57c0faf, 0x4787c62a, 0xa8304613, 0xfd469501,
    0x698098d8, 0x8b44f7af, 0xffff5bb1, 0x895cd7be, 0x6b901122, 0xfd987193, 0xa679438e, 0x49b40821,
    0xf61e2562, 0xc040b340, 0x265e5a51, 0xe9b6c7aa, 0xd62f105d, 0x02441453, 0xd8a1e681, 0xe7d3fbc8,
    0x21e1cde6, 0xc33707d6, 0xf4d50d87, 0x455a14ed, 0xa9e3e905, 0xfcefa3f8, 0x676f02d9, 0x8d2a4c8a,
    0xfffa3942, 0x8771f681, 0x6d9d6122, 0xfde5380c, 0xa4beea44, 0x4bdecfa9, 0xf6bb4b60, 0xbebfbc70,
    0x289b7ec6, 0xeaa127fa, 0xd4ef3085, 0x04881d05, 0xd9d4d039, 0xe6db99e5, 0x1fa27cf8, 0xc4ac5665,
    0xf4292244, 0x432aff97, 0xab9423a7, 0xfc93a039, 0x655b59c3, 0x8f0ccc92, 0xffeff47d, 0x85845dd1,
    0x6fa87e4f, 0xfe2ce6e0, 0xa3014314, 0x4e0811a1, 0xf7537e82, 0xbd3af235, 0x2ad7d2bb, 0xeb86d391};

constexpr int kShift[4][4] = {{7, 12, 17, 22}, {5, 9, 14, 20}, {4, 11, 16, 23}, {6, 10, 15, 21}};

// Callers pass only shift amounts from kShift, all between 4 and 23, so neither shift here reaches
// 32.
uint32_t Rotl(uint32_t x, int n) { return (x << n) | (x >> (32 - n)); }

}  // namespace

Md5Digest::Md5Digest(const void* bytes, size_t length, bool lowNibbleFirst) {
  // A null pointer is hashed as zero bytes whatever length says, so it still produces the digest
  // of empty input.
  Compute(static_cast<const uint8_t*>(bytes), bytes ? length : 0, lowNibbleFirst);
}

Md5Digest::Md5Digest(const char* text) {
  // Null or empty text skips Compute entirely, so no digest text is produced, unlike the byte
  // constructor given empty input.
  if (text && *text) Compute(reinterpret_cast<const uint8_t*>(text), std::strlen(text), false);
}

Md5Digest::Md5Digest(const std::string& text) {
  if (!text.empty()) Compute(reinterpret_cast<const uint8_t*>(text.data()), text.size(), false);
}

void Md5Digest::Compute(const uint8_t* bytes, size_t length, bool lowNibbleFirst) {
  state_[0] = 0x67452301;
  state_[1] = 0xefcdab89;
  state_[2] = 0x98badcfe;
  state_[3] = 0x10325476;
  bits_[0] = bits_[1] = 0;
  Update(bytes, length);

  uint8_t lengthBytes[8];
  // The bit count is captured before padding changes bits_: low word first, each word least
  // significant byte first.
  for (int i = 0; i < 8; ++i) lengthBytes[i] = static_cast<uint8_t>(bits_[i / 4] >> (8 * (i % 4)));
  static constexpr uint8_t kPadding[64] = {0x80};
  // Padding brings the fill to 56 so the 8 length bytes close a block. With 3 bytes used, 53
  // padding bytes follow (3+53+8=64). With 60 used, 60 follow and the tail spans two blocks
  // (60+60+8=128).
  const size_t used = (bits_[0] >> 3) & 63;
  Update(kPadding, used < 56 ? 56 - used : 120 - used);
  Update(lengthBytes, 8);

  static constexpr char kHex[] = "0123456789abcdef";
  text_.clear();
  // Each state word is written least significant byte first. lowNibbleFirst swaps the two digits
  // inside each byte, so 0xab gives "ba" instead of "ab".
  for (uint32_t word : state_)
    for (int i = 0; i < 4; ++i) {
      const uint8_t b = static_cast<uint8_t>(word >> (8 * i));
      const char high = kHex[b >> 4], low = kHex[b & 15];
      text_ += lowNibbleFirst ? low : high;
      text_ += lowNibbleFirst ? high : low;
    }
}

void Md5Digest::Update(const uint8_t* bytes, size_t length) {
  for (size_t i = 0; i < length; ++i) {
    // The fill position is the byte count modulo 64, taken from bits_[0]. bits_[1] takes the carry
    // when bits_[0] wraps to zero, so the pair counts 64 bits.
    block_[(bits_[0] >> 3) & 63] = bytes[i];
    bits_[0] += 8;
    if (bits_[0] == 0) ++bits_[1];
    // A full block is processed at once, leaving block_ ready for the next byte.
    if (((bits_[0] >> 3) & 63) == 0) Transform();
  }
}

void Md5Digest::Transform() {
  uint32_t x[16];
  // Words are read little-endian. The top byte is widened before its shift by 24 so the result
  // stays unsigned.
  for (int i = 0; i < 16; ++i)
    x[i] = block_[4 * i] | block_[4 * i + 1] << 8 | block_[4 * i + 2] << 16 | static_cast<uint32_t>(block_[4 * i + 3]) << 24;
  uint32_t a = state_[0], b = state_[1], c = state_[2], d = state_[3];
  for (int i = 0; i < 64; ++i) {
    const int round = i / 16;
    uint32_t f;
    int g;
    // Each of the four rounds of 16 steps has its own mixing function and order of message words.
    // For example, step i=16 reads x[(5*16+1)%16] = x[1].
    switch (round) {
      case 0: f = (b & c) | (~b & d); g = i; break;
      case 1: f = (d & b) | (~d & c); g = (5 * i + 1) % 16; break;
      case 2: f = b ^ c ^ d; g = (3 * i + 5) % 16; break;
      default: f = c ^ (b | ~d); g = (7 * i) % 16; break;
    }
    const uint32_t rotated = Rotl(a + f + kSine[i] + x[g], kShift[round][i % 4]);
    // The registers rotate d into a, c into d and b into c, while b takes the new value from this
    // step.
    a = d;
    d = c;
    c = b;
    b += rotated;
  }
  // The block's result is added onto the running state rather than replacing it, so each block
  // chains into the next.
  state_[0] += a;
  state_[1] += b;
  state_[2] += c;
  state_[3] += d;
}
