// File names as messages print them: a name that holds a control character
// or a byte that is no printable character could drive the terminal, so it
// is quoted and escaped for the shell; an ordinary name prints as it is.
#pragma once

#include <string>
#include <string_view>

namespace vorbix {

// "letter.txt" stays "letter.txt"; "x\033[31mRED.txt" becomes
// 'x'$'\033''[31mRED.txt'. Well-formed UTF-8 counts as printable.
std::string quoted_name(std::string_view name);

}  // namespace vorbix
