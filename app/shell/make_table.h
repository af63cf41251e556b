#pragma once
// The upkeep of the three folders' tables: create what is missing, carry
// tables of an older layout into the current one, add the later columns,
// seed the tax-rate table, and fix the account attribute "FlgA" from
// "FlgG". Each routine is idempotent: on an up-to-date folder it only
// tests and changes nothing.

#include <functional>
#include <string_view>

#include "app/shell/folder_schema.h"
#include "app/shell/layout_migration.h"

namespace fw {
class TMessageSink;
}

namespace app {

class TMakeTable {
public:
  // The program folder ("HM"), the data folder ("AAA") and the work folder
  // ("WWW"); messages go to `sink`.
  TMakeTable(korval::TKORVALDatabase& program, korval::TKORVALDatabase& data,
             korval::TKORVALDatabase& work, fw::TMessageSink& sink) noexcept
      : FProgram(program, TSchemaFolder::Program),
        FData(data, TSchemaFolder::Data),
        FWork(work, TSchemaFolder::Work),
        FSink(sink) {}

  // The program folder.
  void MkheadM();
  // The data folder.
  void MkTableA();
  // The work folder, and "kamoku3" of the data folder.
  void MkTableW();
  // "FlgA" of the data folder's "kamoku" and "Mkamoku" from "FlgG".
  void CnvFlgA();

  // Passed to every migration (tests inject failures through it).
  std::function<void(TMigrationStep)> OnMigrationStep;

private:
  void Migrate(const TFolderSchema& schema, std::string_view tableName);
  // Migrates `tableName` when it exists and lacks `column`.
  void MigrateWithout(const TFolderSchema& schema, std::string_view tableName,
                      std::string_view column);
  // Migrates `tableName` when its `column` has one of the two sizes.
  void MigrateSized(const TFolderSchema& schema, std::string_view tableName,
                    std::string_view column, int size1, int size2);
  void SeedTaxRates();

  TFolderSchema FProgram, FData, FWork;
  fw::TMessageSink& FSink;
};

}  // namespace app
