/*
 * Keeps a small work table of old and new account codes and rewrites the journal through it.
 * Activate creates the table the other calls work on, and FTable is the same object the grid
 * edits. Export, import, run and close therefore go through PostPending first, so that a row still
 * being typed counts. Run then reads the posted rows into a map through a second table object and
 * hands TJournalChanges a rule that looks up both sides of a line in that map. The operations
 * report the exceptions they catch through the message sink and return false or nothing.
 */
#include "app/journal/tools/denpyo_re_no.h"

#include <algorithm>
#include <exception>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string_view>
#include <utility>
#include <vector>

#include "app/journal/tools/journal_changes.h"
#include "app/journal/work_rows.h"
#include "app/shell/accounts/account_code.h"
#include "app/shell/data_module.h"
#include "app/shell/table_copy.h"
#include "engine/components/korval_table.h"
#include "platform/dataset/field.h"
#include "platform/rtl/ascii.h"
#include "platform/rtl/cp932.h"
#include "platform/ui/ui_services.h"

namespace app::journal {

namespace {

constexpr const char* NOTHING_LOADED = "何も取り込みませんでした。";
constexpr const char* NOTHING_CHANGED = "科目コードの変更は行いませんでした。";
// A value quoted in a message is cut to this many characters: a hostile
// file must not fill the message box.
constexpr size_t SHOWN_CHARS = 20;

// Strips spaces and tabs only. Blank text has to return early, because substr throws when its
// start is npos. For " 52100 " first is 1 and the last kept position is 5, so 5 characters are
// taken.
std::string Trimmed(const std::string& text) {
  const size_t first = text.find_first_not_of(" \t");
  if (first == std::string::npos) return {};
  return text.substr(first, text.find_last_not_of(" \t") - first + 1);
}

// A code column's text without the padding a CHAR column may keep.
std::string Code(korval::TKORVALTable& table, const char* name) {
  return Trimmed(FieldText(*table.FieldByName(name)));
}

// `text` (UTF-8) cut after SHOWN_CHARS characters, never inside one.
std::string Shown(std::string_view text) {
  size_t chars = 0;
  for (size_t i = 0; i < text.size(); ++i) {
    // UTF-8 continuation bytes have the form 10xxxxxx, so skipping them counts characters by their
    // lead bytes. At the 21st lead byte chars is 20 and the cut falls just before it; a text of
    // exactly 20 characters comes back whole.
    if ((uint8_t(text[i]) & 0xC0) == 0x80) continue;
    if (chars++ == SHOWN_CHARS) return std::string(text.substr(0, i)) + "…";
  }
  return std::string(text);
}

}  // namespace

TdenpyoReNo::TdenpyoReNo(TDM& dm, fw::TMessageSink& sink)
    : FDM(dm), FSink(sink), FTable(dm.NewTable(dm.Work(), TABLE)) {}

TdenpyoReNo::~TdenpyoReNo() = default;

void TdenpyoReNo::Error(const std::string& text) {
  FSink.Show(text, "", fw::TMsgKind::Error, {fw::TMsgButton::Ok});
}

bool TdenpyoReNo::Activate() {
  try {
    // A form activated twice without Close still holds the old table open, so it is closed before
    // it is deleted.
    FTable->Close();
    if (FTable->Exists()) FTable->DeleteTable();
    korval::TKORVALFieldDefs& fields = FTable->TableFieldDefs();
    fields.Clear();
    fields.Add("OldCode", fw::TFieldType::ftString, 5);
    fields.Add("NewCode", fw::TFieldType::ftString, 5);
    korval::TKORVALIndexDefs& indexes = FTable->IndexDefs();
    indexes.Clear();
    // The unique key makes posting a second row with the same OldCode throw, which PostPending
    // turns into a message.
    indexes.Add("", "OldCode", fw::ixPrimary | fw::ixUnique);
    korval::TTableProperties properties;
    properties.LocaleID = 0;
    properties.UserMajorVersion = 1;
    properties.IndexPageSize = 4096;
    properties.BlobBlockSize = 512;
    FTable->CreateTable(properties);
    OpenTable();
  } catch (const std::exception& e) {
    Error(std::string("科目コードの変換表を作れませんでした。\n") + e.what());
    return false;
  }
  return true;
}

// May be called on a table that is already open: it then only sets the labels again and goes back
// to the first row. Export and import rely on this to hand the grid a usable table afterwards.
void TdenpyoReNo::OpenTable() {
  if (!FTable->Active()) FTable->Open();
  // The labels head the grid and the exported file.
  FTable->FieldByName("OldCode")->SetDisplayLabel(renumber_text::OLD_LABEL);
  FTable->FieldByName("NewCode")->SetDisplayLabel(renumber_text::NEW_LABEL);
  FTable->First();
}

bool TdenpyoReNo::PostPending() {
  if (!FTable->Active() || !fw::IsEditMode(FTable->State())) return true;
  try {
    // A row appended but never typed into is cancelled, since posting it would try to store an
    // empty mapping row.
    if (FTable->State() == fw::TDataSetState::dsInsert && !FTable->Modified()) {
      FTable->Cancel();
    } else {
      FTable->Post();
    }
  } catch (const std::exception& e) {
    Error(std::string("変換表の行を書き込めませんでした。\n") + e.what());
    // The row stays in edit mode here, so the user can correct it; only Close goes on to cancel
    // it.
    return false;
  }
  return true;
}

bool TdenpyoReNo::ExportCsv(const std::string& fileName) {
  if (!PostPending()) return false;
  bool written = false;
  try {
    if (!FTable->Active()) OpenTable();
    // The export writes from the current row on: every row, whatever row
    // the grid is on.
    FTable->First();
    written = ExportTableCsv(*FTable, fileName, FSink);
  } catch (const std::exception& e) {
    Error(std::string("変換表をＣＳＶファイルに書けませんでした。\n") + e.what());
  }
  // Runs after a failed export too. It has its own try because a failure to reopen is shown but
  // does not alter the result: a file that was written still returns true.
  try {
    OpenTable();
  } catch (const std::exception& e) {
    Error(e.what());
  }
  return written;
}

std::optional<std::string> TdenpyoReNo::CheckCsv(const std::string& fileName) const {
  std::ifstream in(fileName, std::ios::binary);
  if (!in) return "ファイル「" + fileName + "」を開けません。";
  const std::string bytes{std::istreambuf_iterator<char>(in), {}};
  if (in.bad()) return "ファイル「" + fileName + "」を読めません。";
  const std::vector<std::string> lines = DecodeCsvLines(bytes);
  if (!lines.empty()) {
    // The importer goes by the first line's names when all of them are
    // fields, and finds rows by the first value: named columns must be
    // OldCode first, or the NewCodes would be taken for keys.
    const std::vector<std::string> names = SplitCsvLine(lines[0]);
    // Stays true only if each name is one of the two fields. "OldCode" alone is therefore refused
    // for its count, while "変更前","変更後" turns it false and passes as an ordinary heading.
    bool allFields = true;
    for (const std::string& name : names) {
      allFields =
          allFields && (rtl::SameTextAscii(name, "OldCode") || rtl::SameTextAscii(name, "NewCode"));
    }
    if (allFields && (names.size() != 2 || !rtl::SameTextAscii(names[0], "OldCode") ||
                      !rtl::SameTextAscii(names[1], "NewCode"))) {
      return std::string("1行目の項目名は「OldCode」「NewCode」の順に並べてください。") +
             NOTHING_LOADED;
    }
  }
  // Starts at 1 because the first line is taken as headings and its values are not checked as
  // codes. Messages count from one, so lines[2] is reported as 3行目.
  for (size_t n = 1; n < lines.size(); ++n) {
    const std::string line = std::to_string(n + 1) + "行目";
    const std::vector<std::string> values = SplitCsvLine(lines[n]);
    // A blank line splits into one value, so it is refused here as well, even in the middle of the
    // file.
    if (values.size() != 2) {
      return line + "は項目が" + std::to_string(values.size()) + "個あります。「" +
             renumber_text::OLD_LABEL + "」「" + renumber_text::NEW_LABEL +
             "」の２項目にしてください。" + NOTHING_LOADED;
    }
    for (size_t i = 0; i < 2; ++i) {
      if (!accounts::IsAccountCode(values[i])) {
        return line + "の「" + (i == 0 ? renumber_text::OLD_LABEL : renumber_text::NEW_LABEL) +
               "」：" + accounts::BadAccountCodeText(Shown(values[i])) + NOTHING_LOADED;
      }
    }
  }
  return std::nullopt;
}

bool TdenpyoReNo::ImportCsv(const std::string& fileName) {
  if (!PostPending()) return false;
  bool loaded = false;
  try {
    // The whole file is checked before the table is touched, so a bad third line also keeps a good
    // second line from being loaded.
    if (const std::optional<std::string> bad = CheckCsv(fileName)) {
      Error(*bad);
    } else {
      if (!FTable->Active()) OpenTable();
      loaded = ImportCsvToTable(fileName, *FTable, 1, FSink);
    }
  } catch (const std::exception& e) {
    Error(std::string("変換表のＣＳＶファイルを読み込めませんでした。") + NOTHING_LOADED + "\n" +
          e.what());
  }
  try {
    OpenTable();
  } catch (const std::exception& e) {
    Error(e.what());
  }
  return loaded;
}

std::optional<std::map<std::string, std::string>> TdenpyoReNo::ReadMapping() {
  std::map<std::string, std::string> mapping;
  std::vector<std::string> unknown;
  try {
    // A separate table object walks the rows without moving the grid's cursor. It reads what has
    // been posted, which is why Run calls PostPending first.
    auto table = FDM.NewTable(FDM.Work(), TABLE);
    table->Open();
    auto chart = FDM.NewTable(FDM.Data(), "kamoku");
    chart->Open();
    for (; !table->Eof(); table->Next()) {
      const std::string from = Code(*table, "OldCode"), to = Code(*table, "NewCode");
      if (from.empty() && to.empty()) continue;  // a row left blank
      // A row with just one side filled reaches this check and is refused: "52100" with an empty
      // new code fails on the 変更後 side. The old code is checked first, so it is the one named when
      // both are bad.
      for (const auto& [code, label] :
           {std::pair{from, renumber_text::OLD_LABEL}, std::pair{to, renumber_text::NEW_LABEL}}) {
        if (!accounts::IsAccountCode(code)) {
          Error("変換表の「" + from + "」→「" + to + "」の" + label + "：" +
                accounts::BadAccountCodeText(code) + "\n" + NOTHING_CHANGED);
          return std::nullopt;
        }
      }
      // Unknown codes are gathered instead of stopping at the first, so one message names them
      // together, and a code used in two rows appears once. Only the new code is looked up in the
      // chart; an old code missing from it is accepted.
      if (!chart->FindKey({fw::Variant(to)}) &&
          std::find(unknown.begin(), unknown.end(), to) == unknown.end()) {
        unknown.push_back(to);
      }
      mapping[from] = to;
    }
  } catch (const std::exception& e) {
    Error(std::string("変換表を読めませんでした。\n") + e.what());
    return std::nullopt;
  }
  if (!unknown.empty()) {
    std::string names;
    for (const std::string& code : unknown) names += "「" + code + "」";
    Error("変更後の科目コード" + names + "は勘定科目に登録されていません。\n" + NOTHING_CHANGED);
    return std::nullopt;
  }
  return mapping;
}

bool TdenpyoReNo::Run() {
  // Reset before the question, so a declined or failed run reports 0 and not the count of an
  // earlier one.
  FChanged = 0;
  const fw::TMsgButton answer =
      FSink.Show(renumber_text::ASK_RUN, "", fw::TMsgKind::Warning,
                 {fw::TMsgButton::Yes, fw::TMsgButton::No, fw::TMsgButton::Cancel});
  if (answer != fw::TMsgButton::Yes) return false;
  if (!PostPending()) return false;
  const std::optional<std::map<std::string, std::string>> mapping = ReadMapping();
  if (!mapping) return false;
  TJournalChanges changes(FDM, FSink);
  // Copied at each run, so a hook set or cleared after construction takes effect on the next one.
  changes.OnChange = OnChange;
  // One lookup per side of the stored line: a chain A→B, B→C moves A to
  // B only, and A→B with B→A exchanges the two.
  const std::optional<int32_t> changed =
      changes.Run([&](korval::TKORVALTable& j) -> std::optional<TLineChange> {
        TLineChange change;
        for (const char* name : {"Lcode", "Rcode"}) {
          const auto found = mapping->find(Code(j, name));
          // A line with both codes mapped gets two values but is still one change in the count. A
          // code mapped to itself also counts as a change.
          if (found != mapping->end()) change.Values.push_back({name, found->second});
        }
        if (change.Values.empty()) return std::nullopt;
        return change;
      });
  // Tests whether a count exists, not its value: a journal with no matching line gives 0 and Run
  // still returns true.
  if (!changed) return false;
  FChanged = *changed;
  return true;
}

void TdenpyoReNo::Close() {
  // PostPending leaves a row it could not post in edit mode; cancelling it drops the edit before
  // the table is closed.
  if (!PostPending() && fw::IsEditMode(FTable->State())) FTable->Cancel();
  FTable->Close();
}

}  // namespace app::journal
