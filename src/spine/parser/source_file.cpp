#include "spine/parser/source_file.h"

#include <cstring>

#include "util/utf8_text.h"

namespace ravlet {
namespace {

// SipHash-1-3 with both keys zero, over one contiguous buffer.
// TODO: switch to util/siphash.h once it lands on main.
class ZeroKeySipHash13 {
 public:
  static std::uint64_t hash(std::string_view bytes) {
    ZeroKeySipHash13 state;
    std::size_t whole = bytes.size() / 8 * 8;
    for (std::size_t at = 0; at < whole; at += 8) state.compress(load_le(bytes.data() + at, 8));
    std::uint64_t last = static_cast<std::uint64_t>(bytes.size() & 0xFF) << 56;
    last |= load_le(bytes.data() + whole, bytes.size() - whole);
    state.compress(last);
    state.v2_ ^= 0xFF;
    for (int i = 0; i < 3; ++i) state.round();
    return state.v0_ ^ state.v1_ ^ state.v2_ ^ state.v3_;
  }

 private:
  static std::uint64_t rotl(std::uint64_t x, int b) { return (x << b) | (x >> (64 - b)); }

  static std::uint64_t load_le(const char* data, std::size_t count) {
    std::uint64_t value = 0;
    for (std::size_t i = 0; i < count; ++i) value |= static_cast<std::uint64_t>(static_cast<unsigned char>(data[i])) << (8 * i);
    return value;
  }

  void round() {
    v0_ += v1_; v1_ = rotl(v1_, 13); v1_ ^= v0_; v0_ = rotl(v0_, 32);
    v2_ += v3_; v3_ = rotl(v3_, 16); v3_ ^= v2_;
    v0_ += v3_; v3_ = rotl(v3_, 21); v3_ ^= v0_;
    v2_ += v1_; v1_ = rotl(v1_, 17); v1_ ^= v2_; v2_ = rotl(v2_, 32);
  }

  void compress(std::uint64_t word) {
    v3_ ^= word;
    round();
    v0_ ^= word;
  }

  std::uint64_t v0_ = 0x736f6d6570736575ULL;
  std::uint64_t v1_ = 0x646f72616e646f6dULL;
  std::uint64_t v2_ = 0x6c7967656e657261ULL;
  std::uint64_t v3_ = 0x7465646279746573ULL;
};

}  // namespace

std::uint64_t content_hash(std::string_view content) { return ZeroKeySipHash13::hash(content); }

FileIdentity SourceFile::new_identity(std::string_view path, Language language, std::uint64_t content_hash) {
  std::string key = utf8_lossy(path);
  key += '\xFF';
  key += language_display_name(language);
  key += '\xFF';
  return FileIdentity{std::string(path), ZeroKeySipHash13::hash(key), content_hash, language};
}

}  // namespace ravlet
