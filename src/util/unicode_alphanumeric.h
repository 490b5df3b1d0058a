#pragma once
// Letters and digits of every alphabet, for rules that cut names out of free text.

namespace ravlet {

// Alphabetic, or a digit or other numeric character (general categories Nd, Nl, No).
bool is_alphanumeric(char32_t code_point);

}  // namespace ravlet
