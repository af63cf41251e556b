#pragma once
// Key comparison, locale-aware text comparison and case mapping.
//
// Locale 0 (the engine's own) compares bytes unsigned and folds only ASCII
// letters; a CP932 trail byte is never folded, so "ア" (83 41) never turns
// into "ｱ"-like garbage and "表" (95 5C) keeps its byte. Other locales go to
// the collation that the engine's locale table registers (locale_collation.h).
//
// Texts are passed as views; a text ends at its first zero byte or at the end
// of the view, whichever comes first, so key spans (zero-filled) and plain
// strings can be passed alike. Every routine returns -1, 0 or 1. Nothing here
// allocates.

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "engine/storage/support/coding.h"
#include "platform/rtl/cp932.h"

namespace korval {

// −1, 0 or 1: `count` bytes compared unsigned, the first difference decides
// (the order of memcmp). Keys are short, so they are compared inline as
// big-endian words, whose order is the bytes' order; a tail shorter than a
// word is compared as the last word of the run, whose leading bytes are
// already known equal.
inline int CompareBytesUnsigned(const uint8_t* left, const uint8_t* right, size_t count) noexcept {
  if (count >= 8) {
    for (size_t at = 0;; at += 8) {
      if (at + 8 > count) at = count - 8;
      const uint64_t a = DecodeFixed64BE(left + at);
      const uint64_t b = DecodeFixed64BE(right + at);
      if (a != b) return a < b ? -1 : 1;
      if (at + 8 == count) return 0;
    }
  }
  if (count >= 4) {
    for (size_t at : {size_t{0}, count - 4}) {
      const uint32_t a = DecodeFixed32BE(left + at);
      const uint32_t b = DecodeFixed32BE(right + at);
      if (a != b) return a < b ? -1 : 1;
    }
    return 0;
  }
  for (size_t at = 0; at < count; ++at) {
    if (left[at] != right[at]) return left[at] < right[at] ? -1 : 1;
  }
  return 0;
}

// Compares `count` bytes unsigned; the first difference decides, inverted
// when `descending`. A nil left key sorts after everything (1, also when
// descending).
inline int CompareKeyBytes(const uint8_t* left, const uint8_t* right, size_t count,
                           bool descending) noexcept {
  if (left == nullptr) return 1;
  const int result = CompareBytesUnsigned(left, right, count);
  return descending ? -result : result;
}

// Compares two texts; a terminator sorts before any character, so "ab"
// sorts before "abc". `maxLen` limits the comparison to that many leading
// bytes (0: the whole texts). With a locale the texts, cut to `maxLen`, go to
// the locale's collation.
int CompareLocaleStr(int32_t localeID, std::string_view left, std::string_view right, size_t maxLen,
                     bool caseInsensitive);

// Orders two single-byte characters: by code for locale 0, by the locale's
// collation otherwise.
int CompareLocaleChars(int32_t localeID, uint8_t left, uint8_t right);

// Compares the characters at two zero-terminated positions: the first bytes
// by CompareLocaleChars; when they are equal, a locale is given and they are
// a CP932 lead byte, the trail bytes decide (a text that ends there sorts
// first).
int CompareMBChars(int32_t localeID, const char* left, const char* right);

// Steps over one character of zero-terminated text: with `multiByte` a lead
// byte and its trail byte together, never past the terminator.
inline void SkipMBChar(bool multiByte, const char*& p) noexcept {
  const uint8_t b = static_cast<uint8_t>(*p);
  if (b == 0) return;
  ++p;
  if (multiByte && rtl::IsLeadByte(b) && *p != 0) ++p;
}

// Upper-case (lower-case) mapping in place of the text that starts at `text`
// and ends at its first zero byte or after `length` bytes.
void LocaleUpperCase(int32_t localeID, char* text, size_t length);
void LocaleLowerCase(int32_t localeID, char* text, size_t length);
inline void LocaleUpperCase(int32_t localeID, std::string& text) {
  LocaleUpperCase(localeID, text.data(), text.size());
}
inline void LocaleLowerCase(int32_t localeID, std::string& text) {
  LocaleLowerCase(localeID, text.data(), text.size());
}

// True when both lists are absent, or both hold equal counts of texts that
// are pairwise equal under the locale, without regard to case.
bool SameLocaleStringLists(int32_t localeID, const std::vector<std::string>* left,
                           const std::vector<std::string>* right);

}  // namespace korval
