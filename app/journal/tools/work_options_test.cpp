// The tools form's remembered options over a real program folder: a field
// another writer changed while the form was open keeps that writer's value
// unless the form changed it; the loader's row is created, then edited.

#include <gtest/gtest.h>

#include <string>

#include "app/journal/testing/journal_fixture.h"
#include "app/journal/tools/journal_load.h"
#include "app/journal/tools/work_options.h"
#include "app/shell/form_settings.h"

namespace app::journal {
namespace {

class WorkOptionsTest : public testing::TJournalFixture {
protected:
  // Another writer of "headM" (the backup dialog, another program).
  void Store(const char* field, int32_t value) {
    auto head = Open(FDM->Program(), "HeadM");
    head->First();
    if (head->IsEmpty()) {
      head->Append();
    } else {
      head->Edit();
    }
    head->FieldByName(field)->SetAsInteger(value);
    head->Post();
  }
  std::string Stored(const char* field) {
    auto head = Open(FDM->Program(), "HeadM");
    head->First();
    return head->IsEmpty() ? "-" : head->FieldByName(field)->AsString();
  }
};

TEST_F(WorkOptionsTest, WritesBackOnlyTheFieldsTheFormChanged) {
  Store("PM13", 1);
  Store("PM15", 0);
  {
    // Nothing changed here: both fields keep what others wrote meanwhile.
    TWorkOptions options(*FDM);
    EXPECT_EQ(options.DisplayOption, 1);
    EXPECT_EQ(options.LearningScope, 0);
    Store("PM13", 7);
    Store("PM15", 1);
    options.Save();
    EXPECT_EQ(Stored("PM13"), "7");
    EXPECT_EQ(Stored("PM15"), "1");
  }
  {
    // The scope changed here: it is written into the row as it is now,
    // and the display option another writer changed stays.
    TWorkOptions options(*FDM);
    EXPECT_EQ(options.LearningScope, 1);
    Store("PM13", 0);
    options.LearningScope = 0;
    options.Save();
    EXPECT_EQ(Stored("PM15"), "0");
    EXPECT_EQ(Stored("PM13"), "0");
  }
  {
    TWorkOptions options(*FDM);
    options.DisplayOption = 3;
    Store("PM15", 1);
    options.Save();
    EXPECT_EQ(Stored("PM13"), "3");
    EXPECT_EQ(Stored("PM15"), "1");
  }
}

TEST_F(WorkOptionsTest, LoaderSettingsAreReadOnlyFromAWrittenRow) {
  const rtl::TDateTime today = rtl::EncodeDate(2025, 6, 10);
  const rtl::TDateTime may1 = rtl::EncodeDate(2025, 5, 1), may31 = rtl::EncodeDate(2025, 5, 31);
  TLoadSettings shown = TLoadSettings::Read(*FDM, today);
  EXPECT_EQ(shown.Folder, "");
  EXPECT_EQ(shown.From, today);
  EXPECT_EQ(shown.To, today);

  // A row that holds a folder but no start date is not the loader's own.
  TFormSettings row(FDM->Program(), TLoadSettings::ID);
  row.SetS(1, "/elsewhere/");
  row.Save();
  shown = TLoadSettings::Read(*FDM, today);
  EXPECT_EQ(shown.Folder, "");
  EXPECT_EQ(shown.From, today);

  TLoadSettings kept{"/books/2024/", may1, may31};
  kept.Save(*FDM);
  shown = TLoadSettings::Read(*FDM, today);
  EXPECT_EQ(shown.Folder, "/books/2024/");
  EXPECT_EQ(shown.From, may1);
  EXPECT_EQ(shown.To, may31);

  // A date that was not a date at closing keeps the stored one.
  TLoadSettings typed{"/books/2025/", std::nullopt, today};
  typed.Save(*FDM);
  shown = TLoadSettings::Read(*FDM, rtl::EncodeDate(2026, 1, 1));
  EXPECT_EQ(shown.Folder, "/books/2025/");
  EXPECT_EQ(shown.From, may1);
  EXPECT_EQ(shown.To, today);
}

}  // namespace
}  // namespace app::journal
