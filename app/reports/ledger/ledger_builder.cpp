/*
 * Turns the journal lines of the stored period into ledger rows in memory and hands them to
 * WriteLedgerRows in one go. Both builders take the same path: prepare "WTBL2", collect one key
 * per ledger from the account tables, read the journal once into a TBuildRun, then build the keys
 * in order into one row vector. The run sorts its lines into buckets by account, or by account and
 * sub-account, so a line that touches two ledgers is shared by pointer. Filters work on a ledger's
 * bucket, and the balance runs over what they leave. The sub-account build needs the table that
 * the account build creates.
 */
#include "app/reports/ledger/ledger_builder.h"

#include <cstdio>
#include <map>
#include <memory>
#include <optional>
#include <vector>

#include "app/reports/ledger/ledger_rows.h"
#include "app/shell/data_module.h"
#include "app/totals/heigou.h"
#include "engine/components/database_component.h"
#include "engine/components/korval_query.h"
#include "engine/components/korval_table.h"
#include "engine/components/session_component.h"
#include "platform/dataset/field.h"
#include "platform/rtl/utf8.h"

namespace app::reports {

// %.2d pads the month to two digits. Month 0 gives "00", which BuildLedger asks for when a ledger
// took no line.
std::string MonthCaption(int month) {
  char buffer[64];
  std::snprintf(buffer, sizeof buffer, " ＊＊ %.2d 月　計　＊＊", month);
  return buffer;
}

// Adds up the byte sizes of the decoded characters, so the cut falls between two of them: "あい" cut
// to 1 stops at byte 3 and gives "あ". A text with fewer characters comes back whole.
std::string CutCharacters(const std::string& text, size_t count) {
  size_t at = 0;
  for (size_t n = 0; n < count && at < text.size(); ++n) at += rtl::DecodeUtf8At(text, at).Size;
  return text.substr(0, at);
}

namespace {

// The journal select shared by every ledger; the where clause is added.
// The names of both sides' accounts and sub-accounts are joined in memory
// (TNames): each is one row of its table or none, as a left join gives.
constexpr const char* JOURNAL_SELECT = "Select denpyou1.* From denpyou1\n";
// The date leads because BuildLedger finds a new day or month by comparing neighbours. The keys
// after it put the copies of one line side by side, lowest "FlgT" first, which the repeat check in
// DepartmentFilter needs.
constexpr const char* JOURNAL_ORDER =
    " Order By denpyou1.hizuke, denpyou1.SNo,denpyou1.Sub_No,denpyou1.FlgT";

constexpr const char* WTBL2_CREATE =
    "CREATE TABLE \"WTBL2\" (\"SNo\" INTEGER, \"Denpyou_No\" INTEGER, \"hizuke\" DATE, "
    "\"tekiyou1\" VARCHAR(50), \"tekiyou2\" VARCHAR(50), \"Ahojokamoku\" VARCHAR(20), "
    "\"Lkingaku\" MONEY, \"Rkingaku\" MONEY, \"zandaka\" MONEY, \"aitekamoku\" VARCHAR(40), "
    "\"aiteCode\" VARCHAR(5), \"Bhojokamoku\" VARCHAR(20), \"Flg\" SMALLINT, "
    "\"Sub_No\" SMALLINT, \"Bumonmei\" VARCHAR(14), \"zei\" VARCHAR(10), \"FlgT\" INTEGER, "
    "\"FlgU\" INTEGER)";

// One journal record copied out of the query, so it outlives the cursor. L fields are the debit
// side, R fields the credit side. The optionals keep an empty column apart from 0, a difference
// the filters depend on. The four names are not columns of the journal: TNames::Fill sets them.
struct TJournalLine {
  int32_t SNo = 0;
  std::optional<int32_t> SubNo;
  rtl::TDateTime Date = 0;
  std::string Lcode, Rcode, LHcode, RHcode;
  std::optional<rtl::TCurrency> Lkin, Rkin;
  std::string Tekiyou1, Tekiyou2;
  std::optional<int32_t> LflgS, RflgS, FlgT, FlgU, FlgV, FlgW;
  std::string Lname, Rname, LHname, RHname;
};

// A column the query does not have (null pointer) and an empty value give the same result here, as
// in MoneyOf and TextOf.
std::optional<int32_t> IntOf(const fw::TField* field) {
  if (field == nullptr || field->IsNull()) return std::nullopt;
  return field->AsInteger();
}
std::optional<rtl::TCurrency> MoneyOf(const fw::TField* field) {
  if (field == nullptr || field->IsNull()) return std::nullopt;
  return field->AsCurrency();
}
std::string TextOf(const fw::TField* field) {
  return field == nullptr || field->IsNull() ? std::string() : field->AsString();
}
rtl::TCurrency ZeroIfEmpty(const std::optional<rtl::TCurrency>& value) {
  return value.value_or(rtl::TCurrency());
}
int MonthOf(rtl::TDateTime date) {
  uint16_t y = 0, m = 0, d = 0;
  rtl::DecodeDate(date, y, m, d);
  return m;
}
// Drops the time of day, so two moments of one date compare equal: 45000.25 and 45000.75 both give
// 45000.
int32_t DayOf(rtl::TDateTime date) { return int32_t(date); }

// The names of the work accounts and sub-accounts.
class TNames {
public:
  // Loads both tables whole, so naming a journal line costs map lookups and no further table
  // access. If a code came up twice, emplace would keep the first row's name.
  explicit TNames(TDM& dm) {
    std::unique_ptr<korval::TKORVALTable> kamoku = dm.NewTable(dm.Work(), "kamoku");
    kamoku->Open();
    const fw::TField* code = kamoku->FieldByName("code");
    const fw::TField* name = kamoku->FieldByName("科目名");
    for (kamoku->First(); !kamoku->Eof(); kamoku->Next())
      FAccounts.emplace(code->AsString(), TextOf(name));
    kamoku->Close();
    std::unique_ptr<korval::TKORVALTable> hojo = dm.NewTable(dm.Work(), "hojokamoku");
    hojo->Open();
    const fw::TField* account = hojo->FieldByName("kamoku_CD");
    const fw::TField* sub = hojo->FieldByName("hojo_CD");
    const fw::TField* subName = hojo->FieldByName("補助科目名");
    for (hojo->First(); !hojo->Eof(); hojo->Next())
      FSubs.emplace(std::pair{account->AsString(), sub->AsString()}, TextOf(subName));
    hojo->Close();
  }
  // Needs the four codes of the line already set. Sub-accounts are looked up by account and
  // sub-account together, since the same sub-account code may stand under several accounts. A code
  // without a row gives an empty name and the line stays.
  void Fill(TJournalLine& line) const {
    line.Lname = Find(FAccounts, line.Lcode);
    line.Rname = Find(FAccounts, line.Rcode);
    line.LHname = Find(FSubs, std::pair{line.Lcode, line.LHcode});
    line.RHname = Find(FSubs, std::pair{line.Rcode, line.RHcode});
  }

private:
  template <class TMap, class TKey>
  static std::string Find(const TMap& map, const TKey& key) {
    const auto found = map.find(key);
    return found == map.end() ? std::string() : found->second;
  }
  std::map<std::string, std::string> FAccounts;
  std::map<std::pair<std::string, std::string>, std::string> FSubs;
};

// The journal lines of the period the query's where clause selects.
std::vector<TJournalLine> ReadJournal(korval::TKORVALQuery& query, const TNames& names) {
  std::vector<TJournalLine> lines;
  query.Open();
  // The order of the names below is the index used in the loop, so a column added or moved here
  // must be changed there as well.
  constexpr int COUNT = 17;
  const fw::TField* f[COUNT];
  const char* fields[COUNT] = {"SNo",    "Sub_No",   "hizuke",   "Lcode",    "Rcode",    "LHcode",
                               "RHcode", "Lkingaku", "Rkingaku", "tekiyou1", "tekiyou2", "LflgS",
                               "RflgS",  "FlgT",     "FlgU",     "FlgV",     "FlgW"};
  for (int i = 0; i < COUNT; ++i) f[i] = query.FindField(fields[i]);
  for (query.First(); !query.Eof(); query.Next()) {
    TJournalLine line;
    line.SNo = IntOf(f[0]).value_or(0);
    line.SubNo = IntOf(f[1]);
    // Read without a check for an empty value: the where clauses all compare "hizuke" with both
    // ends of the period, so a record without a date is not selected.
    line.Date = f[2]->AsDateTime();
    line.Lcode = TextOf(f[3]);
    line.Rcode = TextOf(f[4]);
    line.LHcode = TextOf(f[5]);
    line.RHcode = TextOf(f[6]);
    line.Lkin = MoneyOf(f[7]);
    line.Rkin = MoneyOf(f[8]);
    line.Tekiyou1 = TextOf(f[9]);
    line.Tekiyou2 = TextOf(f[10]);
    line.LflgS = IntOf(f[11]);
    line.RflgS = IntOf(f[12]);
    line.FlgT = IntOf(f[13]);
    line.FlgU = IntOf(f[14]);
    line.FlgV = IntOf(f[15]);
    line.FlgW = IntOf(f[16]);
    names.Fill(line);
    lines.push_back(std::move(line));
  }
  query.Close();
  return lines;
}

using TLineRefs = std::vector<const TJournalLine*>;

// The department filter on one ledger's lines, as the filters of the
// query result give it (a comparison with an empty value fails).
TLineRefs DepartmentFilter(const TLineRefs& lines, const TAppState& state,
                           const TLedgerOptions& options, bool accountLedger) {
  TLineRefs kept;
  kept.reserve(lines.size());
  if (state.BumonKind != 0) {
    // With a department kind other than 0, leaving out internal lines is the one filter, and it
    // applies to account ledgers alone. An empty FlgW fails the comparison with 0, so such a line
    // goes too.
    if (!accountLedger || !options.naitoriF) return lines;
    for (const TJournalLine* line : lines)
      if (line->FlgW == 0) kept.push_back(line);
    return kept;
  }
  // Without the summed display the apportioned copies stay and the line they come from goes: of
  // FlgT 0, 1 and 2, the last two are kept.
  if (!options.ZAhyoji) {
    for (const TJournalLine* line : lines)
      if (line->FlgT.has_value() && *line->FlgT != 0) kept.push_back(line);
    return kept;
  }
  if (state.BumonMode == 1) {
    for (const TJournalLine* line : lines) {
      // Not (SNo>990000 and FlgT<>0): unknown when FlgT is empty.
      if (line->SNo <= 990000) {
        kept.push_back(line);
      } else if (line->FlgT == 0) {
        kept.push_back(line);
      }
    }
    return kept;
  }
  // The apportioned copies of a line follow it: only the first stays.
  const TJournalLine* before = nullptr;
  // A copy is known by having the same SNo and SubNo as the line just before it, so this works
  // only on lines in journal order. If the first of a group has an empty or negative FlgT, the
  // whole group is dropped, since the others count as repeats.
  for (const TJournalLine* line : lines) {
    const bool repeat =
        before != nullptr && before->SNo == line->SNo && before->SubNo == line->SubNo;
    before = line;
    if (repeat) continue;
    if (line->FlgT.has_value() && *line->FlgT >= 0) kept.push_back(line);
  }
  return kept;
}

// An empty flag counts as "not 1": it passes MikessaiMode 1 and SeiriMode 1, but is left out by
// SeiriMode 2, which keeps nothing but lines with FlgU 1.
bool TakenBySlipOptions(const TJournalLine& line, const TAppState& state) {
  if (state.MikessaiMode == 1 && line.FlgV == 1) return false;
  if (state.SeiriMode == 1 && line.FlgU == 1) return false;
  if (state.SeiriMode == 2 && line.FlgU != 1) return false;
  return true;
}

// One ledger to build.
struct TLedgerKey {
  std::string Key;  // "Bumonmei"
  std::string Code, HojoCode;
  bool Sub = false;
  std::string FlgC;
  std::optional<rtl::TCurrency> Carry;  // the carry-forward row, when found
  std::string CarryCaption;
};

// The debit side's value wins when both are present; 0 is a value and gives "0". With the debit
// side empty and 3 on the credit side the text is "3".
std::string ZeiText(const TJournalLine& line) {
  if (line.LflgS) return std::to_string(*line.LflgS);
  if (line.RflgS) return std::to_string(*line.RflgS);
  return "";
}

// Expects `taken` filtered and in journal order, and appends to `out`, so several ledgers can
// share one vector. `totals` has to come in fresh: Lines is counted up, while the three amounts
// are assigned at the end.
void BuildLedger(const TLedgerKey& key, const TLineRefs& taken, std::vector<TLedgerRow>& out,
                 TLedgerTotals& totals) {
  int32_t sno = 0;
  rtl::TCurrency running, monthDebit, monthCredit, totalDebit, totalCredit;
  // Without a carry-forward there is no row 0: the numbering starts at 1 and the balance at zero.
  if (key.Carry) {
    TLedgerRow carry;
    carry.SNo = sno;
    carry.Bumonmei = key.Key;
    carry.Tekiyou1 = key.CarryCaption;
    carry.Zandaka = *key.Carry;
    running = *key.Carry;
    out.push_back(std::move(carry));
  }
  // Closes a month: its two sums go into the row and start again from zero, while the balance and
  // the ledger's totals run on.
  const auto subtotal = [&](int month) {
    TLedgerRow row;
    row.SNo = ++sno;
    row.Flg = 1;
    row.Bumonmei = key.Key;
    row.Tekiyou1 = MonthCaption(month);
    row.Lkingaku = monthDebit;
    row.Rkingaku = monthCredit;
    row.Zandaka = running;
    out.push_back(std::move(row));
    monthDebit = monthCredit = rtl::TCurrency();
  };
  // The previous taken line: reset per ledger.
  const TJournalLine* previous = nullptr;
  for (size_t i = 0; i < taken.size(); ++i) {
    const TJournalLine& line = *taken[i];
    // Written before the new line's row, so the subtotal stands under its own month. The
    // comparison is with the previous taken line, so a month without lines gets no subtotal: April
    // followed by June gives 04 and 06, no 05.
    if (previous != nullptr && MonthOf(line.Date) != MonthOf(previous->Date))
      subtotal(MonthOf(previous->Date));
    TLedgerRow row;
    row.SNo = ++sno;
    row.Bumonmei = key.Key;
    row.DenpyouNo = line.SNo;
    row.SubNo = line.SubNo;
    row.FlgT = line.FlgT;
    row.FlgU = line.FlgU;
    if (previous == nullptr || DayOf(previous->Date) != DayOf(line.Date)) row.Hizuke = line.Date;
    row.Zei = ZeiText(line);
    row.Tekiyou1 = key.Sub ? line.Tekiyou1 : CutCharacters(line.Tekiyou1, 40);
    row.Tekiyou2 = key.Sub ? line.Tekiyou2 : CutCharacters(line.Tekiyou2, 40);
    // Different amounts on the two sides mean that no single account stands opposite, so a fixed
    // text replaces the name and the code stays empty. An empty amount counts as 0: 0 against 8000
    // is compound.
    const bool compound = ZeroIfEmpty(line.Lkin) != ZeroIfEmpty(line.Rkin);
    const bool debitSide = line.Lcode == key.Code && (!key.Sub || line.LHcode == key.HojoCode);
    const bool creditSide = line.Rcode == key.Code && (!key.Sub || line.RHcode == key.HojoCode);
    if (debitSide) {
      row.Lkingaku = line.Lkin;
      row.Ahojokamoku = line.LHname;
      row.Bhojokamoku = line.RHname;
      if (compound) {
        row.Aitekamoku = ledger_text::Compound;
      } else {
        row.Aitekamoku = totals::NormalizeSpacesTrim(line.Rname);
        row.AiteCode = line.Rcode;
      }
    }
    // Not an else: a line with the ledger on both sides goes through both blocks. Both amounts
    // stay, the names set here replace those of the debit block, and 100 against 100 leaves the
    // balance as it was.
    if (creditSide) {
      row.Rkingaku = line.Rkin;
      row.Ahojokamoku = line.RHname;
      row.Bhojokamoku = line.LHname;
      if (compound) {
        row.Aitekamoku = ledger_text::Compound;
      } else {
        row.Aitekamoku = totals::NormalizeSpacesTrim(line.Lname);
        row.AiteCode = line.Lcode;
      }
    }
    // Taken from the row, not from the line: the row holds an amount just for the side that
    // belongs to this ledger, and the other side counts as zero.
    const rtl::TCurrency debit = ZeroIfEmpty(row.Lkingaku), credit = ZeroIfEmpty(row.Rkingaku);
    // With "0", a balance of 65000, a debit of 30000 and a credit of 2000 lead to 93000; with "1"
    // the signs are reversed. Any other value leaves the balance at the carry-forward.
    if (key.FlgC == "0") {
      running += debit - credit;
    } else if (key.FlgC == "1") {
      running += credit - debit;
    }
    // Only the last taken line of a date shows the balance.
    const bool sameDateFollows =
        i + 1 < taken.size() && DayOf(taken[i + 1]->Date) == DayOf(line.Date);
    if (!sameDateFollows) row.Zandaka = running;
    out.push_back(std::move(row));
    monthDebit += debit;
    monthCredit += credit;
    totalDebit += debit;
    totalCredit += credit;
    ++totals.Lines;
    previous = &line;
  }
  // The last month has no following line to close it, so it is closed here. A ledger without lines
  // still gets this row, for month 0.
  subtotal(previous != nullptr ? MonthOf(previous->Date) : 0);
  TLedgerRow total;
  total.SNo = ++sno;
  total.Bumonmei = key.Key;
  total.Tekiyou1 = ledger_text::Total;
  total.Lkingaku = totalDebit;
  total.Rkingaku = totalCredit;
  total.Zandaka = running;
  out.push_back(std::move(total));
  totals.Debit = totalDebit;
  totals.Credit = totalCredit;
  totals.Balance = running;
}

// One reading of the journal that serves all ledgers of a build. FBuckets points into FLines, so
// FLines must stay untouched once Read has filled the buckets; call Read once at most, before the
// first Build. Without a Read, the ledgers are built with no lines.
class TBuildRun {
public:
  // The period is that of the first "Head" row; with an empty table both ends stay 0.
  TBuildRun(TDM& dm, const TLedgerOptions& options, bool sub)
      : FDM(dm), FOptions(options), FSub(sub) {
    std::unique_ptr<korval::TKORVALTable> head = dm.NewTable(dm.Work(), "Head");
    head->Open();
    if (!head->IsEmpty()) {
      head->First();
      FFrom = head->FieldByName("自期日")->AsDateTime();
      FTo = head->FieldByName("至期日")->AsDateTime();
    }
    head->Close();
  }

