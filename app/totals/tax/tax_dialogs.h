#pragma once
// The period dialogs of the consumption tax ("消費税計算"): TSyohizei for
// the standard method, TSyohizei2 for the simplified one. Each is a period
// dialog (propose, check and store the period) whose run builds its method's
// working tables of the work folder over the current department's work
// journal and sets the tax constants of the period start.
//
// The standard method's dialog also copies the department's accounts into
// the work accounts when shown, so the sides are classified by the chosen
// department's chart whatever report ran before.
//
// The work journal is rebuilt when the dialog is shown: emptied, then
// filled with the current input department's lines, or, for a summary
// department, with those of every input department combined into it; so
// the tax is never computed over a journal left by another report or
// counted twice.
//
// Use: `TSyohizei dialog(dm, sink); dialog.FormActivate(); ...
// if (dialog.Execute()) /* open the statement over dialog.Lists() */;
// dialog.Close();`

#include <cstdint>

#include "app/totals/period/period_dialog.h"
#include "app/totals/tax/tax_tables.h"

namespace app::totals::tax {

class TSyohizei : public TPeriodDialog {
public:
  static constexpr const char* Caption = "消費税計算";
  static constexpr const char* HelpLabel = "消費税計算の説明はここをダブルクリック";

  TSyohizei(TDM& dm, fw::TMessageSink& sink);
  void FormActivate();

  // The journal lists of the last run, written when the statement first
  // needs them.
  TStandardLists& Lists() noexcept { return FLists; }

protected:
  TRunError Run() override;

private:
  fw::TMessageSink& FSink;
  TStandardLists FLists;
};

class TSyohizei2 : public TPeriodDialog {
public:
  static constexpr const char* Caption = "消費税計算";
  static constexpr const char* HelpLabel = TSyohizei::HelpLabel;
  // "選　択": 0 the summary per account and class, 1 the list of sides.
  static constexpr const char* ReportItems[2] = {"消費税集計一覧表", "消費税取引明細書"};

  TSyohizei2(TDM& dm, fw::TMessageSink& sink);
  // Also copies the department's accounts into the work accounts (a
  // department is chosen: "BumonNo" above 0).
  void FormActivate();

  int32_t Report = 0;

protected:
  TRunError Run() override;

private:
  fw::TMessageSink& FSink;
};

// The work journal of the current department, emptied first; the chosen
// department is the current one again afterwards.
void RebuildTaxJournal(TDM& dm, fw::TMessageSink& sink);

}  // namespace app::totals::tax
