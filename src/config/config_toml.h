#pragma once
// Internal: the whole configuration read from and written to TOML.

#include <toml++/toml.h>

#include "config/config.h"
#include "util/error.h"

namespace ravlet {

// Reads the user's value (normally a table); absent keys keep their built-in values. The first
// bad value fails the whole read with an error that names its key path.
Expected<Config> deserialize_config(const toml::node& value);

// Every section as a nested table, keys as the reader knows them.
toml::table serialize_config(const Config& config);
toml::table serialize_smells_section(const ResolvedSmells& smells);

}  // namespace ravlet
