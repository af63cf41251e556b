#include "engine/storage/values/key_compare.h"

#include <algorithm>

#include "engine/storage/support/char_sets.h"
#include "engine/storage/values/locale_collation.h"
#include "platform/rtl/ascii.h"
#include "platform/rtl/cp932.h"

namespace korval {

namespace {

// Length of the text in the view: up to its first zero byte.
size_t TextLength(std::string_view text) noexcept {
  const void* zero = std::memchr(text.data(), 0, text.size());
  return zero ? static_cast<size_t>(static_cast<const char*>(zero) - text.data()) : text.size();
}

// Upper-case fold of every byte, and whether a byte leads a double-byte
// character: table look-ups keep the case-insensitive loop short.
struct TFoldTables {
  uint8_t Upper[256];
  bool Lead[256];
  constexpr TFoldTables() : Upper(), Lead() {
    for (int b = 0; b < 256; ++b) {
      Upper[b] = rtl::AsciiUpper(static_cast<uint8_t>(b));
      Lead[b] = rtl::IsLeadByte(static_cast<uint8_t>(b));
    }
  }
};
constexpr TFoldTables FOLD_TABLES;

// Byte-wise comparison of two texts under locale 0, each treated as followed
// by a terminator; with `fold`, ASCII letters that are not trail bytes are
// upper-cased first. At most `limit` bytes are compared.
int CompareBytes0(std::string_view left, std::string_view right, size_t limit, bool fold) noexcept {
  const size_t leftLen = TextLength(left);
  const size_t rightLen = TextLength(right);
  const size_t common = std::min(leftLen, rightLen);
  const size_t n = std::min(common, limit);
  if (!fold) {
    if (n > 0) {
      const int r = std::memcmp(left.data(), right.data(), n);
      if (r != 0) return r > 0 ? 1 : -1;
    }
  } else {
    // Each side keeps its own character boundaries: a byte folds only when
    // it does not follow a lead byte of its own text.
    const auto* l = reinterpret_cast<const uint8_t*>(left.data());
    const auto* r = reinterpret_cast<const uint8_t*>(right.data());
    bool leftTrail = false, rightTrail = false;
    for (size_t i = 0; i < n; ++i) {
      const uint8_t a = l[i];
      const uint8_t b = r[i];
      if (a == b && leftTrail == rightTrail) {
        // Same byte in the same position of a character: equal either way.
        leftTrail = rightTrail = !leftTrail && FOLD_TABLES.Lead[a];
        continue;
      }
      const uint8_t fa = leftTrail ? a : FOLD_TABLES.Upper[a];
      const uint8_t fb = rightTrail ? b : FOLD_TABLES.Upper[b];
      if (fa != fb) return fa > fb ? 1 : -1;
      leftTrail = !leftTrail && FOLD_TABLES.Lead[a];
      rightTrail = !rightTrail && FOLD_TABLES.Lead[b];
    }
  }
  if (n == limit) return 0;
  // One text ended within the limit: its terminator decides.
  if (leftLen == rightLen) return 0;
  return leftLen < rightLen ? -1 : 1;
}

void FoldAscii(char* text, size_t length, bool upper) noexcept {
  size_t i = 0;
  while (i < length && text[i] != 0) {
    const uint8_t b = static_cast<uint8_t>(text[i]);
    if (rtl::IsLeadByte(b)) {
      // Never fold the trail byte. (A zero byte is no trail byte, so the
      // step stops at the terminator.)
      i += rtl::CharSizeAt(std::string_view(text, length), i);
      continue;
    }
    text[i] = static_cast<char>(upper ? rtl::AsciiUpper(b) : rtl::AsciiLower(b));
    ++i;
  }
}

}  // namespace

int CompareLocaleStr(int32_t localeID, std::string_view left, std::string_view right, size_t maxLen,
                     bool caseInsensitive) {
  if (localeID == 0) {
    return CompareBytes0(left, right, maxLen == 0 ? SIZE_MAX : maxLen, caseInsensitive);
  }
  const TLocaleCollation& collation = GetLocaleCollation(localeID);
  size_t leftLen = TextLength(left);
  size_t rightLen = TextLength(right);
  if (maxLen != 0) {
    leftLen = std::min(leftLen, maxLen);
    rightLen = std::min(rightLen, maxLen);
  }
  return collation.CompareStr(left.substr(0, leftLen), right.substr(0, rightLen), caseInsensitive);
}

int CompareLocaleChars(int32_t localeID, uint8_t left, uint8_t right) {
  if (localeID == 0) return left == right ? 0 : (left < right ? -1 : 1);
  return GetLocaleCollation(localeID).CompareChars(left, right);
}

int CompareMBChars(int32_t localeID, const char* left, const char* right) {
  const uint8_t a = static_cast<uint8_t>(left[0]);
  const int result = CompareLocaleChars(localeID, a, static_cast<uint8_t>(right[0]));
  if (result != 0 || localeID == 0 || a == 0 || !rtl::IsLeadByte(a)) return result;
  // Trail bytes by code; a terminator (0) sorts first.
  const uint8_t ta = static_cast<uint8_t>(left[1]);
  const uint8_t tb = static_cast<uint8_t>(right[1]);
  return ta == tb ? 0 : (ta < tb ? -1 : 1);
}

void LocaleUpperCase(int32_t localeID, char* text, size_t length) {
  if (localeID == 0) {
    FoldAscii(text, length, true);
    return;
  }
  const TLocaleCollation& collation = GetLocaleCollation(localeID);
  collation.UpperCase(text, TextLength(std::string_view(text, length)));
}

void LocaleLowerCase(int32_t localeID, char* text, size_t length) {
  if (localeID == 0) {
    FoldAscii(text, length, false);
    return;
  }
  const TLocaleCollation& collation = GetLocaleCollation(localeID);
  collation.LowerCase(text, TextLength(std::string_view(text, length)));
}

bool SameLocaleStringLists(int32_t localeID, const std::vector<std::string>* left,
                           const std::vector<std::string>* right) {
  if (left == nullptr || right == nullptr) return left == right;
  if (left->size() != right->size()) return false;
  for (size_t i = 0; i < left->size(); ++i) {
    if (CompareLocaleStr(localeID, (*left)[i], (*right)[i], 0, true) != 0) return false;
  }
  return true;
}

}  // namespace korval
