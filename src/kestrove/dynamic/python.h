#pragma once
// Imports made by a call at run time (importlib.import_module, __import__), worked out
// statically as far as the file allows.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "profiles/import_record.h"

namespace ravlet {

class SourceParser;

struct DynamicImportFindings {
  std::vector<ImportRecord> imports;  // names known in full
  std::vector<std::string> patterns;  // names known in part; "*" stands for any text
  std::uint64_t unresolved = 0;       // calls whose name could not be worked out
};

struct FileDynamicImports {
  std::string path;
  std::vector<ImportRecord> imports;
  std::vector<std::string> patterns;
  std::uint64_t unresolved = 0;
};

// Nothing for a file that cannot be read, is not a ".py" file, or holds no such call.
std::optional<FileDynamicImports> scan_file_for_dynamic_imports(const std::string& path);
// The same for a file already read as UTF-8 text, parsed with `parser`.
std::optional<FileDynamicImports> scan_text_for_dynamic_imports(const std::string& path, std::string_view text,
                                                                SourceParser& parser);

// Nothing when the text holds no such call or does not parse into a tree; the parser tells
// whether that was for want of memory (SourceParser::take_memory_stop).
std::optional<DynamicImportFindings> scan_python_dynamic_imports(std::string_view text, std::string_view stem,
                                                                 SourceParser& parser);

// Each "{...}" placeholder becomes "*"; an unclosed one swallows the rest.
std::string placeholders_to_wildcards(std::string_view text);

}  // namespace ravlet
