// TIndexFile: the header check run after opening and the header repair of
// table verification. Both walk the definitions 0 … IndexCount, then 31.
//
// A key-field list ends at a 0 that is followed by another 0 or stands in the
// last element; a 0 followed by a non-zero element is a gap, which is
// corrupt like a number that names no usable field.

#include <string>

#include "engine/storage/btree/index_file.h"
#include "engine/storage/btree/key_layout.h"
#include "engine/storage/errors/error_codes.h"
#include "engine/storage/support/text_utils.h"
#include "engine/storage/values/type_names.h"
#include "platform/rtl/ascii.h"

namespace korval {

namespace {

bool ListEndsAt(const TIndexDefinition& d, size_t i) {
  return d.KeyFields[i] == 0 && (i + 1 == MAX_KEY_FIELDS || d.KeyFields[i + 1] == 0);
}

// What a key-field element of positions 0 … 30 adds to the key length; -1
// when it names no field a key may hold (a gap, a missing or a BLOB field).
int32_t KeyElementLength(uint16_t field, TTableFields fields) {
  if (field == 0) return -1;
  const int32_t size = KeyFieldKeySize(field, fields);
  if (size < 0) return -1;
  if (field <= fields.size() && fields[field - 1].DataType == DATATYPE_BLOB) return -1;
  return size + 1;
}

const TFieldDefinition* TableField(uint16_t field, TTableFields fields) {
  return field >= 1 && field <= fields.size() ? &fields[field - 1] : nullptr;
}

bool IsFullTextField(const TFieldDefinition& f) {
  return f.DataType == DATATYPE_STRING ||
         (f.DataType == DATATYPE_BLOB && f.SubType == SUBTYPE_MEMO);
}

bool KeyLengthFits(size_t sum, size_t bufferSize) {
  return sum >= 1 && sum <= MAX_KEY_LENGTH && sum <= bufferSize / 3;
}

bool FullTextDefinitionSound(const TIndexDefinition& d) {
  return rtl::SameTextMbcs(d.IndexName, FULLTEXT_INDEX_NAME) && d.KeySize == FULLTEXT_KEY_SIZE &&
         d.KeyCompressionType == KEYCOMPRESS_BOTH && d.NoKeyStatistics;
}

}  // namespace

void TIndexFile::CheckHeader(TTableFields fields) const {
  const auto require = [&](bool condition) {
    if (!condition) RaiseError(KORVAL_HEADERCORRUPT, Names());
  };
  require(ValidPageNumber(FHeader.NextFreePage));
  require(FHeader.IndexCount <= MAX_SECONDARY_INDEXES);
  for (uint8_t pos = 0; pos <= FHeader.IndexCount; ++pos) {
    const TIndexDefinition& d = FDefinitions[pos];
    if (pos > 0) {
      require(!d.IndexName.empty() && rtl::IsIdentStartChar(static_cast<uint8_t>(d.IndexName[0])));
      require(d.IndexName.size() <= INDEX_NAME_WIDTH);
      for (uint8_t other = 1; other <= FHeader.IndexCount; ++other)
        require(other == pos || !SameIndexName(FDefinitions[other].IndexName, d.IndexName));
    } else {
      require(d.IndexName.empty() && d.KeyUnique && d.KeyFields[0] != 0);
    }
    require(d.KeyFieldCount >= 1 && d.KeyFieldCount <= MAX_KEY_FIELDS);
    require(d.KeyCompressionType <= KEYCOMPRESS_BOTH);
    size_t sum = 0;
    for (size_t i = 0; i < MAX_KEY_FIELDS && !ListEndsAt(d, i); ++i) {
      const int32_t length = KeyElementLength(d.KeyFields[i], fields);
      require(length > 0);
      sum += size_t(length);
    }
    require(KeyLengthFits(sum, BufferSize()));
    require(ValidPageNumber(FHeader.RootPages[pos]) && ValidPageNumber(FHeader.DataRootPages[pos]));
  }
  const TIndexDefinition& text = FDefinitions[FULLTEXT_INDEX_POS];
  require(text.KeyFieldCount <= MAX_KEY_FIELDS && FullTextDefinitionSound(text));
  for (size_t i = 0; i < MAX_KEY_FIELDS && !ListEndsAt(text, i); ++i) {
    const TFieldDefinition* f = TableField(text.KeyFields[i], fields);
    require(f != nullptr && IsFullTextField(*f));
  }
  require(ValidPageNumber(FHeader.RootPages[FULLTEXT_INDEX_POS]) &&
          ValidPageNumber(FHeader.DataRootPages[FULLTEXT_INDEX_POS]));
}

// One definition: logs each fault with the name it had when the check began
// and, unless verifyOnly, applies the fix. True when it found nothing.
bool TIndexFile::RepairDefinition(uint8_t pos, TTableFields fields, const TRepairLog& log,
                                  bool verifyOnly) {
  TIndexDefinition& d = FDefinitions.Change()[pos];
  const AnsiString name = d.IndexName;
  bool sound = true;
  // Logs `message` (with `fixedSuffix` when fixing); true when the fix is to
  // be applied.
  const auto fault = [&](const std::string& message, std::string_view fixedSuffix) {
    sound = false;
    log(verifyOnly ? message : message + std::string(fixedSuffix));
    return !verifyOnly;
  };
  constexpr std::string_view fixed = ", error fixed";
  constexpr std::string_view fieldRemoved = ", error fixed and field removed from index";
  const bool fullText = pos == FULLTEXT_INDEX_POS;

  if (pos > 0 && !fullText) {
    const auto prefixed = [&] {
      d.IndexName = rtl::LeftStrMbcs("_" + d.IndexName, INDEX_NAME_WIDTH);
    };
    const std::string trimmed = rtl::UpperCaseMbcs(TrimAnsi(d.IndexName));
    if ((trimmed.empty() || !rtl::IsIdentStartChar(static_cast<uint8_t>(trimmed[0]))) &&
        fault("Invalid index name for index " + name, fixed))
      prefixed();
    if (TrimAnsi(d.IndexName).size() > INDEX_NAME_WIDTH &&
        fault("Invalid index name (too long) for index " + name, fixed))
      d.IndexName = rtl::LeftStrMbcs(d.IndexName, INDEX_NAME_WIDTH);
    bool duplicate = false;
    for (uint8_t other = 1; other <= FHeader.IndexCount; ++other)
      duplicate |= other != pos && SameIndexName(FDefinitions[other].IndexName, d.IndexName);
    if (duplicate && fault("Duplicate index name for index " + name, fixed)) prefixed();
  }
  if (pos == PRIMARY_INDEX_POS && (!d.IndexName.empty() || !d.KeyUnique || d.KeyFields[0] == 0) &&
      fault("Invalid primary index definition", fixed)) {
    if (d.KeyFields[0] == 0) {
      d = AutomaticPrimaryIndexDefinition();
    } else {
      d.IndexName.clear();
      d.KeyUnique = true;
    }
  }
  // A leaf encoding the engine does not know: no page of the index can be
  // read or written. The pages are rebuilt by the repair in the plain one.
  if (!fullText && d.KeyCompressionType > KEYCOMPRESS_BOTH &&
      fault("Invalid index definition for index " + name, fixed))
    d.KeyCompressionType = KEYCOMPRESS_NONE;
  if (fullText && !FullTextDefinitionSound(d) &&
      fault("Invalid index definition for index " + name, fixed)) {
    d.IndexName = AnsiString(FULLTEXT_INDEX_NAME);
    d.KeySize = FULLTEXT_KEY_SIZE;
    d.KeyCompressionType = KEYCOMPRESS_BOTH;
    d.NoKeyStatistics = true;
  }

  // The key-field list; a bad element is removed and the walk stays on the
  // element that moved into its place.
  size_t sum = 0;
  size_t i = 0;
  while (i < MAX_KEY_FIELDS && !ListEndsAt(d, i)) {
    const uint16_t field = d.KeyFields[i];
    std::string message;
    if (fullText) {
      const TFieldDefinition* f = TableField(field, fields);
      if (f == nullptr)
        message = "Invalid field number " + std::to_string(field) + " in index " + name;
      else if (!IsFullTextField(*f))
        message = "Invalid field type " +
                  SQLTypeName(f->DataType, f->SubType, f->DataSize, f->Decimals) + " in index " +
                  name;
    } else {
      const int32_t length = KeyElementLength(field, fields);
      if (length < 0)
        message = "Invalid field number " + std::to_string(field) + " in index " + name;
      else
        sum += size_t(length);
    }
    if (!message.empty() && fault(message, fieldRemoved)) {
      std::move(d.KeyFields.begin() + std::ptrdiff_t(i) + 1, d.KeyFields.end(),
                d.KeyFields.begin() + std::ptrdiff_t(i));
      std::move(d.KeyDescendingFields.begin() + std::ptrdiff_t(i) + 1, d.KeyDescendingFields.end(),
                d.KeyDescendingFields.begin() + std::ptrdiff_t(i));
      d.KeyFields[MAX_KEY_FIELDS - 1] = 0;
      d.KeyDescendingFields[MAX_KEY_FIELDS - 1] = false;
      continue;
    }
    ++i;
  }
  if (!fullText) {
    if (!KeyLengthFits(sum, BufferSize()) &&
        fault("Invalid key size of " + std::to_string(sum) + " for index " + name,
              ", error fixed and index removed"))
      d.RemoveIndex = true;
    const size_t keySize = sum + (d.KeyUnique ? 0 : KEY_SUFFIX_SIZE);
    if (!d.RemoveIndex && d.KeySize != keySize &&
        fault("Invalid key size of " + std::to_string(d.KeySize) + " for index " + name, fixed))
      d.KeySize = static_cast<uint16_t>(keySize);
  }
  if (d.KeyFieldCount != i &&
      fault("Invalid key field count of " + std::to_string(d.KeyFieldCount) + " for index " + name,
            fixed))
    d.KeyFieldCount = static_cast<uint8_t>(i);
  if (!ValidPageNumber(FHeader.RootPages[pos]))
    fault("Invalid root page pointer for index " + name, fixed);
  if (!ValidPageNumber(FHeader.DataRootPages[pos]))
    fault("Invalid data root page pointer for index " + name, fixed);
  return sound;
}

bool TIndexFile::RepairHeader(TTableFields fields, const TRepairLog& log, bool verifyOnly) {
  bool sound = true;
  if (!ValidPageNumber(FHeader.NextFreePage)) {
    sound = false;
    log(verifyOnly ? "Invalid free index page pointer"
                   : "Invalid free index page pointer, error fixed");
  }
  const uint8_t count = std::min(FHeader.IndexCount, MAX_SECONDARY_INDEXES);
  for (uint8_t pos = 0; pos <= count; ++pos)
    sound &= RepairDefinition(pos, fields, log, verifyOnly);
  sound &= RepairDefinition(FULLTEXT_INDEX_POS, fields, log, verifyOnly);
  if (!verifyOnly) {
    for (int pos = count; pos >= 0; --pos) {
      if (FDefinitions[pos].RemoveIndex) DeleteIndex(static_cast<uint8_t>(pos), true);
    }
    FHeader.VersionNum = INDEX_FILE_VERSION;
    MarkHeaderDirty();
    FIndexesAreDirty = true;
  }
  return sound;
}

}  // namespace korval
