#pragma once
// The program's arguments and console in UTF-8, whatever the system's code page.

#include <string>
#include <vector>

namespace sorivanta {

// The arguments, program name first, as UTF-8. On Windows they are read again from the wide
// (UTF-16) command line, since the narrow argv holds them in the ANSI code page, which cannot
// spell every name (a Chinese path on a Western system); elsewhere argv is taken as given.
std::vector<std::string> utf8Arguments(int argc, char** argv);

// On Windows the console shows the program's UTF-8 output as such; elsewhere nothing to do.
void useUtf8Console();

}  // namespace sorivanta
