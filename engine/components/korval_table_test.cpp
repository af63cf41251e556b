// The table component over the journal table on a real folder: reading and
// navigation, key search, ranges, Locate and Lookup, filters, master and
// detail, calculated fields, CopyOnAppend, BLOB image fields, and the
// maintenance calls.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <vector>

#include "engine/components/component_text.h"
#include "engine/components/korval_record_dataset.h"
#include "engine/components/korval_table.h"
#include "engine/components/query_params.h"
#include "engine/components/testing/journal_table_fixture.h"
#include "engine/cursor/core/cursor_values.h"
#include "engine/cursor/core/data_cursor.h"
#include "engine/cursor/maintenance/testing/old_format_tables.h"
#include "engine/cursor/order/cursor_navigation.h"
#include "engine/storage/errors/engine_error.h"
#include "platform/dataset/data_link.h"
#include "platform/dataset/field_kinds.h"
#include "platform/dataset/strings.h"

namespace korval {
namespace {

using fw::Variant;
using testing::Message;

class TableComponentTest : public testing::TJournalFixture {
protected:
  // Slips 1..5, lines 1..3 each; slip n is dated day 10 - n.
  std::unique_ptr<TKORVALTable> FilledJournal() {
    std::unique_ptr<TKORVALTable> table = NewTable();
    table->Open();
    for (int sno = 1; sno <= 5; ++sno) {
      for (int sub = 1; sub <= 3; ++sub) AppendLine(*table, sno, sub, 10 - sno);
    }
    return table;
  }
};

TEST_F(TableComponentTest, ReadsFieldsAndWalksThePrimaryKeyBothWays) {
  std::unique_ptr<TKORVALTable> table = FilledJournal();
  EXPECT_EQ(table->FieldCount(), 6);
  EXPECT_EQ(table->RecordCount(), 15);
  table->First();
  std::vector<std::pair<int, int>> forward;
  while (!table->Eof()) {
    forward.push_back({SNo(*table), SubNo(*table)});
    EXPECT_EQ(table->RecNo(), int(forward.size()));
    table->Next();
  }
  ASSERT_EQ(forward.size(), 15u);
  EXPECT_EQ(forward.front(), std::make_pair(1, 1));
  EXPECT_EQ(forward.back(), std::make_pair(5, 3));
  table->Last();
  EXPECT_EQ(SNo(*table), 5);
  table->MoveBy(-14);
  EXPECT_EQ(SNo(*table), 1);
  EXPECT_EQ(SubNo(*table), 1);
  EXPECT_EQ(table->FieldByName("tekiyou1")->AsString(), "摘要1");
  EXPECT_EQ(table->FieldByName("Lkingaku")->AsCurrency(), rtl::TCurrency::FromInt(1001));
  // The date round-trips through the engine's day numbers.
  EXPECT_EQ(table->FieldByName("hizuke")->AsDateTime(), rtl::EncodeDate(2026, 4, 9));

  // Bookmarks come back, and compare in key order.
  table->MoveBy(4);
  const fw::TBookmark second = table->Bookmark();
  table->Last();
  const fw::TBookmark last = table->Bookmark();
  EXPECT_LT(table->CompareBookmarks(second, last), 0);
  EXPECT_EQ(table->CompareBookmarks({}, {}), 0);
  EXPECT_EQ(table->CompareBookmarks(second, {}), -1);
  ASSERT_TRUE(table->BookmarkValid(second));
  table->GotoBookmark(second);
  EXPECT_EQ(SNo(*table), 2);
  EXPECT_EQ(SubNo(*table), 2);
  table->SetRecNo(7);
  EXPECT_EQ(SNo(*table), 3);
  EXPECT_EQ(SubNo(*table), 1);

  // The engine's record ID and hash of the record shown.
  const int32_t id = table->RecordID();
  const std::string hash = table->RecordHash();
  EXPECT_EQ(hash.size(), 32u);
  EXPECT_EQ(hash.find_first_not_of("0123456789ABCDEF"), std::string::npos);
  table->Next();
  EXPECT_NE(table->RecordID(), id);
  EXPECT_NE(table->RecordHash(), hash);
}

// While browsing, data fields read the active record straight; everywhere
// a read must give what the dataset's own GetFieldData gives: blank values,
// no record, a short buffer, and the states whose record is not the active
// one (edit, key editing, a filter's and a calculation's record).
TEST_F(TableComponentTest, FieldReadsGiveWhatTheDatasetGivesInEveryState) {
  std::unique_ptr<TKORVALTable> table = FilledJournal();
  table->Append();  // a line with only its key: four blank fields
  table->FieldByName("SNo")->SetAsInteger(6);
  table->FieldByName("Sub_No")->SetAsInteger(1);
  table->Post();
  const auto expectAsTheDataSet = [&](const std::string& where) {
    for (int i = 0; i < table->FieldCount(); ++i) {
      fw::TField& field = *table->Fields(i);
      SCOPED_TRACE(where + " " + field.FieldName());
      for (size_t size : {size_t(field.DataSize()), size_t{2}, size_t{0}}) {
        std::vector<uint8_t> read(size, 0xA5), asked(size, 0xA5);
        EXPECT_EQ(field.GetData(read), table->GetFieldData(field, asked));
        EXPECT_EQ(read, asked);
      }
    }
  };
  int rows = 0;
  for (table->First(); !table->Eof(); table->Next()) {
    expectAsTheDataSet("row " + std::to_string(++rows));
  }
  EXPECT_EQ(rows, 16);
  EXPECT_TRUE(table->FieldByName("Lkingaku")->IsNull());
  EXPECT_EQ(table->FieldByName("Lkingaku")->AsCurrency(), rtl::TCurrency());
  EXPECT_EQ(table->FieldByName("SNo")->AsInteger(), 6);

  // Editing reads the edited value, cancelling the stored one again.
  table->First();
  table->Edit();
  table->FieldByName("SNo")->SetAsInteger(99);
  table->FieldByName("Lkingaku")->Clear();
  EXPECT_EQ(table->FieldByName("SNo")->AsInteger(), 99);
  EXPECT_TRUE(table->FieldByName("Lkingaku")->IsNull());
  expectAsTheDataSet("edit");
  table->Cancel();
  EXPECT_EQ(table->FieldByName("SNo")->AsInteger(), 1);
  EXPECT_EQ(table->FieldByName("Lkingaku")->AsCurrency(), rtl::TCurrency::FromInt(1001));

  // Key editing reads the key buffer.
  table->SetKey();
  table->FieldByName("SNo")->SetAsInteger(4);
  EXPECT_EQ(table->FieldByName("SNo")->AsInteger(), 4);
  table->Cancel();
  EXPECT_EQ(table->FieldByName("SNo")->AsInteger(), 1);

  // A filter handler reads the record it is asked about.
  std::vector<int> seen;
  table->SetOnFilterRecordValue([&](fw::TDataSet& dataSet, bool& accept) {
    seen.push_back(dataSet.FieldByName("SNo")->AsInteger());
    accept = dataSet.FieldByName("Sub_No")->AsInteger() == 2;
  });
  table->SetFilteredValue(true);
  table->First();
  EXPECT_EQ(table->FieldByName("SNo")->AsInteger(), 1);
  EXPECT_EQ(table->FieldByName("Sub_No")->AsInteger(), 2);
  table->Next();
  EXPECT_EQ(table->FieldByName("SNo")->AsInteger(), 2);
  EXPECT_GE(seen.size(), 3u);
  table->SetFilteredValue(false);
  table->SetOnFilterRecordValue(nullptr);

  // No record in the range: every field blank.
  table->SetRange({Variant(7)}, {Variant(8)});
  EXPECT_TRUE(table->IsEmpty());
  expectAsTheDataSet("empty range");
  EXPECT_TRUE(table->FieldByName("SNo")->IsNull());
  EXPECT_EQ(table->FieldByName("SNo")->AsInteger(), 0);
  table->CancelRange();

  // Cached updates read the cache's records.
  table->BeginCachedUpdates();
  table->First();
  table->Edit();
  table->FieldByName("Lkingaku")->SetAsInteger(5);
  table->Post();
  EXPECT_EQ(table->FieldByName("Lkingaku")->AsCurrency(), rtl::TCurrency::FromInt(5));
  expectAsTheDataSet("cached");
  table->CancelCachedUpdates();
  table->First();
  EXPECT_EQ(table->FieldByName("Lkingaku")->AsCurrency(), rtl::TCurrency::FromInt(1001));
}

// Records are fetched without their numbers; RecNo finds each when asked,
// for any row of a window a grid shows, and the walk goes on from where the
// window ends whatever row was asked last.
TEST_F(TableComponentTest, RecNoOfEveryRowOfAWindow) {
  std::unique_ptr<TKORVALTable> table = FilledJournal();
  fw::TDataSource source;
  source.SetDataSet(table.get());
  fw::TDataLink link;
  link.SetDataSource(&source);
  link.SetBufferCount(4);
  // Line (s, n) is the record numbered 3 (s - 1) + n in key order.
  auto checkWindow = [&](const char* where) {
    const int active = link.ActiveRecord();
    for (int pass = 0; pass < 2; ++pass) {
      for (int row = link.RecordCount() - 1; row >= 0; row -= 2) {
        link.SetActiveRecord(row);
        EXPECT_EQ(table->RecNo(), 3 * (SNo(*table) - 1) + SubNo(*table)) << where << " row " << row;
      }
      for (int row = 0; row < link.RecordCount(); row += 2) {
        link.SetActiveRecord(row);
        EXPECT_EQ(table->RecNo(), 3 * (SNo(*table) - 1) + SubNo(*table)) << where << " row " << row;
      }
    }
    link.SetActiveRecord(active);
  };
  table->First();
  ASSERT_EQ(link.RecordCount(), 4);
  checkWindow("first");
  table->MoveBy(5);
  EXPECT_EQ(table->RecNo(), 6);
  checkWindow("after 5");
  table->Next();
  EXPECT_EQ(SNo(*table), 3);
  EXPECT_EQ(SubNo(*table), 1);
  EXPECT_EQ(table->RecNo(), 7);
  table->Last();
  EXPECT_EQ(table->RecNo(), 15);
  checkWindow("last");
  table->Prior();
  EXPECT_EQ(table->RecNo(), 14);
}

TEST_F(TableComponentTest, FindKeyFindNearestAndTheDateIndex) {
  std::unique_ptr<TKORVALTable> table = FilledJournal();
  ASSERT_TRUE(table->FindKey({Variant(3), Variant(2)}));
  EXPECT_EQ(SNo(*table), 3);
  EXPECT_EQ(SubNo(*table), 2);
  // One value on a two-field index: the first line of the slip.
  ASSERT_TRUE(table->FindKey({Variant(4)}));
  EXPECT_EQ(SubNo(*table), 1);
  // A missing key leaves the dataset where it was.
  EXPECT_FALSE(table->FindKey({Variant(9)}));
  EXPECT_EQ(SNo(*table), 4);
  table->FindNearest({Variant(2), Variant(9)});
  EXPECT_EQ(SNo(*table), 3);
  EXPECT_EQ(SubNo(*table), 1);
  EXPECT_EQ(Message([&] {
              table->FindKey({Variant(1), Variant(1), Variant(1), Variant(1)});
            }),
            "Field index out of range");

  // The date order: slip 5 (day 5) comes first.
  table->SetIndexName("hizuke");
  EXPECT_EQ(SNo(*table), 3);  // the index switch keeps the record
  table->First();
  EXPECT_EQ(SNo(*table), 5);
  ASSERT_TRUE(table->FindKey({Variant(rtl::EncodeDate(2026, 4, 7))}));
  EXPECT_EQ(SNo(*table), 3);
  table->SetIndexFieldNames("SNo;Sub_No");
  table->First();
  EXPECT_EQ(SNo(*table), 1);
  EXPECT_EQ(table->IndexName(), "");
  EXPECT_EQ(table->IndexFieldNames(), "SNo;Sub_No");
}

TEST_F(TableComponentTest, SetRangeOnTheJournalAndCancelRange) {
  std::unique_ptr<TKORVALTable> table = FilledJournal();
  table->SetRange({Variant(2)}, {Variant(3)});
  EXPECT_TRUE(table->Ranged());
  EXPECT_EQ(table->RecordCount(), 6);
  EXPECT_EQ(SNo(*table), 2);
  table->Last();
  EXPECT_EQ(SNo(*table), 3);
  EXPECT_EQ(SubNo(*table), 3);
  // The same range again does not move.
  table->Prior();
  table->SetRange({Variant(2)}, {Variant(3)});
  EXPECT_EQ(SubNo(*table), 2);
  // An open end.
  table->SetRange({Variant(4)}, {});
  EXPECT_EQ(table->RecordCount(), 6);
  table->SetIndexName("hizuke");
  EXPECT_FALSE(table->Ranged());
  table->SetRange({Variant(rtl::EncodeDate(2026, 4, 6))}, {Variant(rtl::EncodeDate(2026, 4, 8))});
  EXPECT_EQ(table->RecordCount(), 9);
  EXPECT_EQ(SNo(*table), 4);
  table->CancelRange();
  EXPECT_FALSE(table->Ranged());
  EXPECT_EQ(table->RecordCount(), 15);
}

TEST_F(TableComponentTest, LocateLookupAndFilters) {
  std::unique_ptr<TKORVALTable> table = FilledJournal();
  ASSERT_TRUE(table->Locate("SNo;Sub_No", fw::VarArrayOf({4, 3}), {}));
  EXPECT_EQ(SNo(*table), 4);
  EXPECT_EQ(SubNo(*table), 3);
  ASSERT_TRUE(table->Locate("Lcode", Variant("12"), {}));
  EXPECT_EQ(SubNo(*table), 2);
  EXPECT_FALSE(table->Locate("Lcode", Variant("19"), {}));
  EXPECT_EQ(SubNo(*table), 2);
  ASSERT_TRUE(table->Locate("tekiyou1", Variant("摘要"), {.loPartialKey = true}));
  EXPECT_EQ(SNo(*table), 1);
  EXPECT_EQ(Message([&] { table->Locate("", Variant(1), {}); }), "No fields specified for locate");

  const int before = SNo(*table);
  EXPECT_EQ(table->Lookup("SNo;Sub_No", fw::VarArrayOf({5, 1}), "tekiyou1").AsString(), "摘要5");
  EXPECT_TRUE(table->Lookup("SNo", Variant(8), "tekiyou1").IsNull());
  EXPECT_EQ(SNo(*table), before);

  // A filtered RecordCount counts only matching rows.
  table->SetFilter("Sub_No<=2");
  EXPECT_EQ(table->RecordCount(), 15);  // not filtered yet
  table->SetFilteredValue(true);
  EXPECT_EQ(table->RecordCount(), 10);
  EXPECT_EQ(table->FilterRecordCount(), 10);
  int seen = 0;
  for (table->First(); !table->Eof(); table->Next()) {
    EXPECT_LE(SubNo(*table), 2);
    ++seen;
  }
  EXPECT_EQ(seen, 10);
  table->SetFilter("SNo=3");
  EXPECT_EQ(table->RecordCount(), 3);
  EXPECT_EQ(SNo(*table), 3);
  // A text that does not parse leaves the filter in place.
  EXPECT_NE(Message([&] { table->SetFilter("SNo=="); }), "");
  EXPECT_EQ(table->RecordCount(), 3);
  table->SetFilteredValue(false);
  EXPECT_EQ(table->RecordCount(), 15);

  // FindFirst searches with the filter text while showing every record.
  table->SetFilter("Sub_No=3");
  ASSERT_TRUE(table->FindFirst());
  EXPECT_EQ(SNo(*table), 1);
  EXPECT_EQ(SubNo(*table), 3);
  ASSERT_TRUE(table->FindNext());
  EXPECT_EQ(SNo(*table), 2);
  EXPECT_EQ(table->RecordCount(), 15);
}

TEST_F(TableComponentTest, EditsDeletesAndCopyOnAppend) {
  std::unique_ptr<TKORVALTable> table = FilledJournal();
  ASSERT_TRUE(table->FindKey({Variant(2), Variant(2)}));
  table->Edit();
  table->FieldByName("tekiyou1")->SetAsString("直した");
  EXPECT_EQ(table->FieldByName("tekiyou1")->OldValue().AsString(), "摘要2");
  table->Post();
  EXPECT_EQ(table->FieldByName("tekiyou1")->AsString(), "直した");
  table->Edit();
  table->FieldByName("tekiyou1")->SetAsString("取り消す");
  table->Cancel();
  EXPECT_EQ(table->FieldByName("tekiyou1")->AsString(), "直した");

  table->Delete();
  EXPECT_EQ(table->RecordCount(), 14);
  EXPECT_EQ(SNo(*table), 2);
  EXPECT_EQ(SubNo(*table), 3);
  EXPECT_FALSE(table->FindKey({Variant(2), Variant(2)}));

  // A key violation leaves the dataset editing, nothing written.
  table->Append();
  FillLine(*table, 1, 1, 1);
  EXPECT_THROW(table->Post(), EKORVALEngineError);
  EXPECT_EQ(table->State(), fw::TDataSetState::dsInsert);
  table->Cancel();
  EXPECT_EQ(table->RecordCount(), 14);

  table->SetCopyOnAppend(true);
  ASSERT_TRUE(table->FindKey({Variant(4), Variant(1)}));
  table->Append();
  EXPECT_EQ(table->FieldByName("tekiyou1")->AsString(), "摘要4");
  table->FieldByName("Sub_No")->SetAsInteger(4);
  table->Post();
  EXPECT_EQ(SNo(*table), 4);
  EXPECT_EQ(SubNo(*table), 4);
  EXPECT_EQ(table->FieldByName("Lkingaku")->AsInteger(), 4001);

  // Closed in insert state: the new record is dropped.
  table->Append();
  FillLine(*table, 9, 9, 9);
  table->Close();
  table->Open();
  EXPECT_EQ(table->RecordCount(), 15);
  EXPECT_FALSE(table->FindKey({Variant(9)}));
}

// A post of an appended record does not first move the cursor to the
// table's end: the dataset still shows the record where its key puts it,
// with its neighbours around it, and after a failed post Cancel still
// shows the table's last record.
TEST_F(TableComponentTest, AnAppendedRecordIsShownWhereItsKeyPutsIt) {
  std::unique_ptr<TKORVALTable> table = FilledJournal();
  fw::TDataSource source;
  source.SetDataSet(table.get());
  fw::TDataLink link;
  link.SetDataSource(&source);
  link.SetBufferCount(3);
  table->First();
  table->Append();
  FillLine(*table, 3, 5, 7);
  table->Post();
  EXPECT_EQ(SNo(*table), 3);
  EXPECT_EQ(SubNo(*table), 5);
  EXPECT_EQ(table->FieldByName("Lkingaku")->AsInteger(), 3005);
  EXPECT_EQ(table->RecNo(), 10);
  EXPECT_EQ(table->RecordCount(), 16);
  EXPECT_EQ(link.RecordCount(), 3);
  table->Next();
  EXPECT_EQ(SNo(*table), 4);
  EXPECT_EQ(SubNo(*table), 1);
  table->MoveBy(-2);
  EXPECT_EQ(SNo(*table), 3);
  EXPECT_EQ(SubNo(*table), 3);

  table->First();
  table->Append();
  FillLine(*table, 2, 2, 8);
  EXPECT_THROW(table->Post(), EKORVALEngineError);
  table->Cancel();
  EXPECT_EQ(SNo(*table), 5);
  EXPECT_EQ(SubNo(*table), 3);
  EXPECT_EQ(table->RecordCount(), 16);

  // Into an empty table, also while another dataset is open on it.
  std::unique_ptr<TKORVALTable> fresh = NewTable("fresh");
  CreateJournal(*fresh);
  std::unique_ptr<TKORVALTable> other = NewTable("fresh");
  other->Open();
  fresh->Open();
  for (const int sno : {2, 1}) AppendLine(*fresh, sno, 1, 1);
  EXPECT_EQ(SNo(*fresh), 1);
  EXPECT_EQ(fresh->RecNo(), 1);
  fresh->Next();
  EXPECT_EQ(SNo(*fresh), 2);
  other->Refresh();
  EXPECT_EQ(other->RecordCount(), 2);
}

TEST_F(TableComponentTest, CalculatedAndLookupFieldsReadBlankOutsideTheStatesThatFillThem) {
  // An account table the lines look their account name up in.
  {
    std::unique_ptr<TKORVALTable> accounts = NewTable("kamoku");
    accounts->TableFieldDefs().Add("code", fw::TFieldType::ftString, 5);
    accounts->TableFieldDefs().Add("name", fw::TFieldType::ftString, 40);
    accounts->IndexDefs().Add("", "code", fw::ixPrimary);
    accounts->CreateTable();
    accounts->Open();
    for (const auto& [code, name] : {std::pair{"11", "現金"}, std::pair{"12", "普通預金"}}) {
      accounts->Append();
      accounts->FieldByName("code")->SetAsString(code);
      accounts->FieldByName("name")->SetAsString(name);
      accounts->Post();
    }
  }
  std::unique_ptr<TKORVALTable> accounts = NewTable("kamoku");
  accounts->Open();
  std::unique_ptr<TKORVALTable> table = FilledJournal();
  table->Close();
  table->ReadFieldDefs();
  fw::TComponent owner;
  for (int i = 0; i < table->FieldDefs().Count(); ++i)
    table->FieldDefs().Items(i)->CreateField(owner);
  auto* name = fw::TComponent::Create<fw::TStringField>(owner);
  name->SetFieldName("AccountName");
  name->SetSize(40);
  name->SetFieldKind(fw::TFieldKind::fkLookup);
  name->SetLookupDataSet(accounts.get());
  name->SetKeyFields("Lcode");
  name->SetLookupKeyFields("code");
  name->SetLookupResultField("name");
  name->SetDataSet(table.get());
  auto* doubled = fw::TComponent::Create<fw::TIntegerField>(owner);
  doubled->SetFieldName("Doubled");
  doubled->SetFieldKind(fw::TFieldKind::fkCalculated);
  doubled->SetDataSet(table.get());
  int calcRecNo = 0;
  table->OnCalcFields = [&](fw::TDataSet& dataSet) {
    calcRecNo = dataSet.RecNo();
    doubled->SetAsInteger(dataSet.FieldByName("Sub_No")->AsInteger() * 2);
  };
  table->Open();
  ASSERT_TRUE(table->FindKey({Variant(3), Variant(2)}));
  EXPECT_EQ(name->AsString(), "普通預金");
  EXPECT_EQ(doubled->AsInteger(), 4);
  EXPECT_EQ(calcRecNo, 8);
  table->Next();
  EXPECT_TRUE(name->IsNull());  // account "13" does not exist
  EXPECT_EQ(doubled->AsInteger(), 6);

  // While a filter handler judges a record, and while a key is edited, the
  // calculated area holds nothing: the fields read blank.
  bool sawBlank = true;
  table->SetOnFilterRecordValue([&](fw::TDataSet&, bool& accept) {
    sawBlank = sawBlank && doubled->IsNull() && name->IsNull();
    accept = true;
  });
  table->SetFilteredValue(true);
  EXPECT_TRUE(sawBlank);
  table->SetFilteredValue(false);
  table->SetKey();
  EXPECT_TRUE(doubled->IsNull());
  EXPECT_TRUE(name->IsNull());
  table->Cancel();
  EXPECT_EQ(doubled->AsInteger(), 2);  // switching the filter went to the first line
  table->Close();
}

TEST_F(TableComponentTest, MasterAndDetailFollowTheMasterRecord) {
  {
    std::unique_ptr<TKORVALTable> slips = NewTable("denpyou2");
    slips->TableFieldDefs().Add("SNo", fw::TFieldType::ftInteger);
    slips->TableFieldDefs().Add("Tekiyou", fw::TFieldType::ftString, 20);
    slips->IndexDefs().Add("", "SNo", fw::ixPrimary);
    slips->CreateTable();
    slips->Open();
    for (int sno = 1; sno <= 5; ++sno) {
      slips->Append();
      slips->FieldByName("SNo")->SetAsInteger(sno);
      slips->Post();
    }
  }
  std::unique_ptr<TKORVALTable> lines = FilledJournal();
  lines->Close();
  std::unique_ptr<TKORVALTable> slips = NewTable("denpyou2");
  slips->Open();
  fw::TDataSource source;
  source.SetDataSet(slips.get());
  lines->SetMasterSource(&source);
  lines->SetMasterFields("SNo");
  lines->Open();
  EXPECT_EQ(lines->RecordCount(), 3);
  EXPECT_EQ(SNo(*lines), 1);
  slips->Next();
  EXPECT_EQ(lines->RecordCount(), 3);
  EXPECT_EQ(SNo(*lines), 2);
  // A new detail line takes the master's key.
  lines->Append();
  lines->FieldByName("Sub_No")->SetAsInteger(4);
  lines->Post();
  EXPECT_EQ(SNo(*lines), 2);
  EXPECT_EQ(lines->RecordCount(), 4);
  slips->Last();
  EXPECT_EQ(SNo(*lines), 5);
  fw::TDataSource own;
  own.SetDataSet(lines.get());
  EXPECT_EQ(Message([&] { lines->SetMasterSource(&own); }), "Circular data links are not allowed");

  // The link's fields: the master's named fields and those of the detail's
  // current index.
  std::vector<fw::TField*> master{nullptr}, detail{nullptr};
  lines->GetDetailLinkFields(master, detail);
  EXPECT_EQ(master, std::vector<fw::TField*>{slips->FieldByName("SNo")});
  EXPECT_EQ(detail, lines->GetFieldList("SNo;Sub_No"));
  lines->SetMasterSource(nullptr);
  struct Case {
    const char* indexName;
    const char* indexFieldNames;
    const char* expected;
  };
  for (const Case& c : {Case{"hizuke", "", "hizuke;SNo;Sub_No"},
                        Case{"", "hizuke", "hizuke;SNo;Sub_No"}, Case{"", "", "SNo;Sub_No"}}) {
    if (*c.indexName != 0)
      lines->SetIndexName(c.indexName);
    else
      lines->SetIndexFieldNames(c.indexFieldNames);
    lines->GetDetailLinkFields(master, detail);
    EXPECT_TRUE(master.empty()) << c.expected;
    EXPECT_EQ(detail, lines->GetFieldList(c.expected)) << c.indexName << c.indexFieldNames;
  }

  // GotoCurrent moves to the record another table of the same table shows.
  std::unique_ptr<TKORVALTable> other = NewTable("DENPYOU1.dat");
  other->Open();
  other->Last();
  std::unique_ptr<TKORVALTable> same = NewTable();
  same->Open();
  same->GotoCurrent(*other);
  EXPECT_EQ(SNo(*same), 5);
  EXPECT_EQ(SubNo(*same), 3);
}

TEST_F(TableComponentTest, BlobImageFields) {
  {
    std::unique_ptr<TKORVALTable> head = NewTable("Head");
    head->TableFieldDefs().Add("法人名", fw::TFieldType::ftString, 100);
    for (int i = 1; i <= 5; ++i) {
      head->TableFieldDefs().Add("image" + std::to_string(i), fw::TFieldType::ftBlob);
    }
    head->CreateTable();
  }
  std::unique_ptr<TKORVALTable> head = NewTable("Head");
  head->Open();
  head->Append();
  head->FieldByName("法人名")->SetAsString("みつばち");
  std::vector<std::vector<uint8_t>> seals;
  for (int i = 1; i <= 5; ++i) {
    std::vector<uint8_t> seal(size_t(700 * i));
    for (size_t b = 0; b < seal.size(); ++b) seal[b] = uint8_t(b * 7 + size_t(i));
    seals.push_back(seal);
    head->FieldByName("image" + std::to_string(i))->SetAsBytes(seal);
  }
  head->Post();
  head->Close();
  head->Open();
  for (int i = 1; i <= 5; ++i) {
    EXPECT_EQ(head->FieldByName("image" + std::to_string(i))->AsBytes(), seals[size_t(i - 1)]);
  }
  // Replacing one picture; a second stream in the same edit continues on the
  // open BLOB.
  head->Edit();
  {
    auto stream =
        head->CreateBlobStream(*head->FieldByName("image2"), fw::TBlobStreamMode::bmWrite);
    const std::vector<uint8_t> part{1, 2, 3};
    stream->Write(part);
  }
  {
    auto stream =
        head->CreateBlobStream(*head->FieldByName("image2"), fw::TBlobStreamMode::bmReadWrite);
    EXPECT_EQ(stream->Size(), 3);
    stream->Seek(0, fw::TSeekOrigin::soEnd);
    const std::vector<uint8_t> more{4};
    stream->Write(more);
  }
  head->Post();
  EXPECT_EQ(head->FieldByName("image2")->AsBytes(), (std::vector<uint8_t>{1, 2, 3, 4}));
  EXPECT_EQ(head->FieldByName("image3")->AsBytes(), seals[2]);
  // Writing outside an edit is refused.
  EXPECT_EQ(Message([&] {
              head->CreateBlobStream(*head->FieldByName("image1"), fw::TBlobStreamMode::bmWrite);
            }),
            "Dataset is not in edit or insert mode");
  // A cancelled change leaves the stored picture.
  head->Edit();
  head->FieldByName("image1")->SetAsBytes(std::vector<uint8_t>{9});
  head->Cancel();
  EXPECT_EQ(head->FieldByName("image1")->AsBytes(), seals[0]);
}

TEST_F(TableComponentTest, MaintenanceThroughTheComponent) {
  std::unique_ptr<TKORVALTable> table = FilledJournal();
  table->Close();
  EXPECT_TRUE(table->Exists());
  EXPECT_FALSE(NewTable("nothing")->Exists());
  std::unique_ptr<TKORVALTable> again = NewTable();
  again->TableFieldDefs().Add("X", fw::TFieldType::ftInteger);
  EXPECT_NE(Message([&] { again->CreateTable(); }).find("already exists"), std::string::npos);

  // Definitions read back from the table.
  table->UpdateIndexDefs();
  ASSERT_EQ(table->IndexDefs().Count(), 2);
  EXPECT_EQ(table->IndexDefs().Items(0)->Fields(), "SNo;Sub_No");
  EXPECT_EQ(table->IndexDefs().Items(1)->Name(), "hizuke");
  EXPECT_EQ(table->IndexDefs().Items(1)->Fields(), "hizuke;SNo;Sub_No");
  EXPECT_EQ(table->Info().VersionNum(), "4.00");
  EXPECT_EQ(table->Info().UserMajorVersion(), 1);
  table->AddIndex("code", "Lcode;SNo", 0);
  table->UpdateIndexDefs();
  ASSERT_EQ(table->IndexDefs().Count(), 3);
  EXPECT_EQ(table->IndexDefs().Items(2)->Fields(), "Lcode;SNo");
  table->SetIndexName("code");
  table->Open();
  EXPECT_EQ(table->FieldByName("Lcode")->AsString(), "11");
  EXPECT_EQ(table->RecordCount(), 15);
  table->Close();
  table->SetIndexName("");
  table->Maintenance().DeleteIndex("code");
  table->UpdateIndexDefs();
  EXPECT_EQ(table->IndexDefs().Count(), 2);
  table->ReadFieldDefs();
  ASSERT_EQ(table->TableFieldDefs().Count(), 6);
  EXPECT_EQ(table->TableFieldDefs().Items(5)->Size(), 40);

  std::vector<int> optimized;
  table->OnOptimizeProgress = [&](fw::TDataSet&, uint16_t percent) {
    optimized.push_back(percent);
  };
  EXPECT_EQ(table->OptimizeTable("hizuke"), 15);
  ASSERT_FALSE(optimized.empty());
  EXPECT_EQ(optimized.back(), 100);
  EXPECT_TRUE(table->RepairTable());
  std::vector<std::string> steps;
  std::vector<std::string> lines;
  table->OnVerifyProgress = [&](fw::TDataSet& sender, const std::string& step, uint16_t) {
    EXPECT_EQ(&sender, table.get());
    steps.push_back(step);
  };
  table->OnVerifyLog = [&](fw::TDataSet&, const std::string& line) { lines.push_back(line); };
  EXPECT_TRUE(table->Maintenance().VerifyTable());
  EXPECT_FALSE(steps.empty());
  for (const std::string& line : lines) EXPECT_EQ(line.find("error"), std::string::npos) << line;
  table->RenameTable("journal2");
  EXPECT_EQ(table->TableName(), "journal2");
  EXPECT_FALSE(NewTable()->Exists());
  table->SetExclusive(true);  // emptying needs the table to itself
  table->Open();
  EXPECT_EQ(table->RecordCount(), 15);
  table->EmptyTable();
  EXPECT_TRUE(table->Active());
  EXPECT_EQ(table->RecordCount(), 0);
  EXPECT_TRUE(table->IsEmpty());
  EXPECT_TRUE(table->FieldByName("SNo")->IsNull());
  table->Close();
  table->DeleteTable();
  EXPECT_FALSE(table->Exists());
}

TEST_F(TableComponentTest, TableNameWithAPathNamesTheDatabase) {
  TKORVALTable table;
  table.SetTableName("/home/u/books/denpyou1");
  EXPECT_EQ(table.DatabaseName(), "\\home\\u\\books\\");
  EXPECT_EQ(table.TableName(), "denpyou1");
  EXPECT_EQ(Message([&] { TKORVALTable().Open(); }), "Missing table name");
}

}  // namespace
}  // namespace korval