  // Reads the period's lines; `where` narrows them to one ledger (or all).
  void Read(const std::string& where,
            const std::vector<std::pair<const char*, std::string>>& codes) {
    korval::TKORVALQuery query;
    query.SetSessionName(FDM.Session().SessionName());
    query.SetDatabaseName(FDM.Work().DatabaseName());
    query.SetSQL(std::string(JOURNAL_SELECT) + where + JOURNAL_ORDER);
    for (const auto& [name, value] : codes) query.ParamByName(name)->SetAsString(value);
    query.ParamByName("PS")->SetAsDate(FFrom);
    query.ParamByName("PE")->SetAsDate(FTo);
    // The name maps live just for this call; the lines keep their own copies of the names.
    FLines = ReadJournal(query, TNames(FDM));
    for (const TJournalLine& line : FLines) {
      // The separator keeps joined codes apart: account "11" with "20" would otherwise meet
      // account "1" with "120". Build has to join its lookup key in the same way.
      const std::string left = line.Lcode + (FSub ? "\x1f" + line.LHcode : "");
      const std::string right = line.Rcode + (FSub ? "\x1f" + line.RHcode : "");
      FBuckets[left].push_back(&line);
      // A line with the same ledger on both sides goes into the bucket once; a second entry would
      // show it twice and double its amounts.
      if (right != left) FBuckets[right].push_back(&line);
    }
  }

