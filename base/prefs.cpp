/*
 * Keeps preferences in memory as a sorted map from key to either an integer or a string, and
 * stores them in a text file with one "key value" line each, strings in double quotes.
 * loadPreferences parses the file into the map through setPrefInt and setPrefString, then marks
 * everything written. Each setter or removal that really changes something bumps a change count,
 * and savePreferencesIfChanged rewrites the whole map through a temporary file only when that
 * count moved since the last attempt. The path is res/prefs.txt until setPreferencesPath replaces
 * it.
 */
#include "base/prefs.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <pwd.h>
#include <unistd.h>

#include "base/fileutil.h"
#include "base/log.h"

namespace kel {

namespace {

// type says which field counts; the setters reset the other one, so a key holds only one kind of
// value.
struct Entry {
    int type = 0; // 0 integer, 1 string
    int32_t value = 0;
    std::string text;
};

// std::string compares as unsigned bytes with the shorter prefix first: the file's order.
std::map<std::string, Entry>& store() {
    static std::map<std::string, Entry> entries;
    return entries;
}

// Counts of changes: made, last tried to write and last written (or read). The store is
// unsaved while made != written.
struct Changes {
    // tried lets savePreferencesIfChanged skip retrying a failed save until something changes
    // again.
    uint64_t made = 0, tried = 0, written = 0;
};
Changes& changes() {
    static Changes counts;
    return counts;
}
// Called after a load, a save or a clear, so that the store counts as matching the file.
void markWritten() {
    Changes& c = changes();
    c.tried = c.written = c.made;
}

std::string& pathBuffer() {
    static std::string path = "res/prefs.txt";
    return path;
}

bool isSpace(int c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f';
}

// A cursor over the file's bytes; every step checks the end.
struct Parser {
    // The Parser only borrows the text, so data must outlive it.
    const std::string& data;
    size_t at = 0;
    bool atEnd() const { return at >= data.size(); }
    // Returns -1 at the end, so any loop that compares the result with a character stops there.
    int peek() const { return atEnd() ? -1 : static_cast<unsigned char>(data[at]); }

    // A line end: LF, CR, CR LF, or the end of the file (an editor may leave the last
    // line without a line break).
    bool lineEnd() {
        if (atEnd())
            return true;
        if (peek() == '\n') {
            ++at;
            return true;
        }
        if (peek() == '\r') {
            ++at;
            if (peek() == '\n')
                ++at;
            return true;
        }
        return false;
    }

    // Accepts only decimal digits, with no sign, followed by a line end. The value is gathered
    // modulo 2^32 and then read as int32.
    bool integer(int32_t& out) {
        uint32_t value = 0;
        size_t digits = 0;
        while (peek() >= '0' && peek() <= '9') {
            value = value * 10u + uint32_t(peek() - '0');
            ++at;
            ++digits;
        }
        if (!digits || !lineEnd())
            return false;
        out = static_cast<int32_t>(value);
        return true;
    }

