/*
 * Turns CSV sources into engine tables, one folder per template number. BuildTemplateCharts has
 * the fetcher write the sources into a ".new" folder, checks their codes, loads them into tables,
 * deletes the CSV files and only then exchanges the folder with the one in use. A step that fails
 * leads to a message for that number, and the loop goes on with the next.
 */
#include "app/shell/accounts/template_charts.h"

#include <fcntl.h>
#include <stdio.h>

#include <cerrno>
#include <exception>
#include <filesystem>
#include <memory>
#include <system_error>

#include "app/shell/accounts/account_code.h"
#include "app/shell/folder_schema.h"
#include "app/shell/table_copy.h"
#include "engine/components/database_component.h"
#include "engine/components/korval_table.h"
#include "platform/dataset/component.h"
#include "platform/ui/ui_services.h"

#ifndef MITSUBACHI_TEMPLATE_DIR
#define MITSUBACHI_TEMPLATE_DIR ""
#endif
#ifndef MITSUBACHI_INSTALLED_TEMPLATE_DIR
#define MITSUBACHI_INSTALLED_TEMPLATE_DIR "../share/mitsubachi/templates"
#endif

namespace app::accounts {

namespace fs = std::filesystem;

namespace {

// The first entry also serves as the probe for whether a folder holds a template at all.
const char* const SOURCES[] = {"kamoku.csv", "hojokamoku.csv"};

// Loads the sources in `folder` into new tables there.
void BuildTables(const std::string& folder, const std::string& sessionName,
                 fw::TMessageSink& sink) {
  // Owns the database component, so it is freed on leaving, also when an import throws.
  fw::TComponent owner;
  auto* database = fw::TComponent::Create<korval::TKORVALDatabase>(owner);
  database->SetSessionName(sessionName);
  database->SetDatabaseName("KMBUILD");
  database->SetDirectory(folder);
  TFolderSchema schema(*database, TSchemaFolder::Data);
  for (const char* table : {"kamoku", "hojokamoku"}) {
    schema.CreateIfMissing(schema.Definition(table));
    std::unique_ptr<korval::TKORVALTable> target = schema.NewTable(table);
    // A failed import becomes an exception, which BuildTemplateCharts catches and reports with the
    // file name.
    if (!ImportCsvToTable(folder + table + ".csv", *target, 0, sink)) {
      throw std::runtime_error(std::string(table) + ".csv");
    }
    target->Close();
  }
  // The tables and the database are closed before the caller renames the folder that holds their
  // files.
  database->Close();
}

// Puts `built` in the place of `target`: an exchange in one rename when
// the target exists, then the old one is removed.
void Exchange(const fs::path& built, const fs::path& target) {
  // The exchange needs both paths to exist, so a first build is a plain rename.
  if (!fs::exists(target)) {
    fs::rename(built, target);
    return;
  }
  // Swaps the two names in one step, so there is no moment at which the target is missing. It is a
  // Linux call and fails on a file system without support for the flag.
  if (renameat2(AT_FDCWD, built.c_str(), AT_FDCWD, target.c_str(), RENAME_EXCHANGE) != 0) {
    throw std::system_error(errno, std::generic_category(), target.string());
  }
  // After the swap this path names the old folder.
  fs::remove_all(built);
}

}  // namespace

std::string ShippedTemplateFolder(const std::string& executable, const std::string& installed,
                                  const std::string& builtIn) {
  if (!executable.empty() && !installed.empty()) {
    // With "/usr/bin/app" and "../share/t" this is "/usr/bin/../share/t", which is returned
    // normalised as "/usr/share/t".
    const fs::path folder = fs::path(executable).parent_path() / installed;
    // With an error code a path that cannot be examined counts as not found instead of throwing.
    std::error_code error;
    // Template 2 is the one every other falls back on.
    if (fs::is_regular_file(folder / "2" / SOURCES[0], error)) {
      return folder.lexically_normal().string();
    }
  }
  return builtIn;
}

TShippedTemplates::TShippedTemplates() {
  std::error_code error;
  // Linux resolves this link to the running executable. If it cannot be read, the empty path given
  // below selects the built-in folder.
  const fs::path executable = fs::read_symlink("/proc/self/exe", error);
  FSource = ShippedTemplateFolder(error ? std::string() : executable.string(),
                                  MITSUBACHI_INSTALLED_TEMPLATE_DIR, MITSUBACHI_TEMPLATE_DIR);
}

bool TShippedTemplates::Fetch(int number, const std::string& folder) {
  fs::path source = fs::path(FSource) / std::to_string(number);
  // The choice is made once for both files, so a chart is not paired with the sub-accounts of
  // another template.
  if (!fs::exists(source / SOURCES[0])) source = fs::path(FSource) / "2";
  std::error_code error;
  for (const char* file : SOURCES) {
    if (!fs::copy_file(source / file, fs::path(folder) / file, fs::copy_options::overwrite_existing,
                       error)) {
      return false;
    }
  }
  return true;
}

bool BuildTemplateCharts(const std::string& programFolder, const std::string& sessionName,
                         TTemplateFetch& fetch, fw::TMessageSink& sink) {
  bool all = true;
  for (int number = 1; number <= TemplateCount; ++number) {
    const fs::path target = fs::path(programFolder) / "KM" / ("Data" + std::to_string(number));
    // Lies beside the target, thus on the same file system, as a rename requires.
    const fs::path built = target.string() + ".new";
    std::error_code ignored;
    // Clears what an interrupted earlier build may have left, so old tables do not mix with the
    // new ones.
    fs::remove_all(built, ignored);
    std::string problem;
    try {
      fs::create_directories(built);
      const std::string folder = built.string() + "/";
      if (!fetch.Fetch(number, folder)) {
        // The codes are checked while they are still text, before a table is created.
        problem = "ひな形科目" + std::to_string(number) + "を取得できません。";
      } else if (auto bad = CheckCsvCodes(folder + "kamoku.csv", "code")) {
        problem = *bad;
      } else if (auto badSub = CheckCsvCodes(folder + "hojokamoku.csv", "kamoku_CD", "hojo_CD")) {
        problem = *badSub;
      } else {
        BuildTables(folder, sessionName, sink);
        // The sources go before the exchange, so the folder put into use holds no CSV files.
        for (const char* file : SOURCES) fs::remove(fs::path(folder) / file);
        Exchange(built, target);
      }
    } catch (const std::exception& e) {
      problem = e.what();
    }
    if (!problem.empty()) {
      // Only the folder built aside is thrown away; when the failure came before the exchange, the
      // target is as it was.
      fs::remove_all(built, ignored);
      sink.Show("ひな形科目" + std::to_string(number) + "を作成できません。\n" + problem, "",
                fw::TMsgKind::Warning, {fw::TMsgButton::Ok});
      all = false;
    }
  }
  return all;
}

}  // namespace app::accounts
