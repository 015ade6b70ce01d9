/*
 * Decides from the arguments whether the program starts: handleCommandLine prints the version, the
 * help or, for the build, the man page sections, or rejects what it does not know. The help and
 * the man sections are built from the same two static lists of options and keys, so both outputs
 * name the same entries.
 */
#include "app/commandline.h"

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "base/helptext.h"
#include "base/version.h"

namespace kel {

namespace {

const char kDescription[] =
    "Kel, an editor of Myth II tags. It opens the game folder of the preference MythPath "
    "(Tools > Choose Myth Folder sets it). Preferences are kept in res/prefs.txt beside the "
    "program, or in $XDG_CONFIG_HOME/kel/ where that folder cannot be written; the log is kept "
    "in $XDG_STATE_HOME/kel/kel.log. kel-tool does the same work from the command line.";

// Built once on first call and returned by reference, so the help and the man sections read this
// same list.
const std::vector<HelpEntry>& options() {
    static const std::vector<HelpEntry> list = {
        {"-h, --help", "Print this usage and exit."},
        {"--version", "Print the version and exit."},
    };
    return list;
}

// The keys that work in every window or in the archive browser; each editor's own keys
// are in its menus.
const std::vector<HelpEntry>& keys() {
    static const std::vector<HelpEntry> list = {
        {"Enter, Control+O", "Open the selected tag in its editor (archive browser)."},
        {"Control+I", "Show the selected tag's header (archive browser)."},
        {"Control+K", "Copy the selected tags to the local folder (archive browser)."},
        {"Control+D", "Duplicate the selected tag (archive browser)."},
        {"Control+L", "List every stored copy of the selected tag and which one wins "
                      "(archive browser)."},
        {"Control+F", "Filter the tag tree by name, group or id; Escape clears the filter "
                      "(archive browser)."},
        {"Delete", "Move the selected local tags to the Trash (archive browser)."},
        {"Control+Z", "Put the last tags deleted back (archive browser)."},
        {"Control+T", "Show or hide the hidden tag groups (archive browser)."},
        {"Control+S", "Save the tag of the front editor window."},
        {"F10", "Show every open window side by side, to pick one with a click; F10 again "
                "goes back."},
        {"F11", "Put the front window behind the one below it."},
    };
    return list;
}

// Each entry prints its term on its own line after two spaces, then its text as wrapHelpText
// formats it with 6, where the description is given 0.
void printList(const std::vector<HelpEntry>& list) {
    for (const HelpEntry& e : list) {
        std::printf("  %s\n", e.term.c_str());
        std::fputs(wrapHelpText(e.text, 6).c_str(), stdout);
    }
}

} // namespace

int handleCommandLine(int argc, char** argv) {
    // With no arguments, -1 tells main to go on starting the program.
    if (argc < 2)
        return -1;
    const char* arg = argv[1];
    // Each accepted form needs exactly one argument. Because arg is always argv[1], kel --help
    // extra reaches the error below and reports '--help' as unknown.
    if (argc == 2 && !std::strcmp(arg, "--version")) {
        std::printf("kel %s\n", KEL_VERSION);
        return 0;
    }
    if (argc == 2 && (!std::strcmp(arg, "--help") || !std::strcmp(arg, "-h"))) {
        std::printf("usage: kel [--help | --version]\n\n");
        std::fputs(wrapHelpText(kDescription, 0).c_str(), stdout);
        std::printf("\noptions:\n");
        printList(options());
        std::printf("\nkeys:\n");
        printList(keys());
        return 0;
    }
    // For the build, which makes kel(1) from it: the same lists as man page sections.
    if (argc == 2 && !std::strcmp(arg, "--man-sections")) {
        std::printf(".SH OPTIONS\n%s.SH KEYS\n%s", roffList(options()).c_str(),
                    roffList(keys()).c_str());
        return 0;
    }
    // Any other argument gives 2; kel -v, for example, prints kel: unknown argument '-v' on
    // standard error.
    std::fprintf(stderr, "kel: unknown argument '%s' (try kel --help)\n", arg);
    return 2;
}

} // namespace kel
