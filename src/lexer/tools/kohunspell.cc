#include "lexer/tools/kodict.h"

namespace kogen {
std::string read_hunspell(const std::string&, const std::string&, Dict*) { return "not yet"; }
}  // namespace kogen
