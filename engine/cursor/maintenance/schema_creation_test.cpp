// The bookkeeping program's own tables, all three folders of them, created
// through CreateTable, reopened and checked field by field and index by
// index, written to and read back; and the same schema created twice gives
// the same bytes.

#include <gtest/gtest.h>

#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "engine/cursor/core/cursor_definitions.h"
#include "engine/cursor/core/cursor_indexes.h"
#include "engine/cursor/maintenance/maintenance_support.h"
#include "engine/cursor/maintenance/table_lifecycle.h"
#include "engine/cursor/order/cursor_navigation.h"
#include "engine/cursor/testing/maintenance_test_support.h"
#include "engine/cursor/write/record_writer.h"
#include "platform/rtl/cp932.h"

namespace korval {
namespace {

using testing::TMaintenanceWorld;

// Column blocks shared by several tables. A column list is "name ... TYPE"
// groups separated by commas: every name of a group has the group's type;
// "name{a..b}" stands for name a … name b.
const std::map<std::string, std::string> BLOCKS = {
    {"J",
     "SNo Sub_No INTEGER, hizuke DATE, Lcode Rcode VARCHAR(5), LHcode RHcode VARCHAR(3), "
     "Lkingaku Rkingaku MONEY, tekiyou1 tekiyou2 VARCHAR(40), "
     "LflgS RflgS FlgT FlgU FlgV FlgW SMALLINT"},
    {"F", "FlgA FlgB FlgC FlgD FlgE FlgF FlgG FlgH FlgI FlgJ FlgK FlgL FlgAN SMALLINT"},
    {"G",
     "当初予算 補正額１ 補正額２ 補正額３ 補正額４ 補正額５ 予算 前年度予算 予算増減額 期首繰越 "
     "前残高 借方 貸方 残高 残高合計 差異 MONEY, 比 FLOAT, 次年度予算 予算増減額２ MONEY, "
     "注記 注記２ VARCHAR(40)"},
    {"H", "予算 期首繰越 前残高 借方 貸方 残高 残高合計 差異 MONEY, 比 FLOAT"},
    {"HEAD",
     "法人名 VARCHAR(100), 施設名 VARCHAR(40), 代表者 VARCHAR(20), 郵便番号 VARCHAR(10), "
     "住所 VARCHAR(40), 電話 VARCHAR(15), PM{1..5} INTEGER, 会計期首 自期日 至期日 DATE, "
     "PassWord VARCHAR(10), PathName1 PathName2 VARCHAR(30), "
     "職印１ 職印２ 職印３ 職印４ 職印５ VARCHAR(12), 開始科目code VARCHAR(5), "
     "開始科目名 VARCHAR(40), 終了科目code VARCHAR(5), 終了科目名 VARCHAR(40), "
     "開始補助code1 VARCHAR(5), 開始補助code2 VARCHAR(3), 終了補助code1 VARCHAR(5), "
     "終了補助code2 VARCHAR(3), K1 VARCHAR(40), K2 VARCHAR(20), K3 VARCHAR(40), "
     "K4 VARCHAR(20), chk{0..5} BOOLEAN, image{1..5} BLOB"},
    {"B",
     "code INTEGER, Bumonmei VARCHAR(40), Path VARCHAR(200), F{1..15} INTEGER, S{1..5} "
     "VARCHAR(10)"},
};

// One row describes a whole table as text, which DefinitionOf turns into a TTableDefinition. Names
// are written in UTF-8 and spaces separate them, so a name or type must not contain a space, comma
// or semicolon. The order of the columns in Fields is the order CheckFolder expects after
// reopening.
struct TSchemaTable {
  const char* Name;
  // Written by hand as a cross-check on Fields: DefinitionOf compares it with the number of
  // columns after blocks and ranges are expanded. For "Regist" that is 1 + 10 + 20 + 10 + 10 = 51.
  // Change both together.
  size_t Columns;
  const char* Fields;   // groups and "@block" references
  // Columns are separated by spaces and become the key in the order given. "RecordID" is not
  // looked up as a column: it makes DefinitionOf set no primary index, and CheckFolder then
  // expects the table to report an automatic one.
  const char* Primary;  // key columns, or "RecordID"
  // The order matters: the first entry gets index position 1, the next 2, and so on. An empty
  // string means the table has no secondary index.
  const char* Indexes;  // "name: columns; name: columns"
};

// "HeadM" has no key of its own and relies on the automatic primary index; the other two tables
// are keyed on their first column.
const TSchemaTable PROGRAM_FOLDER[] = {
    {"HeadM", 28,
     "法人名 施設名 VARCHAR(100), 代表者 VARCHAR(20), 郵便番号 VARCHAR(15), 住所 VARCHAR(100), "
     "電話 VARCHAR(15), PM{1..15} INTEGER, PassWord PassWord1 PassWord2 VARCHAR(10), "
     "PassCheck BOOLEAN, PathName1 PathName2 PathName3 VARCHAR(100)",
     "RecordID", ""},
    {"PathRec", 3, "No INTEGER, 会計年度 VARCHAR(50), データパス名 VARCHAR(100)", "No", ""},
    {"Regist", 51,
     "ID INTEGER, S{1..10} VARCHAR(100), P{1..20} INTEGER, F{1..10} FLOAT, D{1..10} DATE", "ID",
     ""},
};

// Several names here occur again in WORK_FOLDER with another layout: "kamoku" has 68 columns here
// and 40 there, and "denpyou1" gains FlgT in its primary key there. A change to one row therefore
// does not carry over to its namesake.
const TSchemaTable DATA_FOLDER[] = {
    {"BUMON", 23, "@B", "code", ""},
    {"denpyou1", 17, "@J", "SNo Sub_No", "hizuke: hizuke SNo Sub_No"},
    {"Head", 45, "@HEAD", "RecordID", ""},
    {"hojokamoku", 3, "kamoku_CD VARCHAR(5), hojo_CD VARCHAR(3), 補助科目名 VARCHAR(20)",
     "kamoku_CD hojo_CD", ""},
    {"kamoku", 68,
     "code VARCHAR(5), 科目名 VARCHAR(40), @F, A{00..25} SMALLINT, B{00..25} INTEGER, SNo INTEGER",
     "code", "FlgCBcode: FlgC FlgB code; FlgCBH: FlgC FlgB FlgH"},
    {"kamoku2", 42, "SNo INTEGER, 科目名 VARCHAR(40), @F, A{00..25} SMALLINT, code VARCHAR(5)",
     "SNo", "CCode: FlgC code; FlgCBcode: FlgC FlgB SNo"},
    {"kariire", 22,
     "kamoku_CD VARCHAR(5), hojo_CD VARCHAR(3), bumon INTEGER, 補助科目名 VARCHAR(20), @H, "
     "補助金 MONEY, 利率 VARCHAR(5), 利息 利息補助 MONEY, 返済期限 VARCHAR(15), "
     "使途 種類 地番 VARCHAR(20), 帳簿価額 MONEY",
     "kamoku_CD hojo_CD", ""},
    {"Mhojokamoku", 13,
     "B_ID SMALLINT, kamoku_CD VARCHAR(5), hojo_CD VARCHAR(3), 補助科目名 VARCHAR(20), @H",
     "B_ID kamoku_CD hojo_CD", ""},
    {"Mkamoku", 41,
     "B_ID SMALLINT, code VARCHAR(5), 科目名 VARCHAR(40), @F, @G, 前年実績 差異２ MONEY, "
     "実績比 FLOAT, SNo INTEGER",
     "B_ID code", "FlgCBcode: B_ID FlgC FlgB code"},
    {"Mkamoku2", 38, "B_ID SMALLINT, SNo INTEGER, 科目名 VARCHAR(40), @F, @G, code VARCHAR(5)",
     "B_ID SNo", "FlgCBcode: B_ID FlgC FlgB SNo; CCode: B_ID FlgC code"},
    {"Regist2", 61,
     "ID INTEGER, S{1..20} VARCHAR(50), P{1..20} INTEGER, F{1..10} FLOAT, D{1..10} DATE", "ID", ""},
    {"zaisan", 10,
     "code VARCHAR(5), 科目名 VARCHAR(40), FlgA FlgB FlgC INTEGER, 残高 MONEY, 注記 VARCHAR(100), "
     "kin0 kin1 kin2 MONEY",
     "code", ""},
    {"anbunwari", 6, "code VARCHAR(5), 科目名 VARCHAR(40), FlgA FlgB FlgC 合計 INTEGER", "code",
     ""},
    {"Convhojokamoku", 6,
     "kamoku_CD VARCHAR(5), hojo_CD VARCHAR(3), 補助科目名 VARCHAR(20), Nkamoku_CD VARCHAR(5), "
     "Nhojo_CD VARCHAR(3), N補助科目名 VARCHAR(20)",
     "kamoku_CD hojo_CD", ""},
    {"Convkamoku", 12,
     "code VARCHAR(5), 科目名 VARCHAR(40), FlgA FlgB FlgC FlgF INTEGER, Ncode VARCHAR(5), "
     "N科目名 VARCHAR(40), NFlgA NFlgB NFlgC NFlgF INTEGER",
     "code", ""},
    {"Convkamoku2", 11,
     "SNo INTEGER, 科目名 VARCHAR(40), FlgA FlgB FlgC NSNo INTEGER, N科目名 VARCHAR(40), "
     "NFlgA NFlgB NFlgC INTEGER, code VARCHAR(5)",
     "SNo", ""},
    {"ConvBUMON", 4, "code INTEGER, Bumonmei VARCHAR(40), Ncode INTEGER, NBumonmei VARCHAR(40)",
     "code", ""},
    {"yosancyuki", 22,
     "B_ID SMALLINT, SNo INTEGER, 科目名 VARCHAR(40), @F, 注記補１ 注記補２ 注記補３ 注記補４ "
     "注記補５ VARCHAR(40), code VARCHAR(5)",
     "B_ID SNo", ""},
    {"syohizei", 12,
     "zeiID INTEGER, zeimei CHAR(20), zeiritu FLOAT, kubun INTEGER, P{1..5} FLOAT, "
     "S1 S2 S3 CHAR(20)",
     "zeiID", ""},
    {"kamoku3", 9,
     "ID INTEGER, 科目名 VARCHAR(40), FlgA FlgB FlgC SMALLINT, 残高合計 MONEY, FlgK FlgL FlgM "
     "SMALLINT",
     "ID", ""},
};

// This folder is also the one created twice for the byte comparison, where the expected number of
// files is worked out from the length of this array. "WTBL10" is the one table here with an
// AUTOINC column, and "Head", "utiwake", "utiwake2" and "WTBL2" use the automatic primary index.
const TSchemaTable WORK_FOLDER[] = {
    {"BUMON", 23, "@B", "code", ""},
    {"denpyou1", 17, "@J", "SNo Sub_No FlgT", "hizuke: hizuke SNo Sub_No"},
    {"denpyou1B", 17, "@J", "SNo Sub_No FlgT", "hizuke: hizuke SNo Sub_No"},
    {"DMem", 23,
     "GID INTEGER, @J, Lkamoku Rkamoku VARCHAR(40), LHkamoku RHkamoku Bumonmei VARCHAR(20)",
     "GID SNo Sub_No", "hizuke: hizuke"},
    {"DMemH", 3, "GID ID INTEGER, Name VARCHAR(20)", "GID ID", ""},
    {"Fkihonkin", 8,
     "code Subcode INTEGER, Pkubun tekiyou1 VARCHAR(40), kingaku MONEY, hizuke DATE, "
     "FlgH VARCHAR(3), FlgT INTEGER",
     "code Subcode", ""},
    {"Head", 45, "@HEAD", "RecordID", ""},
    {"hojokamoku", 12, "kamoku_CD VARCHAR(5), hojo_CD VARCHAR(3), 補助科目名 VARCHAR(20), @H",
     "kamoku_CD hojo_CD", ""},
    {"InputMoto", 17,
     "SNo Sub_No INTEGER, hizuke DATE, ACode VARCHAR(5), AHCode VARCHAR(3), BCode VARCHAR(5), "
     "BHcode VARCHAR(3), Okingaku Ikingaku MONEY, tekiyou1 tekiyou2 VARCHAR(40), "
     "LflgS RflgS FlgT FlgU FlgV FlgW SMALLINT",
     "SNo Sub_No", ""},
    {"kamoku", 40,
     "code VARCHAR(5), 科目名 VARCHAR(40), @F, @G, 前年実績 差異２ MONEY, 実績比 FLOAT, SNo "
     "INTEGER",
     "code", "FlgCBcode: FlgC FlgB code; FlgCBH: FlgC FlgB FlgH"},
    {"kamoku2", 37, "SNo INTEGER, 科目名 VARCHAR(40), @F, @G, code VARCHAR(5)", "SNo",
     "FlgCBcode: FlgC FlgB SNo; CCode: FlgC code; FlgH: FlgH"},
    {"kessansyo1", 25,
     "SNo INTEGER, Lcode VARCHAR(5), Lkamoku VARCHAR(40), Lkin{1..4} MONEY, Rcode VARCHAR(5), "
     "Rkamoku VARCHAR(40), Rkin{1..4} MONEY, LflgA LflgB LflgC LflgD LflgE LflgF SMALLINT, "
     "RflgA RflgB RflgC RflgD RflgE RflgF SMALLINT",
     "SNo", ""},
    {"WTBL9", 25,
     "SNo INTEGER, Lcode VARCHAR(5), Lkamoku VARCHAR(40), Lkin{1..4} MONEY, Rcode VARCHAR(5), "
     "Rkamoku VARCHAR(40), Rkin{1..4} MONEY, LflgA LflgB LflgC LflgD LflgE LflgF SMALLINT, "
     "RflgA RflgB RflgC RflgD RflgE RflgF SMALLINT",
     "SNo", ""},
    {"meisaiS", 14,
     "code hcode VARCHAR(5), 科目名 VARCHAR(40), 補助科目名 VARCHAR(20), "
     "FlgA FlgB FlgC FlgG FlgH INTEGER, 前残高 借方 貸方 残高合計 補助科目残高 MONEY",
     "code hcode", ""},
    {"Mkamoku", 41,
     "B_ID SMALLINT, code VARCHAR(5), 科目名 VARCHAR(40), @F, @G, 前年実績 差異２ MONEY, "
     "実績比 FLOAT, SNo INTEGER",
     "B_ID code", "FlgCBcode: B_ID FlgC FlgB code"},
    {"Mkamoku2", 38, "B_ID SMALLINT, SNo INTEGER, 科目名 VARCHAR(40), @F, @G, code VARCHAR(5)",
     "B_ID SNo", "FlgCBcode: B_ID FlgC FlgB SNo; CCode: B_ID FlgC code"},
    {"Mhojokamoku", 13,
     "B_ID SMALLINT, kamoku_CD VARCHAR(5), hojo_CD VARCHAR(3), 補助科目名 VARCHAR(20), @H",
     "B_ID kamoku_CD hojo_CD", ""},
    {"TEKIYOU", 5, "code1 code2 VARCHAR(5), RenNo SMALLINT, 摘要名 VARCHAR(60), BMNFlg SMALLINT",
     "code1 code2 RenNo", ""},
    {"utiwake", 10,
     "code VARCHAR(5), 科目名 VARCHAR(40), FlgA FlgB FlgC INTEGER, 部門00 部門10 部門20 部門30 "
     "部門40 MONEY",
     "RecordID", ""},
    {"utiwake2", 21,
     "code VARCHAR(5), 科目名 VARCHAR(40), FlgA FlgB FlgC INTEGER, 部門00 部門10 部門20 部門30 "
     "部門40 部門01 部門11 部門21 部門31 部門41 部門02 部門12 部門22 部門32 部門42 MONEY, "
     "SNo INTEGER",
     "RecordID", ""},
    {"wdenpyo", 22,
     "@J, Lkamokumei Rkamokumei VARCHAR(40), LHkamokumei RHkamokumei VARCHAR(20), chkmdy BOOLEAN",
     "SNo Sub_No", "hizuke: hizuke SNo Sub_No"},
    {"WK05", 12,
     "kamoku_ID INTEGER, kamokumei VARCHAR(40), FlgA FlgB FlgC FlgH INTEGER, kin{1..6} MONEY",
     "kamoku_ID", ""},
    {"wkdenpyo", 28,
     "SNo INTEGER, Sub_No FLOAT, Hizuke DATE, Lcode Rcode CHAR(5), LHcode RHcode CHAR(3), "
     "Lkamoku Rkamoku CHAR(40), LHkamoku RHkamoku CHAR(20), LKingaku RKingaku MONEY, "
     "tekiyou1 tekiyou2 CHAR(40), LflgF RflgF LflgS RflgS INTEGER, LkubunS RkubunS CHAR(10), "
     "flgT flgU flgV flgW flgBumon INTEGER, Bumonmei naitoriBumonmei CHAR(20)",
     "SNo Sub_No", ""},
    {"WKTBL", 15,
     "SNo INTEGER, kamokumei VARCHAR(40), FlgA FlgB FlgC FlgD FlgE FlgF FlgG FlgH INTEGER, "
     "kin{1..4} MONEY, Memo VARCHAR(50)",
     "SNo", ""},
    {"WKTBL0", 3, "renNo SMALLINT, code1 VARCHAR(5), F SMALLINT", "renNo", ""},
    {"WKTBL1", 4, "code1 VARCHAR(5), renNo SMALLINT, code2 VARCHAR(5), F SMALLINT", "code1 renNo",
     ""},
    {"Wktbl4", 6, "tekiyoumei VARCHAR(40), kurikoshi Lkin Rkin zandaka MONEY, kensu INTEGER",
     "tekiyoumei", ""},
    {"WTBL", 10,
     "code VARCHAR(5), kamoku VARCHAR(40), FlgA FlgB FlgC FlgE INTEGER, codeL VARCHAR(5), "
     "kamokuL VARCHAR(40), codeR VARCHAR(5), kamokuR VARCHAR(40)",
     "code", ""},
    {"WTBL10", 12,
     "SNo AUTOINC, BumonCD denpyoNo denpyoSub INTEGER, LkamokuCD RkamokuCD LHkamokuCD "
     "RHkamokuCD VARCHAR(14), hizuke DATE, Lkingaku Rkingaku MONEY, Memo VARCHAR(20)",
     "SNo", ""},
    {"WTBL2", 16,
     "SNo Denpyou_No INTEGER, hizuke DATE, tekiyou1 tekiyou2 VARCHAR(50), Ahojokamoku VARCHAR(20), "
     "Lkingaku Rkingaku zandaka MONEY, aitekamoku VARCHAR(40), aiteCode VARCHAR(5), "
     "Bhojokamoku VARCHAR(20), Flg Sub_No SMALLINT, Bumonmei VARCHAR(14), zei VARCHAR(10)",
     "RecordID", ""},
    {"WTBL2B", 14,
     "Code SNo INTEGER, kamoku VARCHAR(40), Denpyou_No denpyou_Sub INTEGER, hizuke DATE, "
     "tekiyou1 VARCHAR(82), tekiyou2 VARCHAR(40), Lkingaku Rkingaku zandaka MONEY, "
     "aiteCode VARCHAR(5), aitekamoku VARCHAR(40), FlgC INTEGER",
     "Code SNo", ""},
    {"WTBL8", 23,
     "SNo1 SNo2 Sub_No INTEGER, hizuke DATE, Lcode Rcode VARCHAR(5), LHcode RHcode VARCHAR(3), "
     "Lkamoku Rkamoku VARCHAR(40), LHkamoku RHkamoku VARCHAR(20), Lkingaku Rkingaku MONEY, "
     "tekiyou1 tekiyou2 VARCHAR(40), Bumonmei VARCHAR(40), LflgS RflgS FlgT FlgU FlgV FlgW "
     "SMALLINT",
     "SNo1 SNo2 Sub_No", "hizuke: hizuke"},
    {"kamoku3", 9,
     "ID INTEGER, 科目名 VARCHAR(40), FlgA FlgB FlgC SMALLINT, 残高合計 MONEY, FlgK FlgL FlgM "
     "SMALLINT",
     "ID", ""},
};

// Shared by each level of the notation: ',' between groups, ' ' between words, ';' between
// indexes. Parts come back in order with the spaces around them trimmed, and empty text gives an
// empty list.
std::vector<std::string> Split(const std::string& text, char separator) {
  std::vector<std::string> parts;
  std::string part;
  std::istringstream in(text);
  while (std::getline(in, part, separator)) {
    const size_t first = part.find_first_not_of(' ');
    // Blank parts are dropped, so doubled or leading spaces do no harm, and callers may read the
    // first character of a part without checking for an empty string.
    if (first == std::string::npos) continue;
    parts.push_back(part.substr(first, part.find_last_not_of(' ') - first + 1));
  }
  return parts;
}

// "PM{1..5}" gives PM1 … PM5; "A{00..25}" keeps two digits.
std::vector<std::string> ExpandName(const std::string& name) {
  // A name without a brace passes through unchanged. One with a brace must also contain "..", as
  // the positions below are computed from it.
  const size_t open = name.find('{');
  if (open == std::string::npos) return {name};
  const size_t dots = name.find("..", open);
  const std::string from = name.substr(open + 1, dots - open - 1);
  // The text handed to stoi still ends in "}", which is harmless because stoi stops at the first
  // character that is not a digit.
  const int last = std::stoi(name.substr(dots + 2));
  std::vector<std::string> names;
  for (int i = std::stoi(from); i <= last; ++i) {
    // The width of the first number sets the least width of them all. From "00", 7 becomes "07";
    // from "1", as in PM{1..15}, nothing is padded and 10 simply grows to two digits.
    std::string number = std::to_string(i);
    while (number.size() < from.size()) number = "0" + number;
    names.push_back(name.substr(0, open) + number);
  }
  return names;
}

// Builds one column from its name and type word, for example "VARCHAR(40)" gives DATATYPE_STRING
// with Length 40. FieldNum is not set here, so a field can serve in a key only after
// MakeDefinition has taken the list.
TFieldDefinition FieldOfType(const std::string& utf8Name, const std::string& type) {
  TFieldDefinition f;
  // The schema text is UTF-8 while the field names in the definition are CP932, so NumberOf has to
  // convert in the same way before it compares.
  f.FieldName = rtl::Utf8ToCp932(utf8Name);
  const size_t paren = type.find('(');
  // Without a parenthesis, paren is npos and substr returns the whole word, so "MONEY" and
  // "VARCHAR(40)" take the same path.
  const std::string base = type.substr(0, paren);
  if (paren != std::string::npos)
    f.Length = static_cast<uint16_t>(std::stoi(type.substr(paren + 1)));
  if (base == "INTEGER") f.DataType = DATATYPE_INTEGER;
  // The comma operator puts both assignments under the one if. Splitting them with a semicolon
  // would set the subtype on every later type as well.
  if (base == "AUTOINC") f.DataType = DATATYPE_INTEGER, f.SubType = SUBTYPE_AUTOINC;
  if (base == "SMALLINT") f.DataType = DATATYPE_SMALLINT;
  if (base == "VARCHAR") f.DataType = DATATYPE_STRING;
  if (base == "CHAR") f.DataType = DATATYPE_STRING, f.SubType = SUBTYPE_FIXEDCHAR;
  if (base == "MONEY") f.DataType = DATATYPE_FLOAT, f.SubType = SUBTYPE_MONEY;
  if (base == "FLOAT") f.DataType = DATATYPE_FLOAT;
  if (base == "DATE") f.DataType = DATATYPE_DATE;
  if (base == "BOOLEAN") f.DataType = DATATYPE_BOOLEAN;
  if (base == "BLOB") f.DataType = DATATYPE_BLOB;
  // A misspelt type matches none of the cases above and is reported here by its text. The check
  // does not stop the test, so the field is still returned.
  EXPECT_NE(f.DataType, DATATYPE_UNKNOWN) << type;
  return f;
}

// Appends to the caller's list rather than returning one, so a block's columns land exactly where
// its "@" reference stands. In "GID INTEGER, @J, ..." the 17 columns of J follow GID directly.
void AddGroups(const std::string& text, std::vector<TFieldDefinition>& fields) {
  for (const std::string& group : Split(text, ',')) {
    // A block reference must be a group by itself, between commas, because everything after '@' is
    // taken as the block's name. A name that BLOCKS lacks makes at() throw.
    if (group[0] == '@') {
      AddGroups(BLOCKS.at(group.substr(1)), fields);
      continue;
    }
    const std::vector<std::string> words = Split(group, ' ');
    // The last word is the type, so the loop stops one short of it. Writing i + 1 < size() instead
    // of i < size() - 1 avoids unsigned wraparound if the list were empty.
    for (size_t i = 0; i + 1 < words.size(); ++i)
      for (const std::string& name : ExpandName(words[i]))
        fields.push_back(FieldOfType(name, words.back()));
  }
}

// Turns a key column's name into the field number that an index definition holds. It has to search
// the finished definition and not the raw field list, since the numbers are not filled in by
// FieldOfType.
uint16_t NumberOf(const TTableDefinition& d, const std::string& utf8Name) {
  for (const TFieldDefinition& f : d.Fields)
    if (f.FieldName == rtl::Utf8ToCp932(utf8Name)) return f.FieldNum;
  ADD_FAILURE() << "no column " << utf8Name;
  // ADD_FAILURE records the miss without leaving the function, so a value is still needed.
  return 0;
}

// Used on both sides of the test: CreateFolder creates the table from the result, and CheckFolder
// builds it again from the same row as the expectation. The fields must be in place before any
// index, because keys are resolved by name through them.
TTableDefinition DefinitionOf(const TSchemaTable& table) {
  std::vector<TFieldDefinition> fields;
  AddGroups(table.Fields, fields);
  TTableDefinition d = testing::MakeDefinition(std::move(fields));
  // Set explicitly so that CheckFolder can look for the same value in the reopened table's header.
  d.UserMajorVersion = 1;
  EXPECT_EQ(d.Fields.size(), table.Columns) << table.Name;
  // Captures d by reference, and keeps the columns in the order written, which is the order of the
  // key: "SNo Sub_No" sorts by SNo first.
  const auto keyOf = [&](const std::string& columns) {
    std::vector<uint16_t> keys;
    for (const std::string& column : Split(columns, ' ')) keys.push_back(NumberOf(d, column));
    return keys;
  };
  // The conversion to std::string makes this a comparison of text; comparing the two const char
  // pointers would compare addresses.
  if (std::string(table.Primary) != "RecordID")
    testing::SetIndex(d, PRIMARY_INDEX_POS, "", keyOf(table.Primary), true);
  uint8_t pos = 0;
  for (const std::string& index : Split(table.Indexes, ';')) {
    const size_t colon = index.find(':');
    // The position is raised before use, so secondary indexes start at 1. For "FlgC: ..." style
    // entries the name is what stands before the colon, and the space after the colon is dropped
    // by Split.
    testing::SetIndex(d, ++pos, index.substr(0, colon), keyOf(index.substr(colon + 1)));
  }
  return d;
}

// Taking the array by reference lets N be deduced, so a row added to a folder is picked up without
// a count to maintain.
template <size_t N>
void CreateFolder(TMaintenanceWorld& w, const TSchemaTable (&tables)[N]) {
  for (const TSchemaTable& table : tables) w.Create(table.Name, DefinitionOf(table));
}

// Every table reopened: its fields and indexes as defined, and a record
// written and found again through each index.
template <size_t N>
void CheckFolder(TMaintenanceWorld& w, const TSchemaTable (&tables)[N]) {
  // Has to come before any cursor is opened, so that the checks run against reopened tables and
  // not the state CreateFolder left behind.
  w.Reopen();
  for (const TSchemaTable& table : tables) {
    // Adds the table's name to each failure in this pass of the loop, as most of the checks below
    // do not print it.
    SCOPED_TRACE(table.Name);
    const TTableDefinition d = DefinitionOf(table);
    auto cursor = w.Cursor(table.Name);
    cursor->OpenCursor();
    TDataTable& shared = SharedTableOf(*cursor);
    // Fatal because the loop below indexes d.Fields by the cursor's count. An ASSERT leaves only
    // this function: the folder's remaining tables are skipped, but the test goes on to the next
    // folder.
    ASSERT_EQ(cursor->FieldCount(), d.Fields.size());
    for (uint16_t i = 1; i <= cursor->FieldCount(); ++i) {
      const TFieldDefinition& f = cursor->Definitions().GetFieldDefinitionByPos(i);
      // Positions in the cursor's definitions count from 1 and the vector counts from 0, hence i -
      // 1.
      EXPECT_EQ(f.FieldName, d.Fields[i - 1].FieldName);
      EXPECT_EQ(f.DataType, d.Fields[i - 1].DataType);
      EXPECT_EQ(f.SubType, d.Fields[i - 1].SubType);
      EXPECT_EQ(f.Length, d.Fields[i - 1].Length);
    }
    EXPECT_EQ(shared.Header().GetUserMajorVersion(), 1);
    // Checked first and fatally, since the loop over the secondary indexes relies on both sides
    // having the same number.
    ASSERT_EQ(shared.Definitions().GetIndexCount(), d.IndexCount);
    EXPECT_EQ(shared.Definitions().GetAutoPrimaryIndex(), std::string(table.Primary) == "RecordID");
    for (uint8_t pos = 1; pos <= d.IndexCount; ++pos) {
      EXPECT_EQ(shared.Definitions().GetIndexDefinition(pos).IndexName, d.Indexes[pos].IndexName);
      EXPECT_EQ(shared.Definitions().GetIndexDefinition(pos).KeyFields, d.Indexes[pos].KeyFields);
    }
    std::vector<uint8_t> record(cursor->RecordSize());
    cursor->Writer().InitRecord(record.data());
    // The table is new, so this is its only record. No column is given a value beyond what
    // InitRecord puts there, and with a single record no key can collide.
    cursor->Writer().AppendRecord(record.data());
    // Starts at 0, unlike the loop above, to take in the primary index, including the automatic
    // one of "RecordID" tables. An index that the append had not updated would have no first
    // record to return.
    for (uint8_t pos = 0; pos <= d.IndexCount; ++pos) {
      cursor->Indexes().SetIndexPos(pos);
      cursor->Navigation().SetToBegin();
      // The expected 0 means a record was found; its contents are not compared. The cast to int
      // makes a failure print the position as a number, since a uint8_t would be streamed as a
      // character.
      EXPECT_EQ(cursor->Navigation().GetNextRecord(record.data()), 0) << int{pos};
    }
    cursor->CloseCursor(false);
  }
}

TEST(SchemaCreation, EveryTableOfTheThreeFoldersOpensAndWorks) {
  // Each folder needs a world of its own because the same table names, such as "Head" and "BUMON",
  // occur in more than one of them.
  TMaintenanceWorld program, data, work;
  CreateFolder(program, PROGRAM_FOLDER);
  CreateFolder(data, DATA_FOLDER);
  CreateFolder(work, WORK_FOLDER);
  CheckFolder(program, PROGRAM_FOLDER);
  CheckFolder(data, DATA_FOLDER);
  CheckFolder(work, WORK_FOLDER);
}

TEST(SchemaCreation, CreatedTwiceIsByteIdentical) {
  TMaintenanceWorld first, second;
  CreateFolder(first, WORK_FOLDER);
  CreateFolder(second, WORK_FOLDER);
  auto a = testing::TableFiles(first.Folder());
  auto b = testing::TableFiles(second.Folder());
  // Two files per table and one more for the BLOB data of "Head": 33 * 2 + 1 = 67. Adding a row
  // adjusts the count by itself, but a further table with BLOB columns needs the 1 raised.
  ASSERT_EQ(a.size(), std::size(WORK_FOLDER) * 2 + 1);  // only "Head" has BLOB fields
  for (auto& [name, bytes] : a) {
    ASSERT_EQ(b.count(name), 1u) << name;
    // A copy, so that blanking the time leaves the map b as it was read, whereas bytes refers
    // straight into a.
    std::string other = b.at(name);
    if (name.ends_with(".dat")) {
      // The last-change time is the clock's.
      std::fill_n(bytes.begin() + 63, 8, '\0');
      // Both sides must be blanked over the same range, bytes 63 to 70, or the comparison would
      // depend on when each table was created. Files with other endings are compared whole.
      std::fill_n(other.begin() + 63, 8, '\0');
    }
    // Compared inside EXPECT_TRUE so that a mismatch prints the file's name and not two binary
    // files.
    EXPECT_TRUE(bytes == other) << name;
  }
}

}  // namespace
}  // namespace korval