namespace korval {
namespace {

TEST_F(TableComponentTest, RecordDataSetShowsOneEngineRecord) {
  std::unique_ptr<TKORVALTable> table = FilledJournal();
  ASSERT_TRUE(table->FindKey({Variant(2), Variant(3)}));
  TDataCursor& cursor = *table->Handle();
  std::vector<uint8_t> record(cursor.RecordSize());
  ASSERT_EQ(cursor.Navigation().GetCurrentRecord(record.data()), 0);
  const std::vector<uint8_t> old = record;

  TKORVALRecordDataSet single;
  single.Bind(&cursor, 6, false, record.data(), old.data());
  EXPECT_EQ(single.RecordCount(), 1);
  EXPECT_EQ(single.RecNo(), 6);
  EXPECT_EQ(single.FieldByName("SNo")->AsInteger(), 2);
  EXPECT_EQ(single.FieldByName("tekiyou1")->AsString(), "摘要2");
  single.Next();
  EXPECT_TRUE(single.Eof());
  single.First();
  single.Prior();
  EXPECT_TRUE(single.Bof());
  EXPECT_EQ(Message([&] { single.FieldByName("tekiyou1")->SetAsString("x"); }),
            "Dataset is not in edit or insert mode");

  // A change goes straight into the engine's record; the old values stay.
  single.Edit();
  single.FieldByName("tekiyou1")->SetAsString("トリガー");
  EXPECT_EQ(single.FieldByName("tekiyou1")->OldValue().AsString(), "摘要2");
  single.Post();
  uint8_t text[41] = {};
  bool blank = true;
  cursor.Values().GetField(6, record.data(), text, blank);
  EXPECT_FALSE(blank);
  EXPECT_EQ(FromEngineText(reinterpret_cast<const char*>(text)), "トリガー");

  // Bound again to another record.
  std::vector<uint8_t> other(cursor.RecordSize());
  table->Next();
  ASSERT_EQ(cursor.Navigation().GetCurrentRecord(other.data()), 0);
  single.Bind(&cursor, 7, false, other.data(), nullptr);
  EXPECT_EQ(single.FieldByName("SNo")->AsInteger(), 3);
  EXPECT_TRUE(single.FieldByName("SNo")->OldValue().IsNull());
}

}  // namespace
}  // namespace korval

