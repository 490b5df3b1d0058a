/*
 * Implements the sorted text list, the attribute map keyed by object text, and the names Python
 * gives nested definitions. TextList gathers texts unsorted and can be searched by binary search
 * only after seal. ObjectAttributes keys its entries by views into the walk's source until
 * keep_texts copies the covered bytes into one owned buffer and repoints every key; its copy
 * constructor repoints keys into the copy's own buffer in the same way. qualified_name climbs the
 * enclosing chain of a function or class and joins the names, outermost first.
 */
#include "profiles/source_facts.h"

#include <algorithm>
#include <cstring>
#include <vector>

namespace ravlet {

void TextList::seal() {
  std::sort(texts_.begin(), texts_.end());
  texts_.erase(std::unique(texts_.begin(), texts_.end()), texts_.end());
  texts_.shrink_to_fit();
}

// lower_bound assumes sorted order, so a search before seal can miss a text that is present.
bool TextList::contains(std::string_view text) const {
  auto found = std::lower_bound(texts_.begin(), texts_.end(), text,
                                [](const std::string& kept, std::string_view wanted) { return kept < wanted; });
  return found != texts_.end() && *found == text;
}

// Copied keys still view the other map's buffer. Each key that lies in that buffer is moved to the
// same offset in the fresh copy, while keys still viewing the source are left alone. The bytes are
// equal, so the hash still holds.
ObjectAttributes::ObjectAttributes(const ObjectAttributes& other) : entries_(other.entries_), kept_size_(other.kept_size_) {
  if (!other.kept_) return;
  kept_ = std::make_unique_for_overwrite<char[]>(kept_size_);
  std::memcpy(kept_.get(), other.kept_.get(), kept_size_);
  for (const auto& entry : entries_) {
    if (!other.is_kept(entry.first.text)) continue;
    entry.first.text = std::string_view(kept_.get() + (entry.first.text.data() - other.kept_.get()), entry.first.text.size());
  }
}

ObjectAttributes& ObjectAttributes::operator=(const ObjectAttributes& other) {
  if (this != &other) *this = ObjectAttributes(other);
  return *this;
}

void ObjectAttributes::insert(std::string_view object, std::string_view attribute) {
  auto found = entries_.find(object);
  if (found == entries_.end()) found = entries_.emplace(Key{object}, TextSet{}).first;
  insert_text(found->second, attribute);
}

const TextSet* ObjectAttributes::find(std::string_view object) const {
  auto found = entries_.find(object);
  return found == entries_.end() ? nullptr : &found->second;
}

bool ObjectAttributes::is_kept(std::string_view text) const {
  // std::less gives a total order on pointers, so testing a view into an unrelated buffer is well
  // defined; with no buffer, nothing is kept.
  std::less<const char*> before;
  const char* start = kept_.get();
  return kept_ && !before(text.data(), start) && before(text.data(), start + kept_size_);
}

void ObjectAttributes::keep_texts() {
  std::vector<const Key*> keys;
  keys.reserve(entries_.size());
  for (const auto& entry : entries_) {
    if (!entry.first.text.empty()) keys.push_back(&entry.first);
  }
  // Texts that overlap lie in one buffer (the source, or an earlier copy), so after sorting by
  // where they start each one either lies within the span of the one before or opens a new span.
  std::less<const char*> before;
  std::sort(keys.begin(), keys.end(), [&](const Key* a, const Key* b) {
    if (a->text.data() != b->text.data()) return before(a->text.data(), b->text.data());
    // On a shared start the longer text comes first, so it opens the span and the shorter one
    // falls inside it.
    return a->text.size() > b->text.size();
  });
  struct Span {
    const char* start;
    const char* end;
    std::size_t offset;  // in the new copy
  };
  std::vector<Span> spans;
  std::vector<std::size_t> span_of_key(keys.size());
  std::size_t total = 0;
  for (std::size_t index = 0; index < keys.size(); ++index) {
    const char* start = keys[index]->text.data();
    const char* end = start + keys[index]->text.size();
    // Example: keys a.b.c and a.b at one start, plus x elsewhere, sort as a.b.c, a.b, x. The first
    // opens a span of 5 bytes at offset 0, a.b lies inside it, and x opens a second span at offset
    // 5, so total ends at 6. A text that starts exactly at a span's end opens a new span.
    if (spans.empty() || !before(start, spans.back().end)) {
      if (!spans.empty()) total += static_cast<std::size_t>(spans.back().end - spans.back().start);
      spans.push_back(Span{start, end, total});
    } else if (before(spans.back().end, end)) {
      spans.back().end = end;
    }
    span_of_key[index] = spans.size() - 1;
  }
  if (!spans.empty()) total += static_cast<std::size_t>(spans.back().end - spans.back().start);

  // With no texts, or only empty ones, nothing is allocated, and is_kept returns false for every
  // view.
  auto kept = total == 0 ? nullptr : std::make_unique_for_overwrite<char[]>(total);
  for (const Span& span : spans) {
    std::memcpy(kept.get() + span.offset, span.start, static_cast<std::size_t>(span.end - span.start));
  }
  for (std::size_t index = 0; index < keys.size(); ++index) {
    const Span& span = spans[span_of_key[index]];
    std::string_view& text = keys[index]->text;
    // Each key keeps its place within its span: new start = buffer + span offset + (old start -
    // span start).
    text = std::string_view(kept.get() + span.offset + (text.data() - span.start), text.size());
  }
  // The old buffer is released only after its bytes are copied and every key is repointed, because
  // keys may have viewed it since an earlier call.
  kept_ = std::move(kept);
  kept_size_ = total;
}

namespace {

// Python's own words: a definition whose name cannot be read stands as the walk's scopes do.
constexpr std::string_view kUnreadableName = "<anon>";
constexpr std::string_view kLocals = "<locals>";

std::string_view readable_name(const std::string& name) { return name.empty() ? kUnreadableName : name; }

// Example: inner defined in outer gives the parts inner, <locals>, outer, joined in reverse as
// outer.<locals>.inner; a method __init__ of class Order gives Order.__init__. An index past the
// lists stops the climb, leaving the name only partly qualified.
std::string qualify(const SourceFacts& facts, std::string_view own, EnclosingDefinition enclosing) {
  if (enclosing.kind == EnclosingDefinition::Kind::none) return std::string(own);
  std::vector<std::string_view> parts{own};
  // Each step goes to an earlier entry, so the walk ends; the bound guards facts made by hand.
  std::size_t steps = facts.functions.size() + facts.classes.size();
  while (enclosing.kind != EnclosingDefinition::Kind::none && steps-- > 0) {
    if (enclosing.kind == EnclosingDefinition::Kind::function) {
      if (enclosing.index >= facts.functions.size()) break;
      const FunctionFacts& function = facts.functions[enclosing.index];
      parts.push_back(kLocals);
      parts.push_back(readable_name(function.name));
      enclosing = function.enclosing;
    } else {
      if (enclosing.index >= facts.classes.size()) break;
      const ClassFacts& class_facts = facts.classes[enclosing.index];
      parts.push_back(readable_name(class_facts.name));
      enclosing = class_facts.enclosing;
    }
  }
  std::string joined;
  for (auto part = parts.rbegin(); part != parts.rend(); ++part) {
    if (!joined.empty()) joined += '.';
    joined += *part;
  }
  return joined;
}

}  // namespace

std::string qualified_name(const SourceFacts& facts, const FunctionFacts& function) {
  return qualify(facts, function.name, function.enclosing);
}

std::string qualified_name(const SourceFacts& facts, const ClassFacts& class_facts) {
  return qualify(facts, class_facts.name, class_facts.enclosing);
}

}  // namespace ravlet
