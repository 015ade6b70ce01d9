// Kel's entry point: start-up in a fixed order, the main loop, shut-down.
#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <unistd.h>
#include <vector>

#include "app/commandline.h"
#include "app/editorregistry.h"
#include "app/installlayout.h"
#include "app/logviewer.h"
#include "app/mainloop.h"
#include "app/mainmenu.h"
#include "app/splash.h"
#include "base/audio.h"
#include "base/charmap.h"
#include "base/fileutil.h"
#include "base/log.h"
#include "base/prefs.h"
#include "editors/windows/recoverykeeper.h"
#include "editors/windows/session.h"
#include "tagstore/windows/tageditor.h"
#include "platform/alsaaudio.h"
#include "platform/folderwatch.h"
#include "platform/gtkplatform.h"
#include "platform/keytable.h"
#include "platform/trash.h"
#include "platform/window.h"
#include "tagstore/codex.h"
#include "tagstore/windows/archivebrowser.h"
#include "tagstore/workingsets.h"
#include "base/charmap.h"
#include "app/installlayout.h"
#include "ui/clipaudit.h"
#include "ui/clipboard.h"
#include "ui/dispatch.h"
#include "ui/filedialogs.h"
#include "ui/font.h"
#include "ui/graphics.h"
#include "ui/hooks.h"
#include "ui/repaint.h"
#include "ui/root.h"
#include "ui/scale.h"
#include "ui/skin.h"
#include "ui/testtrace.h"
#include "ui/texturepack.h"
#include "ui/widget.h"

namespace {

// SIGUSR1 asks for the browser's listing in the file KEL_BROWSER_LISTING names, so that a
// script driving the program can compare it with `kel-tool list`; with
// KEL_BROWSER_LISTING_COLOUR set, each row also gives its colour.
volatile std::sig_atomic_t gListingRequested = 0;
// SIGUSR2 drops files as the desktop would: KEL_TEST_DROP names a file whose first line
// is the position "X Y" and whose other lines are the paths (scripts cannot drive a
// drag and drop between programs on a bare X server).
volatile std::sig_atomic_t gDropRequested = 0;

void dropFromTestFile(const char* path) {
    std::FILE* file = std::fopen(path, "r");
    if (!file)
        return;
    int x = 0, y = 0;
    std::vector<std::string> paths;
    char line[4096];
    if (std::fgets(line, sizeof line, file) && std::sscanf(line, "%d %d", &x, &y) == 2) {
        while (std::fgets(line, sizeof line, file)) {
            std::string text(line);
            while (!text.empty() && (text.back() == '\n' || text.back() == '\r'))
                text.pop_back();
            if (!text.empty())
                paths.push_back(text);
        }
    }
    std::fclose(file);
    // The position is in pixels of the window, as the desktop's would be.
    kel::inputDeviceMousePosition(x, y);
    kel::inputFilesDropped(std::move(paths));
}

// Set while a native dialog runs (the platform-dialog mode).
bool gInPlatformDialog = false;

// The program's own cursor pictures ("res/cursors"), for the shapes GLFW lacks.
std::unique_ptr<kel::TexturePack> gCursors;

// How each shape is shown: a standard pointer of the desktop, or one of our pictures
// (piece id and hot spot) with the standard pointer as the fallback.
struct CursorLook {
    kel::CursorShape shape;
    kel::platform::PointerShape standard;
    uint32_t piece; // 0: the standard pointer
    int hotX, hotY;
};

constexpr CursorLook kCursorLooks[] = {
    {kel::CursorShape::Arrow, kel::platform::PointerShape::Arrow, 0, 0, 0},
    {kel::CursorShape::ResizeHorizontal, kel::platform::PointerShape::ResizeH, 0, 0, 0},
    {kel::CursorShape::ResizeVertical, kel::platform::PointerShape::ResizeV, 0, 0, 0},
    {kel::CursorShape::ResizeDiagonalDown, kel::platform::PointerShape::Arrow, 3, 16, 16},
    {kel::CursorShape::ResizeDiagonalUp, kel::platform::PointerShape::Arrow, 4, 16, 16},
    {kel::CursorShape::TextBeam, kel::platform::PointerShape::IBeam, 0, 0, 0},
    {kel::CursorShape::Cross, kel::platform::PointerShape::Crosshair, 0, 0, 0},
    {kel::CursorShape::DropAccepted, kel::platform::PointerShape::Arrow, 101, 1, 1},
    {kel::CursorShape::NotAllowed, kel::platform::PointerShape::Arrow, 8, 16, 16},
    {kel::CursorShape::Hand, kel::platform::PointerShape::Arrow, 102, 12, 5},
    {kel::CursorShape::Zoom, kel::platform::PointerShape::Arrow, 106, 12, 12},
    {kel::CursorShape::ColourPicker, kel::platform::PointerShape::Arrow, 107, 3, 29},
};

void showCursor(kel::CursorShape shape) {
    const CursorLook* look = &kCursorLooks[0];
    for (const CursorLook& l : kCursorLooks)
        if (l.shape == shape)
            look = &l;
    const kel::TexturePiece* p =
        look->piece && gCursors ? gCursors->findPiece(look->piece) : nullptr;
    if (p && !p->pixels.empty()) {
        // The picture enlarged pixel for pixel at the interface scale, as the skin is.
        const int scale = kel::interfaceScale();
        std::vector<uint8_t> pixels(size_t(p->width) * p->height * 4 * size_t(scale * scale));
        const int width = p->width * scale;
        for (int y = 0; y < p->height * scale; ++y)
            for (int x = 0; x < width; ++x)
                std::memcpy(&pixels[(size_t(y) * width + x) * 4],
                            &p->pixels[(size_t(y / scale) * p->width + x / scale) * 4], 4);
        kel::platform::setCustomCursor(int(look->piece) + 1000 * scale, width, p->height * scale,
                                       pixels.data(), look->hotX * scale, look->hotY * scale);
    } else
        kel::platform::setPointerShape(look->standard);
}

} // namespace

