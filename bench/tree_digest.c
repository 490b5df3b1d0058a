// One line per file: a hash over every subtree of its parse (symbol, padding, size, look-ahead
// bytes, parse state, flags, production, the scanner's state after each external token), the count
// of subtrees, the path. Built twice, against our patched tree-sitter and against the sources as
// fetched, so that same_trees.py can tell whether the patches change any tree.
//
//   tree_digest FILE...       or   find ROOT -name '*.py' | tree_digest
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <tree_sitter/api.h>

#include "subtree.h"
#include "tree.h"

const TSLanguage *tree_sitter_python(void);

typedef struct {
  uint64_t hash;
  uint64_t subtrees;
} Digest;

static void mix(Digest *digest, const void *data, size_t size) {
  const unsigned char *bytes = data;
  for (size_t i = 0; i < size; i++) {
    digest->hash = (digest->hash ^ bytes[i]) * 1099511628211ULL;
  }
}

static void mix32(Digest *digest, uint32_t value) { mix(digest, &value, sizeof value); }

static void mix_length(Digest *digest, Length length) {
  mix32(digest, length.bytes);
  mix32(digest, length.extent.row);
  mix32(digest, length.extent.column);
}

// Recursion is as deep as the tree; the files compared are far from the stack's limit.
static void mix_subtree(Digest *digest, Subtree tree) {
  digest->subtrees++;
  mix32(digest, ts_subtree_symbol(tree));
  mix_length(digest, ts_subtree_padding(tree));
  mix_length(digest, ts_subtree_size(tree));
  mix32(digest, ts_subtree_lookahead_bytes(tree));
  mix32(digest, ts_subtree_parse_state(tree));
  mix32(digest, (uint32_t)ts_subtree_extra(tree) | (uint32_t)ts_subtree_missing(tree) << 1 |
                    (uint32_t)ts_subtree_is_keyword(tree) << 2 | (uint32_t)ts_subtree_has_external_tokens(tree) << 3 |
                    (uint32_t)ts_subtree_depends_on_column(tree) << 4 | (uint32_t)ts_subtree_visible(tree) << 5 |
                    (uint32_t)ts_subtree_named(tree) << 6);
  mix32(digest, ts_subtree_error_cost(tree));
  uint32_t child_count = ts_subtree_child_count(tree);
  mix32(digest, child_count);
  if (child_count > 0) {
    mix32(digest, tree.ptr->production_id);
    Subtree *children = ts_subtree_children(tree);
    for (uint32_t i = 0; i < child_count; i++) mix_subtree(digest, children[i]);
  } else if (ts_subtree_has_external_tokens(tree)) {
    const ExternalScannerState *state = ts_subtree_external_scanner_state(tree);
    mix32(digest, state->length);
    mix(digest, ts_external_scanner_state_data(state), state->length);
  }
}

static char *text;
static size_t capacity;

static int digest_file(TSParser *parser, const char *path) {
  FILE *file = fopen(path, "rb");
  if (!file) {
    printf("unreadable %s\n", path);
    return 1;
  }
  size_t size = 0;
  for (;;) {
    if (capacity - size < 65536) {
      capacity = (size + 65536) * 2;
      text = realloc(text, capacity);
      if (!text) abort();
    }
    size_t got = fread(text + size, 1, capacity - size, file);
    if (got == 0) break;
    size += got;
  }
  fclose(file);
  TSTree *tree = ts_parser_parse_string(parser, NULL, text, (uint32_t)size);
  Digest digest = {1469598103934665603ULL, 0};
  mix_subtree(&digest, tree->root);
  ts_tree_delete(tree);
  printf("%016llx %llu %s\n", (unsigned long long)digest.hash, (unsigned long long)digest.subtrees, path);
  return 0;
}

int main(int argc, char **argv) {
  TSParser *parser = ts_parser_new();
  ts_parser_set_language(parser, tree_sitter_python());
  int status = 0;
  if (argc > 1) {
    for (int i = 1; i < argc; i++) status |= digest_file(parser, argv[i]);
  } else {
    char path[8192];
    while (fgets(path, sizeof path, stdin)) {
      path[strcspn(path, "\r\n")] = 0;
      if (path[0]) status |= digest_file(parser, path);
    }
  }
  ts_parser_delete(parser);
  free(text);
  return status;
}
