/*
 * Takes the slip typed in the work table "wkdenpyo" through a chain of checks and stores it in the
 * journal. The checks hand data on through the buffer: ReadDate leaves the parsed date in the
 * screen state, CheckAccounts copies the work rows into the buffer's lines, and the later checks
 * and Save read both, so the order matters. Save builds its own list of lines to store, writes it
 * in one transaction, passes it to the observer and loads the buffer again.
 */
#include "app/journal/slip_writer.h"

#include <exception>
#include <stdexcept>

#include "app/controls/lib_text_utils.h"
#include "app/journal/journal_query.h"
#include "app/journal/slip_buffer.h"
#include "app/journal/slip_numbering.h"
#include "app/journal/slip_write_observer.h"
#include "app/journal/work_rows.h"
#include "app/shell/data_module.h"
#include "engine/components/database_component.h"
#include "engine/components/korval_table.h"
#include "platform/dataset/field.h"
#include "platform/rtl/cp932.h"
#include "platform/rtl/int_text.h"
#include "platform/ui/ui_services.h"

namespace app::journal {

namespace {

// Counted in CP932 bytes: twenty "あ" fill it, though they take 60 bytes in UTF-8.
constexpr size_t DESCRIPTION_BYTES = 40;
// Shown for a half-filled line and for an unbalanced slip alike.
constexpr const char* INCOMPLETE = "伝票が不備ですから登録できません。";

std::string LineNo(int32_t n) { return "番号【" + std::to_string(n) + "】の仕訳は"; }

// An empty text is stored as null, not as an empty string.
void SetText(fw::TField& field, const std::string& value) {
  if (value.empty()) {
    field.Clear();
  } else {
    field.SetAsString(value);
  }
}

// Throws instead of returning false, so that a bad value inside Save's transaction ends in its
// rollback.
void SetInteger(fw::TField& field, const std::string& value) {
  if (!SetIntegerText(field, value)) {
    throw std::runtime_error("「" + value + "」は数値ではありません。");
  }
}

}  // namespace

// Converts before cutting, because the limit counts CP932 bytes: 39 "a" and one "あ" make 41 bytes,
// a cut at 40 would halve the last character, so 39 bytes stay.
std::string StoredDescription(std::string_view utf8) {
  // Cut in CP932 bytes, handed back as UTF-8 (the engine's fields take UTF-8).
  return app::LeftStrMbcs(rtl::Utf8ToCp932(utf8), DESCRIPTION_BYTES);
}

// Only shows the message; the caller decides what to return. Save also calls it after the commit,
// where the slip stays written.
void TSlipWriter::Refuse(const std::string& text, bool errorDialog) {
  FBuffer.Sink().Show(text, "", errorDialog ? fw::TMsgKind::Error : fw::TMsgKind::Information,
                      {fw::TMsgButton::Ok});
}

bool TSlipWriter::DataPut() {
  try {
    // The chain stops at the first false, so a refused slip shows one message.
    if (!ReadDate() || !CheckAccounts() || !CheckComplete() || !CheckCommonLines() ||
        !CheckBalance()) {
      return false;
    }
    return Save();
  } catch (const std::exception& e) {
    Refuse(std::string("[エラー] ") + e.what(), true);
    return false;
  }
}

bool TSlipWriter::ReadDate() {
  TSlipScreenState& state = FBuffer.State();
  int32_t y = 0, m = 0, d = 0;
  rtl::TDateTime date = 0;
  if (!rtl::TryStrToInt(state.YearText, y) || !rtl::TryStrToInt(state.MonthText, m) ||
      !rtl::TryStrToInt(state.DayText, d) || !rtl::TryEncodeDate(y, m, d, date)) {
    // Quotes the texts as typed, since y, m and d may not have been parsed.
    Refuse("[エラー] 年月日【" + state.YearText + "/" + state.MonthText + "/" + state.DayText +
               "】は正しい日付ではありませんので、訂正してください。",
           true);
    return false;
  }
  // Save encodes the slip's date from these three numbers.
  state.Input3Year = y;
  state.Input3Month = m;
  state.Input3Day = d;
  // The first day of the fiscal year itself passes; there is no upper limit.
  if (date < FBuffer.DM().State().KisyuDate) {
    Refuse("会計期首よりも古い年月日になっていますので、訂正してください。");
    return false;
  }
  return true;
}

// Refills the buffer's lines from the work rows and drops sub-accounts that do not belong. Both
// refusals wait until the loop is over, so every row read is tidied and copied even when the slip
// is refused.
bool TSlipWriter::CheckAccounts() {
  TDM& dm = FBuffer.DM();
  TSlipScreenState& state = FBuffer.State();
  auto accounts = dm.NewTable(dm.Data(), "kamoku");
  accounts->Open();
  fw::TDataSet& bound = FBuffer.WorkTable();
  // A row still being edited is posted first, because the second table object below reads stored
  // rows.
  if (bound.State() == fw::TDataSetState::dsEdit || bound.State() == fw::TDataSetState::dsInsert) {
    bound.Post();
  }
  auto rows = dm.NewTable(dm.Work(), "wkdenpyo");
  rows->Open();
  // withoutSub ends with the last code found, unknown keeps the first; a missing sub-account is
  // reported ahead of an unknown account.
  std::string withoutSub, unknown;
  TSlipLines& lines = FBuffer.Lines();
  int32_t i = 0;
  for (; !rows->Eof() && i < FBuffer.MaxLines(); rows->Next(), ++i) {
    for (const bool debit : {true, false}) {
      const std::string code = FieldText(*rows->FieldByName(debit ? "Lcode" : "Rcode"));
      if (code.empty()) continue;
      // A hit leaves the table on the account's row, from which FlgD is read below; an unknown
      // code has no such row and skips the sub-account test.
      if (!accounts->FindKey({fw::Variant(code)})) {
        if (unknown.empty()) unknown = code;
        continue;
      }
      const std::string sub = FieldText(*rows->FieldByName(debit ? "LHcode" : "RHcode"));
      if (FieldText(*accounts->FieldByName("FlgD")) == "1") {
        if (sub.empty()) withoutSub = code;
      } else if (!sub.empty() ||
                 !FieldText(*rows->FieldByName(debit ? "LHkamoku" : "RHkamoku")).empty()) {
        // An account whose FlgD is not 1 loses its sub-account: 52100 typed with "005" is stored
        // without it.
        rows->Edit();
        rows->FieldByName(debit ? "LHcode" : "RHcode")->Clear();
        rows->FieldByName(debit ? "LHkamoku" : "RHkamoku")->Clear();
        rows->Post();
      }
    }
    // Read after both sides were tidied, so the line no longer holds a dropped sub-account.
    TSlipLine line = ReadWorkRow(*rows);
    line.SNo = state.CurDenpyoNo;
    // The slip's department replaces whatever the row holds; the work row itself is not changed.
    if (FBuffer.PerDepartment()) line.flgT = state.Input3BumonCode;
    lines[size_t(i)] = std::move(line);
  }
  rows->Close();
  accounts->Close();
  // The rows were changed through another table object, so the bound one has to read them again.
  bound.Refresh();
  if (!withoutSub.empty()) {
    Refuse("【" + withoutSub + "】に補助科目がありませんので登録できません。");
    return false;
  }
  if (!unknown.empty()) {
    Refuse("【" + unknown + "】は勘定科目にありませんので登録できません。");
    return false;
  }
  return true;
}

// On each side, code and amount must be both filled or both empty, and a line with a code needs a
// department. An amount of "0" counts as filled, and a line with only a description passes.
bool TSlipWriter::CheckComplete() {
  const TSlipLines& lines = FBuffer.Lines();
  for (int32_t i = 0; i < FBuffer.MaxLines(); ++i) {
    const TSlipLine& l = lines[size_t(i)];
    const bool incomplete =
        (!l.LCode.empty() && l.Lkingaku.empty()) || (l.LCode.empty() && !l.Lkingaku.empty()) ||
        (!l.RCode.empty() && l.Rkingaku.empty()) || (l.RCode.empty() && !l.Rkingaku.empty()) ||
        ((!l.LCode.empty() || !l.RCode.empty()) && l.flgT.empty());
    if (incomplete) {
      Refuse(INCOMPLETE, true);
      return false;
    }
  }
  return true;
}

bool TSlipWriter::CheckCommonLines() {
  TDM& dm = FBuffer.DM();
  const TSlipLines& lines = FBuffer.Lines();
  auto ratios = dm.NewTable(dm.Data(), "anbunwari");
  ratios->Open();
  // The ratio row must exist and its total be exactly 1000; the null test comes before the total
  // is read as a number.
  auto apportioned = [&](const std::string& code) {
    return ratios->FindKey({fw::Variant(code)}) && !ratios->FieldByName("合計")->IsNull() &&
           ratios->FieldByName("合計")->AsInteger() == 1000;
  };
  for (int32_t i = 0; i < FBuffer.MaxLines(); ++i) {
    const TSlipLine& l = lines[size_t(i)];
    // Lines with one side empty are left to the second loop, where an amount facing an empty one
    // is refused.
    if (l.flgT != "0" || l.LCode.empty() || l.RCode.empty()) continue;
    const bool left = apportioned(l.LCode);
    const bool right = apportioned(l.RCode);
    if (!left && !right) {
      Refuse(LineNo(i + 1) + "、按分科目ではありませんので、伝票登録は出来ません。");
      return false;
    }
    if (left && right) {
      Refuse(LineNo(i + 1) + "、按分科目どうしの仕訳ですので、伝票登録は出来ません。");
      return false;
    }
  }
  ratios->Close();
  for (int32_t i = 0; i < FBuffer.MaxLines(); ++i) {
    const TSlipLine& l = lines[size_t(i)];
    if (l.flgT == "0" && l.Lkingaku != l.Rkingaku) {
      Refuse(LineNo(i + 1) + "複合仕訳になっていますので、伝票登録は出来ません。");
      return false;
    }
  }
  return true;
}

// Only the sums must agree, so a debit of 10000 may face credits of 6000 and 4000 on other lines.
bool TSlipWriter::CheckBalance() {
  const TSlipTotals totals = FBuffer.ShowSlipTotals();
  if (totals.Debit != totals.Credit) {
    Refuse(INCOMPLETE, true);
    return false;
  }
  return true;
}

bool TSlipWriter::Save() {
  TDM& dm = FBuffer.DM();
  TSlipScreenState& state = FBuffer.State();
  const rtl::TDateTime date = rtl::EncodeDate(state.Input3Year, state.Input3Month, state.Input3Day);
  // The lines as stored, descriptions converted before anything is written.
  TSlipLines stored;
  for (int32_t i = 0; i < FBuffer.MaxLines(); ++i) {
    // A copy, so shortening the descriptions leaves the typed text in the buffer alone.
    TSlipLine line = FBuffer.Lines()[size_t(i)];
    if (!line.Stored()) continue;
    try {
      line.tekiyou1 = StoredDescription(line.tekiyou1);
      line.tekiyou2 = StoredDescription(line.tekiyou2);
    } catch (const std::exception&) {
      Refuse("番号【" + std::to_string(i + 1) +
             "】の摘要に登録できない文字がありますので、訂正してください。");
      return false;
    }
    line.hizuke = date;
    stored.push_back(std::move(line));
  }

  korval::TKORVALDatabase& data = dm.Data();
  const TSlipNumbering numbering(dm);
  // Declared outside the try block so that the handler can still cancel and close it.
  auto journal = dm.NewTable(data, "denpyou1");
  int32_t number = state.CurDenpyoNo;
  try {
    data.Open();
    data.StartTransaction();
    if (state.Input3NewMode != 0) {
      // Worked out again inside the transaction; the number on the screen dates from when the slip
      // was opened.
      number = numbering.Next(FBuffer.PerDepartment(), FBuffer.BumonCodeValue());
      if (auto refusal =
              numbering.Refusal(number, FBuffer.PerDepartment(), FBuffer.BumonCodeValue())) {
        // Rolled back before the message, so no transaction stays open while the dialog waits.
        data.Rollback();
        Refuse(*refusal);
        return false;
      }
    } else {
      // All old lines go, since the corrected slip may have fewer; a rollback brings them back.
      auto remove = NewQuery(dm, data, "Delete From denpyou1 where SNo= :PM1");
      remove->ParamByName("PM1")->SetAsInteger(number);
      remove->ExecSQL();
    }
    journal->Open();
    for (size_t k = 0; k < stored.size(); ++k) {
      TSlipLine& line = stored[k];
      // Also gives the observer the final number.
      line.SNo = number;
      if (OnBeforeInsert) OnBeforeInsert(int32_t(k));
      journal->Append();
      journal->FieldByName("SNo")->SetAsInteger(number);
      journal->FieldByName("Sub_No")->SetAsInteger(line.SuB_No);
      journal->FieldByName("hizuke")->SetAsDateTime(date);
      SetText(*journal->FieldByName("Lcode"), line.LCode);
      SetText(*journal->FieldByName("Rcode"), line.RCode);
      SetText(*journal->FieldByName("LHcode"), line.LHCode);
      SetText(*journal->FieldByName("RHcode"), line.RHCode);
      if (!SetAmountText(*journal->FieldByName("Lkingaku"), line.Lkingaku) ||
          !SetAmountText(*journal->FieldByName("Rkingaku"), line.Rkingaku)) {
        throw std::runtime_error("金額が数値ではありません。");
      }
      SetText(*journal->FieldByName("tekiyou1"), line.tekiyou1);
      SetText(*journal->FieldByName("tekiyou2"), line.tekiyou2);
      SetInteger(*journal->FieldByName("LflgS"), line.LflgS);
      SetInteger(*journal->FieldByName("RflgS"), line.RflgS);
      SetInteger(*journal->FieldByName("FlgT"), line.flgT);
      if (state.Seiri) {
        journal->FieldByName("FlgU")->SetAsInteger(1);
      } else {
        journal->FieldByName("FlgU")->Clear();
      }
      if (state.Mikessai) {
        journal->FieldByName("FlgV")->SetAsInteger(1);
      } else {
        journal->FieldByName("FlgV")->Clear();
      }
      journal->FieldByName("FlgW")->SetAsInteger(line.flgW);
      journal->Post();
    }
    data.Commit(true);
    journal->Close();
  } catch (const std::exception& e) {
    // The failure may have come from Open or StartTransaction, before any transaction existed.
    if (data.InTransaction()) data.Rollback();
    // A failure between Append and Post leaves a half-filled row, which is dropped before closing.
    if (journal->State() == fw::TDataSetState::dsInsert) journal->Cancel();
    journal->Close();
    Refuse(std::string("書込み時のエラーB　　") + e.what(), true);
    return false;
  }

  // Set only after the commit, so a failed write keeps the old number.
  state.CurDenpyoNo = number;
  try {
    // A new slip: DataGet below reads the slip list again for the next
    // number and stands on its end, so reading it here too would be thrown
    // away; on large books that read is most of a save.
    if (state.Input3NewMode == 0) {
      FBuffer.ReloadSlips();
      FBuffer.Slips().Locate(number);
    }
    state.WriteDone = true;
  } catch (const std::exception& e) {
    Refuse(std::string("書込み時のエラーD　　") + e.what(), true);
  }
  if (FObserver != nullptr) {
    // Caught on its own: the slip is already committed, and DataGet must still run.
    try {
      FObserver->SlipWritten(stored);
    } catch (const std::exception& e) {
      Refuse(std::string("[エラー] ") + e.what(), true);
    }
  }
  FBuffer.DataGet();
  return true;
}

}  // namespace app::journal
