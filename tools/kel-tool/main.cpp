#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <getopt.h>
#include <malloc.h>
#include <poll.h>
#include <string>
#include <unistd.h>
#include <vector>

#include "base/helptext.h"
#include "base/version.h"
#include "tagstore/codex.h"
#include "tools/kel-tool/command.h"

namespace kel::tool {
void loadToolCharMap(const char* argv0);
}

using namespace kel::tool;
using kel::HelpEntry;
using kel::roffList;
using kel::roffText;
using kel::wrapHelpText;

namespace {

// Every command, each with --quiet and --verbose (added where it does not list them).
std::vector<Command> allCommands() {
    std::vector<Command> all;
    for (auto part : {tagstoreCommands, collectionsCommands, editorsCommands})
        for (Command& c : part()) {
            for (const Option* shared : {&kOptionQuiet, &kOptionVerbose}) {
                bool listed = false;
                for (const Option& o : c.options)
                    listed = listed || std::strcmp(o.name, shared->name) == 0;
                if (!listed)
                    c.options.push_back(*shared);
            }
            all.push_back(std::move(c));
        }
    return all;
}

void printOverview(std::FILE* out) {
    std::fprintf(out, "usage: kel-tool COMMAND [OPTIONS] OPERANDS...\n"
                      "       kel-tool COMMAND --help     the command's operands and options\n"
                      "       kel-tool --version\n\n"
                      "Exit status: 0 done, 1 a file could not be read or written, 2 a wrong "
                      "command line.\n\ncommands:\n");
    for (const Command& c : allCommands())
        std::fprintf(out, "  %-17s %s\n", c.name, c.summary);
}

void printUsage(const Command& c) {
    std::printf("usage: kel-tool %s%s %s\n  %s\n", c.name, c.options.empty() ? "" : " [OPTIONS]",
                c.operands, c.summary);
    if (c.details)
        std::printf("\n%s", wrapHelpText(c.details, 2).c_str());
    std::printf("\noptions:\n");
    for (const Option& o : c.options) {
        std::string left = std::string("--") + o.name;
        if (o.valueName)
            left += std::string(" ") + o.valueName;
        std::printf("  %-22s %s\n", left.c_str(), o.help);
    }
    std::printf("  %-22s %s\n", "-h, --help", "this text");
}

// The COMMANDS section of kel-tool(1), which the build makes from this: each command with
// its operands, summary, details and options. --quiet and --verbose, which every command
// takes, are told once in the page's description.
void printManSections() {
    std::string page = ".SH COMMANDS\n";
    for (const Command& c : allCommands()) {
        std::string summary = c.summary;
        if (!summary.empty() && summary[0] >= 'a' && summary[0] <= 'z')
            summary[0] = char(summary[0] - 'a' + 'A');
        page += ".TP\n.BI \"" + roffText(c.name) + " \" \"" + roffText(c.operands) + "\"\n" +
                roffText(summary) + ".\n";
        if (c.details)
            page += ".IP\n" + roffText(c.details) + "\n";
        std::vector<HelpEntry> options;
        for (const Option& o : c.options)
            if (std::strcmp(o.name, kOptionQuiet.name) && std::strcmp(o.name, kOptionVerbose.name))
                options.push_back({std::string("--") + o.name +
                                       (o.valueName ? std::string(" ") + o.valueName : ""),
                                   o.help});
        if (!options.empty())
            page += ".RS\n" + roffList(options) + ".RE\n";
    }
    std::fputs(page.c_str(), stdout);
}

// Parses argv (argv[0] the command's name) for the command. Returns -1 with the arguments
// filled, or the exit status when the command must not run (help, a usage error).
int parse(const Command& command, int argc, char** argv, Arguments& out) {
    std::vector<option> table;
    for (const Option& o : command.options)
        table.push_back({o.name, o.valueName ? required_argument : no_argument, nullptr,
                         int(256 + table.size())});
    table.push_back({"help", no_argument, nullptr, 'h'});
    table.push_back({nullptr, 0, nullptr, 0});
    out.command = command.name;
    opterr = 0; // the messages below name the command
    optind = 0; // a full reset of GNU getopt's state
    bool help = false;
    std::string problem;
    for (;;) {
        int index = -1;
        const int c = getopt_long(argc, argv, ":h", table.data(), &index);
        if (c == -1)
            break;
        if (c == 'h') {
            help = true;
        } else if (c >= 256) {
            const Option& o = command.options[size_t(c - 256)];
            out.options[o.name] = optarg ? optarg : "";
        } else if (problem.empty()) {
            // getopt has moved past the offending word; optind - 1 names it.
            const std::string word = argv[optind - 1];
            if (c == ':')
                problem = "the option '" + word + "' needs a value";
            else if (optopt && word.rfind("--", 0) != 0)
                problem = std::string("unknown option '-") + char(optopt) + "'";
            else
                problem = "unknown option '" + word.substr(0, word.find('=')) + "'";
        }
    }
    // --help wins over every other fault of the line, so that it always helps.
    if (help) {
        printUsage(command);
        return kExitOk;
    }
    if (!problem.empty())
        return usageError(out, problem);
    for (int i = optind; i < argc; ++i)
        out.operands.push_back(argv[i]);
    const int count = int(out.operands.size());
    if (count < command.minOperands)
        return usageError(out, std::string("missing operands (") + command.operands + ")");
    if (command.maxOperands >= 0 && count > command.maxOperands)
        return usageError(out,
                          "unexpected operand '" + out.operands[size_t(command.maxOperands)] + "'");
    return -1;
}

// True when standard output is a pipe (or socket) whose reader has gone: poll reports an
// error on its write end. errno may no longer tell, as a write failed long before.
bool readerGone() {
    pollfd out{STDOUT_FILENO, POLLOUT, 0};
    return ::poll(&out, 1, 0) == 1 && (out.revents & POLLERR);
}

// Everything a command printed reaches its reader, or the command fails: a full disk must
// not pass as success. A reader that stopped reading (... | head -1) ends the command as
// it ends git or cat: quietly, by SIGPIPE (a shell's status 141), what it wrote kept.
int finishOutput(int status) {
    const bool failed = std::fflush(stdout) != 0 || std::ferror(stdout);
    clearProgressLine();
    if (failed) {
        const int saved = errno;
        if (saved == EPIPE || readerGone()) {
            std::fflush(stderr);
            std::signal(SIGPIPE, SIG_DFL);
            std::raise(SIGPIPE);
            return 128 + SIGPIPE; // not reached
        }
        std::fprintf(stderr, "kel-tool: standard output: %s\n",
                     saved ? std::strerror(saved) : "write error");
        return status == kExitOk ? kExitFailure : status;
    }
    return status;
}

} // namespace

