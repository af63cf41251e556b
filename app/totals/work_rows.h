#pragma once
// In-memory images of the work account tables of the work folder:
// "kamoku" (accounts, key "code"), "kamoku2" (fund-flow lines, key "SNo")
// and "hojokamoku" (sub-accounts, key "kamoku_CD", "hojo_CD"). The
// calculators load a table once, work on its rows in key order and write
// back only the rows they changed, instead of editing one row per journal
// line.
//
// A money cell is empty (null) or an amount; an empty cell reads as 0 and
// becomes an amount as soon as something is added to it. The columns are
// addressed by their meaning (`TMoney`); a table that lacks a column
// ("kamoku2" has no "前年実績", the sub-accounts only the period columns)
// loads it as empty and never writes it.

#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "platform/rtl/currency.h"

namespace korval {
class TKORVALTable;
}

namespace app::totals {

// The money columns, in the order of the account table's roll-up positions
// (10 "当初予算" … 27 "差異２", then 30 "次年度予算", 31 "予算増減額２").
enum class TMoney : uint8_t {
  TousyoYosan,  // "当初予算"
  Hosei1,       // "補正額１" … "補正額５"
  Hosei2,
  Hosei3,
  Hosei4,
  Hosei5,
  ZennendoYosan,   // "前年度予算"
  YosanZougen,     // "予算増減額"
  KisyuKurikoshi,  // "期首繰越": balance brought forward
  Yosan,           // "予算": budget of the year
  ZenZandaka,      // "前残高": balance before the period
  Karikata,        // "借方": debits of the period
  Kashikata,       // "貸方": credits of the period
  Zandaka,         // "残高": movement on the account's side
  ZandakaGoukei,   // "残高合計": balance at the period end
  Sai,             // "差異"
  ZennenJisseki,   // "前年実績": prior-year actual
  Sai2,            // "差異２"
  JinendoYosan,    // "次年度予算"
  YosanZougen2,    // "予算増減額２"
  Count
};
constexpr size_t MONEY_COUNT = size_t(TMoney::Count);
// The field name of a money column.
const char* MoneyFieldName(TMoney column) noexcept;

using TCell = std::optional<rtl::TCurrency>;

struct TWorkRow {
  // Keys: "code" (or "kamoku_CD"), "hojo_CD", "SNo".
  std::string Code;
  std::string HojoCode;
  int32_t SNo = 0;
  std::string Name;  // "科目名" or "補助科目名"
  std::optional<int32_t> FlgA, FlgB, FlgC, FlgD, FlgE, FlgG, FlgH;
  std::array<TCell, MONEY_COUNT> Money{};
  std::optional<double> Hi;         // "比"
  std::optional<double> JissekiHi;  // "実績比"

  rtl::TCurrency Get(TMoney column) const noexcept {
    return Money[size_t(column)].value_or(rtl::TCurrency());
  }
  TCell& Cell(TMoney column) noexcept { return Money[size_t(column)]; }
  void Set(TMoney column, rtl::TCurrency value) noexcept { Money[size_t(column)] = value; }
  void Add(TMoney column, rtl::TCurrency value) { Set(column, Get(column) + value); }
  void Clear(TMoney column) noexcept { Money[size_t(column)].reset(); }

  bool operator==(const TWorkRow&) const = default;
};

// A flag read as the engine's integer value: empty counts as 0.
inline int32_t Flag(const std::optional<int32_t>& flag) noexcept { return flag.value_or(0); }

enum class TWorkTableKind : uint8_t { Accounts, FundFlow, SubAccounts };

// The rows of one work table in primary-key order.
class TWorkRows {
public:
  // Reads every row of `table` (opened here when closed) in primary-key
  // order.
  static TWorkRows Load(korval::TKORVALTable& table, TWorkTableKind kind);
  // Writes back the rows that differ from what was loaded. Rows are neither
  // added nor removed in between.
  void Save(korval::TKORVALTable& table) const;

  std::vector<TWorkRow> Rows;
  // The row of an account code ("kamoku"), or of a sub-account
  // ("hojokamoku"); null when there is none.
  TWorkRow* Find(const std::string& code, const std::string& hojoCode = {});

private:
  TWorkTableKind FKind = TWorkTableKind::Accounts;
  std::vector<TWorkRow> FLoaded;
  // Key text ("code" + "\t" + "hojo_CD") to row position.
  std::map<std::string, size_t> FPositions;
};

}  // namespace app::totals
