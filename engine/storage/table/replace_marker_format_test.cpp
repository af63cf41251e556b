// The marker of a replacement of table files: golden bytes of the example
// in its offset table, a round trip, and decoders fed bytes cut short at
// every length, of another kind or with a failing checksum.

#include "engine/storage/table/replace_marker_format.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/storage/errors/error_codes.h"
#include "engine/storage/testing/table_test_support.h"

namespace korval {
namespace {

using table_test::ErrorCode;

std::vector<uint8_t> Bytes(std::initializer_list<uint8_t> head, const std::string& text) {
  std::vector<uint8_t> bytes(head);
  bytes.insert(bytes.end(), text.begin(), text.end());
  return bytes;
}

TEST(ReplaceMarkerFormat, TheExampleEncodesToItsGoldenBytes) {
  TReplaceMarker marker;
  marker.State = TReplaceState::Swapped;
  marker.Files.push_back({true, true, "n.dat", "kamoku.dat", "kamoku.dat.~old", ""});
  std::vector<uint8_t> golden = {0x4B, 0x52, 0x50, 0x4C, 0x01, 0x02, 0x01, 0x00,
                                 0x89, 0x7F, 0x2D, 0xF4, 0x03, 0x05, 0x00};
  for (const std::vector<uint8_t>& part :
       {Bytes({}, "n.dat"), Bytes({0x0A, 0x00}, "kamoku.dat"),
        Bytes({0x0F, 0x00}, "kamoku.dat.~old"), Bytes({0x00, 0x00}, "")})
    golden.insert(golden.end(), part.begin(), part.end());
  EXPECT_EQ(EncodeReplaceMarker(marker), golden);
  EXPECT_EQ(golden.size(), 51u);
  EXPECT_EQ(DecodeReplaceMarker(golden, "m"), marker);
}

TEST(ReplaceMarkerFormat, RoundTripsEveryFlagAndName) {
  TReplaceMarker marker;
  marker.Files.push_back({true, false, "n.dat", "t.dat", "t.dat.~old2", "t.dbk"});
  marker.Files.push_back({false, true, "n.blb", "t.blb", "t.blb.~old", ""});
  EXPECT_EQ(DecodeReplaceMarker(EncodeReplaceMarker(marker), "m"), marker);
}

TEST(ReplaceMarkerFormat, BytesCutShortOrChangedAreCorrupt) {
  TReplaceMarker marker;
  marker.Files.push_back({true, true, "n.idx", "t.idx", "t.idx.~old", ""});
  const std::vector<uint8_t> bytes = EncodeReplaceMarker(marker);
  for (size_t length = 0; length < bytes.size(); ++length) {
    const std::vector<uint8_t> cut(bytes.begin(), bytes.begin() + static_cast<ptrdiff_t>(length));
    EXPECT_EQ(ErrorCode([&] { DecodeReplaceMarker(cut, "m"); }), KORVAL_FILECORRUPT) << length;
  }
  // Every byte but the state's is checked: the magic, the version, the
  // count, the checksum and the entries it covers.
  for (size_t at = 0; at < bytes.size(); ++at) {
    if (at == REPLACE_MARKER_STATE_OFFSET) continue;
    std::vector<uint8_t> changed = bytes;
    changed[at] ^= 0x40;
    EXPECT_EQ(ErrorCode([&] { DecodeReplaceMarker(changed, "m"); }), KORVAL_FILECORRUPT) << at;
  }
  std::vector<uint8_t> state = bytes;
  state[REPLACE_MARKER_STATE_OFFSET] = 3;
  EXPECT_EQ(ErrorCode([&] { DecodeReplaceMarker(state, "m"); }), KORVAL_FILECORRUPT);
}

}  // namespace
}  // namespace korval
