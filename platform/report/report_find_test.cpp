/*
 * Checks how a report finds its objects by name and what a memo's field and text hold after each
 * is set. The tests share a fixture with one page, one data band and a few kinds of object on it.
 * Successful lookups compare addresses, so a match proves that the very object added comes back,
 * and failed ones compare the whole message.
 */
#include <gtest/gtest.h>

#include "platform/report/report.h"
#include "platform/report/vector_row_source.h"
#include "platform/rtl/exceptions.h"

namespace fw {
namespace {

// Members are initialised in declaration order and the references use the members above them, so
// Report and Rows have to come first.
struct TFindFixture {
  TReport Report;
  TVectorRowSource Rows{{"x"}};
  TReportPage& Page = Report.AddPage("Page1");
  TDataBand& Data = Page.AddMasterData("MasterData1", 10, Rows);
  TMemo& Memo = Data.AddMemo("MemoTitle", {});
  TSystemMemo& Sys = Data.AddSystemMemo("SysMemo2", {});
  TShape& Shape = Data.AddShape("ShapeColor", {});
  TLine& Line = Data.AddLine("Line3", {});
  TCrossTab& Cross = Data.AddCrossTab("DBCross1", {});
};

TEST(ReportFindTest, NamesMatchWithoutRegardToAsciiCase) {
  TFindFixture f;
  EXPECT_EQ(&f.Report.FindMemo("memotitle"), &f.Memo);
  EXPECT_EQ(&f.Report.FindMemo("SYSMEMO2"), &f.Sys);
  EXPECT_EQ(&f.Report.FindShape("Shapecolor"), &f.Shape);
  EXPECT_EQ(&f.Report.FindLine("line3"), &f.Line);
  EXPECT_EQ(&f.Report.FindBand("masterData1"), &f.Data);
  EXPECT_EQ(&f.Report.FindPage("page1"), &f.Page);
  EXPECT_EQ(&f.Report.FindCrossTab("dbcross1"), &f.Cross);
}

TEST(ReportFindTest, UnknownNamesAndOtherTypesRaiseNamingTheObject) {
  TFindFixture f;
  // With this name registered, the near miss 科目めい below tests the comparison of double-byte names.
  f.Data.AddMemo("科目名", {});
  EXPECT_NO_THROW(f.Report.FindMemo("科目名"));
  struct TCase {
    std::function<void()> Find;
    const char* Message;
  };
  // Messages repeat the spelling that was asked for, not the registered one. The emoji has no
  // CP932 form, yet lookup reports it as not found.
  const TCase cases[] = {
      {[&] { f.Report.FindMemo("Memo99"); }, "Report object 'Memo99' not found"},
      {[&] { f.Report.FindMemo("ShapeColor"); }, "Report object 'ShapeColor' is not a memo"},
      {[&] { f.Report.FindShape("memotitle"); }, "Report object 'memotitle' is not a shape"},
      {[&] { f.Report.FindLine("Page1"); }, "Report object 'Page1' is not a line"},
      {[&] { f.Report.FindBand("Line3"); }, "Report object 'Line3' is not a band"},
      {[&] { f.Report.FindPage("MasterData1"); }, "Report object 'MasterData1' is not a page"},
      {[&] { f.Report.FindCrossTab("MemoTitle"); }, "Report object 'MemoTitle' is not a cross-tab"},
      {[&] { f.Report.FindMemo("科目めい"); }, "Report object '科目めい' not found"},
      {[&] { f.Report.FindMemo("😀"); }, "Report object '😀' not found"},
      {[&] { f.Data.AddMemo("memoTITLE", {}); }, "Report object 'memoTITLE' already exists"},
  };
  for (const TCase& c : cases) {
    try {
      c.Find();
      ADD_FAILURE() << c.Message;
    } catch (const rtl::Exception& e) {
      EXPECT_STREQ(e.what(), c.Message);
    }
  }
}

TEST(ReportFindTest, DataFieldAndTextAreOneLiteralOrOneField) {
  TFindFixture f;
  f.Memo.SetDataField("部門1");
  EXPECT_EQ(f.Memo.DataField(), "部門1");
  EXPECT_EQ(f.Memo.Text(), "");
  f.Memo.SetText("[PAGE#] of [TOTALPAGES]");  // a literal, never parsed
  // Stops the test on a wrong count, because the next line reads the first part.
  ASSERT_EQ(f.Memo.Parts().size(), 1u);
  EXPECT_EQ(f.Memo.Parts()[0].Kind, TMemoPart::TKind::Literal);
  EXPECT_EQ(f.Memo.DataField(), "");
}

}  // namespace
}  // namespace fw
