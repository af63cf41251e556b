// Field and index definitions, and the framework's texts for each refusal.

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "platform/dataset/data_link.h"
#include "platform/dataset/field_defs.h"
#include "platform/dataset/field_kinds.h"
#include "platform/dataset/params.h"
#include "platform/dataset/strings.h"
#include "platform/dataset/testing/memory_dataset.h"

namespace fw {
namespace {

using testing::TMemoryDataSet;

TEST(FieldDefsTest, AddTakesTheTypesDefaultSizeAndRefusesWithoutChange) {
  TMemoryDataSet ds;
  TFieldDefs& defs = ds.FieldDefs();
  TFieldDef* name = defs.Add("Name", TFieldType::ftString, 20);
  EXPECT_EQ(name->Size(), 20);
  EXPECT_FALSE(name->Required());
  EXPECT_EQ(defs.Add("GID", TFieldType::ftInteger)->Size(), 0);
  // Called without a size, Add stores its default of 0 even for a string, since its SetSize runs
  // after SetDataType.
  EXPECT_EQ(defs.Add("Memo", TFieldType::ftString)->Size(), 0);
  defs.Items(2)->SetDataType(TFieldType::ftString);
  EXPECT_EQ(defs.Items(2)->Size(), 20);  // setting the type gives its default size
  EXPECT_THROW(defs.Add("name", TFieldType::ftInteger), EDatabaseError);
  // The refused duplicate had already been added as an item; a count of 3 shows that Add removed
  // it again.
  EXPECT_EQ(defs.Count(), 3);
  // No number was given, so FieldNo is the position plus one: GID stands at index 1.
  EXPECT_EQ(defs.Find("gid")->FieldNo(), 2);
  name->SetDataType(TFieldType::ftBCD);
  EXPECT_EQ(name->Size(), 4);
  EXPECT_NO_THROW(CheckFieldSize(TFieldType::ftBCD, 4));
  EXPECT_THROW(CheckFieldSize(TFieldType::ftInteger, 4), EDatabaseError);
  EXPECT_THROW(CheckFieldSize(TFieldType::ftString, 513), EDatabaseError);
}

TEST(IndexDefsTest, GetIndexForFieldsTriesExactListsThenLeadingFields) {
  TMemoryDataSet ds;
  TIndexDefs defs(&ds);
  defs.Add("", "SNo;Sub_No", ixPrimary | ixUnique);
  TIndexDef* byName = defs.Add("ByName", "Name", ixCaseInsensitive);
  // Add stores the text as a field list; SetOptions then makes the same text an expression, which
  // the lookup by fields passes over.
  TIndexDef* expression = defs.Add("Expr", "Upper(Name)", 0);
  expression->SetOptions(ixExpression);
  EXPECT_EQ(defs.GetIndexForFields("sno;sub_no", false), defs.Items(0));
  // No list equals SNo, so the second pass finds it leading SNo;Sub_No. SN in the next check ends
  // inside a field name and matches nothing.
  EXPECT_EQ(defs.GetIndexForFields("SNo", false), defs.Items(0));
  EXPECT_EQ(defs.GetIndexForFields("SN", false), nullptr);
  EXPECT_EQ(defs.GetIndexForFields("Name", true), byName);
  // The composite index lacks ixCaseInsensitive and ByName covers another field, so neither pass
  // has a candidate.
  EXPECT_EQ(defs.GetIndexForFields("SNo", true), nullptr);
  EXPECT_EQ(defs.GetIndexForFields("Upper(Name)", false), nullptr);
  EXPECT_EQ(defs.Items(0)->DisplayName(), "<Primary>");
  TIndexDef* desc = defs.Add("Desc", "SNo", ixPrimary);
  // A non-empty descending list switches ixDescending on by itself, giving options 1 + 4 = 5.
  desc->SetDescFields("SNo");
  EXPECT_EQ(desc->Options(), ixPrimary | ixDescending);
}

// Each refusal and its text, exactly.
TEST(ErrorTextsTest, EachRefusalHasItsText) {
  TComponent form;
  auto* ds = TComponent::Create<TMemoryDataSet>(form);
  ds->FieldDefs().Add("ID", TFieldType::ftInteger, 0, true);
  ds->FieldDefs().Add("NAME", TFieldType::ftString, 4);
  TIndexDefs indexes(ds);
  indexes.Add("PK", "ID", ixPrimary);
  TParams params(ds);
  struct TCase {
    const char* Text;
    std::function<void()> Run;
  };
  TBookmark lost;
  // The cases share one dataset and run in order, each starting from the state the one before
  // left: the second opens the dataset and leaves an append pending, which the third cancels.
  // Moving or removing a case can change what later ones raise.
  const std::vector<TCase> cases = {
      {"データセットが開いていないため操作できません", [&] { ds->Next(); }},
      {"項目 'ID' には値が必要です",
       [&] {
         ds->Open();
         ds->Append();
         ds->Post();
       }},
      {"データセットが空のため操作できません",
       [&] {
         // Cancel drops the record that failed to post, so Delete meets an empty dataset.
         ds->Cancel();
         ds->Delete();
       }},
      {"項目 'NOPE' が見つかりません", [&] { ds->FieldByName("NOPE"); }},
      {"重複名 'id' (TFieldDefs)", [&] { ds->FieldDefs().Add("id", TFieldType::ftString); }},
      {"項目名がありません", [&] { ds->FieldDefs().Add("", TFieldType::ftString); }},
      {"項目の大きさが不正です", [&] { CheckFieldSize(TFieldType::ftString, 600); }},
      {"インデックス名 'pk' が重複しています", [&] { indexes.Add("pk", "NAME", 0); }},
      {"インデックス 'X' が見つかりません", [&] { indexes.Find("X"); }},
      {"項目 'NAME' のインデックスを持っていません", [&] { indexes.FindIndexForFields("NAME"); }},
      {"パラメータ 'PM1' が見つかりません", [&] { params.ParamByName("PM1"); }},
      {"データセットが開いているため操作できません",
       [&] { TComponent::Create<TIntegerField>(form)->SetDataSet(ds); }},
      {"Dataset is not in edit or insert mode", [&] { ds->FieldByName("NAME")->SetAsString("x"); }},
      {"データセットが編集モードではありません", [&] { ds->Post(); }},
      {"Field 'NAME' cannot be modified",
       [&] {
         // The append started here stays pending, and the next case fills and posts it.
         ds->FieldByName("NAME")->SetReadOnly(true);
         ds->Append();
         ds->FieldByName("NAME")->SetAsString("x");
       }},
      {"ブックマークのレコードが見つかりません",
       [&] {
         // Posts the pending record, then deletes it after taking its bookmark, so the bookmark
         // names a record that no longer exists.
         ds->FieldByName("NAME")->SetReadOnly(false);
         ds->FieldByName("ID")->SetAsInteger(1);
         ds->Post();
         lost = ds->Bookmark();
         ds->Delete();
         ds->GotoBookmark(lost);
       }},
      {"読み取り専用のデータセットは変更できません",
       [&] {
         ds->SetReadOnly(true);
         ds->Append();
       }},
      {"項目 'ADT' の型がわかりません",
       [&] {
         // Without a dataset CreateField asks DefaultFieldClass, which has no class for ftADT. Add
         // itself accepts the type.
         TFieldDefs defs(nullptr);
         defs.Add("ADT", TFieldType::ftADT)->CreateField(form);
       }},
      {"'abc' は項目 'ID' の整数値として正しくありません",
       [&] {
         // Undoes the read-only state set two cases earlier, without which Append would raise that
         // error instead.
         ds->SetReadOnly(false);
         ds->Append();
         ds->FieldByName("ID")->SetAsString("abc");
       }},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Text);
    try {
      c.Run();
      // Not fatal, so the remaining cases still run, and SCOPED_TRACE names the one that raised
      // nothing.
      ADD_FAILURE() << "no error";
    } catch (const rtl::Exception& e) {
      EXPECT_EQ(e.Message(), c.Text);
    }
  }
}

// The rest of the table: refusals of fields, searches and support classes.
TEST(ErrorTextsTest, FieldAndSearchRefusalsHaveTheirTexts) {
  TComponent form;
  auto* ds = TComponent::Create<TMemoryDataSet>(form);
  ds->FieldDefs().Add("ID", TFieldType::ftInteger);
  ds->FieldDefs().Add("D", TFieldType::ftDate);
  ds->FieldDefs().Add("B", TFieldType::ftBoolean);
  ds->FieldDefs().Add("F", TFieldType::ftFloat);
  ds->FieldDefs().Add("M", TFieldType::ftMemo);
  auto* source = TComponent::Create<TDataSource>(form);
  TBookmark hidden;
  struct TCase {
    const char* Text;
    std::function<void()> Run;
  };
  // As in the first table the cases build on each other: a field set up wrongly in one case is
  // destroyed by the next before it opens the dataset, and from the fourth case on the dataset is
  // open.
  const std::vector<TCase> cases = {
      {"項目名 'id' が重複しています",
       [&] {
         auto* id = TComponent::Create<TIntegerField>(form);
         id->SetFieldName("ID");
         // The first field binds to ds and takes the name; the second differs only in letter case
         // and is refused when bound, not when named.
         id->SetDataSet(ds);
         auto* again = TComponent::Create<TIntegerField>(form);
         again->SetFieldName("id");
         again->SetDataSet(ds);
       }},
      {"項目 'D' の型が違います",
       [&] {
         auto* d = TComponent::Create<TIntegerField>(form);
         d->SetFieldName("D");
         d->SetDataSet(ds);
         ds->Open();
       }},
      {"参照項目 'LK' の参照情報が不完全です",
       [&] {
         // Removes the mismatched field of the case before, which would still be there at Open.
         form.DestroyComponent(ds->FindField("D"));
         auto* lookup = TComponent::Create<TIntegerField>(form);
         lookup->SetFieldName("LK");
         lookup->SetFieldKind(TFieldKind::fkLookup);
         lookup->SetDataSet(ds);
         ds->Open();
       }},
      {"項目の番号が範囲外です",
       [&] {
         // Without declared fields the dataset makes its default ones.
         form.DestroyComponent(ds->FindField("LK"));
         form.DestroyComponent(ds->FindField("ID"));
         ds->Open();
         ds->Fields(ds->FieldCount());
       }},
      {"'x' は項目 'F' の数値として正しくありません",
       [&] {
         ds->Append();
         ds->FieldByName("F")->SetAsString("x");
       }},
      {"'x' は項目 'D' の日付として正しくありません",
       [&] { ds->FieldByName("D")->SetAsString("x"); }},
      {"'x' は項目 'B' の論理値として正しくありません",
       [&] { ds->FieldByName("B")->SetAsString("x"); }},
      {"項目 'ID' の値が範囲外です", [&] { ds->FieldByName("ID")->SetAsLargeInt(1LL << 40); }},
      {"項目 'B' は Integer として読み書きできません",
       [&] { ds->FieldByName("B")->SetAsInteger(1); }},
      {"Blob field 'M' not allowed in locate or lookup",
       [&] {
         ds->Cancel();
         ds->Locate("M", "x", {});
       }},
      {"Too many fields for locate",
       [&] {
         std::string names = "ID";
         // Makes 129 names in all, the first plus 128 repeats.
         for (int i = 0; i < 128; ++i) names += ";ID";
         ds->Locate(names, 1, {});
       }},
      {"レコードが見つかりません",
       [&] {
         ds->Append();
         ds->FieldByName("ID")->SetAsInteger(3);
         ds->Post();
         hidden = ds->Bookmark();
         // The filter hides the record with ID 3 after its bookmark was taken, so the record still
         // exists but GotoBookmark cannot reach it.
         ds->SetOnFilterRecordValue(
             [](TDataSet& d, bool& accept) { accept = d.FieldByName("ID")->AsInteger() != 3; });
         ds->SetFilteredValue(true);
         ds->GotoBookmark(hidden);
       }},
      {"データリンクが循環しています",
       [&] {
         // ds feeds source, so taking source as its master would make the dataset depend on
         // itself.
         source->SetDataSet(ds);
         ds->SetMasterSource(source);
       }},
      {"リストの番号が範囲外です (5)", [&] { ds->FieldDefs().Item(5); }},
      {"ストリームの読み込みに失敗しました",
       [&] {
         // The stream is new and empty, so not even one byte can be read.
         TMemoryStream stream;
         uint8_t byte;
         stream.ReadBuffer(std::span(&byte, 1));
       }},
      {"バリアント型 (Null) を (Integer) に変換できません", [&] { Variant::Null().AsInteger(); }},
      {"このデータセットは BLOB 項目 'M' を扱えません",
       // The framework's own answer, for datasets without BLOBs.
       [&] { ds->TDataSet::CreateBlobStream(*ds->FieldByName("M"), TBlobStreamMode::bmRead); }},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Text);
    try {
      c.Run();
      ADD_FAILURE() << "no error";
    } catch (const rtl::Exception& e) {
      EXPECT_EQ(e.Message(), c.Text);
    }
  }
}