  size_t LineCount() const noexcept { return FLines.size(); }

  // key.Sub must agree with the flag the run was made with, or the lookup misses the buckets. A
  // key without a bucket is built from an empty list.
  TLedgerTotals Build(const TLedgerKey& key, std::vector<TLedgerRow>& out) const {
    static const TLineRefs none;
    const auto found = FBuckets.find(key.Code + (key.Sub ? "\x1f" + key.HojoCode : ""));
    const TLineRefs& lines = found == FBuckets.end() ? none : found->second;
    TLineRefs taken;
    const TAppState& state = FDM.State();
    // The department filter comes first, on the full list, so its repeat check sees the first copy
    // of a line even if the slip options then drop that copy.
    for (const TJournalLine* line : DepartmentFilter(lines, state, FOptions, !FSub))
      if (TakenBySlipOptions(*line, state)) taken.push_back(line);
    TLedgerTotals totals;
    BuildLedger(key, taken, out, totals);
    return totals;
  }

private:
  TDM& FDM;
  TLedgerOptions FOptions;
  bool FSub;
  rtl::TDateTime FFrom = 0, FTo = 0;
  std::vector<TJournalLine> FLines;
  std::map<std::string, TLineRefs> FBuckets;
};

constexpr const char* ONE_ACCOUNT_WHERE =
    "  where (denpyou1.Lcode=:PM1 or denpyou1.Rcode=:PM1) and denpyou1.hizuke>=:PS and "
    "denpyou1.hizuke<=:PE\n";
// Account and sub-account are tested in pairs per side, so the account on one side with the
// sub-account on the other does not match.
constexpr const char* ONE_SUB_ACCOUNT_WHERE =
    "  where  ((denpyou1.Lcode=:PM1 and denpyou1.LHcode=:PM2) or (denpyou1.Rcode=:PM1 and "
    "denpyou1.RHcode=:PM2))\n          and denpyou1.hizuke>=:PS and denpyou1.hizuke<=:PE\n";
constexpr const char* PERIOD_WHERE = "  where denpyou1.hizuke>=:PS and denpyou1.hizuke<=:PE\n";

}  // namespace

TLedgerTotals TLedgerBuilder::motocyouMake(const TLedgerOptions& options) {
  FState.MotoKind = 1;
  // Kept before the reset: the mode holds for one build, and the next one is a single ledger
  // unless the caller sets it again.
  const int32_t mode = FState.MotoMode;
  FState.MotoMode = 0;
  korval::TKORVALDatabase& work = FDM.Work();
  work.Execute("DROP TABLE IF EXISTS \"WTBL2\"");
  work.Execute(WTBL2_CREATE);

  // The accounts of the build, in code order.
  std::vector<TLedgerKey> keys;
  {
    std::unique_ptr<korval::TKORVALTable> kamoku = FDM.NewTable(work, "kamoku");
    kamoku->SetIndexName("");
    kamoku->Open();
    const fw::TField* code = kamoku->FieldByName("code");
    const fw::TField* flgA = kamoku->FieldByName("FlgA");
    for (kamoku->First(); !kamoku->Eof(); kamoku->Next()) {
      const std::string c = code->AsString();
      const bool input = flgA->IsNull() ? false : flgA->AsInteger() == 0;
      // Mode 0 takes the account by its code, whatever its "FlgA". The other modes need "FlgA" 0,
      // and an empty one does not count as 0. Mode 2 also compares the code as text with both
      // ends, which belong to the range.
      if (mode == 0 ? c != FState.MotoCode
                    : !input || (mode == 2 && (c < FState.MotoKS || c > FState.MotoKE)))
        continue;
      TLedgerKey key;
      key.Key = key.Code = c;
      key.FlgC = std::to_string(IntOf(kamoku->FieldByName("FlgC")).value_or(0));
      // Set even when the column is empty, so an account ledger starts with a row 0, showing 0 if
      // need be.
      key.Carry = ZeroIfEmpty(MoneyOf(kamoku->FieldByName("前残高")));
      key.CarryCaption =
          mode == 1
              ? CutCharacters(
                    "【" + totals::NormalizeSpacesTrim(kamoku->FieldByName("科目名")->AsString()) +
                        "】" + ledger_text::CarryForwardAll,
                    40)
              : ledger_text::CarryForward;
      keys.push_back(std::move(key));
    }
    kamoku->Close();
  }

  TBuildRun run(FDM, options, false);
  // A single ledger is narrowed in the query itself. Otherwise the whole period is read once and
  // the buckets divide it among the keys; with no keys the reading is spared.
  if (mode == 0) {
    run.Read(ONE_ACCOUNT_WHERE, {{"PM1", FState.MotoCode}});
  } else if (!keys.empty()) {
    run.Read(PERIOD_WHERE, {});
  }
  TLedgerTotals totals;
  std::vector<TLedgerRow> rows;
  // A line can give a row in two ledgers, hence the 2; the 4 per key leaves room for the other
  // rows. It is an estimate, not a limit: 3 lines and 1 key reserve 10, and a ledger over two
  // months fills 7.
  rows.reserve(run.LineCount() * 2 + keys.size() * 4);
  for (const TLedgerKey& key : keys) {
    // The state stays on the last ledger built. A later motocyouMakeHojo in mode 0 takes its
    // account and its balance side from here.
    FState.MotoCode = key.Code;
    FState.MotoFlgC = key.FlgC;
    // Replaced by each ledger, not summed: the caller gets the totals of the last one, or zeros
    // when no key was found.
    totals = run.Build(key, rows);
  }
  WriteLedgerRows(FDM, rows);
  return totals;
}

TLedgerTotals TLedgerBuilder::motocyouMakeHojo(const TLedgerOptions& options) {
  FState.MotoKind = 2;
  const int32_t mode = FState.MotoMode;
  FState.MotoMode = 0;
  korval::TKORVALDatabase& work = FDM.Work();
  work.Execute("DELETE FROM \"WTBL2\"");

  // Sub-accounts with their account's side; the carry-forward from their row.
  std::vector<TLedgerKey> keys;
  {
    std::unique_ptr<korval::TKORVALTable> kamoku = FDM.NewTable(work, "kamoku");
    kamoku->SetIndexName("");
    kamoku->Open();
    std::unique_ptr<korval::TKORVALTable> hojo = FDM.NewTable(work, "hojokamoku");
    hojo->SetIndexName("");
    hojo->Open();
    // Both ends are joined the way the rows are and compared as text: "1120" with "002" becomes
    // "1120002", which lies between "00000000" and "99999999".
    const std::string ks = FState.MotoHojoKS.first + FState.MotoHojoKS.second;
    const std::string ke = FState.MotoHojoKE.first + FState.MotoHojoKE.second;
    for (hojo->First(); !hojo->Eof(); hojo->Next()) {
      const std::string code = hojo->FieldByName("kamoku_CD")->AsString();
      const std::string sub = hojo->FieldByName("hojo_CD")->AsString();
      TLedgerKey key;
      if (mode == 0) {
        if (code != FState.MotoCode || sub != FState.MotoHojoCode) continue;
        key.FlgC = FState.MotoFlgC;
      } else {
        if (code + sub < ks || code + sub > ke) continue;
        // Moves `kamoku` to the sub-account's account, whose "FlgC" is read next. A sub-account
        // without an account row is skipped, as its balance side would be unknown.
        if (!kamoku->FindKey({fw::Variant(code)})) continue;
        key.FlgC = std::to_string(IntOf(kamoku->FieldByName("FlgC")).value_or(0));
      }
      key.Key = code + sub;
      key.Code = code;
      key.HojoCode = sub;
      key.Sub = true;
      key.Carry = ZeroIfEmpty(MoneyOf(hojo->FieldByName("前残高")));
      key.CarryCaption = ledger_text::CarryForward;
      keys.push_back(std::move(key));
    }
    hojo->Close();
    kamoku->Close();
  }
  if (mode == 0 && keys.empty()) {
    // A sub-account without its row still gets its lines, without a
    // carry-forward.
    TLedgerKey key;
    key.Key = FState.MotoCode + FState.MotoHojoCode;
    key.Code = FState.MotoCode;
    key.HojoCode = FState.MotoHojoCode;
    key.Sub = true;
    key.FlgC = FState.MotoFlgC;
    keys.push_back(std::move(key));
  }

  TBuildRun run(FDM, options, true);
  if (mode == 0) {
    run.Read(ONE_SUB_ACCOUNT_WHERE, {{"PM1", FState.MotoCode}, {"PM2", FState.MotoHojoCode}});
  } else if (!keys.empty()) {
    run.Read(PERIOD_WHERE, {});
  }
  TLedgerTotals totals;
  std::vector<TLedgerRow> rows;
  for (const TLedgerKey& key : keys) {
    // In mode 0 the state already names the ledger, as the key was matched against it or made from
    // it.
    if (mode != 0) {
      FState.MotoCode = key.Code;
      FState.MotoHojoCode = key.HojoCode;
      FState.MotoFlgC = key.FlgC;
    }
    totals = run.Build(key, rows);
  }
  WriteLedgerRows(FDM, rows);
  return totals;
}

}  // namespace app::reports
