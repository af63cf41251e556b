// The search page over real tables: the WHERE cases against a plain scan
// of the journal, literal descriptions, amounts that are not numbers, and
// corrections written back in one transaction.
#include "app/journal/slip_search.h"

#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "app/journal/testing/journal_fixture.h"
#include "platform/rtl/cp932.h"
#include "platform/rtl/exceptions.h"

namespace app::journal {
namespace {

using testing::TRows;

// One journal line to be stored and, at the same time, the data that Scan searches. An empty
// string or a nullopt leaves the field unset in the journal, which is how one-sided lines and
// lines without amounts are made.
struct TLine {
  int SNo, Sub;
  rtl::TDateTime Date;
  std::string L, LH;
  std::optional<int64_t> Lk;
  std::string R, RH;
  std::optional<int64_t> Rk;
  std::string t1, t2;
  int FlgT = 1;
  std::optional<int> FlgU = std::nullopt, FlgV = std::nullopt;
  int FlgW = 0;
};

const rtl::TDateTime MAY1 = rtl::EncodeDate(2025, 5, 1);

// Each line serves some case. 2/1 and 2/2 form a compound slip with one side each, 3/1 alone has
// FlgV and a FlgW above 0, 4/1 falls on 31 March, one day before the period starts, 5/1 has
// neither codes nor amounts, and 6/1 is 1/1 with its sides swapped. "6月分" and "60月" would match
// "6_" if the underscore acted as a wildcard.
const std::vector<TLine> LINES = {
    {1, 1, MAY1, "52100", "", 1000, "11100", "", 1000, "文具 100%", "", 1},
    {1, 2, MAY1, "11200", "001", 500, "52100", "", 500, "O'Brien", "", 1},
    {2, 1, MAY1 + 2, "51100", "", 2500, "", "", std::nullopt, "水道代", "6_月", 0, 1},
    {2, 2, MAY1 + 2, "", "", std::nullopt, "11100", "", 2500, "", "a;b", 0, 1},
    {3, 1, MAY1 + 31, "52100", "", 999, "11200", "001", 999, "ソフト", "", 2, std::nullopt, 1, 2},
    {4, 1, MAY1 - 31, "52100", "", 5000, "11100", "", 5000, "期首前", "", 1},
    {5, 1, MAY1 + 8, "", "", std::nullopt, "", "", std::nullopt, "説明だけ", "", 1},
    {6, 1, MAY1 + 19, "11100", "", 1000, "52100", "", 1000, "6月分", "", 3},
    {7, 1, MAY1 + 20, "52100", "", 1500, "11100", "", 1500, "60月", "", 1},
};

class SlipSearchTest : public testing::TJournalFixture {
protected:
  void SetUp() override {
    // The base goes first, because FDM is used right after it.
    TJournalFixture::SetUp();
    auto journal = Open(FDM->Data(), "denpyou1");
    for (const TLine& l : LINES) {
      journal->Append();
      journal->FieldByName("SNo")->SetAsInteger(l.SNo);
      journal->FieldByName("Sub_No")->SetAsInteger(l.Sub);
      journal->FieldByName("hizuke")->SetAsDateTime(l.Date);
      // Skips empty values so the field stays unset instead of receiving an empty string.
      auto text = [&](const char* name, const std::string& v) {
        if (!v.empty()) journal->FieldByName(name)->SetAsString(v);
      };
      text("Lcode", l.L);
      text("LHcode", l.LH);
      text("Rcode", l.R);
      text("RHcode", l.RH);
      text("tekiyou1", l.t1);
      text("tekiyou2", l.t2);
      if (l.Lk) journal->FieldByName("Lkingaku")->SetAsString(std::to_string(*l.Lk));
      if (l.Rk) journal->FieldByName("Rkingaku")->SetAsString(std::to_string(*l.Rk));
      journal->FieldByName("FlgT")->SetAsInteger(l.FlgT);
      if (l.FlgU) journal->FieldByName("FlgU")->SetAsInteger(*l.FlgU);
      if (l.FlgV) journal->FieldByName("FlgV")->SetAsInteger(*l.FlgV);
      journal->FieldByName("FlgW")->SetAsInteger(l.FlgW);
      journal->Post();
    }
    FSearch = std::make_unique<TSlipSearch>(*FDM, FSink);
  }
  void TearDown() override {
    // The search refers to the fixture's data module and message sink and owns a table made from
    // the former, so it has to go before they do.
    FSearch.reset();
    TJournalFixture::TearDown();
  }