TEST(ErrorTextsTest, ANamedComponentPrefixesItsName) {
  TMemoryDataSet ds;
  ds.SetName("WTB");
  try {
    ds.First();
    FAIL();
  } catch (const EDatabaseError& e) {
    // what() carries the component name in front; the tables above compare Message() for a dataset
    // that was given no name, so no prefix appears there.
    EXPECT_STREQ(e.what(), "WTB: データセットが開いていないため操作できません");
  }
}

TEST(ParamsTest, TypedSettersAndAssignValues) {
  TParams source;
  source.CreateParam(TFieldType::ftUnknown, "PM1")->SetAsInteger(5);
  source.CreateParam(TFieldType::ftUnknown, "Code")->SetAsString("001");
  TParam* date = source.CreateParam(TFieldType::ftUnknown, "D");
  // An untyped parameter takes its type from the value: a date variant gives ftDateTime.
  date->SetValue(Variant::FromDate(42000));
  EXPECT_EQ(date->DataType(), TFieldType::ftDateTime);
  TParams target;
  target.CreateParam(TFieldType::ftString, "pm1");
  target.CreateParam(TFieldType::ftInteger, "OTHER")->SetAsInteger(9);
  // Matches by name with letters folded and takes over type, value and the source's spelling of
  // the name; OTHER has no counterpart and keeps 9.
  target.AssignValues(source);
  EXPECT_EQ(target.ParamByName("PM1")->DataType(), TFieldType::ftInteger);
  EXPECT_EQ(target.ParamByName("PM1")->AsInteger(), 5);
  EXPECT_EQ(target.ParamByName("PM1")->Name(), "PM1");
  EXPECT_EQ(target.ParamByName("other")->AsInteger(), 9);
  TParam* p = target.ParamByName("OTHER");
  p->SetDataType(TFieldType::ftString);
  // Changing the type drops the value 9, and a null parameter then reads as 0 and as empty text.
  EXPECT_TRUE(p->IsNull());
  EXPECT_EQ(p->AsInteger(), 0);
  EXPECT_EQ(p->AsString(), "");
  p->SetAsCurrency(rtl::TCurrency::FromRaw(567500));
  // Currency counts ten-thousandths, so raw 567500 is 56.75.
  EXPECT_EQ(p->AsFloat(), 56.75);
}

