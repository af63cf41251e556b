/*
 * Supplies the stop words and character sets that decide how text is split, and moves them between
 * memory and the page chain at FULLTEXT_INDEX_POS. Reading and writing must handle the items in
 * the same order, since each item carries a length but nothing that says what it is. A chain with
 * no data reads as the defaults, which are also a natural base for merging in a caller's own
 * choices.
 */
#include "engine/cursor/fulltext/text_index_params.h"

#include <algorithm>
#include <span>

#include "engine/storage/btree/data_page_chain.h"
#include "engine/storage/btree/index_definition.h"
#include "engine/storage/errors/error_codes.h"
#include "engine/storage/errors/error_context.h"
#include "platform/rtl/ascii.h"

namespace korval {
namespace {

// One bit for each of the 256 byte values: 256 / 8 = 32.
constexpr size_t CHAR_SET_SIZE = 32;

void ReadCharSet(TDataPageReader& reader, TIndexFile& file, TCharSet& set) {
  const int32_t length = reader.ReadInteger();
  // Checked before the buffer is allocated, so a damaged length cannot ask for up to 2 GB.
  if (length < 0 || static_cast<size_t>(length) > file.BufferSize())
    RaiseError(KORVAL_INDEXCORRUPT, file.Names());
  std::vector<uint8_t> bytes(static_cast<size_t>(length));
  // The whole item is read even if it is longer than a set, which leaves the reader at the next
  // item. Of 40 stored bytes 32 are kept; of 16, all are copied and the rest of the set stays as
  // TCharSet() made it.
  reader.ReadBytes(bytes);
  set = TCharSet();
  std::copy_n(bytes.begin(), std::min(bytes.size(), CHAR_SET_SIZE), set.Bits.begin());
}

void WriteCharSet(TDataPageWriter& writer, size_t room, const TCharSet& set) {
  const size_t length = std::min(CHAR_SET_SIZE, room);
  writer.WriteInteger(static_cast<int32_t>(length));
  writer.WriteBytes(std::span<const uint8_t>(set.Bits.data(), length));
}

}  // namespace

namespace {

TTextIndexParams MakeDefaultTextIndexParams() {
  TTextIndexParams params;
  params.StopWords = {"A",   "AN",   "AND",  "BE",    "FOR",  "HOW", "IN",   "IS",
                      "IT",  "OF",   "ON",   "OR",    "THAT", "THE", "THIS", "TO",
                      "WAS", "WHAT", "WHEN", "WHICH", "WHY",  "WILL"};
  // The counter is an int because a uint8_t would wrap from 255 to 0 and never end the loop. Byte
  // 0 is left out of both sets.
  for (int c = 1; c <= 255; ++c) {
    const auto b = static_cast<uint8_t>(c);
    if (c <= 32 || IsDefaultSpaceChar(b)) params.SpaceChars.Include(b);
    if (rtl::IsIdentChar(b)) params.IncludeChars.Include(b);
  }
  return params;
}

}  // namespace

// Every table made gets them (each result table too): built once.
TTextIndexParams DefaultTextIndexParams() {
  static const TTextIndexParams defaults = MakeDefaultTextIndexParams();
  return defaults;
}

TTextIndexParams MergeTextIndexParams(const TTextIndexParams& base,
                                      const std::vector<rtl::AnsiString>* stopWords,
                                      const TCharSet& spaceChars, const TCharSet& includeChars) {
  TTextIndexParams params = base;
  // A null pointer keeps the base list, while a pointer to an empty list leaves no stop words. The
  // sets have no such distinction: an empty one counts as not given.
  if (stopWords != nullptr) params.StopWords = *stopWords;
  if (!(spaceChars == TCharSet())) params.SpaceChars = spaceChars;
  if (!(includeChars == TCharSet())) params.IncludeChars = includeChars;
  return params;
}

TTextIndexParams ReadTextIndexParams(TIndexFile& file) {
  TDataPageReader reader(file, FULLTEXT_INDEX_POS);
  if (reader.Empty()) return DefaultTextIndexParams();
  TTextIndexParams params;
  const int32_t count = reader.ReadInteger();
  if (count < 0) RaiseError(KORVAL_INDEXCORRUPT, file.Names());
  for (int32_t i = 0; i < count; ++i) {
    const int32_t length = reader.ReadInteger();
    if (length < 0 || static_cast<size_t>(length) > file.BufferSize())
      RaiseError(KORVAL_INDEXCORRUPT, file.Names());
    rtl::AnsiString word(static_cast<size_t>(length), '\0');
    reader.ReadBytes(std::span<uint8_t>(reinterpret_cast<uint8_t*>(word.data()), word.size()));
    params.StopWords.push_back(std::move(word));
  }
  ReadCharSet(reader, file, params.SpaceChars);
  ReadCharSet(reader, file, params.IncludeChars);
  return params;
}

void WriteTextIndexParams(TIndexFile& file, const TTextIndexParams& params) {
  TDataPageWriter writer(file, FULLTEXT_INDEX_POS);
  const size_t room = file.BufferSize();
  writer.WriteInteger(static_cast<int32_t>(params.StopWords.size()));
  for (const rtl::AnsiString& word : params.StopWords) {
    // The length written is the cut one, so the reader stays in step: with room for 100 bytes, a
    // word of 130 is stored as length 100 and 100 bytes. The limit is the same BufferSize that
    // ReadTextIndexParams checks against.
    const size_t length = std::min(word.size(), room);
    writer.WriteInteger(static_cast<int32_t>(length));
    writer.WriteBytes(
        std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(word.data()), length));
  }
  // Both sets are stored with the same length, so swapping these two calls would pass every check
  // on reading and exchange the sets' meanings.
  WriteCharSet(writer, room, params.SpaceChars);
  WriteCharSet(writer, room, params.IncludeChars);
  writer.Finish();
}

}  // namespace korval
