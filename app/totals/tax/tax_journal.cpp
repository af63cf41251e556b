/*
 * Walks the work folder's "denpyou1" and hands each dated line of a period to a callback as a
 * debit and a credit side, each joined with its account from the work "kamoku". The accounts are
 * read whole before the first line, so both work tables must be filled beforehand. Sign and class
 * number are worked out from a filled side on demand, not during the walk.
 */
#include "app/totals/tax/tax_journal.h"

#include <map>
#include <memory>

#include "app/shell/data_module.h"
#include "engine/components/korval_table.h"
#include "platform/dataset/field.h"
#include "platform/rtl/string_format.h"

namespace app::totals::tax {

namespace {

struct TAccount {
  int32_t FlgB = 0, FlgC = 0;
  std::string FlgF, Name;
};

std::string TextOf(const fw::TField& field) {
  return field.IsNull() ? std::string() : field.AsString();
}
int32_t IntOf(const fw::TField& field) { return field.IsNull() ? 0 : field.AsInteger(); }

// Blanks are taken out of the names here, once per account instead of once per journal line.
// Should a code occur twice, the later row wins.
std::map<std::string, TAccount> WorkAccounts(TDM& dm) {
  std::map<std::string, TAccount> accounts;
  std::unique_ptr<korval::TKORVALTable> kamoku = dm.NewTable(dm.Work(), "kamoku");
  kamoku->SetReadOnly(true);
  kamoku->Open();
  const fw::TField& code = *kamoku->FieldByName("code");
  const fw::TField& name = *kamoku->FieldByName("科目名");
  const fw::TField& flgB = *kamoku->FieldByName("FlgB");
  const fw::TField& flgC = *kamoku->FieldByName("FlgC");
  const fw::TField& flgF = *kamoku->FieldByName("FlgF");
  for (kamoku->First(); !kamoku->Eof(); kamoku->Next()) {
    accounts[code.AsString()] = {IntOf(flgB), IntOf(flgC), TextOf(flgF),
                                 RemoveBlanks(TextOf(name))};
  }
  return accounts;
}

}  // namespace

rtl::TCurrency TTaxSide::Signed() const {
  // An amount counts as positive on the account's own side: debit for "FlgC" 0, credit for 1. So
  // 500 on the debit side of an account with "FlgC" 1 gives -500.
  const bool own = Debit ? FlgC == 0 : FlgC == 1;
  return own ? Amount : -Amount;
}

int32_t TTaxSide::ClassNumber() const {
  // Nine characters, a minus sign included, keep n at 999999999 or below, within int32_t. "-12"
  // gives -12; "-" alone or "1a" gives 0.
  if (Class.empty() || Class.size() > 9) return 0;
  int32_t n = 0;
  size_t k = Class[0] == '-' ? 1 : 0;
  if (k == Class.size()) return 0;
  for (; k < Class.size(); ++k) {
    if (Class[k] < '0' || Class[k] > '9') return 0;
    n = n * 10 + (Class[k] - '0');
  }
  return Class[0] == '-' ? -n : n;
}

void ForEachTaxLine(TDM& dm, rtl::TDateTime from, rtl::TDateTime to,
                    const std::function<void(const TTaxLine&)>& each) {
  const std::map<std::string, TAccount> accounts = WorkAccounts(dm);
  std::unique_ptr<korval::TKORVALTable> journal = dm.NewTable(dm.Work(), "denpyou1");
  journal->SetReadOnly(true);
  journal->Open();  // primary index: "SNo", "Sub_No", "FlgT"
  const fw::TField& sNo = *journal->FieldByName("SNo");
  const fw::TField& subNo = *journal->FieldByName("Sub_No");
  const fw::TField& hizuke = *journal->FieldByName("hizuke");
  const fw::TField& flgT = *journal->FieldByName("FlgT");
  const fw::TField& tekiyou1 = *journal->FieldByName("tekiyou1");
  const fw::TField& tekiyou2 = *journal->FieldByName("tekiyou2");
  const fw::TField* codes[2] = {journal->FieldByName("Lcode"), journal->FieldByName("Rcode")};
  const fw::TField* amounts[2] = {journal->FieldByName("Lkingaku"),
                                  journal->FieldByName("Rkingaku")};
  const fw::TField* classes[2] = {journal->FieldByName("LflgS"), journal->FieldByName("RflgS")};
  // One object serves the whole walk, so a callback must copy whatever it keeps beyond its call.
  TTaxLine line;
  for (journal->First(); !journal->Eof(); journal->Next()) {
    // Row 0 holds the sum of a common line's shares: 3330, 3330 and 3340 would count as 20000 with
    // it.
    if (IntOf(flgT) <= 0 || hizuke.IsNull()) continue;
    line.Date = hizuke.AsDateTime();
    // Both ends belong to the period.
    if (line.Date < from || line.Date > to) continue;
    line.SNo = IntOf(sNo);
    line.SubNo = IntOf(subNo);
    line.Tekiyou1 = TextOf(tekiyou1);
    line.Tekiyou2 = TextOf(tekiyou2);
    // The sides are filled in place: their texts keep the room they had,
    // and an account's name is copied, not allocated, line after line.
    for (int k = 0; k < 2; ++k) {
      TTaxSide& side = line.Sides[size_t(k)];
      side.Debit = k == 0;
      side.Code = TextOf(*codes[k]);
      side.Amount = amounts[k]->IsNull() ? rtl::TCurrency() : amounts[k]->AsCurrency();
      side.Class = TextOf(*classes[k]);
      const auto account = accounts.find(side.Code);
      side.Found = account != accounts.end();
      if (side.Found) {
        side.FlgB = account->second.FlgB;
        side.FlgC = account->second.FlgC;
        side.FlgF = account->second.FlgF;
        side.Name = account->second.Name;
      } else {
        // Without this reset the side would still show the account of an earlier line.
        side.FlgB = 0;
        side.FlgC = 0;
        side.FlgF.clear();
        side.Name.clear();
      }
    }
    each(line);
  }
}

// Drops blanks anywhere in the text, not just at its ends. Copying byte by byte is sound in UTF-8,
// as the wide blank's lead byte cannot occur inside another character.
std::string RemoveBlanks(const std::string& text) {
  static const std::string wide = "\xE3\x80\x80";  // U+3000
  std::string out;
  out.reserve(text.size());
  for (size_t k = 0; k < text.size();) {
    if (text[k] == ' ') {
      ++k;
    } else if (text.compare(k, wide.size(), wide) == 0) {
      k += wide.size();
    } else {
      out += text[k++];
    }
  }
  return out;
}

// Pads with zeros but cuts nothing: 12 and 3 give "00012-03", 123456 and 3 give "123456-03".
std::string SlipNumberText(int32_t sNo, int32_t subNo) {
  return rtl::Format("%.5d-%.2d", {sNo, subNo});
}

}  // namespace app::totals::tax
