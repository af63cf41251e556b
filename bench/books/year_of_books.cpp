/*
 * Generates a reproducible year of bookkeeping data in a temporary folder for benchmarks.
 * MakeYearOfBooks creates the tables, derives a chart of accounts from its size alone, draws
 * department weights, and writes departments, accounts and ratios before the journal that refers
 * to them. TJournalMaker then produces balanced slips until the requested number of lines is
 * reached, committing in batches. The random numbers come from seeded TRandom objects, so the same
 * options give the same books, and adding, dropping or reordering a draw changes everything drawn
 * after it.
 */
#include "bench/books/year_of_books.h"

#include <cstdlib>
#include <cstring>

#include <stdlib.h>

#include <algorithm>
#include <array>
#include <filesystem>
#include <stdexcept>
#include <string_view>
#include <system_error>
#include <utility>
#include <vector>

#include "app/shell/data_module.h"
#include "app/shell/folder_schema.h"
#include "app/shell/make_table.h"
#include "engine/components/database_component.h"
#include "engine/components/engine_component.h"
#include "engine/components/korval_table.h"
#include "platform/dataset/field.h"
#include "platform/rtl/currency.h"

namespace bench {

// Turns a message into an exception that carries its text, so an unattended run stops there and
// does not go on with an answer nobody gave.
fw::TMsgButton TThrowingSink::Show(const std::string& text, const std::string&, fw::TMsgKind,
                                   const std::vector<fw::TMsgButton>&) {
  throw std::runtime_error("unexpected message: " + text);
}

TBooksFolder::TBooksFolder() {
  std::string pattern = (std::filesystem::temp_directory_path() / "year_books_XXXXXX").string();
  // mkdtemp replaces the X characters in place and creates the folder, so FRoot can be built from
  // pattern only after this call.
  if (mkdtemp(pattern.data()) == nullptr) {
    throw std::runtime_error("cannot make a folder from " + pattern);
  }
  FRoot = pattern + "/";
  std::filesystem::create_directories(WorkFolder());
  std::filesystem::create_directories(DataFolder());
  FDM = std::make_unique<app::TDM>(ProgramFolder(), FRoot + "tmp/", FSink);
  app::TAppState& state = FDM->State();
  state.DataPathName = DataFolder();
  state.WorkPathName = WorkFolder();
  FDM->DataPath();
}

TBooksFolder::~TBooksFolder() {
  // The data module goes first, then the engine is switched off and reset to its defaults, and the
  // folder is deleted last, when its tables are no longer in use.
  FDM.reset();
  korval::GetEngineRegistry().SetActive(false);
  korval::GetEngineRegistry().SetDefaults();
  // The error code overload keeps a failed deletion from throwing out of the destructor.
  std::error_code ignored;
  std::filesystem::remove_all(FRoot, ignored);
}

namespace {

// splitmix64: the same numbers on every platform and standard library.
class TRandom {
public:
  explicit TRandom(uint64_t seed) noexcept : FState(seed) {}
  uint64_t Next() noexcept {
    // The state moves by a fixed step and the mixing works on a copy, so one call advances the
    // sequence by exactly one.
    uint64_t z = (FState += 0x9E3779B97F4A7C15ull);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
  }
  // 0 ... n-1 (n > 0).
  int32_t Below(int32_t n) noexcept { return int32_t(Next() % uint64_t(n)); }
  // 0 gives false and 1000 gives true on each call, but both still use up one draw.
  bool PerMille(int32_t perMille) noexcept { return Below(1000) < perMille; }
  // 0 ... n-1, small values far more often: a few accounts carry most lines.
  int32_t Skewed(int32_t n) noexcept { return Below(Below(n) + 1); }
  template <size_t N>
  const char* Pick(const std::array<const char*, N>& texts) noexcept {
    return texts[size_t(Below(int32_t(N)))];
  }

private:
  uint64_t FState;
};

// ---------------------------------------------------------------- chart

enum class TKind : uint8_t { Asset, Liability, NetAssets, Income, Expense };

// One account of the generated chart. The flags are written to the account tables as they are;
// SubAccounts and Ratios steer what else is generated for it.
struct TAccount {
  std::string Code;
  std::string Name;
  TKind Kind = TKind::Asset;
  int32_t FlgB = 1;   // 1 balance sheet, 2 activity statement
  int32_t FlgC = 0;   // 0 debit side, 1 credit side
  int32_t FlgF = -1;  // tax class; -1 none
  int32_t FlgG = 0;   // 1 fund account
  int32_t SubAccounts = 0;
  bool Ratios = false;  // its "anbunwari" row totals 1000
};

// The first five names must stay cash and deposits: MakeChart sets FlgG to 1 for them by position,
// and PickPayment draws from the same five.
constexpr std::array ASSET_NAMES = {
    "現金",       "小口現金", "普通預金", "当座預金",   "定期預金",     "郵便貯金", "未収金",
    "未収会費",   "前払金",   "前払費用", "仮払金",     "立替金",       "貯蔵品",   "商品",
    "短期貸付金", "建物",     "構築物",   "車両運搬具", "什器備品",     "土地",     "ソフトウェア",
    "電話加入権", "敷金",     "保証金",   "長期貸付金", "投資有価証券", "特定資産"};
constexpr std::array LIABILITY_NAMES = {"未払金",     "未払費用",       "前受金",     "前受会費",
                                        "預り金",     "仮受金",         "短期借入金", "賞与引当金",
                                        "長期借入金", "退職給付引当金", "リース債務", "役員借入金"};
constexpr std::array NET_ASSET_NAMES = {"一般正味財産", "指定正味財産", "基本金"};
constexpr std::array INCOME_NAMES = {
    "正会員受取会費", "賛助会員受取会費", "受取寄付金", "受取助成金", "受取補助金", "事業収益",
    "委託事業収益",   "受取利息",         "雑収益",     "受託料収益", "利用料収益", "販売収益"};
constexpr std::array EXPENSE_NAMES = {
    "給料手当",   "役員報酬",   "法定福利費", "福利厚生費", "旅費交通費", "通信運搬費",
    "消耗品費",   "事務用品費", "修繕費",     "水道光熱費", "地代家賃",   "賃借料",
    "保険料",     "諸謝金",     "租税公課",   "支払手数料", "会議費",     "研修費",
    "広告宣伝費", "印刷製本費", "減価償却費", "委託費",     "車両費",     "燃料費",
    "新聞図書費", "支払利息",   "交際費",     "備品費",     "雑費"};
// Eight names are enough for the largest sub-account count MakeChart hands out, so no name repeats
// within an account.
constexpr std::array SUB_ACCOUNT_NAMES = {"本部",   "第一事業所", "第二事業所", "東地区",
                                          "西地区", "南地区",     "北地区",     "共通"};
constexpr std::array DEPARTMENT_NAMES = {
    "法人本部",   "介護事業部", "保育園",       "相談支援",       "就労支援",
    "訪問介護",   "通所介護",   "学童保育",     "地域交流",       "配食サービス",
    "障害者支援", "子育て支援", "居宅介護支援", "グループホーム", "研修センター",
    "広報部",     "国際協力",   "環境保全",     "文化事業",       "調査研究"};
// Full-width digits for names and months.
constexpr std::array FULL_DIGITS = {"０", "１", "２", "３", "４", "５", "６", "７", "８", "９"};

// Expects a value of 0 or more, since a minus sign would index outside the digit table. 12 becomes
// "１２".
std::string FullWidth(int32_t value) {
  std::string digits = std::to_string(value);
  std::string text;
  for (char c : digits) text += FULL_DIGITS[size_t(c - '0')];
  return text;
}

struct TKindShare {
  TKind Kind;
  int32_t PerMille;  // share of the chart
  char Prefix;       // first character of the code
};
// The order must follow TKind, because ByKind is indexed by it, and the prefixes must rise, so
// that the accounts come out in code order. The shares add up to 1000.
constexpr std::array<TKindShare, 5> KIND_SHARES = {{{TKind::Asset, 250, '1'},
                                                    {TKind::Liability, 120, '2'},
                                                    {TKind::NetAssets, 30, '3'},
                                                    {TKind::Income, 150, '4'},
                                                    {TKind::Expense, 450, '5'}}};

// Once the names run out they repeat with a full-width number: with the three net asset names,
// index 2 is still "基本金" and index 3 becomes "一般正味財産２".
template <size_t N>
std::string NumberedName(const std::array<const char*, N>& names, int32_t i) {
  std::string name = names[size_t(i) % N];
  if (size_t(i) >= N) name += FullWidth(int32_t(size_t(i) / N) + 1);
  return name;
}

std::string AccountName(TKind kind, int32_t i) {
  switch (kind) {
    case TKind::Asset:
      return NumberedName(ASSET_NAMES, i);
    case TKind::Liability:
      return NumberedName(LIABILITY_NAMES, i);
    case TKind::NetAssets:
      return NumberedName(NET_ASSET_NAMES, i);
    case TKind::Income:
      return NumberedName(INCOME_NAMES, i);
    case TKind::Expense:
      return NumberedName(EXPENSE_NAMES, i);
  }
  return {};
}

// The chart: a fixed pattern of `count` accounts (no randomness, so a
// chart depends on its size only).
struct TChart {
  std::vector<TAccount> Accounts;
  // Indexes into Accounts by kind, in code order.
  std::array<std::vector<int32_t>, 5> ByKind;
  // Indexes into Accounts too. Lines of the common department draw their ratio side from these
  // lists.
  std::vector<int32_t> RatioIncome, RatioExpense;  // accounts with complete ratios