// Writes the preferences, saying on standard error and in the log when that failed.
static void savePreferencesAndSay() {
    if (kel::savePreferences())
        return;
    const char* why = std::strerror(errno);
    std::fprintf(stderr, "kel: the preferences were not saved to '%s': %s\n",
                 kel::preferencesPath().c_str(), why);
    kel::logMessage(0, "Preferences", "the preferences were not saved to '%s': %s\n",
                    kel::preferencesPath().c_str(), why);
}

// The end on a quit signal, from inside whatever loop runs (a dialog's included): there is
// no way back up through the commands that wait in those loops, so the program ends here,
// keeping what File > Exit keeps (the callbacks registered to run first have run). The
// windows are not asked: nobody is there to answer.
[[noreturn]] static void quitOnSignal(int signal) {
    kel::logMessage(0, "Kel", "quitting on signal %d (%s)\n", signal, strsignal(signal));
    savePreferencesAndSay();
    kel::setLogSink(nullptr);
    kel::setLogFile({});
    std::fflush(nullptr);
    std::_Exit(0);
}

// The folder chooser of the generic kind, for the windows that ask for a folder.
static bool chooseGenericFolder(const std::string& title, std::string& folder) {
    return kel::chooseFolderDialog(title.c_str(), folder, nullptr, nullptr, kel::kGenericFiles) !=
           0;
}

// The test trace into the file KEL_TEST_TRACE names, appended to and flushed line by line
// so that a script can read it while the program runs.
static void installTestTrace() {
    const char* path = std::getenv("KEL_TEST_TRACE");
    if (!path || !*path)
        return;
    std::FILE* file = std::fopen(path, "a");
    if (!file) {
        std::fprintf(stderr, "kel: cannot open the test trace '%s'\n", path);
        return;
    }
    kel::setTestTraceSink([file](const std::string& line) {
        std::fprintf(file, "%s\n", line.c_str());
        std::fflush(file);
    });
}

