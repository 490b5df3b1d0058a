/*
 * Hashes a file's bytes, and builds its id from the lossily decoded path and the language name.
 */
#include "spine/parser/source_file.h"

#include "util/siphash.h"
#include "util/utf8_text.h"

namespace ravlet {

std::uint64_t content_hash(std::string_view content) { return siphash13(content); }

FileIdentity SourceFile::new_identity(std::string_view path, Language language, std::uint64_t content_hash) {
  std::string key = decode_utf8_lossy(path);
  // 0xFF, a byte valid UTF-8 never holds, separates the path from the name.
  key += '\xFF';
  key += language_display_name(language);
  key += '\xFF';
  return FileIdentity{std::string(path), siphash13(key), content_hash, language};
}

}  // namespace ravlet
