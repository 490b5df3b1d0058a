/*
 * Drops the files that match `exclude`, splits the rest by language, and then runs two searches
 * side by side: the token clone search once per language group, and the class-shape search once
 * over all the kept files. Each language's token search sees only that language's files. The
 * results are joined, token groups in language-group order followed by shape groups, and then
 * ranked.
 */
#include "pilk/duplication/duplication.h"

#include <algorithm>
#include <iterator>

#include <tbb/parallel_for.h>
#include <tbb/parallel_invoke.h>

#include "findings/language.h"
#include "pilk/duplication/class_shapes.h"
#include "pilk/duplication/token_clones.h"
#include "util/rooted_globs.h"

namespace ravlet {

std::vector<std::vector<const SourceFile*>> group_files_by_language(const std::vector<const SourceFile*>& files) {
  // There is one slot per entry of kAllLanguages, indexed by the language's numeric value. Erasing
  // the empty slots means a returned index no longer equals the language value.
  std::vector<std::vector<const SourceFile*>> by_language(std::size(kAllLanguages));
  for (const SourceFile* file : files) by_language[static_cast<std::size_t>(file->language)].push_back(file);
  std::erase_if(by_language, [](const std::vector<const SourceFile*>& group) { return group.empty(); });
  return by_language;
}

void rank_clone_groups(std::vector<CloneGroup>& groups) {
  std::stable_sort(groups.begin(), groups.end(), [](const CloneGroup& left, const CloneGroup& right) {
    if (left.action != right.action) return left.action < right.action;
    // For example, 3 occurrences of 50 tokens (150) rank above 2 occurrences of 60 tokens (120).
    // The stable sort keeps ties in their joined order.
    const std::uint64_t left_weight = left.occurrences.size() * left.token_length;
    const std::uint64_t right_weight = right.occurrences.size() * right.token_length;
    return left_weight > right_weight;
  });
}

std::vector<CloneGroup> detect_duplication(const std::vector<SourceFile>& files, const Duplication& settings,
                                           const RootedGlobs& exclude, platform::WordArrayPool* word_arrays) {
  // A threshold of 0 returns before any file is filtered or grouped.
  if (files.empty() || settings.threshold == 0) return {};

  std::vector<const SourceFile*> kept;
  kept.reserve(files.size());
  for (const SourceFile& file : files) {
    if (!exclude.is_match(file.path)) kept.push_back(&file);
  }
  const std::vector<std::vector<const SourceFile*>> languages = group_files_by_language(kept);

  std::vector<std::vector<CloneGroup>> token_groups(languages.size());
  std::vector<CloneGroup> shape_groups;
  // The two branches write to separate outputs: each language's own slot in `token_groups`, and
  // `shape_groups`. So they need no locking.
  tbb::parallel_invoke(
      [&] {
        tbb::parallel_for(std::size_t{0}, languages.size(), [&](std::size_t language) {
          token_groups[language] = duplication::detect_token_clones(languages[language], settings, word_arrays);
        });
      },
      [&] {
        shape_groups = duplication::detect_class_shape_duplicates(kept, settings.class_name_duplicates,
                                                                  settings.class_property_overlap_min);
      });

  std::vector<CloneGroup> groups;
  for (std::vector<CloneGroup>& list : token_groups) {
    groups.insert(groups.end(), std::make_move_iterator(list.begin()), std::make_move_iterator(list.end()));
  }
  groups.insert(groups.end(), std::make_move_iterator(shape_groups.begin()), std::make_move_iterator(shape_groups.end()));
  rank_clone_groups(groups);
  return groups;
}

}  // namespace ravlet
