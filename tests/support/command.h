// Runs a shell command the way a test needs it: what it printed, and its exit status.
#pragma once

#include <functional>
#include <string>
#include <vector>

namespace kel::test {

struct CommandResult {
    int status = -1;    // the exit status; -1 when it could not run or was killed
    std::string output; // standard output (and standard error when merged)
    std::string errors; // standard error when kept apart
};

enum class Streams { Merged, Separate };

CommandResult runCommand(const std::string& command, Streams streams = Streams::Merged);
// The program with its arguments, each quoted for the shell.
CommandResult runProgram(const std::vector<std::string>& arguments,
                         Streams streams = Streams::Merged);
// Whether a program is found on the PATH (ImageMagick's convert, sox, assimp, ...).
bool haveCommand(const std::string& name);
// text in single quotes for the shell, any single quote in it kept.
std::string shellQuote(const std::string& text);
// Runs check in a child process that is an ordinary user ("nobody" when this one is root,
// whom permissions do not bind), so that what a read-only folder refuses can be tested by
// root too. The child's exit status: 0 when check said true, 1 when it said false, 2 when
// the rights could not be given up; -1 when the child could not run or was killed.
int runAsOrdinaryUser(const std::function<bool()>& check);

} // namespace kel::test
