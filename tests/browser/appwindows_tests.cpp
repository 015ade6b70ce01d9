// The shell's windows by synthetic events: the log viewer following the program log,
// the main menu with its Window menu and commands, and the splash and About box timing.
#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>
#include <limits>
#include <memory>

#include "app/aboutbox.h"
#include "app/editorregistry.h"
#include "app/logviewer.h"
#include "app/mainloop.h"
#include "app/mainmenu.h"
#include "app/splash.h"
#include "base/fileutil.h"
#include "base/log.h"
#include "base/prefs.h"
#include "base/version.h"
#include "tagstore/windows/archivebrowser.h"
#include "tests/support/uiharness.h"
#include "tests/tagstore/codex_test_support.h"
#include "ui/listview.h"
#include "ui/menu.h"
#include "ui/messagebox.h"
#include "ui/root.h"
#include "ui/scale.h"
#include "ui/textfield.h"

using namespace kel;
using namespace kel::test;

namespace {

class AppWindowsTest : public CodexTest {
  protected:
    void SetUp() override {
        CodexTest::SetUp();
        ui_ = std::make_unique<UiHarness>(UiHarness::Options{.programFont = true, .skin = true});
        installLogViewer();
        installArchiveBrowser();
    }
    void TearDown() override {
        setLogSink(nullptr);
        closeArchiveBrowser();
        ui_.reset();
        setCodexReloadHooks({});
        codexDropListener(&archiveBrowserListener());
        setMainMenuServices({});
        CodexTest::TearDown();
    }
    Widget* window(const char* title, int32_t x) {
        Widget* w = makeTitledWindow(title, {x, 40, x + 200, 200});
        ui_->step();
        return w;
    }
    std::vector<std::string> labels(Menu* menu) {
        std::vector<std::string> out;
        for (MenuItem* item : menu->items())
            out.push_back(item->isSeparator() ? "-" : item->title());
        return out;
    }

