// The ratio form over real books: rows follow the accounts that take part,
// codes kept as text, read-only rows and columns, the automatic setting,
// and a close refused while a row is incomplete.
#include "app/shell/departments/ratio_form.h"

#include <gtest/gtest.h>

#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "app/shell/departments/testing/department_books.h"
#include "platform/dataset/dataset.h"
#include "platform/rtl/exceptions.h"

namespace app {
namespace {

using Strings = std::vector<std::string>;

class RatioFormTest : public testing::TDepartmentBooks {
protected:
  void SetUp() override {
    TDepartmentBooks::SetUp();
    MakeBooks(3);
    FData->Execute("DELETE FROM \"anbunwari\"");
    FData->Execute("UPDATE \"BUMON\" SET \"F1\" = 0 WHERE \"code\" = 2");
    // Accounts: two that take part and are edited, one that does not take
    // part, one that takes part read-only.
    AddAccount("01100", "現金", 2, 0);
    AddAccount("01200", "預金", 3, 10);
    AddAccount("05100", "会費", 1, 0);
    AddAccount("05200", "寄付金", 4, 1);
    FState.DataPathName = DataFolder();
    FSink.Answer = fw::TMsgButton::Yes;
  }
  void AddAccount(const char* code, const char* name, int flgB, int flgA) {
    auto kamoku = Table(*FData, "kamoku");
    kamoku->Open();
    kamoku->Append();
    kamoku->FieldByName("code")->SetAsString(code);
    kamoku->FieldByName("科目名")->SetAsString(name);
    kamoku->FieldByName("FlgB")->SetAsInteger(flgB);
    kamoku->FieldByName("FlgA")->SetAsInteger(flgA);
    kamoku->Post();
    kamoku->Close();
  }
  std::unique_ptr<Tanbunsette> Form() {
    auto form = std::make_unique<Tanbunsette>(FState, *FData, FSink);
    form->FormActivate();
    return form;
  }
  // Sets the ratios of the row `code` (department 1, 2, 3).
  static void SetRow(Tanbunsette& form, const char* code, const std::vector<int>& ratios) {
    fw::TDataSet& rows = form.Ratios();
    ASSERT_TRUE(rows.Locate("code", fw::Variant(std::string(code)), {}));
    rows.Edit();
    for (size_t i = 0; i < ratios.size(); ++i) {
      rows.FieldByName("bumon" + std::to_string(i + 1))->SetAsInteger(ratios[i]);
    }
    rows.Post();
  }
  Strings RatioRows() {
    return Rows(*FData, "anbunwari",
                {"code", "科目名", "FlgA", "合計", "bumon1", "bumon2", "bumon3"});
  }

