// The field data link that edit controls use.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/dataset/data_link.h"
#include "platform/dataset/field_defs.h"
#include "platform/dataset/testing/memory_dataset.h"

namespace fw {
namespace {

// Runs a field link against an in-memory dataset holding one record with CODE "A". FShown plays
// the control's display, FTyped its input, and FEvents keeps the order of the callbacks.
class FieldDataLinkTest : public ::testing::Test {
protected:
  void SetUp() override {
    FDataSet.FieldDefs().Add("CODE", TFieldType::ftString, 4);
    FDataSet.Open();
    FDataSet.Append();
    FDataSet.FieldByName("CODE")->SetAsString("A");
    FDataSet.Post();
    FSource.SetDataSet(&FDataSet);
    FLink.OnDataChange = [this](TFieldDataLink& l) {
      FShown = l.Field() != nullptr ? l.Field()->AsString() : "<none>";
      FEvents.push_back("data:" + FShown);
    };
    FLink.OnUpdateData = [this](TFieldDataLink& l) {
      FEvents.push_back("update");
      l.Field()->SetAsString(FTyped);
    };
    FLink.OnEditingChange = [this](TFieldDataLink& l) {
      FEvents.push_back(l.Editing() ? "editing" : "browsing");
    };
    // Named before the source is set, so the lookup waits until the link becomes active. The lower
    // case also checks that field names match regardless of case.
    FLink.SetFieldName("code");
    FLink.SetDataSource(&FSource);
    // Attaching the source already showed the field and logged events; each test starts from an
    // empty log.
    FEvents.clear();
  }

  // Members are destroyed in reverse order: the link leaves the source before the source leaves
  // the dataset.
  testing::TMemoryDataSet FDataSet;
  TDataSource FSource;
  TFieldDataLink FLink;
  std::string FShown;
  std::string FTyped;
  std::vector<std::string> FEvents;
};

TEST_F(FieldDataLinkTest, TypingEditsAndLeavingWritesTheValue) {
  EXPECT_EQ(FLink.Field(), FDataSet.FieldByName("CODE"));
  EXPECT_EQ(FShown, "A");
  EXPECT_TRUE(FLink.Edit());
  FTyped = "B";
  FLink.Modified();
  FLink.UpdateRecord();  // the control loses the focus
  EXPECT_EQ(FDataSet.FieldByName("CODE")->AsString(), "B");
  // The link's own write does not echo back to the control.
  EXPECT_EQ(FEvents, (std::vector<std::string>{"editing", "data:A", "update"}));
  FDataSet.Post();
  EXPECT_FALSE(FLink.Editing());
}

TEST_F(FieldDataLinkTest, ResetShowsTheStoredValueAndDropsTheChange) {
  FLink.Edit();
  FTyped = "X";
  FLink.Modified();
  FLink.Reset();
  // With the flag cleared, UpdateData returns before OnUpdateData, so "X" does not reach the
  // field.
  EXPECT_FALSE(FLink.IsModified());
  FDataSet.Post();
  EXPECT_EQ(FDataSet.FieldByName("CODE")->AsString(), "A");
}

TEST_F(FieldDataLinkTest, AReadOnlyFieldIsNotEditedAndRemovingTheSourceClearsTheField) {
  FDataSet.FieldByName("CODE")->SetReadOnly(true);
  EXPECT_FALSE(FLink.CanModify());
  EXPECT_FALSE(FLink.Edit());
  EXPECT_EQ(FDataSet.State(), TDataSetState::dsBrowse);
  FLink.SetDataSource(nullptr);
  EXPECT_EQ(FLink.Field(), nullptr);
  EXPECT_EQ(FShown, "<none>");
}

}  // namespace
}  // namespace fw
