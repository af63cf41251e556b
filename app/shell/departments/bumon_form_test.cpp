// The department form over real books: first use makes the pseudo-department
// and a first department, the apply checks the list and copies the chosen
// template into new books, and the buttons that renumber take only sound
// input and show the list again whatever happened.
#include "app/shell/departments/bumon_form.h"

#include <gtest/gtest.h>

#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "app/shell/departments/ratio_table.h"
#include "app/shell/departments/testing/department_books.h"
#include "app/shell/schema.h"
#include "platform/dataset/dataset.h"

namespace app {
namespace {

using Strings = std::vector<std::string>;

// BumonMode 1 makes the form construct its TDepartmentRenumber with true as the last argument, and
// the sink answers Yes unless a test changes it.
class BumonFormTest : public testing::TDepartmentBooks {
protected:
  void SetUp() override {
    TDepartmentBooks::SetUp();
    FState.ProgPathName = ProgramFolder();
    FState.BumonMode = 1;
    FSink.Answer = fw::TMsgButton::Yes;
  }
  // Runs the two calls in the order the form needs. Activation itself writes to the books, so
  // tests that compare dumps take the first one after this call.
  std::unique_ptr<TBumonM> Form() {
    auto form = std::make_unique<TBumonM>(FState, *FData, *FWork, FSink);
    form->FormShow();
    form->FormActivate();
    return form;
  }
  // Reads the stored table, so the pseudo-department 0 appears here although Departments() filters
  // it out.
  Strings Codes() { return Rows(*FData, "BUMON", {"code", "Bumonmei"}); }

