// The main menu: the menu bar at the top of the application window with the program's
// global commands, the dispatcher that runs them, and the Window menu, which lists the
// open windows of layer 0 and closes them all.
//
// The menu tree is fixed; an item is shown only when its command exists. The commands
// of this folder (Exit, the Tools that reload and browse, the log viewer, About) always
// exist; the others are registered by the subsystems that build them, before
// createMainMenu runs.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "ui/widget.h"

namespace kel {

class Menu;
class MenuItem;

// Command identifiers.
enum MenuCommand : int32_t {
    kCommandExit = 10000,
    kCommandNewCollection = 10001,
    kCommandArchiveBrowser = 10200,
    kCommandLogViewer = 10201,
    kCommandReloadLocalFolder = 10202,
    kCommandChooseMythFolder = 10203,
    kCommandDumpDtexList = 10204,
    kCommandBuildDtexAddOn = 10205,
    kCommandRecursiveImageConversion = 10206,
    kCommandRecentFolders = 10210,     // the "Recent Myth Folders" submenu
    kCommandFirstRecentFolder = 10211, // its items, newest first
    kCommandLastRecentFolder = 10215,
    kCommandScaleMenu = 10220, // the "Interface Scale" submenu of Window
    kCommandScaleAutomatic = 10221,
    kCommandScale1 = 10222, // 1x; 2x and 3x follow
    kCommandScale3 = 10224,
    kCommandWindowMenu = 10300,
    kCommandCloseAllWindows = 10301,
    kCommandFirstWindow = 10302,
    kCommandLastWindow = 10399,
    kCommandAbout = 11000,
    kCommandNewDetailTextureFromFile = 12000,
    kCommandNewDetailTextureFromClipboard = 12001,
};

// Registers the body of a command built elsewhere (new tags, the add-on tools), so that
// its item is shown; an empty body removes the command. Call before createMainMenu: the
// menu tree is built once, from the commands that exist then.
void registerMenuCommand(int32_t id, std::function<void()> run);

// What the menu needs from the platform; tests install stand-ins.
struct MainMenuServices {
    // The folder chooser titled title, starting at folder; false when cancelled.
    std::function<bool(const std::string& title, std::string& folder)> chooseFolder;
    // Another game folder was opened (its archive browser shown); may be empty.
    std::function<void()> folderOpened;
    // The monitor's content scale (1 when not given), for the automatic interface scale.
    std::function<float()> monitorScale;
    // Told after the interface scale changed (the native dialogs follow it).
    std::function<void(int scale)> scaleChanged;
};

// The "Interface Scale" choices of the Window menu: 0 automatic (from the monitor), else
// 1, 2 or 3. Changes the scale at once, keeping every window and its place, and writes
// the choice to the preference InterfaceScale ("auto", "1", "2" or "3").
void setInterfaceScaleChoice(int choice);
void setMainMenuServices(MainMenuServices services);

// The hidden widget (in layer 1, so that closing the windows of layer 0 never closes
// it) that owns the menu bar's state.
class MainMenu : public Widget {
  public:
    MainMenu();
    ~MainMenu() override;

    Menu* bar() const { return bar_; }
    MenuItem* windowItem() const { return windowItem_; }
    // The windows listed by the Window menu when it was last built, in item order.
    const std::vector<Widget*>& windowList() const { return windowList_; }

    // Rebuilds the Window menu: "Close All Windows", the "Interface Scale" submenu (the
    // choice in force marked), then every visible window of layer 0, front to back (at
    // most 98 can be chosen).
    void buildWindowMenu();
    // Runs the command of an item identifier.
    void runMenuCommand(int32_t id);

    // Rebuilds the "Recent Myth Folders" submenu of Tools from the preferences.
    void buildRecentMenu();
    MenuItem* recentItem() const { return recentItem_; }

    // Keeps the Window and recent folders menus up to date while they are closed, so
    // that they are current whenever they open.
    void tick() override;

  private:
    std::vector<std::pair<Widget*, std::string>> currentWindows() const;
    void closeAllListedWindows();

    Menu* bar_ = nullptr;
    MenuItem* windowItem_ = nullptr;
    MenuItem* recentItem_ = nullptr;
    std::vector<std::string> recentBuiltFrom_;
    std::vector<Widget*> windowList_;
    std::vector<std::pair<Widget*, std::string>> builtFrom_;
    std::string scaleBuiltFor_;
};

// Builds the tree, makes the bar the toolkit's menu bar and shows it.
MainMenu* createMainMenu();
MainMenu* mainMenu();
// The dispatcher, for the item chosen on the bar.
void runMenuCommand(MenuItem* item);

// "Choose Myth Folder": refused while any tag is in use ("Please close all open tags first.",
// whose "Close All" closes every window using a tag, each modified editor asking "Save?",
// and goes on when all closed); otherwise asks for the folder,
// stores MythPath and reloads the Codex. A folder that holds no game is not loaded: the box
// "Wrong Myth Folder" offers the chooser again, and Cancel there (or in the chooser)
// leaves the folder that was open, and MythPath, as they were.
void chooseMythFolder();
// The last game folders loaded, newest first (at most kRecentMythFolders), from the
// preference "RecentMythFolders", each an absolute path; rememberMythFolder puts one first.
constexpr size_t kRecentMythFolders = 5;
std::vector<std::string> recentMythFolders();
void rememberMythFolder(const std::string& folder);
// Loads a folder of the recent list as "Choose Myth Folder" does after its chooser: refused
// while any tag is in use (as "Choose Myth Folder", with "Close All"); a folder that is gone is
// said so and leaves the list; one that no longer holds a game is a wrong choice, as in the
// chooser.
void openRecentMythFolder(const std::string& folder);
// When the loaded game folder holds none of "tags", "plugins" and "local", says so in a
// message box naming the folder, offering "Choose Myth Folder"; otherwise puts it first in
// the recent list.
void warnIfNotGameFolder();

} // namespace kel
