// The period totals: one pass over the work journal into the account,
// sub-account and description images, written back once at the end.
#include <array>
#include <cmath>
#include <map>
#include <memory>
#include <optional>
#include <stdexcept>
#include <tuple>

#include "app/shell/data_module.h"
#include "app/totals/calculator.h"
#include "app/totals/work_rows.h"
#include "app/totals/work_transaction.h"
#include "engine/components/korval_table.h"
#include "platform/dataset/field.h"
#include "platform/ui/ui_services.h"

namespace app::totals {

const char* const MSG_BAD_SUB_ACCOUNT =
    "補助科目コードに不正がありましたので、この処理を終了して伝票入力画面に入って"
    "\"伝票点検\"で確認してください。";

namespace {

using rtl::TCurrency;

constexpr std::string_view SOLIDUS = "\xEF\xBC\x8F";  // U+FF0F
constexpr size_t DESCRIPTION_CHARS = 40;

// One journal line as the totals read it.
struct TLine {
  rtl::TDateTime Hizuke = 0;
  std::string Lcode, Rcode, LHcode, RHcode, Tekiyou;
  TCurrency L, R;
  bool InPeriod = false;   // else before the period
  bool FromStart = false;  // dated on or after the period start (descriptions)
};

// Collected sums of the accounts gathered into a collecting row.
struct TCollector {
  TCurrency Before, Debit, Credit;
};

struct TDescription {
  TCurrency Kin0, KinL, KinR;
  int32_t Cnt = 0;
};
using TDescriptionKey = std::tuple<std::string, int32_t, std::string>;

// A sub-account code as a redirect number; 0 when it is not a number.
int32_t RedirectNumber(const std::string& code) {
  if (code.empty() || code.size() > 6) return 0;
  int32_t n = 0;
  for (char c : code) {
    if (c < '0' || c > '9') return 0;
    n = n * 10 + (c - '0');
  }
  return n;
}

// Adds `amount` to the balance before the period as a debit (`debit`) or
// a credit of an account of side `flgC`.
void MoveOpening(TWorkRow& row, bool debit, TCurrency amount) {
  const int32_t side = Flag(row.FlgC);
  if (side == (debit ? 0 : 1)) {
    row.Add(TMoney::ZenZandaka, amount);
  } else if (side == (debit ? 1 : 0)) {
    row.Add(TMoney::ZenZandaka, -amount);
  }
}

void Post(TWorkRow& row, bool debit, const TLine& line, TCurrency amount) {
  if (line.InPeriod) {
    row.Add(debit ? TMoney::Karikata : TMoney::Kashikata, amount);
  } else {
    MoveOpening(row, debit, amount);
  }
}

class TPeriodTotals {
public:
  TPeriodTotals(TWorkRows& accounts, TWorkRows& subAccounts, bool descriptions)
      : FAccounts(accounts), FSubAccounts(subAccounts), FDescriptions(descriptions) {
    // The redirect targets: the account codes named by "FlgG" 921-926 and
    // by "FlgG" 901-919 of credit-natured balance-sheet accounts.
    for (const TWorkRow& row : accounts.Rows) {
      const int32_t g = Flag(row.FlgG);
      if (g >= 921 && g <= 926) FTargets921[size_t(g - 921)] = row.Code;
      if (Flag(row.FlgB) == 1 && Flag(row.FlgC) == 1 && g >= 901 && g <= 919) {
        FTargets901[size_t(g - 901)] = row.Code;
      }
    }
    for (size_t i = 0; i < accounts.Rows.size(); ++i) {
      const TWorkRow& row = accounts.Rows[i];
      if (row.FlgC && row.FlgB && row.FlgH) {
        FMirrors.emplace(std::make_tuple(*row.FlgC, *row.FlgB, *row.FlgH), i);
      }
    }
  }

  // False when the line names an invalid redirect.
  bool Add(const TLine& line);
  void Finish();
  const std::map<TDescriptionKey, TDescription>& Descriptions() const { return FDescriptionRows; }

private:
  bool PostSide(const TLine& line, bool debit, int32_t counterG);
  void Describe(const TWorkRow& account, bool debit, const TLine& line, TCurrency amount);
  TWorkRow* Mirror(int32_t flgC, int32_t flgH) {
    const auto it = FMirrors.find(std::make_tuple(flgC, 2, flgH));
    return it == FMirrors.end() ? nullptr : &FAccounts.Rows[it->second];
  }

