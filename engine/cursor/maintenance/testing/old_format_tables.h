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
  // null-flag byte by its number in TOldJournalRow's order (1 Code … 9).
  size_t RecordsAt = 0;
  size_t RecordLength = 0;
  std::array<uint16_t, 10> FieldAt{};
  // The null-flag byte of field `kind` of record n (1-based).
  size_t At(int32_t n, uint16_t kind) const {
    return RecordsAt + size_t(n - 1) * RecordLength + FieldAt[kind];
  }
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

struct TField {
  uint16_t Number;
  std::string Name;
  uint8_t Type, SubType, Length, Decimals;
  std::string Minimum, Maximum, Default;
  uint16_t Offset = 0;  // of the null-flag byte
  uint16_t Size = 0;    // value bytes in the old record
  uint16_t Kind = 0;    // which field of the journal row (its full number)
};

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

// The three files of the journal fixture in the layout of spec.Version.
inline TOldTableBytes MakeOldJournalTable(const TOldJournalSpec& spec) {
  using namespace old_format_detail;
  const uint8_t v = spec.Version;
  const bool a = v <= 2, b = v == 3, c = v == 4, d = v == 5;
  const bool localeTexts = !d;  // A to C keep value texts in the locale's formats
  // Fields, laid out with a spare byte between them (the old record keeps
  // its own offsets).
  std::vector<TField> fields = {
      {1, "Code", 6, 0, 0, 0, "1", "", "", 0, 4},
      {2, "Day", 2, 0, 0, 0, "", "", localeTexts ? "date" : "CURRENT_DATE", 0, 4},
      {3, "Name", 1, 0, 20, 0, "", "", "", 0, 21},
      {4, "Amount", 8, 0, 0, 2, "", "", localeTexts ? "12.50" : "12.5", 0, uint16_t(d ? 34 : 8)},
      {5, "Rate", 7, 0, 0, 0, "", "", localeTexts ? "1.50" : "1.5", 0, 8},
      {6, "Memo", 3, 22, 0, 0, "", "", "", 0, uint16_t(c || d ? 8 : 4)},
      {7, "Serial", 6, 29, 0, 0, "", "", "", 0, 4},
      {8, "Stamp", 11, 0, 0, 0, "", "", localeTexts ? "NOW" : "CURRENT_TIMESTAMP", 0, 8},
  };
  if (spec.ReservedField) fields.push_back({9, "RecordID", 6, 0, 0, 0, "", "", "", 0, 4});
  for (TField& f : fields) f.Kind = f.Number;
  if (!spec.WithMemo) {
    // Numbered by position all the same.
    fields.erase(fields.begin() + 5);
    for (size_t i = 5; i < fields.size(); ++i) fields[i].Number = uint16_t(i + 1);
  }
  uint16_t offset = 9;
  for (TField& f : fields) {
    f.Offset = offset;
    offset = static_cast<uint16_t>(offset + 1 + f.Size + 1);
  }
  const uint16_t recordLength = static_cast<uint16_t>(offset + 3);
  const size_t fieldSize = a ? 265 : 768;
  const uint16_t blobFields = spec.WithMemo ? 1 : 0;
  const auto bs = static_cast<uint32_t>(spec.BlobBlockSize);
  const uint32_t blockData = bs - 18;

  // BLOB file: every memo a chain; a free block between chains, so that
  // block numbers and byte offsets differ from record order.
  std::string blob(512, '\0');
  uint32_t blocks = 0;
  const auto blockAt = [&](uint32_t k) { return size_t{512} + size_t(k - 1) * bs; };
  const auto link = [&](uint32_t k) -> uint32_t {
    if (k == 0) return 0;
    return d ? k : uint32_t(blockAt(k));
  };
  std::vector<uint32_t> firstBlocks(spec.Rows.size(), 0);
  std::vector<uint32_t> signatures(spec.Rows.size(), 0);
  for (size_t i = 0; i < spec.Rows.size(); ++i) {
    const TOldJournalRow& r = spec.Rows[i];
    if (!spec.WithMemo || !r.Memo || r.Memo->empty()) continue;
    ++blocks;  // a free block
    blob.resize(blockAt(blocks) + bs, '\0');
    const std::string& memo = *r.Memo;
    const uint32_t count = uint32_t((memo.size() + blockData - 1) / blockData);
    const uint32_t first = blocks + 1;
    signatures[i] = 7000 + uint32_t(i);
    for (uint32_t k = 0; k < count; ++k) {
      const uint32_t number = first + k;
      blob.resize(blockAt(number) + bs, '\0');
      const size_t at = blockAt(number);
      const size_t from = size_t(k) * blockData;
      const auto length = static_cast<uint16_t>(std::min<size_t>(blockData, memo.size() - from));
      Put32(blob, at + 0, link(k == 0 ? 0 : number - 1));
      Put32(blob, at + 4, link(k + 1 == count ? 0 : number + 1));
      Put16(blob, at + 8, length);
      Put32(blob, at + 10, k == 0 ? signatures[i] : 0);
      Put32(blob, at + 14, k == 0 ? uint32_t(memo.size()) : 0);
      for (size_t j = 0; j < length; ++j) Put8(blob, at + 18 + j, uint8_t(memo[from + j]));
    }
    blocks += count;
    firstBlocks[i] = first;
  }
  Put32(blob, 0, 41);
  Put8(blob, 8, v);
  Put32(blob, 9, 0);
  Put32(blob, 13, d ? blocks + 1 : uint32_t(blockAt(blocks + 1)));

  // Data file.
  std::string data(127, '\0');
  int32_t lastID = 0, freeHead = 0;
  for (size_t i = 0; i < spec.Rows.size(); ++i) {
    lastID = std::max(lastID, spec.Rows[i].RecordID);
    if (spec.Rows[i].Deleted) freeHead = int32_t(i + 1);
  }
  Put32(data, 0, 17);
  Put32(data, 4, spec.WithMemo ? bs : 0);
  Put8(data, 8, v);
  Put32(data, 9, uint32_t(freeHead));
  Put32(data, 13, uint32_t(spec.Rows.size() + 1));
  Put32(data, 17, uint32_t(lastID));
  Put16(data, 21, recordLength);
  Put16(data, 23, uint16_t(fields.size()));
  Put16(data, 25, blobFields);
  PutDouble(data, 27, 37000.5);
  PutShort(data, 35, "journal lines", 51);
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
  if (c || d) Put32(data, 112, uint32_t(7000 + spec.Rows.size()));
  for (size_t i = 0; i < fields.size(); ++i) {
    const TField& f = fields[i];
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
      Put16(data, at + 88, f.Offset);
      Put8(data, at + 90, 0);
      PutShort(data, at + 92, f.Minimum, 51);
      PutShort(data, at + 143, f.Maximum, 51);
      PutShort(data, at + 194, f.Default, 51);
    } else {
      if (b || c) Put8(data, at + 89, f.Decimals);
      Put16(data, at + 90, f.Offset);
      Put8(data, at + 92, 0);
      if (c || d) Put8(data, at + 93, 0);
      PutShort(data, at + 94, f.Minimum, 51);
      PutShort(data, at + 145, f.Maximum, 51);
      PutShort(data, at + 196, f.Default, 51);
    }
  }
  int32_t previousFree = 0;
  for (size_t i = 0; i < spec.Rows.size(); ++i) {
    const TOldJournalRow& r = spec.Rows[i];
    const size_t at = data.size();
    data.resize(at + recordLength, '\0');
    Put8(data, at, r.Deleted ? 1 : 0);
    Put32(data, at + 1, uint32_t(r.Deleted ? previousFree : int32_t(i + 1)));
    if (r.Deleted) previousFree = int32_t(i + 1);
    Put32(data, at + 5, uint32_t(r.RecordID));
    for (const TField& f : fields) {
      const size_t p = at + f.Offset;
      Put8(data, p, 1);
      switch (f.Kind) {
        case 1:
          Put32(data, p + 1, uint32_t(r.Code));
          break;
        case 2:
          Put32(data, p + 1, uint32_t(r.Day));
          break;
        case 3:
          for (size_t j = 0; j < r.Name.size() && j < 20; ++j)
            Put8(data, p + 1 + j, uint8_t(r.Name[j]));
          break;
        case 4:
          if (d) {
            const auto bcd = BcdOfCents(r.Cents);
            for (size_t j = 0; j < bcd.size(); ++j) Put8(data, p + 1 + j, bcd[j]);
          } else {
            // The digits, then the scale digit (2 places).
            const int64_t magnitude = (r.Cents < 0 ? -r.Cents : r.Cents) * 10 + 2;
            Put64(data, p + 1, uint64_t(r.Cents < 0 ? -magnitude : magnitude));
          }
          break;
        case 5:
          PutDouble(data, p + 1, r.Rate);
          break;
        case 6: {
          const uint32_t first = firstBlocks[i];
          Put8(data, p, r.Memo ? 1 : 0);
          Put32(data, p + 1, first == 0 ? 0 : link(first));
          if (c || d) Put32(data, p + 5, signatures[i]);
          break;
        }
        case 7:
          // Auto-increment values of old tables may carry a null flag.
          Put8(data, p, 0);
          Put32(data, p + 1, uint32_t(r.Serial));
          break;
        case 8:
          PutDouble(data, p + 1, 63000000000000.0 + r.Code * 1000.0);
          break;
        case 9:
          Put32(data, p + 1, uint32_t(r.Code * 10));
          break;
      }
    }
  }

  // Index file: ByName (case-insensitive) and ByDayCode (descending) as
  // secondary indexes; the primary over Code in A, the automatic one else.
  std::string index;
  if (spec.WithIndex) {
    const size_t headerSize = a ? 2560 : 4096;
    const size_t definition = a ? 76 : 120;
    index.assign(headerSize, '\0');
    Put32(index, 0, 23);
    Put8(index, 8, v);
    Put8(index, 13, 2);
    struct TDef {
      std::string Name;
      std::vector<uint16_t> Fields;
      bool Descending, CaseInsensitive, Unique;
      uint16_t KeySize;
    };
    const TDef defs[] = {{"", {uint16_t(a ? 1 : 0)}, false, false, true, uint16_t(a ? 5 : 0)},
                         {"ByName", {3}, false, true, false, 26},
                         {"ByDayCode", {2, 1}, true, false, false, 14}};
    for (size_t pos = 0; pos < 3; ++pos) {
      const TDef& def = defs[pos];
      const size_t at = 14 + pos * definition;
      PutShort(index, at, def.Name, 31);
      const size_t fieldCount = def.Fields[0] == 0 ? 0 : def.Fields.size();
      if (a) {
        Put8(index, at + 31, uint8_t(def.KeySize));
        Put8(index, at + 32, def.Descending);
        Put8(index, at + 33, def.CaseInsensitive);
        Put8(index, at + 34, def.Unique);
        Put8(index, at + 35, uint8_t(fieldCount));
        for (size_t k = 0; k < fieldCount; ++k) Put16(index, at + 36 + 2 * k, def.Fields[k]);
      } else {
        Put16(index, at + 31, def.KeySize);
        Put8(index, at + 33, def.Descending);
        Put8(index, at + 34, def.CaseInsensitive);
        Put8(index, at + 35, def.Unique);
        Put8(index, at + 36, 0);
        Put8(index, at + 37, uint8_t(fieldCount));
        for (size_t k = 0; k < fieldCount; ++k) Put16(index, at + 54 + 2 * k, def.Fields[k]);
      }
    }
    if (!a) {
      Put8(index, 3978, 1);
      Put8(index, 3891, 1);
      Put16(index, 3908, 3);
    }
    if (d) {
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
  TOldTableBytes out{data, index, spec.WithMemo ? blob : std::string()};
  out.RecordsAt = 127 + fields.size() * fieldSize;
  out.RecordLength = recordLength;
  for (const TField& f : fields) out.FieldAt[f.Kind] = f.Offset;
  return out;
}

}  // namespace korval::testing
