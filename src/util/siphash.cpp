/*
 * Computes SipHash-1-3. The key seeds four state words, and each full 8-byte little-endian block
 * is mixed in by one round. `finish` then adds a last block holding the leftover bytes and the
 * length, and runs three more rounds. `write` keeps bytes that do not fill a block in `tail_`, so
 * pieces of any size end up forming the same blocks.
 */
#include "util/siphash.h"

#include <bit>
#include <cstring>

namespace ravlet {

namespace {

// One SipRound of additions, rotations and XORs that mixes the four state words into each other.
// `compress` runs it once per block, and `finish` runs it four times.
void sip_round(std::uint64_t& v0, std::uint64_t& v1, std::uint64_t& v2, std::uint64_t& v3) {
  v0 += v1;
  v1 = std::rotl(v1, 13);
  v1 ^= v0;
  v0 = std::rotl(v0, 32);
  v2 += v3;
  v3 = std::rotl(v3, 16);
  v3 ^= v2;
  v0 += v3;
  v3 = std::rotl(v3, 21);
  v3 ^= v0;
  v2 += v1;
  v1 = std::rotl(v1, 17);
  v1 ^= v2;
  v2 = std::rotl(v2, 32);
}

// Treats the first byte as least significant on every host, so stored hashes agree across
// machines.
std::uint64_t load_le(const unsigned char* bytes) {
  if constexpr (std::endian::native == std::endian::little) {
    std::uint64_t value;
    std::memcpy(&value, bytes, sizeof value);
    return value;
  } else {
    std::uint64_t value = 0;
    for (int index = 7; index >= 0; --index) value = (value << 8) | bytes[index];
    return value;
  }
}

}  // namespace

SipHasher13::SipHasher13(std::uint64_t key0, std::uint64_t key1)
    : v0_(key0 ^ 0x736f6d6570736575ULL),
      v1_(key1 ^ 0x646f72616e646f6dULL),
      v2_(key0 ^ 0x6c7967656e657261ULL),
      v3_(key1 ^ 0x7465646279746573ULL) {}

void SipHasher13::compress(std::uint64_t block) {
  v3_ ^= block;
  sip_round(v0_, v1_, v2_, v3_);
  v0_ ^= block;
}

void SipHasher13::write(const void* data, std::size_t size) {
  const auto* bytes = static_cast<const unsigned char*>(data);
  total_size_ += size;
  // For example, after 3 bytes a write of 6 adds 5 to complete the block, compresses it, and
  // leaves 1 byte pending.
  if (tail_size_ > 0) {
    while (size > 0 && tail_size_ < 8) {
      tail_ |= std::uint64_t{*bytes++} << (8 * tail_size_++);
      --size;
    }
    if (tail_size_ < 8) return;
    compress(tail_);
    tail_ = 0;
    tail_size_ = 0;
  }
  for (; size >= 8; bytes += 8, size -= 8) compress(load_le(bytes));
  for (; size > 0; --size) tail_ |= std::uint64_t{*bytes++} << (8 * tail_size_++);
}

void SipHasher13::write_u64_le(std::uint64_t value) {
  unsigned char bytes[8];
  for (unsigned char& byte : bytes) {
    byte = static_cast<unsigned char>(value);
    value >>= 8;
  }
  write(bytes, sizeof bytes);
}

std::uint64_t SipHasher13::finish() const {
  std::uint64_t v0 = v0_, v1 = v1_, v2 = v2_, v3 = v3_;
  // For example, after 13 bytes the tail holds 5 bytes and the top byte is 13. After 256 bytes the
  // top byte wraps to 0.
  const std::uint64_t last = ((total_size_ & 0xff) << 56) | tail_;
  v3 ^= last;
  sip_round(v0, v1, v2, v3);
  v0 ^= last;
  v2 ^= 0xff;
  for (int round = 0; round < 3; ++round) sip_round(v0, v1, v2, v3);
  return v0 ^ v1 ^ v2 ^ v3;
}

std::uint64_t siphash13(std::string_view bytes, std::uint64_t key0, std::uint64_t key1) {
  SipHasher13 hasher(key0, key1);
  hasher.write(bytes);
  return hasher.finish();
}

}  // namespace ravlet
