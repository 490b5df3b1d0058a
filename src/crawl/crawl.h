#pragma once
// The source crawl: every source file under a root that the ignore rules, the hidden-entry rule,
// the generated-file check and the exclude globs leave, in path order, with the problems met
// on the way as diagnostics instead of failures.

#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "crawl/directory_walk.h"
#include "findings/diagnostic.h"
#include "util/error.h"
#include "util/glob.h"

namespace ravlet {

struct CrawlResult {
  std::vector<std::string> files;  // the root as given joined with the relative path
  std::vector<Diagnostic> errors;  // all of stage discover
  // With CrawlTexts::keep, one entry per file: its whole text when the generated-file check read
  // it (profiles/registry.h). Empty otherwise.
  std::vector<std::optional<std::string>> texts;
  // Compiled modules beside the sources (profiles/registry.h), in path order: what imports of
  // them name, known from their names alone.
  std::vector<std::string> compiled_modules;
};

// Whether the crawl keeps the texts the generated-file check reads, for a scan that would read
// every source up front anyway.
enum class CrawlTexts { drop, keep };

// Sources: files whose extension a language profile claims (".py" and ".pyi"). Exclude globs are
// matched against each path relative to the root, so the folders a project happens to live in
// never exclude it.
Expected<CrawlResult> crawl_sources(const std::string& root, const GlobSet& excludes,
                                    const WalkOptions& walk_options = {}, CrawlTexts texts = CrawlTexts::drop);

// What the crawls of one call found each file to be: a call that crawls folders nested in one
// another reads a file for the generated-file check once. The crawl's threads share it.
class CheckedSources {
 public:
  // Whether `path` is a source (`is_language_source`); only the first ask reads the file, and
  // only it fills `text`.
  bool is_source(const std::string& path, std::optional<std::string>* text);

 private:
  std::mutex mutex_;
  std::unordered_map<std::string, bool> checked_;
};

// The same, with the checks an earlier crawl of the call made.
Expected<CrawlResult> crawl_sources(const std::string& root, const GlobSet& excludes, const WalkOptions& walk_options,
                                    CrawlTexts texts, CheckedSources& checked);

// Supported sources (".py" only, not stubs) and every "package.json".
Expected<CrawlResult> crawl_sources_with_manifests(const std::string& root, const GlobSet& excludes,
                                                   const WalkOptions& walk_options = {});

// A language source (profiles/registry.h) with its profile's first extension (".py") only.
bool is_supported_source(const std::string& path);

Diagnostic diagnostic_from_walk_error(const WalkError& error);
// The first path a walk error carries, searched depth first.
std::optional<std::string> first_walk_error_path(const WalkError& error);

}  // namespace ravlet
