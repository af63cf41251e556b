#pragma once
// The engine's locale table and the locale settings record.
//
// A locale decides how a table's text keys collate. The engine's own locale,
// ID 0 "ANSI Standard", is plain unsigned byte order: it is exact, and every
// table this program writes uses it. Any other locale ID is usable only when
// the table below lists it together with a collation of our own; an unlisted
// ID is refused with the engine's locale error by the code that meets it
// (opening or creating a table, a locale given to SQL), never sorted by a
// guess. The table lists no other locale: a collation that only approximates
// another platform's would order keys differently from the books that
// platform wrote, and a B-tree ordered one way and searched another loses
// records.

#include <array>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "engine/storage/values/locale_collation.h"
#include "platform/rtl/cp932.h"

namespace korval {

using rtl::AnsiString;

class TDataEngine;

// The characters 0-255 in a locale's collation order: position 0 holds the
// lowest character, position 255 the highest. Positions 0-31 always hold the
// control characters 0-31 in code order. Cursors pad partial string keys with
// the characters at positions 0 and 255.
using TLocaleCharMap = std::array<uint8_t, 256>;

// The ID and names of the engine's built-in locale.
inline constexpr int32_t BuiltInLocaleID = 0;
inline constexpr std::string_view BuiltInLocaleName = "ANSI Standard";
inline constexpr std::string_view BuiltInLocaleShortName = "ANSI";

// One entry of the locale table.
class TDataLocale {
public:
  // `collation` orders the characters of a locale other than the built-in
  // one; nullptr for the built-in locale (code order). It must outlive the
  // entry.
  TDataLocale(TDataEngine* owner, int32_t id, AnsiString name, AnsiString shortName,
              const TLocaleCollation* collation);
  TDataLocale(const TDataLocale&) = delete;
  TDataLocale& operator=(const TDataLocale&) = delete;

  TDataEngine* DataEngine() const noexcept { return FDataEngine; }
  int32_t ID() const noexcept { return FID; }
  // Display name; also the locale constant that SQL and the components accept.
  const AnsiString& Name() const noexcept { return FName; }
  const AnsiString& ShortName() const noexcept { return FShortName; }
  const TLocaleCollation* Collation() const noexcept { return FCollation; }

  // The character map, built on the first request and kept. Safe to call
  // from several threads at once.
  const TLocaleCharMap& GetCharMap() const;

private:
  void BuildCharMap() const;

  TDataEngine* FDataEngine;
  int32_t FID;
  AnsiString FName;
  AnsiString FShortName;
  const TLocaleCollation* FCollation;
  mutable std::once_flag FCharMapBuilt;
  mutable TLocaleCharMap FCharMap{};
};

// The identity map: the built-in locale's order, and the answer for an ID
// the table does not list.
const TLocaleCharMap& IdentityCharMap() noexcept;

// A locale's display name paired with its ID, as GetLocaleNames lists them.
struct TLocaleName {
  AnsiString Name;
  int32_t ID = 0;
  bool operator==(const TLocaleName&) const = default;
};

// The locale table of one engine object. Filled by Populate (the engine's
// Initialize) and emptied by Clear (its Reset); between the two it does not
// change, so look-ups take no lock. Look-ups never fail: an ID that is not
// listed gives the built-in character map and the empty name, a name that is
// not listed gives ID 0 and false. The active engine registers its list as
// the table the comparison routines take collations from.
class TDataLocaleList : public TLocaleTable {
public:
  explicit TDataLocaleList(TDataEngine* owner) : FDataEngine(owner) {}
  TDataLocaleList(const TDataLocaleList&) = delete;
  TDataLocaleList& operator=(const TDataLocaleList&) = delete;

  // Lists the locales: the built-in entry first, then the others of the table
  // sorted by name. Adds to what is listed, so the owner clears first.
  void Populate();
  // Frees every entry, last first.
  void Clear() noexcept;

  size_t Count() const noexcept { return FLocales.size(); }
  const TDataLocale& Item(size_t index) const { return *FLocales[index]; }

  // ID 0 always; any other ID when it is listed.
  bool IsValidLocale(int32_t localeID) const noexcept;
  // A listed name, compared without regard to ASCII case.
  bool IsValidLocaleConstant(std::string_view localeConstant) const noexcept;
  // The ID of the first entry with that name (ASCII case ignored), else 0.
  int32_t ConvertLocaleConstantToID(std::string_view localeConstant) const noexcept;
  // The name of the first entry with that ID, else the empty text.
  AnsiString ConvertIDToLocaleConstant(int32_t localeID) const;
  // The character map of the entry with that ID, else the built-in one.
  const TLocaleCharMap& GetLocaleCharMap(int32_t localeID) const;
  // Replaces `list` with every name and its ID, in table order.
  void GetLocaleNames(std::vector<TLocaleName>& list) const;
  // The collation of a listed ID other than 0, else nullptr.
  const TLocaleCollation* FindCollation(int32_t localeID) const noexcept override;

private:
  const TDataLocale* FindLocale(int32_t localeID) const noexcept;

  TDataEngine* FDataEngine;
  std::vector<std::unique_ptr<TDataLocale>> FLocales;
};

// The process-wide number, date and time formats of one locale as one value.
// Characters and texts are CP932.
struct TLocaleSettings {
  AnsiString CurrencyString;
  int32_t CurrencyFormat = 0;
  int32_t NegCurrFormat = 0;
  char ThousandSeparator = ',';
  char DecimalSeparator = '.';
  int32_t CurrencyDecimals = 0;
  char DateSeparator = '/';
  AnsiString ShortDateFormat;
  AnsiString LongDateFormat;
  char TimeSeparator = ':';
  AnsiString TimeAMString;
  AnsiString TimePMString;
  AnsiString ShortTimeFormat;
  AnsiString LongTimeFormat;
  std::array<AnsiString, 12> ShortMonthNames;  // January first
  std::array<AnsiString, 12> LongMonthNames;
  std::array<AnsiString, 7> ShortDayNames;  // Sunday first
  std::array<AnsiString, 7> LongDayNames;   // Sunday first

  bool operator==(const TLocaleSettings&) const = default;
};

// The fixed settings of the built-in locale: no currency string, "," and ".",
// 2 currency decimals, dates "yyyy-mm-dd" and "dddd, mmmm dd, yyyy", times
// "hh:mm" and "hh:mm:ss" with "AM"/"PM", English month and day names.
TLocaleSettings BuiltInLocaleSettings();

}  // namespace korval
