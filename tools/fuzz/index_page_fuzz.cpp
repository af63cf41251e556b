// Fuzz target of the index file's decoders: header, definition, definition
// block and page images under any key layout.
//
// Input: byte 0 chooses the decoder (mod 4); the rest is its bytes. For
// pages, bytes 1-2 give the key size (little-endian), byte 3 the layout
// (bit 0 unique, bits 1-2 compression type, bit 3 no key statistics) and the
// rest is the page image, its length being the page size. Every input must
// either decode or raise the format's corruption error; a page that decodes
// must encode to an image that decodes to the same page.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>
#include <vector>

#include "engine/storage/btree/index_definition_format.h"
#include "engine/storage/btree/index_header_format.h"
#include "engine/storage/btree/page.h"
#include "engine/storage/errors/engine_error.h"
#include "engine/storage/errors/error_codes.h"

namespace {

using namespace korval;

void FuzzPage(std::span<const uint8_t> input) {
  if (input.size() < 3) return;
  TPageKeyLayout layout;
  layout.KeySize = static_cast<uint16_t>(input[0] | (input[1] << 8));
  layout.KeyUnique = (input[2] & 1) != 0;
  layout.KeyCompressionType = (input[2] >> 1) & 3;
  layout.NoKeyStatistics = (input[2] & 8) != 0;
  const auto image = input.subspan(3);
  const size_t pageSize = std::min<size_t>(std::max<size_t>(image.size(), 14), 16384);
  TPage page(static_cast<uint16_t>(pageSize));
  page.Initialize(layout);
  try {
    page.Read(image, nullptr);
  } catch (const EKORVALEngineError& e) {
    if (e.ErrorCode() != KORVAL_INDEXCORRUPT) std::abort();
    return;
  }
  if (page.PageDataOverflowed()) return;
  std::vector<uint8_t> again(pageSize);
  page.Write(again);
  TPage back(static_cast<uint16_t>(pageSize));
  back.Initialize(layout);
  back.Read(again, nullptr);
  std::vector<uint8_t> third(pageSize);
  back.Write(third);
  if (again != third || !(back.Header() == page.Header())) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const std::span<const uint8_t> input(data + 1, size - 1);
  try {
    switch (data[0] % 4) {
      case 0:
        DecodeIndexHeader(input, nullptr);
        break;
      case 1: {
        const TIndexDefinition d = DecodeIndexDefinition(input, nullptr);
        std::vector<uint8_t> bytes(INDEX_DEFINITION_SIZE);
        EncodeIndexDefinition(d, bytes);
        if (!(DecodeIndexDefinition(bytes, nullptr) == d)) std::abort();
        break;
      }
      case 2:
        if (!input.empty()) DecodeIndexDefinitions(input.subspan(1), input[0], nullptr);
        break;
      default:
        FuzzPage(input);
        break;
    }
  } catch (const EKORVALEngineError& e) {
    if (e.ErrorCode() != KORVAL_HEADERCORRUPT) std::abort();
  }
  return 0;
}