  TAppState FState;
};

// The DMem row gets no GID, which is what FormShow deletes by. The books start without
// departments, so activation has to write both row 0 and row 1.
TEST_F(BumonFormTest, FirstUseMakesThePseudoDepartmentAndAFirstDepartment) {
  auto pattern = Table(*FWork, "DMem");
  pattern->Open();
  pattern->Append();
  pattern->FieldByName("SNo")->SetAsInteger(1);
  pattern->FieldByName("Sub_No")->SetAsInteger(1);
  pattern->Post();  // no group
  pattern->Close();
  auto form = Form();
  EXPECT_EQ(Rows(*FWork, "DMem", {"SNo"}), Strings{});
  EXPECT_EQ(Rows(*FData, "BUMON", {"code", "Bumonmei", "F1", "F4", "F11"}),
            (Strings{"0|合　計|||", "1||||"}));
  // Two rows are stored, but the filter hides code 0.
  EXPECT_EQ(form->Departments().RecordCount(), 1);
  EXPECT_EQ(TRatioTable(*FData).ColumnNames().back(), "bumon1");
  EXPECT_FALSE(form->HasAccounts());
  EXPECT_STREQ(form->Hint(), TBumonM::NewBooksHint);
}

TEST_F(BumonFormTest, ApplyChecksTheListThenCopiesTheChosenTemplate) {
  // Template 2 with one account and one sub-account.
  const std::string folder = ProgramFolder() + "KM/Data2/";
  std::filesystem::create_directories(folder);
  korval::TKORVALDatabase* templates = AddDatabase("TPL", folder);
  for (const char* name : {"kamoku", "hojokamoku"}) {
    for (const std::string& sql : CreateStatements(*FindSchemaTable(TSchemaFolder::Data, name))) {
      templates->Execute(sql);
    }
  }
  templates->Execute("INSERT INTO kamoku (code, \"科目名\") VALUES ('01100', '現金')");
  templates->Execute(
      "INSERT INTO hojokamoku (kamoku_CD, hojo_CD, \"補助科目名\") VALUES ('01100', '001', "
      "'手元')");

  auto form = Form();
  // Choice 1 stands for the folder "KM/Data2/" filled above.
  form->TemplateChoice = 1;
  // Department 1 is still in edit mode from activation. Apply posts it, finds F4 blank and names
  // its code in the refusal.
  EXPECT_FALSE(form->Apply());
  EXPECT_EQ(FSink.Shown.back(), std::string("1") + TBumonM::NoLevelText);
  // The refusal left the cursor on department 1, so the edit lands on the row that was refused.
  form->Departments().Edit();
  form->Departments().FieldByName("F4")->SetAsInteger(1);
  FSink.Answer = fw::TMsgButton::No;  // not sure of the template
  // F4 is valid now, so only the answer No stops this call, and no account may have been copied.
  EXPECT_FALSE(form->Apply());
  EXPECT_EQ(Rows(*FData, "kamoku", {"code"}), Strings{});
  FSink.Answer = fw::TMsgButton::Yes;
  EXPECT_TRUE(form->Apply());
  EXPECT_EQ(form->flg, 1);
  EXPECT_EQ(form->KamokuTemplatePath, "");
  EXPECT_EQ(Rows(*FData, "kamoku", {"code", "科目名"}), Strings{"01100|現金"});
  EXPECT_EQ(Rows(*FData, "hojokamoku", {"kamoku_CD", "hojo_CD", "補助科目名"}),
            Strings{"01100|001|手元"});
  // Row 0 carries the mark too, because Apply lifts the filter before it writes F12 and clears F3.
  EXPECT_EQ(Rows(*FData, "BUMON", {"code", "F12", "F3"}), (Strings{"0|1|", "1|1|"}));
  EXPECT_EQ(FSink.Shown.back(), TBumonM::AppliedText);
}

TEST_F(BumonFormTest, EditingATemplateOpensTheChartOnItsFolderWhileThePathIsSet) {
  auto form = Form();
  form->TemplateChoice = 2;
  std::string opened, pathWhileOpen;
  form->OnEditTemplate = [&](const std::string& folder) {
    opened = folder;
    // Captured inside the callback, since the path is empty again once EditTemplate returns.
    pathWhileOpen = form->KamokuTemplatePath;
  };
  form->EditTemplate();
  EXPECT_EQ(opened, ProgramFolder() + "KM/Data3/");
  EXPECT_EQ(pathWhileOpen, opened);
  EXPECT_EQ(form->KamokuTemplatePath, "");
}

TEST_F(BumonFormTest, TheHundredAndFirstDepartmentIsRefused) {
  auto form = Form();
  // Activation already made department 1, so the loop starts at 2 and ends exactly at the limit.
  for (int code = 2; code <= TDepartmentRenumber::MaxDepartments; ++code) {
    ASSERT_TRUE(form->AddDepartment());
  }
  EXPECT_FALSE(form->AddDepartment());
  EXPECT_EQ(FSink.Shown.back(), TDepartmentRenumber::TooManyText);
  EXPECT_EQ(form->Departments().RecordCount(), TDepartmentRenumber::MaxDepartments);
  // One column for each department beside the fixed ones: the refused call must not have added a
  // column either.
  EXPECT_EQ(TRatioTable(*FData).ColumnNames().size(),
            size_t(TRatioTable::FixedColumns + TDepartmentRenumber::MaxDepartments));
}

TEST_F(BumonFormTest, TheMoveTakesOnlyTwoExistingDifferentCodes) {
  // The books are filled before the form activates, so activation finds named departments and adds
  // none.
  MakeBooks(3);
  auto form = Form();
  const auto before = Dump();
  struct TCase {
    const char* First;
    const char* Second;
    const char* Shown;  // null: nothing shown
  };
  // Empty input is dropped silently. "1 or 1=1" and "1;" fail to parse as a whole, "0" and "-1"
  // parse but lie below the first department, and 4 is one past the last.
  const std::vector<TCase> cases = {
      {"", "2", nullptr},
      {"1", "", nullptr},
      {"1 or 1=1", "2", TDepartmentRenumber::NoSuchText},
      {"1;", "2", TDepartmentRenumber::NoSuchText},
      {"0", "2", TDepartmentRenumber::NoSuchText},
      {"-1", "2", TDepartmentRenumber::NoSuchText},
      {"1", "4", TDepartmentRenumber::NoSuchText},
      {"2", "2", TDepartmentRenumber::SameText},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(std::string(c.First) + "," + c.Second);
    FSink.Shown.clear();
    EXPECT_FALSE(form->Exchange(c.First, c.Second));
    EXPECT_EQ(FSink.Shown, c.Shown == nullptr ? Strings{} : Strings{c.Shown});
    EXPECT_EQ(Dump(), before);
  }
  FSink.Answer = fw::TMsgButton::No;
  // Both codes are sound here, so it is the answer No that keeps the books unchanged.
  EXPECT_FALSE(form->Exchange("1", "3"));
  EXPECT_EQ(Dump(), before);
  FSink.Answer = fw::TMsgButton::Yes;
  EXPECT_TRUE(form->Exchange("1", "3"));
  // Departments 1 and 3 trade codes while 2 stays put, and the cursor stands on the first code
  // given.
  EXPECT_EQ(Codes(), (Strings{"0|合　計", "1|部門3", "2|部門2", "3|部門1"}));
  EXPECT_EQ(form->Departments().FieldByName("code")->AsInteger(), 1);
}

TEST_F(BumonFormTest, InsertAndDeleteWorkAtTheCurrentRow) {
  MakeBooks(2);
  auto form = Form();
  ASSERT_TRUE(form->Departments().Locate("code", fw::Variant(2), {}));
  EXPECT_TRUE(form->InsertAtCurrent());
  // The old department 2 became 3, and the new 2 has no name yet.
  EXPECT_EQ(Codes(), (Strings{"0|合　計", "1|部門1", "2|", "3|部門2"}));
  EXPECT_EQ(form->Departments().FieldByName("code")->AsInteger(), 2);
  EXPECT_FALSE(form->CancelEnabled);
  form->Departments().Last();
  // Deletes code 3 of 3. No department follows it, so the cursor is expected on 2.
  EXPECT_TRUE(form->DeleteCurrent());
  EXPECT_EQ(Codes(), (Strings{"0|合　計", "1|部門1", "2|"}));
  EXPECT_EQ(form->Departments().FieldByName("code")->AsInteger(), 2);
  form->Departments().First();
  EXPECT_TRUE(form->DeleteCurrent());
  // The nameless department moved down from 2 to 1. As the only one left it cannot be deleted,
  // which the next call checks.
  EXPECT_EQ(Codes(), (Strings{"0|合　計", "1|"}));
  EXPECT_FALSE(form->DeleteCurrent());
  EXPECT_EQ(FSink.Shown.back(), TBumonM::NothingToDeleteText);
}

TEST_F(BumonFormTest, AFailedDeleteLeavesTheBooksAndShowsTheListAgain) {
  MakeBooks(3);
  auto form = Form();
  const auto before = Dump();
  form->OnRenumberStep = [](TRenumberStep step) {
    // This step comes after the statements on both databases and before either commit, so both
    // transactions must roll back and the ratio table must get its old columns back.
    if (step == TRenumberStep::WorkRenumbered) throw std::runtime_error("injected");
  };
  form->Departments().First();
  EXPECT_THROW(form->DeleteCurrent(), std::runtime_error);
  EXPECT_EQ(Dump(), before);
  // The exception passes through Renumber, which has to reopen the list before rethrowing.
  EXPECT_TRUE(form->Departments().Active());
  EXPECT_EQ(form->Departments().RecordCount(), 3);
}

}  // namespace
}  // namespace app
