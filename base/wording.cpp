/*
 * Builds user-facing texts by adding or stripping a leading "'name': ", so that a failure message
 * names the file exactly once. failureText combines namedReason and unnamedReason: it drops a
 * reason that only repeats the first sentence and names the file on the first line that needs it.
 */
#include "base/wording.h"

namespace kel {

namespace {

std::string quotedName(const std::string& name) {
    return "'" + name + "'";
}

} // namespace

// Only an exact prefix is stripped: with name "a", "'a': bad" becomes "bad", but "'A': bad" stays
// as it is.
std::string unnamedReason(const std::string& name, const std::string& reason) {
    const std::string prefix = quotedName(name) + ": ";
    return reason.compare(0, prefix.size(), prefix) == 0 ? reason.substr(prefix.size()) : reason;
}

std::string countText(uint64_t count, const std::string& one, const std::string& many) {
    return std::to_string(count) + " " + (count == 1 ? one : many);
}

std::string namedReason(const std::string& name, const std::string& reason) {
    const std::string prefix = quotedName(name) + ": ";
    if (name.empty() || reason.compare(0, prefix.size(), prefix) == 0)
        return reason;
    return quotedName(name) + ": " + reason;
}

std::string failureText(const std::string& what, const std::string& name,
                        const std::string& reason) {
    // For example, what "Could not save.", name "x", reason "'x': disk full" gives why "disk
    // full"; since what does not name x, the result is "Could not save.\n'x': disk full".
    const bool whatNamesIt = name.empty() || what.find(quotedName(name)) != std::string::npos;
    const std::string why = unnamedReason(name, reason);
    // An empty reason, or one equal to what with or without the name, leaves only the sentence,
    // named once.
    if (why.empty() || why == what || why == unnamedReason(name, what))
        return whatNamesIt ? what : namedReason(name, what);
    if (whatNamesIt)
        return what + "\n" + why;
    return what + "\n" + namedReason(name, why);
}

} // namespace kel