  TAppState FState;
};

TEST_F(RatioFormTest, ActivationFollowsTheAccountsAndMarksReadOnlyParts) {
  auto form = Form();
  EXPECT_EQ(FSink.Shown, Strings{Tanbunsette::NewTableQuestion});
  EXPECT_EQ(RatioRows(), (Strings{"01100|現金|0||||", "01200|預金|10||||", "05200|寄付金|1||||"}));
  Strings shape;
  for (const Tanbunsette::TColumn& c : form->Columns()) {
    shape.push_back(c.FieldName + ":" + c.Title + ":" + std::to_string(c.Width) + ":" +
                    (c.ReadOnly ? "ro" : "rw") + ":" + std::to_string(c.Color));
  }
  EXPECT_EQ(shape, (Strings{"code:code:5:ro:0", "科目名:科目名:30:ro:0", "FlgA:FlgA:0:rw:0",
                            "FlgB:FlgB:0:rw:0", "FlgC:FlgC:0:rw:0", "合計:合計:10:rw:15780518",
                            "bumon1:部門1:10:rw:0", "bumon2:部門2:10:ro:15597293",
                            "bumon3:部門3:10:rw:0"}));
  fw::TDataSet& rows = form->Ratios();
  const auto flags = [&](const char* code) {
    rows.Locate("code", fw::Variant(std::string(code)), {});
    return std::to_string(form->RowReadOnly()) + std::to_string(form->RowBlue());
  };
  EXPECT_EQ(flags("01100"), "00");
  EXPECT_EQ(flags("01200"), "10");
  EXPECT_EQ(flags("05200"), "11");
  EXPECT_THROW(rows.Append(), rtl::EAbort);
  EXPECT_THROW(rows.Edit(), rtl::EAbort);  // on 05200

  // Typed ratios stay when the form opens again; a renamed account follows.
  SetRow(*form, "01100", {600, 0, 400});
  form.reset();
  FData->Execute("UPDATE \"kamoku\" SET \"科目名\" = '小口現金' WHERE \"code\" = '01100'");
  FSink.Shown.clear();
  form = Form();
  EXPECT_EQ(FSink.Shown, Strings{});
  EXPECT_EQ(RatioRows()[0], "01100|小口現金|0||600|0|400");
}

TEST_F(RatioFormTest, CloseIsRefusedWhileAnEditableRowMissesAThousand) {
  auto form = Form();
  SetRow(*form, "01100", {600, 0, 400});
  // Read-only rows (FlgA 1 and 10) are not checked.
  FData->Execute("UPDATE \"anbunwari\" SET \"bumon1\" = 999 WHERE \"code\" = '05200'");
  FData->Execute(
      "UPDATE \"anbunwari\" SET \"bumon1\" = 500, \"bumon3\" = 499 WHERE \"code\" = '01200'");
  form->Ratios().Refresh();
  EXPECT_TRUE(form->FormClose());
  // An editable row of 999 stops the close on that row; nothing else moves.
  form.reset();
  FData->Execute("UPDATE \"kamoku\" SET \"FlgA\" = 0 WHERE \"code\" = '01200'");
  form = Form();
  const Strings before = RatioRows();
  FSink.Shown.clear();
  EXPECT_FALSE(form->FormClose());
  EXPECT_EQ(FSink.Shown, Strings{std::string("01200") + Tanbunsette::IncompleteText});
  EXPECT_EQ(form->Ratios().FieldByName("code")->AsString(), "01200");
  EXPECT_EQ(RatioRows()[1], "01200|預金|0|999|500||499");
  EXPECT_EQ(RatioRows()[0], before[0]);
  // A row of all zeros may stay.
  SetRow(*form, "01200", {0, 0, 0});
  EXPECT_TRUE(form->FormClose());
}

TEST_F(RatioFormTest, AutoSetCopiesTheEditableRatiosDownward) {
  FData->Execute("UPDATE \"kamoku\" SET \"FlgA\" = 0 WHERE \"code\" = '01200'");
  auto form = Form();
  SetRow(*form, "01200", {1, 2, 3});
  SetRow(*form, "01100", {700, 5, 300});
  FSink.Answer = fw::TMsgButton::No;
  EXPECT_FALSE(form->AutoSet());
  FSink.Answer = fw::TMsgButton::Yes;
  EXPECT_TRUE(form->AutoSet());
  // 01200 takes 01100's ratios except the read-only department 2; 05200 is
  // read-only and keeps its empty row.
  EXPECT_EQ(RatioRows(), (Strings{"01100|現金|0|1005|700|5|300", "01200|預金|0|1002|700|2|300",
                                  "05200|寄付金|1||||"}));
}

TEST_F(RatioFormTest, TheChartColumnsGoOutAndComeBackThroughCsv) {
  FData->Execute("UPDATE \"kamoku\" SET \"A00\" = 1, \"A20\" = 1 WHERE \"code\" = '01100'");
  auto form = Form();
  const std::string file = FRoot + "tmp/" + Tanbunsette::CsvFileName;
  form->ExportCsv(file);
  std::ifstream in(file, std::ios::binary);
  std::string header;
  std::getline(in, header);
  EXPECT_EQ(header.substr(0, 6), "\"code\"");
  EXPECT_NE(header.find("\"A20\"\r"), std::string::npos);
  EXPECT_EQ(header.find("A21"), std::string::npos);
  FData->Execute("UPDATE \"kamoku\" SET \"A00\" = 0, \"A20\" = 0");
  EXPECT_TRUE(form->ImportCsv(file));
  EXPECT_EQ(Rows(*FData, "kamoku", {"code", "A00", "A20"}),
            (Strings{"01100|1|1", "01200||", "05100||", "05200||"}));
}

}  // namespace
}  // namespace app
