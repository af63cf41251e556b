// The index-tab labels: the query the choices make, the refusal of an
// empty choice, and the labels laid out six across.
#include "app/reports/ledger/index_tabs.h"

#include <gtest/gtest.h>

#include "app/reports/ledger/hojo_sel2.h"
#include "app/reports/ledger/testing/ledger_fixture.h"
#include "platform/report/rendered_document.h"
#include "platform/report/report_layout.h"
#include "platform/report/text_measurer.h"

namespace app::reports {
namespace {

using V = std::vector<std::string>;

class IndexTabsTest : public testing::TLedgerFixture {};

// The whole text is compared, blanks included, so even a change of spacing in the query shows up
// here.
TEST_F(IndexTabsTest, BuildsTheQueryFromTheChoices) {
  TIndex index(*FDM, FSink);
  TIndexOptions options;
  EXPECT_EQ(index.Sql(options),
            " Select * from kamoku Where ( FlgA=0 ) and ( (FlgB=1 and FlgC=0) or (FlgB=1 and "
            "FlgC=1) or (FlgB>=2 and FlgC=1) or (FlgB>=2 and FlgC=0)) and (借方<>0 or 貸方<>0 or "
            "残高合計<>0) Order By code ");
  // Level 0 is still ticked by default. The terms come out as 3, 1, 0 because the query lists
  // levels from the highest down, whatever order they were set in.
  options.Level3 = options.Level1 = true;
  options.Assets = options.Income = false;
  options.UsedOnly = 0;
  EXPECT_EQ(index.Sql(options),
            " Select * from kamoku Where ( FlgA=3  or FlgA=1  or FlgA=0 ) and ( (FlgB=1 and "
            "FlgC=1) or (FlgB>=2 and FlgC=0)) Order By code ");
  EXPECT_TRUE(FSink.Shown.empty());
}

// Each set of options spoils one choice and keeps the defaults for the rest, so just one check can
// refuse it. The messages must then appear once each, in the order of the calls.
TEST_F(IndexTabsTest, AnEmptyChoiceIsAskedForAndNothingPrinted) {
  TIndex index(*FDM, FSink);
  TIndexOptions noLevel;
  noLevel.Level0 = false;
  EXPECT_EQ(index.Prepare(noLevel), nullptr);
  TIndexOptions noClass;
  noClass.Assets = noClass.Liabilities = noClass.Income = noClass.Expenses = false;
  EXPECT_EQ(index.Prepare(noClass), nullptr);
  TIndexOptions badFont;
  badFont.FontSize = "8.5";
  EXPECT_EQ(index.Prepare(badFont), nullptr);
  EXPECT_EQ(FSink.Shown, (V{TIndex::NoLevelText, TIndex::NoClassText, TIndex::FontSizeText}));
}

// Two input accounts and 45 added ones make 47 labels: 42 fill the first sheet and 5 go on to the
// second. "計" is of level 3, which is not ticked, so it gets no label.
TEST_F(IndexTabsTest, LaysTheNamesOutSixAcross) {
  WorkAccounts(
      {{"1110", "現 金", 0, 1, 0}, {"1120", "普通　預金", 0, 1, 0}, {"1900", "計", 3, 1, 0}});
  auto kamoku = Open(FDM->Work(), "kamoku");
  for (int i = 0; i < 45; ++i) {
    kamoku->Append();
    kamoku->FieldByName("code")->SetAsString(std::to_string(5000 + i));
    kamoku->FieldByName("科目名")->SetAsString("費用");
    kamoku->FieldByName("FlgA")->SetAsInteger(0);
    kamoku->FieldByName("FlgB")->SetAsInteger(2);
    kamoku->FieldByName("FlgC")->SetAsInteger(0);
    // An amount of 1 is enough to make the account a used one, which the last check depends on.
    kamoku->FieldByName("借方")->SetAsCurrency(testing::Yen(1));
    kamoku->Post();
  }
  kamoku->Close();
  TIndex index(*FDM, FSink);
  TIndexOptions options;
  // All accounts are asked for, so 1110 and 1120 get labels whatever their amounts are.
  options.UsedOnly = 0;
  std::unique_ptr<TIndexJob> job = index.Prepare(options);
  ASSERT_NE(job, nullptr);
  ASSERT_EQ(job->Names.size(), 47u);
  EXPECT_EQ(job->Names[0], "現金");
  EXPECT_EQ(job->Names[1], "普通預金");
  fw::TRenderedDocument document;
  const fw::TFixedPitchMeasurer measurer;
  fw::PrepareReport(job->Report, measurer, document);
  ASSERT_EQ(document.PageCount(), 2u);  // 42 tabs a sheet
  // The first tab: its name top to bottom, twice, in the first column.
  std::string first;
  // The first column ends at the 10 mm margin plus 27 mm, and the second begins at 43 mm. The
  // filter takes in every tab down that column, so only the beginning of the gathered text is
  // compared.
  for (const fw::TTextRun& run : document.Page(0).Texts)
    if (run.Box.Left < fw::MmToUnits(10 + 27)) first += run.Text;
  EXPECT_EQ(first.substr(0, std::string("現金現金").size()), "現金現金");
  // Only the used accounts by default.
  FDM->Work().Execute("UPDATE kamoku SET \"借方\"=0, \"貸方\"=0, \"残高合計\"=0 WHERE code<'2000'");
  // With their three amounts at zero, 1110 and 1120 drop out and the 45 accounts with a debit
  // remain: 47 - 2 = 45.
  options.UsedOnly = 1;
  EXPECT_EQ(index.Prepare(options)->Names.size(), 45u);
}

// Walks the picker through its keys in one sequence; each step starts from the row and the typed
// text the one before it left.
TEST_F(IndexTabsTest, SubAccountPickerTypesAhead) {
  WorkAccounts({{"1110", "現金", 0, 1, 0}, {"2110", "未払金", 0, 1, 1}});
  WorkSubAccount("1110", "001", "本店", 0);
  WorkSubAccount("1110", "002", "支店", 0);
  WorkSubAccount("2110", "001", "甲社", 0);
  Thojo_SEL2 picker(*FDM);
  // No account has the code 2000, so the cursor lands on the next one, 2110, at its first
  // sub-account.
  picker.PositionAt("2000");
  EXPECT_EQ(picker.AccountCode() + picker.HojoCode(), "2110001");
  EXPECT_EQ(picker.AccountName(), "未払金");
  EXPECT_EQ(picker.FlgC(), "1");
  picker.PositionAt("1110");
  EXPECT_EQ(picker.HojoName(), "本店");
  EXPECT_EQ(picker.KeyPress('x'), TPickerStep::Stay);  // down a row
  EXPECT_EQ(picker.HojoName(), "支店");
  // A digit is only collected; the row stays at "支店" until Enter.
  EXPECT_EQ(picker.KeyPress('2'), TPickerStep::Stay);
  EXPECT_EQ(picker.KeyPress('x'), TPickerStep::Stay);  // typing: no move
  EXPECT_EQ(picker.HojoName(), "支店");
  // Codes compare as text, so "2" sorts after "1110" and before "2110", and the search stops at
  // 2110.
  EXPECT_EQ(picker.KeyPress('\r'), TPickerStep::Stay);  // jumps to 2...
  EXPECT_EQ(picker.AccountCode(), "2110");
  EXPECT_EQ(picker.TypeAhead(), "");
  // The jump emptied the typed text, so this second Enter closes the picker.
  EXPECT_EQ(picker.KeyPress('\r'), TPickerStep::Close);
  EXPECT_EQ(picker.DblClick(), TPickerStep::Close);
}

}  // namespace
}  // namespace app::reports
