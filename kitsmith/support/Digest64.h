// A 64-bit digest of a text: FNV-1a over its code units. It tells texts apart (configurations,
// package slots); nobody's secret rests on it.
#pragma once

#include <cinttypes>
#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>
#include <type_traits>

template <class Char>
uint64_t Digest64(std::basic_string_view<Char> text) {
  uint64_t digest = 14695981039346656037ull;
  for (const Char c : text) digest = (digest ^ static_cast<std::make_unsigned_t<Char>>(c)) * 1099511628211ull;
  return digest;
}

// Sixteen lower-case hexadecimal digits.
inline std::string DigestText(uint64_t digest) {
  char text[17] = {};
  std::snprintf(text, sizeof text, "%016" PRIx64, digest);
  return text;
}
