#pragma once
// Carries a table of an older layout into the current one: the table is set
// aside under the name "XXXX", the folder's creation script makes the table
// anew, and every row comes back column by column (by name, typed, so BLOB
// images and amounts pass unchanged). A failure at any step drops what the
// script made and puts the set-aside table back under its own name, so the
// rows are never lost; the user is told which table kept its old layout.
//
// A table "XXXX" already in the folder is a copy a cut-off migration left
// behind and may hold the only rows of a table: it is never deleted, and no
// migration runs in that folder until someone has looked at it.

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

namespace fw {
class TMessageSink;
}

namespace app {

class TFolderSchema;

enum class TMigrationStep : uint8_t {
  SetAside,  // renaming the table to "XXXX"
  Create,    // running the creation script
  CopyRow,   // after each row copied back
  Finish,    // dropping "XXXX" once every row is back
};

class TLayoutMigration {
public:
  static constexpr const char* SavedName = "XXXX";

  TLayoutMigration(const TFolderSchema& schema, fw::TMessageSink& sink) noexcept
      : FSchema(schema), FSink(sink) {}

  // Migrates `tableName`; false, with a message shown, when the table kept
  // its old layout.
  bool Migrate(std::string_view tableName);

  // Called as each step begins (tests inject failures through it).
  std::function<void(TMigrationStep)> OnStep;

private:
  void Step(TMigrationStep step) {
    if (OnStep) OnStep(step);
  }
  // Copies every row of "XXXX" into `tableName`; the number of rows.
  int CopyRowsBack(std::string_view tableName);
  // Drops the partial new table and renames "XXXX" back; false when the
  // old rows could not be put back.
  bool Restore(std::string_view tableName) noexcept;
  void Report(const std::string& text);

  const TFolderSchema& FSchema;
  fw::TMessageSink& FSink;
};

}  // namespace app