namespace korval {
namespace {

TEST_F(TableComponentTest, TextImportExportAndStreamsThroughTheTable) {
  std::unique_ptr<TKORVALTable> table = FilledJournal();
  const std::string file = FFolder.Native("仕訳.csv");
  TTextTransferSettings settings;
  settings.Headers = true;
  int exported = 0;
  table->OnExportProgress = [&](fw::TDataSet&, uint16_t percent) { exported = percent; };
  EXPECT_EQ(table->ExportTable(file, settings), 15);
  EXPECT_EQ(exported, 100);
  EXPECT_TRUE(table->Active());
  table->Close();

  // Into an emptied table, by the header row's names, while closed.
  std::unique_ptr<TKORVALTable> copy = NewTable();
  copy->SetExclusive(true);
  copy->Open();
  copy->EmptyTable();
  copy->Close();
  EXPECT_EQ(copy->ImportTable(file, settings), 15);
  copy->Open();
  EXPECT_EQ(copy->RecordCount(), 15);
  ASSERT_TRUE(copy->FindKey({Variant(4), Variant(2)}));
  EXPECT_EQ(copy->FieldByName("tekiyou1")->AsString(), "摘要4");
  EXPECT_EQ(copy->FieldByName("Lkingaku")->AsInteger(), 4002);
  EXPECT_EQ(copy->FieldByName("hizuke")->AsDateTime(), rtl::EncodeDate(2026, 4, 6));

  // The engine's stream of the table, back into the emptied table.
  fw::TMemoryStream stream;
  copy->SaveToStream(stream);
  EXPECT_GT(stream.Size(), 0);
  copy->EmptyTable();
  EXPECT_TRUE(copy->IsEmpty());
  copy->LoadFromStream(stream);
  EXPECT_EQ(copy->RecordCount(), 15);
  copy->First();
  EXPECT_EQ(SNo(*copy), 1);
  EXPECT_EQ(copy->FieldByName("tekiyou1")->AsString(), "摘要1");
}

}  // namespace
}  // namespace korval

