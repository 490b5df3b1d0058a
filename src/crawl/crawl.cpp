#include "crawl/crawl.h"

#include <algorithm>
#include <deque>
#include <memory>
#include <mutex>

#include <fmt/core.h>

#include "platform/dir.h"
#include "profiles/registry.h"
#include "util/glob.h"
#include "util/path_components.h"
#include "util/path_order.h"

namespace ravlet {
namespace {

using platform::FileType;

constexpr std::string_view kManifestName = "package.json";

enum class Acceptance { sources, sources_and_manifests };

bool has_source_extension(std::string_view path) { return profile_for_path(path) != nullptr; }

// A language's first extension names its modules; the others (Python's stubs) only describe them.
bool has_module_extension(std::string_view path) {
  const CompiledProfile* profile = profile_for_path(path);
  return profile && path_extension(path) == profile->descriptor.extensions.front();
}

bool is_manifest(std::string_view path) { return final_component(path) == kManifestName; }

// The part of the acceptance test that needs no read of the file.
bool name_may_pass(Acceptance acceptance, std::string_view path) {
  if (acceptance == Acceptance::sources) return has_source_extension(path);
  return has_module_extension(path) || is_manifest(path);
}

bool accepts(Acceptance acceptance, const std::string& path, std::optional<std::string>* text,
             CheckedSources* checked) {
  if (acceptance == Acceptance::sources) {
    return checked != nullptr ? checked->is_source(path, text) : is_language_source(path, text);
  }
  return is_supported_source(path) || is_manifest(path);
}

// The excludes that take a whole folder ("**/node_modules/**", "gen2/**"). Such a pattern matches
// one name below a folder exactly when it matches every path below it.
struct FolderExcludes {
  explicit FolderExcludes(const GlobSet& excludes) {
    std::vector<Glob> folder_globs;
    for (const Glob& glob : excludes.globs()) {
      if (glob.pattern().ends_with("/**")) folder_globs.push_back(glob);
    }
    if (Expected<GlobSet> built = GlobSet::build(std::move(folder_globs))) globs = std::move(*built);
  }

  bool cover(std::string_view folder) const {
    if (globs.empty()) return false;
    std::string below(folder);
    below += "/x";
    return globs.is_match(below);
  }

  GlobSet globs;
};

struct CrawlSink {
  std::vector<std::string> files;
  std::vector<Diagnostic> errors;
  std::vector<std::optional<std::string>> texts;  // beside `files`, when kept
  std::vector<std::string> compiled_modules;
};

class CrawlVisitor final : public WalkVisitor {
 public:
  CrawlVisitor(CrawlSink& sink, std::string_view root, const GlobSet& excludes, const FolderExcludes& folder_excludes,
               Acceptance acceptance, CrawlTexts texts, CheckedSources* checked)
      : sink_(sink),
        root_(root),
        excludes_(excludes),
        folder_excludes_(folder_excludes),
        acceptance_(acceptance),
        keep_texts_(texts == CrawlTexts::keep),
        checked_(checked) {}

  void visit(const WalkEntry& entry) override {
    FileType type = entry.type;
    if (type == FileType::unknown || type == FileType::directory) return;
    std::string path(entry.path);
    const bool is_link = type == FileType::symlink;
    if (is_link) {
      // What is excluded is never ours to read, nor to report on, whatever a link points at.
      if (is_excluded(path)) return;
      auto target = platform::file_type(path, true);
      if (!target) {
        // It may have been a folder, and an excluded folder is not ours to report on either.
        if (folder_excludes_.cover(path_within_root(path, root_))) return;
        sink_.errors.push_back(Diagnostic{Stage::discover, path,
                                          fmt::format("unreadable symlink: {}", target.error().chain())});
        return;
      }
      // Only links to regular files count; a link to a directory is never descended.
      if (*target != FileType::regular) return;
      type = FileType::regular;
    }
    if (!name_may_pass(acceptance_, path)) {
      if (type == FileType::regular && compiled_module_source_path(path) && (is_link || !is_excluded(path))) {
        sink_.compiled_modules.push_back(std::move(path));
      }
      return;
    }
    // Tested before the generated-file check, which would read the file for nothing.
    if (!is_link && is_excluded(path)) return;
    if (type != FileType::regular) {
      // Reading a named pipe or a device could block or never end.
      sink_.errors.push_back(Diagnostic{Stage::discover, path, platform::skipped_file_message(type)});
      return;
    }
    std::optional<std::string> text;
    if (!accepts(acceptance_, path, keep_texts_ ? &text : nullptr, checked_)) return;
    sink_.files.push_back(std::move(path));
    if (keep_texts_) sink_.texts.push_back(std::move(text));
  }

  void visit_error(WalkError error) override { sink_.errors.push_back(diagnostic_from_walk_error(error)); }

 private:
  // Only the path below the root: the folders above it must not decide what is excluded.
  bool is_excluded(std::string_view path) const { return excludes_.is_match(path_within_root(path, root_)); }

