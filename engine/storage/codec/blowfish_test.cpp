#include "engine/storage/codec/blowfish.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

namespace korval {
namespace {

std::vector<uint8_t> FromHex(const std::string& hex) {
  std::vector<uint8_t> bytes;
  for (size_t i = 0; i + 1 < hex.size(); i += 2)
    bytes.push_back(uint8_t(std::stoul(hex.substr(i, 2), nullptr, 16)));
  return bytes;
}

std::string ToHex(const uint8_t* bytes, size_t count) {
  static const char digits[] = "0123456789ABCDEF";
  std::string text;
  for (size_t i = 0; i < count; ++i) {
    text += digits[bytes[i] >> 4];
    text += digits[bytes[i] & 15];
  }
  return text;
}

std::unique_ptr<TBlowfishState> Keyed(const std::vector<uint8_t>& key,
                                      const uint8_t* initialVector = nullptr) {
  auto state = std::make_unique<TBlowfishState>();
  BlowfishInit(*state, key.data(), int32_t(key.size()), initialVector);
  return state;
}

struct TVector {
  const char* Key;
  const char* Plain;
  const char* Cipher;
};

// The published ECB test vectors. A freshly keyed state has a zero chaining
// value, so its first CBC block is the plain block cipher.
const TVector EcbVectors[] = {
    {"0000000000000000", "0000000000000000", "4EF997456198DD78"},
    {"FFFFFFFFFFFFFFFF", "FFFFFFFFFFFFFFFF", "51866FD5B85ECB8A"},
    {"3000000000000000", "1000000000000001", "7D856F9A613063F2"},
    {"1111111111111111", "1111111111111111", "2466DD878B963C9D"},
    {"0123456789ABCDEF", "1111111111111111", "61F9C3802281B096"},
    {"1111111111111111", "0123456789ABCDEF", "7D0CC630AFDA1EC7"},
    {"0000000000000000", "0000000000000000", "4EF997456198DD78"},
    {"FEDCBA9876543210", "0123456789ABCDEF", "0ACEAB0FC6A0A28D"},
    {"7CA110454A1A6E57", "01A1D6D039776742", "59C68245EB05282B"},
    {"0131D9619DC1376E", "5CD54CA83DEF57DA", "B1B8CC0B250F09A0"},
    {"07A1133E4A0B2686", "0248D43806F67172", "1730E5778BEA1DA4"},
    {"3849674C2602319E", "51454B582DDF440A", "A25E7856CF2651EB"},
    {"04B915BA43FEB5B6", "42FD443059577FA2", "353882B109CE8F1A"},
    {"0113B970FD34F2CE", "059B5E0851CF143A", "48F4D0884C379918"},
    {"0170F175468FB5E6", "0756D8E0774761D2", "432193B78951FC98"},
    {"43297FAD38E373FE", "762514B829BF486A", "13F04154D69D1AE5"},
    {"07A7137045DA2A16", "3BDD119049372802", "2EEDDA93FFD39C79"},
    {"04689104C2FD3B2F", "26955F6835AF609A", "D887E0393C2DA6E3"},
    {"37D06BB516CB7546", "164D5E404F275232", "5F99D04F5B163969"},
    {"1F08260D1AC2465E", "6B056E18759F5CCA", "4A057A3B24D3977B"},
    {"584023641ABA6176", "004BD6EF09176062", "452031C1E4FADA8E"},
    {"025816164629B007", "480D39006EE762F2", "7555AE39F59B87BD"},
    {"49793EBC79B3258F", "437540C8698F3CFA", "53C55F9CB49FC019"},
    {"4FB05E1515AB73A7", "072D43A077075292", "7A8E7BFA937E89A3"},
    {"49E95D6D4CA229BF", "02FE55778117F12A", "CF9C5D7A4986ADB5"},
    {"018310DC409B26D6", "1D9D5C5018F728C2", "D1ABB290658BC778"},
    {"1C587F1C13924FEF", "305532286D6F295A", "55CB3774D13EF201"},
    {"0101010101010101", "0123456789ABCDEF", "FA34EC4847B268B2"},
    {"1F1F1F1F0E0E0E0E", "0123456789ABCDEF", "A790795108EA3CAE"},
    {"E0FEE0FEF1FEF1FE", "0123456789ABCDEF", "C39E072D9FAC631D"},
    {"0000000000000000", "FFFFFFFFFFFFFFFF", "014933E0CDAFF6E4"},
    {"FFFFFFFFFFFFFFFF", "0000000000000000", "F21E9A77B71C49BC"},
    {"0123456789ABCDEF", "0000000000000000", "245946885754369A"},
    {"FEDCBA9876543210", "FFFFFFFFFFFFFFFF", "6B5C5A9C5D9E0A5A"},
};

TEST(BlowfishTest, PublishedEcbVectors) {
  for (const TVector& v : EcbVectors) {
    SCOPED_TRACE(std::string("key ") + v.Key + " plain " + v.Plain);
    auto state = Keyed(FromHex(v.Key));
    std::vector<uint8_t> block = FromHex(v.Plain);
    BlowfishEncryptCBC(*state, block.data());
    EXPECT_EQ(ToHex(block.data(), 8), v.Cipher);

    BlowfishResetCBC(*state);
    BlowfishDecryptCBC(*state, block.data());
    EXPECT_EQ(ToHex(block.data(), 8), v.Plain);
  }
}

// Keys of 1 to 24 bytes, prefixes of one 24-byte key, each enciphering the
// same block: covers the cyclic use of short keys in the key schedule.
TEST(BlowfishTest, PublishedVariableKeyVectors) {
  const std::vector<uint8_t> fullKey = FromHex("F0E1D2C3B4A5968778695A4B3C2D1E0F0011223344556677");
  const char* ciphers[] = {
      "F9AD597C49DB005E", "E91D21C1D961A6D6", "E9C2B70A1BC65CF3", "BE1E639408640F05",
      "B39E44481BDB1E6E", "9457AA83B1928C0D", "8BB77032F960629D", "E87A244E2CC85E82",
      "15750E7A4F4EC577", "122BA70B3AB64AE0", "3A833C9AFFC537F6", "9409DA87A90F6BF2",
      "884F80625060B8B4", "1F85031C19E11968", "79D9373A714CA34F", "93142887EE3BE15C",
      "03429E838CE2D14B", "A4299E27469FF67B", "AFD5AED1C1BC96A8", "10851C0E3858DA9F",
      "E6F51ED79B9DB21F", "64A6E14AFD36B46F", "80C7D7D45A5479AD", "05044B62FA52D080",
  };
  for (size_t length = 1; length <= fullKey.size(); ++length) {
    SCOPED_TRACE(length);
    auto state = Keyed(std::vector<uint8_t>(fullKey.begin(), fullKey.begin() + length));
    std::vector<uint8_t> block = FromHex("FEDCBA9876543210");
    BlowfishEncryptCBC(*state, block.data());
    EXPECT_EQ(ToHex(block.data(), 8), ciphers[length - 1]);
  }
}

// The engine's keys are 16-byte digests; the schedule takes the key bytes
// cyclically, so a key and its repetition to 72 bytes are the same key.
TEST(BlowfishTest, KeyBytesAreUsedCyclically) {
  std::vector<uint8_t> key = FromHex("00112233445566778899AABBCCDDEEFF");
  std::vector<uint8_t> repeated;
  for (int i = 0; i < 5; ++i) repeated.insert(repeated.end(), key.begin(), key.end());
  EXPECT_EQ(std::memcmp(Keyed(key).get(), Keyed(repeated).get(), sizeof(TBlowfishState)), 0);
}

TEST(BlowfishTest, EmptyKeyIsRefused) {
  TBlowfishState state;
  const uint8_t key[1] = {0};
  EXPECT_THROW(BlowfishInit(state, key, 0, nullptr), std::invalid_argument);
  EXPECT_THROW(BlowfishInit(state, key, -1, nullptr), std::invalid_argument);
  EXPECT_THROW(BlowfishInit(state, nullptr, 16, nullptr), std::invalid_argument);
}

// Each block is XORed with the previous ciphertext block (or the initial
// vector) before it is enciphered, and the chain restarts at every buffer.
TEST(BlowfishTest, CbcChainsBlocksFromTheInitialVector) {
  const std::vector<uint8_t> key = FromHex("0123456789ABCDEF");
  const std::vector<uint8_t> plain = FromHex("00112233445566770011223344556677");

  auto state = Keyed(key);
  std::vector<uint8_t> buffer = plain;
  Encrypt(*state, buffer.data(), int32_t(buffer.size()));

  // Two equal plaintext blocks give different ciphertext blocks.
  EXPECT_NE(ToHex(buffer.data(), 8), ToHex(buffer.data() + 8, 8));

  // Block 0 is the bare cipher; block 1 is the cipher of plain 1 XOR cipher 0.
  auto reference = Keyed(key);
  std::vector<uint8_t> first(plain.begin(), plain.begin() + 8);
  BlowfishEncryptCBC(*reference, first.data());
  std::vector<uint8_t> second(plain.begin() + 8, plain.end());
  for (int i = 0; i < 8; ++i) second[i] ^= first[i];
  BlowfishResetCBC(*reference);
  BlowfishEncryptCBC(*reference, second.data());
  EXPECT_EQ(ToHex(buffer.data(), 16), ToHex(first.data(), 8) + ToHex(second.data(), 8));

  // The same buffer enciphered again gives the same bytes: the chain was reset.
  std::vector<uint8_t> again = plain;
  Encrypt(*state, again.data(), int32_t(again.size()));
  EXPECT_EQ(again, buffer);

  Decrypt(*state, buffer.data(), int32_t(buffer.size()));
  EXPECT_EQ(buffer, plain);
}

TEST(BlowfishTest, GivenInitialVectorStartsEveryChain) {
  const std::vector<uint8_t> key = FromHex("FEDCBA9876543210");
  const std::vector<uint8_t> iv = FromHex("F0E1D2C3B4A59687");
  const std::vector<uint8_t> plain = FromHex("0123456789ABCDEF0123456789ABCDEF");

  auto withVector = Keyed(key, iv.data());
  std::vector<uint8_t> buffer = plain;
  Encrypt(*withVector, buffer.data(), int32_t(buffer.size()));

  // Without a vector the same chain starts from plain XOR vector.
  auto zeroVector = Keyed(key);
  std::vector<uint8_t> expected = plain;
  for (int i = 0; i < 8; ++i) expected[i] ^= iv[i];
  Encrypt(*zeroVector, expected.data(), int32_t(expected.size()));
  EXPECT_EQ(buffer, expected);

  EXPECT_EQ(ToHex(withVector->ChainingValue, 8), ToHex(iv.data(), 8));
  Decrypt(*withVector, buffer.data(), int32_t(buffer.size()));
  EXPECT_EQ(buffer, plain);
}

// Only whole 8-byte blocks are enciphered; the tail stays in clear.
TEST(BlowfishTest, TailShorterThanABlockStaysInClear) {
  auto state = Keyed(FromHex("00112233445566778899AABBCCDDEEFF"));
  struct TCase {
    int32_t Size;
    int32_t Changed;
  };
  const TCase cases[] = {{0, 0}, {1, 0}, {7, 0}, {8, 8}, {15, 8}, {20, 16}, {24, 24}, {-8, 0}};
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Size);
    std::vector<uint8_t> plain(32);
    for (size_t i = 0; i < plain.size(); ++i) plain[i] = uint8_t(0xA0 + i);
    std::vector<uint8_t> buffer = plain;
    Encrypt(*state, buffer.data(), c.Size);
    for (int32_t i = 0; i < 32; i += 8) {
      bool same = std::memcmp(buffer.data() + i, plain.data() + i, 8) == 0;
      EXPECT_EQ(same, i >= c.Changed) << "block at " << i;
    }
    Decrypt(*state, buffer.data(), c.Size);
    EXPECT_EQ(buffer, plain);
  }
}

// A buffer ends its chain even when a block hook throws, so the next buffer
// is not enciphered against a stale chaining value.
TEST(BlowfishTest, CipherBufferResetsAfterEveryBufferAndAfterAThrow) {
  std::vector<int> blocks;
  int resets = 0;
  uint8_t buffer[20] = {};
  CipherBuffer(
      buffer, 20, [&](uint8_t* block) { blocks.push_back(int(block - buffer)); },
      [&] { ++resets; });
  EXPECT_EQ(blocks, (std::vector<int>{0, 8}));
  EXPECT_EQ(resets, 1);

  CipherBuffer(
      buffer, 3, [&](uint8_t*) { FAIL() << "no whole block"; }, [&] { ++resets; });
  EXPECT_EQ(resets, 2);

  blocks.clear();
  EXPECT_THROW(CipherBuffer(
                   buffer, 24,
                   [&](uint8_t* block) {
                     blocks.push_back(int(block - buffer));
                     if (block - buffer == 8) throw std::runtime_error("hook failed");
                   },
                   [&] { ++resets; }),
               std::runtime_error);
  EXPECT_EQ(blocks, (std::vector<int>{0, 8}));
  EXPECT_EQ(resets, 3);
}

}  // namespace
}  // namespace korval