// KEL_TEST_CLIP_AUDIT=1: every text drawn cut is reported ("clipped" lines of the test
// trace, or standard error without one).
static void installClipAudit() {
    const char* on = std::getenv("KEL_TEST_CLIP_AUDIT");
    kel::setClipAudit(on && std::string(on) == "1");
}

// KEL_OPEN_TAGS="GROUP/ID,GROUP/ID,..." opens those tags' editors at start-up, for scripts
// that drive the program (end-to-end tests). An id of fewer than four characters is
// padded with spaces; a tag that is not there is logged. True when the variable is set:
// such a start shows the windows it names, not the last session's.
static bool openTagsNamedByEnvironment() {
    const char* names = std::getenv("KEL_OPEN_TAGS");
    if (!names)
        return false;
    std::string list = names;
    size_t start = 0;
    while (start < list.size()) {
        size_t comma = list.find(',', start);
        if (comma == std::string::npos)
            comma = list.size();
        const std::string name = list.substr(start, comma - start);
        start = comma + 1;
        const size_t slash = name.find('/');
        uint32_t group = 0, id = 0;
        auto padded = [](std::string code) {
            return code.append(4 - std::min<size_t>(4, code.size()), ' ');
        };
        kel::TagEntry* entry = slash != std::string::npos &&
                                       kel::parseTagCode(padded(name.substr(0, slash)), group) &&
                                       kel::parseTagCode(padded(name.substr(slash + 1)), id)
                                   ? kel::codexFindTag(group, id)
                                   : nullptr;
        if (entry)
            kel::openEditor(entry);
        else
            kel::logMessage(0, "Kel", "KEL_OPEN_TAGS: no tag '%s'\n", name.c_str());
    }
    return true;
}

