/*
 * Turns the raw bytes of an older table's data, index and BLOB files into a TOldTable, then reads
 * single records, BLOBs and amounts out of the same bytes. DecodeOldTable has to run first: it
 * picks the layout from the version byte, checks header and counts against the file size, and
 * decodes the fields, the indexes and the number of BLOB blocks. The readers take the files
 * together with that TOldTable and index by its checked sizes without repeating those checks, so
 * the two must belong together. CheckOldRecords drives the readers over the live records and drops
 * what they return.
 */
#include "engine/cursor/maintenance/old_table_format.h"

#include <algorithm>
#include <set>
#include <string>

#include "engine/cursor/maintenance/table_information.h"
#include "engine/storage/blob/block_header_format.h"
#include "engine/storage/btree/page_header_format.h"
#include "engine/storage/codec/md5.h"
#include "engine/storage/errors/error_codes.h"
#include "engine/storage/errors/error_context.h"
#include "engine/storage/support/coding.h"
#include "engine/storage/values/value_conversions.h"

namespace korval {
namespace {

// Works on a copy of the names, so the caller's set keeps its own message for later errors.
// Because it never returns, the code after a failed check can rely on the checked value without an
// else branch.
[[noreturn]] void Corrupt(int32_t code, const TErrorNames& names, const std::string& what) {
  TErrorNames withText = names;
  withText.Message = what;
  RaiseError(static_cast<uint16_t>(code), withText);
}

// A length-prefixed text of `width` bytes (length byte included) at `p`.
AnsiString ShortString(const uint8_t* p, size_t width, const TErrorNames& names, int32_t code,
                       const std::string& what) {
  // The length byte takes one of the `width` bytes, so a width of 31 allows 30 characters. A
  // larger length would read into the next item of the definition.
  if (p[0] > width - 1) Corrupt(code, names, what + ": text of " + std::to_string(p[0]) + " bytes");
  return AnsiString(reinterpret_cast<const char*>(p + 1), p[0]);
}

// Accepts the run from DATATYPE_STRING to DATATYPE_WORD and the two types tested apart from it.
// DecodeField refuses any other type byte, so sizes are not worked out for an unknown type.
bool KnownDataType(uint8_t type) noexcept {
  return (type >= DATATYPE_STRING && type <= DATATYPE_WORD) || type == DATATYPE_VARBYTES ||
         type == DATATYPE_LARGEINT;
}

// Reads the fixed offsets of the definition first, then normalises and checks the values, and last
// works out how many bytes the old record gives the field. The caller must have made sure that the
// whole definition lies within the data.
TOldField DecodeField(const uint8_t* p, TOldLayout layout, uint16_t recordLength,
                      const TErrorNames& names) {
  const bool shortForm = layout == TOldLayout::A;
  // The offsets of the 768-byte form after byte 87 are two further on.
  const size_t shift = shortForm ? 0 : 2;
  TOldField old;
  TFieldDefinition& f = old.Definition;
  f.FieldNum = DecodeFixed16(p);
  const std::string what = "field definition " + std::to_string(f.FieldNum);
  f.FieldName = ShortString(p + 2, 31, names, KORVAL_HEADERCORRUPT, what);
  f.Description = ShortString(p + 33, 51, names, KORVAL_HEADERCORRUPT, what);
  f.DataType = p[84];
  f.SubType = p[85];
  f.Length = p[86];
  f.Decimals = p[87];
  // B and C keep the scale of the stored BCD values apart from the field's decimals, so the two
  // can differ there. A and D have one byte for both.
  old.StoredDecimals = layout == TOldLayout::B || layout == TOldLayout::C ? p[89] : p[87];
  old.OldOffset = DecodeFixed16(p + 88 + shift);
  f.Required = p[90 + shift] != 0;
  // Byte 93 is a character case in C and D alone. In A the same position already lies inside the
  // minimum value text, so it must not be read as a case there.
  f.CharCase = layout == TOldLayout::C || layout == TOldLayout::D ? p[93] : CHARCASE_NONE;
  f.Minimum = ShortString(p + 92 + shift, 51, names, KORVAL_HEADERCORRUPT, what);
  f.Maximum = ShortString(p + 143 + shift, 51, names, KORVAL_HEADERCORRUPT, what);
  f.Default = ShortString(p + 194 + shift, 51, names, KORVAL_HEADERCORRUPT, what);
  if (!KnownDataType(f.DataType))
    Corrupt(KORVAL_HEADERCORRUPT, names, what + ": data type " + std::to_string(f.DataType));
  // A BLOB subtype other than memo or graphic is reduced to a plain BLOB instead of being refused,
  // unlike an unknown data type.
  if (f.DataType == DATATYPE_BLOB && f.SubType != SUBTYPE_NONE && f.SubType != SUBTYPE_MEMO &&
      f.SubType != SUBTYPE_GRAPHIC)
    f.SubType = SUBTYPE_NONE;
  if (f.DataType == DATATYPE_BCD && (f.Decimals > 4 || old.StoredDecimals > 4))
    Corrupt(KORVAL_HEADERCORRUPT, names, what + ": BCD scale above 4");
  // Has to come before the old size is chosen: field types stored the same way in both formats
  // take their OldSize from DataSize.
  SetFieldDataSize(f);
  SetFieldDataDecimals(f);
  // The old size departs from DataSize in two cases: BCD values before D are 8-byte integers, and
  // a BLOB is a 4-byte reference, followed in C and D by a 4-byte signature.
  if (f.DataType == DATATYPE_BCD && layout != TOldLayout::D)
    old.OldSize = 8;
  else if (f.DataType == DATATYPE_BLOB)
    old.OldSize = layout == TOldLayout::C || layout == TOldLayout::D ? 8 : 4;
  else
    old.OldSize = f.DataSize;
  // The field needs its null-flag byte and its value inside the record, behind the 9-byte prefix.
  // With a record length of 20, a BLOB of C (8 bytes) can start at offset 11 at the latest, since
  // 11 + 1 + 8 = 20. Later reads at OldOffset depend on this check.
  if (old.OldOffset < OLD_RECORD_PREFIX_SIZE ||
      old.OldOffset + 1 + old.OldSize > static_cast<int32_t>(recordLength))
    Corrupt(KORVAL_HEADERCORRUPT, names,
            what + ": offset " + std::to_string(old.OldOffset) + " outside the record");
  return old;
}

// In A the key size is one byte instead of two, so the flags after it sit one byte earlier, and
// there is no compression byte, which moves the field count by two.
TIndexDefinition DecodeIndexDefinition(const uint8_t* p, TOldLayout layout,
                                       const TErrorNames& names, uint8_t pos) {
  const std::string what = "index definition " + std::to_string(pos);
  TIndexDefinition d;
  d.IndexName = ShortString(p, 31, names, KORVAL_INDEXCORRUPT, what);
  const bool a = layout == TOldLayout::A;
  d.KeySize = a ? p[31] : DecodeFixed16(p + 31);
  d.KeyDescending = p[a ? 32 : 33] != 0;
  d.KeyCaseInsensitive = p[a ? 33 : 34] != 0;
  d.KeyUnique = p[a ? 34 : 35] != 0;
  d.KeyCompressionType = a ? KEYCOMPRESS_NONE : p[36];
  d.KeyFieldCount = p[a ? 35 : 37];
  // Must precede the loop, which trusts the field count both for reading the numbers and for
  // filling KeyFields.
  if (d.KeyCompressionType > KEYCOMPRESS_BOTH || d.KeyFieldCount > OLD_KEY_FIELDS)
    Corrupt(KORVAL_INDEXCORRUPT, names, what + ": key fields or compression out of range");
  const uint8_t* numbers = p + (a ? 36 : 54);
  for (size_t i = 0; i < d.KeyFieldCount; ++i) {
    d.KeyFields[i] = DecodeFixed16(numbers + 2 * i);
    if (d.KeyFields[i] == 0) Corrupt(KORVAL_INDEXCORRUPT, names, what + ": key field 0");
  }
  // The old formats store one direction for the whole key, whereas a definition now has one for
  // each key field, so the single flag is copied to all of them.
  d.KeyDescendingFields.fill(d.KeyDescending);
  return d;
}

// The full-text parameters in the chain of old pages from `first`.
TTextIndexParams DecodeTextParams(std::span<const uint8_t> index, int32_t first,
                                  const TErrorNames& names) {
  // Bytes of a page left for items after its header: 4096 − 13 = 4083.
  constexpr size_t area = OLD_INDEX_PAGE_SIZE - PAGE_HEADER_SIZE;
  // Counts whole pages, so a page cut off at the end of the file cannot be linked to.
  const auto pages = static_cast<int64_t>(index.size() / OLD_INDEX_PAGE_SIZE);
  std::set<int32_t> visited;
  int32_t page = 0;
  // Starting at the end of an imaginary page makes the first item load page `first`, with no
  // special case for it.
  size_t offset = area;
  int32_t next = first;
  // Hands out the next `size` bytes and follows the page link when they do not fit. An item is not
  // split over two pages: at offset 4080 a 4-byte integer would end at 4084, past 4083, so it is
  // read from the start of the next page.
  const auto take = [&](size_t size) -> const uint8_t* {
    if (size > area) Corrupt(KORVAL_INDEXCORRUPT, names, "text parameter item too long");
    if (offset + size > area) {
      // Page 0 is the index header, so a link of 0 or less is no page to read from. The visited
      // set stops a circular chain, which could otherwise feed a large stop-word count without
      // end.
      if (next <= 0 || next >= pages || !visited.insert(next).second)
        Corrupt(KORVAL_INDEXCORRUPT, names, "text parameter pages cut or linked in a circle");
      page = next;
      next = static_cast<int32_t>(
          DecodeFixed32(index.data() + static_cast<size_t>(page) * OLD_INDEX_PAGE_SIZE + 7));
      offset = 0;
    }
    const uint8_t* at =
        index.data() + static_cast<size_t>(page) * OLD_INDEX_PAGE_SIZE + PAGE_HEADER_SIZE + offset;
    offset += size;
    return at;
  };
  const auto integer = [&] { return static_cast<int32_t>(DecodeFixed32(take(4))); };
  TTextIndexParams params;
  const int32_t count = integer();
  if (count < 0) Corrupt(KORVAL_INDEXCORRUPT, names, "negative stop-word count");
  // The count needs no upper limit: each word takes at least its 4-byte length from the pages, so
  // a count that is too large runs out of pages and raises the error.
  for (int32_t i = 0; i < count; ++i) {
    const int32_t length = integer();
    // The sign is tested before the cast, because a negative length would turn into a huge size.
    if (length < 0 || static_cast<size_t>(length) > area)
      Corrupt(KORVAL_INDEXCORRUPT, names, "stop word of impossible length");
    const uint8_t* bytes = take(static_cast<size_t>(length));
    params.StopWords.emplace_back(reinterpret_cast<const char*>(bytes),
                                  static_cast<size_t>(length));
  }
  for (TCharSet* set : {&params.SpaceChars, &params.IncludeChars}) {
    const int32_t length = integer();
    if (length < 0 || static_cast<size_t>(length) > area)
      Corrupt(KORVAL_INDEXCORRUPT, names, "character set of impossible length");
    const uint8_t* bytes = take(static_cast<size_t>(length));
    *set = TCharSet();
    // A stored set longer than Bits loses its tail, and a shorter one leaves the rest as TCharSet
    // sets it up. The full length has been taken either way, so the next item is read from the
    // right place.
    std::copy_n(bytes, std::min<size_t>(static_cast<size_t>(length), set->Bits.size()),
                set->Bits.begin());
  }
  return params;
}

// Fills in the index part of a table whose Layout is already set. What a layout does not have is
// left as the caller prepared it, which is why it returns early for A and again for B and C.
void DecodeIndexFile(std::span<const uint8_t> index, TOldTable& table, const TErrorNames& names) {
  const TOldLayout layout = table.Layout;
  const size_t headerSize =
      layout == TOldLayout::A ? OLD_INDEX_HEADER_SIZE_A : OLD_INDEX_HEADER_SIZE;
  if (index.size() < headerSize) Corrupt(KORVAL_INDEXCORRUPT, names, "index header cut short");
  const uint8_t* p = index.data();
  table.IndexCount = p[13];
  if (table.IndexCount > MAX_SECONDARY_INDEXES)
    Corrupt(KORVAL_INDEXCORRUPT, names, std::to_string(table.IndexCount) + " secondary indexes");
  const size_t definitionSize = layout == TOldLayout::A ? 76 : 120;
  // The primary definition comes before the secondary ones, so count + 1 are read. With two
  // secondary indexes in B to D they start at 14, 134 and 254.
  for (uint8_t pos = 0; pos <= table.IndexCount; ++pos)
    table.Indexes[pos] = DecodeIndexDefinition(p + 14 + pos * definitionSize, layout, names, pos);
  // The header of A ends at byte 2560, so the offsets read from here on would fall outside it.
  if (layout == TOldLayout::A) return;
  // Replaces the primary definition decoded in the loop above, so it has to come after it.
  if (p[3978] != 0) table.Indexes[PRIMARY_INDEX_POS] = AutomaticPrimaryIndexDefinition();
  if (layout != TOldLayout::D) return;
  const uint8_t textFields = p[3891];
  if (textFields > OLD_KEY_FIELDS)
    Corrupt(KORVAL_INDEXCORRUPT, names, std::to_string(textFields) + " full-text fields");
  std::vector<uint16_t> numbers;
  for (size_t i = 0; i < textFields; ++i) numbers.push_back(DecodeFixed16(p + 3908 + 2 * i));
  table.Indexes[FULLTEXT_INDEX_POS] = FullTextIndexDefinition(numbers);
  const auto first = static_cast<int32_t>(DecodeFixed32(p + 3950));
  // First page 0 means there are no stored parameters and leaves TextParams unset. Any other
  // value, a negative one included, is judged by DecodeTextParams.
  if (first != 0) table.TextParams = DecodeTextParams(index, first, names);
}

}  // namespace

// Versions other than 3, 4 and 5 all fall to A, newer ones too, so DecodeOldTable turns newer
// versions away before it asks.
TOldLayout OldLayoutOf(uint8_t version) noexcept {
  switch (version) {
    case 3:
      return TOldLayout::B;
    case 4:
      return TOldLayout::C;
    case 5:
      return TOldLayout::D;
    default:
      return TOldLayout::A;
  }
}

int32_t DataFileVersion(std::span<const uint8_t> data) noexcept {
  return data.size() > 8 ? data[8] : -1;
}

// Each step relies on the checks before it: header size, version, record length and field count,
// then the extent of definitions and records, and after that the fields, the indexes and the BLOB
// file.
TOldTable DecodeOldTable(const TOldTableFiles& files, const TErrorNames& names) {
  const std::vector<uint8_t>& data = files.Data;
  if (data.size() < OLD_DATA_HEADER_SIZE)
    Corrupt(KORVAL_HEADERCORRUPT, names, "data header cut short");
  TOldTable table;
  table.Version = data[8];
  if (table.Version >= DATA_VERSION_NUM)
    Corrupt(KORVAL_HEADERCORRUPT, names, "not a table of the older formats");
  table.Layout = OldLayoutOf(table.Version);
  table.Header = ConvertOldDataHeader(data, TMD5Digest{});
  table.OldRecordLength = table.Header.RecordLength;
  // A stored size above INT32_MAX becomes negative here. It is refused further down, but just for
  // tables with BLOB fields, as the others do not use it.
  table.OldBlobBlockSize = static_cast<int32_t>(DecodeFixed32(data.data() + 4));
  const uint16_t fieldCount = table.Header.FieldCount;
  if (table.OldRecordLength <= OLD_RECORD_PREFIX_SIZE)
    Corrupt(KORVAL_HEADERCORRUPT, names, "record length " + std::to_string(table.OldRecordLength));
  if (fieldCount == 0 || fieldCount > MAX_FIELD_COUNT)
    Corrupt(KORVAL_HEADERCORRUPT, names, std::to_string(fieldCount) + " fields");
  const size_t fieldSize = table.Layout == TOldLayout::A ? OLD_FIELD_SIZE_A : OLD_FIELD_SIZE;
  // Ten fields of 768 bytes put the first record at 127 + 7680 = 7807.
  const uint64_t recordsStart = OLD_DATA_HEADER_SIZE + uint64_t{fieldCount} * fieldSize;
  if (recordsStart > data.size())
    Corrupt(KORVAL_HEADERCORRUPT, names, "field definitions past the end of the file");
  const int32_t nextEnding = table.Header.NextEndingRecord;
  // The subtraction cannot wrap, since recordsStart was just found to lie within the data. A next
  // ending record of 1 is an empty table; 4 with records of 100 bytes needs 300 bytes after the
  // definitions. Extra bytes at the end are accepted.
  if (nextEnding < 1 ||
      uint64_t(nextEnding - 1) * table.OldRecordLength > data.size() - recordsStart)
    Corrupt(KORVAL_HEADERCORRUPT, names,
            "next ending record " + std::to_string(nextEnding) + " past the end of the file");
  table.RecordCount = nextEnding - 1;
  uint16_t blobFields = 0;
  for (uint16_t i = 0; i < fieldCount; ++i) {
    table.Fields.push_back(DecodeField(data.data() + OLD_DATA_HEADER_SIZE + i * fieldSize,
                                       table.Layout, table.OldRecordLength, names));
    if (table.Fields.back().Definition.DataType == DATATYPE_BLOB) ++blobFields;
  }
  if (blobFields != table.Header.BlobFieldCount)
    Corrupt(KORVAL_HEADERCORRUPT, names,
            std::to_string(table.Header.BlobFieldCount) + " BLOB fields counted, " +
                std::to_string(blobFields) + " defined");
  // The default for a table without an index file; DecodeIndexFile overwrites it with the stored
  // primary definition.
  table.Indexes[PRIMARY_INDEX_POS] = AutomaticPrimaryIndexDefinition();
  if (files.HasIndex) DecodeIndexFile(files.Index, table, names);
  if (blobFields > 0) {
    // A block holds its 18-byte header and at most 65535 bytes of data.
    if (table.OldBlobBlockSize <= static_cast<int32_t>(BLOCK_HEADER_SIZE) ||
        table.OldBlobBlockSize > static_cast<int32_t>(BLOCK_HEADER_SIZE) + 65535)
      Corrupt(KORVAL_HEADERCORRUPT, names,
              "BLOB block size " + std::to_string(table.OldBlobBlockSize));
    if (files.Blob.size() < OLD_BLOB_HEADER_SIZE)
      Corrupt(KORVAL_MEMOCORRUPT, names, "BLOB header cut short");
    // Counts complete blocks, so a last block cut short is out of reach of every chain. With
    // blocks of 512 bytes, a file of 1812 bytes has (1812 − 512) / 512 = 2. The upper limit is
    // there because block numbers are 32-bit.
    table.BlobBlocks = static_cast<int32_t>(std::min<size_t>(
        (files.Blob.size() - OLD_BLOB_HEADER_SIZE) / static_cast<size_t>(table.OldBlobBlockSize),
        INT32_MAX));
  }
  return table;
}

// Does not check n: the slice lies in the data as long as n is from 1 to RecordCount, which
// DecodeOldTable measured. The result is a view into files.Data, not a copy, and ends with it.
std::span<const uint8_t> OldRecordBytes(const TOldTableFiles& files, const TOldTable& table,
                                        int32_t n) noexcept {
  const size_t fieldSize = table.Layout == TOldLayout::A ? OLD_FIELD_SIZE_A : OLD_FIELD_SIZE;
  const size_t start = OLD_DATA_HEADER_SIZE + table.Fields.size() * fieldSize +
                       static_cast<size_t>(n - 1) * table.OldRecordLength;
  return std::span<const uint8_t>(files.Data).subspan(start, table.OldRecordLength);
}

// With blocks of 512 bytes, offset 512 gives block 1 and offset 1536 gives (1536 − 512) / 512 + 1
// = 3, while 1000 gives −1. A number is not compared with BlobBlocks here; ReadOldBlob does that.
int32_t OldBlobBlockNumber(const TOldTable& table, int64_t reference) noexcept {
  if (table.Layout == TOldLayout::D || reference == 0) return static_cast<int32_t>(reference);
  // An offset that is not the start of a block names none (−1).
  const int64_t within = reference - static_cast<int64_t>(OLD_BLOB_HEADER_SIZE);
  // Testing the block size for zero or less keeps the remainder from dividing by zero.
  if (within < 0 || table.OldBlobBlockSize <= 0 || within % table.OldBlobBlockSize != 0) return -1;
  const int64_t block = within / table.OldBlobBlockSize + 1;
  return block > INT32_MAX ? -1 : static_cast<int32_t>(block);
}

// Collects the data of block after block until a link of 0. Expects a first block other than 0:
// with 0 the loop does not run, the total stays −1 and the short-chain error is raised.
std::vector<uint8_t> ReadOldBlob(const TOldTableFiles& files, const TOldTable& table,
                                 int32_t firstBlock, const TErrorNames& names) {
  const auto blockSize = static_cast<size_t>(table.OldBlobBlockSize);
  const size_t dataSize = blockSize - BLOCK_HEADER_SIZE;
  std::set<int32_t> visited;
  std::vector<uint8_t> bytes;
  int64_t total = -1;
  int32_t number = firstBlock;
  while (number != 0) {
    // Comes before the block's address is worked out, so no read leaves the file, and since no
    // block is taken twice the loop ends after at most BlobBlocks rounds.
    if (number < 0 || number > table.BlobBlocks || !visited.insert(number).second)
      Corrupt(
          KORVAL_MEMOCORRUPT, names,
          "BLOB chain from block " + std::to_string(firstBlock) + " leaves the file or goes round");
    const uint8_t* block =
        files.Blob.data() + OLD_BLOB_HEADER_SIZE + static_cast<size_t>(number - 1) * blockSize;
    const TBlockHeader header =
        DecodeBlockHeader(std::span<const uint8_t>(block, BLOCK_HEADER_SIZE), &names);
    // The first block alone sets the total; the totals in later blocks are not compared with it.
    // It cannot exceed what all blocks of the file could hold together.
    if (total < 0) {
      total = header.TotalLength;
      if (total < 0 || total > int64_t(dataSize) * table.BlobBlocks)
        Corrupt(KORVAL_MEMOCORRUPT, names,
                "BLOB of " + std::to_string(total) + " bytes in block " + std::to_string(number));
    }
    // Two limits: the data must fit the block, or the copy would run into the next one, and the
    // bytes gathered so far must not pass the total.
    if (header.Length > dataSize || int64_t(bytes.size()) + header.Length > total)
      Corrupt(KORVAL_MEMOCORRUPT, names,
              "block " + std::to_string(number) + " holds more than the BLOB");
    bytes.insert(bytes.end(), block + BLOCK_HEADER_SIZE, block + BLOCK_HEADER_SIZE + header.Length);
    // Links take the same form as references in records, byte offsets before D, and need the same
    // conversion. A link that hits no block start becomes −1 and fails the check of the next
    // round.
    number = OldBlobBlockNumber(table, header.NextNumber);
  }
  if (int64_t(bytes.size()) != total)
    Corrupt(KORVAL_MEMOCORRUPT, names,
            "BLOB chain from block " + std::to_string(firstBlock) + " ends short of its size");
  return bytes;
}

bool OldRecordIsLive(std::span<const uint8_t> record) noexcept { return record[0] == 0; }

int32_t OldBlobReference(const TOldTable& table, const TOldField& field,
                         std::span<const uint8_t> record, int32_t n, const TErrorNames& names) {
  const uint8_t* value = record.data() + field.OldOffset;
  // A null-flag byte of 0 marks a null value, and the reference bytes behind it are then not
  // looked at.
  if (value[0] == 0) return 0;
  const int32_t first = OldBlobBlockNumber(table, DecodeFixed32(value + 1));
  if (first < 0)
    Corrupt(KORVAL_MEMOCORRUPT, names,
            "BLOB reference of record " + std::to_string(n) + " names no block");
  return first;
}

// Does not look at the null flag, so the caller tests it first. A conversion failure is turned
// into the engine's own error, which also carries the field name.
rtl::TCurrency OldAmount(const TOldField& field, std::span<const uint8_t> record, int32_t n,
                         const TErrorNames& names) {
  try {
    return ScaledDigitsToCurrency(
        static_cast<int64_t>(DecodeFixed64(record.data() + field.OldOffset + 1)));
  } catch (const rtl::EConvertError&) {
    TErrorNames withField = names;
    withField.FieldName = field.Definition.FieldName;
    Corrupt(KORVAL_FILECORRUPT, withField,
            "amount of record " + std::to_string(n) + " out of range");
  }
}

void CheckOldRecords(const TOldTableFiles& files, const TOldTable& table,
                     const TErrorNames& names) {
  for (int32_t n = 1; n <= table.RecordCount; ++n) {
    const auto record = OldRecordBytes(files, table, n);
    // Values of records that are not live are not read, so damage in them does not stop an
    // upgrade.
    if (!OldRecordIsLive(record)) continue;
    for (const TOldField& field : table.Fields) {
      const uint8_t type = field.Definition.DataType;
      if (type == DATATYPE_BLOB) {
        const int32_t first = OldBlobReference(table, field, record, n, names);
        // Called for its errors alone; the bytes are dropped. A result of 0 is a null or empty
        // reference with no chain to follow.
        if (first != 0) ReadOldBlob(files, table, first, names);
      } else if (type == DATATYPE_BCD && table.Layout != TOldLayout::D &&
                 record[field.OldOffset] != 0) {
        // Reached for non-null amounts of A to C, the layouts with the 8-byte integer form.
        OldAmount(field, record, n, names);
      }
    }
  }
}

}  // namespace korval
