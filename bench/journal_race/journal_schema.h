#pragma once
// The race's schema and data: the journal-line table "denpyou1" (17
// columns, primary key SNo, Sub_No, index "hizuke" on hizuke, SNo, Sub_No),
// 100000 lines of one fiscal year, with dates rising with the slip number or
// spread over the year, and the change the Modify race makes.

#include <array>
#include <chrono>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

#include "bench/journal_fields.h"
#include "engine/storage/btree/key_layout.h"
#include "engine/storage/table/data_table.h"
#include "platform/rtl/date_time.h"

namespace korval::journal_race {

using Clock = std::chrono::steady_clock;

constexpr int32_t LineCount = 100000;
constexpr uint8_t HizukeIndexPos = 1;
// Key bytes of "hizuke" in its index: the null byte and the 4-byte day.
constexpr size_t HizukeKeyPrefix = 5;

// ---------------------------------------------------------------------------
// The data

struct TJournalLine {
  int32_t SNo = 0;
  int32_t SubNo = 0;
  int32_t Hizuke = 0;  // day number
  std::string Lcode, Rcode, LHcode, RHcode;
  double Lkingaku = 0;
  double Rkingaku = 0;
  std::string Tekiyou1, Tekiyou2;  // UTF-8; an empty second description is null
  std::array<int16_t, 6> Flags{};  // LflgS, RflgS, FlgT, FlgU, FlgV, FlgW
};

inline int32_t DayNumber(int year, int month, int day) {
  int32_t n = 0;
  if (!rtl::TryEncodeDayNumber(year, month, day, n)) throw std::logic_error("bad date");
  return n;
}

// The first day of the fiscal year's months 0 … 12 (April 2025 … April 2026).
inline int32_t MonthStart(int month) {
  const int m = 4 + month;
  return DayNumber(m > 12 ? 2026 : 2025, m > 12 ? m - 12 : m, 1);
}

// How the slips' dates follow their numbers: rising with them (entered day by
// day), or spread over the year (late entries and imports: the date index
// then visits the records out of their file order).
enum class TDateOrder { Rising, Spread };

// How many lines a slip has: 1 to 4 (mostly 1 to 3), or 2 to 6 evenly.
enum class TSlipLines { Short, TwoToSix };

// Slips over the fiscal year, with the codes, amounts and descriptions of an
// NPO's books.
inline std::vector<TJournalLine> MakeJournal(TDateOrder order = TDateOrder::Rising,
                                             int32_t lineCount = LineCount,
                                             TSlipLines slipLines = TSlipLines::Short) {
  static const char* const accounts[] = {
      "11110", "11120", "11130", "11210", "11310", "11410", "12110", "21110", "21210", "31110",
      "41110", "41210", "41310", "41410", "42110", "43110", "51110", "51210", "51310", "52110",
      "52210", "52310", "52410", "52510", "52610", "52710", "53110", "53210", "54110", "61110"};
  static const char* const texts[] = {
      "会費収入",         "寄付金受入",     "補助金収入（市）", "事業収入　講座参加費",
      "事務用品購入",     "電気料金",       "水道料金",         "通信費　電話・インターネット",
      "家賃支払",         "給料手当",       "社会保険料",       "旅費交通費　出張",
      "消耗品費",         "印刷製本費",     "支払手数料　振込", "会議費　茶菓代",
      "委託費　清掃業務", "租税公課　印紙", "雑収入　預金利息", "賃借料　コピー機リース"};
  static const char* const names[] = {"山田様", "鈴木様", "佐藤様", "田中様", "高橋様",
                                      "伊藤様", "渡辺様", "中村様", "小林様", "加藤様"};
  std::mt19937 random(20250401);
  // A generator of its own, so that both orders have the same lines.
  std::mt19937 spread(20260331);
  std::vector<TJournalLine> lines;
  lines.reserve(static_cast<size_t>(lineCount));
  const int32_t first = MonthStart(0);
  const int32_t days = MonthStart(12) - first;
  // About 2.5 lines a slip on average.
  const int32_t slips = lineCount * 2 / 5;
  int32_t sno = 0;
  while (static_cast<int32_t>(lines.size()) < lineCount) {
    ++sno;
    const int32_t day = order == TDateOrder::Rising
                            ? first + static_cast<int32_t>(int64_t{sno - 1} * days / slips) % days
                            : first + static_cast<int32_t>(spread() % static_cast<uint32_t>(days));
    const int month = static_cast<int>((day - first) * 12 / days) + 1;
    const int drawn = slipLines == TSlipLines::TwoToSix
                          ? 2 + static_cast<int>(random() % 5)
                          : 1 + static_cast<int>(random() % 6) / 2 + (random() % 7 == 0);
    const int parts = std::min<int>(drawn, lineCount - static_cast<int>(lines.size()));
    for (int s = 1; s <= parts; ++s) {
      TJournalLine l;
      l.SNo = sno;
      l.SubNo = s;
      l.Hizuke = day;
      l.Lcode = accounts[random() % std::size(accounts)];
      l.Rcode = accounts[random() % std::size(accounts)];
      if (random() % 3 == 0) l.LHcode = "00" + std::to_string(1 + random() % 9);
      if (random() % 4 == 0) l.RHcode = "00" + std::to_string(1 + random() % 9);
      const double amount = static_cast<double>(100 * (1 + random() % 50000));
      l.Lkingaku = amount;
      l.Rkingaku = amount;
      l.Tekiyou1 =
          std::string(texts[random() % std::size(texts)]) + "　" + std::to_string(month) + "月分";
      if (random() % 2 == 0)
        l.Tekiyou2 = std::string(names[random() % std::size(names)]) + "　No." +
                     std::to_string(random() % 1000);
      l.Flags = {static_cast<int16_t>(random() % 3),
                 static_cast<int16_t>(random() % 3),
                 0,
                 static_cast<int16_t>(random() % 2),
                 0,
                 0};
      lines.push_back(std::move(l));
    }
  }
  return lines;
}

// The modify of one line: both amounts up by 1 yen and a new second
// description.
inline void ModifyLine(TJournalLine& l, int round) {
  l.Lkingaku += 1;
  l.Rkingaku += 1;
  l.Tekiyou2 = "訂正済　第" + std::to_string(round) + "回";
}

// The table's fields and key definitions.

using korval::JournalFields;  // bench/journal_fields.h

inline TIndexDefinition KeyDefinition(std::vector<uint16_t> keyFields, bool unique, AnsiString name,
                                      std::span<const TFieldDefinition> fields) {
  TIndexDefinition d;
  d.IndexName = std::move(name);
  d.KeyUnique = unique;
  d.KeyFieldCount = static_cast<uint8_t>(keyFields.size());
  std::copy(keyFields.begin(), keyFields.end(), d.KeyFields.begin());
  d.KeySize = static_cast<uint16_t>(KeyLength(d, fields) + (unique ? 0 : KEY_SUFFIX_SIZE));
  return d;
}

// The table's entry in the real lock file, as the table object asks for it.

}  // namespace korval::journal_race
