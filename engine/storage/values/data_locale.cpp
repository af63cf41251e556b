/*
 * Builds the engine's list of locales and answers look-ups on it by ID or name. Populate creates
 * the entries, which the list owns through pointers, so their addresses hold until Clear.
 * FindLocale serves the look-ups by ID and the name look-ups scan the same list, so the first
 * match in list order wins. An entry computes its character map from its collation on first
 * request and then keeps it. The format settings at the end do not depend on the list.
 */
#include "engine/storage/values/data_locale.h"

#include <algorithm>
#include <numeric>

namespace korval {

namespace {

// One locale the engine offers. The built-in entry has no collation object:
// its order is the byte order itself.
struct TLocaleEntry {
  // Must be unique and not 0: FindLocale returns the first match, and the built-in entry with ID 0
  // is listed first.
  int32_t ID;
  std::string_view Name;
  std::string_view ShortName;
  const TLocaleCollation* Collation;
};

// The locales of this engine besides the built-in one. Empty: see the header.
// An entry added here needs a collation that matches, byte for byte, the
// order of every table that may carry its ID.
constexpr std::array<TLocaleEntry, 0> OtherLocales{};

TLocaleCharMap MakeIdentityCharMap() noexcept {
  TLocaleCharMap map{};
  // After 255 is stored the uint8_t counter wraps to 0, which is well defined, and the fill ends
  // there.
  std::iota(map.begin(), map.end(), uint8_t{0});
  return map;
}

}  // namespace

const TLocaleCharMap& IdentityCharMap() noexcept {
  static const TLocaleCharMap map = MakeIdentityCharMap();
  return map;
}

// ---------------------------------------------------------------------------
// TDataLocale

TDataLocale::TDataLocale(TDataEngine* owner, int32_t id, AnsiString name, AnsiString shortName,
                         const TLocaleCollation* collation)
    : FDataEngine(owner),
      FID(id),
      FName(std::move(name)),
      FShortName(std::move(shortName)),
      FCollation(collation) {}

const TLocaleCharMap& TDataLocale::GetCharMap() const {
  // Concurrent first callers wait here until the build ends, so none sees a half-sorted map. If
  // the build throws, the flag stays unset and a later call tries again.
  std::call_once(FCharMapBuilt, [this] { BuildCharMap(); });
  return FCharMap;
}

void TDataLocale::BuildCharMap() const {
  // The sort below relies on this start: it leaves 0-31 where they are and breaks ties by the
  // order it finds.
  FCharMap = MakeIdentityCharMap();
  if (FCollation == nullptr) return;
  // Characters 32-255 in collation order; characters that collate equal keep
  // their code order, so the map is the same however often it is built.
  std::stable_sort(FCharMap.begin() + 32, FCharMap.end(),
                   [this](uint8_t a, uint8_t b) { return FCollation->CompareChars(a, b) < 0; });
}

// ---------------------------------------------------------------------------
// TDataLocaleList

void TDataLocaleList::Populate() {
  std::vector<const TLocaleEntry*> others;
  others.reserve(OtherLocales.size());
  for (const TLocaleEntry& entry : OtherLocales) others.push_back(&entry);
  // Names compare by bytes, so "Z" sorts before "a"; equal names keep their table order.
  std::stable_sort(others.begin(), others.end(),
                   [](const TLocaleEntry* a, const TLocaleEntry* b) { return a->Name < b->Name; });

  // Entries are created in a local list first, so an exception while building them leaves FLocales
  // as it was.
  std::vector<std::unique_ptr<TDataLocale>> added;
  added.reserve(others.size() + 1);
  added.push_back(std::make_unique<TDataLocale>(FDataEngine, BuiltInLocaleID,
                                                AnsiString(BuiltInLocaleName),
                                                AnsiString(BuiltInLocaleShortName), nullptr));
  for (const TLocaleEntry* entry : others) {
    added.push_back(std::make_unique<TDataLocale>(FDataEngine, entry->ID, AnsiString(entry->Name),
                                                  AnsiString(entry->ShortName), entry->Collation));
  }
  // With the room reserved up front, the moves below cannot reallocate or throw halfway.
  FLocales.reserve(FLocales.size() + added.size());
  for (auto& locale : added) FLocales.push_back(std::move(locale));
}

// Popping from the back fixes the destruction order, which vector::clear does not promise. Entry
// pointers and map references handed out earlier dangle afterwards.
void TDataLocaleList::Clear() noexcept {
  while (!FLocales.empty()) FLocales.pop_back();
}

const TDataLocale* TDataLocaleList::FindLocale(int32_t localeID) const noexcept {
  for (const auto& locale : FLocales) {
    if (locale->ID() == localeID) return locale.get();
  }
  return nullptr;
}

bool TDataLocaleList::IsValidLocale(int32_t localeID) const noexcept {
  // The explicit test makes ID 0 valid even before Populate, when FindLocale finds nothing; the
  // name check below has no such exception.
  return localeID == BuiltInLocaleID || FindLocale(localeID) != nullptr;
}

bool TDataLocaleList::IsValidLocaleConstant(std::string_view localeConstant) const noexcept {
  for (const auto& locale : FLocales) {
    if (rtl::SameTextMbcs(locale->Name(), localeConstant)) return true;
  }
  return false;
}

int32_t TDataLocaleList::ConvertLocaleConstantToID(std::string_view localeConstant) const noexcept {
  for (const auto& locale : FLocales) {
    if (rtl::SameTextMbcs(locale->Name(), localeConstant)) return locale->ID();
  }
  // An unknown name gives the same 0 as the built-in name; IsValidLocaleConstant tells the two
  // apart.
  return BuiltInLocaleID;
}

AnsiString TDataLocaleList::ConvertIDToLocaleConstant(int32_t localeID) const {
  const TDataLocale* locale = FindLocale(localeID);
  return locale != nullptr ? locale->Name() : AnsiString();
}

const TLocaleCharMap& TDataLocaleList::GetLocaleCharMap(int32_t localeID) const {
  if (const TDataLocale* locale = FindLocale(localeID)) return locale->GetCharMap();
  // The built-in entry leads the table; before the table is populated its
  // map is still the identity.
  if (!FLocales.empty()) return FLocales.front()->GetCharMap();
  return IdentityCharMap();
}

void TDataLocaleList::GetLocaleNames(std::vector<TLocaleName>& list) const {
  list.clear();
  list.reserve(FLocales.size());
  for (const auto& locale : FLocales) list.push_back({locale->Name(), locale->ID()});
}

const TLocaleCollation* TDataLocaleList::FindCollation(int32_t localeID) const noexcept {
  // For ID 0, nullptr means byte order, but an unlisted ID also ends in nullptr, so a caller needs
  // IsValidLocale to distinguish them.
  if (localeID == BuiltInLocaleID) return nullptr;
  const TDataLocale* locale = FindLocale(localeID);
  return locale != nullptr ? locale->Collation() : nullptr;
}

// ---------------------------------------------------------------------------
// Locale settings

TLocaleSettings BuiltInLocaleSettings() {
  TLocaleSettings s;
  s.CurrencyString.clear();
  s.CurrencyFormat = 0;
  s.NegCurrFormat = 0;
  s.ThousandSeparator = ',';
  s.DecimalSeparator = '.';
  s.CurrencyDecimals = 2;
  // Replaces the record's default '/' and matches the dashes in ShortDateFormat.
  s.DateSeparator = '-';
  s.ShortDateFormat = "yyyy-mm-dd";
  s.LongDateFormat = "dddd, mmmm dd, yyyy";
  s.TimeSeparator = ':';
  s.TimeAMString = "AM";
  s.TimePMString = "PM";
  s.ShortTimeFormat = "hh:mm";
  s.LongTimeFormat = "hh:mm:ss";
  s.ShortMonthNames = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                       "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  s.LongMonthNames = {"January", "February", "March",     "April",   "May",      "June",
                      "July",    "August",   "September", "October", "November", "December"};
  s.ShortDayNames = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
  s.LongDayNames = {"Sunday", "Monday", "Tuesday", "Wednesday", "Thursday", "Friday", "Saturday"};
  return s;
}

}  // namespace korval
