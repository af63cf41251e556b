// The consistency checks of a data file's header and field definitions,
// shared by CheckHeader (raise at the first finding) and RepairHeader (log
// every finding and, unless verifying only, fix it).

#include <algorithm>
#include <numeric>
#include <string>
#include <vector>

#include "engine/storage/errors/error_codes.h"
#include "engine/storage/errors/error_context.h"
#include "engine/storage/table/data_file.h"
#include "engine/storage/values/literal_checks.h"
#include "platform/rtl/ascii.h"
#include "platform/rtl/cp932.h"

namespace korval {

namespace {

std::string_view Trimmed(std::string_view text) noexcept {
  size_t first = text.find_first_not_of(' ');
  if (first == std::string_view::npos) return {};
  return text.substr(first, text.find_last_not_of(' ') - first + 1);
}

bool SameName(std::string_view a, std::string_view b) noexcept {
  return rtl::SameTextMbcs(Trimmed(a), Trimmed(b));
}

// Whether no two fields share a number or a name (trimmed, ASCII case
// folded): sorted, equal names stand side by side, since CompareTextMbcs
// orders the folded texts and answers 0 exactly when SameTextMbcs holds.
bool NamesAndNumbersDistinct(const std::vector<TFieldDefinition>& fields) {
  std::vector<size_t> order(fields.size());
  std::iota(order.begin(), order.end(), size_t{0});
  std::sort(order.begin(), order.end(), [&](size_t a, size_t b) {
    return rtl::CompareTextMbcs(Trimmed(fields[a].FieldName), Trimmed(fields[b].FieldName)) < 0;
  });
  for (size_t k = 1; k < order.size(); ++k)
    if (SameName(fields[order[k - 1]].FieldName, fields[order[k]].FieldName)) return false;
  std::vector<uint16_t> numbers;
  numbers.reserve(fields.size());
  for (const TFieldDefinition& field : fields) numbers.push_back(field.FieldNum);
  std::sort(numbers.begin(), numbers.end());
  return std::adjacent_find(numbers.begin(), numbers.end()) == numbers.end();
}

bool NameTaken(const std::vector<TFieldDefinition>& fields, size_t self, std::string_view name) {
  for (size_t j = 0; j < fields.size(); ++j)
    if (j != self && SameName(fields[j].FieldName, name)) return true;
  return false;
}

// A new name for the field at `self`, whose name another field holds too: its
// number leads, after an underscore since a name may not start with a digit,
// and a running count follows while the name is still taken. The lead is
// never cut off at the name width, so every count gives a name of its own.
std::string RenamedDuplicate(const std::vector<TFieldDefinition>& fields, size_t self,
                             const std::string& number) {
  const std::string& name = fields[self].FieldName;
  std::string renamed = rtl::LeftStrMbcs("_" + number + name, FIELD_NAME_WIDTH);
  for (size_t count = 1; NameTaken(fields, self, renamed); ++count)
    renamed = rtl::LeftStrMbcs("_" + number + "_" + std::to_string(count) + "_" + name,
                               FIELD_NAME_WIDTH);
  return renamed;
}

bool HasDeclaredLength(uint8_t dataType) noexcept {
  return dataType == DATATYPE_STRING || dataType == DATATYPE_BYTES || dataType == DATATYPE_VARBYTES;
}

}  // namespace

bool TDataFile::ExamineHeader(TCheckMode mode, TCacheCursor* log, bool fieldsExamined) {
  const bool fix = mode == TCheckMode::Repair;
  bool clean = true;
  // Field findings end " in table header"; the others carry their own text.
  enum TEnding { FieldEnding, OwnEnding };
  auto report = [&](std::string text, TEnding ending, bool fixable) {
    clean = false;
    if (mode == TCheckMode::Raise) RaiseTableError(KORVAL_HEADERCORRUPT);
    if (ending == FieldEnding) text += " in table header";
    if (fix) text += fixable ? ", error fixed" : ", error cannot be fixed";
    if (log != nullptr) log->LogMessage(text);
  };

  if (mode == TCheckMode::Raise && FHeader.LocaleID != 0 &&
      !Table()->IsValidLocale(FHeader.LocaleID))
    RaiseTableError(KORVAL_CANNOTLOADLDDRV);

  // The field findings depend on the definitions alone: kept definitions
  // that passed them once, served again, only give their lengths.
  const bool examined =
      mode == TCheckMode::Raise && (fieldsExamined || FKeptFields->ServedExamined());
  // Only a repair renames fields as it goes: otherwise, when every name and
  // number is distinct, the look for a twin of each field finds none.
  const bool distinct = !fix && (examined || NamesAndNumbersDistinct(FFieldDefinitions));
  uint32_t offset = RECORD_PREFIX_SIZE;
  for (size_t i = 0; i < FFieldDefinitions.size(); ++i) {
    TFieldDefinition& d = FFieldDefinitions[i];
    if (examined) {
      offset += d.DataSize + 1u;
      continue;
    }
    const uint16_t position = static_cast<uint16_t>(i + 1);
    const std::string number = std::to_string(d.FieldNum);
    SetFieldDataSize(d);
    SetFieldDataDecimals(d);

    if (d.FieldName.empty()) {
      report("Invalid field name (blank) for field # " + number, FieldEnding, true);
      if (fix) d.FieldName = "Repaired_Fld" + number;
    } else {
      if (!rtl::IsIdentStartChar(static_cast<uint8_t>(d.FieldName[0]))) {
        report("Invalid field name (first character) for field " + d.FieldName, FieldEnding, true);
        if (fix) d.FieldName = rtl::LeftStrMbcs("_" + d.FieldName, FIELD_NAME_WIDTH);
      }
      if (d.FieldName.size() > FIELD_NAME_WIDTH) {
        report("Invalid field name (too long) for field " + d.FieldName, FieldEnding, true);
        if (fix) d.FieldName = rtl::LeftStrMbcs(d.FieldName, FIELD_NAME_WIDTH);
      }
    }
    for (size_t j = 0; j < FFieldDefinitions.size() && !distinct; ++j) {
      if (j == i) continue;
      const TFieldDefinition& other = FFieldDefinitions[j];
      if (mode == TCheckMode::Raise && other.FieldNum == d.FieldNum) report({}, OwnEnding, false);
      if (SameName(other.FieldName, d.FieldName)) {
        report("Invalid field name (duplicate) for field " + d.FieldName, FieldEnding, true);
        if (fix) d.FieldName = RenamedDuplicate(FFieldDefinitions, i, number);
        break;
      }
    }
    if (d.DataType == DATATYPE_UNKNOWN)
      report("Invalid field data type (Unknown) for field " + d.FieldName, FieldEnding, false);
    if (HasDeclaredLength(d.DataType)) {
      const uint16_t maxLength = d.SubType == SUBTYPE_WIDECHAR ? 256 : 512;
      const std::string text = "Invalid field length for field " + d.FieldName +
                               " in table header (" + std::to_string(d.Length) + ")";
      if (d.Length > maxLength) {
        report(text, OwnEnding, true);
        if (fix) {
          d.Length = maxLength;
          SetFieldDataSize(d);
        }
      } else if (d.Length == 0) {
        report(text, OwnEnding, false);
      }
    } else if (d.Length != 0) {
      report("Invalid field length for field " + d.FieldName, FieldEnding, true);
      if (fix) {
        d.Length = 0;
        SetFieldDataSize(d);
      }
    }
    struct {
      std::string* text;
      const char* what;
    } const valueTexts[] = {
        {&d.Default, "default"}, {&d.Minimum, "minimum"}, {&d.Maximum, "maximum"}};
    for (const auto& v : valueTexts) {
      if (IsValidFieldValueText(*v.text, d.DataType)) continue;
      report(std::string("Invalid ") + v.what + " value for field " + d.FieldName, FieldEnding,
             true);
      if (fix) v.text->clear();
    }
    if (d.Decimals != 0 && d.DataType != DATATYPE_BCD) {
      report("Invalid field decimals for field " + d.FieldName, FieldEnding, true);
      if (fix) {
        d.Decimals = 0;
        SetFieldDataDecimals(d);
      }
    }
    if (d.Offset != offset) {
      report("Invalid field offset for field " + d.FieldName, FieldEnding, true);
      if (fix) d.Offset = static_cast<uint16_t>(offset);
    }
    offset += d.DataSize + 1u;
    if (d.FieldNum != position) {
      report("Invalid field number for field " + d.FieldName, FieldEnding, true);
      if (fix) d.FieldNum = position;
    }
  }

  // The length the definitions give; one the header cannot hold stays a
  // finding that no repair mends.
  const uint32_t computed = (offset + 7u) / 8u * 8u;
  const bool computable = computed <= static_cast<uint32_t>(MAX_RECORD_LENGTH);
  if (FHeader.RecordLength != computed) {
    report("Invalid physical record length in table header", OwnEnding, computable);
    if (fix && computable) FHeader.RecordLength = static_cast<uint16_t>(computed);
  }

  // The file's records, measured with the length they should have.
  const int64_t recordLength = computable ? computed : FHeader.RecordLength;
  if (recordLength > 0) {
    int64_t size = GetSize();
    FMeasuredSize = size;
    const int64_t headerSize = GetHeaderSize();
    if (size > headerSize && (size - headerSize) % recordLength != 0) {
      report("Physical records not aligned on even record size boundaries", OwnEnding, true);
      if (fix) {
        size -= (size - headerSize) % recordLength;
        TruncateAt(size);
      }
    }
    const int64_t records = std::min<int64_t>(
        size > headerSize ? (size - headerSize) / recordLength : 0, INT32_MAX - 1);
    if (FHeader.NextEndingRecord != records + 1) {
      report("Physical record count not correct", OwnEnding, true);
      if (fix) FHeader.NextEndingRecord = static_cast<int32_t>(records + 1);
    }
    if (FHeader.NextFreeRecord < 0 || FHeader.NextFreeRecord > records) {
      report("Invalid next free record pointer", OwnEnding, true);
      if (fix) FHeader.NextFreeRecord = 0;
    }
  }

  if (mode != TCheckMode::Raise) {
    uint16_t blobs = 0;
    for (const TFieldDefinition& d : FFieldDefinitions)
      if (d.DataType == DATATYPE_BLOB) ++blobs;
    if (FHeader.BlobFieldCount != blobs) {
      report("Invalid BLOB field count in table header", OwnEnding, true);
      if (fix) FHeader.BlobFieldCount = blobs;
    }
  }

  if (fix) {
    // The caller rebuilds the free chain while it rewrites the records.
    FHeader.VersionNum = DATA_VERSION_NUM;
    FHeader.NextFreeRecord = 0;
    MarkDirty();
    FFieldsAreDirty = true;
  }
  return clean;
}

}  // namespace korval
