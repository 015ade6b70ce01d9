// kel-tool's command table and the vocabulary its commands share. Each subsystem
// contributes its commands through one function; a command is a record of its name, its
// operands, its options and a function, so that adding one is a few lines in that
// subsystem's *_commands.cpp. One parser (getopt_long, in main.cpp) reads every command
// line: --help or -h anywhere prints the command's usage and exits 0, an unknown option or
// a missing option value exits 2, "--" ends the options.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace kel::tool {

// Exit statuses.
constexpr int kExitOk = 0;
constexpr int kExitFailure = 1; // a file could not be read or written; one line says why
constexpr int kExitUsage = 2;   // the command line itself is wrong

struct Option {
    const char* name;      // the long name without "--": "priority"
    const char* valueName; // "N", "URL"; null for an option without a value
    const char* help;      // one line
};

// Options several commands share, with one wording. Every command takes --quiet and
// --verbose (the parser adds them where a command does not list them).
extern const Option kOptionQuiet;   // --quiet: print nothing about what was done
extern const Option kOptionVerbose; // --verbose: name each file read or written
extern const Option kOptionJson;    // --json: one JSON document instead of tab-separated lines
extern const Option kOptionPartial; // --partial: go on without tags that have to be left out

// A parsed command line: operands in order, and the options given (the last value wins).
class Arguments {
  public:
    std::string command;               // "list", "unpack", ...
    std::vector<std::string> operands; // everything that is not an option
    std::map<std::string, std::string> options;

    bool has(const std::string& option) const { return options.count(option) != 0; }
    std::string value(const std::string& option, const std::string& fallback = {}) const {
        auto found = options.find(option);
        return found == options.end() ? fallback : found->second;
    }
    bool quiet() const { return has("quiet"); }
    bool json() const { return has("json"); }
    bool partial() const { return has("partial"); }
};

struct Command {
    const char* name;     // "list", "unpack", ...
    const char* operands; // "GAMEFOLDER GROUP/ID OUTFILE"
    const char* summary;  // one line: what the command does
    std::vector<Option> options;
    int minOperands; // checked by the parser (a usage error below it)
    int maxOperands; // -1: any number
    // Returns the exit status: kExitOk, or kExitFailure after one line on standard error,
    // or kExitUsage through usageError().
    int (*run)(const Arguments& arguments);
    // More than the summary says, for COMMAND --help and kel-tool(1): plain sentences,
    // paragraphs apart by "\n"; null when the summary and the options say it all.
    const char* details = nullptr;
};

// A one-shot command need not free what it built: the end of the process frees it at once
// (main ends with _Exit). Sanitized builds free everything, so the leak checker sees it all.
#if defined(__SANITIZE_ADDRESS__)
constexpr bool kFreeBeforeExit = true;
#else
constexpr bool kFreeBeforeExit = false;
#endif

std::vector<Command> tagstoreCommands();
std::vector<Command> collectionsCommands();
std::vector<Command> editorsCommands();

// ---- What a command says about its work while it runs (activity.cpp) ----

// --verbose: each file read or written named on standard error ("kel-tool: read 'path'",
// "kel-tool: wrote 'path'"). Unless quiet, and only when standard error is a terminal: a
// progress line there once the command has run for a second. Called once, before the
// command runs.
void startActivity(bool verbose, bool quiet);
// Clears the progress line if it shows (before the command's last words).
void clearProgressLine();

// ---- Shared by the commands (messages.cpp) ----

// "kel-tool: message" on standard error; returns kExitFailure.
int failure(const std::string& message);
// "kel-tool COMMAND: message" and a pointer to --help on standard error; returns kExitUsage.
int usageError(const Arguments& arguments, const std::string& message);
// "kel-tool: warning: message" on standard error.
void warning(const std::string& message);
// "kel-tool: note: message" on standard error: how a result differs from what was asked
// for, though nothing failed (callers leave it out with --quiet).
void note(const std::string& message);

// "'path': no such file", "'path': is a folder", "'path': permission denied", ... for a
// file a command is about to read; empty when it can be opened for reading.
std::string inputFileProblem(const std::string& path);
// The same for a folder a command is about to read.
std::string inputFolderProblem(const std::string& path);
// Makes an output folder and the folders above it; empty, or why it could not be made.
std::string makeOutputFolder(const std::string& path);
// For an output file: empty when its folder exists, else "'folder': no such folder".
std::string outputFolderProblem(const std::string& path);
// "'path': " + strerror of the current errno, lower case.
std::string errnoMessage(const std::string& path);

// Prints a path that was written, one per line, unless --quiet.
void reportWritten(const Arguments& arguments, const std::string& path);

// Text of the game's character set as UTF-8 (through the character map).
std::string gameTextToUtf8(const std::string& text);
// UTF-8 text as the game's character set; false when a character has no place in it.
bool utf8ToGameText(const std::string& text, std::string& out);
// A field of a tab-separated line: UTF-8, with backslash, tab, line breaks and other
// control characters escaped (\\, \t, \n, \r, \xNN), so a line stays one line.
std::string tsvField(const std::string& gameText);
// The same for text that is already UTF-8 (paths).
std::string tsvUtf8Field(const std::string& text);
// A JSON string of game text, converted to UTF-8.
std::string jsonString(const std::string& gameText);
// A JSON string of text that is already UTF-8 (paths).
std::string jsonUtf8String(const std::string& text);
// A four-character code for display: the characters, with control bytes escaped.
std::string codeText(uint32_t code);
// codeText appended to out, without a string of its own (listings write one per tag).
void appendCodeText(std::string& out, uint32_t code);
// codeText written at `at`, which has room for kCodeTextMax bytes; returns the end.
constexpr size_t kCodeTextMax = 16;
char* putCodeText(char* at, uint32_t code);

// "GROUP/ID": the group's four characters, the id's one to four; a shorter id (or group) is
// padded with spaces at the end as the game pads them. False when it is not of that form.
bool parseTagName(const std::string& text, uint32_t& group, uint32_t& id);

// A whole number in [low, high]; false when the text is not one.
bool parseNumber(const std::string& text, long low, long high, long& out);

} // namespace kel::tool
