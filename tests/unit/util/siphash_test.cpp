/*
 * Tests the SipHash-1-3 code against a plain second implementation that takes the compression and
 * finalization round counts as parameters. The reference is first held to known 2-4 outputs. Then
 * siphash13 and the reference, run at 1-3, are both checked against fixed values. Last,
 * SipHasher13 is fed random messages and keys in random pieces and must match the reference.
 */
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "util/siphash.h"

namespace ravlet {
namespace {

// A deliberately plain second implementation, written from the algorithm's description: pad the
// whole message first, then run the words through, with the round counts as parameters.
std::uint64_t reference_siphash(const std::vector<std::uint8_t>& message, std::uint64_t key0, std::uint64_t key1,
                                int compression_rounds, int finalization_rounds) {
  // Rotates left by b bits. Here b is always 13, 16, 17, 21 or 32, so the 64 - b shift stays in
  // range.
  const auto rotate = [](std::uint64_t x, int b) { return (x << b) | (x >> (64 - b)); };
  std::uint64_t v[4] = {key0 ^ 0x736f6d6570736575ULL, key1 ^ 0x646f72616e646f6dULL, key0 ^ 0x6c7967656e657261ULL,
                        key1 ^ 0x7465646279746573ULL};
  const auto round = [&] {
    v[0] += v[1]; v[1] = rotate(v[1], 13); v[1] ^= v[0]; v[0] = rotate(v[0], 32);
    v[2] += v[3]; v[3] = rotate(v[3], 16); v[3] ^= v[2];
    v[0] += v[3]; v[3] = rotate(v[3], 21); v[3] ^= v[0];
    v[2] += v[1]; v[1] = rotate(v[1], 17); v[1] ^= v[2]; v[2] = rotate(v[2], 32);
  };
  // Padding adds zeros until the length is one short of a multiple of 8, then appends the message
  // length's low byte. For example, 3 bytes become the 3 bytes, 4 zeros and a final byte 3, which
  // is one word. An empty message still yields one word.
  std::vector<std::uint8_t> padded = message;
  while (padded.size() % 8 != 7) padded.push_back(0);
  padded.push_back(static_cast<std::uint8_t>(message.size()));
  for (std::size_t offset = 0; offset < padded.size(); offset += 8) {
    std::uint64_t word = 0;
    // Each word is read little-endian: byte k goes to bits 8k to 8k+7.
    for (int k = 0; k < 8; ++k) word |= std::uint64_t{padded[offset + k]} << (8 * k);
    v[3] ^= word;
    for (int r = 0; r < compression_rounds; ++r) round();
    v[0] ^= word;
  }
  // Finalization flips the low byte of v[2], runs the finalization rounds and then XORs all four
  // lanes together.
  v[2] ^= 0xff;
  for (int r = 0; r < finalization_rounds; ++r) round();
  return v[0] ^ v[1] ^ v[2] ^ v[3];
}

std::vector<std::uint8_t> counting_bytes(std::size_t size) {
  std::vector<std::uint8_t> bytes(size);
  for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<std::uint8_t>(i);
  return bytes;
}

// Keeps the reference honest: the published 2-4 vectors (key 00..0f, message 00..n-1).
TEST(SipHashTest, ReferenceReproducesPublishedTwoFourVectors) {
  const std::uint64_t key0 = 0x0706050403020100ULL, key1 = 0x0f0e0d0c0b0a0908ULL;
  const std::uint64_t expected[] = {0x726fdb47dd0e0e31ULL, 0x74f839c593dc67fdULL, 0x0d6c8009d9a94f5aULL,
                                    0x85676696d7fb7e2dULL, 0xcf2794e0277187b7ULL, 0x18765564cd99a68dULL,
                                    0xcbc9466e58fee3ceULL, 0xab0200f58b01d137ULL, 0x93f5f5799a932462ULL,
                                    0x9e0082df0ba9e4b0ULL};
  for (std::size_t size = 0; size < std::size(expected); ++size) {
    EXPECT_EQ(reference_siphash(counting_bytes(size), key0, key1, 2, 4), expected[size]) << size;
  }
}

TEST(SipHashTest, KnownOneThreeValuesWithZeroKeys) {
  const struct {
    std::string message;
    std::uint64_t expected;
  } cases[] = {
      {"a", 0x407448d2b89b1813ULL},
      {"abc", 0xc03bc3a0042630f2ULL},
      {"abcdefg", 0x6db12aae9070f506ULL},
      {"abcdefgh", 0x3f7b849c0b8e35eaULL},
      {"abcdefghi", 0xf89b34a3d11eb6e5ULL},
      {"a\xff" "bc\xff", 0x6752b020134185f3ULL},
      {"The quick brown fox jumps over the lazy dog", 0x8df676d3d00c451eULL},
  };
  for (const auto& row : cases) {
    EXPECT_EQ(siphash13(row.message), row.expected) << row.message;
    const std::vector<std::uint8_t> bytes(row.message.begin(), row.message.end());
    EXPECT_EQ(reference_siphash(bytes, 0, 0, 1, 3), row.expected) << row.message;
  }
  // Uses sizes on both sides of the 8-byte word boundary, plus a multi-word size. Each message is
  // counting bytes hashed with zero keys.
  const std::uint64_t counting[][2] = {
      {15, 0xf30eb725bb91c9eaULL}, {16, 0x8972188433a5c5b7ULL}, {17, 0x4883c49a2c009c1dULL}, {64, 0x75e05fd5bbc870c6ULL}};
  for (const auto& [size, expected] : counting) {
    const std::vector<std::uint8_t> bytes = counting_bytes(size);
    EXPECT_EQ(siphash13(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size())), expected) << size;
  }
}

// Random messages, keys and ways of cutting the message into writes.
TEST(SipHashTest, StreamingMatchesReferenceWhateverTheSplit) {
  std::mt19937_64 random(20240917);
  for (int trial = 0; trial < 500; ++trial) {
    const std::size_t size = random() % 300;
    std::vector<std::uint8_t> message(size);
    for (std::uint8_t& byte : message) byte = static_cast<std::uint8_t>(random());
    // Every third trial keeps both keys zero, and the other trials draw random keys.
    const std::uint64_t key0 = trial % 3 == 0 ? 0 : random();
    const std::uint64_t key1 = trial % 3 == 0 ? 0 : random();

    SipHasher13 hasher(key0, key1);
    for (std::size_t offset = 0; offset < size;) {
      // A piece is 0 to 19 bytes, clipped to what remains. A zero-length piece leaves offset
      // unchanged, so the loop simply draws again. Pieces often end in the middle of a word.
      const std::size_t piece = std::min<std::size_t>(size - offset, random() % 20);
      // On even trials, single bytes go through write_byte, so that entry point is also tested in
      // the middle of a stream.
      if (piece == 1 && trial % 2 == 0) {
        hasher.write_byte(message[offset]);
      } else {
        hasher.write(message.data() + offset, piece);
      }
      offset += piece;
    }
    EXPECT_EQ(hasher.finish(), reference_siphash(message, key0, key1, 1, 3)) << "trial " << trial;
  }
}

TEST(SipHashTest, FinishLeavesTheHasherUsableAndWordsAreLittleEndian) {
  SipHasher13 hasher;
  // finish on a fresh hasher equals the hash of the empty message. Each later write continues the
  // same stream, so finish must not consume the state.
  EXPECT_EQ(hasher.finish(), reference_siphash({}, 0, 0, 1, 3));
  hasher.write("ab");
  EXPECT_EQ(hasher.finish(), siphash13("ab"));
  // write_u64_le appends the eight bytes least significant first, which is why it matches the
  // bytes 01 through 08 in order.
  hasher.write_u64_le(0x0807060504030201ULL);
  EXPECT_EQ(hasher.finish(), siphash13("ab\x01\x02\x03\x04\x05\x06\x07\x08"));
}

}  // namespace
}  // namespace ravlet
