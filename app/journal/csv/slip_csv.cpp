/*
 * Moves journal lines between "denpyou1" and CSV files for two forms. Both imports work in the
 * same stages: the whole file is read, every line to be taken is checked against the journal's
 * field types, slip numbers are worked out as offsets from 0, one free block of numbers is
 * reserved by check, and WriteAll stores everything in a single transaction. A refusal before that
 * last stage has therefore written nothing, and a failure during it is rolled back. The import
 * mode is kept in the "Regist" table, while the chosen department is kept in the shared
 * application state. User messages go through the sink, and the boolean results only tell the
 * caller whether the work was done.
 */
#include "app/journal/csv/slip_csv.h"

#include <cstdio>
#include <exception>
#include <optional>
#include <stdexcept>

#include "app/controls/lib_text_utils.h"
#include "app/journal/csv/csv_lines.h"
#include "app/journal/journal_query.h"
#include "app/journal/slip_numbering.h"
#include "app/journal/slip_writer.h"
#include "app/journal/work_rows.h"
#include "app/shell/data_module.h"
#include "app/shell/table_copy.h"
#include "engine/components/database_component.h"
#include "engine/components/korval_query.h"
#include "engine/components/korval_table.h"
#include "platform/dataset/field.h"
#include "platform/rtl/currency.h"
#include "platform/rtl/date_text.h"
#include "platform/rtl/int_text.h"
#include "platform/ui/ui_services.h"