    // There are no escapes: the closing quote ends the string, and any byte that fails
    // isPrefPrintable, a line break included, rejects the line.
    bool quoted(std::string& out) {
        if (peek() != '"')
            return false;
        ++at;
        std::string text;
        for (;;) {
            const int c = peek();
            if (c < 0)
                return false;
            ++at;
            if (c == '"')
                break;
            if (!isPrefPrintable(static_cast<unsigned char>(c)))
                return false;
            text += static_cast<char>(c);
        }
        if (!lineEnd())
            return false;
        out = std::move(text);
        return true;
    }
};

// True when a string can be written and read back unchanged.
bool canStore(const std::string& text) {
    for (unsigned char c : text)
        if (!isPrefPrintable(c))
            return false;
    return true;
}

} // namespace

bool isPrefPrintable(unsigned char c) {
    // Accepts space to '~' except the double quote, plus every byte from 0x80 up, so UTF-8 passes;
    // tabs and line breaks are refused.
    return (c >= 0x20 && c < 0x7F && c != '"') || c >= 0x80;
}

void setPreferencesPath(const std::string& path) {
    pathBuffer() = path;
}
const std::string& preferencesPath() {
    return pathBuffer();
}
void clearPreferences() {
    store().clear();
    markWritten();
}

int loadPreferences() {
    std::string data;
    // A file that is missing or cannot be read returns 0 and leaves the store as it was.
    if (!readWholeFile(pathBuffer(), data))
        return 0;
    const int result = loadPreferencesFromText(data);
    // The set calls made while parsing counted as changes; marking them written keeps a freshly
    // loaded store from looking unsaved.
    markWritten();
    return result;
}

int loadPreferencesFromText(const std::string& data) {
    Parser p{data};
    for (;;) {
        std::string key;
        while (!p.atEnd() && !isSpace(p.peek()))
            key += static_cast<char>(data[p.at++]);
        // An empty key, as at a blank line or a leading space, ends reading with success, so
        // anything after it is ignored.
        if (key.empty())
            return 1;
        // Exactly one space must follow the key. "width\n" or "width\t5" returns 0, keeping the
        // entries read so far.
        if (p.peek() != ' ')
            return 0;
        ++p.at;
        const size_t mark = p.at;
        int32_t value = 0;
        std::string text;
        // The integer form is tried first; on failure the cursor goes back to mark and the quoted
        // form is tried from the same place.
        if (p.integer(value)) {
            setPrefInt(key, value);
        } else if ((p.at = mark, p.quoted(text))) {
            setPrefString(key, text);
        } else {
            // The value's text becomes the next key, so a malformed line normally stops
            // reading at the next step.
            p.at = mark;
            while (p.peek() == '\n' || p.peek() == '\r')
                ++p.at;
        }
        if (p.atEnd())
            return 1;
    }
}

// Falls back from the variable, to HOME plus homeRelative, to the password entry's home folder,
// and finally to /tmp.
std::string userFolder(const char* variable, const char* homeRelative) {
    // Only an absolute path counts; a relative one is to be ignored.
    if (const char* set = std::getenv(variable); set && set[0] == '/')
        return normaliseFolderPath(set);
    const char* home = std::getenv("HOME");
    if (!home || home[0] != '/') {
        const passwd* entry = getpwuid(getuid());
        home = entry && entry->pw_dir ? entry->pw_dir : "/tmp";
    }
    return normaliseFolderPath(home) + homeRelative;
}

std::string chooseWritableFilePath(const std::string& programPath) {
    std::string folder, name;
    splitPath(programPath, folder, name);
    // A new file must be creatable beside it, for the save goes through a temporary file.
    // A folder not there yet is made on saving: what counts is the nearest one that is.
    std::string existing = folder.empty() ? "." : folder;
    // Walks up to the nearest folder that exists. For "a/b/c.txt" where only "a" exists, it tries
    // "a/b" and then "a"; a relative path with no existing part ends at ".", and "/x" ends at "/".
    while (access(existing.c_str(), F_OK) != 0) {
        while (existing.size() > 1 && existing.back() == '/')
            existing.pop_back();
        const size_t slash = existing.rfind('/');
        if (slash == std::string::npos) {
            existing = ".";
            break;
        }
        existing = slash == 0 ? "/" : existing.substr(0, slash);
    }
    // Creating the temporary file needs both write and search permission on the folder.
    if (access(existing.c_str(), W_OK | X_OK) == 0)
        return programPath;
    // Otherwise the same file name is used under the user's config folder, in "kel/".
    return userFolder("XDG_CONFIG_HOME", ".config/") + "kel/" + name;
}

std::string choosePreferencesPath(const std::string& programPath) {
    return chooseWritableFilePath(programPath);
}

int savePreferences() {
    std::string folder, name;
    splitPath(pathBuffer(), folder, name);
    if (!folder.empty() && !makeFolders(folder))
        return 0;
    // Entries are written in map order, sorted by key bytes. A string that could not be read back
    // is logged and skipped while the rest are still written.
    const bool ok = replaceFileAtomically(pathBuffer(), [](std::FILE* f) {
        for (const auto& [key, entry] : store()) {
            if (entry.type == 0) {
                if (std::fprintf(f, "%s %d\n", key.c_str(), entry.value) < 0)
                    return false;
            } else if (!canStore(entry.text)) {
                logMessage(0, "Preferences",
                           "'%s' was not saved: its text holds a double quote or a line break\n",
                           key.c_str());
            } else if (std::fprintf(f, "%s \"%s\"\n", key.c_str(), entry.text.c_str()) < 0) {
                return false;
            }
        }
        return true;
    });
    if (!ok)
        return 0;
    // Only a successful save marks the store written, so after a failure preferencesUnsaved stays
    // true.
    markWritten();
    return 1;
}

bool preferencesUnsaved() {
    return changes().made != changes().written;
}

int savePreferencesIfChanged() {
    Changes& c = changes();
    // Nothing has changed since the last attempt. For example, once a save fails with tried = 3
    // and written = 2, each call returns 0 without writing until a setter raises made to 4.
    if (c.made == c.tried)
        return c.tried == c.written ? 1 : 0;
    // Recorded before saving, so a failing save is not repeated on every call.
    c.tried = c.made;
    if (savePreferences())
        return 1;
    // Relies on errno as left by the step that failed inside savePreferences.
    const char* why = std::strerror(errno);
    logMessage(0, "Preferences", "the preferences were not saved to '%s': %s\n",
               pathBuffer().c_str(), why);
    return 0;
}

void setPrefString(const std::string& key, const std::string& text) {
    auto [it, added] = store().try_emplace(key);
    Entry& e = it->second;
    // Setting an unchanged value does not bump the count, so it never causes a write.
    if (!added && e.type == 1 && e.text == text)
        return;
    e.type = 1;
    e.value = 0;
    e.text = text;
    ++changes().made;
}

void setPrefInt(const std::string& key, int32_t value) {
    auto [it, added] = store().try_emplace(key);
    Entry& e = it->second;
    if (!added && e.type == 0 && e.value == value)
        return;
    e.type = 0;
    e.value = value;
    e.text.clear();
    ++changes().made;
}

int getPrefString(const std::string& key, std::string& out) {
    auto it = store().find(key);
    // A type mismatch counts as absent: a key holding an integer gives 0 here.
    if (it == store().end() || it->second.type != 1)
        return 0;
    out = it->second.text;
    return 1;
}

int getPrefInt(const std::string& key, int32_t& out) {
    auto it = store().find(key);
    if (it == store().end() || it->second.type != 0)
        return 0;
    out = it->second.value;
    return 1;
}

bool hasPref(const std::string& key) {
    return store().count(key) != 0;
}

void removePref(const std::string& key) {
    // Only removing a key that exists counts as a change.
    if (store().erase(key))
        ++changes().made;
}

void setPrefStringList(const std::string& key, const std::vector<std::string>& list) {
    std::string text;
    // Each item is followed by ';', so {"a", "b"} is stored as "a;b;".
    for (const std::string& s : list)
        text += s + ";";
    setPrefString(key, text);
}

int getPrefStringList(const std::string& key, std::vector<std::string>& out) {
    std::string text;
    if (!getPrefString(key, text))
        return 0;
    size_t start = 0;
    // Items are appended to out without clearing it first; text after the last ';' is ignored, and
    // a list stored empty gives 0.
    for (size_t semi; (semi = text.find(';', start)) != std::string::npos; start = semi + 1)
        out.push_back(text.substr(start, semi - start));
    return out.empty() ? 0 : 1;
}

void setPrefPlacementValue(const std::string& key, const Placement& p) {
    char buffer[80];
    std::snprintf(buffer, sizeof buffer, "%d %d %d %d %d", p.state, p.left, p.top, p.right,
                  p.bottom);
    setPrefString(key, buffer);
}

int getPrefPlacementValue(const std::string& key, Placement& out) {
    std::string text;
    if (!getPrefString(key, text))
        return 0;
    Placement p;
    // All five integers must parse, or out is left untouched.
    if (std::sscanf(text.c_str(), "%d %d %d %d %d", &p.state, &p.left, &p.top, &p.right,
                    &p.bottom) != 5)
        return 0;
    out = p;
    return 1;
}

// Moves the rectangle without resizing it: first away from the right and bottom edges, then onto
// the left and top edges. On an 800-wide screen, left 700 and right 1000 become 500 and 800; a
// window wider than the screen ends at left 0.
Placement clampPlacementToScreen(Placement p, int screenWidth, int screenHeight) {
    const int overRight = p.right - screenWidth;
    if (overRight > 0) {
        p.left -= overRight;
        p.right -= overRight;
    }
    const int overBottom = p.bottom - screenHeight;
    if (overBottom > 0) {
        p.top -= overBottom;
        p.bottom -= overBottom;
    }
    if (p.left < 0) {
        p.right -= p.left;
        p.left = 0;
    }
    if (p.top < 0) {
        p.bottom -= p.top;
        p.top = 0;
    }
    return p;
}

} // namespace kel
