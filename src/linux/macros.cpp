#include "macros.hpp"

#include "error.hpp"

// Opening URLs and applications and running shell commands from macros are
// Windows features; here the steps fail plainly instead of pretending.
namespace kestrova::macros {

void open_target(const std::string&) { throw Error("not available on this platform"); }
void run_shell_command(const std::string&) { throw Error("not available on this platform"); }

}  // namespace kestrova::macros