namespace korval {
namespace {

TEST_F(TableComponentTest, UpgradeTableBringsAnOlderTableToTheCurrentFormat) {
  testing::TOldJournalSpec spec;
  spec.Version = 5;
  spec.Rows = testing::OldJournalRows(20);
  const testing::TOldTableBytes old = testing::MakeOldJournalTable(spec);
  const auto write = [&](const char* name, const std::string& bytes) {
    std::ofstream(FFolder.Native(std::string("data/") + name), std::ios::binary) << bytes;
  };
  write("t.dat", old.Data);
  write("t.idx", old.Index);
  write("t.blb", old.Blob);
  std::unique_ptr<TKORVALTable> table = NewTable("t");
  EXPECT_EQ(table->Info().VersionNum(), "3.00");
  EXPECT_THROW(table->Open(), EKORVALEngineError);  // the old format is refused
  std::vector<std::string> lines;
  table->OnUpgradeLog = [&](fw::TDataSet&, const std::string& line) { lines.push_back(line); };
  table->UpgradeTable();
  ASSERT_FALSE(lines.empty());
  EXPECT_NE(lines.back().find("completed"), std::string::npos) << lines.back();
  EXPECT_EQ(table->Info().VersionNum(), "4.00");
  table->Open();
  EXPECT_EQ(table->RecordCount(), 16);  // every fifth record was deleted
  table->Close();
  EXPECT_TRUE(table->Maintenance().VerifyTable());
}

}  // namespace
}  // namespace korval

