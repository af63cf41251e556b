// Fuzz target of the data file's header and field definitions.
//
// Input: the first bytes of a data file, as a damaged or hostile disk could
// hold them (the 512-byte header, then the field definitions, then records).
// The decoders must either decode or raise the header corruption error; what
// they decode must encode and decode again to the same values. The whole
// input is then opened as a data file for repair and checked, verified and
// repaired: only the engine's own errors may come out, never a crash, an
// overrun or a hang.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>
#include <vector>

#include "engine/storage/errors/engine_error.h"
#include "engine/storage/errors/error_codes.h"
#include "engine/storage/file/file_registry.h"
#include "engine/storage/table/data_file.h"
#include "engine/storage/table/field_definition_format.h"

namespace {

using namespace korval;

class TFuzzTable : public TDataFileTable {
public:
  const TTableFileSettings& FileSettings() const override { return FSettings; }
  AnsiString TableName() const override { return "fuzz"; }
  AnsiString ProperDataDirectoryName() const override { return "Memory"; }
  bool InTransaction() const override { return false; }
  bool WrittenTo() const override { return false; }
  void SetWrittenTo() override {}
  bool Encrypted() const override { return false; }
  void Encrypt(uint8_t*, int32_t) override {}
  void Decrypt(uint8_t*, int32_t) override {}
  void VerifyDigest(const TMD5Digest&) override { RaiseError(KORVAL_NOTSUFFTABLERIGHTS); }
  bool IsValidLocale(int32_t localeID) const override { return localeID == 0; }

private:
  TTableFileSettings FSettings;
};

class TFuzzCursor : public TCacheCursor {
public:
  bool TryReadLockTable() override { return false; }
  int32_t RecordReadAheadCount(uint8_t, int32_t limit) override { return limit; }
  int32_t BlobReadAheadCount() override { return 1; }
  void LogMessage(std::string_view) override {}
};

bool Expected(int32_t code) {
  return code == KORVAL_HEADERCORRUPT || code == KORVAL_FILECORRUPT || code == KORVAL_READERR ||
         code == KORVAL_OLDVERSION || code == KORVAL_BADSIGNATURE ||
         code == KORVAL_NOTSUFFTABLERIGHTS || code == KORVAL_CANNOTLOADLDDRV;
}

void DecodersAgree(std::span<const uint8_t> data) {
  TDataHeader header;
  try {
    header = DecodeDataHeader(data, "fuzz");
  } catch (const EKORVALEngineError& e) {
    if (e.ErrorCode() != KORVAL_HEADERCORRUPT || data.size() >= DATA_HEADER_SIZE) std::abort();
    return;
  }
  uint8_t again[DATA_HEADER_SIZE];
  EncodeDataHeader(header, again);
  TDataHeader back = DecodeDataHeader(again, "fuzz");
  // The stored date-time offset need not survive a round of floating point
  // (nor compare equal: it may be a NaN).
  back.LastUpdated = 0;
  TDataHeader first = header;
  first.LastUpdated = 0;
  if (!(back == first)) std::abort();

  std::span<const uint8_t> rest = data.subspan(DATA_HEADER_SIZE);
  std::vector<TFieldDefinition> fields;
  try {
    fields = DecodeFieldDefinitions(rest, header.FieldCount, "fuzz");
  } catch (const EKORVALEngineError& e) {
    if (e.ErrorCode() != KORVAL_HEADERCORRUPT) std::abort();
    return;
  }
  std::vector<uint8_t> encoded(fields.size() * FIELD_DEFINITION_SIZE);
  EncodeFieldDefinitions(fields, encoded);
  std::vector<TFieldDefinition> fieldsBack = DecodeFieldDefinitions(encoded, fields.size(), "fuzz");
  for (size_t i = 0; i < fields.size(); ++i) {
    const TFieldDefinition& a = fields[i];
    const TFieldDefinition& b = fieldsBack[i];
    if (a.FieldNum != b.FieldNum || a.FieldName != b.FieldName || a.DataType != b.DataType ||
        a.Length != b.Length || a.Offset != b.Offset || a.DataSize != b.DataSize ||
        a.Default != b.Default || a.Minimum != b.Minimum || a.Maximum != b.Maximum ||
        a.Hidden != b.Hidden)
      std::abort();
  }
}

void OpenCheckAndRepair(std::span<const uint8_t> data) {
  static TFileRegistry registry;
  TFuzzTable table;
  TDataFile file(&table, &registry);
  file.SetInMemory(true);
  file.SetFileName("Temp\\fuzz.dat");
  file.SetExclusive(true);
  file.CreateFile();
  if (!data.empty()) file.Write(data.data(), static_cast<int32_t>(data.size()));
  file.CloseFile();
  file.SetOpenForRepair(true);
  TFuzzCursor cursor;
  try {
    file.OpenFile();
    file.RepairHeader(&cursor, true);
    file.RepairHeader(&cursor, false);
    file.CheckHeader();
  } catch (const EKORVALEngineError& e) {
    if (!Expected(e.ErrorCode())) std::abort();
  }
  file.CloseFile();
  file.DeleteFile();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // Files of the engine's limits are far smaller than what a fuzzer may
  // hand over; the headers and a few records are what matter.
  if (size > (1u << 20)) return 0;
  std::span<const uint8_t> input(data, size);
  DecodersAgree(input);
  OpenCheckAndRepair(input);
  return 0;
}