  CrawlSink& sink_;
  std::string_view root_;
  const GlobSet& excludes_;
  const FolderExcludes& folder_excludes_;
  Acceptance acceptance_;
  bool keep_texts_;
  CheckedSources* checked_;
};

bool diagnostic_less(const Diagnostic& left, const Diagnostic& right) {
  if (left.file.has_value() != right.file.has_value()) return !left.file.has_value();
  if (left.file) {
    auto order = compare_paths(*left.file, *right.file);
    if (order != 0) return order < 0;
  }
  return left.message < right.message;
}

// Sorts the files into path order and their texts with them.
void sort_files_with_texts(CrawlResult& result) {
  std::vector<std::size_t> order(result.files.size());
  for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
  std::stable_sort(order.begin(), order.end(),
                   [&](std::size_t a, std::size_t b) { return PathOrder{}(result.files[a], result.files[b]); });
  std::vector<std::string> files;
  std::vector<std::optional<std::string>> texts;
  files.reserve(order.size());
  texts.reserve(order.size());
  for (std::size_t index : order) {
    files.push_back(std::move(result.files[index]));
    texts.push_back(std::move(result.texts[index]));
  }
  result.files = std::move(files);
  result.texts = std::move(texts);
}

Expected<CrawlResult> crawl(const std::string& root, const GlobSet& excludes, Acceptance acceptance,
                            const WalkOptions& walk_options, CrawlTexts texts, CheckedSources* checked) {
  if (!platform::file_type(root, true)) return Error::format("path does not exist: {}", root);

  // One sink per worker thread; the lock is taken only when a thread meets its first entry.
  std::mutex sinks_mutex;
  std::deque<CrawlSink> sinks;
  const FolderExcludes folder_excludes(excludes);
  walk_tree(root, walk_options, [&]() -> std::unique_ptr<WalkVisitor> {
    std::lock_guard lock(sinks_mutex);
    return std::make_unique<CrawlVisitor>(sinks.emplace_back(), root, excludes, folder_excludes, acceptance, texts,
                                          checked);
  });

  CrawlResult result;
  for (CrawlSink& sink : sinks) {
    std::move(sink.files.begin(), sink.files.end(), std::back_inserter(result.files));
    std::move(sink.errors.begin(), sink.errors.end(), std::back_inserter(result.errors));
    std::move(sink.texts.begin(), sink.texts.end(), std::back_inserter(result.texts));
    std::move(sink.compiled_modules.begin(), sink.compiled_modules.end(),
              std::back_inserter(result.compiled_modules));
  }
  std::sort(result.compiled_modules.begin(), result.compiled_modules.end(), PathOrder{});
  if (texts == CrawlTexts::keep) {
    sort_files_with_texts(result);
  } else {
    std::stable_sort(result.files.begin(), result.files.end(), PathOrder{});
  }
  std::stable_sort(result.errors.begin(), result.errors.end(), diagnostic_less);
  return result;
}

}  // namespace

Expected<CrawlResult> crawl_sources(const std::string& root, const GlobSet& excludes, const WalkOptions& walk_options,
                                    CrawlTexts texts) {
  return crawl(root, excludes, Acceptance::sources, walk_options, texts, nullptr);
}

bool CheckedSources::is_source(const std::string& path, std::optional<std::string>* text) {
  {
    std::lock_guard lock(mutex_);
    if (auto known = checked_.find(path); known != checked_.end()) return known->second;
  }
  // Read outside the lock: the crawl's threads check their files side by side.
  const bool source = is_language_source(path, text);
  std::lock_guard lock(mutex_);
  checked_.emplace(path, source);
  return source;
}

Expected<CrawlResult> crawl_sources(const std::string& root, const GlobSet& excludes, const WalkOptions& walk_options,
                                    CrawlTexts texts, CheckedSources& checked) {
  return crawl(root, excludes, Acceptance::sources, walk_options, texts, &checked);
}

Expected<CrawlResult> crawl_sources_with_manifests(const std::string& root, const GlobSet& excludes,
                                                   const WalkOptions& walk_options) {
  return crawl(root, excludes, Acceptance::sources_and_manifests, walk_options, CrawlTexts::drop, nullptr);
}

bool is_supported_source(const std::string& path) { return has_module_extension(path) && is_language_source(path); }

Diagnostic diagnostic_from_walk_error(const WalkError& error) {
  return Diagnostic{Stage::discover, first_walk_error_path(error), error.display()};
}

std::optional<std::string> first_walk_error_path(const WalkError& error) {
  switch (error.kind()) {
    case WalkError::Kind::partial:
      for (const WalkError& member : error.inner()) {
        if (auto path = first_walk_error_path(member)) return path;
      }
      return std::nullopt;
    case WalkError::Kind::with_line_number:
    case WalkError::Kind::with_depth:
      return first_walk_error_path(error.inner().front());
    case WalkError::Kind::with_path:
    case WalkError::Kind::loop:
      return error.path();
    case WalkError::Kind::io:
    case WalkError::Kind::glob:
      break;
  }
  return std::nullopt;
}

}  // namespace ravlet
