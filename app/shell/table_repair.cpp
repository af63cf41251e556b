/*
 * Mends the table files of two folders and then packs the learning table's numbers down to 1 … n.
 * Work drives it: data folder, work folder, then the renumbering, so "WKTBL0" has been through
 * repair before its rows are read. A table that throws lands in FFailed, which Work empties at the
 * start and reads at the end to choose the wording and kind of its one message.
 */
#include "app/shell/table_repair.h"

#include <algorithm>
#include <exception>
#include <filesystem>
#include <memory>
#include <stdexcept>
#include <system_error>

#include "app/shell/component_tables.h"
#include "engine/components/database_component.h"
#include "engine/components/korval_table.h"
#include "platform/dataset/field.h"
#include "platform/rtl/ascii.h"
#include "platform/ui/ui_services.h"

namespace app {

namespace {

constexpr const char* DONE_TEXT = "データ修復及びインデックスの再構築が終わりました。";
constexpr const char* RENUMBER_FAILED_TEXT =
    "エラーが発生しました。ターンウェルまでご連絡ください。";
// The learning table's numbers are SMALLINT.
constexpr int32_t RENNO_LIMIT = 32767;

}  // namespace

std::vector<std::string> TableNamesIn(const std::string& folder) {
  std::vector<std::string> names;
  std::error_code error;
  // With the error code passed, a folder that is missing or cannot be opened gives an empty list
  // here instead of an exception.
  for (const auto& entry : std::filesystem::directory_iterator(folder, error)) {
    if (!entry.is_regular_file(error)) continue;
    const std::string ext = entry.path().extension().string();
    if (!rtl::SameTextAscii(ext, ".dat")) continue;
    names.push_back(entry.path().stem().string());
  }
  // Directory order is unspecified; sorting fixes the order of repair and of the names in the
  // closing message.
  std::sort(names.begin(), names.end());
  return names;
}

void TReIndex::RepairFolder(korval::TKORVALDatabase& database, bool forceIndexRebuild) {
  std::string folder = database.Directory();
  if (!folder.empty() && folder.back() != '/') folder += '/';
  for (const std::string& name : TableNamesIn(folder)) {
    std::unique_ptr<korval::TKORVALTable> table = NewTableOf(database, name);
    try {
      table->RepairTable(forceIndexRebuild);
      table->OptimizeTable();
    } catch (const std::exception&) {
      FFailed.push_back(folder + name);
    }
  }
}

bool TReIndex::RenumberLearning() {
  std::unique_ptr<korval::TKORVALTable> table = NewTableOf(FWork, "WKTBL0");
  // No table means nothing to renumber, which counts as success.
  if (!table->Exists()) return true;
  table->Open();
  // The numbers in key order; the rows keep that order.
  std::vector<int32_t> numbers;
  int32_t highest = 0;
  for (table->First(); !table->Eof(); table->Next()) {
    numbers.push_back(table->FieldByName("renNo")->AsInteger());
    highest = std::max(highest, numbers.back());
  }
  // The highest temporary number is highest + count, so that sum must fit the field. With 5 and
  // 32767 there is no room, and the method leaves before any row has changed.
  const auto count = static_cast<int32_t>(numbers.size());
  // First every row goes above every old number, so no new number meets
  // one not yet moved; then down to 1, 2, 3, ….
  if (highest > RENNO_LIMIT - count) return false;
  auto renumber = [&](int32_t from, int32_t to) {
    if (!table->FindKey({fw::Variant(from)})) throw std::runtime_error("WKTBL0");
    table->Edit();
    table->FieldByName("renNo")->SetAsInteger(to);
    table->Post();
  };
  // For 3, 7, 20 the first pass gives 20→23, 7→22, 3→21, and the second 21→1, 22→2, 23→3.
  for (int32_t i = count - 1; i >= 0; --i) renumber(numbers[size_t(i)], highest + 1 + i);
  for (int32_t i = 0; i < count; ++i) renumber(highest + 1 + i, i + 1);
  table->Close();
  return true;
}

void TReIndex::Work() {
  FFailed.clear();
  RepairFolder(FData, true);
  RepairFolder(FWork, false);
  bool renumbered = false;
  try {
    renumbered = RenumberLearning();
  } catch (const std::exception&) {
    renumbered = false;
  }
  std::string text = renumbered ? DONE_TEXT : RENUMBER_FAILED_TEXT;
  if (!FFailed.empty()) {
    text += "\n次のファイルは修復できませんでした。";
    for (const std::string& name : FFailed) text += "\n" + name;
  }
  const bool clean = renumbered && FFailed.empty();
  FSink.Show(text, "", clean ? fw::TMsgKind::Information : fw::TMsgKind::Error,
             {fw::TMsgButton::Ok});
}

}  // namespace app
