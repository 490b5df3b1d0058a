// Where the facts' memory goes: parses a corpus the way the scan does (every fact, token stream
// included) and adds up, per family of facts, the heap bytes they keep once the parse is done.
// An estimate: capacities are counted, and each heap block is rounded the way glibc's malloc
// rounds it; hash nodes assume a cached hash.
//
//   facts_census <root>
#include <algorithm>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "config/config.h"
#include "crawl/crawl.h"
#include "spine/parser/parse_driver.h"

namespace {

using namespace ravlet;

// A heap block of `bytes`, with the allocator's header and rounding.
std::size_t chunk(std::size_t bytes) {
  // Adds 8 bytes of header, rounds up to a multiple of 16 and takes 32 as the smallest block; zero
  // bytes means no block. For example 24 bytes gives (24 + 8 + 15) & ~15 = 32, and 100 bytes gives
  // 123 & ~15 = 112.
  return bytes == 0 ? 0 : std::max<std::size_t>(32, (bytes + 8 + 15) & ~std::size_t{15});
}
// Texts of up to 15 bytes live inside the string itself.
std::size_t heap(const std::string& text) { return text.capacity() > 15 ? chunk(text.capacity() + 1) : 0; }
// Counts capacity, not size, so reserved but unused slots are included; only the array itself is
// counted, not any heap the elements own.
template <typename T>
std::size_t array(const std::vector<T>& values) {
  return chunk(values.capacity() * sizeof(T));
}
// A string vector costs its array plus a separate block for each string that does not fit inside
// itself.
std::size_t heap(const std::vector<std::string>& values) {
  std::size_t total = array(values);
  for (const auto& value : values) total += heap(value);
  return total;
}
std::size_t heap(const TextLine& line) { return heap(line.text); }
std::size_t heap(const CallSite& call) { return heap(call.name) + heap(call.receiver) + heap(call.method); }
std::size_t heap(const TextList& list) { return heap(list.texts()); }
// A hash set costs a bucket array of 8 bytes per bucket, then per key a node of a next pointer,
// the string object and an 8-byte cached hash, plus the key's own heap text.
std::size_t heap(const TextSet& set) {
  std::size_t total = chunk(set.bucket_count() * 8);
  for (const auto& key : set) total += chunk(sizeof(void*) + sizeof(std::string) + 8) + heap(key);
  return total;
}
// Values that own no heap count as zero; for strings, text sets and string vectors the
// non-template overloads below are chosen instead, as exact matches.
template <typename V>
std::size_t value_heap(const V&) { return 0; }
std::size_t value_heap(const std::string& value) { return heap(value); }
std::size_t value_heap(const TextSet& value) { return heap(value); }
std::size_t value_heap(const std::vector<std::string>& value) { return heap(value); }
// Same layout as the text set: bucket array, then one node per entry holding the key-value pair,
// plus whatever heap the key and the value own.
template <typename V>
std::size_t heap(const TextMap<V>& map) {
  std::size_t total = chunk(map.bucket_count() * 8);
  for (const auto& [key, value] : map) {
    total += chunk(sizeof(void*) + sizeof(std::pair<const std::string, V>) + 8) + heap(key) + value_heap(value);
  }
  return total;
}
// The table is sized from size() rather than bucket_count, and the text the attributes keep is
// counted as one block of kept_text_bytes; each entry adds a node and the heap of its TextSet
// value.
std::size_t heap(const ObjectAttributes& attributes) {
  std::size_t total = chunk(attributes.size() * 8) + chunk(attributes.kept_text_bytes());
  for (const auto& [key, value] : attributes) {
    total += chunk(sizeof(void*) + sizeof(std::pair<const ObjectAttributes::Key, TextSet>) + 8) + heap(value);
  }
  return total;
}
// Both names of the key pair are counted along with the value's heap.
template <typename V>
std::size_t heap(const std::unordered_map<NamePair, V, NamePairHash>& map) {
  std::size_t total = chunk(map.bucket_count() * 8);
  for (const auto& [key, value] : map) {
    total += chunk(sizeof(void*) + sizeof(std::pair<const NamePair, V>) + 8) + heap(key.first) + heap(key.second) +
             value_heap(value);
  }
  return total;
}
std::size_t heap(const CallArguments& call) { return heap(call.callee) + heap(call.arguments); }
// bound_type_only is counted as one bit per entry of capacity, and the scope only when one is
// present.
std::size_t heap(const ImportRecord& record) {
  return heap(record.file_stem) + heap(record.module) + heap(record.names) + heap(record.bound_names) +
         chunk(record.bound_type_only.capacity() / 8) + (record.scope ? heap(*record.scope) : 0);
}
std::size_t heap(const ClassAttribute& attribute) {
  return heap(attribute.name) + heap(attribute.type_text) +
         (attribute.inferred_type ? heap(*attribute.inferred_type) : 0);
}
std::size_t heap(const MethodDefinition& method) { return heap(method.name); }
std::size_t heap(const TypeAlias& alias) { return heap(alias.name) + heap(alias.value); }
// The typed reads live in a block of their own, sized here as the object plus 16 bytes; only_typed
// is counted as bits rounded up to whole bytes, so 10 entries give 2 bytes.
std::size_t heap(const TypedReads& reads) {
  return chunk(sizeof(TypedReads) + 16) + heap(reads.types) + heap(reads.attributes) + array(reads.reads) +
         chunk((reads.only_typed.size() + 7) / 8);
}

// For record vectors: the array plus each element's own heap through its heap overload.
template <typename T>
std::size_t records(const std::vector<T>& values) {
  std::size_t total = array(values);
  for (const auto& value : values) total += heap(value);
  return total;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: facts_census <root>\n");
    return 2;
  }
  // Only the built-in exclude globs are used, without reading a project config; a failed glob
  // compile or crawl exits with 1 and no message.
  Expected<GlobSet> excludes =
      compile_globs(std::vector<std::string>(DEFAULT_EXCLUDE_GLOBS.begin(), DEFAULT_EXCLUDE_GLOBS.end()));
  if (!excludes) return 1;
  auto crawl = crawl_sources(argv[1], *excludes);
  if (!crawl) return 1;
  ParseOutcome outcome = parse_files(crawl->files);
  // A std::map keeps the families sorted by name, so the report prints them alphabetically.
  std::map<std::string, std::size_t> bytes;
  std::size_t tokens = 0, functions = 0, calls = 0;
  for (const SourceFile& file : outcome.parsed) {
    const SourceFacts& facts = *file.facts;
    // Each family is summed over all files; every SourceFacts counts as one block of its own size.
    bytes["file records"] += chunk(sizeof(SourceFacts));
    tokens += facts.token_hashes.size();
    bytes["token stream"] += array(facts.token_classes) + array(facts.token_positions) + array(facts.token_hashes);
    bytes["imports"] += records(facts.imports);
    bytes["top level"] += heap(facts.top_level_names) + heap(facts.top_level_kinds) + heap(facts.top_level_lines);
    bytes["method defs"] += records(facts.method_defs);
    bytes["decorators"] += heap(facts.decorators_by_name);
    bytes["name counts"] += heap(facts.name_counts);
    bytes["attribute maps"] += heap(facts.attributes_by_name) + heap(facts.call_result_attributes) +
                               heap(facts.attribute_names);
    bytes["attributes by object"] += heap(facts.attributes_by_object);
    bytes["string literals"] += heap(facts.string_literals);
    bytes["dotted strings"] += heap(facts.dotted_strings);
    bytes["imports read as values"] += heap(facts.imports_read_as_values);
    bytes["paths read as values"] += heap(facts.paths_read_as_values);
    bytes["typed reads"] += facts.typed_reads ? heap(*facts.typed_reads) : 0;
    bytes["annotations: parameters"] += heap(facts.annotations.parameter_annotations);
    bytes["annotations: variables"] += heap(facts.annotations.variable_types);
    bytes["annotations: attributes"] += heap(facts.annotations.attribute_types);
    bytes["annotations: returns"] += heap(facts.annotations.return_annotations);
    bytes["annotations: aliases"] += records(facts.annotations.type_aliases);
    bytes["instance bindings"] += heap(facts.function_instance_bindings) + heap(facts.file_instance_bindings);
    bytes["comment spans"] += array(facts.comment_spans);
    // The FunctionFacts array is counted once per file; what each function owns is added below
    // under its own families.
    bytes["functions: records"] += array(facts.functions);
    functions += facts.functions.size();
    for (const FunctionFacts& f : facts.functions) {
      bytes["functions: names, parameters"] += heap(f.name) + heap(f.parameters) + heap(f.packed_parameters) +
                                               heap(f.enclosing_function) + array(f.nested_ternary_lines) +
                                               array(f.short_default_lines);
      bytes["functions: assignment/receiver counts"] += heap(f.assignment_counts) + heap(f.receiver_attribute_counts);
      bytes["functions: self sets"] += heap(f.self_attributes) + heap(f.self_calls);
      bytes["functions: subscripts"] += heap(f.string_key_subscripts);
      bytes["functions: call arguments"] += records(f.call_arguments);
      bytes["functions: name sets"] += heap(f.validated_names) + heap(f.returned_calls) + heap(f.mutated_names) +
                                       heap(f.attribute_mutated_names);
      const LoopCallFacts& loops = f.loop_call_facts;
      bytes["functions: loops"] += records(loops.loops) + records(loops.nested_loops) + records(loops.sorts_in_loops);
      bytes["functions: calls"] += records(loops.calls);
      bytes["functions: calls in loops"] += records(loops.calls_in_loops);
      bytes["functions: iteration calls"] += records(loops.iteration_calls);
      // Call records are counted across the three call lists, so a call listed in more than one of
      // them is counted once per list.
      calls += loops.calls.size() + loops.calls_in_loops.size() + loops.iteration_calls.size();
    }
    for (const ClassFacts& c : facts.classes) {
      bytes["classes"] += heap(c.name) + heap(c.bases) + heap(c.other_bases) + heap(c.methods) + heap(c.self_attributes_by_method) +
                          heap(c.self_calls_by_method) + heap(c.stub_methods) + records(c.attributes) +
                          array(c.method_lines) + heap(c.body_reads);
    }
    // The ClassFacts array is added once per file, after the heap of each class.
    bytes["classes"] += array(facts.classes);
  }
  // The total is taken in a first pass so that the second can print each family's share of it.
  std::size_t total = 0;
  for (const auto& [name, size] : bytes) total += size;
  for (const auto& [name, size] : bytes) {
    // Sizes are shown in MiB of 1048576 bytes and as a percentage of the total.
    std::printf("%-40s %9.1f MiB %5.1f%%\n", name.c_str(), size / 1048576.0, 100.0 * size / total);
  }
  std::printf("%-40s %9.1f MiB\n", "total", total / 1048576.0);
  // The sizeof figures let the per-record cost be weighed against the counts of files, tokens,
  // functions and call records.
  std::printf("files=%zu tokens=%zu functions=%zu call records=%zu; bytes per FunctionFacts=%zu CallSite=%zu "
              "ImportRecord=%zu ClassFacts=%zu SourceFacts=%zu\n",
              outcome.parsed.size(), tokens, functions, calls, sizeof(FunctionFacts), sizeof(CallSite),
              sizeof(ImportRecord), sizeof(ClassFacts), sizeof(SourceFacts));
  return 0;
}