namespace app::journal {

namespace {

constexpr int32_t REGIST_ID = 501;
constexpr size_t JOURNAL_COLUMNS = 17;
// Zero-based position of the department column among the 17.
constexpr size_t FLGT_COLUMN = 13;
constexpr size_t DENPYO_COLUMNS = 10;  // the read marker may be left off

bool ReadNumber(const std::string& text, int32_t& value) {
  return rtl::TryStrToInt(TrimBlanks(text), value);
}

// Why `count` new slips from `first` cannot be written: past the
// department's range, or a number already held.
std::optional<std::string> BlockRefusal(const TDM& dm, int32_t first, int32_t count,
                                        bool perDepartment, int32_t department) {
  // With no slips the last number would come before the first, so there is no block to check.
  if (count == 0) return std::nullopt;
  // Computed in 64 bits, since the sum could pass the 32-bit limit. From 10001 with 3 slips the
  // last number is 10003.
  const int64_t last = int64_t(first) + count - 1;
  if (last > TSlipNumbering::RangeLast(perDepartment ? department : 0) ||
      (!perDepartment && last >= INT32_MAX)) {
    return "伝票番号【" + std::to_string(last) +
           "】が部門の伝票番号の範囲を超えますので、読み込めません。";
  }
  // The whole block is searched, not just its first number, because existing slips may lie further
  // up. The cast below relies on the range check above.
  auto held =
      NewQuery(dm, dm.Data(), "Select Count(*) From denpyou1 Where SNo >= :F And SNo <= :L");
  held->ParamByName("F")->SetAsInteger(first);
  held->ParamByName("L")->SetAsInteger(int32_t(last));
  held->Open();
  const bool taken = held->Fields(0)->AsInteger() > 0;
  held->Close();
  if (taken) {
    return "伝票番号【" + std::to_string(first) + "】から【" + std::to_string(last) +
           "】に使われている番号がありますので、読み込めません。";
  }
  return std::nullopt;
}

void SetValue(fw::TField& field, const std::string& text) {
  // An empty CSV value means null, the same reading StoresAs uses when it checks the value.
  if (text.empty()) {
    field.Clear();
  } else {
    field.SetAsString(text);
  }
}

// A sub-account code as the journal keeps it: three digits.
std::string SubCode(const std::string& text) {
  // Left empty so that the field becomes null; going on would turn a missing code into "000".
  if (text.empty()) return text;
  int32_t value = 0;
  if (!rtl::TryStrToInt(TrimBlanks(text), value)) value = 0;
  char digits[16];
  // The precision pads but never cuts: "7" gives "007" and "1234" stays "1234". Text that is not a
  // number has become 0 and gives "000".
  std::snprintf(digits, sizeof digits, "%.3d", value);
  return digits;
}

// Writes the lines in one transaction on the data folder; `write` fills
// the n-th. On failure everything goes back and the line is named.
template <class Write>
bool WriteAll(TDM& dm, size_t count, const std::function<void(int32_t)>& before,
              const std::function<int32_t(size_t)>& lineNumber, Write write,
              fw::TMessageSink& sink) {
  korval::TKORVALDatabase& data = dm.Data();
  auto journal = dm.NewTable(data, "denpyou1");
  // Declared outside the try block so that the handler knows which line failed. When it equals
  // `count`, the failure came after the last line and no line is named.
  size_t n = 0;
  try {
    data.StartTransaction();
    journal->Open();
    for (; n < count; ++n) {
      // Runs inside the transaction, so an exception thrown by the hook is rolled back like a
      // failed write.
      if (before) before(int32_t(n));
      write(*journal, n);
    }
    data.Commit(true);
    journal->Close();
    return true;
  } catch (const std::exception& e) {
    // A failed write can leave a half-filled row in insert or edit state; it is dropped before the
    // transaction is undone.
    if (journal->State() == fw::TDataSetState::dsInsert ||
        journal->State() == fw::TDataSetState::dsEdit) {
      journal->Cancel();
    }
    // The failure may have come from starting the transaction, in which case there is nothing to
    // roll back.
    if (data.InTransaction()) data.Rollback();
    journal->Close();
    const std::string where = n < count ? LineName(lineNumber(n)) + "を書き込めませんでした。" : "";
    sink.Show(where + "何も読み込んでいません。" + e.what(), "", fw::TMsgKind::Error,
              {fw::TMsgButton::Ok});
    return false;
  }
}

}  // namespace

void TCSV_Out::Show(const std::string& text) const {
  FSink.Show(text, "", fw::TMsgKind::Information, {fw::TMsgButton::Ok});
}

bool TCSV_Out::PerDepartment() const { return FDM.State().BumonMode == 1; }

void TCSV_Out::FormActivate() {
  auto regist = FDM.NewTable(FDM.Program(), "Regist");
  regist->Open();
  if (regist->FindKey({fw::Variant(REGIST_ID)})) {
    const fw::TField* mode = regist->FieldByName("P1");
    // A row without a value counts as overwrite, whereas a missing row is created with append.
    Mode = mode->IsNull() ? OVERWRITE : mode->AsInteger();
  } else {
    regist->Append();
    regist->FieldByName("ID")->SetAsInteger(REGIST_ID);
    regist->FieldByName("P1")->SetAsInteger(APPEND);
    regist->Post();
    Mode = APPEND;
  }
  regist->Close();
}

void TCSV_Out::FormClose() {
  auto regist = FDM.NewTable(FDM.Program(), "Regist");
  regist->Open();
  // The row may be missing, so it is edited or added; either way one row holds the mode.
  if (regist->FindKey({fw::Variant(REGIST_ID)})) {
    regist->Edit();
  } else {
    regist->Append();
    regist->FieldByName("ID")->SetAsInteger(REGIST_ID);
  }
  regist->FieldByName("P1")->SetAsInteger(Mode);
  regist->Post();
  regist->Close();
}

bool TCSV_Out::Export(const std::string& fromText, const std::string& toText,
                      const TFileChooser& chooseFile) {
  int32_t from = 0, to = 0;
  // Both numbers are checked before the file dialog opens, so a typing error does not cost the
  // user a file choice.
  if (!ReadNumber(fromText, from)) {
    Show("始点伝票番号は数値で入力してください。");
    return false;
  }
  if (!ReadNumber(toText, to)) {
    Show("終点伝票番号は数値で入力してください。");
    return false;
  }
  const std::string fileName = chooseFile ? chooseFile() : std::string();
  if (fileName.empty()) return false;
  // The order matters for reading the file back: an import in append mode joins only neighbouring
  // lines into one slip.
  auto query = NewQuery(FDM, FDM.Data(),
                        "Select * From denpyou1  where SNo>=:PM1 and SNo<=:PM2  Order By SNo, "
                        "Sub_No");
  query->ParamByName("PM1")->SetAsInteger(from);
  query->ParamByName("PM2")->SetAsInteger(to);
  // Covers both running the query and writing the file; either failure is shown and reported as
  // false.
  try {
    query->Open();
    ExportQueryCsv(*query, fileName);
  } catch (const std::exception& e) {
    FSink.Show(e.what(), "", fw::TMsgKind::Error, {fw::TMsgButton::Ok});
    return false;
  }
  Show("ＣＳＶ出力が完了しました。");
  return true;
}

bool TCSV_Out::Import(const TFileChooser& chooseFile) {
  const std::string fileName = chooseFile ? chooseFile() : std::string();
  if (fileName.empty()) return false;
  const TCsvRead read = ReadCsvFile(fileName, 0);
  if (!read.Refusal.empty()) {
    Show(read.Refusal);
    return false;
  }
  const int32_t bumonMode = FDM.State().BumonMode;
  const bool append = Mode == APPEND;
  // Opened here only to check values against its fields. It is closed again before WriteAll opens
  // its own table.
  auto journal = FDM.NewTable(FDM.Data(), "denpyou1");
  journal->Open();
  // Every line checked and converted before anything is written.
  std::vector<const TCsvLine*> taken;
  std::vector<int32_t> numbers;  // SNo of each taken line in append mode
  int32_t slips = 0;
  std::string previous;
  for (const TCsvLine& line : read.Lines) {
    // Checked before the department filter, so a short line refuses the file even if it belongs to
    // another department. Columns beyond the 17 are ignored.
    if (line.Values.size() < JOURNAL_COLUMNS) {
      journal->Close();
      Show(LineName(line.Number) + "の項目が" + std::to_string(JOURNAL_COLUMNS) +
           "に足りませんので、読み込めません。");
      return false;
    }
    const std::string& flgT = line.Values[FLGT_COLUMN];
    // Skipped without a message: lines without a department, lines of other departments when the
    // mode is 1, and every line when the mode is neither 0 nor 1.
    if (flgT.empty() || (bumonMode == 1 && flgT != aBID) || (bumonMode != 0 && bumonMode != 1)) {
      continue;
    }
    for (size_t i = 0; i < JOURNAL_COLUMNS; ++i) {
      if (append && i < 2) continue;  // numbered anew
      const fw::TField& field = *journal->Fields(int(i));
      std::string value = line.Values[i];
      // Padded before the check, so the value tested is the value that will be stored.
      if (field.FieldName() == "LHcode" || field.FieldName() == "RHcode") value = SubCode(value);
      // Slip and line number form the key and may not be empty; in the other columns empty is
      // accepted and becomes null.
      if ((i < 2 && value.empty()) || !StoresAs(field, value)) {
        const std::string name = field.FieldName();
        journal->Close();
        Show(LineName(line.Number) + "の" + name + "【" + value +
             "】は読み込めませんので、何も読み込んでいません。");
        return false;
      }
    }
    if (append) {
      // A new slip starts wherever the number's text differs from the line taken before. File
      // numbers 5, 5, 9, 5 give offsets 0, 0, 1, 2, so a number that returns later starts another
      // slip.
      if (taken.empty() || line.Values[0] != previous) ++slips;
      previous = line.Values[0];
      numbers.push_back(slips - 1);
    }
    // Points into `read.Lines`, which does not change and outlives the writing below.
    taken.push_back(&line);
  }
  journal->Close();

  const bool perDepartment = bumonMode == 1;
  int32_t first = 0;
  if (append && !taken.empty()) {
    // The numbering is asked once and the other slips follow on: with 10002 and two slips, the
    // block is 10002 to 10003.
    first = TSlipNumbering(FDM).Next(perDepartment, aBBID);
    if (const auto refusal = BlockRefusal(FDM, first, slips, perDepartment, aBBID)) {
      Show(*refusal);
      return false;
    }
  }
  std::vector<int32_t> subNumbers(numbers.size());
  for (size_t n = 0; n < numbers.size(); ++n) {
    // Line numbers restart at 1 with each slip, so offsets 0, 0, 1 give 1, 2, 1. In overwrite mode
    // both vectors stay empty and are not used.
    subNumbers[n] = n > 0 && numbers[n] == numbers[n - 1] ? subNumbers[n - 1] + 1 : 1;
  }
  const auto write = [&](korval::TKORVALTable& table, size_t n) {
    const TCsvLine& line = *taken[n];
    int32_t sno = 0, subNo = 0;
    if (append) {
      sno = first + numbers[n];
      subNo = subNumbers[n];
      table.Append();
    } else {
      ReadNumber(line.Values[0], sno);
      ReadNumber(line.Values[1], subNo);
      if (table.FindKey({fw::Variant(sno), fw::Variant(subNo)})) {
        // The file may name a slip that another department holds. Throwing here makes WriteAll
        // undo the lines already written, so that slip is never changed.
        if (bumonMode != 0 && FieldText(*table.FieldByName("FlgT")) != aBID) {
          throw std::runtime_error("伝票番号【" + std::to_string(sno) + "-" +
                                   std::to_string(subNo) + "】は他の部門の仕訳です。");
        }
        table.Edit();
      } else {
        table.Append();
      }
    }
    table.Fields(0)->SetAsInteger(sno);
    table.Fields(1)->SetAsInteger(subNo);
    // All remaining columns are set, so when an existing line is edited an empty value in the file
    // clears what was stored.
    for (size_t i = 2; i < JOURNAL_COLUMNS; ++i) {
      fw::TField& field = *table.Fields(int(i));
      const bool sub = field.FieldName() == "LHcode" || field.FieldName() == "RHcode";
      SetValue(field, sub ? SubCode(line.Values[i]) : line.Values[i]);
    }
    table.Post();
  };
  // WriteAll has already told the user about a failure, so no second message is shown.
  if (!WriteAll(
          FDM, taken.size(), OnBeforeWrite, [&](size_t n) { return taken[n]->Number; }, write,
          FSink)) {
    return false;
  }
  char text[64];
  std::snprintf(text, sizeof text, " %d ", int(taken.size()));
  Show(std::string(text) + "件の仕訳を読込見ました。");
  return true;
}

void TCSV_denpyo::Show(const std::string& text) const {
  FSink.Show(text, "", fw::TMsgKind::Information, {fw::TMsgButton::Ok});
}

std::vector<std::string> TCSV_denpyo::Departments() const {
  auto departments = FDM.NewTable(FDM.Data(), "BUMON");
  departments->Open();
  std::vector<std::string> names;
  // The position in this list serves as the department number in FormShow and Import, so every row
  // must be kept, even one with a blank name.
  for (; !departments->Eof(); departments->Next()) {
    names.push_back(NormalizeSpacesTrim(FieldText(*departments->FieldByName("Bumonmei"))));
  }
  departments->Close();
  return names;
}

int32_t TCSV_denpyo::FormShow() {
  TAppState& state = FDM.State();
  // Without a department chosen earlier, department 1 is taken, which is the second row of the
  // list; the choice goes into the shared state.
  if (state.BumonCode.empty()) {
    const std::vector<std::string> names = Departments();
    if (names.size() > 1) state.BumonName = names[1];
    state.BumonCode = "1";
  }
  int32_t item = 0;
  return rtl::TryStrToInt(state.BumonCode, item) ? item : 0;
}

std::string TCSV_denpyo::ProposedFileName() const { return FDM.State().Houjinmei + ".CSV"; }

bool TCSV_denpyo::Import(int32_t department, const TFileChooser& chooseFile) {
  TAppState& state = FDM.State();
  const std::vector<std::string> names = Departments();
  // Stored before the file is asked for, so the choice of department stays even if the user
  // cancels. The filter below compares against this code.
  state.BumonNo = department;
  state.BumonCode = std::to_string(department);
  if (department >= 0 && size_t(department) < names.size())
    state.BumonName = names[size_t(department)];

  const std::string fileName = chooseFile ? chooseFile() : std::string();
  if (fileName.empty()) return false;
  const TCsvRead read = ReadCsvFile(fileName, CSV_VALUE_LIMIT);
  if (!read.Refusal.empty()) {
    Show(read.Refusal);
    return false;
  }
  // The journal's fields tell what a value must convert to; they live
  // while it stays open.
  auto journal = FDM.NewTable(FDM.Data(), "denpyou1");
  journal->Open();
  const fw::TField& codeField = *journal->FieldByName("Lcode");
  const fw::TField& amountField = *journal->FieldByName("Lkingaku");

  // An entry to be written.
  struct TEntry {
    // `Slip` is an offset from the first new number, since that number is not known until all
    // lines are checked. `Line` is the file's line number, kept for error messages.
    int32_t Line, Slip, SubNo;
    rtl::TDateTime Date;
    const std::vector<std::string>* Values;
    std::string Text;
  };
  std::vector<TEntry> entries;
  int32_t readCount = 0, slips = 0;
  for (const TCsvLine& line : read.Lines) {
    const std::vector<std::string>& v = line.Values;
    // A line without a debit account ends the data; nothing after it is looked at, even if it is
    // filled in. The size is tested first because the line may have fewer values.
    if (v.size() <= 3 || v[3].empty()) break;
    // Counted before the department and marker filters, so the closing message gives the lines
    // read, which can be more than the entries written.
    ++readCount;
    if (v.size() < DENPYO_COLUMNS) {
      Show(LineName(line.Number) + "の項目が" + std::to_string(DENPYO_COLUMNS) +
           "に足りませんので、何も読み込んでいません。");
      return false;
    }
    rtl::TDateTime date = 0;
    // The date is checked before the filter, so an unreadable one refuses the file even on a line
    // that would be skipped.
    if (!rtl::TryStrToDate(TrimBlanks(v[2]), date)) {
      Show(LineName(line.Number) + "の日付【" + v[2] +
           "】が読めませんので、何も読み込んでいません。");
      return false;
    }
    // The department is compared as text, so "02" does not match department 2. Any content in the
    // eleventh column marks the line as already read.
    if (v[0] != state.BumonCode || (v.size() > 10 && !v[10].empty())) continue;
    // The debit account and amount fields serve as the check for both the debit and the credit
    // values.
    for (const auto& [value, field] :
         {std::pair{&v[3], &codeField}, std::pair{&v[6], &codeField},
          std::pair{&v[5], &amountField}, std::pair{&v[8], &amountField}}) {
      if (!StoresAs(*field, *value)) {
        Show(LineName(line.Number) + "の【" + *value +
             "】は読み込めませんので、何も読み込んでいません。");
        return false;
      }
    }
    std::string text;
    try {
      // Converted now, so a character that cannot be stored is found before anything is written;
      // the result is kept in the entry.
      text = StoredDescription(v[9]);
    } catch (const std::exception&) {
      Show(LineName(line.Number) +
           "の摘要に登録できない文字がありますので、何も読み込んでいません。");
      return false;
    }
    // Compared with the last entry kept, not the last line read. Dates 5/1, 5/1, 5/2, 5/1 give
    // slip offsets 0, 0, 1, 2 and line numbers 1, 2, 1, 1.
    const bool newSlip = entries.empty() || entries.back().Date != date;
    if (newSlip) ++slips;
    entries.push_back({line.Number, slips - 1, newSlip ? 1 : entries.back().SubNo + 1, date, &v,
                       std::move(text)});
  }

  journal->Close();

  const bool perDepartment = state.BumonMode == 1;
  int32_t first = 0;
  if (!entries.empty()) {
    first = TSlipNumbering(FDM).Next(perDepartment, department);
    if (const auto refusal = BlockRefusal(FDM, first, slips, perDepartment, department)) {
      Show(*refusal);
      return false;
    }
  }
  const auto write = [&](korval::TKORVALTable& table, size_t n) {
    const TEntry& e = entries[n];
    const std::vector<std::string>& v = *e.Values;
    table.Append();
    // With a first number of 10002, the entries at offset 1 go to slip 10003.
    table.FieldByName("SNo")->SetAsInteger(first + e.Slip);
    table.FieldByName("Sub_No")->SetAsInteger(e.SubNo);
    table.FieldByName("hizuke")->SetAsDateTime(e.Date);
    table.FieldByName("FlgT")->SetAsInteger(department);
    SetValue(*table.FieldByName("Lcode"), v[3]);
    SetValue(*table.FieldByName("Rcode"), v[6]);
    SetValue(*table.FieldByName("Lkingaku"), v[5]);
    SetValue(*table.FieldByName("Rkingaku"), v[8]);
    SetValue(*table.FieldByName("tekiyou1"), e.Text);
    table.Post();
  };
  if (!WriteAll(
          FDM, entries.size(), OnBeforeWrite, [&](size_t n) { return entries[n].Line; }, write,
          FSink)) {
    return false;
  }
  Show("仕訳件数【" + std::to_string(readCount) + "】のデータ読込が完了しました。");
  return true;
}

}  // namespace app::journal
