// The sub-account list of one account and the department-specific names.
#include "app/shell/accounts/sub_accounts.h"

#include "app/shell/accounts/testing/accounts_fixture.h"
#include "platform/dataset/db_error.h"

namespace app::accounts {
namespace {

using testing::AccountsFixture;

class SubAccountsTest : public AccountsFixture {
protected:
  // Both accounts own a sub-account "001", so a change that strays from 11200 shows up in the rows
  // of 21400. The last number given for each account is FlgD, 1 for both.
  void SetUp() override {
    AccountsFixture::SetUp();
    AddDepartments(3);
    AddAccounts({{"11200", "", 0, 1, 0, 1}, {"21400", "", 0, 1, 1, 1}});
    AddSubAccounts({{"11200", "001", "A銀行"}, {"21400", "001", "借入先"}});
  }
};

TEST_F(SubAccountsTest, CodesAreThreeDigitsFrom001To999) {
  for (const auto& [typed, kept] :
       {std::pair{"001", "001"}, std::pair{"999", "999"}, std::pair{"000", ""},
        std::pair{"1000", ""}, std::pair{"01", ""}, std::pair{"0a1", ""}}) {
    EXPECT_EQ(THojokamokuList::NormalizeCode(typed), kept) << typed;
  }
  THojokamokuList list(*FDM, "11200", FSink);
  list.Table().Append();
  list.SetCode("1000");
  EXPECT_EQ(list.Table().FieldByName("hojo_CD")->AsString(), "");
  // SetCode has emptied the four-digit code, and BeforePost refuses the empty one.
  EXPECT_THROW(list.Table().Post(), rtl::EAbort);
  // The refused row is still pending and has to be dropped before the next Append, which would
  // otherwise find it unposted.
  list.Table().Cancel();
  list.Table().Append();
  list.SetCode("002");
  list.Table().Post();
  list.Close();
  // The test never set kamoku_CD on "002"; the account in the expected row comes from the
  // BeforePost handler.
  EXPECT_EQ(Rows(FDM->Data(), "hojokamoku", {"kamoku_CD", "hojo_CD"}),
            (std::multiset<std::string>{"11200|001", "11200|002", "21400|001"}));
}

TEST_F(SubAccountsTest, CreatedRowsReplaceOnlyThisAccountsSubAccounts) {
  THojokamokuList list(*FDM, "11200", FSink);
  // Counts outside 1 to 999 are turned down before a row is touched.
  EXPECT_FALSE(list.CreateRows(0));
  EXPECT_FALSE(list.CreateRows(1000));
  ASSERT_TRUE(list.CreateRows(3));
  list.Close();
  EXPECT_EQ(
      Rows(FDM->Data(), "hojokamoku", {"kamoku_CD", "hojo_CD", "補助科目名"}),
      (std::multiset<std::string>{"11200|001|", "11200|002|", "11200|003|", "21400|001|借入先"}));
}

TEST_F(SubAccountsTest, DepartmentNamesShowOneDepartmentAndAddNoRows) {
  // The rows go in through a plain table because TKamokuHojo refuses every insert.
  auto copy = Open(FDM->Data(), "Mhojokamoku");
  for (const int department : {1, 2}) {
    copy->Append();
    copy->FieldByName("B_ID")->SetAsInteger(department);
    copy->FieldByName("kamoku_CD")->SetAsString("11200");
    copy->FieldByName("hojo_CD")->SetAsString("001");
    copy->FieldByName("補助科目名")->SetAsString("名" + std::to_string(department));
    copy->Post();
  }
  copy->Close();
  TKamokuHojo names(*FDM, "11200");
  names.Activate();  // no current department: 1 becomes current
  EXPECT_EQ(FDM->State().BumonCode, "1");
  EXPECT_EQ(FDM->State().BumonName, "部門 1");
  EXPECT_EQ(names.Table().FieldByName("補助科目名")->AsString(), "名1");
  names.Choose(2);
  EXPECT_EQ(names.Table().FieldByName("補助科目名")->AsString(), "名2");
  // BeforeInsert aborts, so no row is begun and the Edit below works on the row of department 2.
  EXPECT_THROW(names.Table().Append(), rtl::EAbort);
  names.Table().Edit();
  names.Table().FieldByName("補助科目名")->SetAsString("変更");
  // Close posts the pending edit; without that the new name would not be among the rows read
  // below.
  names.Close();
  EXPECT_EQ(Rows(FDM->Data(), "Mhojokamoku", {"B_ID", "補助科目名"}),
            (std::multiset<std::string>{"1|名1", "2|変更"}));
}

}  // namespace
}  // namespace app::accounts
