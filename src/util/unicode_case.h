#pragma once
// Letter case of Unicode characters, for rules that treat a capitalised name as a class name.

namespace ravlet {

// The Unicode Uppercase property: A to Z and the upper-case letters of every other alphabet.
bool is_uppercase(char32_t code_point);

}  // namespace ravlet
