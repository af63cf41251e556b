#pragma once
// Tables of the older formats (version bytes 0 to 5) written byte by byte
// for the upgrade tests: a small journal table of the program's kind with
// every field type the conversion treats apart, its indexes, its memos in
// chains of BLOB blocks, deleted records, and the full-text settings of
// "3.00". Every offset below is the file layout's own; nothing is taken
// from the engine's decoders, so a mistake on either side shows.

#include <array>
#include <cstdint>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

namespace korval::testing {

// One record of the journal fixture.
struct TOldJournalRow {
  int32_t RecordID = 0;
  bool Deleted = false;
  int32_t Code = 0;                 // field 1, integer, unique index
  int32_t Day = 0;                  // field 2, date (day number)
  std::string Name;                 // field 3, string of 20, index, full-text word field
  int64_t Cents = 0;                // field 4, BCD with 2 decimals
  double Rate = 0;                  // field 5, float
  std::optional<std::string> Memo;  // field 6, memo BLOB (when the table has one)
  int32_t Serial = 0;               // field 7, auto-increment
};

struct TOldJournalSpec {
  uint8_t Version = 5;
  bool Encrypted = false;
  bool WithMemo = true;
  bool WithIndex = true;
  // A field 8 named "RecordID" (an integer holding Code × 10).
  bool ReservedField = false;
  int32_t BlobBlockSize = 60;  // not a multiple of 8: the upgrade rounds it
  std::vector<TOldJournalRow> Rows;
};

// The rows of the fixture: `count` records, every fifth deleted, memos of
// lengths 0 to 130 (some longer than two blocks), none on every seventh,
// names of Japanese and ASCII words, negative and large amounts.
inline std::vector<TOldJournalRow> OldJournalRows(int32_t count) {
  static const char* const words[] = {"\x8c\xbb\x8b\xe0 cash", "bank \x97\x61\x8b\xe0", "rent",
                                      "\x8e\x96\x96\xb1 office", "members fee"};
  std::vector<TOldJournalRow> rows;
  for (int32_t i = 1; i <= count; ++i) {
    TOldJournalRow r;
    r.RecordID = i * 3;  // gaps, as deletes and re-inserts leave them
    r.Deleted = i % 5 == 0;
    r.Code = 1000 + i;
    r.Day = 730000 + i % 40;
    r.Name = words[i % 5] + std::to_string(i % 9);
    r.Cents = (i % 4 == 0 ? -1 : 1) * (int64_t{i} * 123457 % 100000000);
    r.Rate = 0.25 * i;
    if (i % 7 != 0) r.Memo = std::string(static_cast<size_t>(i * 13 % 131), char('a' + i % 26));
    r.Serial = 500 + i;
    rows.push_back(r);
  }
  return rows;
}

struct TOldTableBytes {
  std::string Data;
  std::string Index;  // empty: no index file
  std::string Blob;   // empty: no BLOB file
  // Where the records start, their length, and the offset of each field's
  // null-flag byte, in field order.
  size_t RecordsAt = 0;
  size_t RecordLength = 0;
  std::vector<uint16_t> FieldOffsets;
  // The first byte of record n (1-based), and the null-flag byte of its
  // field `number` (1-based position).
  size_t Record(int32_t n) const { return RecordsAt + size_t(n - 1) * RecordLength; }
  size_t At(int32_t n, uint16_t number) const { return Record(n) + FieldOffsets[number - 1]; }
};

// The second stop word of the "3.00" fixture: it leaves 2 bytes of the
// first parameter page's 4083.
constexpr uint32_t OLD_LONG_STOP_WORD = 4066;

namespace old_format_detail {

inline void Put8(std::string& b, size_t at, uint8_t v) {
  if (b.size() < at + 1) b.resize(at + 1, '\0');
  b[at] = static_cast<char>(v);
}
inline void Put16(std::string& b, size_t at, uint16_t v) {
  Put8(b, at, uint8_t(v));
  Put8(b, at + 1, uint8_t(v >> 8));
}
inline void Put32(std::string& b, size_t at, uint32_t v) {
  for (int i = 0; i < 4; ++i) Put8(b, at + size_t(i), uint8_t(v >> (8 * i)));
}
inline void Put64(std::string& b, size_t at, uint64_t v) {
  for (int i = 0; i < 8; ++i) Put8(b, at + size_t(i), uint8_t(v >> (8 * i)));
}
inline void PutDouble(std::string& b, size_t at, double v) {
  uint64_t bits;
  std::memcpy(&bits, &v, sizeof bits);
  Put64(b, at, bits);
}
// A length byte and the text, in a field of `width` bytes.
inline void PutShort(std::string& b, size_t at, const std::string& text, size_t width) {
  Put8(b, at, uint8_t(text.size()));
  for (size_t i = 0; i < text.size(); ++i) Put8(b, at + 1 + i, uint8_t(text[i]));
  if (b.size() < at + width) b.resize(at + width, '\0');
}

}  // namespace old_format_detail

// The 34-byte stored BCD of an amount in cents with 2 decimals, as "3.00"
// records hold it: precision 32, 2 places, the digits in nibbles from the
// left, the sign in the top bit of the places byte.
inline std::array<uint8_t, 34> BcdOfCents(int64_t cents) {
  std::array<uint8_t, 34> bcd{};
  bcd[0] = 32;
  bcd[1] = cents < 0 ? 0x82 : 0x02;
  uint64_t magnitude = cents < 0 ? 0 - static_cast<uint64_t>(cents) : static_cast<uint64_t>(cents);
  for (int digit = 31; digit >= 0 && magnitude > 0; --digit) {
    const auto nibble = static_cast<uint8_t>(magnitude % 10);
    magnitude /= 10;
    uint8_t& byte = bcd[2 + size_t(digit) / 2];
    byte = static_cast<uint8_t>(digit % 2 == 0 ? byte | (nibble << 4) : byte | nibble);
  }
  return bcd;
}

// A table of the older formats as the generator writes it: fields, indexes
// and records, each value given as the bytes the old record holds (for a
// BLOB field, the BLOB's bytes).
struct TOldFieldSpec {
  uint16_t Number = 0;
  std::string Name;
  uint8_t Type = 0, SubType = 0, Length = 0, Decimals = 0;
  std::string Minimum, Maximum, Default;
};

struct TOldIndexSpec {
  std::string Name;
  std::vector<uint16_t> Fields;  // none: the automatic primary index
  bool Unique = false, Descending = false, CaseInsensitive = false;
};

struct TOldRecordSpec {
  int32_t RecordID = 0;
  bool Deleted = false;
  // Per field, in field order; no value: null.
  std::vector<std::optional<std::string>> Values;
};

struct TOldTableSpec {
  uint8_t Version = 5;
  bool Encrypted = false;
  std::string Description;
  int32_t BlobBlockSize = 60;
  std::vector<TOldFieldSpec> Fields;
  bool WithIndex = true;
  TOldIndexSpec Primary;
  std::vector<TOldIndexSpec> Secondary;
  // "3.00": the full-text fields, and parameter pages (the fixed ones of
  // the journal fixture) when asked.
  std::vector<uint16_t> TextFields;
  bool TextParamPages = false;
  std::vector<TOldRecordSpec> Records;
};

// Bytes of a value of `type` in an old record of `version`.
inline uint16_t OldValueSize(const TOldFieldSpec& f, uint8_t version) {
  switch (f.Type) {
    case 1:  // string, zero-terminated
      return uint16_t(f.Length + 1);
    case 3:  // BLOB: reference, and a signature from "2.00" on
      return version >= 4 ? 8 : 4;
    case 4:   // boolean
    case 5:   // small integer
    case 12:  // word
      return 2;
    case 8:  // BCD: scaled digits before "3.00"
      return version == 5 ? 34 : 8;
    case 9:  // bytes
      return f.Length;
    case 7:   // float
    case 11:  // timestamp
    case 18:  // large integer
      return 8;
    default:  // date, integer, time
      return 4;
  }
}

// The three files of `spec` in the layout of spec.Version.
inline TOldTableBytes MakeOldTable(const TOldTableSpec& spec) {
  using namespace old_format_detail;
  const uint8_t v = spec.Version;
  const bool a = v <= 2, b = v == 3, c = v == 4, d = v == 5;
  // Fields laid out with a spare byte between them (the old record keeps
  // its own offsets).
  std::vector<uint16_t> offsets;
  uint16_t offset = 9;
  uint16_t blobFields = 0;
  for (const TOldFieldSpec& f : spec.Fields) {
    offsets.push_back(offset);
    offset = static_cast<uint16_t>(offset + 1 + OldValueSize(f, v) + 1);
    if (f.Type == 3) ++blobFields;
  }
  const uint16_t recordLength = static_cast<uint16_t>(offset + 3);
  const size_t fieldSize = a ? 265 : 768;
  const auto bs = static_cast<uint32_t>(spec.BlobBlockSize);
  const uint32_t blockData = bs - 18;

  // BLOB file: every BLOB a chain; a free block before each chain, so that
  // block numbers and byte offsets differ from record order.
  std::string blob(512, '\0');
  uint32_t blocks = 0;
  const auto blockAt = [&](uint32_t k) { return size_t{512} + size_t(k - 1) * bs; };
  const auto link = [&](uint32_t k) -> uint32_t {
    if (k == 0) return 0;
    return d ? k : uint32_t(blockAt(k));
  };
  uint32_t signature = 7000;
  // First block and signature of each BLOB, by record and field.
  std::vector<std::vector<std::pair<uint32_t, uint32_t>>> chains(spec.Records.size());
  for (size_t i = 0; i < spec.Records.size(); ++i) {
    chains[i].assign(spec.Fields.size(), {0, 0});
    for (size_t j = 0; j < spec.Fields.size(); ++j) {
      const std::optional<std::string>& value = spec.Records[i].Values[j];
      if (spec.Fields[j].Type != 3 || !value || value->empty()) continue;
      ++blocks;  // a free block
      blob.resize(blockAt(blocks) + bs, '\0');
      const std::string& bytes = *value;
      const uint32_t count = uint32_t((bytes.size() + blockData - 1) / blockData);
      const uint32_t first = blocks + 1;
      ++signature;
      for (uint32_t k = 0; k < count; ++k) {
        const uint32_t number = first + k;
        blob.resize(blockAt(number) + bs, '\0');
        const size_t at = blockAt(number);
        const size_t from = size_t(k) * blockData;
        const auto length = static_cast<uint16_t>(std::min<size_t>(blockData, bytes.size() - from));
        Put32(blob, at + 0, link(k == 0 ? 0 : number - 1));
        Put32(blob, at + 4, link(k + 1 == count ? 0 : number + 1));
        Put16(blob, at + 8, length);
        Put32(blob, at + 10, k == 0 ? signature : 0);
        Put32(blob, at + 14, k == 0 ? uint32_t(bytes.size()) : 0);
        for (size_t n = 0; n < length; ++n) Put8(blob, at + 18 + n, uint8_t(bytes[from + n]));
      }
      blocks += count;
      chains[i][j] = {first, signature};
    }
  }
  Put32(blob, 0, 41);
  Put8(blob, 8, v);
  Put32(blob, 9, 0);
  Put32(blob, 13, d ? blocks + 1 : uint32_t(blockAt(blocks + 1)));

  // Data file.
  std::string data(127, '\0');
  int32_t lastID = 0, freeHead = 0;
  for (size_t i = 0; i < spec.Records.size(); ++i) {
    lastID = std::max(lastID, spec.Records[i].RecordID);
    if (spec.Records[i].Deleted) freeHead = int32_t(i + 1);
  }
  Put32(data, 0, 17);
  Put32(data, 4, blobFields > 0 ? bs : 0);
  Put8(data, 8, v);
  Put32(data, 9, uint32_t(freeHead));
  Put32(data, 13, uint32_t(spec.Records.size() + 1));
  Put32(data, 17, uint32_t(lastID));
  Put16(data, 21, recordLength);
  Put16(data, 23, uint16_t(spec.Fields.size()));
  Put16(data, 25, blobFields);
  PutDouble(data, 27, 37000.5);
  PutShort(data, 35, spec.Description, 51);
  Put8(data, 86, spec.Encrypted ? 1 : 0);
  // The password as an encrypted table keeps it: scrambled bytes.
  if (spec.Encrypted) {
    Put8(data, 87, 6);
    for (size_t i = 0; i < 6; ++i) Put8(data, 88 + i, uint8_t(0xA5 ^ (i * 37)));
  }
  Put16(data, 103, 0);
  Put16(data, 105, 0);
  Put16(data, 107, 3);
  Put16(data, 109, 7);
  if (c || d) Put32(data, 112, signature);
  for (size_t i = 0; i < spec.Fields.size(); ++i) {
    const TOldFieldSpec& f = spec.Fields[i];
    const size_t at = 127 + i * fieldSize;
    data.resize(at + fieldSize, '\0');
    Put16(data, at + 0, f.Number);
    PutShort(data, at + 2, f.Name, 31);
    PutShort(data, at + 33, f.Name + " of the line", 51);
    Put8(data, at + 84, f.Type);
    Put8(data, at + 85, f.SubType);
    Put8(data, at + 86, f.Length);
    Put8(data, at + 87, f.Decimals);
    if (a) {
      Put16(data, at + 88, offsets[i]);
      Put8(data, at + 90, 0);
      PutShort(data, at + 92, f.Minimum, 51);
      PutShort(data, at + 143, f.Maximum, 51);
      PutShort(data, at + 194, f.Default, 51);
    } else {
      if (b || c) Put8(data, at + 89, f.Decimals);
      Put16(data, at + 90, offsets[i]);
      Put8(data, at + 92, 0);
      if (c || d) Put8(data, at + 93, 0);
      PutShort(data, at + 94, f.Minimum, 51);
      PutShort(data, at + 145, f.Maximum, 51);
      PutShort(data, at + 196, f.Default, 51);
    }
  }
  int32_t previousFree = 0;
  for (size_t i = 0; i < spec.Records.size(); ++i) {
    const TOldRecordSpec& r = spec.Records[i];
    const size_t at = data.size();
    data.resize(at + recordLength, '\0');
    Put8(data, at, r.Deleted ? 1 : 0);
    Put32(data, at + 1, uint32_t(r.Deleted ? previousFree : int32_t(i + 1)));
    if (r.Deleted) previousFree = int32_t(i + 1);
    Put32(data, at + 5, uint32_t(r.RecordID));
    for (size_t j = 0; j < spec.Fields.size(); ++j) {
      const size_t p = at + offsets[j];
      const std::optional<std::string>& value = r.Values[j];
      Put8(data, p, value ? 1 : 0);
      if (spec.Fields[j].Type == 3) {
        const auto [first, sig] = chains[i][j];
        Put32(data, p + 1, link(first));
        if (c || d) Put32(data, p + 5, sig);
      } else if (value) {
        for (size_t n = 0; n < value->size() && n < OldValueSize(spec.Fields[j], v); ++n)
          Put8(data, p + 1 + n, uint8_t((*value)[n]));
      }
    }
  }

  // Index file: the primary index first (in "1.08" and later the automatic
  // one is a flag), then the secondary ones.
  std::string index;
  if (spec.WithIndex) {
    const size_t headerSize = a ? 2560 : 4096;
    const size_t definition = a ? 76 : 120;
    index.assign(headerSize, '\0');
    Put32(index, 0, 23);
    Put8(index, 8, v);
    Put8(index, 13, uint8_t(spec.Secondary.size()));
    std::vector<TOldIndexSpec> all = {spec.Primary};
    all.insert(all.end(), spec.Secondary.begin(), spec.Secondary.end());
    for (size_t pos = 0; pos < all.size(); ++pos) {
      const TOldIndexSpec& def = all[pos];
      const size_t at = 14 + pos * definition;
      PutShort(index, at, def.Name, 31);
      // A key size as the old engine kept it; the upgrade recomputes it.
      const auto keySize = uint16_t(def.Fields.size() * 5 + (def.Unique ? 0 : 4));
      if (a) {
        Put8(index, at + 31, uint8_t(keySize));
        Put8(index, at + 32, def.Descending);
        Put8(index, at + 33, def.CaseInsensitive);
        Put8(index, at + 34, def.Unique);
        Put8(index, at + 35, uint8_t(def.Fields.size()));
        for (size_t k = 0; k < def.Fields.size(); ++k) Put16(index, at + 36 + 2 * k, def.Fields[k]);
      } else {
        Put16(index, at + 31, keySize);
        Put8(index, at + 33, def.Descending);
        Put8(index, at + 34, def.CaseInsensitive);
        Put8(index, at + 35, def.Unique);
        Put8(index, at + 36, 0);
        Put8(index, at + 37, uint8_t(def.Fields.size()));
        for (size_t k = 0; k < def.Fields.size(); ++k) Put16(index, at + 54 + 2 * k, def.Fields[k]);
      }
    }
    if (!a) {
      Put8(index, 3978, spec.Primary.Fields.empty() ? 1 : 0);
      Put8(index, 3891, uint8_t(spec.TextFields.size()));
      for (size_t k = 0; k < spec.TextFields.size(); ++k)
        Put16(index, 3908 + 2 * k, spec.TextFields[k]);
    }
    if (d && spec.TextParamPages) {
      // Full-text parameters over pages 1 and 3 (page 2 a stale B-tree
      // page): two stop words, the second so long that the next item fits
      // no more in page 1, then the space and word character sets.
      Put32(index, 3950, 1);
      index.resize(4 * 4096, '\0');
      const auto page = [](uint32_t k) { return size_t(k) * 4096; };
      Put8(index, page(1), 4);
      Put32(index, page(1) + 7, 3);
      Put8(index, page(2), 2);
      Put8(index, page(3), 4);
      size_t at = page(1) + 13;
      Put32(index, at, 2);
      Put32(index, at + 4, 3);
      for (size_t j = 0; j < 3; ++j) Put8(index, at + 8 + j, uint8_t("THE"[j]));
      Put32(index, at + 11, OLD_LONG_STOP_WORD);
      for (size_t j = 0; j < OLD_LONG_STOP_WORD; ++j) Put8(index, at + 15 + j, 'Z');
      at = page(3) + 13;
      Put32(index, at, 32);
      std::array<uint8_t, 32> spaces{}, words{};
      for (int ch = 1; ch <= 32; ++ch) spaces[size_t(ch) / 8] |= uint8_t(1u << (ch % 8));
      for (int ch = 33; ch < 255; ++ch)
        if (ch != ' ') words[size_t(ch) / 8] |= uint8_t(1u << (ch % 8));
      for (size_t j = 0; j < 32; ++j) Put8(index, at + 4 + j, spaces[j]);
      Put32(index, at + 36, 32);
      for (size_t j = 0; j < 32; ++j) Put8(index, at + 40 + j, words[j]);
    }
  }
  TOldTableBytes out;
  out.Data = data;
  out.Index = index;
  if (blobFields > 0) out.Blob = blob;
  out.RecordsAt = 127 + spec.Fields.size() * fieldSize;
  out.RecordLength = recordLength;
  out.FieldOffsets = offsets;
  return out;
}

namespace old_format_detail {

inline std::string Bytes32(uint32_t value) {
  std::string b;
  Put32(b, 0, value);
  return b;
}
inline std::string Bytes64(uint64_t value) {
  std::string b;
  Put64(b, 0, value);
  return b;
}
inline std::string BytesDouble(double value) {
  std::string b;
  PutDouble(b, 0, value);
  return b;
}

}  // namespace old_format_detail

// The journal fixture as a table spec: fields Code, Day, Name, Amount,
// Rate, Memo (unless left out), Serial, Stamp and RecordID (when asked),
// numbered by position; ByName and ByDayCode as secondary indexes, the
// primary over Code in "1.00" to "1.04" and the automatic one after; in
// "3.00" the full-text index over Name with its parameter pages.
inline TOldTableSpec OldJournalTableSpec(const TOldJournalSpec& journal) {
  using namespace old_format_detail;
  const uint8_t v = journal.Version;
  const bool localeTexts = v != 5;  // before "3.00" in the locale's formats
  TOldTableSpec spec;
  spec.Version = v;
  spec.Encrypted = journal.Encrypted;
  spec.Description = "journal lines";
  spec.BlobBlockSize = journal.BlobBlockSize;
  spec.WithIndex = journal.WithIndex;
  // Which journal value each field holds (1 Code … 9 the reserved one).
  std::vector<uint16_t> kinds = {1, 2, 3, 4, 5, 6, 7, 8};
  if (!journal.WithMemo) kinds.erase(kinds.begin() + 5);
  if (journal.ReservedField) kinds.push_back(9);
  const TOldFieldSpec byKind[] = {
      {0, "Code", 6, 0, 0, 0, "1", "", ""},
      {0, "Day", 2, 0, 0, 0, "", "", localeTexts ? "date" : "CURRENT_DATE"},
      {0, "Name", 1, 0, 20, 0, "", "", ""},
      {0, "Amount", 8, 0, 0, 2, "", "", localeTexts ? "12.50" : "12.5"},
      {0, "Rate", 7, 0, 0, 0, "", "", localeTexts ? "1.50" : "1.5"},
      {0, "Memo", 3, 22, 0, 0, "", "", ""},
      {0, "Serial", 6, 29, 0, 0, "", "", ""},
      {0, "Stamp", 11, 0, 0, 0, "", "", localeTexts ? "NOW" : "CURRENT_TIMESTAMP"},
      {0, "RecordID", 6, 0, 0, 0, "", "", ""}};
  for (uint16_t kind : kinds) {
    TOldFieldSpec f = byKind[kind - 1];
    f.Number = uint16_t(spec.Fields.size() + 1);
    spec.Fields.push_back(f);
  }
  const auto numberOf = [&](uint16_t kind) {
    return uint16_t(std::find(kinds.begin(), kinds.end(), kind) - kinds.begin() + 1);
  };
  if (v <= 2) spec.Primary = {"", {numberOf(1)}, true, false, false};
  spec.Secondary = {{"ByName", {numberOf(3)}, false, false, true},
                    {"ByDayCode", {numberOf(2), numberOf(1)}, false, true, false}};
  if (v >= 3) spec.TextFields = {numberOf(3)};
  spec.TextParamPages = v == 5;
  for (const TOldJournalRow& r : journal.Rows) {
    TOldRecordSpec record;
    record.RecordID = r.RecordID;
    record.Deleted = r.Deleted;
    for (uint16_t kind : kinds) {
      std::optional<std::string> value;
      switch (kind) {
        case 1:
          value = Bytes32(uint32_t(r.Code));
          break;
        case 2:
          value = Bytes32(uint32_t(r.Day));
          break;
        case 3:
          value = r.Name.substr(0, 20);
          break;
        case 4:
          if (v == 5) {
            const auto bcd = BcdOfCents(r.Cents);
            value = std::string(bcd.begin(), bcd.end());
          } else {
            // The digits, then the scale digit (2 places).
            const int64_t magnitude = (r.Cents < 0 ? -r.Cents : r.Cents) * 10 + 2;
            value = Bytes64(uint64_t(r.Cents < 0 ? -magnitude : magnitude));
          }
          break;
        case 5:
          value = BytesDouble(r.Rate);
          break;
        case 6:
          value = r.Memo;
          break;
        case 7:
          value = Bytes32(uint32_t(r.Serial));
          break;
        case 8:
          value = BytesDouble(63000000000000.0 + r.Code * 1000.0);
          break;
        default:
          value = Bytes32(uint32_t(r.Code * 10));
          break;
      }
      record.Values.push_back(value);
    }
    spec.Records.push_back(record);
  }
  return spec;
}

// The three files of the journal fixture in the layout of spec.Version.
inline TOldTableBytes MakeOldJournalTable(const TOldJournalSpec& journal) {
  TOldTableBytes bytes = MakeOldTable(OldJournalTableSpec(journal));
  // Auto-increment values of old tables may carry a null flag: Serial's
  // values are there, flagged null.
  const uint16_t serial = journal.WithMemo ? 7 : 6;
  for (size_t n = 1; n <= journal.Rows.size(); ++n) bytes.Data[bytes.At(int32_t(n), serial)] = 0;
  return bytes;
}

}  // namespace korval::testing