    std::unique_ptr<UiHarness> ui_;
};

TEST_F(AppWindowsTest, LogViewerFollowsTheLog) {
    logMessage(0, "Codex", "quiet %d\n", 1);
    LogViewer* viewer = logViewer();
    ASSERT_TRUE(viewer) << "made on the first message, hidden";
    EXPECT_FALSE(viewer->isVisible());
    EXPECT_EQ(viewer->channelField("Codex")->text(), "quiet 1\n");

    logMessage(1, "Interface", "look at me\n");
    EXPECT_TRUE(viewer->isVisible());
    EXPECT_EQ(viewer->shownChannel(), "Interface");
    EXPECT_TRUE(viewer->channelField("Interface")->isVisible());
    EXPECT_FALSE(viewer->channelField("Codex")->isVisible());
    ListItem* current = viewer->channelList()->currentItem();
    ASSERT_TRUE(current);
    EXPECT_EQ(current->label, "Interface");
    EXPECT_EQ(viewer->channelList()->firstItem()->label, "Codex") << "channels are sorted";

    // Closing hides; the same channels and texts come back.
    EXPECT_EQ(viewer->close(1), 0);
    EXPECT_FALSE(viewer->isVisible());
    ui_->step();
    logMessage(0, "Codex", "still quiet\n");
    EXPECT_FALSE(viewer->isVisible());
    EXPECT_EQ(showLogViewer(), viewer);
    EXPECT_TRUE(viewer->isVisible());
    EXPECT_EQ(viewer->channelField("Codex")->text(), "quiet 1\nstill quiet\n");

    // Choosing a channel in the list shows it.
    viewer->channelList()->selectItem(viewer->channelList()->firstItem(), false);
    EXPECT_EQ(viewer->shownChannel(), "Codex");

    // A long log is never cut at a field's limit.
    const std::string line(1000, 'x');
    for (int i = 0; i < 100; ++i)
        logMessage(0, "Codex", "%s\n", line.c_str());
    EXPECT_EQ(viewer->channelField("Codex")->text(), logChannelText("Codex"));
    EXPECT_GT(viewer->channelField("Codex")->text().size(), 100000u);

    // A flood: the viewer shows what the log keeps, the note of dropped lines first.
    const std::string long_line(4000, 'y');
    for (int i = 0; i < 1100; ++i)
        logMessage(0, "Codex", "%d %s\n", i, long_line.c_str());
    EXPECT_EQ(viewer->channelField("Codex")->text(), logChannelText("Codex"));
    EXPECT_LE(viewer->channelField("Codex")->text().size(), kLogChannelKeep);
    EXPECT_EQ(viewer->channelField("Codex")->text().rfind("(", 0), 0u);
}

TEST_F(AppWindowsTest, WindowMenuListsRaisesAndClosesWindows) {
    MainMenu* menu = createMainMenu();
    ASSERT_TRUE(menu);
    EXPECT_EQ(menuBar(), menu->bar());
    EXPECT_EQ(labels(menu->bar()), (std::vector<std::string>{"File", "Tools", "Window", "Help"}));
    EXPECT_EQ(labels(menu->bar()->items()[0]->submenu), (std::vector<std::string>{"Exit"}))
        << "no item is shown before its command exists";
    EXPECT_EQ(
        labels(menu->bar()->items()[1]->submenu),
        (std::vector<std::string>{"Reload Local Folder", "Choose Myth Folder", "Archive Browser",
                                  "Log Viewer", "-", "Recent Myth Folders"}));
    EXPECT_EQ(labels(menu->bar()->items()[3]->submenu), (std::vector<std::string>{"About Kel..."}));
    EXPECT_EQ(labels(menu->windowItem()->submenu),
              (std::vector<std::string>{"Close All Windows", "Interface Scale", "-"}));

    Widget* first = window("First", 10);
    Widget* second = window("Second", 300);
    Widget* hidden = window("Hidden", 500);
    hidden->setVisible(false);
    second->raise();
    ui_->step();
    EXPECT_EQ(
        labels(menu->windowItem()->submenu),
        (std::vector<std::string>{"Close All Windows", "Interface Scale", "-", "Second", "First"}))
        << "front to back, hidden windows left out";
    EXPECT_EQ(menu->windowList(), (std::vector<Widget*>{second, first}));

    menu->runMenuCommand(kCommandFirstWindow + 1);
    EXPECT_EQ(rootOf(0)->firstChild(), first);

    // Close All Windows stops at the first refusal.
    ui_->step();
    struct Refusing : Widget {
        Refusing() : Widget(kTitleBar | kCloseButton, nullptr) {}
        int canClose(int) override { return 0; }
    };
    auto* refusing = new Refusing;
    refusing->setTitle("Refusing");
    refusing->setFrame({100, 300, 300, 400});
    refusing->setVisible(true);
    second->raise();
    refusing->raise();
    first->raise();
    ui_->step();
    ASSERT_EQ(menu->windowList().size(), 3u);
    EXPECT_EQ(menu->windowList()[1], refusing);
    menu->runMenuCommand(kCommandCloseAllWindows);
    EXPECT_EQ(first->windowState(), kStateClosed);
    EXPECT_NE(refusing->windowState(), kStateClosed);
    EXPECT_NE(second->windowState(), kStateClosed);
    ui_->step();
    refusing->close(0);
}

TEST_F(AppWindowsTest, TheInterfaceScaleMenuChangesTheScaleAtOnceAndStoresTheChoice) {
    int told = 0;
    setMainMenuServices({.monitorScale = [] { return 2.6f; },
                         .scaleChanged = [&told](int scale) { told = scale; }});
    MainMenu* menu = createMainMenu();
    Widget* editor = window("Editor", 300);
    const Rect before = editor->frame();
    auto scaleMenu = [&] { return menu->windowItem()->submenu->items()[1]->submenu; };
    const std::string bullet = "\xA5 ";
    EXPECT_EQ(labels(scaleMenu()),
              (std::vector<std::string>{bullet + "Automatic", "1x", "2x", "3x"}));

    struct Case {
        int32_t command;
        int scale;          // in force afterwards
        const char* stored; // the preference InterfaceScale
        size_t marked;      // the item with the bullet
    };
    for (const Case& c : {Case{kCommandScale1 + 1, 2, "2", 2}, Case{kCommandScale1, 1, "1", 1},
                          Case{kCommandScaleAutomatic, 3, "auto", 0}}) {
        menu->runMenuCommand(c.command);
        ui_->step();
        EXPECT_EQ(interfaceScale(), c.scale);
        EXPECT_EQ(told, c.scale) << "the native dialogs follow";
        std::string stored;
        EXPECT_TRUE(getPrefString("InterfaceScale", stored));
        EXPECT_EQ(stored, c.stored);
        const std::vector<std::string> items = labels(scaleMenu());
        ASSERT_EQ(items.size(), 4u);
        for (size_t i = 0; i < 4; ++i)
            EXPECT_EQ(items[i].rfind(bullet, 0) == 0, i == c.marked) << items[i];
        // The window is still open, its size in units unchanged.
        EXPECT_NE(editor->windowState(), kStateClosed);
        EXPECT_EQ(editor->frame().width(), before.width());
    }
    changeInterfaceScale(1);
    setDeviceSize(0, 0);
}

TEST_F(AppWindowsTest, EditorsRegisteredAtStartUpBringTheirMenuCommands) {
    // An editor's command is shown only when the editor is registered before the menu
    // is made, as the program does.
    int runs = 0;
    registerEditors({{{kGroupDetailTexture},
                      [](TagEntry*) -> TagEditor* { return nullptr; },
                      {{kCommandNewDetailTextureFromFile, [&runs] { ++runs; }}}}});
    MainMenu* menu = createMainMenu();
    Menu* file = menu->bar()->items()[0]->submenu;
    EXPECT_EQ(labels(file),
              (std::vector<std::string>{"New Detail Texture From Image File", "-", "Exit"}));
    EXPECT_TRUE(tagGroupRow(kGroupDetailTexture)->factory);
    menu->bar()->openSubmenuOf(menu->bar()->items()[0], false);
    file->choose(file->items()[0]);
    ui_->step();
    EXPECT_EQ(runs, 1) << "chosen on the bar, run by the editor's body";

    registerMenuCommand(kCommandNewDetailTextureFromFile, nullptr);
    registerTagGroupHandler(kGroupDetailTexture, nullptr);

    // The program's own editors: the text groups open in the text editor.
    registerEditors();
    for (TagGroupCode group : {kGroupText, kGroupStringList, kGroupDialogStringList})
        EXPECT_TRUE(tagGroupRow(group)->factory) << tagCodeString(group);
    // Every one goes again, so that the tests after this one see no editor (sounds,
    // collections) they did not register.
    for (const EditorRegistration& editor : programEditors()) {
        for (TagGroupCode group : editor.groups)
            registerTagGroupHandler(group, nullptr);
        for (const auto& command : editor.menuCommands)
            registerMenuCommand(command.first, nullptr);
    }
}

TEST_F(AppWindowsTest, ChooseMythFolderRefusesWhileTagsAreOpen) {
    archive("tags/base", 3, 0, "base", {raw("a", "soun", "aaaa", "1")});
    reload();
    MainMenu* menu = createMainMenu();
    int chooserCalls = 0;
    setMainMenuServices({[&](const std::string& title, std::string& folder) {
        ++chooserCalls;
        EXPECT_EQ(title, "Select your Myth II folder");
        folder = game_;
        return true;
    }});
    TagEntry* a = codexFindTag(code("soun"), code("aaaa"));
    TagAttachment editor;
    codexAttach(a, AttachmentKind::Editor, &editor);
    ui_->answer("OK");
    menu->runMenuCommand(kCommandChooseMythFolder);
    ASSERT_EQ(ui_->boxes.size(), 1u);
    EXPECT_EQ(ui_->boxes[0].title, "Error");
    EXPECT_EQ(chooserCalls, 0);
    codexDetach(a, AttachmentKind::Editor, &editor);

    menu->runMenuCommand(kCommandChooseMythFolder);
    EXPECT_EQ(chooserCalls, 1);
    std::string stored;
    getPrefString("MythPath", stored);
    EXPECT_EQ(stored, game_);
    ASSERT_TRUE(archiveBrowser()) << "the reload shows the browser";
    EXPECT_EQ(archiveBrowser()->model().tagRowCount(), 0u) << "sounds have no editor here";
    EXPECT_EQ(codexArchiveCount(), 1u);
}

// A window that uses a tag, as an editor does; one that refuses to close stands for an
// editor whose "Save?" was answered "Cancel".
struct TagUsingWindow : Widget, TagAttachment {
    TagUsingWindow(TagEntry* entry, bool refuses)
        : Widget(kTitleBar | kThickBorder | kCloseButton, nullptr), entry_(entry),
          refuses_(refuses) {
        setTitle("user");
        setFrame({100, 100, 300, 200});
        setVisible(true);
        codexAttach(entry_, AttachmentKind::Editor, this);
    }
    ~TagUsingWindow() override { codexDetach(entry_, AttachmentKind::Editor, this); }
    int canClose(int) override { return refuses_ ? 0 : 1; }
    TagEntry* entry_;
    bool refuses_;
};

TEST_F(AppWindowsTest, CloseAllClosesTheWindowsThatUseTagsAndThenChangesTheFolder) {
    archive("tags/base", 3, 0, "base", {raw("a", "soun", "aaaa", "1")});
    reload();
    MainMenu* menu = createMainMenu();
    int chooserCalls = 0;
    setMainMenuServices({[&](const std::string&, std::string& folder) {
        ++chooserCalls;
        folder = game_;
        return true;
    }});
    TagEntry* a = codexFindTag(code("soun"), code("aaaa"));
    // A window that will not close: the change does not go on, the window stays.
    auto* stubborn = new TagUsingWindow(a, true);
    ui_->answer("Close All");
    menu->runMenuCommand(kCommandChooseMythFolder);
    EXPECT_EQ(chooserCalls, 0);
    EXPECT_NE(stubborn->windowState(), kStateClosed);
    stubborn->refuses_ = false;
    stubborn->close(1);
    processDeletions();

    // Two windows that close: both go, then the chooser runs.
    new TagUsingWindow(a, false);
    new TagUsingWindow(a, false);
    ui_->boxes.clear();
    ui_->answer("Close All");
    menu->runMenuCommand(kCommandChooseMythFolder);
    ASSERT_EQ(ui_->boxes.size(), 1u);
    EXPECT_EQ(ui_->boxes[0].text, "Please close all open tags first.");
    EXPECT_EQ(chooserCalls, 1);
    EXPECT_EQ(codexCountAttachments(), 0u);
}

TEST_F(AppWindowsTest, WrongGameFolderSaysSoAndOffersTheChooser) {
    archive("tags/base", 3, 0, "base", {raw("a", "soun", "aaaa", "1")});
    const std::string wrong = game_ + "not-a-game/";
    ASSERT_TRUE(makeFolders(wrong + "maps"));
    MainMenu* menu = createMainMenu();
    std::vector<std::string> offered = {wrong, game_};
    size_t chooserCalls = 0;
    setMainMenuServices({[&](const std::string&, std::string& folder) {
        folder = offered[chooserCalls++];
        return true;
    }});
    // The wrong folder: a box naming it; its button opens the chooser again, and the real
    // game folder then loads without another box.
    ui_->answer("Choose Myth Folder");
    menu->runMenuCommand(kCommandChooseMythFolder);
    ASSERT_EQ(ui_->boxes.size(), 1u);
    EXPECT_EQ(ui_->boxes[0].title, "Wrong Myth Folder");
    EXPECT_NE(ui_->boxes[0].text.find("'" + wrong + "' is not a Myth II folder"), std::string::npos)
        << ui_->boxes[0].text;
    EXPECT_EQ(chooserCalls, 2u);
    EXPECT_EQ(codexGameFolder(), game_);
    EXPECT_EQ(codexArchiveCount(), 1u);
    // A folder with only a "Local" folder (any case) is a game folder: no box.
    ASSERT_TRUE(makeFolders(wrong + "Local"));
    EXPECT_TRUE(isGameFolder(wrong));
    offered = {wrong};
    chooserCalls = 0;
    menu->runMenuCommand(kCommandChooseMythFolder);
    EXPECT_EQ(ui_->boxes.size(), 1u);
}

TEST_F(AppWindowsTest, GivingUpOnAWrongFolderKeepsTheOpenOne) {
    archive("tags/base", 3, 0, "base", {raw("a", "soun", "aaaa", "1")});
    const std::string wrong = game_ + "empty/";
    ASSERT_TRUE(makeFolders(wrong));
    TempFolder prefs;
    setPreferencesPath(prefs / "prefs.txt");
    setPrefString("MythPath", game_);
    ASSERT_TRUE(reloadCodexWithWindows());
    warnIfNotGameFolder();
    ASSERT_EQ(savePreferences(), 1);
    const std::vector<uint8_t> before = prefs.read("prefs.txt");
    ArchiveBrowser* browser = archiveBrowser();
    MainMenu* menu = createMainMenu();

    // The chooser's answers in turn (false: Escape) and the answer to the box.
    struct Case {
        const char* what;
        std::vector<std::string> chosen;
        const char* boxAnswer;
        bool recent; // from Recent Myth Folders instead of the chooser
        size_t chooserCalls;
    } cases[] = {
        {"Cancel in the box", {wrong}, "Cancel", false, 1},
        {"Escape in the chooser asked again", {wrong, ""}, "Choose Myth Folder", false, 2},
        {"a recent folder that holds no game, Cancel", {}, "Cancel", true, 0},
        {"a recent folder that holds no game, Escape", {""}, "Choose Myth Folder", true, 1},
    };
    for (const Case& c : cases) {
        size_t calls = 0;
        setMainMenuServices({[&](const std::string&, std::string& folder) {
            if (calls >= c.chosen.size() || c.chosen[calls].empty()) {
                ++calls;
                return false;
            }
            folder = c.chosen[calls++];
            return true;
        }});
        ui_->boxes.clear();
        ui_->answer(c.boxAnswer);
        if (c.recent)
            openRecentMythFolder(wrong);
        else
            menu->runMenuCommand(kCommandChooseMythFolder);
        ASSERT_EQ(ui_->boxes.size(), 1u) << c.what;
        EXPECT_EQ(ui_->boxes[0].title, "Wrong Myth Folder") << c.what;
        EXPECT_EQ(calls, c.chooserCalls) << c.what;
        EXPECT_EQ(codexGameFolder(), game_) << c.what;
        EXPECT_EQ(codexArchiveCount(), 1u) << c.what;
        EXPECT_EQ(archiveBrowser(), browser) << c.what << ": nothing was reloaded";
        std::string stored;
        getPrefString("MythPath", stored);
        EXPECT_EQ(stored, game_) << c.what;
        EXPECT_EQ(recentMythFolders(), std::vector<std::string>{game_}) << c.what;
        // What the loop would write at the end of the step: nothing changed on disk.
        savePreferencesIfChanged();
        EXPECT_EQ(prefs.read("prefs.txt"), before) << c.what;
    }

    // A tag that came into use while the chooser was open: the reload is refused and
    // MythPath stays the folder that is loaded.
    TempGameFolder another;
    TagAttachment editor;
    TagEntry* a = codexFindTag(code("soun"), code("aaaa"));
    setMainMenuServices({[&](const std::string&, std::string& folder) {
        codexAttach(a, AttachmentKind::Editor, &editor);
        folder = another.path();
        return true;
    }});
    ui_->boxes.clear();
    ui_->answer("OK");
    menu->runMenuCommand(kCommandChooseMythFolder);
    codexDetach(a, AttachmentKind::Editor, &editor);
    ASSERT_EQ(ui_->boxes.size(), 1u);
    EXPECT_EQ(ui_->boxes[0].text, "Please close all open tags first.");
    std::string stored;
    getPrefString("MythPath", stored);
    EXPECT_EQ(stored, game_);
    EXPECT_EQ(codexGameFolder(), game_);
    setPreferencesPath("res/prefs.txt");
}

TEST(QuitSignals, TheHandlerOnlyNotesTheSignalAndTheLoopServesItOnce) {
    const LoopHooks saved = loopHooks();
    std::vector<std::string> done;
    LoopHooks hooks;
    hooks.quitOnSignal = [&](int signal) { done.push_back("quit " + std::to_string(signal)); };
    setLoopHooks(hooks);
    for (int signal : {SIGTERM, SIGINT, SIGHUP}) {
        resetQuitSignals();
        installQuitSignals();
        addBeforeSignalQuit([&] { done.push_back("keep unsaved work"); });
        addBeforeSignalQuit([&] { done.push_back("second"); });
        done.clear();
        serviceQuitSignal();
        EXPECT_TRUE(done.empty()) << "nothing pending";
        ASSERT_EQ(raise(signal), 0);
        EXPECT_EQ(pendingQuitSignal(), signal);
        EXPECT_TRUE(done.empty()) << "the handler itself does nothing but note it";
        serviceQuitSignal();
        serviceQuitSignal();
        EXPECT_EQ(done, (std::vector<std::string>{"keep unsaved work", "second",
                                                  "quit " + std::to_string(signal)}))
            << signal;
        EXPECT_EQ(pendingQuitSignal(), 0);
    }
    for (int signal : {SIGTERM, SIGINT, SIGHUP})
        std::signal(signal, SIG_DFL);
    resetQuitSignals();
    setLoopHooks(saved);
}

TEST_F(AppWindowsTest, RecentMythFoldersAreListedNewestFirstAndOpenAgain) {
    // Six game folders, each with one archive; the list keeps five.
    std::vector<std::string> folders;
    for (int i = 0; i < 6; ++i) {
        const std::string folder = game_ + "game" + std::to_string(i) + "/";
        ASSERT_TRUE(makeFolders(folder + "local"));
        folders.push_back(folder);
    }
    MainMenu* menu = createMainMenu();
    size_t next = 0;
    setMainMenuServices({[&](const std::string&, std::string& folder) {
        folder = folders[next++];
        return true;
    }});
    for (size_t i = 0; i < folders.size(); ++i)
        menu->runMenuCommand(kCommandChooseMythFolder);
    const std::vector<std::string> expected = {folders[5], folders[4], folders[3], folders[2],
                                               folders[1]};
    EXPECT_EQ(recentMythFolders(), expected);
    ui_->step();
    ASSERT_TRUE(menu->recentItem()->submenu);
    EXPECT_EQ(labels(menu->recentItem()->submenu), expected);

    // Choosing the third loads it and puts it first; nothing else moves.
    menu->runMenuCommand(kCommandFirstRecentFolder + 2);
    EXPECT_EQ(codexGameFolder(), folders[3]);
    EXPECT_EQ(recentMythFolders(), (std::vector<std::string>{folders[3], folders[5], folders[4],
                                                             folders[2], folders[1]}));
    ui_->step();
    EXPECT_EQ(labels(menu->recentItem()->submenu)[0], folders[3]);

    // A folder that went away is said so and leaves the list; the loaded one stays.
    std::filesystem::remove_all(folders[1]);
    ui_->answer("OK");
    menu->runMenuCommand(kCommandFirstRecentFolder + 4);
    ASSERT_EQ(ui_->boxes.size(), 1u);
    EXPECT_EQ(ui_->boxes[0].text, "The folder '" + folders[1] + "' is no longer there.");
    EXPECT_EQ(codexGameFolder(), folders[3]);
    EXPECT_EQ(recentMythFolders().size(), 4u);
}

TEST_F(AppWindowsTest, RecentMythFoldersAreAbsolutePaths) {
    // The sample beside the program is loaded as "./" (the program's folder is the current
    // one): the list, and so the menu, names it by its whole path, once.
    const std::string sample = absoluteFolderPath(game_ + "sample/");
    ASSERT_TRUE(makeFolders(sample + "local"));
    ASSERT_TRUE(pushCurrentFolder(sample));
    // What an older version kept: relative entries, read against the current folder.
    setPrefStringList("RecentMythFolders", {"./", "../other/./", "../sample"});
    const std::string other = absoluteFolderPath(game_ + "other/");
    EXPECT_EQ(recentMythFolders(), (std::vector<std::string>{sample, other}));
    rememberMythFolder(other);
    rememberMythFolder("./");
    std::vector<std::string> stored;
    getPrefStringList("RecentMythFolders", stored);
    EXPECT_EQ(stored, (std::vector<std::string>{sample, other}));
    MainMenu* menu = createMainMenu();
    ui_->step();
    ASSERT_TRUE(menu->recentItem()->submenu);
    EXPECT_EQ(labels(menu->recentItem()->submenu), (std::vector<std::string>{sample, other}));
    popCurrentFolder();
}

TEST_F(AppWindowsTest, SplashAndAboutBoxTiming) {
    EXPECT_EQ(fadeOpacity(0), 255);
    EXPECT_EQ(fadeOpacity(1), 0);
    EXPECT_EQ(fadeOpacity(0.5), 128);

    // The splash: deaf to clicks, faded out after 2.5 seconds.
    int frames = 0;
    double started = ui_->now;
    ui_->beforePump = [&] {
        ++frames;
        ui_->advance(0.1);
        if (frames == 3) {
            PictureWindow* p = pictureWindow();
            ui_->clickAt((p->client().left + p->client().right) / 2,
                         (p->client().top + p->client().bottom) / 2);
        }
    };
    showSplash();
    EXPECT_NEAR(ui_->now - started, 2.6, 0.25) << "the click did not end it";
    EXPECT_FALSE(pictureWindow()->isVisible());
    EXPECT_EQ(pictureWindow()->mode(), PictureWindow::kSplash);

    // The About box: a click ends it at once.
    frames = 0;
    started = ui_->now;
    showAbout();
    EXPECT_LT(ui_->now - started, 1.0);
    EXPECT_STREQ(pictureWindow()->title(), "About Kel");
    EXPECT_EQ(pictureWindow()->client().width(), pictureWindow()->imageWidth() + 384);
    EXPECT_NE(aboutCredits().find("Build 119, version " KEL_VERSION "\n"), std::string::npos);
    EXPECT_NE(aboutCredits().find("|bDedicated to the Myth Community\n"), std::string::npos);

    // Without a click it holds two minutes and fades for one second.
    ui_->beforePump = [&] { ui_->advance(1.0); };
    started = ui_->now;
    showAbout();
    EXPECT_NEAR(ui_->now - started, 121.0, 1.5);
    ui_->beforePump = nullptr;
}

} // namespace
TEST(MainLoop, WaitsUntilTheNextStepAskedForButNeverLongAndBrieflyWhileASoundPlays) {
    const double inf = std::numeric_limits<double>::infinity();
    struct Case {
        double due;
        bool sound;
        double wait;
    };
    const Case cases[] = {
        {inf, false, kLongestWait},  // nothing asked for: only the low-rate polling
        {0.033, false, 0.033},       // the next frame of an animation
        {0, false, 0},               // work waiting
        {-0.5, false, 0},            // a step overdue
        {10, false, kLongestWait},   // far off
        {inf, true, kSoundFeedWait}, // a sound is fed
        {0.0005, true, 0.0005},
        {std::numeric_limits<double>::quiet_NaN(), false, kLongestWait},
    };
    for (const Case& c : cases)
        EXPECT_DOUBLE_EQ(loopWaitSeconds(c.due, c.sound), c.wait) << c.due << " " << c.sound;
}
