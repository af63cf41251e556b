// Locate, Lookup, FindFirst ... FindPrior, record numbers and bookmarks.

#include <gtest/gtest.h>

#include "platform/dataset/field_defs.h"
#include "platform/dataset/field_kinds.h"
#include "platform/dataset/testing/memory_dataset.h"

namespace fw {
namespace {

using testing::TMemoryDataSet;

// Four rows chosen to separate the cases: SNo 1 occurs twice, so only Sub_No tells those rows
// apart, the names differ in case, and one name is multi-byte text.
class DataSetSearchTest : public ::testing::Test {
protected:
  void SetUp() override {
    FDataSet.FieldDefs().Add("SNo", TFieldType::ftInteger);
    FDataSet.FieldDefs().Add("Sub_No", TFieldType::ftSmallint);
    FDataSet.FieldDefs().Add("Name", TFieldType::ftString, 10);
    FDataSet.Open();
    const struct {
      int SNo, Sub;
      const char* Name;
    } rows[] = {{1, 1, "Apple"}, {1, 2, "apricot"}, {2, 1, "銀行"}, {3, 1, "BANANA"}};
    for (const auto& r : rows) {
      FDataSet.Append();
      FDataSet.FieldByName("SNo")->SetAsInteger(r.SNo);
      FDataSet.FieldByName("Sub_No")->SetAsInteger(r.Sub);
      FDataSet.FieldByName("Name")->SetAsString(r.Name);
      FDataSet.Post();
    }
    FDataSet.First();
  }
  std::string Name() { return FDataSet.FieldByName("Name")->AsString(); }

  TMemoryDataSet FDataSet;
};

TEST_F(DataSetSearchTest, LocateWithOptions) {
  struct TCase {
    const char* Fields;
    Variant Values;
    TLocateOptions Options;
    const char* Found;  // null: not found, the current row stays
  };
  // The pair 2, 2 must miss although each value occurs somewhere, because no single row holds
  // both. The prefix "ap" without case fits "Apple" and "apricot", and the scan from the first row
  // returns "Apple".
  const TCase cases[] = {
      {"SNo;Sub_No", VarArrayOf({1, 2}), {}, "apricot"},
      {"SNo", 3, {}, "BANANA"},
      {"Name", "banana", {}, nullptr},
      {"Name", "banana", {.loCaseInsensitive = true}, "BANANA"},
      {"Name", "Ap", {.loPartialKey = true}, "Apple"},
      {"Name", "ap", {.loCaseInsensitive = true, .loPartialKey = true}, "Apple"},
      {"Name", "銀", {.loPartialKey = true}, "銀行"},
      {"SNo;Sub_No", VarArrayOf({2, 2}), {}, nullptr},
      {"SNo", "2", {}, "銀行"},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Fields);
    // Each case starts on the last row, so after a miss the current name must still be "BANANA".
    FDataSet.Last();
    EXPECT_EQ(FDataSet.Locate(c.Fields, c.Values, c.Options), c.Found != nullptr);
    EXPECT_EQ(Name(), c.Found != nullptr ? c.Found : "BANANA");
  }
  // With no fields RecordMatches would accept any record, so an empty list has to raise.
  EXPECT_THROW(FDataSet.Locate("", 1, {}), EDatabaseError);
}

// The handler accepts rows 1, 3 and 4. Filtering stays off, so the Find calls apply the handler
// only while they search, and they step over "apricot" in both directions.
TEST_F(DataSetSearchTest, FindRecordSearchesWithTheFilterHandler) {
  FDataSet.SetOnFilterRecordValue(
      [](TDataSet& ds, bool& accept) { accept = ds.FieldByName("Sub_No")->AsInteger() == 1; });
  ASSERT_FALSE(FDataSet.Filtered());
  EXPECT_TRUE(FDataSet.FindFirst());
  EXPECT_EQ(Name(), "Apple");
  EXPECT_TRUE(FDataSet.FindNext());
  EXPECT_EQ(Name(), "銀行");
  EXPECT_TRUE(FDataSet.FindLast());
  EXPECT_EQ(Name(), "BANANA");
  EXPECT_TRUE(FDataSet.FindPrior());
  EXPECT_EQ(Name(), "銀行");
  EXPECT_TRUE(FDataSet.FindPrior());
  // The search already stands on "Apple", the first accepted row, so there is nothing before it
  // and Found turns false.
  EXPECT_FALSE(FDataSet.FindPrior());
  EXPECT_FALSE(FDataSet.Found());
  // Outside the search every row shows.
  EXPECT_EQ(FDataSet.RecordCount(), 4);
}

// Record numbers start at 1, so 3 is the third row appended. Bookmarks compare in record order; a
// null bookmark equals another null one and sorts after a real one.
TEST_F(DataSetSearchTest, RecordNumbersAndBookmarks) {
  FDataSet.SetRecNo(3);
  EXPECT_EQ(Name(), "銀行");
  EXPECT_EQ(FDataSet.RecNo(), 3);
  const TBookmark third = FDataSet.Bookmark();
  FDataSet.First();
  const TBookmark first = FDataSet.Bookmark();
  EXPECT_LT(FDataSet.CompareBookmarks(first, third), 0);
  EXPECT_EQ(FDataSet.CompareBookmarks({}, {}), 0);
  EXPECT_EQ(FDataSet.CompareBookmarks(first, {}), -1);
  EXPECT_EQ(FDataSet.CompareBookmarks({}, first), 1);
  FDataSet.GotoBookmark(third);
  EXPECT_EQ(Name(), "銀行");
  // Deleting the current row invalidates its own bookmark, while the one for the first row stays
  // usable.
  FDataSet.Delete();
  EXPECT_FALSE(FDataSet.BookmarkValid(third));
  EXPECT_TRUE(FDataSet.BookmarkValid(first));
}

}  // namespace
}  // namespace fw

namespace fw {
namespace {

// NO stores the record number seen while a record is calculated. V holds 0, 1 and 2, so looking up
// V = 2 reads the third record and must give 3, although the second is current.
TEST(CalcFieldsTest, OnCalcFieldsSeesTheNumberOfTheRecordBeingCalculated) {
  testing::TMemoryDataSet ds;
  ds.FieldDefs().Add("V", TFieldType::ftInteger);
  auto* v = TComponent::Create<TIntegerField>(ds);
  // The name is set before SetDataSet, which checks it against the fields already there.
  v->SetFieldName("V");
  v->SetDataSet(&ds);
  auto* no = TComponent::Create<TIntegerField>(ds);
  no->SetFieldName("NO");
  no->SetFieldKind(TFieldKind::fkCalculated);
  no->SetDataSet(&ds);
  ds.OnCalcFields = [](TDataSet& d) { d.FieldByName("NO")->SetAsInteger(d.RecNo()); };
  ds.Open();
  for (int i = 0; i < 3; ++i) {
    ds.Append();
    v->SetAsInteger(i);
    ds.Post();
  }
  ds.First();
  ds.Next();
  EXPECT_EQ(no->AsInteger(), 2);
  EXPECT_EQ(ds.Lookup("V", 2, "NO").AsInteger(), 3);
}

}  // namespace
}  // namespace fw
