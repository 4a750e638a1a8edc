// The program's arguments as UTF-8, whatever the platform hands main.
#pragma once

#include <string>
#include <vector>

namespace velmora {

// The arguments after the program's name. On Windows they are read from the
// wide command line: main's narrow ones are in the ANSI code page and lose
// every character it lacks.
std::vector<std::string> utf8_arguments(int argc, char** argv);

}  // namespace velmora
