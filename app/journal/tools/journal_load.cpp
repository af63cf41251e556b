/*
 * Appends the journal lines of a period from another folder's table to this folder's journal and
 * gives their slips new numbers. Run refuses a bad folder or period first, then asks, and only
 * then reads the source through a query and writes inside one transaction on the current database.
 * An exception during that work leads to a rollback and a message. FLoaded and FSkipped describe
 * the latest run and are reset when it starts. TLoadSettings stands apart from this and keeps the
 * folder and dates between sessions.
 */
#include "app/journal/tools/journal_load.h"

#include <exception>
#include <filesystem>
#include <map>
#include <stdexcept>
#include <system_error>

#include "app/journal/journal_query.h"
#include "app/journal/slip_numbering.h"
#include "app/shell/data_module.h"
#include "app/shell/form_settings.h"
#include "engine/components/database_component.h"
#include "engine/components/korval_query.h"
#include "engine/components/korval_table.h"
#include "engine/components/session_component.h"
#include "platform/dataset/field.h"
#include "platform/ui/ui_services.h"

namespace app::journal {

namespace {

// The skipped lines a message lists before it only counts the rest.
constexpr size_t LISTED_LINES = 20;

// Resolves links and dot segments. A path that does not exist is reported through `error` and not
// thrown.
std::filesystem::path Canonical(const std::string& folder, std::error_code& error) {
  return std::filesystem::canonical(std::filesystem::path(folder), error);
}

}  // namespace

TLoadSettings TLoadSettings::Read(TDM& dm, rtl::TDateTime today) {
  TLoadSettings settings;
  settings.From = today;
  settings.To = today;
  const TFormSettings stored(dm.Program(), ID);
  // A row without its start date was never written by a closing loader.
  if (!stored.Found() || stored.D(1, 0) == 0) return settings;
  settings.Folder = stored.S(1, "");
  settings.From = stored.D(1, today);
  settings.To = stored.D(2, today);
  return settings;
}

void TLoadSettings::Save(TDM& dm) const {
  TFormSettings stored(dm.Program(), ID);
  stored.SetS(1, Folder);
  if (From) stored.SetD(1, *From);
  if (To) stored.SetD(2, *To);
  stored.Save();
}

void TJournalLoad::Refuse(const std::string& text) {
  FSink.Show(text, load_text::CAPTION, fw::TMsgKind::Error, {fw::TMsgButton::Ok});
}

bool TJournalLoad::Run(const std::string& folderText, rtl::TDateTime from, rtl::TDateTime to) {
  FLoaded = 0;
  FSkipped.clear();
  std::error_code error;
  const std::filesystem::path source = Canonical(folderText, error);
  // The order of the tests matters: this form of is_directory can throw, so it is asked only once
  // the path has resolved.
  if (folderText.empty() || error || !std::filesystem::is_directory(source)) {
    Refuse(load_text::NO_FOLDER);
    return false;
  }
  const std::filesystem::path own = Canonical(FDM.State().DataPathName, error);
  // `error` now speaks of this folder's own path, and the two are compared only when that one
  // resolved too.
  if (!error && own == source) {
    Refuse(load_text::OWN_FOLDER);
    return false;
  }
  if (!std::filesystem::exists(source / "denpyou1.dat")) {
    Refuse("読込先のフォルダに仕訳データ（denpyou1）がありません。");
    return false;
  }
  if (from > to) {
    Refuse("期間の指定が正しくありません。");
    return false;
  }
  if (FSink.Show(load_text::ASK, load_text::CAPTION, fw::TMsgKind::Warning,
                 {fw::TMsgButton::Yes, fw::TMsgButton::No, fw::TMsgButton::Cancel}) !=
      fw::TMsgButton::Yes) {
    return false;
  }
  const bool perDepartment = FDM.State().BumonMode != 0;
  korval::TKORVALDatabase& data = FDM.Data();
  auto journal = FDM.NewTable(data, "denpyou1");
  try {
    int32_t departments = 0;
    {
      auto count = NewQuery(FDM, data, "SELECT COUNT(*) AS N FROM BUMON");
      count->Open();
      // The row count serves as the upper bound of the department numbers: four rows in "BUMON"
      // admit 0 to 3.
      departments = count->Fields(0)->AsInteger();
    }
    // The source folder opens as a database of its own for this query.
    auto lines = std::make_unique<korval::TKORVALQuery>();
    lines->SetSessionName(FDM.Session().SessionName());
    lines->SetDatabaseName(source.string() + "/");
    // Both end dates are included. The order keeps the lines of a slip together, which the loop
    // needs because it sees a new slip only by comparing a line with the one before.
    lines->SetSQL(
        "SELECT * FROM denpyou1 WHERE hizuke >= :PM1 AND hizuke <= :PM2 "
        "ORDER BY hizuke, SNo, Sub_No");
    lines->ParamByName("PM1")->SetAsDateTime(from);
    lines->ParamByName("PM2")->SetAsDateTime(to);
    lines->Open();

    data.Open();
    journal->Open();
    // The source is already open here, so a source that fails to open does so before there is a
    // transaction to undo.
    data.StartTransaction({"denpyou1"});
    const TSlipNumbering numbering(FDM);
    struct TRun {
      int32_t Next = 0;    // the number the next slip gets
      int32_t Number = 0;  // the current slip's
      int32_t SourceSNo = 0;
      int32_t Line = 0;
      bool Started = false;
    };
    // One running count per department, or a single one under key 0 for whole numbering. Lines of
    // several departments may alternate in the source without breaking each other's slips.
    std::map<int32_t, TRun> runs;
    fw::TField* sno = lines->FieldByName("SNo");
    fw::TField* line = lines->FieldByName("Sub_No");
    fw::TField* flgT = lines->FieldByName("FlgT");
    int32_t index = 0;
    for (; !lines->Eof(); lines->Next()) {
      // A line without a department counts as department 0. In whole numbering the number is not
      // checked at all.
      const int32_t department = flgT->IsNull() ? 0 : flgT->AsInteger();
      if (perDepartment && (department < 0 || department >= departments)) {
        FSkipped.push_back(std::to_string(sno->AsInteger()) + "-" +
                           std::to_string(line->AsInteger()) + "（部門 " +
                           std::to_string(department) + "）");
        continue;
      }
      const int32_t key = perDepartment ? department : 0;
      auto [it, first] = runs.try_emplace(key);
      TRun& run = it->second;
      // Numbers are taken inside the transaction, from the journal as it
      // stands before this load.
      if (first) run.Next = numbering.Next(perDepartment, department);
      if (!run.Started || run.SourceSNo != sno->AsInteger()) {
        run.Number = run.Next++;
        run.Line = 0;
        run.Started = true;
        run.SourceSNo = sno->AsInteger();
      }
      if (OnLine) OnLine(index);
      journal->Append();
      // Fields are matched by name, so the column order of the source does not matter. A column
      // the source lacks is left null.
      for (int i = 0; i < journal->FieldCount(); ++i) {
        fw::TField* target = journal->Fields(i);
        fw::TField* value = lines->FindField(target->FieldName());
        if (value == nullptr || value->IsNull()) {
          target->Clear();
        } else {
          target->Assign(*value);
        }
      }
      journal->FieldByName("SNo")->SetAsInteger(run.Number);
      journal->FieldByName("Sub_No")->SetAsInteger(++run.Line);
      journal->Post();
      ++index;
    }
    data.Commit(true);
    // Set only after the commit, so that Loaded never counts lines that were rolled back.
    FLoaded = index;
  } catch (const std::exception& e) {
    // An error between Append and Post leaves a row half entered, and it is given up before the
    // rollback. Both tests are needed because the error may also come before the journal was
    // opened or the transaction started.
    if (journal->Active() && journal->State() != fw::TDataSetState::dsBrowse) journal->Cancel();
    if (data.InTransaction()) data.Rollback();
    FLoaded = 0;
    FSkipped.clear();
    Refuse(std::string("伝票を読み込めませんでした。元のデータのままです。\n") + e.what());
    return false;
  }
  std::string text = std::to_string(FLoaded) + load_text::DONE + "\n" + load_text::TWICE;
  if (!FSkipped.empty()) {
    text += "\n部門が登録されていないため、次の " + std::to_string(FSkipped.size()) +
            " 行は読み込みませんでした。";
    // With 25 skipped lines the message names 20 and gives the other 5 as a number.
    for (size_t i = 0; i < FSkipped.size() && i < LISTED_LINES; ++i) {
      text += "\n　伝票番号 " + FSkipped[i];
    }
    if (FSkipped.size() > LISTED_LINES) {
      text += "\n　ほか " + std::to_string(FSkipped.size() - LISTED_LINES) + " 行";
    }
  }
  FSink.Show(text, load_text::CAPTION, fw::TMsgKind::Information, {fw::TMsgButton::Ok});
  return true;
}

}  // namespace app::journal
