#pragma once
// The full-text parameters of a table: the stop words, the characters that
// separate words and the characters that words are made of. They live in the
// chain of data pages of index position 31 (data_page_chain.h) as items:
//
//   int32 stop-word count
//   per stop word: int32 length L, then L bytes of text
//   int32 32, then the 32 bytes of the space-character set
//   int32 32, then the 32 bytes of the include-character set
//
// No item straddles two pages. A table without data pages has the engine's
// defaults.

#include <cstdint>
#include <vector>

#include "engine/storage/support/char_sets.h"
#include "platform/rtl/cp932.h"

namespace korval {

class TIndexFile;
class TDataTable;

struct TTextIndexParams {
  std::vector<rtl::AnsiString> StopWords;
  TCharSet SpaceChars;
  TCharSet IncludeChars;

  bool operator==(const TTextIndexParams&) const = default;
};

// What emptying a table again and again (a private result table) keeps of
// the page its parameters fill: the parameters, and the bytes their write
// left in page 1 of the index file; no bytes when nothing is kept
// (EmptyTable with a kept page, table_lifecycle.h).
struct TKeptTextPage {
  TTextIndexParams Params;
  std::vector<uint8_t> Image;
};

// The engine's defaults: 22 English stop words, bytes 1 to 32 and the
// punctuation of IsDefaultSpaceChar as spaces, letters, digits, "_" and
// 128 to 254 as word characters.
TTextIndexParams DefaultTextIndexParams();

// The defaults with what is given put in: a given stop-word list replaces the
// default one, a non-empty set replaces the default set.
TTextIndexParams MergeTextIndexParams(const TTextIndexParams& base,
                                      const std::vector<rtl::AnsiString>* stopWords,
                                      const TCharSet& spaceChars, const TCharSet& includeChars);

// The table's parameters, the defaults when it has none. Damaged pages,
// negative counts and lengths longer than a page raise 8965.
TTextIndexParams ReadTextIndexParams(TIndexFile& file);

// Writes the parameters into the chain of position 31 (taking pages as
// needed) straight to the file: the caller flushed the table's index cache
// before and drops it afterwards, or the table was just created. A stop word
// longer than a page's data area is cut to it.
void WriteTextIndexParams(TIndexFile& file, const TTextIndexParams& params);

}  // namespace korval
