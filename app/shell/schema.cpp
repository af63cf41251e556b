/*
 * Holds the layout of each folder's tables as compact text and turns it into column lists and SQL.
 * In the text, semicolons separate groups; the last word of a group is a type letter with an
 * optional size, the words before it are names or runs such as PM1-15, and a group starting with @
 * inserts a shared block. SchemaTables and FindSchemaTable hand out the static descriptions,
 * SchemaColumns expands one into columns, and CreateStatements builds the table and index
 * commands. Column order comes straight from the text, so moving a name there changes the layout
 * of newly created tables.
 */
#include "app/shell/schema.h"

#include <cctype>
#include <stdexcept>

#include "platform/rtl/ascii.h"

namespace app {

namespace {

// The shared column blocks.
constexpr const char* BLOCK_J =
    "SNo Sub_No I; hizuke D; Lcode Rcode V5; LHcode RHcode V3; Lkingaku Rkingaku M; "
    "tekiyou1 tekiyou2 V40; LflgS RflgS FlgT FlgU FlgV FlgW S";
// Thirteen columns: the run FlgA-L gives twelve, and FlgAN is a name of its own.
constexpr const char* BLOCK_F = "FlgA-L FlgAN S";
// Names with full-width digits have to be spelled out one by one, because ExpandName counts only
// with ASCII digits.
constexpr const char* BLOCK_G =
    "当初予算 補正額１ 補正額２ 補正額３ 補正額４ 補正額５ 予算 前年度予算 予算増減額 期首繰越 "
    "前残高 借方 貸方 残高 残高合計 差異 M; 比 F; 次年度予算 予算増減額２ M; 注記 注記２ V40";
constexpr const char* BLOCK_H = "予算 期首繰越 前残高 借方 貸方 残高 残高合計 差異 M; 比 F";
constexpr const char* BLOCK_HEADER =
    "法人名 V100; 施設名 V40; 代表者 V20; 郵便番号 V10; 住所 V40; 電話 V15; PM1-5 I; "
    "会計期首 自期日 至期日 D; PassWord V10; PathName1 PathName2 V30; "
    "職印１ 職印２ 職印３ 職印４ 職印５ V12; 開始科目code V5; 開始科目名 V40; 終了科目code V5; "
    "終了科目名 V40; 開始補助code1 V5; 開始補助code2 V3; 終了補助code1 V5; 終了補助code2 V3; "
    "K1 V40; K2 V20; K3 V40; K4 V20; chk0-5 B; image1-5 L";
constexpr const char* BLOCK_B = "code I; Bumonmei V40; Path V200; F1-15 I; S1-5 V10";
constexpr const char* KESSANSYO =
    "SNo I; Lcode V5; Lkamoku V40; Lkin1-4 M; Rcode V5; Rkamoku V40; Rkin1-4 M; LflgA-F S; "
    "RflgA-F S";
// The attribute columns added to the account tables.
constexpr const char* ADDED_FLAGS = "FlgM FlgN FlgP I";

// Listed in both the data and the work folder. It has to stand above the vectors that copy it,
// since these objects are initialised in their order of definition.
const TSchemaTable KAMOKU3 = {
    "kamoku3", "ID I; 科目名 V40; FlgA FlgB FlgC S; 残高合計 M; FlgK FlgL FlgM S", "ID"};
const TSchemaTable MHOJOKAMOKU = {"Mhojokamoku",
                                  "B_ID S; kamoku_CD V5; hojo_CD V3; 補助科目名 V20; @H",
                                  "B_ID kamoku_CD hojo_CD"};
constexpr const char* MKAMOKU_COLUMNS =
    "B_ID S; code V5; 科目名 V40; @F; @G; 前年実績 差異２ M; 実績比 F; SNo I";
constexpr const char* MKAMOKU2_COLUMNS = "B_ID S; SNo I; 科目名 V40; @F; @G; code V5";
const std::vector<TSchemaIndex> MKAMOKU_INDEXES = {{"FlgCBcode", "B_ID FlgC FlgB code"}};
// FlgCBcode ends in SNo here and in code for Mkamoku, in step with the primary keys of the two
// tables.
const std::vector<TSchemaIndex> MKAMOKU2_INDEXES = {{"FlgCBcode", "B_ID FlgC FlgB SNo"},
                                                    {"CCode", "B_ID FlgC code"}};

const std::vector<TSchemaTable> PROGRAM_TABLES = {
    {"HeadM",
     "法人名 V100; 施設名 V100; 代表者 V20; 郵便番号 V15; 住所 V100; 電話 V15; PM1-15 I; "
     "PassWord PassWord1 PassWord2 V10; PassCheck B; PathName1-3 V100",
     "RecordID"},
    {"PathRec", "No I; 会計年度 V50; データパス名 V100", "No"},
    {"Regist", "ID I; S1-10 V100; P1-20 I; F1-10 F; D1-10 D", "ID", true},
};

// ADDED_FLAGS stands apart from the column text and comes last, where AddMissingColumns puts the
// flags in an existing table. The four tables that carry it match the list in MkTableA; keep the
// two in step.
const std::vector<TSchemaTable> DATA_TABLES = {
    {"BUMON", "@B", "code"},
    {"denpyou1", "@J", "SNo Sub_No", false, {{"hizuke", "hizuke SNo Sub_No"}}},
    {"Head", "@HEADER", "RecordID"},
    {"hojokamoku", "kamoku_CD V5; hojo_CD V3; 補助科目名 V20", "kamoku_CD hojo_CD"},
    {"kamoku",
     "code V5; 科目名 V40; @F; A00-25 S; B00-25 I; SNo I",
     "code",
     false,
     {{"FlgCBcode", "FlgC FlgB code"}, {"FlgCBH", "FlgC FlgB FlgH"}},
     ADDED_FLAGS},
    {"kamoku2",
     "SNo I; 科目名 V40; @F; A00-25 S; code V5",
     "SNo",
     false,
     {{"CCode", "FlgC code"}, {"FlgCBcode", "FlgC FlgB SNo"}},
     ADDED_FLAGS},
    {"kariire",
     "kamoku_CD V5; hojo_CD V3; bumon I; 補助科目名 V20; @H; 補助金 M; 利率 V5; 利息 利息補助 M; "
     "返済期限 V15; 使途 種類 地番 V20; 帳簿価額 M",
     "kamoku_CD hojo_CD"},
    MHOJOKAMOKU,
    {"Mkamoku", MKAMOKU_COLUMNS, "B_ID code", false, MKAMOKU_INDEXES, ADDED_FLAGS},
    {"Mkamoku2", MKAMOKU2_COLUMNS, "B_ID SNo", false, MKAMOKU2_INDEXES, ADDED_FLAGS},
    {"Regist2", "ID I; S1-20 V50; P1-20 I; F1-10 F; D1-10 D", "ID", true},
    {"zaisan", "code V5; 科目名 V40; FlgA FlgB FlgC I; 残高 M; 注記 V100; kin0-2 M", "code"},
    {"anbunwari", "code V5; 科目名 V40; FlgA FlgB FlgC I; 合計 I", "code"},
    {"Convhojokamoku",
     "kamoku_CD V5; hojo_CD V3; 補助科目名 V20; Nkamoku_CD V5; Nhojo_CD V3; N補助科目名 V20",
     "kamoku_CD hojo_CD"},
    {"Convkamoku",
     "code V5; 科目名 V40; FlgA FlgB FlgC FlgF I; Ncode V5; N科目名 V40; NFlgA NFlgB NFlgC NFlgF I",
     "code"},
    {"Convkamoku2",
     "SNo I; 科目名 V40; FlgA FlgB FlgC I; NSNo I; N科目名 V40; NFlgA NFlgB NFlgC I; code V5",
     "SNo"},
    {"ConvBUMON", "code I; Bumonmei V40; Ncode I; NBumonmei V40", "code"},
    {"yosancyuki",
     "B_ID S; SNo I; 科目名 V40; @F; 注記補１ 注記補２ 注記補３ 注記補４ 注記補５ V40; code V5",
     "B_ID SNo"},
    {"syohizei", "zeiID I; zeimei C20; zeiritu F; kubun I; P1-5 F; S1-3 C20", "zeiID"},
    KAMOKU3,
};

// The key of denpyou1 has FlgT as a third column here, unlike in the data folder. Mkamoku and
// Mkamoku2 carry no ADDED_FLAGS, and MkTableW accordingly adds the flags only to kamoku and
// kamoku2.
const std::vector<TSchemaTable> WORK_TABLES = {
    {"BUMON", "@B", "code"},
    {"denpyou1", "@J", "SNo Sub_No FlgT", false, {{"hizuke", "hizuke SNo Sub_No"}}},
    {"denpyou1B", "@J", "SNo Sub_No FlgT", false, {{"hizuke", "hizuke SNo Sub_No"}}},
    {"DMem",
     "GID I; @J; Lkamoku Rkamoku V40; LHkamoku RHkamoku Bumonmei V20",
     "GID SNo Sub_No",
     false,
     {{"hizuke", "hizuke"}}},
    {"DMemH", "GID ID I; Name V20", "GID ID"},
    {"Fkihonkin", "code Subcode I; Pkubun tekiyou1 V40; kingaku M; hizuke D; FlgH V3; FlgT I",
     "code Subcode"},
    {"Head", "@HEADER", "RecordID"},
    {"hojokamoku", "kamoku_CD V5; hojo_CD V3; 補助科目名 V20; @H", "kamoku_CD hojo_CD"},
    {"InputMoto",
     "SNo Sub_No I; hizuke D; ACode V5; AHCode V3; BCode V5; BHcode V3; Okingaku Ikingaku M; "
     "tekiyou1 tekiyou2 V40; LflgS RflgS FlgT FlgU FlgV FlgW S",
     "SNo Sub_No"},
    {"kamoku",
     "code V5; 科目名 V40; @F; @G; 前年実績 差異２ M; 実績比 F; SNo I",
     "code",
     false,
     {{"FlgCBcode", "FlgC FlgB code"}, {"FlgCBH", "FlgC FlgB FlgH"}},
     ADDED_FLAGS},
    {"kamoku2",
     "SNo I; 科目名 V40; @F; @G; code V5",
     "SNo",
     false,
     {{"FlgCBcode", "FlgC FlgB SNo"}, {"CCode", "FlgC code"}, {"FlgH", "FlgH"}},
     ADDED_FLAGS},
    {"kessansyo1", KESSANSYO, "SNo"},
    {"WTBL9", KESSANSYO, "SNo"},
    {"meisaiS",
     "code hcode V5; 科目名 V40; 補助科目名 V20; FlgA FlgB FlgC FlgG FlgH I; "
     "前残高 借方 貸方 残高合計 補助科目残高 M",
     "code hcode"},
    {"Mkamoku", MKAMOKU_COLUMNS, "B_ID code", false, MKAMOKU_INDEXES},
    {"Mkamoku2", MKAMOKU2_COLUMNS, "B_ID SNo", false, MKAMOKU2_INDEXES},
    MHOJOKAMOKU,
    {"TEKIYOU", "code1 code2 V5; RenNo S; 摘要名 V60; BMNFlg S", "code1 code2 RenNo"},
    {"utiwake", "code V5; 科目名 V40; FlgA FlgB FlgC I; 部門00 部門10 部門20 部門30 部門40 M",
     "RecordID"},
    {"utiwake2",
     "code V5; 科目名 V40; FlgA FlgB FlgC I; 部門00 部門10 部門20 部門30 部門40 部門01 部門11 "
     "部門21 部門31 部門41 部門02 部門12 部門22 部門32 部門42 M; SNo I",
     "RecordID"},
    {"wdenpyo",
     "@J; Lkamokumei Rkamokumei V40; LHkamokumei RHkamokumei V20; chkmdy B",
     "SNo Sub_No",
     false,
     {{"hizuke", "hizuke SNo Sub_No"}}},
    {"WK05", "kamoku_ID I; kamokumei V40; FlgA FlgB FlgC FlgH I; kin1-6 M", "kamoku_ID"},
    {"wkdenpyo",
     "SNo I; Sub_No F; Hizuke D; Lcode Rcode C5; LHcode RHcode C3; Lkamoku Rkamoku C40; "
     "LHkamoku RHkamoku C20; LKingaku RKingaku M; tekiyou1 tekiyou2 C40; "
     "LflgF RflgF LflgS RflgS I; LkubunS RkubunS C10; flgT flgU flgV flgW flgBumon I; "
     "Bumonmei naitoriBumonmei C20",
     "SNo Sub_No"},
    {"WKTBL", "SNo I; kamokumei V40; FlgA-H I; kin1-4 M; Memo V50", "SNo"},
    {"WKTBL0", "renNo S; code1 V5; F S", "renNo"},
    {"WKTBL1", "code1 V5; renNo S; code2 V5; F S", "code1 renNo"},
    {"Wktbl4", "tekiyoumei V40; kurikoshi Lkin Rkin zandaka M; kensu I", "tekiyoumei"},
    {"WTBL",
     "code V5; kamoku V40; FlgA FlgB FlgC FlgE I; codeL V5; kamokuL V40; codeR V5; kamokuR V40",
     "code"},
    {"WTBL10",
     "SNo A; BumonCD denpyoNo denpyoSub I; LkamokuCD RkamokuCD LHkamokuCD RHkamokuCD V14; "
     "hizuke D; Lkingaku Rkingaku M; Memo V20",
     "SNo"},
    {"WTBL2",
     "SNo Denpyou_No I; hizuke D; tekiyou1 tekiyou2 V50; Ahojokamoku V20; "
     "Lkingaku Rkingaku zandaka M; aitekamoku V40; aiteCode V5; Bhojokamoku V20; Flg Sub_No S; "
     "Bumonmei V14; zei V10",
     "RecordID"},
    {"WTBL2B",
     "Code SNo I; kamoku V40; Denpyou_No denpyou_Sub I; hizuke D; tekiyou1 V82; tekiyou2 V40; "
     "Lkingaku Rkingaku zandaka M; aiteCode V5; aitekamoku V40; FlgC I",
     "Code SNo"},
    {"WTBL8",
     "SNo1 SNo2 Sub_No I; hizuke D; Lcode Rcode V5; LHcode RHcode V3; Lkamoku Rkamoku V40; "
     "LHkamoku RHkamoku V20; Lkingaku Rkingaku M; tekiyou1 tekiyou2 V40; Bumonmei V40; "
     "LflgS RflgS FlgT FlgU FlgV FlgW S",
     "SNo1 SNo2 Sub_No",
     false,
     {{"hizuke", "hizuke"}}},
    KAMOKU3,
};

// Splits at spaces only; leading, trailing and repeated spaces yield no empty words, and an empty
// text gives an empty list.
std::vector<std::string> Words(std::string_view text) {
  std::vector<std::string> words;
  size_t i = 0;
  while (i < text.size()) {
    while (i < text.size() && text[i] == ' ') ++i;
    size_t j = i;
    while (j < text.size() && text[j] != ' ') ++j;
    if (j > i) words.emplace_back(text.substr(i, j - i));
    i = j;
  }
  return words;
}

// Compares the char directly, so bytes outside ASCII, negative where char is signed, are simply
// not digits.
bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// "PM1-15", "FlgA-L", "A00-25" (digits keep their width) and plain names.
void ExpandName(const std::string& name, std::vector<std::string>& out) {
  const size_t dash = name.find('-');
  if (dash == std::string::npos) {
    out.push_back(name);
    return;
  }
  const std::string last = name.substr(dash + 1);
  // A dash needs a character before it and an end after it; a malformed run raises an error here
  // instead of creating a wrong column.
  if (dash == 0 || last.empty()) throw std::logic_error("bad column run " + name);
  if (!IsDigit(last[0])) {
    // For FlgA-L the dash is at 4, so the stem is Flg and the loop runs from A to L, both
    // included. Only the first character after the dash counts, and an end below the start gives
    // no names.
    const std::string stem = name.substr(0, dash - 1);
    for (char c = name[dash - 1]; c <= last[0]; ++c) out.push_back(stem + c);
    return;
  }
  // Walks back over the digits before the dash: in A00-25 it stops at 1, leaving the stem A and
  // the first number 00. With no digit there, std::stoi throws on the empty text.
  size_t digits = dash;
  while (digits > 0 && IsDigit(name[digits - 1])) --digits;
  const std::string stem = name.substr(0, digits);
  const std::string first = name.substr(digits, dash - digits);
  for (int n = std::stoi(first); n <= std::stoi(last); ++n) {
    // The first number sets the width: A00-25 gives A00, A01 up to A25, whereas PM1-15 needs no
    // padding.
    std::string number = std::to_string(n);
    while (number.size() < first.size()) number = "0" + number;
    out.push_back(stem + number);
  }
}

const char* Block(std::string_view name) {
  if (name == "J") return BLOCK_J;
  if (name == "F") return BLOCK_F;
  if (name == "G") return BLOCK_G;
  if (name == "H") return BLOCK_H;
  if (name == "HEADER") return BLOCK_HEADER;
  if (name == "B") return BLOCK_B;
  // A mistyped block name fails here rather than dropping its columns unnoticed.
  throw std::logic_error("unknown column block " + std::string(name));
}

}  // namespace

const std::vector<TSchemaTable>& SchemaTables(TSchemaFolder folder) {
  switch (folder) {
    case TSchemaFolder::Program:
      return PROGRAM_TABLES;
    case TSchemaFolder::Data:
      return DATA_TABLES;
    case TSchemaFolder::Work:
      break;
  }
  return WORK_TABLES;
}

const TSchemaTable* FindSchemaTable(TSchemaFolder folder, std::string_view name) {
  for (const TSchemaTable& table : SchemaTables(folder)) {
    // The pointer refers into a static vector, so the caller does not own it; a name that is not
    // listed gives null.
    if (rtl::SameTextAscii(table.Name, name)) return &table;
  }
  return nullptr;
}

std::vector<TSchemaColumn> ExpandColumns(std::string_view shortForm) {
  std::vector<TSchemaColumn> columns;
  size_t start = 0;
  // A start equal to the length still gets one pass, with an empty group that is skipped; end + 1
  // then takes start past the length and ends the loop.
  while (start <= shortForm.size()) {
    size_t end = shortForm.find(';', start);
    if (end == std::string_view::npos) end = shortForm.size();
    const std::vector<std::string> words = Words(shortForm.substr(start, end - start));
    // Advanced before the continue statements below, which would otherwise repeat the same group
    // for ever.
    start = end + 1;
    if (words.empty()) continue;
    if (words[0][0] == '@') {
      // A block is itself short form, so it goes through the same function, and its columns land
      // at the place of the reference. Further words in the group are ignored.
      for (TSchemaColumn& column : ExpandColumns(Block(words[0].substr(1)))) {
        columns.push_back(std::move(column));
      }
      continue;
    }
    const std::string& type = words.back();
    const int size = type.size() > 1 ? std::stoi(type.substr(1)) : 0;
    std::vector<std::string> names;
    // Stops before the last word, which is the type: "code hcode V5" gives two columns of type V
    // and size 5.
    for (size_t i = 0; i + 1 < words.size(); ++i) ExpandName(words[i], names);
    for (std::string& name : names) columns.push_back({std::move(name), type[0], size});
  }
  return columns;
}

std::vector<TSchemaColumn> SchemaColumns(const TSchemaTable& table) {
  std::vector<TSchemaColumn> columns = ExpandColumns(table.Columns);
  // Null stands for a table without later columns and must not reach ExpandColumns, since a
  // string_view cannot be built from it.
  if (table.Added != nullptr) {
    for (TSchemaColumn& column : ExpandColumns(table.Added)) columns.push_back(std::move(column));
  }
  return columns;
}

// Words takes names as they stand, so a run such as FlgA-L would not be expanded in a key or
// index. The key may be RecordID, which no column list here defines.
std::vector<std::string> KeyColumns(const TSchemaTable& table) { return Words(table.Key); }

std::vector<std::string> IndexColumns(const TSchemaIndex& index) { return Words(index.Columns); }

// Only V and C use the size: V40 becomes VARCHAR(40). An unknown letter throws and names the
// column.
std::string SqlType(const TSchemaColumn& column) {
  switch (column.Type) {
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
      return "VARCHAR(" + std::to_string(column.Size) + ")";
    case 'C':
      return "CHAR(" + std::to_string(column.Size) + ")";
    default:
      throw std::logic_error("unknown column type of " + column.Name);
  }
}

std::string QuoteName(std::string_view name) {
  std::string quoted = "\"";
  for (char c : name) {
    // A quote inside a name is doubled, so that it does not end the identifier: a"b becomes
    // "a""b".
    if (c == '"') quoted += '"';
    quoted += c;
  }
  return quoted + "\"";
}

namespace {

std::string QuotedList(const std::vector<std::string>& names) {
  std::string list;
  for (const std::string& name : names) list += (list.empty() ? "" : ", ") + QuoteName(name);
  return list;
}

}  // namespace

// Returns the table command first and the index commands after it, and they must run in that
// order. IF NOT EXISTS lets them be repeated, but it also leaves a table of an older layout as it
// is; bringing that one up to date is the migration's work.
std::vector<std::string> CreateStatements(const TSchemaTable& table) {
  std::string sql = "CREATE TABLE IF NOT EXISTS " + QuoteName(table.Name) + " (";
  for (const TSchemaColumn& column : SchemaColumns(table)) {
    sql += QuoteName(column.Name) + " " + SqlType(column) + ", ";
  }
  sql += "PRIMARY KEY (" + QuotedList(KeyColumns(table)) + ") COMPRESS " +
         (table.CompressFull ? "FULL" : "NONE") + " LOCALE CODE 0 USER MAJOR VERSION 1)";
  std::vector<std::string> statements{sql};
  for (const TSchemaIndex& index : table.Indexes) {
    statements.push_back("CREATE INDEX IF NOT EXISTS " + QuoteName(index.Name) + " ON " +
                         QuoteName(table.Name) + " (" + QuotedList(IndexColumns(index)) +
                         ") COMPRESS NONE");
  }
  return statements;
}

}  // namespace app