  const std::vector<int32_t>& Of(TKind kind) const { return ByKind[size_t(kind)]; }
};

// Builds the accounts kind by kind, with flags, sub-accounts and ratios following from the
// position within the kind. The indexes stored in ByKind and the ratio lists stay valid because
// accounts are only appended.
TChart MakeChart(int32_t count) {
  TChart chart;
  int32_t made = 0;
  for (size_t k = 0; k < KIND_SHARES.size(); ++k) {
    const TKindShare& share = KIND_SHARES[k];
    // The last kind takes what truncation left over, so the total is exactly count. For 20
    // accounts the kinds get 5, 2, 0, 3 and 10. At 2000 the expenses get 900, still within the
    // room the codes have.
    const int32_t n = k + 1 == KIND_SHARES.size() ? count - made : count * share.PerMille / 1000;
    for (int32_t i = 0; i < n; ++i) {
      TAccount account;
      account.Kind = share.Kind;
      // "1" + 4 digits: 10100, 10110, ... (room for 990 accounts of a kind).
      account.Code = std::string(1, share.Prefix) + std::to_string(100 + i * 10 + 10000).substr(1);
      account.Name = AccountName(share.Kind, i);
      const bool statement = share.Kind == TKind::Income || share.Kind == TKind::Expense;
      account.FlgB = statement ? 2 : 1;
      account.FlgC = share.Kind == TKind::Asset || share.Kind == TKind::Expense ? 0 : 1;
      switch (share.Kind) {
        case TKind::Asset:
          account.FlgG = i < 5 ? 1 : 0;  // cash and deposits
          // Every fifth asset has sub-accounts, starting with the third: index 2 gets 4 of them
          // and index 7 gets 2.
          account.SubAccounts = i % 5 == 2 ? 2 + i % 7 : 0;
          break;
        case TKind::Liability:
          account.SubAccounts = i % 4 == 0 ? 3 + i % 6 : 0;
          break;
        case TKind::NetAssets:
          break;
        case TKind::Income:
          account.FlgF = i % 3 == 0 ? 0 : 1;
          account.SubAccounts = i % 6 == 0 ? 2 + i % 5 : 0;
          // Three accounts out of four have complete ratios; the fourth gets a row of zeros in
          // WriteRatios and stays out of the common lines.
          account.Ratios = i % 4 != 3;
          break;
        case TKind::Expense:
          account.FlgF = i % 5 == 0 ? -1 : 1;
          account.SubAccounts = i % 7 == 3 ? 2 + i % 7 : 0;
          account.Ratios = i % 4 != 3;
          break;
      }
      // Taken before the push at the end of the loop, so it is the position the account is about
      // to get.
      const int32_t index = int32_t(chart.Accounts.size());
      chart.ByKind[size_t(share.Kind)].push_back(index);
      if (account.Ratios) {
        (share.Kind == TKind::Income ? chart.RatioIncome : chart.RatioExpense).push_back(index);
      }
      chart.Accounts.push_back(std::move(account));
    }
    made += n;
  }
  return chart;
}

// Per-mille ratios of departments 1..n adding up to exactly 1000: each
// department's weight with the account's own spread, the units lost to
// truncation going to the first departments.
std::vector<int32_t> MakeRatios(const std::vector<int32_t>& weights, TRandom& random) {
  std::vector<int32_t> scaled(weights.size());
  int64_t total = 0;
  for (size_t k = 0; k < weights.size(); ++k) {
    // The factor runs from 50 to 149, so accounts differ in their split while large departments
    // stay large on the whole. Weights are at least 1, which keeps the total above zero for the
    // division below.
    scaled[k] = weights[k] * (50 + random.Below(100));
    total += scaled[k];
  }
  std::vector<int32_t> ratios(weights.size());
  int32_t sum = 0;
  for (size_t k = 0; k < weights.size(); ++k) {
    ratios[k] = int32_t(int64_t(scaled[k]) * 1000 / total);
    sum += ratios[k];
  }
  // Weights 12, 1 and 1, each scaled by 50, give 857, 71 and 71, which is 999; the missing unit
  // goes to the first department, making 858. Each division loses less than one unit, so the loop
  // ends within one round.
  for (size_t k = 0; sum < 1000; k = (k + 1) % ratios.size(), ++sum) ++ratios[k];
  return ratios;
}

// ---------------------------------------------------------------- texts

constexpr std::array EXPENSE_ITEMS = {
    "コピー用紙購入", "電話料金",   "電気料金",     "水道料金",   "ガス料金",   "家賃",
    "交通費精算",     "切手購入",   "研修会参加費", "会議茶菓代", "新聞購読料", "書籍購入",
    "車両燃料代",     "保険料支払", "振込手数料",   "給与支払",   "社会保険料", "チラシ印刷代",
    "エアコン修理代", "講師謝礼",   "ｺﾋﾟｰ代",       "事務用品"};
constexpr std::array INCOME_ITEMS = {"会費入金",   "寄付金入金", "助成金入金", "委託料入金",
                                     "利用料入金", "預金利息",   "販売代金",   "補助金入金"};
constexpr std::array TRANSFER_ITEMS = {"預金引出",   "預金預入",   "資金移動",   "借入金返済",
                                       "未払金支払", "立替金精算", "仮払金精算", "前払金振替"};
constexpr std::array PARTIES = {"㈱みどり商事", "さくら商店",     "有限会社あおば", "山田文具店",
                                "市役所",       "社会福祉協議会", "区民センター",   "北町郵便局",
                                "田中様",       "鈴木様",         "佐藤様",         "高橋様",
                                "地域住民の会", "事務局"};

// ---------------------------------------------------------------- journal

struct TSide {
  int32_t Account = -1;  // index into the chart; -1 empty side
  // 0 means no sub-account; real ones count from 1.
  int32_t SubAccount = 0;
  // Whole yen; Write scales them to the currency's raw units.
  int64_t Yen = 0;
};

// One journal line. Either side may be empty, which is how a compound slip spreads a single amount
// over several lines.
struct TLine {
  TSide Left, Right;
  std::string Tekiyou1, Tekiyou2;
};

// The journal's columns, looked up once.
struct TJournalFields {
  // The pointers belong to the table, so this object must not be used after the table is gone.
  explicit TJournalFields(korval::TKORVALTable& table)
      : SNo(table.FieldByName("SNo")),
        SubNo(table.FieldByName("Sub_No")),
        Hizuke(table.FieldByName("hizuke")),
        Lcode(table.FieldByName("Lcode")),
        Rcode(table.FieldByName("Rcode")),
        LHcode(table.FieldByName("LHcode")),
        RHcode(table.FieldByName("RHcode")),
        Lkingaku(table.FieldByName("Lkingaku")),
        Rkingaku(table.FieldByName("Rkingaku")),
        Tekiyou1(table.FieldByName("tekiyou1")),
        Tekiyou2(table.FieldByName("tekiyou2")),
        LflgS(table.FieldByName("LflgS")),
        RflgS(table.FieldByName("RflgS")),
        FlgT(table.FieldByName("FlgT")),
        FlgU(table.FieldByName("FlgU")),
        FlgV(table.FieldByName("FlgV")),
        FlgW(table.FieldByName("FlgW")) {}
  fw::TField *SNo, *SubNo, *Hizuke, *Lcode, *Rcode, *LHcode, *RHcode, *Lkingaku, *Rkingaku,
      *Tekiyou1, *Tekiyou2, *LflgS, *RflgS, *FlgT, *FlgU, *FlgV, *FlgW;
};

// Pads to three digits, so 7 becomes "007" and the text order equals the number order. A number
// above 999 would make the padding length wrap around.
std::string SubAccountCode(int32_t n) {
  std::string code = std::to_string(n);
  return std::string(3 - code.size(), '0') + code;
}

// Bulk writes go in transactions: a write outside one is a whole commit of
// its own, flushed at once.
constexpr int32_t SLIPS_PER_COMMIT = 1000;

// Commits when the callback returns, or rolls back and passes the exception on. A callback may
// commit and start again on its own, as TJournalMaker::Write does, provided it leaves a
// transaction open for the commit here; a rollback then undoes only the last batch.
template <class TWrite>
void InTransaction(korval::TKORVALDatabase& database, TWrite&& write) {
  database.Open();
  database.StartTransaction();
  try {
    write();
    database.Commit(false);
  } catch (...) {
    database.Rollback();
    throw;
  }
}

// Draws slips and writes them to the journal. Chart, options and weights are held by reference and
// must outlive the object.
class TJournalMaker {
public:
  TJournalMaker(const TChart& chart, const TYearOptions& options, rtl::TDateTime start,
                int32_t days, const std::vector<int32_t>& departmentWeights)
      : FChart(chart),
        FOptions(options),
        FStart(start),
        FDays(days),
        FWeights(departmentWeights),
        FRandom(options.Seed) {
    // The sum must match the weights exactly, because PickDepartment draws below it and then
    // subtracts weight by weight.
    for (int32_t w : FWeights) FWeightTotal += w;
  }

