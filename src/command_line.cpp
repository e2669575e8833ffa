/*
 * Builds Windows command lines: quote_argument wraps an argument in quotes only when it is empty
 * or holds white space or a quote, for_program joins the quoted pieces with spaces, and
 * for_interpreter wraps raw text for cmd.
 */
#include "command_line.hpp"

namespace kestrova::command_line {

std::string quote_argument(std::string_view arg) {
  if (!arg.empty() && arg.find_first_of(" \t\n\v\"") == std::string_view::npos) return std::string(arg);
  std::string out = "\"";
  std::size_t backslashes = 0;
  for (char c : arg) {
    if (c == '\\') {
      ++backslashes;
      continue;
    }
    // Backslashes are literal unless they precede a quote: then each doubles.
    out.append(c == '"' ? backslashes * 2 + 1 : backslashes, '\\');
    backslashes = 0;
    out.push_back(c);
  }
  // Trailing backslashes are doubled so the closing quote is not read as escaped.
  out.append(backslashes * 2, '\\');
  out.push_back('"');
  return out;
}

std::string for_program(const actions::ProgramCall& call) {
  std::string line = quote_argument(call.program);
  for (const auto& arg : call.args) {
    line.push_back(' ');
    line += quote_argument(arg);
  }
  return line;
}

std::string for_interpreter(std::string_view text) {
  std::string line = "cmd /C \"";
  line += text;
  line.push_back('"');
  return line;
}

}  // namespace kestrova::command_line
