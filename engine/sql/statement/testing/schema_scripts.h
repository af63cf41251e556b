/*
 * Expands compact column descriptions into full column lists and turns these into SQL text and
 * into the storage types the columns should have. Columns cuts a description at semicolons, lets
 * Words and ExpandName produce the names, and calls itself for shared blocks. CreateTableText and
 * CreateIndexText then assemble the statements, with SqlType for the types and QuotedList for the
 * key columns. SqlType and ExpectedType read the same type codes separately, so a new code has to
 * be added to both. The functions keep no state between calls.
 */
#pragma once
// The program's three creation scripts (program, data and work folder) as
// data: each table written down once in a short form, from which its CREATE
// TABLE and CREATE INDEX statements (UTF-8) are generated.

#include <cctype>
#include <cstdint>
#include <string>
#include <vector>

#include "engine/storage/values/field_types.h"

namespace korval::testing {

// Column groups: "name name ... TYPE", separated by ";". A name "PM1-5"
// stands for PM1 ... PM5, "FlgA-L" for FlgA ... FlgL, "A00-25" for A00 ...
// A25. "@X" inserts block X. Types: I INTEGER, S SMALLINT, M MONEY, F FLOAT,
// D DATE, B BOOLEAN, L BLOB, A AUTOINC, Vn VARCHAR(n), Cn CHARACTER(n),
// Hn CHAR(n).
inline const char* const BLOCK_J =
    "SNo Sub_No I; hizuke D; Lcode Rcode V5; LHcode RHcode V3; Lkingaku Rkingaku M; "
    "tekiyou1 tekiyou2 V40; LflgS RflgS FlgT FlgU FlgV FlgW S";
// Thirteen SMALLINT columns: FlgA to FlgL make twelve, and FlgAN is a plain name because it has no
// hyphen. Indexes on FlgB, FlgC or FlgH depend on this range in the tables that insert the block.
inline const char* const BLOCK_F = "FlgA-L FlgAN S";
// Gives 21 columns: sixteen MONEY, one FLOAT, two more MONEY and two VARCHAR(40). The type changes
// in between keep the column order, which is why MONEY appears in two groups.
inline const char* const BLOCK_G =
    "当初予算 補正額１ 補正額２ 補正額３ 補正額４ 補正額５ 予算 前年度予算 予算増減額 期首繰越 "
    "前残高 借方 貸方 残高 残高合計 差異 M; 比 F; 次年度予算 予算増減額２ M; 注記 注記２ V40";
inline const char* const BLOCK_H = "予算 期首繰越 前残高 借方 貸方 残高 残高合計 差異 M; 比 F";
inline const char* const BLOCK_HEADER =
    "法人名 V100; 施設名 V40; 代表者 V20; 郵便番号 V10; 住所 V40; 電話 V15; PM1-5 I; "
    "会計期首 自期日 至期日 D; PassWord V10; PathName1 PathName2 V30; "
    "職印１ 職印２ 職印３ 職印４ 職印５ V12; 開始科目code V5; 開始科目名 V40; 終了科目code V5; "
    "終了科目名 V40; 開始補助code1 V5; 開始補助code2 V3; 終了補助code1 V5; 終了補助code2 V3; "
    "K1 V40; K2 V20; K3 V40; K4 V20; chk0-5 B; image1-5 L";
// Only the last word of a group is a type, so F1-15 and S1-5 are column names here although F and
// S are also type codes. The block expands to 1 + 1 + 1 + 15 + 5 = 23 columns.
inline const char* const BLOCK_B = "code I; Bumonmei V40; Path V200; F1-15 I; S1-5 V10";

// An index of one table; the order of the names in Columns is the order in the generated
// statement.
struct TIndex {
  const char* Name;
  const char* Columns;  // blank-separated
};

// One table layout. The texts are plain pointers to string literals, so copying a table into a
// folder list copies only the pointers and the index vector.
struct TTable {
  const char* Name;
  // Counts columns after expansion, not words of the short form: kamoku3 has 1 + 1 + 3 + 1 + 3 =
  // 9.
  int Count;            // columns, as the layout states
  const char* Columns;  // short form
  // May name something outside Columns: RecordID is the key of Head, HeadM, utiwake, utiwake2 and
  // WTBL2 but is in none of their column lists.
  const char* Key;      // blank-separated key columns
  // Affects only the COMPRESS word of CREATE TABLE; index statements say NONE whatever is set
  // here.
  bool CompressFull;
  std::vector<TIndex> Indexes;
};

// The folder lists copy this table while they are being initialized, so it has to stay defined
// above them, as do the other shared tables.
inline const TTable KAMOKU3 = {
    "kamoku3", 9,     "ID I; 科目名 V40; FlgA FlgB FlgC S; 残高合計 M; FlgK FlgL FlgM S",
    "ID",      false, {}};

// Tables that both the data and the work folder hold alike.
inline const TTable MKAMOKU = {
    "Mkamoku",   41,    "B_ID S; code V5; 科目名 V40; @F; @G; 前年実績 差異２ M; 実績比 F; SNo I",
    "B_ID code", false, {{"FlgCBcode", "B_ID FlgC FlgB code"}}};
// FlgCBcode ends with SNo in this table but with code in Mkamoku, so an index name does not tell
// its columns. CCode is the index that holds code here.
inline const TTable MKAMOKU2 = {
    "Mkamoku2", 38,    "B_ID S; SNo I; 科目名 V40; @F; @G; code V5",
    "B_ID SNo", false, {{"FlgCBcode", "B_ID FlgC FlgB SNo"}, {"CCode", "B_ID FlgC code"}}};
inline const TTable MHOJOKAMOKU = {"Mhojokamoku",
                                   13,
                                   "B_ID S; kamoku_CD V5; hojo_CD V3; 補助科目名 V20; @H",
                                   "B_ID kamoku_CD hojo_CD",
                                   false,
                                   {}};

// Regist shows how ranges add up: ID, ten S, twenty P, ten F and ten D columns make 51.
inline const std::vector<TTable> PROGRAM_FOLDER = {
    {"HeadM",
     28,
     "法人名 V100; 施設名 V100; 代表者 V20; 郵便番号 V15; 住所 V100; 電話 V15; PM1-15 I; "
     "PassWord PassWord1 PassWord2 V10; PassCheck B; PathName1-3 V100",
     "RecordID",
     false,
     {}},
    {"PathRec", 3, "No I; 会計年度 V50; データパス名 V100", "No", false, {}},
    {"Regist", 51, "ID I; S1-10 V100; P1-20 I; F1-10 F; D1-10 D", "ID", true, {}},
};

// A table name identifies a layout only together with its folder: kamoku has 68 columns here and
// 40 in the work folder, and hojokamoku has 3 here and 12 there.
inline const std::vector<TTable> DATA_FOLDER = {
    {"BUMON", 23, "@B", "code", false, {}},
    {"denpyou1", 17, "@J", "SNo Sub_No", false, {{"hizuke", "hizuke SNo Sub_No"}}},
    {"Head", 45, "@HEADER", "RecordID", false, {}},
    {"hojokamoku", 3, "kamoku_CD V5; hojo_CD V3; 補助科目名 V20", "kamoku_CD hojo_CD", false, {}},
    {"kamoku",
     68,
     "code V5; 科目名 V40; @F; A00-25 S; B00-25 I; SNo I",
     "code",
     false,
     {{"FlgCBcode", "FlgC FlgB code"}, {"FlgCBH", "FlgC FlgB FlgH"}}},
    {"kamoku2",
     42,
     "SNo I; 科目名 V40; @F; A00-25 S; code V5",
     "SNo",
     false,
     {{"CCode", "FlgC code"}, {"FlgCBcode", "FlgC FlgB SNo"}}},
    {"kariire",
     22,
     "kamoku_CD V5; hojo_CD V3; bumon I; 補助科目名 V20; @H; 補助金 M; 利率 V5; 利息 利息補助 M; "
     "返済期限 V15; 使途 種類 地番 V20; 帳簿価額 M",
     "kamoku_CD hojo_CD",
     false,
     {}},
    MHOJOKAMOKU,
    MKAMOKU,
    MKAMOKU2,
    {"Regist2", 61, "ID I; S1-20 V50; P1-20 I; F1-10 F; D1-10 D", "ID", true, {}},
    {"zaisan",
     10,
     "code V5; 科目名 V40; FlgA FlgB FlgC I; 残高 M; 注記 V100; kin0-2 M",
     "code",
     false,
     {}},
    {"anbunwari", 6, "code V5; 科目名 V40; FlgA FlgB FlgC I; 合計 I", "code", false, {}},
    {"Convhojokamoku",
     6,
     "kamoku_CD V5; hojo_CD V3; 補助科目名 V20; Nkamoku_CD V5; Nhojo_CD V3; N補助科目名 V20",
     "kamoku_CD hojo_CD",
     false,
     {}},
    {"Convkamoku",
     12,
     "code V5; 科目名 V40; FlgA FlgB FlgC FlgF I; Ncode V5; N科目名 V40; NFlgA NFlgB NFlgC NFlgF I",
     "code",
     false,
     {}},
    {"Convkamoku2",
     11,
     "SNo I; 科目名 V40; FlgA FlgB FlgC I; NSNo I; N科目名 V40; NFlgA NFlgB NFlgC I; code V5",
     "SNo",
     false,
     {}},
    {"ConvBUMON", 4, "code I; Bumonmei V40; Ncode I; NBumonmei V40", "code", false, {}},
    {"yosancyuki",
     22,
     "B_ID S; SNo I; 科目名 V40; @F; 注記補１ 注記補２ 注記補３ 注記補４ 注記補５ V40; code V5",
     "B_ID SNo",
     false,
     {}},
    {"syohizei",
     12,
     "zeiID I; zeimei C20; zeiritu F; kubun I; P1-5 F; S1-3 C20",
     "zeiID",
     false,
     {}},
    KAMOKU3,
};

// A complete column list shared by two work tables through the pointer itself. It is not an "@"
// block, and Columns does not know it by name.
inline const char* const KESSANSYO =
    "SNo I; Lcode V5; Lkamoku V40; Lkin1-4 M; Rcode V5; Rkamoku V40; Rkin1-4 M; LflgA-F S; "
    "RflgA-F S";

// The key of denpyou1 includes FlgT here, unlike in the data folder, so two rows may share SNo and
// Sub_No when their FlgT differs. In WKTBL0 and WKTBL1 the group "F S" is a SMALLINT column named
// F.
inline const std::vector<TTable> WORK_FOLDER = {
    {"BUMON", 23, "@B", "code", false, {}},
    {"denpyou1", 17, "@J", "SNo Sub_No FlgT", false, {{"hizuke", "hizuke SNo Sub_No"}}},
    {"denpyou1B", 17, "@J", "SNo Sub_No FlgT", false, {{"hizuke", "hizuke SNo Sub_No"}}},
    {"DMem",
     23,
     "GID I; @J; Lkamoku Rkamoku V40; LHkamoku RHkamoku Bumonmei V20",
     "GID SNo Sub_No",
     false,
     {{"hizuke", "hizuke"}}},
    {"DMemH", 3, "GID ID I; Name V20", "GID ID", false, {}},
    {"Fkihonkin",
     8,
     "code Subcode I; Pkubun tekiyou1 V40; kingaku M; hizuke D; FlgH V3; FlgT I",
     "code Subcode",
     false,
     {}},
    {"Head", 45, "@HEADER", "RecordID", false, {}},
    {"hojokamoku",
     12,
     "kamoku_CD V5; hojo_CD V3; 補助科目名 V20; @H",
     "kamoku_CD hojo_CD",
     false,
     {}},
    {"InputMoto",
     17,
     "SNo Sub_No I; hizuke D; ACode V5; AHCode V3; BCode V5; BHcode V3; Okingaku Ikingaku M; "
     "tekiyou1 tekiyou2 V40; LflgS RflgS FlgT FlgU FlgV FlgW S",
     "SNo Sub_No",
     false,
     {}},
    {"kamoku",
     40,
     "code V5; 科目名 V40; @F; @G; 前年実績 差異２ M; 実績比 F; SNo I",
     "code",
     false,
     {{"FlgCBcode", "FlgC FlgB code"}, {"FlgCBH", "FlgC FlgB FlgH"}}},
    {"kamoku2",
     37,
     "SNo I; 科目名 V40; @F; @G; code V5",
     "SNo",
     false,
     {{"FlgCBcode", "FlgC FlgB SNo"}, {"CCode", "FlgC code"}, {"FlgH", "FlgH"}}},
    {"kessansyo1", 25, KESSANSYO, "SNo", false, {}},
    {"WTBL9", 25, KESSANSYO, "SNo", false, {}},
    {"meisaiS",
     14,
     "code hcode V5; 科目名 V40; 補助科目名 V20; FlgA FlgB FlgC FlgG FlgH I; "
     "前残高 借方 貸方 残高合計 補助科目残高 M",
     "code hcode",
     false,
     {}},
    MKAMOKU,
    MKAMOKU2,
    MHOJOKAMOKU,
    {"TEKIYOU", 5, "code1 code2 V5; RenNo S; 摘要名 V60; BMNFlg S", "code1 code2 RenNo", false, {}},
    {"utiwake",
     10,
     "code V5; 科目名 V40; FlgA FlgB FlgC I; 部門00 部門10 部門20 部門30 部門40 M",
     "RecordID",
     false,
     {}},
    {"utiwake2",
     21,
     "code V5; 科目名 V40; FlgA FlgB FlgC I; 部門00 部門10 部門20 部門30 部門40 部門01 部門11 "
     "部門21 部門31 部門41 部門02 部門12 部門22 部門32 部門42 M; SNo I",
     "RecordID",
     false,
     {}},
    {"wdenpyo",
     22,
     "@J; Lkamokumei Rkamokumei V40; LHkamokumei RHkamokumei V20; chkmdy B",
     "SNo Sub_No",
     false,
     {{"hizuke", "hizuke SNo Sub_No"}}},
    {"WK05",
     12,
     "kamoku_ID I; kamokumei V40; FlgA FlgB FlgC FlgH I; kin1-6 M",
     "kamoku_ID",
     false,
     {}},
    {"wkdenpyo",
     28,
     "SNo I; Sub_No F; Hizuke D; Lcode Rcode H5; LHcode RHcode H3; Lkamoku Rkamoku H40; "
     "LHkamoku RHkamoku H20; LKingaku RKingaku M; tekiyou1 tekiyou2 H40; LflgF RflgF LflgS RflgS "
     "I; "
     "LkubunS RkubunS H10; flgT flgU flgV flgW flgBumon I; Bumonmei naitoriBumonmei H20",
     "SNo Sub_No",
     false,
     {}},
    {"WKTBL", 15, "SNo I; kamokumei V40; FlgA-H I; kin1-4 M; Memo V50", "SNo", false, {}},
    {"WKTBL0", 3, "renNo S; code1 V5; F S", "renNo", false, {}},
    {"WKTBL1", 4, "code1 V5; renNo S; code2 V5; F S", "code1 renNo", false, {}},
    {"Wktbl4",
     6,
     "tekiyoumei V40; kurikoshi Lkin Rkin zandaka M; kensu I",
     "tekiyoumei",
     false,
     {}},
    {"WTBL",
     10,
     "code V5; kamoku V40; FlgA FlgB FlgC FlgE I; codeL V5; kamokuL V40; codeR V5; kamokuR V40",
     "code",
     false,
     {}},
    {"WTBL10",
     12,
     "SNo A; BumonCD denpyoNo denpyoSub I; LkamokuCD RkamokuCD LHkamokuCD RHkamokuCD V14; "
     "hizuke D; Lkingaku Rkingaku M; Memo V20",
     "SNo",
     false,
     {}},
    {"WTBL2",
     16,
     "SNo Denpyou_No I; hizuke D; tekiyou1 tekiyou2 V50; Ahojokamoku V20; "
     "Lkingaku Rkingaku zandaka M; aitekamoku V40; aiteCode V5; Bhojokamoku V20; Flg Sub_No S; "
     "Bumonmei V14; zei V10",
     "RecordID",
     false,
     {}},
    {"WTBL2B",
     14,
     "Code SNo I; kamoku V40; Denpyou_No denpyou_Sub I; hizuke D; tekiyou1 V82; tekiyou2 V40; "
     "Lkingaku Rkingaku zandaka M; aiteCode V5; aitekamoku V40; FlgC I",
     "Code SNo",
     false,
     {}},
    {"WTBL8",
     23,
     "SNo1 SNo2 Sub_No I; hizuke D; Lcode Rcode V5; LHcode RHcode V3; Lkamoku Rkamoku V40; "
     "LHkamoku RHkamoku V20; Lkingaku Rkingaku M; tekiyou1 tekiyou2 V40; Bumonmei V40; "
     "LflgS RflgS FlgT FlgU FlgV FlgW S",
     "SNo1 SNo2 Sub_No",
     false,
     {{"hizuke", "hizuke"}}},
    KAMOKU3,
};

// One column after expansion, with its name still unquoted and its type code unchanged, such as
// V40.
struct TColumn {
  std::string Name;  // UTF-8
  std::string Type;  // short type code
};

// Splits at ASCII blanks only. No byte of a multi-byte UTF-8 character equals a blank, so Japanese
// names stay whole. Runs of blanks count as one, and empty or blank text gives an empty list.
inline std::vector<std::string> Words(const std::string& text) {
  std::vector<std::string> words;
  size_t i = 0;
  while (i < text.size()) {
    while (i < text.size() && text[i] == ' ') ++i;
    size_t j = i;
    while (j < text.size() && text[j] != ' ') ++j;
    // After trailing blanks i and j both stand at the end of the text; the test keeps an empty
    // word out of the list, so callers may read the first character of every word.
    if (j > i) words.push_back(text.substr(i, j - i));
    i = j;
  }
  return words;
}

// "PM1-15", "FlgA-L", "A00-25" and plain names.
inline void ExpandName(const std::string& name, std::vector<std::string>& out) {
  // The first hyphen marks a range, so a column name that itself contains a hyphen cannot be
  // written in the short form.
  const size_t dash = name.find('-');
  if (dash == std::string::npos) {
    out.push_back(name);
    return;
  }
  const std::string last = name.substr(dash + 1);
  // A single letter after the hyphen selects a letter range; a single digit, as in "P1-5", goes on
  // to the numeric case. The cast is needed because isalpha is undefined for negative char values,
  // which bytes of UTF-8 text can be.
  if (last.size() == 1 && std::isalpha(static_cast<unsigned char>(last[0]))) {
    // The stem leaves out the start letter just before the hyphen: "FlgA-L" has its hyphen at 4,
    // giving the stem "Flg" and the letters A to L. A letter range therefore needs a character
    // before the hyphen.
    const std::string stem = name.substr(0, dash - 1);
    for (char c = name[dash - 1]; c <= last[0]; ++c) out.push_back(stem + c);
    return;
  }
  // Steps back over the digits before the hyphen to find where the stem ends. For "A00-25" it
  // moves from 3 to 1, so the stem is "A" and the first number is "00".
  size_t digits = dash;
  while (digits > 0 && std::isdigit(static_cast<unsigned char>(name[digits - 1]))) --digits;
  const std::string stem = name.substr(0, digits);
  const std::string firstText = name.substr(digits, dash - digits);
  // Both ends are included. An end below the start yields no names, and a start without digits
  // makes stoi throw.
  for (int n = std::stoi(firstText); n <= std::stoi(last); ++n) {
    // Numbers are padded to the width of the first one: with "00" the number 7 becomes "07", while
    // "PM1-15" has width 1 and runs from PM9 to PM10 without zeros.
    std::string number = std::to_string(n);
    while (number.size() < firstText.size()) number = "0" + number;
    out.push_back(stem + number);
  }
}

// Returns the columns in the order written, with the columns of a block placed where its "@" group
// stands.
inline std::vector<TColumn> Columns(const std::string& shortForm) {
  std::vector<TColumn> columns;
  size_t start = 0;
  // The last group sets start to size + 1, which ends the loop. A start equal to the size, after a
  // closing semicolon or with empty text, is still valid for substr and gives an empty group.
  while (start <= shortForm.size()) {
    size_t end = shortForm.find(';', start);
    if (end == std::string::npos) end = shortForm.size();
    const std::vector<std::string> words = Words(shortForm.substr(start, end - start));
    start = end + 1;
    // The code below reads the first and last word, so a group without words must be skipped here.
    if (words.empty()) continue;
    // Only the first word of a block group is looked at, so further names need a group of their
    // own.
    if (words[0][0] == '@') {
      const std::string block = words[0].substr(1);
      // BLOCK_B is the fallback, not a match on "B": any name not listed here expands to it. A new
      // block therefore needs its own branch.
      const char* text = block == "J"        ? BLOCK_J
                         : block == "F"      ? BLOCK_F
                         : block == "G"      ? BLOCK_G
                         : block == "H"      ? BLOCK_H
                         : block == "HEADER" ? BLOCK_HEADER
                                             : BLOCK_B;
      // The recursion lets a block insert other blocks, but one that inserted itself would never
      // end.
      for (TColumn& c : Columns(text)) columns.push_back(c);
      continue;
    }
    std::vector<std::string> names;
    // Stops before the last word, which is the type. "SNo Sub_No I" gives two INTEGER columns, and
    // a group of one word gives none.
    for (size_t i = 0; i + 1 < words.size(); ++i) ExpandName(words[i], names);
    for (const std::string& n : names) columns.push_back({n, words.back()});
  }
  return columns;
}

// The first character picks the type and the rest is the length, so "V40" becomes VARCHAR(40). The
// code must not be empty, or substr throws.
inline std::string SqlType(const std::string& code) {
  const std::string size = code.substr(1);
  switch (code[0]) {
    case 'I':
      return "INTEGER";
    case 'S':
      return "SMALLINT";
    case 'M':
      return "MONEY";
    case 'F':
      return "FLOAT";
    case 'D':
      return "DATE";
    case 'B':
      return "BOOLEAN";
    case 'L':
      return "BLOB";
    case 'A':
      return "AUTOINC";
    case 'V':
      return "VARCHAR(" + size + ")";
    case 'C':
      return "CHARACTER(" + size + ")";
    // Meant for H codes, "H5" giving CHAR(5), but every unlisted letter ends up here too.
    default:
      return "CHAR(" + size + ")";
  }
}

// Storage form of a column: SubType is 0 for a plain type, and Length is set for the character
// types only.
struct TExpectedType {
  uint8_t DataType;
  uint8_t SubType;
  uint16_t Length;
};

inline TExpectedType ExpectedType(const std::string& code) {
  // Codes such as "I" have no digits, and stoi would throw on the empty rest, so their size is 0.
  const uint16_t size = code.size() > 1 ? static_cast<uint16_t>(std::stoi(code.substr(1))) : 0;
  switch (code[0]) {
    case 'I':
      return {DATATYPE_INTEGER, 0, 0};
    case 'S':
      return {DATATYPE_SMALLINT, 0, 0};
    case 'M':
      // MONEY has no data type of its own: it is a FLOAT told apart by its subtype, just as
      // AUTOINC is an INTEGER with one.
      return {DATATYPE_FLOAT, SUBTYPE_MONEY, 0};
    case 'F':
      return {DATATYPE_FLOAT, 0, 0};
    case 'D':
      return {DATATYPE_DATE, 0, 0};
    case 'B':
      return {DATATYPE_BOOLEAN, 0, 0};
    case 'L':
      return {DATATYPE_BLOB, 0, 0};
    case 'A':
      return {DATATYPE_INTEGER, SUBTYPE_AUTOINC, 0};
    case 'V':
      return {DATATYPE_STRING, 0, size};
    // C and H codes share this case, so CHARACTER(20) and CHAR(20) are expected to be stored
    // alike; VARCHAR differs by having no subtype.
    default:
      return {DATATYPE_STRING, SUBTYPE_FIXEDCHAR, size};
  }
}

// Turns "SNo Sub_No" into "SNo", "Sub_No" with the quotes included. Names are not escaped, so they
// must not contain a double quote.
inline std::string QuotedList(const std::string& names) {
  std::string list;
  for (const std::string& n : Words(names)) list += (list.empty() ? "\"" : ", \"") + n + "\"";
  return list;
}

// The script's CREATE TABLE statement of `table`.
inline std::string CreateTableText(const TTable& table) {
  std::string sql = "CREATE TABLE IF NOT EXISTS \"" + std::string(table.Name) + "\"\n(\n";
  for (const TColumn& c : Columns(table.Columns)) {
    // Every column can end with a comma because the PRIMARY KEY clause always follows the last
    // one.
    sql += "  \"" + c.Name + "\" " + SqlType(c.Type) + ",\n";
  }
  sql += "PRIMARY KEY (" + QuotedList(table.Key) + ") COMPRESS " +
         (table.CompressFull ? "FULL" : "NONE") + "\nLOCALE CODE 0\nUSER MAJOR VERSION 1\n)";
  return sql;
}

// The script's CREATE INDEX statement of `index` on `table`.
inline std::string CreateIndexText(const TTable& table, const TIndex& index) {
  return "CREATE INDEX IF NOT EXISTS \"" + std::string(index.Name) + "\" ON \"" + table.Name +
         "\" (" + QuotedList(index.Columns) + ") COMPRESS NONE";
}

}  // namespace korval::testing
