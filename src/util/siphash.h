#pragma once
// SipHash-1-3 with a 128-bit key and a 64-bit result. With the default zero key its values are
// fixed across runs and machines, so they may be stored (finding fingerprints, content hashes).

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace ravlet {

// Streaming form: write bytes in any pieces, then `finish`. Splitting the input differently
// never changes the result.
class SipHasher13 {
 public:
  explicit SipHasher13(std::uint64_t key0 = 0, std::uint64_t key1 = 0);

  void write(const void* data, std::size_t size);
  void write(std::string_view bytes) { write(bytes.data(), bytes.size()); }
  void write_byte(std::uint8_t byte) { write(&byte, 1); }
  // Eight bytes, least significant first.
  void write_u64_le(std::uint64_t value);

  // The hash of everything written so far; the hasher stays usable.
  std::uint64_t finish() const;

 private:
  void compress(std::uint64_t block);

  std::uint64_t v0_, v1_, v2_, v3_;
  std::uint64_t tail_ = 0;        // pending bytes, little-endian, fewer than 8
  std::size_t tail_size_ = 0;
  std::uint64_t total_size_ = 0;  // only its low byte enters the hash
};

std::uint64_t siphash13(std::string_view bytes, std::uint64_t key0 = 0, std::uint64_t key1 = 0);

}  // namespace ravlet