  TWorkRows& FAccounts;
  TWorkRows& FSubAccounts;
  bool FDescriptions;
  std::array<std::string, 6> FTargets921;
  std::array<std::string, 19> FTargets901;
  // ("FlgC", "FlgB", "FlgH") to the first account in code order.
  std::map<std::tuple<int32_t, int32_t, int32_t>, size_t> FMirrors;
  std::array<TCollector, 3> FCollectors{};  // "FlgG" 12, 13, 14
  std::map<TDescriptionKey, TDescription> FDescriptionRows;
};

bool TPeriodTotals::Add(const TLine& line) {
  const TWorkRow* left = FAccounts.Find(line.Lcode);
  const TWorkRow* right = FAccounts.Find(line.Rcode);
  const int32_t lg = left != nullptr ? Flag(left->FlgG) : 0;
  const int32_t rg = right != nullptr ? Flag(right->FlgG) : 0;
  if (FDescriptions) {
    if (left != nullptr) Describe(*left, true, line, line.L);
    if (right != nullptr) Describe(*right, false, line, line.R);
  }
  return PostSide(line, true, rg) && PostSide(line, false, lg);
}

void TPeriodTotals::Describe(const TWorkRow& account, bool debit, const TLine& line,
                             TCurrency amount) {
  const int32_t side = Flag(account.FlgC);
  TDescription& row = FDescriptionRows[{account.Code, side, DescriptionOf(line.Tekiyou)}];
  ++row.Cnt;
  if (line.FromStart) {
    (debit ? row.KinL : row.KinR) += amount;
  } else if (side == (debit ? 0 : 1)) {
    row.Kin0 += amount;
  } else if (side == (debit ? 1 : 0)) {
    row.Kin0 -= amount;
  }
}

bool TPeriodTotals::PostSide(const TLine& line, bool debit, int32_t counterG) {
  TWorkRow* account = FAccounts.Find(debit ? line.Lcode : line.Rcode);
  if (account == nullptr) return true;
  const TCurrency amount = debit ? line.L : line.R;
  const int32_t x = Flag(account->FlgG);
  Post(*account, debit, line, amount);
  // Accounts collected into the balance-sheet rows "FlgG" 12-14 count there
  // on the opposite side, unless the counter account is that row itself.
  for (int32_t k = 0; k < 3; ++k) {
    if (x != 2 + k || counterG == 12 + k) continue;
    TCollector& c = FCollectors[size_t(k)];
    if (line.InPeriod) {
      (debit ? c.Credit : c.Debit) += amount;
    } else {
      c.Before += debit ? amount : -amount;
    }
  }
  // A balance-sheet account moved against a "FlgG" 1 account mirrors the
  // period's amount into its activity-statement group account.
  if (line.InPeriod && counterG == 1 && Flag(account->FlgH) != 0 && Flag(account->FlgB) == 1) {
    if (TWorkRow* mirror = Mirror(debit ? 0 : 1, Flag(account->FlgH))) {
      mirror->Add(debit ? TMoney::Karikata : TMoney::Kashikata, amount);
    }
  }
  TWorkRow* sub = FSubAccounts.Find(account->Code, debit ? line.LHcode : line.RHcode);
  if (sub == nullptr) return true;
  if (line.InPeriod) {
    sub->Add(debit ? TMoney::Karikata : TMoney::Kashikata, amount);
  } else {
    // The sub-account follows its account's side.
    const int32_t side = Flag(account->FlgC);
    if (side == (debit ? 0 : 1)) sub->Add(TMoney::ZenZandaka, amount);
    if (side == (debit ? 1 : 0)) sub->Add(TMoney::ZenZandaka, -amount);
  }
  // Redirects: "FlgG" 11 posts the line again, on the other side, to the
  // account named by its sub-account 921-926; a debit of "FlgG" 920 posts
  // again as a debit to the one named by 901-919. The target takes the
  // amount on its own side, before the period as in it.
  const int32_t n = RedirectNumber(debit ? line.LHcode : line.RHcode);
  const std::string* target = nullptr;
  bool targetDebit = debit;
  if (x == 11) {
    if (n < 921 || n > 926) return false;
    target = &FTargets921[size_t(n - 921)];
    targetDebit = !debit;
  } else if (x == 920 && debit) {
    if (n < 901 || n > 919) return false;
    target = &FTargets901[size_t(n - 901)];
  }
  if (target != nullptr && !target->empty()) {
    if (TWorkRow* row = FAccounts.Find(*target)) Post(*row, targetDebit, line, amount);
  }
  return true;
}

void TPeriodTotals::Finish() {
  for (TWorkRow& row : FAccounts.Rows) {
    if (row.FlgB != 1) continue;
    const int32_t g = Flag(row.FlgG);
    if (g < 12 || g > 14) continue;
    const TCollector& c = FCollectors[size_t(g - 12)];
    row.Add(TMoney::ZenZandaka, c.Before);
    row.Add(TMoney::Karikata, c.Debit);
    row.Add(TMoney::Kashikata, c.Credit);
  }
  for (TWorkRow& sub : FSubAccounts.Rows) {
    const TWorkRow* account = FAccounts.Find(sub.Code);
    if (account == nullptr) continue;
    const int32_t side = Flag(account->FlgC);
    TCurrency movement;
    if (side == 0) movement = sub.Get(TMoney::Karikata) - sub.Get(TMoney::Kashikata);
    if (side == 1) movement = sub.Get(TMoney::Kashikata) - sub.Get(TMoney::Karikata);
    sub.Set(TMoney::Zandaka, movement);
    sub.Set(TMoney::ZandakaGoukei, sub.Get(TMoney::ZenZandaka) + movement);
    sub.Set(TMoney::Sai, sub.Get(TMoney::ZandakaGoukei) - sub.Get(TMoney::ZenZandaka));
  }
}

// Holds the table lock of a work table while it is read through: a read
// then needs no lock of its own per record. The work folder is this
// program folder's own, so nobody waits on it long; when the lock cannot
// be had the read goes on without it, record by record as before.
class TReadLock {
public:
  explicit TReadLock(korval::TKORVALTable& table) : FTable(table) {
    try {
      FTable.Locks().LockTable();
      FHeld = true;
    } catch (const std::exception&) {
      FHeld = false;
    }
  }
  ~TReadLock() {
    if (!FHeld) return;
    try {
      FTable.Locks().UnlockTable();
    } catch (...) {
      // Closing the table lets the lock go as well.
    }
  }
  TReadLock(const TReadLock&) = delete;
  TReadLock& operator=(const TReadLock&) = delete;

private:
  korval::TKORVALTable& FTable;
  bool FHeld = false;
};

void WriteDescriptions(korval::TKORVALTable& table,
                       const std::map<TDescriptionKey, TDescription>& rows) {
  table.Open();
  for (const auto& [key, d] : rows) {
    const auto& [code, side, text] = key;
    TCurrency kin1;
    if (side == 0) kin1 = d.Kin0 + d.KinL - d.KinR;
    if (side == 1) kin1 = d.Kin0 + d.KinR - d.KinL;
    // Two texts that the engine's key treats alike share one row.
    const bool found = table.FindKey({fw::Variant(code), fw::Variant(side), fw::Variant(text)});
    if (found) {
      table.Edit();
    } else {
      table.Append();
      table.FieldByName("code")->SetAsString(code);
      table.FieldByName("FlgC")->SetAsInteger(side);
      table.FieldByName("tekiyoumei")->SetAsString(text);
    }
    auto add = [&](const char* name, TCurrency value) {
      fw::TField& field = *table.FieldByName(name);
      field.SetAsCurrency((found ? field.AsCurrency() : TCurrency()) + value);
    };
    add("kin0", d.Kin0);
    add("kinL", d.KinL);
    add("kinR", d.KinR);
    add("kin1", kin1);
    add("kin2", kin1 - d.Kin0);
    fw::TField& cnt = *table.FieldByName("Cnt");
    cnt.SetAsInteger((found ? cnt.AsInteger() : 0) + d.Cnt);
    table.Post();
  }
}

}  // namespace

TLinePlace PlaceOfLine(rtl::TDateTime hizuke, int32_t flgU, int32_t flgV, rtl::TDateTime kisyu,
                       rtl::TDateTime from, rtl::TDateTime to, int32_t seiriMode,
                       int32_t mikessaiMode) noexcept {
  if (mikessaiMode == 1 && flgV == 1) return TLinePlace::NotCounted;
  int32_t f = 0;
  if (seiriMode == 1) f = flgU == 1 ? 1 : 0;
  if (seiriMode == 2) f = flgU == 1 ? 0 : 2;
  const double day = std::floor(hizuke);
  if (day < std::floor(kisyu) || day > std::floor(to)) return TLinePlace::NotCounted;
  if (f != 0 && seiriMode != 2) return TLinePlace::NotCounted;
  return f != 2 && day >= std::floor(from) ? TLinePlace::InPeriod : TLinePlace::BeforePeriod;
}

std::string DescriptionOf(const std::string& tekiyou1) {
  std::string_view text = tekiyou1;
  text = text.substr(0, text.find(SOLIDUS));
  // At most 40 characters, cut on UTF-8 character boundaries.
  size_t chars = 0, end = 0;
  while (end < text.size() && chars < DESCRIPTION_CHARS) {
    const unsigned char lead = static_cast<unsigned char>(text[end]);
    end += lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC0 ? 2 : 1;
    ++chars;
  }
  text = text.substr(0, std::min(end, text.size()));
  return text.empty() ? std::string("その他") : std::string(text);
}

bool TCalc1::Calc1(rtl::TDateTime kisyu, rtl::TDateTime from, rtl::TDateTime to, bool) {
  const TAppState& state = FDM.State();
  std::unique_ptr<korval::TKORVALTable> kamoku = FDM.NewTable(FDM.Work(), "kamoku");
  std::unique_ptr<korval::TKORVALTable> hojo = FDM.NewTable(FDM.Work(), "hojokamoku");
  TWorkRows accounts = TWorkRows::Load(*kamoku, TWorkTableKind::Accounts);
  TWorkRows subAccounts = TWorkRows::Load(*hojo, TWorkTableKind::SubAccounts);
  const bool descriptions = state.BumonNo != 999;
  TPeriodTotals totals(accounts, subAccounts, descriptions);

  std::unique_ptr<korval::TKORVALTable> journal = FDM.NewTable(FDM.Work(), "denpyou1");
  journal->Open();
  std::optional<TReadLock> readLock(std::in_place, *journal);
  fw::TField* const fields[11] = {
      journal->FieldByName("FlgT"),     journal->FieldByName("hizuke"),
      journal->FieldByName("FlgU"),     journal->FieldByName("FlgV"),
      journal->FieldByName("Lcode"),    journal->FieldByName("Rcode"),
      journal->FieldByName("LHcode"),   journal->FieldByName("RHcode"),
      journal->FieldByName("Lkingaku"), journal->FieldByName("Rkingaku"),
      journal->FieldByName("tekiyou1")};
  for (journal->First(); !journal->Eof(); journal->Next()) {
    // Rows "FlgT" 0 hold a summary's sums of common-line shares; the shares
    // themselves are counted under their departments.
    if (fields[0]->AsInteger() <= 0) continue;
    TLine line;
    line.Hizuke = fields[1]->AsDateTime();
    const TLinePlace place =
        PlaceOfLine(line.Hizuke, fields[2]->AsInteger(), fields[3]->AsInteger(), kisyu, from, to,
                    state.SeiriMode, state.MikessaiMode);
    if (place == TLinePlace::NotCounted) continue;
    line.InPeriod = place == TLinePlace::InPeriod;
    line.FromStart = std::floor(line.Hizuke) >= std::floor(from);
    line.Lcode = fields[4]->AsString();
    line.Rcode = fields[5]->AsString();
    line.LHcode = fields[6]->AsString();
    line.RHcode = fields[7]->AsString();
    line.L = fields[8]->AsCurrency();
    line.R = fields[9]->AsCurrency();
    line.Tekiyou = fields[10]->AsString();
    if (!totals.Add(line)) {
      FSink.Show(MSG_BAD_SUB_ACCOUNT, {}, fw::TMsgKind::Error, {fw::TMsgButton::Ok});
      return false;
    }
  }
  readLock.reset();
  journal->Close();
  totals.Finish();
  InWorkTransaction(FDM.Work(), {"kamoku", "hojokamoku", "WTBL7"}, [&] {
    accounts.Save(*kamoku);
    subAccounts.Save(*hojo);
    if (descriptions) {
      std::unique_ptr<korval::TKORVALTable> wtbl7 = FDM.NewTable(FDM.Work(), "WTBL7");
      WriteDescriptions(*wtbl7, totals.Descriptions());
    }
  });
  return true;
}

}  // namespace app::totals