namespace korval {
namespace {

TEST_F(TableComponentTest, CachedUpdatesApplyOrCancelAndTheRangeComesBack) {
  std::unique_ptr<TKORVALTable> table = FilledJournal();
  table->SetRange({Variant(2)}, {Variant(3)});
  table->BeginCachedUpdates();
  EXPECT_TRUE(table->CachingUpdates());
  EXPECT_EQ(table->RecordCount(), 6);
  ASSERT_TRUE(table->Locate("SNo;Sub_No", fw::VarArrayOf({2, 2}), {}));
  table->Edit();
  table->FieldByName("tekiyou1")->SetAsString("キャッシュ");
  table->Post();
  ASSERT_TRUE(table->Locate("SNo;Sub_No", fw::VarArrayOf({3, 1}), {}));
  table->Delete();
  table->Append();
  FillLine(*table, 3, 7, 1);
  table->Post();
  EXPECT_EQ(table->RecordCount(), 6);
  // Nothing reached the table yet.
  std::unique_ptr<TKORVALTable> other = NewTable();
  other->Open();
  ASSERT_TRUE(other->FindKey({Variant(2), Variant(2)}));
  EXPECT_EQ(other->FieldByName("tekiyou1")->AsString(), "摘要2");
  table->ApplyCachedUpdates();
  EXPECT_FALSE(table->CachingUpdates());
  EXPECT_TRUE(table->Ranged());
  EXPECT_EQ(table->RecordCount(), 6);
  other->Refresh();
  ASSERT_TRUE(other->FindKey({Variant(2), Variant(2)}));
  EXPECT_EQ(other->FieldByName("tekiyou1")->AsString(), "キャッシュ");
  EXPECT_FALSE(other->FindKey({Variant(3), Variant(1)}));
  EXPECT_TRUE(other->FindKey({Variant(3), Variant(7)}));

  // Cancelled: the table is as it was.
  table->BeginCachedUpdates();
  table->First();
  table->Delete();
  table->CancelCachedUpdates();
  EXPECT_EQ(table->RecordCount(), 6);

  // A record changed under the cache: the handler sees it and skips it.
  table->BeginCachedUpdates();
  ASSERT_TRUE(table->Locate("SNo;Sub_No", fw::VarArrayOf({2, 1}), {}));
  table->Edit();
  table->FieldByName("tekiyou1")->SetAsString("遅い");
  table->Post();
  ASSERT_TRUE(other->FindKey({Variant(2), Variant(1)}));
  other->Edit();
  other->FieldByName("tekiyou1")->SetAsString("早い");
  other->Post();
  std::vector<TUpdateType> seen;
  table->OnCachedUpdateError = [&](TKORVALDataSet&, TKORVALRecordDataSet& record,
                                   const std::exception&, TUpdateType type, TUpdateAction& action) {
    EXPECT_EQ(record.FieldByName("tekiyou1")->AsString(), "遅い");
    seen.push_back(type);
    action = TUpdateAction::uaSkip;
  };
  table->ApplyCachedUpdates();
  EXPECT_EQ(seen, std::vector<TUpdateType>{TUpdateType::utUpdate});
  other->Refresh();
  ASSERT_TRUE(other->FindKey({Variant(2), Variant(1)}));
  EXPECT_EQ(other->FieldByName("tekiyou1")->AsString(), "早い");
}

}  // namespace
}  // namespace korval

