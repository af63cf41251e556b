/*
 * Moves the buffer between slips and modes by setting its state and then calling its reload and
 * load methods; only deletion writes to the journal here. Deleting and copying need correction
 * mode and a Yes, while a pattern is taken only in new-slip mode.
 */
#include "app/journal/slip_commands.h"

#include <exception>

#include "app/journal/journal_query.h"
#include "app/journal/slip_buffer.h"
#include "app/journal/slip_numbering.h"
#include "app/shell/data_module.h"
#include "engine/components/database_component.h"
#include "platform/rtl/int_text.h"
#include "platform/ui/ui_services.h"

namespace app::journal {

bool TSlipCommands::DeleteSlip() {
  TSlipScreenState& state = FBuffer.State();
  if (state.Input3NewMode != 0) return false;
  if (FBuffer.Sink().Show("画面の仕訳を削除します。\r削除してもよろしいですか。", "",
                          fw::TMsgKind::Warning,
                          {fw::TMsgButton::Yes, fw::TMsgButton::No}) != fw::TMsgButton::Yes) {
    return false;
  }
  TDM& dm = FBuffer.DM();
  korval::TKORVALDatabase& data = dm.Data();
  try {
    data.Open();
    data.StartTransaction();
    auto remove = NewQuery(dm, data, "Delete From denpyou1 where SNo= :PM1");
    remove->ParamByName("PM1")->SetAsInteger(state.CurDenpyoNo);
    remove->ExecSQL();
    data.Commit(true);
  } catch (const std::exception& e) {
    // Open or StartTransaction may have thrown before a transaction began, so the rollback depends
    // on InTransaction.
    if (data.InTransaction()) data.Rollback();
    FBuffer.Sink().Show(std::string("削除時のエラー　　") + e.what(), "", fw::TMsgKind::Error,
                        {fw::TMsgButton::Ok});
    return false;
  }
  FBuffer.ReloadSlips();
  // ReloadSlips leaves the list on its last slip, so First has to follow it.
  FBuffer.Slips().First();
  FBuffer.DataGet();
  return true;
}

bool TSlipCommands::CopySlip() {
  TSlipScreenState& state = FBuffer.State();
  if (state.Input3NewMode != 0) return false;
  if (FBuffer.Sink().Show("この伝票を新規データとして複写します。", "", fw::TMsgKind::Information,
                          {fw::TMsgButton::Yes, fw::TMsgButton::No}) != fw::TMsgButton::Yes) {
    return false;
  }
  FBuffer.ReloadSlips();
  // DataGet is not called here: in new-slip mode it would replace the lines to be copied with an
  // empty slip.
  state.CurDenpyoNo =
      TSlipNumbering(FBuffer.DM()).Next(FBuffer.PerDepartment(), FBuffer.BumonCodeValue());
  state.Input3NewMode = 1;
  state.Copied = true;
  return true;
}

void TSlipCommands::OpenByNumber(const std::string& text) {
  if (text.empty()) return;
  FBuffer.ReloadSlips();
  int32_t number = 0;
  if (rtl::TryStrToInt(text, number)) {
    // The result needs no test, since Locate ends on the last slip for an unlisted number: with
    // slips 2, 8 and 9, "7" opens 9.
    FBuffer.Slips().Locate(number);
  } else {
    FBuffer.Slips().Last();
  }
  FBuffer.State().Input3NewMode = 0;
  FBuffer.DataGet();
}

void TSlipCommands::PatternClosed(bool loaded) {
  if (!loaded || FBuffer.State().Input3NewMode == 0) return;
  FBuffer.RefillFromLines(true);
  FBuffer.ShowSlipTotals();
}

}  // namespace app::journal
