#pragma once
// Internal: a `Smells` record as a TOML table of its setting keys, and back.

#include <toml++/toml.h>

#include "config/smells/settings.h"
#include "util/error.h"

namespace ravlet {

// Every setting key in declaration order; `rules` is left out.
toml::table serialize_smells(const Smells& smells);

// Known keys are read into a copy of `Smells{}`; unknown keys are skipped. `rules` comes out empty.
// Errors name the key relative to the table.
Expected<Smells> deserialize_smells(const toml::table& table);

}  // namespace ravlet
