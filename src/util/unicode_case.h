#pragma once
// Letter case of Unicode characters: capitalised names read as class names, and case-blind
// matching of labels. Tables are generated from Unicode data, so every platform agrees.

#include <string>
#include <string_view>

namespace ravlet {

// The Unicode Uppercase property: A to Z and the upper-case letters of every other alphabet.
bool is_uppercase(char32_t code_point);

// The simple lowercase mapping of one character; characters without one map to themselves.
char32_t to_lowercase(char32_t code_point);

// Every character lowered by `to_lowercase`; bytes that are not UTF-8 are copied unchanged.
std::string lowercase_text(std::string_view text);

// A to Z lowered, every other byte copied: for words matched case-blind in ASCII alone, such as
// Git's section and key names, file names of test runners and answers to a question.
std::string lowercase_ascii(std::string_view text);

}  // namespace ravlet
