#pragma once
// Collations of locales other than the built-in byte order.
//
// Locale 0 is the engine's own: plain byte order, with ASCII-only case
// folding that never touches a CP932 trail byte. Tables written by this
// program use it. Any other locale ID is usable only when the engine's
// locale table lists a collation for it; the comparison routines ask the
// registered table and refuse an unlisted locale with the engine's locale
// error rather than sort by a collation they do not have.
//
// The engine object owns the locale table, which the engine instance installs
// with the engine context (support/engine_context.h); this layer only
// declares what it needs, so it does not depend on the engine object.

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace korval {

class TLocaleCollation {
public:
  virtual ~TLocaleCollation() = default;
  // Collation order of two whole texts: -1, 0 or 1.
  virtual int CompareStr(std::string_view left, std::string_view right,
                         bool caseInsensitive) const = 0;
  // Collation order of two single-byte characters: -1, 0 or 1.
  virtual int CompareChars(uint8_t left, uint8_t right) const = 0;
  // Case mapping in place of `length` bytes of CP932 text; the length of the
  // text does not change.
  virtual void UpperCase(char* text, size_t length) const = 0;
  virtual void LowerCase(char* text, size_t length) const = 0;
};

class TLocaleTable {
public:
  virtual ~TLocaleTable() = default;
  // The collation of a listed locale ID, or nullptr when it is not listed.
  // Called without a lock from any thread: the table changes only while no
  // engine work runs (the engine object lists its locales in Initialize,
  // before any session exists, and clears them in Reset, after the last).
  virtual const TLocaleCollation* FindCollation(int32_t localeID) const noexcept = 0;
};

// The collation of a locale ID other than 0, from the installed engine
// context's table; raises the engine's locale error when there is no table or
// the table does not list it.
const TLocaleCollation& GetLocaleCollation(int32_t localeID);

}  // namespace korval