  // Writes the lines, committing `database`'s open transaction every
  // SLIPS_PER_COMMIT slips and starting the next.
  void Write(korval::TKORVALTable& journal, korval::TKORVALDatabase& database, TYearOfBooks& made);

private:
  // The list must not be empty, since the draw divides by its size. NetAssets is the one kind a
  // small chart can lack, and it is not asked for here.
  int32_t PickAccount(TKind kind) {
    const std::vector<int32_t>& accounts = FChart.Of(kind);
    return accounts[size_t(FRandom.Skewed(int32_t(accounts.size())))];
  }
  int32_t PickFrom(const std::vector<int32_t>& accounts) {
    return accounts[size_t(FRandom.Skewed(int32_t(accounts.size())))];
  }
  // Cash or a deposit (the chart's first asset accounts) most of the time.
  int32_t PickPayment() {
    // The minimum keeps the draw inside the list should there be fewer than five assets.
    const std::vector<int32_t>& assets = FChart.Of(TKind::Asset);
    if (FRandom.PerMille(850))
      return assets[size_t(FRandom.Below(std::min<int32_t>(5, int32_t(assets.size()))))];
    return PickAccount(TKind::Asset);
  }
  int32_t PickDepartment() {
    // With weights 12, 3 and 2 the draw lies between 0 and 16. A draw of 13 passes the first
    // department, leaves 1, and falls into the second. The result counts from 1, as department
    // codes do.
    int32_t at = FRandom.Below(FWeightTotal);
    for (size_t k = 0; k < FWeights.size(); ++k) {
      if (at < FWeights[k]) return int32_t(k) + 1;
      at -= FWeights[k];
    }
    return int32_t(FWeights.size());
  }
  // 100 to 9 990 000 yen, mostly thousands to hundreds of thousands.
  int64_t Amount() {
    // Repeated scales act as weights: three of eight draws multiply by 100 and one by 10000. The
    // smallest result is 100 times 1, the largest 999 times 10000.
    static constexpr std::array<int64_t, 8> SCALES = {1, 10, 10, 100, 100, 100, 1000, 10000};
    return (100 + FRandom.Below(900)) * SCALES[size_t(FRandom.Below(int32_t(SCALES.size())))];
  }
  TSide Side(int32_t account, int64_t yen) {
    TSide side{account, 0, yen};
    const int32_t subs = FChart.Accounts[size_t(account)].SubAccounts;
    // Accounts that have sub-accounts get one on each posting, numbered from 1 to match the rows
    // WriteChart creates.
    if (subs > 0) side.SubAccount = 1 + FRandom.Below(subs);
    return side;
  }
  void Describe(TLine& line, int32_t month, const char* item) {
    line.Tekiyou1 = FRandom.PerMille(400) ? FullWidth(month) + "月分　" + item : item;
    // Six lines in ten name a party, one in ten cites an invoice number, and the other three leave
    // the second text empty, which Write stores as null.
    const int32_t extra = FRandom.Below(10);
    if (extra < 6) {
      line.Tekiyou2 = FRandom.Pick(PARTIES);
    } else if (extra < 7) {
      line.Tekiyou2 = "請求書No." + std::to_string(1000 + FRandom.Below(9000));
    }
  }
  // One line holding both sides.
  TLine Entry(bool common, int32_t month);
  void MakeSlip(int32_t size, bool common, int32_t month, std::vector<TLine>& lines);

