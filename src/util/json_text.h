#pragma once
// Writing JSON text straight into a byte buffer, escaped as the JSON library's dump escapes it,
// for output too large or too hot to build as a document first.

#include <cstdint>
#include <string>
#include <string_view>

namespace ravlet {

// `text` as a JSON string: quote, backslash and control characters escaped, every other byte
// as it is (the caller sees to valid UTF-8).
void append_json_string(std::string& out, std::string_view text);
void append_json_unsigned(std::string& out, std::uint64_t value);

// Appends `dumped`, a value printed on its own, with every line after its first moved right by
// `indent`, so that it stands nested in a larger document. A line break inside a JSON string is
// always escaped, so each one in the text starts a line of the document.
void append_json_indented(std::string& out, std::string_view dumped, std::string_view indent);

}  // namespace ravlet
