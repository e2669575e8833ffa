#pragma once
// The program as a whole: sets up logging, reads the command line, runs the
// first applicable one-shot job or serves. Returns the process's exit status.

#include <string>
#include <vector>

namespace kestrova::app {

int run(const std::vector<std::string>& args);

}  // namespace kestrova::app