namespace korval {
namespace {

TEST_F(TableComponentTest, AlterTableKeepsValuesByFieldNumberAndReportsLosses) {
  std::unique_ptr<TKORVALTable> table = FilledJournal();
  table->Close();
  table->ReadFieldDefs();
  table->UpdateIndexDefs();
  // Lcode goes, "memo" is new and comes last; the others keep their numbers.
  table->TableFieldDefs().Delete(3);
  table->TableFieldDefs().Add("memo", fw::TFieldType::ftString, 20);
  std::vector<TDataLossCause> losses;
  table->OnDataLost = [&](fw::TDataSet&, TDataLossCause cause, const std::string&, bool&,
                          bool& stopAsking) {
    losses.push_back(cause);
    stopAsking = true;
  };
  std::vector<int> progress;
  table->OnAlterProgress = [&](fw::TDataSet&, uint16_t percent) { progress.push_back(percent); };
  TTableProperties properties;
  properties.UserMajorVersion = 3;
  table->Maintenance().AlterTable(properties, true);
  EXPECT_EQ(losses, std::vector<TDataLossCause>{TDataLossCause::dlFieldDeletion});
  ASSERT_FALSE(progress.empty());
  EXPECT_EQ(progress.back(), 100);
  EXPECT_EQ(table->Info().UserMajorVersion(), 3);

  table->SetIndexName("hizuke");
  table->Open();
  EXPECT_EQ(table->FieldCount(), 6);
  EXPECT_EQ(table->FindField("Lcode"), nullptr);
  EXPECT_EQ(table->RecordCount(), 15);
  table->First();  // slip 5 has the earliest date
  EXPECT_EQ(SNo(*table), 5);
  EXPECT_EQ(table->FieldByName("Lkingaku")->AsCurrency(), rtl::TCurrency::FromInt(5001));
  EXPECT_EQ(table->FieldByName("tekiyou1")->AsString(), "摘要5");
  EXPECT_TRUE(table->FieldByName("memo")->IsNull());
  table->Close();

  // Two primary indexes are refused before anything is touched.
  table->IndexDefs().Add("second", "hizuke", fw::ixPrimary);
  EXPECT_EQ(Message([&] { table->Maintenance().AlterTable(); }),
            "Only one primary index allowed per table");
  EXPECT_EQ(table->Info().UserMajorVersion(), 3);
}

TEST_F(TableComponentTest, CopyDeleteAllIndexesKeyViolationsAndTheTextIndex) {
  std::unique_ptr<TKORVALTable> table = FilledJournal();
  std::vector<int> copied;
  table->OnCopyProgress = [&](fw::TDataSet&, uint16_t percent) { copied.push_back(percent); };
  table->Maintenance().CopyTable("", "copy1");
  ASSERT_FALSE(copied.empty());
  EXPECT_EQ(copied.back(), 100);
  std::unique_ptr<TKORVALTable> copy = NewTable("copy1");
  copy->UpdateIndexDefs();
  EXPECT_EQ(copy->IndexDefs().Count(), 2);
  copy->SetIndexName("hizuke");
  copy->Open();
  EXPECT_EQ(copy->RecordCount(), 15);
  EXPECT_EQ(SNo(*copy), 5);
  copy->Close();
  table->Close();
  table->SetExclusive(true);  // index builds need the table to itself
  table->Open();

  // A unique index the records break: the handler stops the build and the
  // table is as it was (the build is abandoned, not failed).
  std::vector<std::string> violations;
  table->OnDataLost = [&](fw::TDataSet&, TDataLossCause cause, const std::string& context,
                          bool& continueWork, bool&) {
    EXPECT_EQ(cause, TDataLossCause::dlKeyViolation);
    violations.push_back(context);
    continueWork = false;
  };
  table->AddIndex("code", "Lcode", fw::ixUnique);
  EXPECT_EQ(violations.size(), 1u);
  table->UpdateIndexDefs();
  EXPECT_EQ(table->IndexDefs().Count(), 2);
  EXPECT_EQ(table->RecordCount(), 15);

  // Every index goes but the automatic one; the open table falls back to it.
  table->SetIndexName("hizuke");
  table->Maintenance().DeleteAllIndexes();
  EXPECT_EQ(table->IndexName(), "");
  table->UpdateIndexDefs();
  ASSERT_EQ(table->IndexDefs().Count(), 1);
  EXPECT_EQ(table->IndexDefs().Items(0)->Fields(), "RecordID");
  EXPECT_EQ(table->RecordCount(), 15);

  // The locks of the open table, shared again.
  table->Close();
  table->SetExclusive(false);
  table->Open();
  EXPECT_FALSE(table->Locks().TableIsLocked());
  table->Locks().LockTable();
  EXPECT_TRUE(table->Locks().TableIsLocked());
  table->Locks().UnlockTable();
  EXPECT_FALSE(table->Locks().TableIsLocked());
  EXPECT_TRUE(table->Locks().LockSemaphore(7));
  EXPECT_TRUE(table->Locks().UnlockSemaphore(7));
  EXPECT_FALSE(table->Locks().RecordIsLocked());
  // The physical count ignores the filter.
  table->SetFilter("SNo=1");
  table->SetFilteredValue(true);
  EXPECT_EQ(table->RecordCount(), 3);
  EXPECT_EQ(table->Info().PhysicalRecordCount(), 15);
  table->Close();
  EXPECT_ANY_THROW(table->Locks().LockTable());

  // A new table with a full-text index, read back while closed.
  std::unique_ptr<TKORVALTable> notes = NewTable("notes");
  notes->TableFieldDefs().Add("ID", fw::TFieldType::ftInteger);
  notes->TableFieldDefs().Add("body", fw::TFieldType::ftMemo);
  TTableProperties properties;
  properties.TextIndexFields = "body";
  properties.TextIndexStopWords = std::vector<std::string>{"and", "the"};
  properties.TextIndexSpaceChars = " ,.";
  properties.Description = "会議のメモ";
  properties.IndexPageSize = 8192;
  properties.BlobBlockSize = 1020;  // rounded up to a multiple of 8
  properties.LocaleID = 0;
  notes->CreateTable(properties);
  EXPECT_EQ(notes->Info().Description(), "会議のメモ");
  EXPECT_EQ(notes->Info().IndexPageSize(), 8192);
  EXPECT_EQ(notes->Info().BlobBlockSize(), 1024);
  EXPECT_FALSE(notes->Info().Encrypted());
  EXPECT_EQ(notes->Info().LocaleID(), 0);
  EXPECT_GT(notes->Info().LastUpdated(), 0.0);
  EXPECT_EQ(notes->Info().TextIndexFields(), "body");
  EXPECT_EQ(notes->Info().TextIndexStopWords(), (std::vector<std::string>{"and", "the"}));
  EXPECT_EQ(notes->Info().TextIndexSpaceChars(), " ,.");
  EXPECT_FALSE(notes->Info().TextIndexIncludeChars().empty());
  EXPECT_EQ(table->Info().TextIndexFields(), "");
}

// A memo cleared and posted is gone: it reads empty, also after reopening,
// its words leave the full-text index, and the table verifies clean.
TEST_F(TableComponentTest, AClearedMemoIsGoneWithItsWords) {
  std::unique_ptr<TKORVALTable> notes = NewTable("notes");
  notes->TableFieldDefs().Add("ID", fw::TFieldType::ftInteger);
  notes->TableFieldDefs().Add("body", fw::TFieldType::ftMemo);
  TTableProperties properties;
  properties.TextIndexFields = "body";
  notes->CreateTable(properties);
  notes->Open();
  const std::string longBody = "mochi " + std::string(1200, 'x');  // several blocks
  for (const auto& [id, body] : {std::pair{1, longBody}, std::pair{2, std::string("sake")}}) {
    notes->Append();
    notes->FieldByName("ID")->SetAsInteger(id);
    notes->FieldByName("body")->SetAsString(body);
    notes->Post();
  }
  notes->First();
  ASSERT_EQ(notes->FieldByName("ID")->AsInteger(), 1);
  notes->Edit();
  notes->FieldByName("body")->Clear();
  notes->Post();
  EXPECT_EQ(notes->FieldByName("body")->AsString(), "");
  notes->Close();
  notes->Open();
  notes->First();
  EXPECT_TRUE(notes->FieldByName("body")->IsNull());
  EXPECT_EQ(notes->FieldByName("body")->AsString(), "");
  notes->SetFilter("TEXTSEARCH('mochi' IN body)");
  notes->SetFilteredValue(true);
  EXPECT_EQ(notes->RecordCount(), 0);
  notes->SetFilteredValue(false);
  notes->Close();
  notes->SetExclusive(true);
  EXPECT_TRUE(notes->Maintenance().VerifyTable());
}

TEST_F(TableComponentTest, FieldOriginsFullTableNameAndTableSize) {
  FilledJournal().reset();
  std::unique_ptr<TKORVALTable> table = NewTable();
  table->SetExclusive(true);
  EXPECT_NE(Message([&] { table->Info().TableSize(); }), "");
  EXPECT_NE(Message([&] { table->Info().FullTableName(); }), "");
  table->Open();
  EXPECT_EQ(table->FieldByName("SNo")->Origin(), "denpyou1.SNo");
  EXPECT_EQ(table->FieldByName("tekiyou1")->Origin(), "denpyou1.tekiyou1");
  EXPECT_EQ(table->Info().FullTableName(), FFolder.Native("data/denpyou1"));
  uintmax_t onDisk = 0;
  for (const auto& entry : std::filesystem::directory_iterator(FFolder.Native("data"))) {
    if (entry.path().stem() == "denpyou1") onDisk += entry.file_size();
  }
  EXPECT_GT(onDisk, 0u);
  EXPECT_EQ(table->Info().TableSize(), static_cast<int64_t>(onDisk));

  // The rows as a BLOB parameter, and back into the emptied table.
  TKORVALParams params;
  TKORVALParam& rows = *params.CreateParam(fw::TFieldType::ftUnknown, "Rows");
  rows.Assign(*table);
  EXPECT_EQ(rows.DataType(), fw::TFieldType::ftBlob);
  table->EmptyTable();
  EXPECT_TRUE(table->IsEmpty());
  rows.AssignTo(*table);
  EXPECT_EQ(table->RecordCount(), 15);
  table->Last();
  EXPECT_EQ(SNo(*table), 5);
  EXPECT_EQ(table->FieldByName("tekiyou1")->AsString(), "摘要5");
}

// A program names folders natively. A table given a path, or a database
// name that is a folder, with or without its trailing "/", opens that
// folder's table: rows go in and come back through the component.
TEST_F(TableComponentTest, TablesNamedByNativePathsOpenTheirFolders) {
  FFolder.MakeFolder("books/");
  const std::string folder = FFolder.Native("books");
  {
    auto created = std::make_unique<TKORVALTable>();
    created->SetSessionName("BBB");
    created->SetTableName(folder + "/denpyou1");
    CreateJournal(*created);
  }
  EXPECT_TRUE(std::filesystem::exists(FFolder.Native("books/denpyou1.dat")));

  const struct {
    const char* What;
    std::string Database;
    std::string Table;
  } cases[] = {
      {"table path", "", folder + "/denpyou1"},
      {"folder", folder, "denpyou1"},
      {"folder with its /", folder + "/", "denpyou1"},
  };
  int rows = 0;
  for (const auto& c : cases) {
    auto table = std::make_unique<TKORVALTable>();
    table->SetSessionName("BBB");
    if (!c.Database.empty()) table->SetDatabaseName(c.Database);
    table->SetTableName(c.Table);
    ASSERT_EQ(Message([&] { table->Open(); }), "") << c.What;
    EXPECT_EQ(table->RecordCount(), rows) << c.What;
    ++rows;
    AppendLine(*table, rows, 1, rows);
    table->Close();
    table->Open();
    ASSERT_EQ(table->RecordCount(), rows) << c.What;
    table->Last();
    EXPECT_EQ(SNo(*table), rows) << c.What;
    EXPECT_EQ(table->FieldByName("tekiyou1")->AsString(), "摘要" + std::to_string(rows));
    EXPECT_EQ(table->Info().FullTableName(), FFolder.Native("books/denpyou1")) << c.What;
  }
  // The data module's own journal in data/ never saw these rows.
  std::unique_ptr<TKORVALTable> journal = NewTable();
  journal->Open();
  EXPECT_EQ(journal->RecordCount(), 0);

  // The session opens a folder by its path, either spelling.
  for (const std::string& path : {folder, folder + "/"}) {
    TKORVALDatabase* database = FModule->Session->OpenDatabase(path);
    EXPECT_EQ(database->Directory(), folder);
    EXPECT_EQ(FModule->Session->GetTableNames(path), std::vector<std::string>{"denpyou1"});
    FModule->Session->CloseDatabase(database);
  }
}

// Two folders whose names differ only in case are two databases.
TEST_F(TableComponentTest, FoldersDifferingInCaseAreTwoDatabases) {
  int sno = 0;
  for (const char* name : {"Books", "books"}) {
    FFolder.MakeFolder(std::string(name) + "/");
    auto table = std::make_unique<TKORVALTable>();
    table->SetSessionName("BBB");
    table->SetTableName(FFolder.Native(name) + "/denpyou1");
    CreateJournal(*table);
    table->Open();
    AppendLine(*table, ++sno, 1, 1);
  }
  for (const auto& [name, expected] : {std::pair{"Books", 1}, std::pair{"books", 2}}) {
    auto table = std::make_unique<TKORVALTable>();
    table->SetSessionName("BBB");
    table->SetDatabaseName(FFolder.Native(name));
    table->SetTableName("denpyou1");
    table->Open();
    ASSERT_EQ(table->RecordCount(), 1) << name;
    EXPECT_EQ(SNo(*table), expected) << name;
  }
}

// A database on a folder that does not exist says so when it opens, naming
// the folder as the program gave it, instead of opening empty and failing
// each table later.
TEST_F(TableComponentTest, ADatabaseOnAMissingFolderFailsItsOpenNamingTheFolder) {
  const std::string missing = FFolder.Native("nothere");
  const std::string expected = "'" + missing + "' does not exist";
  TKORVALDatabase& database = *FModule->Databases.at("BBB");
  database.SetDirectory(missing + "/");
  try {
    database.Open();
    ADD_FAILURE() << "opened";
  } catch (const EKORVALEngineError& e) {
    EXPECT_EQ(e.ErrorCode(), 11010);
    EXPECT_NE(std::string(e.what()).find(expected), std::string::npos) << e.what();
  }
  EXPECT_FALSE(database.Connected());

  // A table naming the folder, and a file where the folder should be.
  std::ofstream(FFolder.Native("afile")) << "x";
  for (const std::string& path : {missing + "/denpyou1", FFolder.Native("afile") + "/denpyou1"}) {
    auto table = std::make_unique<TKORVALTable>();
    table->SetSessionName("BBB");
    table->SetTableName(path);
    const std::string message = Message([&] { table->Open(); });
    EXPECT_NE(message.find("# 11010"), std::string::npos) << message;
    EXPECT_NE(message.find(path.substr(0, path.size() - 9)), std::string::npos) << message;
    EXPECT_FALSE(table->Active());
  }
  // Made, the folder opens.
  FFolder.MakeFolder("nothere/");
  database.Open();
  EXPECT_TRUE(database.Connected());
}

}  // namespace
}  // namespace korval
