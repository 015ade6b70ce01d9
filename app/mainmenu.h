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
};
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

    // Rebuilds the Window menu: "Close All Windows", then every visible window of layer
    // 0, front to back (at most 98 can be chosen).
    void buildWindowMenu();
    // Runs the command of an item identifier.
    void runMenuCommand(int32_t id);

    // Keeps the Window menu up to date while it is closed, so that it is current
    // whenever it opens.
    void tick() override;

  private:
    std::vector<std::pair<Widget*, std::string>> currentWindows() const;
    void closeAllListedWindows();

    Menu* bar_ = nullptr;
    MenuItem* windowItem_ = nullptr;
    std::vector<Widget*> windowList_;
    std::vector<std::pair<Widget*, std::string>> builtFrom_;
};

// Builds the tree, makes the bar the toolkit's menu bar and shows it.
MainMenu* createMainMenu();
MainMenu* mainMenu();
// The dispatcher, for the item chosen on the bar.
void runMenuCommand(MenuItem* item);

// "Choose Myth Folder": refused while any tag is in use; otherwise asks for the folder,
// stores MythPath and reloads the Codex.
void chooseMythFolder();
// When the loaded game folder holds none of "tags", "plugins" and "local", says so in a
// message box naming the folder, offering "Choose Myth Folder"; otherwise does nothing.
void warnIfNotGameFolder();

} // namespace kel
