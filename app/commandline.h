// The program's own command line, looked at before any window opens.
#pragma once

namespace kel {

// "--version" and "--help" (or "-h") print to standard output and give 0; anything else
// given is a usage error: a line on standard error and 2. -1 when there are no arguments
// and the program is to start.
int handleCommandLine(int argc, char** argv);

} // namespace kel
