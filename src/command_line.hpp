#pragma once
// Windows passes a child its arguments as one command line, which the child's
// C runtime splits again. Building that line correctly is what keeps each
// argument exactly one argument. Pure text, tested on every platform.

#include <string>
#include <string_view>

#include "action_plans.hpp"

namespace kestrova::command_line {

// One argument in the form the Microsoft C runtime splits back unchanged.
std::string quote_argument(std::string_view arg);
// The program followed by its arguments, each quoted as needed.
std::string for_program(const actions::ProgramCall& call);
// "cmd /C \"{text}\"". The interpreter re-reads the text itself, with its own
// rules: it drops the first and last quote and runs the rest as typed, so the
// text is not escaped (escaping would reach the interpreter literally).
std::string for_interpreter(std::string_view text);

}  // namespace kestrova::command_line
