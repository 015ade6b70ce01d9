/*
 * Finds the resource folder for the running program and makes the user's writable copy of the
 * shipped sample game.
 */
#include "app/installlayout.h"

#include <filesystem>
#include <system_error>
#include <unistd.h>

#include "base/prefs.h"

namespace kel {

namespace fs = std::filesystem;

namespace {

bool hasFont(const std::string& folder) {
    return ::access((folder + "res/lantern.kelfont").c_str(), R_OK) == 0;
}

} // namespace

ProgramLayout findProgramLayout(const std::string& programFolder) {
    if (hasFont(programFolder))
        return {programFolder, false};
    std::error_code error;
    // For example, /usr/bin/ gives /usr/bin/../share/kel, which weakly_canonical makes
    // /usr/share/kel. A failure there falls back to the program folder.
    const fs::path share =
        fs::weakly_canonical(fs::path(programFolder) / ".." / "share" / "kel", error);
    const std::string shared = share.string() + "/";
    if (!error && hasFont(shared))
        return {shared, true};
    return {programFolder, false};
}

std::string userSampleGame(const std::string& shipped, std::string& error) {
    const std::string target = userFolder("XDG_DATA_HOME", ".local/share/") + "kel/sample";
    std::error_code code;
    // An existing folder is taken as it is, without comparing it with shipped.
    if (fs::is_directory(target, code))
        return target + "/";
    // The process id keeps two runs from copying into the same temporary folder, and removing
    // first clears one left by an earlier run.
    const std::string partial = target + ".kel-tmp-" + std::to_string(::getpid());
    fs::remove_all(partial, code);
    fs::create_directories(partial, code);
    if (!code)
        fs::copy(shipped, partial, fs::copy_options::recursive, code);
    if (!code)
        fs::rename(partial, target, code);
    if (code) {
        fs::remove_all(partial, code);
        error = "'" + target + "': the sample game cannot be copied there: " + code.message();
        return "";
    }
    return target + "/";
}

} // namespace kel