int main(int argc, char** argv) {
    // A write cut short by the file-size limit fails with its message; the default
    // action would end the tool silently with its temporary file left behind. A closed
    // pipe the same: the write fails, and the command finishes what it writes to files
    // before finishOutput ends it by SIGPIPE.
    std::signal(SIGXFSZ, SIG_IGN);
    std::signal(SIGPIPE, SIG_IGN);
    // A command runs once and ends: memory one step frees is kept for the next step rather
    // than given back to the system, which would hand out fresh pages again (each costs a
    // fault on first touch, a large share of a quick listing).
    mallopt(M_MMAP_THRESHOLD, 1 << 30);
    mallopt(M_TRIM_THRESHOLD, 1 << 30);
    loadToolCharMap(argv[0]);
    // Every command looks at the game folder once and exits: nothing is watched.
    kel::codexSetLocalFolderWatch(false);
    if (argc < 2) {
        printOverview(stderr);
        return kExitUsage;
    }
    const std::string first = argv[1];
    if (first == "--version")
        return finishOutput((std::printf("kel-tool %s\n", KEL_VERSION), kExitOk));
    if (first == "--man-sections") // for the build, which makes kel-tool(1) from it
        return finishOutput((printManSections(), kExitOk));
    if (first == "--help" || first == "-h" || first == "help") {
        if (argc > 2 && first == "help")
            for (const Command& c : allCommands())
                if (argv[2] == std::string(c.name))
                    return finishOutput((printUsage(c), kExitOk));
        printOverview(stdout);
        return finishOutput(kExitOk);
    }
    for (const Command& c : allCommands()) {
        if (first != c.name)
            continue;
        Arguments arguments;
        const int parsed = parse(c, argc - 1, argv + 1, arguments);
        if (parsed < 0)
            startActivity(arguments.has("verbose"), arguments.quiet());
        const int status = finishOutput(parsed >= 0 ? parsed : c.run(arguments));
        if (!kFreeBeforeExit)
            std::_Exit(status);
        return status;
    }
    std::fprintf(stderr, "kel-tool: unknown command '%s' (kel-tool --help lists them)\n", argv[1]);
    return kExitUsage;
}