  const TChart& FChart;
  const TYearOptions& FOptions;
  rtl::TDateTime FStart;
  int32_t FDays;
  const std::vector<int32_t>& FWeights;
  int32_t FWeightTotal = 0;
  TRandom FRandom;
};

// Both sides share one amount, so each line balances by itself.
TLine TJournalMaker::Entry(bool common, int32_t month) {
  TLine line;
  const int64_t yen = Amount();
  const int32_t kind = FRandom.Below(100);
  if (common) {
    // Exactly one side carries complete ratios, as the slip writer demands.
    if (kind < 85 || FChart.RatioIncome.empty()) {
      // The counter side comes from PickPayment, which returns assets only. MakeChart gives assets
      // no ratios, so the ratio side stays the single one of the line.
      line.Left = Side(PickFrom(FChart.RatioExpense), yen);
      line.Right = Side(PickPayment(), yen);
      Describe(line, month, FRandom.Pick(EXPENSE_ITEMS));
    } else {
      line.Left = Side(PickPayment(), yen);
      line.Right = Side(PickFrom(FChart.RatioIncome), yen);
      Describe(line, month, FRandom.Pick(INCOME_ITEMS));
    }
    return line;
  }
  if (kind < 45) {  // an expense paid
    line.Left = Side(PickAccount(TKind::Expense), yen);
    line.Right = Side(PickPayment(), yen);
    Describe(line, month, FRandom.Pick(EXPENSE_ITEMS));
  } else if (kind < 55) {  // an expense owed
    line.Left = Side(PickAccount(TKind::Expense), yen);
    line.Right = Side(PickAccount(TKind::Liability), yen);
    Describe(line, month, FRandom.Pick(EXPENSE_ITEMS));
  } else if (kind < 75) {  // income received
    line.Left = Side(PickPayment(), yen);
    line.Right = Side(PickAccount(TKind::Income), yen);
    Describe(line, month, FRandom.Pick(INCOME_ITEMS));
  } else if (kind < 90) {  // between asset accounts
    line.Left = Side(PickAccount(TKind::Asset), yen);
    line.Right = Side(PickPayment(), yen);
    Describe(line, month, FRandom.Pick(TRANSFER_ITEMS));
  } else {  // a debt settled
    line.Left = Side(PickAccount(TKind::Liability), yen);
    line.Right = Side(PickPayment(), yen);
    Describe(line, month, FRandom.Pick(TRANSFER_ITEMS));
  }
  return line;
}

// Fills lines with one slip whose debits and credits are equal, discarding what the vector held
// before. The slip has exactly size lines, which Write relies on to hit its target.
void TJournalMaker::MakeSlip(int32_t size, bool common, int32_t month, std::vector<TLine>& lines) {
  lines.clear();
  // A compound slip: one side on one line, the other split over the rest
  // (a payroll, a bill paid from several accounts). Common slips keep whole
  // lines, since each common line is apportioned by itself.
  if (!common && size >= 3 && FRandom.PerMille(250)) {
    // Chooses which side stays whole: a single debit with several credits, or a single credit with
    // several debits.
    const bool oneDebit = FRandom.PerMille(500);
    // One line is reserved for the head. As size is at least 3 here, there are always two or more
    // parts.
    std::vector<TLine> parts(size_t(size - 1));
    int64_t total = 0;
    for (TLine& part : parts) {
      const int64_t yen = Amount();
      // The head takes the sum of the parts, so parts of 1,000 and 2,500 yen lead to a head of
      // 3,500 yen on the opposite side.
      total += yen;
      if (oneDebit) {
        part.Right =
            Side(FRandom.PerMille(300) ? PickAccount(TKind::Liability) : PickPayment(), yen);
      } else {
        part.Left = Side(PickAccount(TKind::Expense), yen);
      }
      Describe(part, month, oneDebit ? FRandom.Pick(TRANSFER_ITEMS) : FRandom.Pick(EXPENSE_ITEMS));
    }
    TLine head;
    if (oneDebit) {
      head.Left = Side(PickAccount(TKind::Expense), total);
    } else {
      head.Right = Side(PickPayment(), total);
    }
    Describe(head, month, FRandom.Pick(EXPENSE_ITEMS));
    lines.push_back(std::move(head));
    for (TLine& part : parts) lines.push_back(std::move(part));
    return;
  }
  for (int32_t i = 0; i < size; ++i) lines.push_back(Entry(common, month));
}

// Expects an open transaction on the database and leaves one open on return. Slip numbers simply
// count up from 1 and do not follow the dates.
void TJournalMaker::Write(korval::TKORVALTable& journal, korval::TKORVALDatabase& database,
                          TYearOfBooks& made) {
  TJournalFields f(journal);
  std::vector<TLine> lines;
  auto setSide = [&](const TSide& side, fw::TField* code, fw::TField* sub, fw::TField* amount,
                     fw::TField* tax) {
    // An empty side, as in the lines of a compound slip, has its four columns set to null rather
    // than to 0 or an empty text.
    if (side.Account < 0) {
      code->Clear();
      sub->Clear();
      amount->Clear();
      tax->Clear();
      return;
    }
    const TAccount& account = FChart.Accounts[size_t(side.Account)];
    code->SetAsString(account.Code);
    if (side.SubAccount > 0) {
      sub->SetAsString(SubAccountCode(side.SubAccount));
    } else {
      sub->Clear();
    }
    // FromRaw takes the currency's scaled integer, so whole yen are multiplied by Scale first and
    // no floating point is involved.
    amount->SetAsCurrency(rtl::TCurrency::FromRaw(side.Yen * rtl::TCurrency::Scale));
    if (account.FlgF >= 0) {
      tax->SetAsInteger(account.FlgF);
    } else {
      tax->Clear();
    }
  };
  int32_t written = 0;
  int32_t sno = 0;
  while (written < FOptions.Lines) {
    // A slip has 1 to 7 lines, cut to what is still wanted. With 3 lines left a draw of 6 gives 3,
    // so the total ends exactly on Lines.
    const int32_t size = std::min(1 + FRandom.Below(7), FOptions.Lines - written);
    const bool common = FRandom.PerMille(FOptions.CommonPerMille);
    // Department 0 marks a common slip. It uses up no draw for the department.
    const int32_t department = common ? 0 : PickDepartment();
    // Adjusting slips fall on the last day; other slips anywhere in the
    // year, a little more often on the 25th and at the ends of months.
    const bool adjusting = !common && FRandom.PerMille(5);
    // Drawn only for slips that are not adjusting ones, so the two marks exclude each other.
    const bool unsettled = !adjusting && FRandom.PerMille(3);
    int32_t day = adjusting ? FDays - 1 : FRandom.Below(FDays);
    rtl::TDateTime date = FStart + day;
    if (!adjusting && FRandom.PerMille(150)) {
      uint16_t y = 0, m = 0, d = 0;
      rtl::DecodeDate(date, y, m, d);
      // The date stays in its month: half of the moved slips go to the 25th, the rest to the last
      // day. For 10 February 2023 the next month starts on 1 March, and one day less is 28
      // February.
      date = FRandom.PerMille(500) ? rtl::EncodeDate(y, m, 25)
                                   : rtl::IncMonth(rtl::EncodeDate(y, m, 1), 1) - 1;
    }
    // Decoded afresh from the final date, because the month goes into the descriptions.
    uint16_t year = 0, month = 0, mday = 0;
    rtl::DecodeDate(date, year, month, mday);
    MakeSlip(size, common, month, lines);
    ++sno;
    int32_t subNo = 0;
    for (const TLine& line : lines) {
      journal.Append();
      f.SNo->SetAsInteger(sno);
      f.SubNo->SetAsInteger(++subNo);
      f.Hizuke->SetAsDateTime(date);
      setSide(line.Left, f.Lcode, f.LHcode, f.Lkingaku, f.LflgS);
      setSide(line.Right, f.Rcode, f.RHcode, f.Rkingaku, f.RflgS);
      f.Tekiyou1->SetAsString(line.Tekiyou1);
      if (line.Tekiyou2.empty()) {
        f.Tekiyou2->Clear();
      } else {
        f.Tekiyou2->SetAsString(line.Tekiyou2);
      }
      f.FlgT->SetAsInteger(department);
      // The two marks are written only when they apply; otherwise the field keeps what Append gave
      // it.
      if (adjusting) f.FlgU->SetAsInteger(1);
      if (unsettled) f.FlgV->SetAsInteger(1);
      f.FlgW->SetAsInteger(0);
      journal.Post();
    }
    written += int32_t(lines.size());
    // Tested after a whole slip, so its lines are never split between two commits. A transaction
    // is started at once for the slips that follow, or for the caller's closing commit.
    if (sno % SLIPS_PER_COMMIT == 0) {
      database.Commit(false);
      database.StartTransaction();
    }
    if (common) made.CommonLines += int32_t(lines.size());
  }
  made.Lines = written;
  made.Slips = sno;
}

// ---------------------------------------------------------------- tables

std::unique_ptr<korval::TKORVALTable> OpenTable(const app::TDM& dm,
                                                const korval::TKORVALDatabase& database,
                                                const std::string& name) {
  std::unique_ptr<korval::TKORVALTable> table = dm.NewTable(database, name);
  table->Open();
  return table;
}

void WriteHeads(app::TDM& dm, const TYearOfBooks& made) {
  const std::string corporation = "特定非営利活動法人　みどりの森";
  {
    // The inner block closes this table before the program folder's HeadM is opened.
    std::unique_ptr<korval::TKORVALTable> head = OpenTable(dm, dm.Data(), "Head");
    head->Append();
    head->FieldByName("法人名")->SetAsString(corporation);
    head->FieldByName("代表者")->SetAsString("理事長　山田太郎");
    head->FieldByName("会計期首")->SetAsDateTime(made.Start);
    head->FieldByName("自期日")->SetAsDateTime(made.Start);
    head->FieldByName("至期日")->SetAsDateTime(made.End);
    for (const char* option : {"PM1", "PM2", "PM3", "PM4", "PM5"}) {
      head->FieldByName(option)->SetAsInteger(0);
    }
    head->Post();
  }
  std::unique_ptr<korval::TKORVALTable> headM = OpenTable(dm, dm.Program(), "HeadM");
  headM->Append();
  headM->FieldByName("法人名")->SetAsString(corporation);
  // Records the data folder of this run, so the program folder's entry leads to the books just
  // generated.
  headM->FieldByName("PathName1")->SetAsString(dm.State().DataPathName);
  headM->Post();
}

// Writes each account and its sub-accounts twice over: once to the common tables and once per
// department to the copies led by B_ID. The codes must agree in both, since journal lines refer to
// them.
void WriteChart(app::TDM& dm, const TChart& chart, int32_t departments) {
  std::unique_ptr<korval::TKORVALTable> kamoku = OpenTable(dm, dm.Data(), "kamoku");
  std::unique_ptr<korval::TKORVALTable> hojo = OpenTable(dm, dm.Data(), "hojokamoku");
  std::unique_ptr<korval::TKORVALTable> mkamoku = OpenTable(dm, dm.Data(), "Mkamoku");
  std::unique_ptr<korval::TKORVALTable> mhojo = OpenTable(dm, dm.Data(), "Mhojokamoku");
  // Shared by the common chart and the department copies, so the two cannot drift apart. The
  // caller does Append and Post and sets B_ID where the table has one.
  auto setAccount = [](korval::TKORVALTable& table, const TAccount& account, int32_t sno) {
    table.FieldByName("code")->SetAsString(account.Code);
    table.FieldByName("科目名")->SetAsString(account.Name);
    table.FieldByName("FlgA")->SetAsInteger(0);
    table.FieldByName("FlgB")->SetAsInteger(account.FlgB);
    table.FieldByName("FlgC")->SetAsInteger(account.FlgC);
    // Derived from the count, so the flag is 1 exactly when sub-account rows follow.
    table.FieldByName("FlgD")->SetAsInteger(account.SubAccounts > 0 ? 1 : 0);
    table.FieldByName("FlgE")->SetAsInteger(0);
    // The class -1 is not stored; the field is left untouched, while Write clears the tax column
    // of such an account's journal side.
    if (account.FlgF >= 0) table.FieldByName("FlgF")->SetAsInteger(account.FlgF);
    table.FieldByName("FlgG")->SetAsInteger(account.FlgG);
    table.FieldByName("SNo")->SetAsInteger(sno);
  };
  for (size_t i = 0; i < chart.Accounts.size(); ++i) {
    const TAccount& account = chart.Accounts[i];
    kamoku->Append();
    setAccount(*kamoku, account, int32_t(i) + 1);
    kamoku->Post();
    for (int32_t s = 1; s <= account.SubAccounts; ++s) {
      hojo->Append();
      hojo->FieldByName("kamoku_CD")->SetAsString(account.Code);
      hojo->FieldByName("hojo_CD")->SetAsString(SubAccountCode(s));
      hojo->FieldByName("補助科目名")
          ->SetAsString(SUB_ACCOUNT_NAMES[size_t(s - 1) % SUB_ACCOUNT_NAMES.size()]);
      hojo->Post();
    }
  }
  // The department copies: department 0 and every department.
  for (int32_t b = 0; b <= departments; ++b) {
    // The copies grow with both sizes: 300 accounts and 20 departments give 21 rounds and 6300
    // account rows.
    for (size_t i = 0; i < chart.Accounts.size(); ++i) {
      const TAccount& account = chart.Accounts[i];
      mkamoku->Append();
      mkamoku->FieldByName("B_ID")->SetAsInteger(b);
      setAccount(*mkamoku, account, int32_t(i) + 1);
      mkamoku->Post();
      for (int32_t s = 1; s <= account.SubAccounts; ++s) {
        mhojo->Append();
        mhojo->FieldByName("B_ID")->SetAsInteger(b);
        mhojo->FieldByName("kamoku_CD")->SetAsString(account.Code);
        mhojo->FieldByName("hojo_CD")->SetAsString(SubAccountCode(s));
        mhojo->FieldByName("補助科目名")
            ->SetAsString(SUB_ACCOUNT_NAMES[size_t(s - 1) % SUB_ACCOUNT_NAMES.size()]);
        mhojo->Post();
      }
    }
  }
}

// Codes start at 1. The twenty fixed names cover 1 to 20, and code 21 becomes "事業部２１".
std::string DepartmentName(int32_t code) {
  if (size_t(code) <= DEPARTMENT_NAMES.size()) return DEPARTMENT_NAMES[size_t(code - 1)];
  return "事業部" + FullWidth(code);
}

void WriteDepartments(app::TDM& dm, int32_t departments) {
  std::unique_ptr<korval::TKORVALTable> bumon = OpenTable(dm, dm.Data(), "BUMON");
  // Code 0 is the total over the departments and the number that common slips carry in FlgT. It
  // gets neither F1 nor F4.
  bumon->Append();
  bumon->FieldByName("code")->SetAsInteger(0);
  bumon->FieldByName("Bumonmei")->SetAsString("合　計");
  bumon->FieldByName("F12")->SetAsInteger(1);
  bumon->Post();
  for (int32_t code = 1; code <= departments; ++code) {
    bumon->Append();
    bumon->FieldByName("code")->SetAsInteger(code);
    bumon->FieldByName("Bumonmei")->SetAsString(DepartmentName(code));
    bumon->FieldByName("F1")->SetAsInteger(1);
    bumon->FieldByName("F4")->SetAsInteger(code == 1 ? 1 : 2);
    bumon->FieldByName("F12")->SetAsInteger(1);
    bumon->Post();
  }
}

// One ratio column per department, added as the department form adds them.
void AddRatioColumns(app::TDM& dm, int32_t departments) {
  app::TFolderSchema schema(dm.Data(), app::TSchemaFolder::Data);
  std::string columns;
  // For two departments the finished text reads "bumon1 bumon2 I": the names first, then one type
  // for all of them.
  for (int32_t k = 1; k <= departments; ++k) columns += "bumon" + std::to_string(k) + " ";
  schema.AddMissingColumns("anbunwari", columns + "I");
}

void WriteRatios(app::TDM& dm, const TChart& chart, const std::vector<int32_t>& weights,
                 TRandom& random) {
  std::unique_ptr<korval::TKORVALTable> table = OpenTable(dm, dm.Data(), "anbunwari");
  // The ratio columns are addressed by position, so they must directly follow "合計" in department
  // order, as AddRatioColumns appends them. Department 1 is at first, department 2 at first + 1.
  const int first = table->FieldByName("合計")->Index() + 1;
  for (const TAccount& account : chart.Accounts) {
    // Balance sheet accounts get no row at all, while a statement account without ratios gets one
    // filled with zeros.
    if (account.FlgB != 2) continue;
    table->Append();
    table->FieldByName("code")->SetAsString(account.Code);
    table->FieldByName("科目名")->SetAsString(account.Name);
    table->FieldByName("FlgA")->SetAsInteger(0);
    table->FieldByName("FlgB")->SetAsInteger(account.FlgB);
    table->FieldByName("FlgC")->SetAsInteger(account.FlgC);
    // MakeRatios draws from random only for accounts with ratios, so changing which accounts have
    // them shifts the ratios of those that follow.
    const std::vector<int32_t> ratios =
        account.Ratios ? MakeRatios(weights, random) : std::vector<int32_t>(weights.size(), 0);
    int32_t total = 0;
    for (size_t k = 0; k < ratios.size(); ++k) {
      table->Fields(first + int(k))->SetAsInteger(ratios[k]);
      total += ratios[k];
    }
    // Added up from the values written, so it is 1000 for complete ratios and 0 for the others.
    table->FieldByName("合計")->SetAsInteger(total);
    table->Post();
  }
}

// Runs before anything is created, so a bad option leaves the folders untouched. The lower limit
// of 20 accounts also guarantees five assets and at least one income and one expense account with
// ratios, which the journal draws rely on.
void CheckOptions(const TYearOptions& options) {
  auto require = [](bool ok, const char* what) {
    if (!ok) throw std::invalid_argument(std::string("year of books: ") + what);
  };
  require(options.Lines >= 1 && options.Lines <= 10000000, "Lines 1 ... 10 000 000");
  require(options.Departments >= 1 && options.Departments <= 100, "Departments 1 ... 100");
  require(options.Accounts >= 20 && options.Accounts <= 2000, "Accounts 20 ... 2 000");
  require(options.CommonPerMille >= 0 && options.CommonPerMille <= 1000,
          "CommonPerMille 0 ... 1000");
  require(options.FiscalYear >= 1990 && options.FiscalYear <= 2100, "FiscalYear 1990 ... 2100");
}

}  // namespace

// The order matters: tables must exist before columns are added to them, the ratio columns before
// WriteRatios fills them, and the chart and weights before the journal draws from them.
TYearOfBooks MakeYearOfBooks(app::TDM& dm, const TYearOptions& options) {
  CheckOptions(options);
  TThrowingSink sink;
  app::TMakeTable make(dm.Program(), dm.Data(), dm.Work(), sink);
  make.MkheadM();
  make.MkTableA();
  make.MkTableW();

  TYearOfBooks made;
  made.Start = rtl::EncodeDate(options.FiscalYear, 4, 1);
  made.End = app::FiscalYearEnd(made.Start);
  made.Departments = options.Departments;
  const TChart chart = MakeChart(options.Accounts);
  made.Accounts = int32_t(chart.Accounts.size());
  for (const TAccount& account : chart.Accounts) made.SubAccounts += account.SubAccounts;

  // Department sizes: a large head office and some large services, many
  // small ones.
  TRandom random(options.Seed ^ 0x5EEDull);
  // These draws use their own generator with a seed derived from the option, so the weights and
  // ratios do not shift the numbers the journal maker gets.
  std::vector<int32_t> weights;
  for (int32_t k = 1; k <= options.Departments; ++k) {
    // The first department weighs 12. Those whose number is divisible by three draw 1 to 8, the
    // rest 1 to 4, so no weight is ever 0.
    weights.push_back(k == 1 ? 12 : 1 + random.Below(k % 3 == 0 ? 8 : 4));
  }

  // The change of the table's structure is done before the first transaction begins.
  AddRatioColumns(dm, options.Departments);
  WriteHeads(dm, made);
  // Departments, chart and ratios are committed as one unit. The journal follows in its own
  // transaction, which Write splits into batches.
  InTransaction(dm.Data(), [&] {
    WriteDepartments(dm, options.Departments);
    WriteChart(dm, chart, options.Departments);
    WriteRatios(dm, chart, weights, random);
  });
  InTransaction(dm.Data(), [&] {
    std::unique_ptr<korval::TKORVALTable> journal = OpenTable(dm, dm.Data(), "denpyou1");
    // Both end dates count, hence the + 1: from 1 April to 31 March of a common year the
    // difference is 364 and the year has 365 days.
    TJournalMaker maker(chart, options, made.Start, int32_t(made.End - made.Start) + 1, weights);
    maker.Write(*journal, dm.Data(), made);
  });
  return made;
}

// Takes the two options it knows out of argv and closes the gaps, so that a later parser sees just
// the arguments it has to handle. The remaining ones keep their order.
void TakeBooksOptions(int& argc, char** argv, TYearOptions& options) {
  const auto take = [](const char* argument, const char* prefix, int32_t& value) {
    const size_t length = std::strlen(prefix);
    if (std::strncmp(argument, prefix, length) != 0) return false;
    // Text that is not a number reads as 0, which CheckOptions refuses for both options.
    value = int32_t(std::atol(argument + length));
    return true;
  };
  // The program name in argv[0] is kept and not examined.
  int kept = argc > 0 ? 1 : 0;
  for (int i = 1; i < argc; ++i) {
    if (take(argv[i], "--books_lines=", options.Lines)) continue;
    if (take(argv[i], "--books_departments=", options.Departments)) continue;
    // kept never exceeds i, so this overwrites only entries that have already been looked at.
    argv[kept++] = argv[i];
  }
  argc = kept;
}

}  // namespace bench
