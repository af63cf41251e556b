// The header and definitions of a table of a remote session, taken from the
// server's replies instead of the file.

#include "engine/storage/errors/error_codes.h"
#include "engine/storage/errors/error_context.h"
#include "engine/storage/table/data_file.h"
#include "engine/storage/table/field_definition_format.h"
#include "engine/storage/session/remote_items.h"

namespace korval {

namespace {

// Servers from this engine version send the table password after the header.
constexpr int32_t PasswordInReplyVersion = 41600;

}  // namespace

AnsiString TDataFile::UnpackStaticTableInfo(TRemoteChannel& channel, int32_t serverVersion) {
  TDataHeader header = DecodeDataHeader(UnpackItem(channel, DATA_HEADER_SIZE), TableName());
  AnsiString password;
  if (serverVersion >= PasswordInReplyVersion) password = channel.UnpackString();
  if (header.FieldCount > MAX_FIELD_COUNT) RaiseTableError(KORVAL_HEADERCORRUPT);
  std::vector<TFieldDefinition> definitions;
  definitions.reserve(header.FieldCount);
  for (uint16_t i = 0; i < header.FieldCount; ++i)
    definitions.push_back(
        DecodeFieldDefinition(UnpackItem(channel, FIELD_DEFINITION_SIZE), TableName()));
  FHeader = header;
  FFieldDefinitions = std::move(definitions);
  FFieldsAreDirty = false;
  return password;
}

void TDataFile::UnpackVariableTableInfo(TRemoteChannel& channel) {
  TakeVariableTableInfo(ReadVariableTableInfo(channel));
}

void TDataFile::TakeVariableTableInfo(const TVariableTableInfo& info) {
  if (info.LastRecord < 0 || info.LastRecord == INT32_MAX || info.RecordCount < 0 ||
      info.RecordCount > info.LastRecord)
    RaiseTableError(KORVAL_HEADERCORRUPT);
  FHeader.NextEndingRecord = info.LastRecord + 1;
  FHeader.LastAutoIncID = info.LastAutoIncID;
  FHeader.LastUpdated = info.LastUpdated;  // held as the date-time itself
  FHeader.RecordCount = info.RecordCount;
}

}  // namespace korval
