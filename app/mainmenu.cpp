#include "app/mainmenu.h"

#include <algorithm>
#include <map>

#include "app/aboutbox.h"
#include "app/logviewer.h"
#include "base/fileutil.h"
#include "base/log.h"
#include "base/prefs.h"
#include "tagstore/codex.h"
#include "tagstore/windows/archivebrowser.h"
#include "ui/dispatch.h"
#include "ui/menu.h"
#include "ui/messagebox.h"
#include "ui/root.h"
#include "ui/scale.h"

namespace kel {

namespace {

MainMenu* gMainMenu = nullptr;
MainMenuServices gServices;

std::map<int32_t, std::function<void()>>& registeredCommands() {
    static std::map<int32_t, std::function<void()>> commands;
    return commands;
}

// The menu tree in order; id 0 stands for a separator line.
struct MenuEntry {
    const char* label;
    int32_t id;
};
const MenuEntry kFileMenu[] = {
    {"New Collection", kCommandNewCollection},
    {"New Detail Texture From Image File", kCommandNewDetailTextureFromFile},
    {"New Detail Texture From Clipboard", kCommandNewDetailTextureFromClipboard},
    {nullptr, 0},
    {"Exit", kCommandExit},
};
const MenuEntry kToolsMenu[] = {
    {"Reload Local Folder", kCommandReloadLocalFolder},
    {"Choose Myth Folder", kCommandChooseMythFolder},
    {"Archive Browser", kCommandArchiveBrowser},
    {"Log Viewer", kCommandLogViewer},
    {nullptr, 0},
    {"Dump Dtex List", kCommandDumpDtexList},
    {"Build Dtex Add-on", kCommandBuildDtexAddOn},
    {"Recursive Image Conversion", kCommandRecursiveImageConversion},
};

bool builtIn(int32_t id) {
    switch (id) {
    case kCommandExit:
    case kCommandReloadLocalFolder:
    case kCommandChooseMythFolder:
    case kCommandArchiveBrowser:
    case kCommandLogViewer:
    case kCommandAbout:
        return true;
    default:
        return false;
    }
}

bool available(int32_t id) {
    return builtIn(id) || registeredCommands().count(id);
}

// Adds the entries whose commands exist; a separator only between shown items.
template <size_t N> void addEntries(Menu* bar, MenuItem* top, const MenuEntry (&entries)[N]) {
    bool shownBefore = false, separatorPending = false;
    for (const MenuEntry& entry : entries) {
        if (!entry.label) {
            separatorPending = shownBefore;
            continue;
        }
        if (!available(entry.id))
            continue;
        if (separatorPending)
            addMenuSeparator(bar, top);
        separatorPending = false;
        addMenuItem(bar, entry.label, top, entry.id, true);
        shownBefore = true;
    }
}

bool isLayer0Window(const Widget* window) {
    Widget* layer0 = rootOf(0);
    if (!layer0 || !window)
        return false;
    for (Widget* w = layer0->firstChild(); w; w = w->nextSibling())
        if (w == window)
            return true;
    return false;
}

// The preference's choice as the menu shows it: "auto", "1", "2" or "3".
std::string scaleChoiceInForce() {
    std::string value;
    getPrefString("InterfaceScale", value);
    if (value == "1" || value == "2" || value == "3")
        return value;
    return "auto";
}

} // namespace

void setInterfaceScaleChoice(int choice) {
    if (choice < 0 || choice > kMaxInterfaceScale)
        return;
    const float monitor = gServices.monitorScale ? gServices.monitorScale() : 1.0f;
    const int scale = choice ? choice : scaleFromMonitor(monitor);
    setPrefString("InterfaceScale", choice ? std::to_string(choice) : "auto");
    changeInterfaceScale(scale);
    if (gServices.scaleChanged)
        gServices.scaleChanged(scale);
    logMessage(0, "Interface", "interface scale %d (%s)\n", scale,
               choice ? "chosen" : "from the monitor");
}

void registerMenuCommand(int32_t id, std::function<void()> run) {
    if (run)
        registeredCommands()[id] = std::move(run);
    else
        registeredCommands().erase(id);
}

void setMainMenuServices(MainMenuServices services) {
    gServices = std::move(services);
}

MainMenu::MainMenu() : Widget(kLayer1, nullptr) {
    setTitle("Main Menu");
    bar_ = newMenu(true);
    bar_->setTitle("Menu Bar");
    MenuItem* file = addMenuItem(bar_, "File", nullptr, 0, true);
    addEntries(bar_, file, kFileMenu);
    MenuItem* tools = addMenuItem(bar_, "Tools", nullptr, 0, true);
    addEntries(bar_, tools, kToolsMenu);
    addMenuSeparator(bar_, tools);
    recentItem_ = addMenuItem(bar_, "Recent Myth Folders", tools, kCommandRecentFolders, true);
    buildRecentMenu();
    windowItem_ = addMenuItem(bar_, "Window", nullptr, kCommandWindowMenu, true);
    MenuItem* help = addMenuItem(bar_, "Help", nullptr, 0, true);
    addMenuItem(bar_, "About Kel...", help, kCommandAbout, true);
    buildWindowMenu();
    bar_->chosen.connect([](MenuItem* item) { kel::runMenuCommand(item); }, this);
}

MainMenu::~MainMenu() {
    if (gMainMenu == this)
        gMainMenu = nullptr;
}

std::vector<std::pair<Widget*, std::string>> MainMenu::currentWindows() const {
    std::vector<std::pair<Widget*, std::string>> out;
    Widget* layer0 = rootOf(0);
    if (!layer0)
        return out;
    for (Widget* w = layer0->firstChild(); w; w = w->nextSibling())
        if (w->isVisible() && w->windowState() != kStateClosed)
            out.push_back({w, w->title() ? w->title() : ""});
    return out;
}

void MainMenu::buildWindowMenu() {
    // A fresh submenu replaces the old one: the toolkit's menus only append.
    if (windowItem_->submenu) {
        windowItem_->submenu->close(0);
        windowItem_->submenu = nullptr;
    }
    addMenuItem(bar_, "Close All Windows", windowItem_, kCommandCloseAllWindows, true);
    scaleBuiltFor_ = scaleChoiceInForce();
    MenuItem* scale = addMenuItem(bar_, "Interface Scale", windowItem_, kCommandScaleMenu, true);
    const char* const labels[] = {"Automatic", "1x", "2x", "3x"};
    for (int choice = 0; choice < 4; ++choice) {
        const bool current = scaleBuiltFor_ == (choice ? std::to_string(choice) : "auto");
        // The choice in force is marked with a bullet (character 165 of the game's set).
        const std::string label = std::string(current ? "\xA5 " : "") + labels[choice];
        addMenuItem(bar_, label.c_str(), scale, kCommandScaleAutomatic + choice, true);
    }
    addMenuSeparator(bar_, windowItem_);
    windowList_.clear();
    builtFrom_ = currentWindows();
    for (const auto& [window, title] : builtFrom_) {
        // Windows past the 98th get identifiers the dispatcher does not run.
        addMenuItem(bar_, title.c_str(), windowItem_,
                    kCommandFirstWindow + int32_t(windowList_.size()), true);
        windowList_.push_back(window);
    }
}

void MainMenu::buildRecentMenu() {
    if (recentItem_->submenu) {
        recentItem_->submenu->close(0);
        recentItem_->submenu = nullptr;
    }
    recentBuiltFrom_ = recentMythFolders();
    if (recentBuiltFrom_.empty()) {
        addMenuItem(bar_, "(none yet)", recentItem_, 0, false);
        return;
    }
    for (size_t i = 0; i < recentBuiltFrom_.size(); ++i)
        addMenuItem(bar_, recentBuiltFrom_[i].c_str(), recentItem_,
                    kCommandFirstRecentFolder + int32_t(i), true);
}

void MainMenu::tick() {
    if (bar_->openSubmenu())
        return;
    if (currentWindows() != builtFrom_ || scaleChoiceInForce() != scaleBuiltFor_)
        buildWindowMenu();
    if (recentMythFolders() != recentBuiltFrom_)
        buildRecentMenu();
}

void MainMenu::closeAllListedWindows() {
    const std::vector<Widget*> list = windowList_;
    for (Widget* window : list) {
        // A question asked by an earlier window ran the main loop: check that this one is
        // still there before touching it.
        if (!isLayer0Window(window) || window->windowState() == kStateClosed)
            continue;
        if (!(window->flags() & kCloseButton))
            continue;
        if (!window->close(1))
            return;
    }
}

void MainMenu::runMenuCommand(int32_t id) {
    if (id >= kCommandFirstWindow && id <= kCommandLastWindow) {
        const size_t index = size_t(id - kCommandFirstWindow);
        if (index < windowList_.size() && isLayer0Window(windowList_[index])) {
            Widget* window = windowList_[index];
            window->raise();
            window->setFocus(kFocusProgram);
        }
        return;
    }
    if (id >= kCommandFirstRecentFolder && id <= kCommandLastRecentFolder) {
        const size_t index = size_t(id - kCommandFirstRecentFolder);
        if (index < recentBuiltFrom_.size())
            openRecentMythFolder(recentBuiltFrom_[index]);
        return;
    }
    switch (id) {
    case kCommandExit:
        inputCloseRequest();
        return;
    case kCommandReloadLocalFolder:
        codexProcessLocalChanges(true);
        return;
    case kCommandChooseMythFolder:
        chooseMythFolder();
        return;
    case kCommandArchiveBrowser:
        showArchiveBrowser();
        return;
    case kCommandLogViewer:
        showLogViewer();
        return;
    case kCommandCloseAllWindows:
        closeAllListedWindows();
        return;
    case kCommandScaleAutomatic:
    case kCommandScale1:
    case kCommandScale1 + 1:
    case kCommandScale3:
        setInterfaceScaleChoice(id - kCommandScaleAutomatic);
        return;
    case kCommandAbout:
        showAbout();
        return;
    default:
        break;
    }
    auto it = registeredCommands().find(id);
    if (it != registeredCommands().end() && it->second)
        it->second();
}

MainMenu* createMainMenu() {
    if (!gMainMenu) {
        gMainMenu = new MainMenu();
        gMainMenu->bar()->setVisible(true);
        setMenuBar(gMainMenu->bar());
    }
    return gMainMenu;
}

MainMenu* mainMenu() {
    return gMainMenu;
}

void runMenuCommand(MenuItem* item) {
    if (item && gMainMenu)
        gMainMenu->runMenuCommand(item->commandId);
}

namespace {

const char* const kChooserTitle = "Select your Myth II folder";

// The game folder cannot change while tags are in use. The refusal offers "Close All",
// which closes every window that uses a tag (each modified editor asking "Save?"); true
// when no tag is in use (any more), so that the change may go on.
bool closeOpenTagsFirst() {
    if (codexCountAttachments() == 0)
        return true;
    // "OK", the answer that changes nothing, is what Escape gives.
    if (messageBox("Error", "Please close all open tags first.", {"OK", "Close All"}, 0) != 1)
        return false;
    Widget* layer0 = rootOf(0);
    for (size_t guard = 0; layer0 && guard < 100000; ++guard) {
        // Looked up afresh each time: a "Save?" question runs the main loop.
        Widget* user = nullptr;
        for (Widget* w = layer0->firstChild(); w && !user; w = w->nextSibling())
            if (w->windowState() != kStateClosed && dynamic_cast<TagAttachment*>(w))
                user = w;
        if (!user)
            break;
        if (!user->close(1))
            return false; // "Cancel" in its "Save?", or a failed save: that window stays
    }
    // Editors let go of what they share (detail textures) when they are destroyed.
    processDeletions();
    if (codexCountAttachments() == 0)
        return true;
    messageBox("Error", "Please close all open tags first.", {"OK"});
    return false;
}

// The box about a folder that holds no game; true when the user wants to choose another.
bool wrongFolderChooseAgain(const std::string& folder) {
    const std::string message = "'" + folder +
                                "' is not a Myth II folder: it holds no \"tags\", \"plugins\" "
                                "or \"local\" folder, so there are no tags to show.";
    logMessage(0, "Codex", "%s\n", message.c_str());
    return messageBox("Wrong Myth Folder", message.c_str(), {"Choose Myth Folder", "Cancel"}) == 0;
}

// Asks for a game folder, starting at start, until the user chooses one that holds a game
// or gives up (Cancel in the chooser or in the box about a wrong folder): "" then. A wrong
// folder is never loaded, so giving up leaves the folder that was open.
std::string askForGameFolder(std::string start) {
    for (;;) {
        std::string folder = start;
        if (!gServices.chooseFolder || !gServices.chooseFolder(kChooserTitle, folder))
            return {};
        if (isGameFolder(folder))
            return folder;
        if (!wrongFolderChooseAgain(normaliseFolderPath(folder)))
            return {};
        start = folder;
    }
}

// Loads a folder that holds a game and makes it MythPath. Refused only if a tag came into
// use while a dialog was open; MythPath then stays the folder that is loaded.
void loadMythFolder(const std::string& folder) {
    std::string previous;
    const bool hadPrevious = getPrefString("MythPath", previous) != 0;
    setPrefString("MythPath", folder);
    if (!reloadCodexWithWindows() && (!closeOpenTagsFirst() || !reloadCodexWithWindows())) {
        if (hadPrevious)
            setPrefString("MythPath", previous);
        else
            removePref("MythPath");
        return;
    }
    warnIfNotGameFolder();
    if (gServices.folderOpened)
        gServices.folderOpened();
}

} // namespace

void chooseMythFolder() {
    if (!closeOpenTagsFirst())
        return;
    std::string start;
    getPrefString("MythPath", start);
    const std::string folder = askForGameFolder(start);
    if (!folder.empty())
        loadMythFolder(folder);
}

std::vector<std::string> recentMythFolders() {
    std::vector<std::string> stored, list;
    getPrefStringList("RecentMythFolders", stored);
    // Shown and kept as absolute paths: "./" (the sample beside the program, as the Codex
    // names it) says nothing in a menu. Entries an older version kept relative are read
    // against the program's folder, the current one.
    for (const std::string& folder : stored) {
        const std::string absolute = absoluteFolderPath(folder);
        if (!absolute.empty() && std::find(list.begin(), list.end(), absolute) == list.end())
            list.push_back(absolute);
    }
    if (list.size() > kRecentMythFolders)
        list.resize(kRecentMythFolders);
    return list;
}

void rememberMythFolder(const std::string& folder) {
    if (folder.empty())
        return;
    // One spelling per folder: its absolute path.
    const std::string key = absoluteFolderPath(folder);
    std::vector<std::string> list = recentMythFolders();
    std::erase(list, key);
    list.insert(list.begin(), key);
    if (list.size() > kRecentMythFolders)
        list.resize(kRecentMythFolders);
    setPrefStringList("RecentMythFolders", list);
}

void openRecentMythFolder(const std::string& folder) {
    if (!closeOpenTagsFirst())
        return;
    FileStatus status;
    if (!fileStatus(folder, status) || !status.isFolder()) {
        const std::string message = "The folder '" + folder + "' is no longer there.";
        messageBox("Error", message.c_str(), {"OK"});
        std::vector<std::string> list = recentMythFolders();
        std::erase(list, folder);
        setPrefStringList("RecentMythFolders", list);
        return;
    }
    // A folder whose game went away since: as a wrong choice in the chooser.
    std::string chosen = folder;
    if (!isGameFolder(folder))
        chosen = wrongFolderChooseAgain(normaliseFolderPath(folder)) ? askForGameFolder(folder)
                                                                     : std::string();
    if (!chosen.empty())
        loadMythFolder(chosen);
}

void warnIfNotGameFolder() {
    const std::string& folder = codexGameFolder();
    if (folder.empty())
        return;
    if (isGameFolder(folder)) {
        rememberMythFolder(folder);
        return;
    }
    // The folder loaded at start-up (chosen ones are checked first): another may be chosen;
    // Cancel keeps this one, as MythPath still names it.
    if (wrongFolderChooseAgain(folder))
        chooseMythFolder();
}

} // namespace kel