int main(int argc, char** argv) {
    using namespace kel;
    if (const int status = handleCommandLine(argc, argv); status >= 0)
        return status;
    // Before entering the program folder: a relative path names a file where we started.
    installTestTrace();
    installClipAudit();
    // Every relative path ("res/prefs.txt", "charmap", the default game folder ".")
    // is resolved against the program's own folder, or for an installed program against
    // its shared resources.
    const ProgramLayout layout = findProgramLayout(programFolder());
    const std::string folder = layout.resources;
    if (chdir(folder.c_str()) != 0) {
        std::fprintf(stderr, "kel: cannot enter the program folder '%s'\n", folder.c_str());
        return 1;
    }
    // A write cut short by the file-size limit fails with its message instead of
    // killing the program with the window's unsaved changes.
    std::signal(SIGXFSZ, SIG_IGN);
    // The game folder is swept when the Codex loads it; the preferences live here.
    removeStaleTemporaries("res/");

    // The log is kept in the user's state folder too, so that a crash or a report has it.
    const std::string logPath = userFolder("XDG_STATE_HOME", ".local/state/") + "kel/kel.log";
    if (!setLogFile(logPath))
        std::fprintf(stderr, "kel: cannot write the log file '%s': %s\n", logPath.c_str(),
                     std::strerror(errno));
    logMessage(0, "Kel", "started in '%s' (process %d)\n", folder.c_str(), int(getpid()));

    setPrefString("MythPath", ".");
    if (layout.installed) {
        // The shipped sample is read-only; the user's copy of it is the default game.
        std::string error;
        const std::string sample = userSampleGame(folder + "sample", error);
        if (sample.empty())
            logMessage(0, "Kel", "%s\n", error.c_str());
        else
            setPrefString("MythPath", sample);
    }
    setPrefInt("ShowSplash", 1);
    loadPreferences();
    // A program folder we may not write keeps the shipped values; the user's own file,
    // read over them, is where changes go. An installed program never writes its shared
    // resources, even where it could.
    setPreferencesPath(layout.installed
                           ? userFolder("XDG_CONFIG_HOME", ".config/") + "kel/prefs.txt"
                           : choosePreferencesPath("res/prefs.txt"));
    if (preferencesPath() != "res/prefs.txt")
        loadPreferences();
    // A file of an older version keeps one working set, that of its MythPath.
    adoptSingleWorkingSet();
    // From here on a log-out or Control+C keeps the preferences (served by the loop).
    installQuitSignals();
    // Deleted tags go to the desktop's trash, from where Control+Z in the browser takes
    // them back.
    static GioTrash trash;
    setTrashBackend(&trash);
    // Unsaved work is copied aside while it is edited, for a start after a crash.
    startRecovery();

    if (!platform::initPlatform()) {
        std::fprintf(stderr, "kel: cannot open a window: %s (is DISPLAY set?)\n",
                     platform::error().c_str());
        return 1;
    }
    // The interface scale, from KEL_SCALE, the preference InterfaceScale or the monitor,
    // before the window (its size is in units) and before GTK starts (GDK_SCALE).
    {
        std::string preference, error;
        getPrefString("InterfaceScale", preference);
        const float monitor = platform::monitorContentScale();
        setInterfaceScale(
            chooseInterfaceScale(std::getenv("KEL_SCALE"), preference, monitor, error));
        if (!error.empty())
            logMessage(0, "Interface", "%s\n", error.c_str());
        logMessage(0, "Interface", "interface scale %d (the monitor's content scale %.2f)\n",
                   interfaceScale(), double(monitor));
        gtkFollowScale(interfaceScale());
    }
    const int scale = interfaceScale();
    if (!platform::openWindow(1024 * scale, 768 * scale, 32, "Kel")) {
        std::fprintf(stderr, "kel: cannot open a window: %s\n", platform::error().c_str());
        platform::terminatePlatform();
        return 1;
    }
    // Graphics extensions: clear, swap once, look up the entry points and extensions.
    uiHooks().procAddress = [](const char* name) { return platform::procAddress(name); };
    initGraphics();
    platform::swapBuffers();
    platform::setWindowTitle("Kel");
    {
        std::string error;
        if (auto icon = loadTexturePack("res/icon", error)) {
            if (const TexturePiece* p = icon->findPiece(105))
                platform::setWindowIcon(p->width, p->height, p->pixels.data());
        } else {
            logMessage(0, "Interface", "%s", error.c_str());
        }
        gCursors = loadTexturePack("res/cursors", error);
        if (!gCursors)
            logMessage(0, "Interface", "%s", error.c_str());
    }

    // Only a desktop larger than the window in both directions keeps it at its size.
    int ax = 0, ay = 0, aw = 0, ah = 0;
    if (platform::workArea(ax, ay, aw, ah) && !(aw > 1024 * scale && ah > 768 * scale))
        platform::maximiseWindow();

    probeSwapBehaviour();
    setDefaultGlState();

    // Font, character map and skin; without either the program says so on standard error
    // and ends with a non-zero status.
    std::unique_ptr<Font> font = loadFont("res/lantern.kelfont");
    if (!font) {
        // A silent exit would look like a crash; say what is missing.
        std::fprintf(stderr, "kel: cannot load the font 'res/lantern.kelfont' in '%s'\n",
                     folder.c_str());
        platform::terminatePlatform();
        return 1;
    }
    // The same typeface at 24 and 36 pixels, for the scales 2 and 3; without one the
    // 12-pixel glyphs are drawn enlarged.
    for (int faceScale = 2; faceScale <= kMaxInterfaceScale; ++faceScale) {
        const std::string path = "res/lantern-" + std::to_string(12 * faceScale) + ".kelfont";
        std::string error;
        if (std::unique_ptr<Font> face = loadFont(path, error))
            font->setFace(faceScale, std::move(face));
        else
            logMessage(0, "Font", "%s\n", error.c_str());
    }
    loadCharMap("charmap");
    setDefaultFont(font.get());
    std::unique_ptr<Skin> skin;
    {
        std::string error;
        skin = createSkin("res/texturepack", error);
        if (!skin) {
            logMessage(0, "Interface", "%s", error.c_str());
            std::fprintf(stderr, "kel: %s\n", error.c_str());
            platform::terminatePlatform();
            return -1;
        }
    }
    setSkin(skin.get());

    // The toolkit's hooks, the interface root and the platform callbacks into its queue.
    setDrawingEnabled(true);
    UiHooks& hooks = uiHooks();
    hooks.pump = pumpOnce;
    hooks.quitQuery = quitQuery;
    // The editors open when the user confirms the quit are the session to open next time.
    hooks.quitting = recordSession;
    hooks.clock = platform::timeSeconds;
    hooks.beep = gtkRingBell; // where it cannot sound, the toolkit flashes the field
    hooks.setCursor = showCursor;
    hooks.warpPointer = [](int x, int y) { platform::warpPointer(x, y); }; // device pixels
    hooks.showPointer = [](bool visible) {
        if (visible)
            setCursor(currentCursor());
        else
            platform::setPointerShape(platform::PointerShape::Hidden);
    };
    createRoot(1024, 768);

    // The native dialogs and the clipboard (GTK, started on first use), kept above our
    // window; while a dialog runs, our window is still repainted when asked.
    installGtkServices(platform::nativeWindowId(), [] {
        platform::pollEvents();
        serviceQuitSignal();
    });
    setDialogBackend(gtkDialogBackend());
    setClipboardBackend(gtkClipboardBackend());
    setFolderNotificationFactory(createInotifyNotification);
    // Sound playback; the device is opened only when something is played.
    static AlsaAudio audio;
    setAudioBackend(&audio);
    setClipboardCharMap([](const std::string& text) { return toUtf16(text); },
                        [](const std::u16string& text) { return fromUtf16(text); });
    setPlatformDialogMode({[] {
                               gInPlatformDialog = true;
                               setRunning(false);
                               requestFullRedraw();
                               render();
                               presentFrame();
                           },
                           [] {
                               gInPlatformDialog = false;
                               setRunning(true);
                               requestFullRedraw();
                           }});
    hooks.clipboardText = [] {
        std::string text;
        clipboardGetText(text);
        return text;
    };
    hooks.setClipboardText = [](const std::string& text) { clipboardSetText(text); };
    hooks.setWindowTitle = [](const std::string& title) {
        platform::setWindowTitle(title.c_str());
    };

    LoopHooks loop;
    loop.frameStep = [] {
        // Other programs may ask for what Kel put on the clipboard.
        gtkPumpPending();
        return frameStep();
    };
    loop.running = isRunning;
    loop.secondsUntilDue = secondsUntilNextStep;
    loop.drawnRects = [] {
        std::vector<platform::WindowRect> rects;
        // The toolkit's rectangles are in units; the window's pixels are that times the
        // interface scale.
        const int scale = interfaceScale();
        for (const Rect& r : lastDrawnRects())
            rects.push_back({r.left * scale, r.top * scale, r.width() * scale, r.height() * scale});
        return rects;
    };
    // Other programs asking for what Kel put on the clipboard wake the loop too.
    loop.wait = [](double seconds) { platform::waitEventsSeconds(seconds, {gtkConnectionFd()}); };
    loop.processLocalChanges = [] {
        codexProcessLocalChanges(false);
        askAboutChangedTagFiles();
        if (gListingRequested) {
            gListingRequested = 0;
            if (const char* path = std::getenv("KEL_BROWSER_LISTING"))
                writeArchiveBrowserListing(path,
                                           std::getenv("KEL_BROWSER_LISTING_COLOUR") != nullptr);
        }
        if (gDropRequested) {
            gDropRequested = 0;
            if (const char* path = std::getenv("KEL_TEST_DROP"))
                dropFromTestFile(path);
        }
    };
    // Changed preferences reach the file at the end of the step that changed them; during
    // a drag (a window moved or sized) only when it ends.
    loop.afterStep = [] {
        keepRecoveryCopies(false);
        if (!dragActive())
            savePreferencesIfChanged();
    };
    loop.idle = [] { keepRecoveryCopies(true); };
    loop.quitOnSignal = quitOnSignal;
    // What closing the windows would have stored, and the editors' unsaved work.
    addBeforeSignalQuit(storeArchiveBrowserPlacement);
    addBeforeSignalQuit([] {
        recordSession();
        writeRecoveryCopiesNow();
    });
    if (std::getenv("KEL_BROWSER_LISTING"))
        std::signal(SIGUSR1, [](int) { gListingRequested = 1; });
    if (std::getenv("KEL_TEST_DROP"))
        std::signal(SIGUSR2, [](int) { gDropRequested = 1; });
    setLoopHooks(loop);

    platform::WindowCallbacks callbacks;
    callbacks.refresh = [] {
        requestFullRedraw();
        // While a native dialog runs the toolkit is stopped; the window is repainted and
        // shown at once so that it never stays blank behind the dialog.
        if (!isRunning() && gInPlatformDialog) {
            render();
            presentFrame();
        }
    };
    callbacks.closeRequested = [] { inputCloseRequest(); };
    callbacks.character = [](uint32_t codepoint, int) { inputChar(codepoint, 1); };
    callbacks.key = [](int key, int, int action, int) {
        // A repeat arrives as another press; the toolkit marks it.
        inputKey(platform::toolkitKeyFromGlfw(key), action != 0);
    };
    callbacks.mousePosition = [](double x, double y) { inputDeviceMousePosition(x, y); };
    callbacks.wheel = [](int position) { inputWheel(position); };
    callbacks.mouseButton = [](int button, int action, int) {
        inputMouseButton(button, action != 0);
    };
    callbacks.size = [](int width, int height) { deviceResized(width, height); };
    callbacks.drop = [](std::vector<std::string> paths) { inputFilesDropped(std::move(paths)); };
    platform::setCallbacks(callbacks);

    // The editors per tag group and their menu commands, before the menu bar is built
    // from the commands that exist; from then on the log viewer follows the program log.
    registerEditors();
    createMainMenu();
    installLogViewer();
    setMainMenuServices(
        {chooseGenericFolder, offerRecoveredWork, platform::monitorContentScale, gtkFollowScale});
    setArchiveBrowserServices({chooseGenericFolder, [](TagEntry* entry) { openEditor(entry); }});
    // The Codex from MythPath; reloading shows the archive browser.
    installArchiveBrowser();
    // A big game folder takes seconds to read: the progress window the reload opens is
    // drawn as the loop would draw it, on a cleared window.
    setRunning(true);
    requestFullRedraw();
    reloadCodexWithWindows();
    setRunning(false);
    if (!archiveBrowser())
        showArchiveBrowser();
    // Scripts that take pictures name their windows and need the same ones every time.
    const bool windowsNamed = openTagsNamedByEnvironment();

    // The first frame: drawn in full and swapped by the next pump.
    pumpOnce();
    setRunning(true);
    requestFullRedraw();
    setReportDrawnOnce();
    render();
    pumpOnce();

    // The splash on the first start only.
    int32_t splash = 1;
    getPrefInt("ShowSplash", splash);
    if (splash)
        showSplash();
    setPrefInt("ShowSplash", 0);
    warnIfNotGameFolder();
    // Work a killed run left unsaved, then the windows the last run left open.
    offerRecoveredWork();
    if (!windowsNamed)
        restoreSession();

    runMainLoop();
    // Every editor was saved or discarded on the way out: no copy is kept.
    endRecovery();

    // What Kel copied stays pasteable after it quits, where a clipboard manager runs.
    gtkStoreClipboard();
    setLogSink(nullptr);
    destroyRoot();
    setDefaultFont(nullptr);
    font.reset();
    setSkin(nullptr);
    skin.reset();
    gCursors.reset();
    codexUnloadAll();
    platform::terminatePlatform();
    savePreferencesAndSay();
    setLogFile({});
    return 0;
}