  // Reads wdenpyo through a table of its own, so the current row of Result() stays put. Being a
  // set, it shows which lines were found but not their order.
  std::set<std::pair<int, int>> Found() {
    std::set<std::pair<int, int>> found;
    auto rows = Open(FDM->Work(), "wdenpyo");
    for (; !rows->Eof(); rows->Next())
      found.insert(
          {rows->FieldByName("SNo")->AsInteger(), rows->FieldByName("Sub_No")->AsInteger()});
    return found;
  }

  // Covers 1 April 2025 to 31 March 2026, which takes in every line but 4/1.
  static TSearchCriteria Period() {
    TSearchCriteria c;
    c.From = rtl::EncodeDate(2025, 4, 1);
    c.To = rtl::EncodeDate(2026, 3, 31);
    return c;
  }

  std::unique_ptr<TSlipSearch> FSearch;
};

bool Contains(const std::string& s, const std::string& part) {
  return s.find(part) != std::string::npos;
}

// What a search should find, by a plain scan of the lines.
std::set<std::pair<int, int>> Scan(const TSearchCriteria& c) {
  // Mirrors CodePair on values: no code accepts every line, equal codes accept either side,
  // different codes need both, and a single code looks at its own side.
  auto pairMatch = [](const std::string& want1, const std::string& want2, const std::string& v1,
                      const std::string& v2) {
    if (want1.empty() && want2.empty()) return true;
    if (!want1.empty() && !want2.empty())
      return want1 == want2 ? (v1 == want1 || v2 == want2) : (v1 == want1 && v2 == want2);
    return want1.empty() ? v2 == want2 : v1 == want1;
  };
  const int64_t from = c.KinA.empty() ? 0 : std::stoll(c.KinA);
  int64_t to = c.KinB.empty() ? 0 : std::stoll(c.KinB);
  // Stands for "no upper limit" and only has to exceed the amounts in LINES.
  if (!c.KinB.empty() && to == 0) to = 99999999999;
  auto inRange = [&](const std::optional<int64_t>& v) {
    // Without limits even a missing amount passes, which keeps 5/1 in the plain period search;
    // with a limit, a missing amount fails.
    if (c.KinA.empty() && c.KinB.empty()) return true;
    if (!v) return false;
    return (c.KinA.empty() || *v >= from) && (c.KinB.empty() || *v <= to);
  };
  std::set<std::pair<int, int>> found;
  for (const TLine& l : LINES) {
    if (!pairMatch(c.Lcode, c.Rcode, l.L, l.R) || !pairMatch(c.LHcode, c.RHcode, l.LH, l.RH))
      continue;
    if (!c.Tekiyou.empty() && !Contains(l.t1, c.Tekiyou) && !Contains(l.t2, c.Tekiyou)) continue;
    if (c.PerDepartment && l.FlgT != c.BumonCode) continue;
    // A line drops out only when both sides miss the range, matching the OR in the WHERE text.
    if (!inRange(l.Lk) && !inRange(l.Rk)) continue;
    if (l.Date < c.From || l.Date > c.To) continue;
    if (c.Kind == TSlipKind::Adjusting && l.FlgU != 1) continue;
    if (c.Kind == TSlipKind::Unsettled && l.FlgV != 1) continue;
    if (c.Kind == TSlipKind::Internal && l.FlgW < 1) continue;
    found.insert({l.SNo, l.Sub});
  }
  return found;
}

// Runs each case through the database and through Scan and compares the sets. "range" finds 1/1,
// 3/1 and 6/1 with amounts 1000, 999 and 1000, so the upper limit is inclusive; "narrow period"
// uses one day as both ends and must still find 2/1 and 2/2.
TEST_F(SlipSearchTest, WhereCasesFindWhatAPlainScanFinds) {
  const std::vector<std::pair<const char*, std::function<void(TSearchCriteria&)>>> cases = {
      {"period only", [](TSearchCriteria&) {}},
      {"same code both sides", [](TSearchCriteria& c) { c.Lcode = c.Rcode = "52100"; }},
      {"two codes",
       [](TSearchCriteria& c) {
         c.Lcode = "52100";
         c.Rcode = "11100";
       }},
      {"debit code", [](TSearchCriteria& c) { c.Lcode = "52100"; }},
      {"credit code", [](TSearchCriteria& c) { c.Rcode = "11100"; }},
      {"same sub-account", [](TSearchCriteria& c) { c.LHcode = c.RHcode = "001"; }},
      {"code and sub",
       [](TSearchCriteria& c) {
         c.Rcode = "11200";
         c.RHcode = "001";
       }},
      {"1000 and up",
       [](TSearchCriteria& c) {
         c.KinA = "1000";
         c.KinB = "0";
       }},
      {"range",
       [](TSearchCriteria& c) {
         c.KinA = "900";
         c.KinB = "1000";
       }},
      {"up to", [](TSearchCriteria& c) { c.KinB = "999"; }},
      {"code and amount",
       [](TSearchCriteria& c) {
         c.Lcode = "52100";
         c.KinA = "1000";
       }},
      {"department",
       [](TSearchCriteria& c) {
         c.PerDepartment = true;
         // Department 0 is a real value here, carried by slip 2, so PerDepartment and not the code
         // has to switch the condition on.
         c.BumonCode = 0;
       }},
      {"adjusting", [](TSearchCriteria& c) { c.Kind = TSlipKind::Adjusting; }},
      {"unsettled", [](TSearchCriteria& c) { c.Kind = TSlipKind::Unsettled; }},
      {"internal", [](TSearchCriteria& c) { c.Kind = TSlipKind::Internal; }},
      {"description", [](TSearchCriteria& c) { c.Tekiyou = "月"; }},
      {"narrow period", [](TSearchCriteria& c) { c.From = c.To = MAY1 + 2; }},
  };
  for (const auto& [name, set] : cases) {
    SCOPED_TRACE(name);
    TSearchCriteria c = Period();
    set(c);
    ASSERT_TRUE(FSearch->Run(c));
    EXPECT_EQ(Found(), Scan(c));
    // Guards against a case in which both sides agree merely because nothing matches.
    EXPECT_FALSE(Scan(c).empty());
  }
  TSearchCriteria internal = Period();
  internal.Kind = TSlipKind::Internal;
  EXPECT_TRUE(Contains(TSlipSearch::WhereText(internal), " AND FlgW>=1 "));
}

// Typed text is data: quotes, wildcards and statement separators match
// themselves and nothing else, and the journal stays as it was.
TEST_F(SlipSearchTest, TypedTextMatchesLiterally) {
  // Taken before the searches and compared after the last one, so a statement smuggled in through
  // any of the texts would show.
  const std::vector<char> before = JournalBytes();
  // Each special character occurs in exactly one line of the period. "ソ" is there because its
  // second byte in CP932 is 0x5C, the backslash that serves as the LIKE escape character.
  const std::vector<std::pair<std::string, std::set<std::pair<int, int>>>> cases = {
      {"'", {{1, 2}}},
      {"%", {{1, 1}}},
      {"_", {{2, 1}}},
      {";", {{2, 2}}},
      {"6_", {{2, 1}}},
      {"ソ", {{3, 1}}},
      {"'; DELETE FROM denpyou1; --", {}},
  };
  for (const auto& [text, want] : cases) {
    SCOPED_TRACE(text);
    TSearchCriteria c = Period();
    c.Tekiyou = text;
    ASSERT_TRUE(FSearch->Run(c));
    EXPECT_EQ(Found(), want);
  }
  TSearchCriteria codes = Period();
  // Codes take another path than descriptions, bound without escaping, so they get a check of
  // their own.
  codes.Lcode = "' OR 1=1 --";
  ASSERT_TRUE(FSearch->Run(codes));
  EXPECT_TRUE(Found().empty());
  EXPECT_EQ(JournalBytes(), before);
}

TEST_F(SlipSearchTest, AnAmountThatIsNotANumberIsRefused) {
  TSearchCriteria c = Period();
  ASSERT_TRUE(FSearch->Run(c));
  // What the good search left in the table. Each refused search must leave exactly this, since Run
  // parses the amounts before it deletes anything.
  const auto all = Found();
  // Two of these begin like a number, so a parser that stopped at the first bad character would
  // wrongly accept them.
  for (const char* typed : {"1,000x", "abc", "1; DROP TABLE denpyou1"}) {
    c.KinA = typed;
    FSink.Shown.clear();
    EXPECT_FALSE(FSearch->Run(c));
    EXPECT_EQ(FSink.Shown, std::vector<std::string>{"金額には数字を入れてください。"});
    EXPECT_EQ(Found(), all);
  }
  const TSearchTotals totals = FSearch->Totals();
  // Totals counts each row of the result, so it agrees with the size of the set.
  EXPECT_EQ(totals.Count, int32_t(all.size()));
}

// Changing one single entry in the result writes exactly that line, its
// credit amount following the debit amount.
TEST_F(SlipSearchTest, ACorrectionWritesExactlyTheChangedLine) {
  ASSERT_TRUE(FSearch->Run(Period()));
  const TRows before = Journal();
  korval::TKORVALTable& result = FSearch->Result();
  ASSERT_TRUE(result.Locate(
      "SNo;Sub_No", fw::VarArrayOf({fw::Variant(int32_t(7)), fw::Variant(int32_t(1))}), {}));
  EXPECT_TRUE(FSearch->RowEditable());
  // These names come from the joins in the select, not from LookUpRowNames, which has not run yet.
  EXPECT_EQ(FieldText(*result.FieldByName("Lkamokumei")), "消耗品費");
  EXPECT_EQ(FieldText(*result.FieldByName("Rkamokumei")), "現金");
  ASSERT_TRUE(result.Locate(
      "SNo;Sub_No", fw::VarArrayOf({fw::Variant(int32_t(1)), fw::Variant(int32_t(2))}), {}));
  EXPECT_EQ(FieldText(*result.FieldByName("LHkamokumei")), "中央銀行");
  ASSERT_TRUE(result.Locate(
      "SNo;Sub_No", fw::VarArrayOf({fw::Variant(int32_t(7)), fw::Variant(int32_t(1))}), {}));
  // No new lines in a result.
  EXPECT_THROW(result.Append(), rtl::EAbort);
  // The abort must leave the table browsing, or the edits below would start from a half-made
  // insert.
  EXPECT_EQ(result.State(), fw::TDataSetState::dsBrowse);
  // An unknown code typed in the row cancels its edit.
  result.Edit();
  result.FieldByName("Rcode")->SetAsString("99999");
  EXPECT_FALSE(FSearch->LookUpRowNames());
  // The old code is back, and since nothing was posted the result does not count as changed.
  EXPECT_EQ(FieldText(*result.FieldByName("Rcode")), "11100");
  EXPECT_FALSE(FSearch->Changed());
  result.Edit();
  result.FieldByName("Lcode")->SetAsString("51200");
  EXPECT_TRUE(FSearch->LookUpRowNames());
  EXPECT_EQ(FieldText(*result.FieldByName("Lkamokumei")), "賃借料");
  // Only the debit is typed; the credit of 1600 expected below must come from the post.
  result.FieldByName("Lkingaku")->SetAsString("1600");
  result.FieldByName("tekiyou1")->SetAsString("訂正");
  result.Post();
  // A compound line is not editable in the grid.
  ASSERT_TRUE(result.Locate(
      "SNo;Sub_No", fw::VarArrayOf({fw::Variant(int32_t(2)), fw::Variant(int32_t(1))}), {}));
  EXPECT_FALSE(FSearch->RowEditable());
  EXPECT_TRUE(FSearch->Changed());
  // Answering No writes nothing and keeps the correction pending, so the same change can still be
  // saved by the Yes that follows.
  FSink.Answer = fw::TMsgButton::No;
  EXPECT_FALSE(FSearch->ConfirmChanges());
  EXPECT_EQ(Journal(), before);
  FSink.Answer = fw::TMsgButton::Yes;
  EXPECT_TRUE(FSearch->ConfirmChanges());
  EXPECT_FALSE(FSearch->Changed());
  TRows after = Journal();
  ASSERT_EQ(after.size(), before.size());
  for (size_t i = 0; i < after.size(); ++i) {
    // Slip 7 has a single line, so the prefix picks out exactly the corrected one; the other lines
    // must come back unchanged.
    if (before[i].rfind("7|", 0) == 0) {
      // Shows the new account, 1600 on both sides and the new description; the credit code 11100
      // and department 1 are as before.
      EXPECT_EQ(after[i], "7|1|51200||1600|11100||1600|訂正|1||");
    } else {
      EXPECT_EQ(after[i], before[i]);
    }
  }
}

// Every changed row is checked; the refused ones are named and nothing is
// written, not even the acceptable change.
TEST_F(SlipSearchTest, RefusedCorrectionsAreNamedAndNothingIsWritten) {
  ASSERT_TRUE(FSearch->Run(Period()));
  const std::vector<char> before = JournalBytes();
  korval::TKORVALTable& result = FSearch->Result();
  // Posts directly without LookUpRowNames, so codes the grid would have to look up first reach the
  // checks of ConfirmChanges. An ASSERT in here leaves only the lambda, not the test.
  auto change = [&](int sno, int sub, const char* column, const char* value) {
    ASSERT_TRUE(result.Locate(
        "SNo;Sub_No", fw::VarArrayOf({fw::Variant(int32_t(sno)), fw::Variant(int32_t(sub))}), {}));
    result.Edit();
    result.FieldByName(column)->SetAsString(value);
    result.Post();
  };
  change(1, 1, "Lcode", "90000");    // a totalling account
  change(6, 1, "Lcode", "11200");    // needs a sub-account
  change(7, 1, "tekiyou1", "よい");  // acceptable
  // The line belonged to department 2. With FlgT 0 and codes on both sides, one side would have to
  // be apportioned.
  change(3, 1, "FlgT", "0");         // common, neither side apportioned
  FSink.Answer = fw::TMsgButton::Yes;
  FSink.Shown.clear();
  EXPECT_FALSE(FSearch->ConfirmChanges());
  // The first message is the question whether to save, the second the list of refusals.
  ASSERT_EQ(FSink.Shown.size(), 2u);
  // The refusals follow the order of the result, 1, 3, 6, and not the order in which the changes
  // were made. Slip 7 is missing because its change is acceptable.
  EXPECT_EQ(FSink.Shown[1],
            "次の仕訳は登録できませんので、訂正してください。\n"
            "伝票番号【1】枝番【1】：【90000】は仕訳に使えない科目です。\n"
            "伝票番号【3】枝番【1】：按分科目ではありませんので、自動按分の仕訳にできません。\n"
            "伝票番号【6】枝番【1】：【11200】に補助科目がありません。");
  EXPECT_EQ(JournalBytes(), before);
  // The corrections are still pending after a refusal, including the acceptable one.
  EXPECT_TRUE(FSearch->Changed());
}

}  // namespace
}  // namespace app::journal
