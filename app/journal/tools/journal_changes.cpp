/*
 * Changes journal lines in two passes: Collect asks the rule about each line and keeps the answers
 * in memory, then Apply finds those lines again by key and writes them in one transaction. Run
 * joins the two and turns an exception from the reading pass into a message, whereas Collect
 * called directly lets it through.
 */
#include "app/journal/tools/journal_changes.h"

#include <exception>
#include <stdexcept>

#include "app/shell/data_module.h"
#include "engine/components/database_component.h"
#include "engine/components/korval_table.h"
#include "platform/dataset/field.h"
#include "platform/dataset/variant.h"
#include "platform/ui/ui_services.h"

namespace app::journal {

std::vector<TLineChange> TJournalChanges::Collect(const TLineRule& rule) const {
  std::vector<TLineChange> changes;
  auto journal = FDM.NewTable(FDM.Data(), "denpyou1");
  journal->Open();
  fw::TField* sno = journal->FieldByName("SNo");
  fw::TField* line = journal->FieldByName("Sub_No");
  for (journal->First(); !journal->Eof(); journal->Next()) {
    if (std::optional<TLineChange> change = rule(*journal)) {
      // The key is filled in here, so a rule only needs to supply Values; an SNo or SubNo it sets
      // is overwritten.
      change->SNo = sno->AsInteger();
      change->SubNo = line->AsInteger();
      changes.push_back(std::move(*change));
    }
  }
  return changes;
}

bool TJournalChanges::Apply(const std::vector<TLineChange>& changes) {
  // With nothing to change, no transaction is started and the result is still success.
  if (changes.empty()) return true;
  korval::TKORVALDatabase& data = FDM.Data();
  auto journal = FDM.NewTable(data, "denpyou1");
  try {
    data.Open();
    journal->Open();
    data.StartTransaction({"denpyou1"});
    for (size_t i = 0; i < changes.size(); ++i) {
      const TLineChange& change = changes[i];
      if (OnChange) OnChange(int32_t(i));
      // A line that has gone since it was collected fails the whole change instead of being
      // skipped.
      if (!journal->FindKey({fw::Variant(change.SNo), fw::Variant(change.SubNo)})) {
        throw std::runtime_error("伝票番号 " + std::to_string(change.SNo) + "-" +
                                 std::to_string(change.SubNo) + " の仕訳が見つかりません。");
      }
      journal->Edit();
      for (const auto& [name, value] : change.Values) {
        fw::TField* field = journal->FieldByName(name);
        if (value) {
          field->SetAsString(*value);
        } else {
          field->Clear();
        }
      }
      journal->Post();
    }
    data.Commit(true);
  } catch (const std::exception& e) {
    // The half-edited row is cancelled before the rollback. Both steps are conditional because the
    // failure may have come from opening, before any edit or transaction began.
    if (journal->State() != fw::TDataSetState::dsBrowse && journal->Active()) journal->Cancel();
    if (data.InTransaction()) data.Rollback();
    FSink.Show(std::string("仕訳データを変更できませんでした。元のデータのままです。\n") + e.what(),
               "", fw::TMsgKind::Error, {fw::TMsgButton::Ok});
    return false;
  }
  return true;
}

std::optional<int32_t> TJournalChanges::Run(const TLineRule& rule) {
  std::vector<TLineChange> changes;
  try {
    changes = Collect(rule);
  } catch (const std::exception& e) {
    FSink.Show(std::string("仕訳データを読めませんでした。\n") + e.what(), "", fw::TMsgKind::Error,
               {fw::TMsgButton::Ok});
    return std::nullopt;
  }
  if (!Apply(changes)) return std::nullopt;
  // Counts lines, not values: three lines changed on both sides give 3.
  return int32_t(changes.size());
}

}  // namespace app::journal
