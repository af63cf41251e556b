// Index pages: golden bytes of the four leaf encodings and of internal
// entries, random round trips with the compression invariants, in-page
// edits and limits, and hostile images.

#include "engine/storage/btree/page.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <utility>
#include <vector>

#include "engine/storage/errors/error_codes.h"
#include "engine/storage/support/coding.h"
#include "engine/storage/testing/index_test_support.h"

namespace korval {
namespace {

using testing::ErrorCodeOf;
using Bytes = std::vector<uint8_t>;

TPageKeyLayout Layout(uint16_t keySize, bool unique, uint8_t compression, bool noStats = false) {
  return {keySize, unique, compression, noStats};
}

// A leaf (or internal page) holding `keys` with record numbers 5, 6, …, kept
// through the page's own bookkeeping as the B-tree does.
TPage MakePage(uint16_t pageSize, const TPageKeyLayout& layout, uint8_t type,
               const std::vector<Bytes>& keys) {
  TPage page(pageSize);
  page.Initialize(layout);
  page.SetPageType(type);
  for (size_t i = 0; i < keys.size(); ++i) {
    int32_t at = static_cast<int32_t>(i);
    page.InsertKey(keys[i].data(), at);
    page.SetRecordNumber(at, static_cast<int32_t>(5 + i));
    page.SetLowerKeyCount(at, static_cast<int32_t>(10 + i));
    page.UpdateCompressedSize(at, true, false);
  }
  return page;
}

// The same header and the same decoded entries.
::testing::AssertionResult SamePage(const TPage& got, const TPage& want) {
  if (!(got.Header() == want.Header())) return ::testing::AssertionFailure() << "headers differ";
  const auto a = got.Data();
  const auto b = want.Data();
  if (!std::equal(a.begin(), a.end(), b.begin(), b.end()))
    return ::testing::AssertionFailure() << "entries differ";
  return ::testing::AssertionSuccess();
}

Bytes Entries(TPage& page) {
  Bytes image(page.BufferSize() + PAGE_HEADER_SIZE);
  page.Write(image);
  const size_t used = page.Layout().Compressed() && page.IsLeaf() ? page.CompressedSize() : 0;
  return Bytes(image.begin() + PAGE_HEADER_SIZE,
               image.begin() + std::ptrdiff_t(PAGE_HEADER_SIZE + used));
}

const Bytes KEY_A = {0x01, 0x41, 0x42, 0x00, 0x80, 0x00, 0x00, 0x01};
const Bytes KEY_B = {0x01, 0x41, 0x00, 0x00, 0x80, 0x00, 0x00, 0x02};
const Bytes KEY_C = {0x01, 0x41, 0x42, 0x00, 0x80, 0x00, 0x00, 0x03};

TEST(PageEncoding, GoldenLeafEntries) {
  struct TCase {
    uint8_t compression;
    std::vector<Bytes> keys;
    Bytes entries;  // compressed leaves: exactly CompressedSize bytes
  };
  const std::vector<TCase> cases = {
      {1, {KEY_A, KEY_B}, {0, 1, 0x41, 0x42, 0, 0x80, 0, 0, 1, 5, 0, 0, 0,     // L 0, whole key
                           2, 0, 0,    0x80, 0, 0,    2, 6, 0, 0, 0}},         // L 2
      {2, {KEY_A, KEY_B}, {1, 1, 0x41, 0x42, 0x80, 0, 0, 1, 5, 0, 0, 0,        // T 1, suffix kept
                           2, 1, 0x41, 0x80, 0,    0, 2, 6, 0, 0, 0}},         // T 2
      {3, {KEY_A, KEY_B}, {0, 1, 1,    0x41, 0x42, 0x80, 0, 0, 1, 5, 0, 0, 0,  // L 0, T 1
                           2, 2, 0x80, 0,    0,    2,    6, 0, 0, 0}},  // L 2, T 2, no middle bytes
      // The shared prefix reaches into the suffix: no separate suffix, T 0.
      {3, {KEY_A, KEY_C}, {0, 1, 1, 0x41, 0x42, 0x80, 0, 0, 1, 5, 0, 0, 0, 7, 0, 3, 6, 0, 0, 0}},
  };
  for (const TCase& c : cases) {
    TPage page = MakePage(1024, Layout(8, false, c.compression), PAGETYPE_LEAF, c.keys);
    EXPECT_EQ(page.CompressedSize(), c.entries.size()) << int(c.compression);
    EXPECT_EQ(Entries(page), c.entries) << int(c.compression);
  }
  // Uncompressed leaf: key and record number.
  TPage plain = MakePage(1024, Layout(8, false, 0), PAGETYPE_LEAF, {KEY_A});
  Bytes image(1024);
  plain.Write(image);
  EXPECT_EQ(Bytes(image.begin(), image.begin() + 25),
            (Bytes{2,    1,    0,    0,    0,    0, 0, 0, 0, 0, 0, 0, 0,
                   0x01, 0x41, 0x42, 0x00, 0x80, 0, 0, 1, 5, 0, 0, 0}));
  EXPECT_EQ(plain.CompressedSize(), 0);
  // Unique key, trailing zeros cut from the very end.
  TPage unique = MakePage(1024, Layout(4, true, 2), PAGETYPE_LEAF, {{0x01, 0x41, 0, 0}});
  EXPECT_EQ(Entries(unique), (Bytes{2, 0x01, 0x41, 5, 0, 0, 0}));
}

TEST(PageEncoding, GoldenInternalEntries) {
  TPage stats = MakePage(1024, Layout(4, true, 3), PAGETYPE_ROOT, {{1, 2, 0, 0}});
  Bytes image(1024);
  stats.Write(image);
  EXPECT_EQ(Bytes(image.begin() + 13, image.begin() + 25),
            (Bytes{1, 2, 0, 0, 5, 0, 0, 0, 10, 0, 0, 0}));
  TPage noStats = MakePage(1024, Layout(4, true, 3, true), PAGETYPE_INTERNAL, {{1, 2, 0, 0}});
  noStats.Write(image);
  EXPECT_EQ(Bytes(image.begin() + 13, image.begin() + 22), (Bytes{1, 2, 0, 0, 5, 0, 0, 0, 0}));
  EXPECT_EQ(noStats.GetLowerKeyCount(1), 0);  // not maintained without statistics
  EXPECT_EQ(noStats.MaximumKeys(), (1024 - 13) / 8);
  EXPECT_EQ(stats.MaximumKeys(), (1024 - 13) / 12);
}

// Uncompressed entries are copied out whole, several at a time: every key
// width lands on its own bytes (key, number, and an internal page's count
// with statistics) end to end, with nothing after the last entry, whatever
// the slot held.
TEST(PageEncoding, UncompressedEntriesOfEveryWidthLieEndToEnd) {
  struct TCase {
    uint8_t type;
    bool noStats;
  };
  const TCase kinds[] = {
      {PAGETYPE_LEAF, false}, {PAGETYPE_INTERNAL, false}, {PAGETYPE_INTERNAL, true}};
  for (const TCase& kind : kinds) {
    for (uint16_t keySize : {1, 3, 4, 5, 8, 11, 12, 13, 20, 24, 28, 45}) {
      SCOPED_TRACE(::testing::Message() << "type " << int(kind.type) << " no statistics "
                                        << kind.noStats << " key " << keySize);
      std::vector<Bytes> keys;
      for (uint8_t i = 0; i < 7; ++i) {
        Bytes key(keySize);
        for (size_t j = 0; j < keySize; ++j) key[j] = static_cast<uint8_t>(0x10 * (i + 1) + j);
        keys.push_back(key);
      }
      const uint16_t pageSize = 512;
      TPage page = MakePage(pageSize, Layout(keySize, true, 0, kind.noStats), kind.type, keys);
      Bytes want;
      for (size_t i = 0; i < keys.size(); ++i) {
        want.insert(want.end(), keys[i].begin(), keys[i].end());
        const uint8_t number[4] = {static_cast<uint8_t>(5 + i), 0, 0, 0};
        want.insert(want.end(), number, number + 4);
        const uint8_t count[4] = {static_cast<uint8_t>(10 + i), 0, 0, 0};
        if (kind.type == PAGETYPE_INTERNAL && !kind.noStats)
          want.insert(want.end(), count, count + 4);
      }
      want.resize(pageSize - PAGE_HEADER_SIZE, 0);
      Bytes image(pageSize, 0xAA);
      page.Write(image);
      EXPECT_EQ(Bytes(image.begin() + PAGE_HEADER_SIZE, image.end()), want);
    }
  }
}

// The compression invariants, computed here from the keys alone.
void ExpectInvariants(const TPage& page) {
  const TPageKeyLayout& layout = page.Layout();
  const size_t k = layout.KeySize;
  const uint8_t type = page.IsLeaf() ? layout.KeyCompressionType : 0;
  size_t sum = 0;
  for (int32_t n = 1; n <= page.NumberOfKeys(); ++n) {
    size_t lead = 0;
    if ((type == 1 || type == 3) && n > 1) {
      const uint8_t* a = page.GetKey(n);
      const uint8_t* b = page.GetKey(n - 1);
      while (lead < std::min<size_t>(k, 254) && a[lead] == b[lead]) ++lead;
    }
    size_t trail = 0;
    if (type >= 2) {
      const size_t end = layout.KeyUnique ? k : k - 4;
      const size_t room = layout.KeyUnique ? k - lead : (k - lead >= 5 ? k - lead - 4 : 0);
      const uint8_t* key = page.GetKey(n);
      while (trail < std::min<size_t>(room, 254) && key[end - 1 - trail] == 0) ++trail;
    }
    ASSERT_EQ(page.LeadCount(n), type == 0 ? page.LeadCount(n) : lead) << n;
    ASSERT_EQ(page.TrailCount(n), type == 0 ? page.TrailCount(n) : trail) << n;
    sum += type == 1 ? k - lead + 5 : type == 2 ? k - trail + 5 : k - lead - trail + 6;
  }
  EXPECT_EQ(page.CompressedSize(), type == 0 ? 0 : sum);
}

// Random keys of KeySize bytes shaped like real ones: a null byte, a short
// text from a small alphabet (shared prefixes, zero tails), the suffix.
std::vector<Bytes> RandomKeys(std::mt19937& rng, size_t keySize, bool unique, size_t count) {
  std::vector<Bytes> keys;
  const size_t body = unique ? keySize : keySize - 4;
  std::uniform_int_distribution<size_t> len(0, body - 1);
  std::uniform_int_distribution<int> letter('A', 'D');
  for (size_t i = 0; i < count; ++i) {
    Bytes key(keySize, 0);
    key[0] = 1;
    const size_t n = len(rng);
    for (size_t j = 1; j <= n && j < body; ++j) key[j] = static_cast<uint8_t>(letter(rng));
    if (!unique) EncodeFixed32BE(&key[keySize - 4], static_cast<uint32_t>(rng()));
    keys.push_back(std::move(key));
  }
  std::sort(keys.begin(), keys.end());
  return keys;
}

TEST(PageEncoding, RandomRoundTripsKeepTheInvariants) {
  std::mt19937 rng(20261212);
  for (uint8_t compression = 0; compression <= 3; ++compression) {
    for (bool unique : {true, false}) {
      for (uint16_t keySize : {uint16_t{24}, uint16_t{300}}) {
        SCOPED_TRACE(::testing::Message()
                     << "type " << int(compression) << " unique " << unique << " key " << keySize);
        const uint16_t pageSize = keySize > 254 ? 16384 : 2048;
        const TPageKeyLayout layout = Layout(keySize, unique, compression);
        TPage page(pageSize);
        page.Initialize(layout);
        page.SetPageType(PAGETYPE_LEAF);
        // Insert at random places until the page overflows, then step back.
        std::vector<Bytes> keys = RandomKeys(rng, keySize, unique, 400);
        std::vector<Bytes> held;
        for (const Bytes& key : keys) {
          const auto pos = std::lower_bound(held.begin(), held.end(), key);
          int32_t at = static_cast<int32_t>(pos - held.begin());
          held.insert(pos, key);
          page.InsertKey(key.data(), at);
          page.SetRecordNumber(at, static_cast<int32_t>(rng()));
          page.UpdateCompressedSize(at, true, false);
          if (page.PageDataOverflowed()) {
            page.UpdateCompressedSize(at, false, false);
            page.DeleteKey(at);
            break;
          }
        }
        ASSERT_GT(page.NumberOfKeys(), 2);
        ExpectInvariants(page);
        for (int round = 0; round < 2; ++round) {
          Bytes image(pageSize);
          page.Write(image);
          TPage back(pageSize);
          back.Initialize(layout);
          back.Read(image, nullptr);
          ASSERT_EQ(back.Header(), page.Header());
          for (int32_t n = 1; n <= page.NumberOfKeys(); ++n) {
            ASSERT_TRUE(std::equal(page.GetKey(n), page.GetKey(n) + keySize, back.GetKey(n)));
            ASSERT_EQ(back.GetRecordNumber(n), page.GetRecordNumber(n));
          }
          ExpectInvariants(back);
          // Then delete a third of the entries at random places.
          for (int i = page.NumberOfKeys() / 3; i > 0; --i) {
            int32_t at = 1 + static_cast<int32_t>(rng() % page.NumberOfKeys());
            page.UpdateCompressedSize(at, false, false);
            page.DeleteKey(at);
          }
          ExpectInvariants(page);
        }
      }
    }
  }
}

// Sorted keys appended to compressed leaves until one no longer fits: the
// page holds what appending each and updating its compression leaves (its
// image byte for byte), and the key refused is the one that overflows it,
// the page left as it was.
TEST(PageEncoding, AppendCompressedKeyMatchesAppendAndUpdate) {
  std::mt19937 rng(20261214);
  for (uint8_t compression = 1; compression <= 3; ++compression) {
    for (bool unique : {true, false}) {
      for (uint16_t keySize : {uint16_t{9}, uint16_t{24}, uint16_t{300}}) {
        SCOPED_TRACE(::testing::Message()
                     << "type " << int(compression) << " unique " << unique << " key " << keySize);
        const uint16_t pageSize = keySize > 254 ? 16384 : 2048;
        const TPageKeyLayout layout = Layout(keySize, unique, compression);
        TPage appended(pageSize), reference(pageSize);
        for (TPage* page : {&appended, &reference}) {
          page->Initialize(layout);
          page->SetPageType(PAGETYPE_LEAF);
        }
        bool refused = false;
        for (const Bytes& key : RandomKeys(rng, keySize, unique, 2000)) {
          const int32_t number = static_cast<int32_t>(rng());
          reference.AppendKey(key.data(), number, 0);
          int32_t at = reference.NumberOfKeys();
          reference.UpdateCompressedSize(at, true, false);
          const bool overflowed = reference.PageDataOverflowed();
          if (overflowed) {
            reference.UpdateCompressedSize(at, false, false);
            reference.DeleteKey(at);
          }
          ASSERT_EQ(appended.AppendCompressedKey(key.data(), number), !overflowed);
          ASSERT_EQ(appended.Header(), reference.Header());
          if (overflowed) {
            refused = true;
            break;
          }
        }
        ASSERT_TRUE(refused);
        ASSERT_GT(appended.NumberOfKeys(), 2);
        ExpectInvariants(appended);
        Bytes image(pageSize), referenceImage(pageSize);
        appended.Write(image);
        reference.Write(referenceImage);
        EXPECT_EQ(image, referenceImage);
      }
    }
  }
}

// A page read again keeps its allocation: the entries of the new image must
// come out byte for byte as the page that wrote it holds them (cut trailing
// zeros, a leaf's count, lead and trail bytes), whatever the page held before.
TEST(PageDecoding, ReadOverStaleEntriesGivesTheWrittenBytes) {
  struct TCase {
    uint8_t type;
    uint8_t compression;
    bool unique;
    bool noStats;
  };
  const TCase cases[] = {
      {PAGETYPE_LEAF, 0, true, false},     {PAGETYPE_LEAF, 1, false, false},
      {PAGETYPE_LEAF, 2, false, false},    {PAGETYPE_LEAF, 2, true, false},
      {PAGETYPE_LEAF, 3, false, false},    {PAGETYPE_LEAF, 3, true, false},
      {PAGETYPE_INTERNAL, 0, false, true}, {PAGETYPE_INTERNAL, 0, false, false},
  };
  std::mt19937 rng(20261213);
  for (const TCase& c : cases) {
    SCOPED_TRACE(::testing::Message() << "type " << int(c.type) << " compression "
                                      << int(c.compression) << " unique " << c.unique);
    const TPageKeyLayout layout = Layout(24, c.unique, c.compression, c.noStats);
    TPage page = MakePage(2048, layout, c.type, RandomKeys(rng, 24, c.unique, 30));
    TPage stale = MakePage(2048, layout, c.type, std::vector<Bytes>(40, Bytes(24, 0xFF)));
    Bytes image(2048), staleImage(2048);
    page.Write(image);
    stale.Write(staleImage);
    TPage reused(2048);
    reused.Initialize(layout);
    reused.Read(staleImage, nullptr);
    reused.Read(image, nullptr);
    EXPECT_TRUE(SamePage(reused, page));
  }
}

// What ImageBytesRead names is all Read looks at: an image whose bytes past
// it are garbage decodes as the whole image does. Only a leaf without key
// compression stops short, after its entries; a count the page cannot hold
// asks for the whole image, which Read then refuses.
TEST(PageDecoding, ImageBytesReadCoverAllThatReadLooksAt) {
  struct TCase {
    uint8_t type;
    uint8_t compression;
    bool unique;
    size_t used;  // 0: the whole image
  };
  constexpr size_t Keys = 30;
  const TCase cases[] = {
      {PAGETYPE_LEAF, 0, true, PAGE_HEADER_SIZE + Keys * 28},
      {PAGETYPE_ROOT_LEAF, 0, false, PAGE_HEADER_SIZE + Keys * 28},
      {PAGETYPE_LEAF, 1, false, 0},
      {PAGETYPE_LEAF, 3, true, 0},
      {PAGETYPE_INTERNAL, 0, false, 0},
      {PAGETYPE_ROOT, 0, true, 0},
  };
  std::mt19937 rng(20261215);
  for (const TCase& c : cases) {
    SCOPED_TRACE(::testing::Message()
                 << "type " << int(c.type) << " compression " << int(c.compression));
    const TPageKeyLayout layout = Layout(24, c.unique, c.compression);
    TPage page = MakePage(2048, layout, c.type, RandomKeys(rng, 24, c.unique, Keys));
    Bytes image(2048);
    page.Write(image);
    const size_t used = TPage::ImageBytesRead(layout, 2048, DecodePageHeader(image, nullptr));
    EXPECT_EQ(used, c.used == 0 ? image.size() : c.used);
    Bytes cut = image;
    std::fill(cut.begin() + std::ptrdiff_t(used), cut.end(), 0xA5);
    TPage whole(2048), part(2048);
    whole.Initialize(layout);
    part.Initialize(layout);
    whole.Read(image, nullptr);
    part.Read(cut, nullptr);
    EXPECT_TRUE(SamePage(part, whole));
  }
  TPageHeader tooMany{PAGETYPE_LEAF, 100, 0, 0, 0};
  EXPECT_EQ(TPage::ImageBytesRead(Layout(24, true, 0), 2048, tooMany), 2048u);
  tooMany.NumberOfKeys = 73;  // 13 + 73 * 28 = 2057 bytes
  EXPECT_EQ(TPage::ImageBytesRead(Layout(24, true, 0), 2048, tooMany), 2048u);
  tooMany.NumberOfKeys = 72;
  EXPECT_EQ(TPage::ImageBytesRead(Layout(24, true, 0), 2048, tooMany), 13u + 72 * 28);
}

// A leaf without key compression is searched and edited in the form its
// image holds it: every edit of the read page must leave what the same edit
// leaves on the page that wrote the image (entries, header, image), and the
// keys lie EntryStride apart before and after. Entries moved between pages
// in different forms (a page widened by becoming internal, or an emptied
// page of either kind) come out the same as well. An edit that leaves the
// read page a leaf, with no entries from a widened page, keeps it packed:
// widening on an edit costs every insert into a leaf read from its image.
TEST(PageDecoding, PlainLeafReadAsStoredEditsLikeItsWriter) {
  using TEdit = void (*)(TPage&, TPage&);
  struct TCase {
    const char* name;
    TEdit edit;  // on the page, with a second page of the same index
    bool staysPacked;
  };
  const TCase cases[] = {
      {"insert",
       [](TPage& p, TPage&) {
         int32_t at = 3;
         p.InsertKey(KEY_C.data(), at);
         p.SetRecordNumber(at, 55);
       },
       true},
      {"insert first into emptied",
       [](TPage& p, TPage&) {
         for (int32_t at = 1; p.NumberOfKeys() > 0; at = 1) p.DeleteKey(at);
         int32_t at = 0;
         p.InsertKey(KEY_C.data(), at);
       },
       true},
      {"append", [](TPage& p, TPage&) { p.AppendKey(KEY_C.data(), 77, 0); }, true},
      {"delete",
       [](TPage& p, TPage&) {
         int32_t at = 2;
         p.DeleteKey(at);
       },
       true},
      {"update key", [](TPage& p, TPage&) { p.UpdateKey(KEY_B.data(), 4); }, true},
      {"record number", [](TPage& p, TPage&) { p.SetRecordNumber(5, 99); }, true},
      {"counts",
       [](TPage& p, TPage&) {
         p.IncLowerKeyCount(2);
         p.SetLowerKeyCount(3, 9);
       },
       true},
      {"give entries", [](TPage& p, TPage& other) { other.TakeEntries(p, 2, 3, 1); }, true},
      {"take entries", [](TPage& p, TPage& other) { p.TakeEntries(other, 1, 2, 4); }, true},
      {"take entries from a widened page",
       [](TPage& p, TPage& other) {
         other.SetPageType(PAGETYPE_INTERNAL);
         other.SetPageType(PAGETYPE_LEAF);
         p.TakeEntries(other, 1, 2, 4);
       },
       false},
      {"give entries to an emptied leaf",
       [](TPage& p, TPage& other) {
         for (int32_t at = 1; other.NumberOfKeys() > 0; at = 1) other.DeleteKey(at);
         other.TakeEntries(p, 2, 3, 0);
       },
       true},
      {"give entries to an emptied widened leaf",
       [](TPage& p, TPage& other) {
         other.SetPageType(PAGETYPE_INTERNAL);
         other.SetPageType(PAGETYPE_LEAF);
         for (int32_t at = 1; other.NumberOfKeys() > 0; at = 1) other.DeleteKey(at);
         other.TakeEntries(p, 2, 3, 0);
       },
       true},
      {"give entries to an emptied internal page",
       [](TPage& p, TPage& other) {
         for (int32_t at = 1; other.NumberOfKeys() > 0; at = 1) other.DeleteKey(at);
         other.SetPageType(PAGETYPE_INTERNAL);
         other.TakeEntries(p, 2, 3, 0);
       },
       false},
      {"give last entries with room",
       [](TPage& p, TPage& other) {
         for (int32_t at = 1; other.NumberOfKeys() > 0; at = 1) other.DeleteKey(at);
         other.TakeLastEntriesWithRoom(p, 5);
       },
       true},
      {"give last entries to an emptied internal page",
       [](TPage& p, TPage& other) {
         for (int32_t at = 1; other.NumberOfKeys() > 0; at = 1) other.DeleteKey(at);
         other.SetPageType(PAGETYPE_INTERNAL);
         other.TakeLastEntriesWithRoom(p, 5);
       },
       false},
      {"root leaf", [](TPage& p, TPage&) { p.SetPageType(PAGETYPE_ROOT_LEAF); }, true},
      {"internal", [](TPage& p, TPage&) { p.SetPageType(PAGETYPE_INTERNAL); }, false},
      {"copied", [](TPage& p, TPage& other) { other.Copy(p); }, true},
      {"none", [](TPage&, TPage&) {}, true},
  };
  std::mt19937 rng(20261215);
  for (bool unique : {true, false}) {
    const TPageKeyLayout layout = Layout(8, unique, 0);
    const std::vector<Bytes> keys = RandomKeys(rng, 8, unique, 12);
    const std::vector<Bytes> otherKeys = RandomKeys(rng, 8, unique, 4);
    for (const TCase& c : cases) {
      SCOPED_TRACE(::testing::Message() << c.name << " unique " << unique);
      TPage writer = MakePage(1024, layout, PAGETYPE_LEAF, keys);
      TPage writerOther = MakePage(1024, layout, PAGETYPE_LEAF, otherKeys);
      Bytes image(1024), otherImage(1024);
      writer.Write(image);
      writerOther.Write(otherImage);
      TPage read(1024), readOther(1024);
      read.Initialize(layout);
      readOther.Initialize(layout);
      read.Read(image, nullptr);
      readOther.Read(otherImage, nullptr);
      const auto expectSame = [](TPage& got, TPage& want) {
        ASSERT_EQ(got.Header(), want.Header());
        for (int32_t n = 1; n <= want.NumberOfKeys(); ++n) {
          ASSERT_TRUE(std::equal(want.GetKey(n), want.GetKey(n) + 8, got.GetKey(n))) << n;
          ASSERT_EQ(got.GetRecordNumber(n), want.GetRecordNumber(n)) << n;
          ASSERT_EQ(got.GetLowerKeyCount(n), want.GetLowerKeyCount(n)) << n;
          ASSERT_EQ(got.LeadCount(n), want.LeadCount(n)) << n;
          if (n > 1) {
            ASSERT_EQ(size_t(got.GetKey(n) - got.GetKey(n - 1)), got.EntryStride());
          }
        }
        Bytes gotImage(1024), wantImage(1024);
        got.Write(gotImage);
        want.Write(wantImage);
        EXPECT_EQ(gotImage, wantImage);
        const auto gotData = std::as_const(got).Data();
        const auto wantData = std::as_const(want).Data();
        EXPECT_TRUE(std::equal(gotData.begin(), gotData.end(), wantData.begin(), wantData.end()));
      };
      c.edit(writer, writerOther);
      c.edit(read, readOther);
      EXPECT_EQ(read.EntryStride(), c.staysPacked ? 8u + 4 : read.Layout().EntrySize());
      expectSame(read, writer);
      expectSame(readOther, writerOther);
    }
  }
  // A copy taken of the stored form is brought up to date with the entries
  // an insert changed, or refuses when it cannot be.
  TPage writer = MakePage(1024, Layout(8, true, 0), PAGETYPE_LEAF, {KEY_A, KEY_B});
  Bytes image(1024);
  writer.Write(image);
  TPage cached(1024), copy(1024);
  cached.Initialize(writer.Layout());
  cached.Read(image, nullptr);
  copy.Copy(cached);
  int32_t at = 2;
  cached.InsertKey(KEY_C.data(), at);
  if (!copy.CopyChangedEntries(cached, at)) copy.Copy(cached);
  ASSERT_EQ(copy.NumberOfKeys(), 3);
  EXPECT_TRUE(std::equal(KEY_C.begin(), KEY_C.end(), copy.GetKey(3)));
  EXPECT_TRUE(std::equal(KEY_B.begin(), KEY_B.end(), copy.GetKey(2)));
}

TEST(PageEncoding, CountsStayWithin254ForLongKeys) {
  Bytes a(600, 0), b(600, 0);
  a[0] = b[0] = 1;
  b[599] = 2;  // unique: 598 shared leading bytes, 599 trailing zeros in a
  TPage page = MakePage(16384, Layout(600, true, 3), PAGETYPE_LEAF, {a, b});
  EXPECT_EQ(page.TrailCount(1), 254);
  EXPECT_EQ(page.LeadCount(2), 254);
  ExpectInvariants(page);
  page.CalcCompressedSize();
  ExpectInvariants(page);
}

TEST(PageEncoding, KeepSizeLeavesTheSizeToCalcCompressedSize) {
  TPage page = MakePage(1024, Layout(8, false, 3), PAGETYPE_LEAF, {KEY_A, KEY_C});
  const uint16_t before = page.CompressedSize();
  int32_t at = 1;
  page.InsertKey(KEY_B.data(), at);
  page.UpdateCompressedSize(at, true, true);
  EXPECT_EQ(page.CompressedSize(), before);
  page.CalcCompressedSize();
  ExpectInvariants(page);
}

TEST(PageEdits, InsertDeleteNumbersAndCounts) {
  TPage page = MakePage(1024, Layout(4, true, 0), PAGETYPE_INTERNAL,
                        {{1, 0, 0, 1}, {1, 0, 0, 2}, {1, 0, 0, 3}});
  EXPECT_EQ(page.TotalLowerKeyCount(), 10 + 11 + 12);
  EXPECT_EQ(page.GetPageKeyCount(3), 21);
  // From the page's total: the same count on either side of the middle.
  for (int32_t pos = 0; pos <= 5; ++pos)
    EXPECT_EQ(page.GetPageKeyCount(pos, page.TotalLowerKeyCount()), page.GetPageKeyCount(pos))
        << pos;
  page.IncLowerKeyCount(2);
  page.DecLowerKeyCount(1);
  EXPECT_EQ(page.GetLowerKeyCount(1), 9);
  EXPECT_EQ(page.GetLowerKeyCount(2), 12);
  int32_t at = 3;
  page.DeleteKey(at);
  EXPECT_EQ(at, 2);
  at = 1;
  page.DeleteKey(at);
  EXPECT_EQ(at, 1);
  EXPECT_EQ(page.GetRecordNumber(1), 6);
  page.DeleteKey(at);
  EXPECT_EQ(at, 0);
  EXPECT_EQ(page.GetRecordNumber(1), 0);  // empty page
  page.SetRecordNumber(1, 9);             // nothing to set
  EXPECT_EQ(page.GetLowerKeyCount(1), 0);

  TPage leaf = MakePage(1024, Layout(4, true, 0), PAGETYPE_LEAF, {{1, 0, 0, 1}, {1, 0, 0, 2}});
  EXPECT_EQ(leaf.GetLowerKeyCount(2), 1);
  EXPECT_EQ(leaf.GetPageKeyCount(2), 1);
  leaf.SetLowerKeyCount(1, 50);  // leaves keep no counts
  EXPECT_EQ(leaf.TotalLowerKeyCount(), 2);
}

TEST(PageEdits, MaximumKeysAndOverflow) {
  const uint16_t pageSize = 13 + 10 * 12;  // exactly ten 8-byte keys with record numbers
  std::vector<Bytes> keys(10, Bytes(8, 1));
  TPage page = MakePage(pageSize, Layout(8, true, 0), PAGETYPE_LEAF, keys);
  EXPECT_EQ(page.MaximumKeys(), 10);
  EXPECT_FALSE(page.PageDataOverflowed());
  int32_t at = 10;
  page.InsertKey(keys[0].data(), at);
  EXPECT_TRUE(page.PageDataOverflowed());
  Bytes image(pageSize);
  EXPECT_THROW(page.Write(image), std::out_of_range);
}

// A split's upper entries handed to the new page in the room they lie in
// leave both pages as moving them entry by entry does, whether the source
// was built or read as stored, compressed or not; what cannot be done is
// refused with both pages as they were.
TEST(PageEdits, LastEntriesTakenWithRoomMatchTakingThem) {
  std::mt19937 rng(20261216);
  for (uint8_t compression : {uint8_t{0}, uint8_t{3}}) {
    const TPageKeyLayout layout = Layout(8, true, compression);
    const std::vector<Bytes> keys = RandomKeys(rng, 8, true, 12);
    for (bool read : {false, true}) {
      const auto source = [&] {
        TPage built = MakePage(1024, layout, PAGETYPE_LEAF, keys);
        if (!read) return built;
        Bytes image(1024);
        built.Write(image);
        TPage stored(1024);
        stored.Initialize(layout);
        stored.Read(image, nullptr);
        return stored;
      };
      for (int32_t count : {0, 1, 6, 12}) {
        SCOPED_TRACE(::testing::Message() << "compression " << int{compression} << " read " << read
                                          << " count " << count);
        TPage given = source(), handed = source();
        TPage byEntry(1024), withRoom(1024);
        byEntry.Initialize(layout);
        withRoom.Initialize(layout);
        byEntry.TakeEntries(given, 12 - count + 1, count, 0);
        withRoom.TakeLastEntriesWithRoom(handed, count);
        EXPECT_TRUE(SamePage(withRoom, byEntry));
        EXPECT_TRUE(SamePage(handed, given));
      }
    }
    TPage full = MakePage(1024, layout, PAGETYPE_LEAF, keys);
    TPage holding = MakePage(1024, layout, PAGETYPE_LEAF, {keys[0]});
    TPage empty(1024);
    empty.Initialize(layout);
    EXPECT_THROW(holding.TakeLastEntriesWithRoom(full, 1), std::out_of_range);
    EXPECT_THROW(empty.TakeLastEntriesWithRoom(full, 13), std::out_of_range);
    EXPECT_THROW(full.TakeLastEntriesWithRoom(full, 1), std::out_of_range);
    EXPECT_TRUE(SamePage(full, MakePage(1024, layout, PAGETYPE_LEAF, keys)));
    EXPECT_TRUE(SamePage(holding, MakePage(1024, layout, PAGETYPE_LEAF, {keys[0]})));
    EXPECT_EQ(empty.NumberOfKeys(), 0);
  }
}

TEST(PageEdits, DataPagesKeepTheirWholeArea) {
  TPage page(64);
  page.Initialize({});
  page.SetPageType(PAGETYPE_DATA);
  page.AllocateBuffer();
  ASSERT_EQ(page.Data().size(), 64u - 13u);
  page.Data()[0] = 7;
  page.Data()[50] = 9;
  page.SetRightNumber(4);
  Bytes image(64);
  page.Write(image);
  TPage back(64);
  back.Initialize(Layout(68, false, 3, true));
  back.Read(image, nullptr);
  EXPECT_EQ(back.RightNumber(), 4);
  EXPECT_EQ(back.Data()[0], 7);
  EXPECT_EQ(back.Data()[50], 9);
}

// The cache hands a page a write slot it has not cleared: every byte of the
// image is the page's own, whatever the slot held before.
TEST(PageEncoding, WriteFillsTheWholeSlotWhateverItHeld) {
  const uint16_t pageSize = 1024;
  std::vector<TPage> pages;
  pages.push_back(MakePage(pageSize, Layout(8, false, 3), PAGETYPE_LEAF, {KEY_A, KEY_C}));
  pages.push_back(MakePage(pageSize, Layout(8, true, 0), PAGETYPE_LEAF, {KEY_A, KEY_B}));
  pages.push_back(MakePage(pageSize, Layout(8, true, 0), PAGETYPE_INTERNAL, {KEY_B, KEY_C}));
  pages.push_back(MakePage(pageSize, {}, PAGETYPE_DATA, {}));
  pages.back().AllocateBuffer();
  pages.back().Data()[3] = 7;
  for (size_t i = 0; i < pages.size(); ++i) {
    Bytes cleared(pageSize, 0);
    Bytes stale(pageSize, 0xAA);
    pages[i].Write(cleared.data());
    pages[i].Write(stale.data());
    EXPECT_EQ(stale, cleared) << "page " << i;
  }
}

TEST(PageDecoding, HostileImagesRaiseIndexCorruption) {
  const TPageKeyLayout layout = Layout(8, false, 3);
  TPage good = MakePage(1024, layout, PAGETYPE_LEAF, {KEY_A, KEY_B, KEY_C});
  Bytes image(1024);
  good.Write(image);
  auto decode = [&](const Bytes& bytes) {
    TPage page(1024);
    page.Initialize(layout);
    return ErrorCodeOf([&] { page.Read(bytes, nullptr); });
  };
  EXPECT_EQ(decode(image), 0);
  for (size_t n = 0; n < image.size(); ++n)
    ASSERT_EQ(decode(Bytes(image.begin(), image.begin() + std::ptrdiff_t(n))), KORVAL_INDEXCORRUPT)
        << n;
  struct TDamage {
    size_t offset;
    uint8_t value;
  };
  for (TDamage d : {TDamage{1, 0xFF},
                    {2, 0xFF},     // 65535 (or 255) keys
                    {13 + 13, 9},  // second entry's L above KeySize
                    {13 + 14, 5},  // L 2 + T 5 leaves −3 key bytes
                    {13 + 1, 9},   // first entry's T above KeySize
                    {0, 4},        // a data page with keys
                    {0, 7}}) {     // no such page type
    Bytes bad = image;
    bad[d.offset] = d.value;
    EXPECT_EQ(decode(bad), KORVAL_INDEXCORRUPT) << d.offset;
  }
  // A huge key size with a huge count is refused before the entries are sized.
  Bytes big(16384, 0);
  big[0] = PAGETYPE_LEAF;
  big[1] = 0xB8;  // 3000 entries
  big[2] = 0x0B;
  TPage huge(16384);
  huge.Initialize(Layout(60000, false, 3));
  EXPECT_EQ(ErrorCodeOf([&] { huge.Read(big, nullptr); }), KORVAL_INDEXCORRUPT);
  // A first entry's lead byte is read as 0 and written back as 0.
  TPage type1 = MakePage(1024, Layout(8, false, 1), PAGETYPE_LEAF, {KEY_A, KEY_B});
  type1.Write(image);
  image[13] = 5;
  TPage back(1024);
  back.Initialize(Layout(8, false, 1));
  back.Read(image, nullptr);
  EXPECT_EQ(back.LeadCount(1), 0);
  EXPECT_TRUE(std::equal(KEY_A.begin(), KEY_A.end(), back.GetKey(1)));
  Bytes again(1024);
  back.Write(again);
  EXPECT_EQ(again[13], 0);
}

}  // namespace
}  // namespace korval