TEST(ParamsTest, AssignFieldTakesTypeValueAndName) {
  TMemoryDataSet ds;
  ds.FieldDefs().Add("CODE", TFieldType::ftFixedChar, 3);
  ds.Open();
  ds.Append();
  ds.FieldByName("CODE")->SetAsString("A1");
  TParams params;
  TParam* p = params.CreateParam(TFieldType::ftUnknown, "X");
  p->AssignField(*ds.FieldByName("CODE"));
  EXPECT_EQ(p->Name(), "CODE");
  EXPECT_EQ(p->DataType(), TFieldType::ftFixedChar);
  EXPECT_EQ(p->AsString(), "A1");
  EXPECT_TRUE(p->Bound());
}

TEST(ParamsTest, AssignFieldValueTurnsLongMemosAndByteArraysIntoStrings) {
  TMemoryDataSet ds;
  // The two sizes sit on either side of the limit: a memo of 512 stays a memo, one of 513 becomes
  // a string parameter.
  ds.FieldDefs().Add("SHORT", TFieldType::ftMemo, 512);
  ds.FieldDefs().Add("LONG", TFieldType::ftMemo, 513);
  ds.Open();
  TParams params;
  TParam* p = params.CreateParam(TFieldType::ftUnknown, "X");
  p->AssignFieldValue(*ds.FieldByName("SHORT"), Variant(std::string("a")));
  EXPECT_EQ(p->DataType(), TFieldType::ftMemo);
  p->AssignFieldValue(*ds.FieldByName("LONG"), Variant(std::string("a")));
  EXPECT_EQ(p->DataType(), TFieldType::ftString);
  // Bytes up to the first zero become ANSI text; none at all, the whole.
  p->AssignFieldValue(*ds.FieldByName("LONG"), Variant(Variant::TBytes{'a', 'b', 0, 'c'}));
  EXPECT_EQ(p->Value().VarType(), TVarType::varString);
  EXPECT_EQ(p->AsString(), "ab");
  p->AssignFieldValue(*ds.FieldByName("LONG"), Variant(Variant::TBytes{'x', 'y'}));
  EXPECT_EQ(p->AsString(), "xy");
  // Null still counts as an assigned value: the parameter is null yet bound.
  p->AssignFieldValue(*ds.FieldByName("LONG"), Variant::Null());
  EXPECT_TRUE(p->IsNull());
  EXPECT_TRUE(p->Bound());
}

}  // namespace
}  // namespace fw
