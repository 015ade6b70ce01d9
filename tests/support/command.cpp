/*
 * Runs shell commands through popen and hands back what they printed and how they ended. In merged
 * mode the shell folds standard error into the pipe with 2>&1. In separate mode standard error
 * goes to a temporary file, which is read back and removed after pclose. runProgram and
 * haveCommand build their command lines with shellQuote. runAsOrdinaryUser runs a callback in a
 * forked child and reports it through the child's exit status.
 */
#include "tests/support/command.h"

#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>

namespace kel::test {

CommandResult runCommand(const std::string& command, Streams streams) {
    CommandResult result;
    std::string errorFile;
    std::string full = command;
    if (streams == Streams::Separate) {
        std::string pattern =
            (std::filesystem::temp_directory_path() / "kel-stderr-XXXXXX").string();
        // mkstemp fills in the XXXXXX and creates the file, so the name is reserved before the
        // shell writes to it; if that fails the result keeps status -1 and empty output.
        const int fd = mkstemp(pattern.data());
        if (fd < 0)
            return result;
        close(fd);
        errorFile = pattern;
        // The braces group the whole command, so the redirection catches standard error from every
        // part of a list such as "echo out; echo err >&2".
        full = "{ " + command + "; } 2>" + shellQuote(errorFile);
    } else {
        full = "{ " + command + "; } 2>&1";
    }
    if (std::FILE* pipe = popen(full.c_str(), "r")) {
        char buffer[4096];
        while (size_t n = std::fread(buffer, 1, sizeof buffer, pipe))
            result.output.append(buffer, n);
        const int status = pclose(pipe);
        // A shell killed by a signal gives -1, as "kill -9 $$" shows, just as a failed pclose
        // does.
        result.status = status != -1 && WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
    if (!errorFile.empty()) {
        std::ifstream in(errorFile, std::ios::binary);
        result.errors.assign(std::istreambuf_iterator<char>(in), {});
        std::remove(errorFile.c_str());
    }
    return result;
}

CommandResult runProgram(const std::vector<std::string>& arguments, Streams streams) {
    std::string command;
    for (const std::string& a : arguments)
        command += (command.empty() ? "" : " ") + shellQuote(a);
    return runCommand(command, streams);
}

bool haveCommand(const std::string& name) {
    // command -v exits 0 only when the shell can find the name.
    return runCommand("command -v " + shellQuote(name)).status == 0;
}

std::string shellQuote(const std::string& text) {
    std::string quoted = "'";
    for (char c : text) {
        // Each quote closes the quoted run, adds an escaped quote and reopens it, so it's becomes
        // 'it'\''s'.
        if (c == '\'')
            quoted += "'\\''";
        else
            quoted += c;
    }
    return quoted + "'";
}

int runAsOrdinaryUser(const std::function<bool()>& check) {
    const pid_t child = fork();
    if (child < 0)
        return -1;
    if (child == 0) {
        // The group is given up first because a process that is no longer root cannot change it;
        // exit code 2 marks a failed step.
        if (getuid() == 0 && (setgid(65534) != 0 || setuid(65534) != 0))
            _exit(2);
        // _exit skips the exit handlers and stdio buffers copied from the parent.
        _exit(check() ? 0 : 1);
    }
    int status = -1;
    if (waitpid(child, &status, 0) != child || !WIFEXITED(status))
        return -1;
    return WEXITSTATUS(status);
}

} // namespace kel::test
