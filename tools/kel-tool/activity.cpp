// What kel-tool says about its work while it runs, on standard error: with --verbose each
// file as it is read or written, and on a terminal a progress line once a command has run
// for a second (files read and written so far, and the last one), unless --quiet.
//
// The progress line is redrawn in place and cleared before anything else is printed:
// standard output and standard error go through streams that clear it before each write,
// so neither a listing nor a message printed while the line shows mixes with it.
#include <sys/ioctl.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "base/fileutil.h"
#include "tools/kel-tool/command.h"

namespace kel::tool {

namespace {

using Clock = std::chrono::steady_clock;

constexpr auto kQuietStart = std::chrono::seconds(1); // a quick command shows no line
// Tests shorten the second with KEL_TEST_PROGRESS_AFTER (milliseconds), so that a quick
// command shows its line on their terminal.
constexpr const char* kQuietStartVariable = "KEL_TEST_PROGRESS_AFTER";
constexpr auto kRedraw = std::chrono::milliseconds(100);

struct Activity {
    bool verbose = false;
    bool progress = false;
    bool shown = false; // the progress line is on the screen
    Clock::duration quietStart = kQuietStart;
    Clock::time_point start;
    Clock::time_point drawn;
    size_t read = 0, written = 0;
};

Activity& activity() {
    static Activity state;
    return state;
}

void writeAll(int fd, const char* data, size_t size) {
    while (size > 0) {
        const ssize_t n = ::write(fd, data, size);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return;
        data += n;
        size -= size_t(n);
    }
}

int terminalWidth() {
    winsize size{};
    if (::ioctl(STDERR_FILENO, TIOCGWINSZ, &size) == 0 && size.ws_col > 20)
        return size.ws_col;
    return 80;
}

void drawProgress(const std::string& path) {
    Activity& a = activity();
    const Clock::time_point now = Clock::now();
    if (now - a.start < a.quietStart || (a.shown && now - a.drawn < kRedraw))
        return;
    a.drawn = now;
    std::string text = "kel-tool: " + std::to_string(a.read) +
                       (a.read == 1 ? " file read, " : " files read, ") +
                       std::to_string(a.written) + " written: ";
    std::string name, folder;
    splitPath(path, folder, name);
    text += name;
    // One line of the terminal, never wrapped (cut at a character's start in UTF-8).
    size_t width = size_t(terminalWidth() - 1);
    if (text.size() > width) {
        while (width > 0 && (uint8_t(text[width]) & 0xC0) == 0x80)
            --width;
        text.resize(width);
    }
    text = "\r" + text + "\033[K";
    writeAll(STDERR_FILENO, text.data(), text.size());
    a.shown = true;
}

void observe(FileAccess access, const std::string& path) {
    Activity& a = activity();
    ++(access == FileAccess::Read ? a.read : a.written);
    if (a.verbose) {
        std::fprintf(stderr, "kel-tool: %s '%s'\n", access == FileAccess::Read ? "read" : "wrote",
                     path.c_str());
        std::fflush(stderr);
    }
    if (a.progress)
        drawProgress(path);
}

// Standard output and standard error through this (the cookie is the descriptor): the
// progress line is cleared before each write.
ssize_t writeStream(void* cookie, const char* data, size_t size) {
    clearProgressLine();
    const int fd = int(reinterpret_cast<intptr_t>(cookie));
    size_t done = 0;
    while (done < size) {
        const ssize_t n = ::write(fd, data + done, size - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return done ? ssize_t(done) : -1; // errno says why (EPIPE for a closed pipe)
        done += size_t(n);
    }
    return ssize_t(done);
}

} // namespace

void startActivity(bool verbose, bool quiet) {
    Activity& a = activity();
    a.verbose = verbose;
    a.progress = !quiet && ::isatty(STDERR_FILENO);
    a.start = Clock::now();
    if (const char* after = std::getenv(kQuietStartVariable))
        a.quietStart = std::chrono::milliseconds(std::strtol(after, nullptr, 10));
    if (a.progress) {
        cookie_io_functions_t functions{};
        functions.write = writeStream;
        std::fflush(stdout);
        std::fflush(stderr);
        if (std::FILE* out =
                ::fopencookie(reinterpret_cast<void*>(intptr_t(STDOUT_FILENO)), "w", functions)) {
            // A terminal shows each line as it comes, as the plain stream would.
            std::setvbuf(out, nullptr, ::isatty(STDOUT_FILENO) ? _IOLBF : _IOFBF, BUFSIZ);
            stdout = out;
        }
        if (std::FILE* errors =
                ::fopencookie(reinterpret_cast<void*>(intptr_t(STDERR_FILENO)), "w", functions)) {
            std::setvbuf(errors, nullptr, _IONBF, 0);
            stderr = errors;
        }
    }
    if (a.verbose || a.progress)
        setFileAccessObserver(observe);
}

void clearProgressLine() {
    Activity& a = activity();
    if (!a.shown)
        return;
    a.shown = false;
    writeAll(STDERR_FILENO, "\r\033[K", 4);
}

} // namespace kel::tool
