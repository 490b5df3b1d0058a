#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "findings/language.h"
#include "profiles/source_facts.h"

namespace ravlet {

// A source whose text has been read and hashed.
struct SourceFingerprint {
  std::string path;     // as crawled
  std::string content;  // the whole file, valid UTF-8
  std::uint64_t content_hash = 0;
};

// Who a file is: `id` depends on the path and language only, so it survives edits.
struct FileIdentity {
  std::string path;
  std::uint64_t id = 0;
  std::uint64_t content_hash = 0;
  Language language = Language::Python;
  friend bool operator==(const FileIdentity&, const FileIdentity&) = default;
};

// One parsed file: the unit every analysis consumes.
struct SourceFile {
  std::string path;
  FileIdentity identity;
  // Never changed after creation, so the analysis cache and a scan may hold the same facts.
  std::shared_ptr<const SourceFacts> facts;
  // 0 for an empty file, else line feeds plus one.
  std::uint32_t line_count = 0;
  Language language = Language::Python;

  static FileIdentity new_identity(std::string_view path, Language language, std::uint64_t content_hash);
};

// Keyless hash of a file's exact bytes; stable across runs and processes.
std::uint64_t content_hash(std::string_view content);

}  // namespace ravlet
