#pragma once
// `mcp serve`: builds the asynchronous runtime, serves JSON-RPC over standard input and output
// until input ends or Ctrl-C arrives, then drops the runtime.

#include "util/error.h"

namespace ravlet::mcp {

Status serve_stdio();

}  // namespace ravlet::mcp
