// Draws a window of Kel's controls with the real font and skin into a real OpenGL
// window (under Xvfb in the tests) and writes the frame as a binary PPM, so that a
// person can look at it: a dialog with a table in a tab view, the menu bar with its
// File menu open, buttons, check boxes, a combo box, text fields and a splitter.
#include "platform/window.h"
#include "ui/button.h"
#include "base/charmap.h"
#include "ui/checkbox.h"
#include "ui/combobox.h"
#include "ui/dispatch.h"
#include "ui/font.h"
#include "ui/gl.h"
#include "ui/graphics.h"
#include "ui/hooks.h"
#include "ui/listview.h"
#include "ui/menu.h"
#include "ui/messagebox.h"
#include "ui/repaint.h"
#include "ui/root.h"
#include "ui/skin.h"
#include "ui/splitter.h"
#include "ui/tabview.h"
#include "ui/textfield.h"

#include <GLFW/glfw3.h>

#include <cstdio>
#include <string>
#include <vector>

using namespace kel;

namespace {

#pragma pack(push, 1)
// With packing at 1 there is no padding, so the row is 44 bytes: group at offset 0, name at 4,
// size at 36 and ratio at 40. The byte widths later passed to addColumn (4, 32, 4, 4) equal these
// field sizes, in the same order.
struct TagRow {
    uint32_t group;
    char name[32];
    uint32_t size;
    float ratio;
};
#pragma pack(pop)

// Packs the first four characters big-endian, the first one in the top byte. It reads exactly four
// bytes, and every entry of groups has four characters. Each character goes through uint8_t so
// that a value above 127 cannot sign-extend into the higher bytes.
uint32_t fourCC(const char* s) {
    return uint32_t(uint8_t(s[0])) << 24 | uint32_t(uint8_t(s[1])) << 16 |
           uint32_t(uint8_t(s[2])) << 8 | uint8_t(s[3]);
}

// Reads the back buffer as tightly packed RGB, three bytes per pixel. It must run after glFinish
// and before swapBuffers, while the finished frame is still in GL_BACK.
bool writePpm(const char* path, int width, int height) {
    std::vector<uint8_t> pixels(size_t(width) * size_t(height) * 3);
    // Without alignment 1, GL would pad each row to four bytes whenever width * 3 is not a
    // multiple of 4, and the rows would then overrun the vector sized here.
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadBuffer(GL_BACK);
    glReadPixels(0, 0, width, height, GL_RGB, GL_UNSIGNED_BYTE, pixels.data());
    std::FILE* f = std::fopen(path, "wb");
    if (!f)
        return false;
    std::fprintf(f, "P6\n%d %d\n255\n", width, height);
    // GL returns the bottom row first, while a PPM lists rows from the top down, so the rows are
    // written in reverse order.
    for (int y = height - 1; y >= 0; --y)
        std::fwrite(pixels.data() + size_t(y) * size_t(width) * 3, 1, size_t(width) * 3, f);
    // The result reflects only whether the file could be opened and closed.
    return std::fclose(f) == 0;
}

} // namespace

// argv[1] is the program folder holding res/ and charmap, argv[2] receives the menu and dialog
// picture, and argv[3] receives the message box picture. The exit code is 2 for bad usage, 1 when
// setup fails or either picture was not written, and 0 otherwise.
int main(int argc, char** argv) {
    if (argc < 4) {
        std::fprintf(stderr, "usage: ui_controls_showcase PROGRAM_FOLDER OUT.ppm BOX.ppm\n");
        return 2;
    }
    const std::string folder = std::string(argv[1]) + "/";
    if (!platform::initPlatform() || !platform::openWindow(1024, 768, 32, "Kel")) {
        std::fprintf(stderr, "showcase: no window: %s\n", platform::error().c_str());
        return 1;
    }
    // GL entry points are resolved through GLFW. This hook is installed before initGraphics and
    // setDefaultGlState run.
    uiHooks().procAddress = [](const char* name) {
        return reinterpret_cast<void*>(glfwGetProcAddress(name));
    };
    initGraphics();
    setDefaultGlState();
    std::string error;
    std::unique_ptr<Font> font = loadFont(folder + "res/lantern.kelfont", error);
    std::unique_ptr<Skin> skin = createSkin(folder + "res/texturepack", error);
    // The check comes after both loads, so the skin is still attempted when the font fails. Both
    // loads report into the one error string.
    if (!font || !skin) {
        std::fprintf(stderr, "showcase: %s\n", error.c_str());
        return 1;
    }
    loadCharMap(folder + "charmap");
    createRoot(1024, 768);
    setDefaultFont(font.get());
    setSkin(skin.get());
    setDrawingEnabled(true);
    setRunning(true);

    // The menu bar with its File menu open.
    Menu* bar = newMenu(true);
    // The File item keeps id 1, and every other bar title shares id 2. The items added with file
    // as their parent form its menu, with ids 10 to 15.
    MenuItem* file = addMenuItem(bar, "File", nullptr, 1, true);
    for (const char* name : {"Edit", "Window", "Tools", "Help"})
        addMenuItem(bar, name, nullptr, 2, true);
    addMenuItem(bar, "Open Game Folder...", file, 10, true);
    addMenuItem(bar, "Reload Local Folder", file, 11, true);
    // Recent Tags is itself a parent: the item after it hangs below it, which gives the second
    // submenu level that is opened before the first capture.
    MenuItem* recent = addMenuItem(bar, "Recent Tags", file, 12, true);
    addMenuItem(bar, "dtex: grass", recent, 13, true);
    addMenuSeparator(bar, file);
    addMenuItem(bar, "Save All", file, 14, false);
    addMenuItem(bar, "Exit", file, 15, true);
    setMenuBar(bar);

    // A browser-like window behind: a splitter with a tree and a wrapping text.
    auto* back = new Widget(kVisible | kTitleBar | kShadow | kThickBorder | kResizable |
                                kCloseButton | kMaximiseButton | kMinimiseButton | kBackground,
                            nullptr);
    back->setTitle("Archive Browser");
    back->setFrame(rectXYWH(30, 40, 520, 560));
    auto* split = new Splitter(kVisible, back);
    split->setFrame({0, 0, back->client().width(), back->client().height()});
    ListView* tree = newList(kListTree, kVisible, nullptr);
    // Only "tags" is expanded, so its three archives show as rows beneath it, while "plugins" and
    // "local" show collapsed. The list is relaid out before rowItem is asked for a row.
    ListItem* tags = tree->addItem(nullptr, kItemExpandable | kItemExpanded, 0, "tags");
    for (const char* a : {"Myth II Core.gor", "Myth II Interface.gor", "Myth II Sounds.gor"})
        tree->addItem(tags, 0, 0, a);
    ListItem* plugins = tree->addItem(nullptr, kItemExpandable, 0, "plugins");
    tree->addItem(plugins, 0, 0, "Chimera.plg");
    tree->addItem(nullptr, kItemExpandable, 0, "local");
    tree->relayout();
    tree->selectItem(tree->rowItem(2), false);
    auto* notes = new TextField(nullptr, kFieldWrappingLabel, kVisible);
    notes->setText("Select an archive to list its tags. Local tags override every archived "
                   "copy of the same tag.");
    split->setPane(0, tree, 160);
    split->setPane(1, notes, 120);
    split->setPosition(260);

    // The dialog in front: a tab view holding a table, and the usual buttons.
    auto* dialog = new Widget(
        kVisible | kTitleBar | kShadow | kThinBorder | kBackground | kCloseButton, nullptr);
    dialog->setTitle("Tag Information");
    dialog->setFrame(rectXYWH(300, 120, 640, 500));
    auto* tabs = new TabView(kVisible, dialog);
    tabs->setFrame({12, 12, 628, 430});
    ListView* table = newList(kListTable | kListHeader | kListMultiSelect, kVisible, tabs);
    table->setTitle("Tags");
    table->addColumn("Group", "%s", kColumnCode, 4, 80, 0, 0);
    table->addColumn("Name", "%s", kColumnChars, 32, 250, 0, 0);
    table->addColumn("Size", "%u", kColumnUnsigned, 4, 100, kTextRight, 0);
    table->addColumn("Ratio", "%.2f", kColumnFloat, 4, 100, kTextRight, 0);
    // Each table item stores the address of its TagRow as an intptr_t. All 36 rows are pushed
    // before any address is taken, so no reallocation moves them. Being static, they stay alive
    // past destroyRoot.
    static std::vector<TagRow> rows;
    const char* groups[] = {".256", "dtex", "soun", "geom", "dmap", "text"};
    const char* names[] = {"archer", "berserk", "dwarf", "grass",    "heron",  "journeyman",
                           "mud",    "rock",    "snow",  "soulless", "thrall", "wight"};
    // For example, i = 13 gives group "dtex", name "berserk 2", size 1000 + (13 * 7919) % 90000 =
    // 1000 + 12947 = 13947, and ratio (13 % 9) / 4 = 1.0. Sizes stay within 1000 to 90999.
    for (int i = 0; i < 36; ++i) {
        TagRow r{};
        r.group = fourCC(groups[i % 6]);
        // snprintf stops at 31 characters plus the terminator. The longest name made here,
        // "journeyman 3", fits.
        std::snprintf(r.name, sizeof r.name, "%s %d", names[i % 12], i / 12 + 1);
        r.size = uint32_t(1000 + (i * 7919) % 90000);
        r.ratio = float(i % 9) / 4.0f;
        rows.push_back(r);
    }
    for (TagRow& r : rows)
        table->addItem(nullptr, 0, reinterpret_cast<intptr_t>(&r), nullptr);
    // Sorting comes before the selections, so rowItem(3) and rowItem(4) refer to positions in
    // sorted order, not in insertion order.
    table->sort();
    table->selectItem(table->rowItem(3), false);
    table->selectItem(table->rowItem(4), true);
    table->setFocus(kFocusProgram);

    auto* options = new Widget(kVisible, tabs);
    options->setTitle("Options");
    auto* check = new CheckBox(kVisible, options, "Keep local copy");
    // Only the position changes: the check box keeps the width and height it already had.
    check->setFrame(rectXYWH(16, 16, check->frame().width(), check->frame().height()));
    check->setState(kButtonOn, true);
    auto* combo = new ComboBox(options, false);
    combo->setFrame(rectXYWH(16, 48, combo->frame().width(), combo->frame().height()));
    combo->addItem("PNG Image (*.png)", 1);
    combo->choose(combo->list()->rowItem(0));
    auto* notesTab = new Widget(kVisible, tabs);
    notesTab->setTitle("Notes");

    auto* nameField = new TextField(dialog, kFieldText, kVisible);
    nameField->setFrame(rectXYWH(12, 446, 240, nameField->frame().height()));
    nameField->setText("grass 1");
    auto* ok = new Button(kVisible, dialog, "OK");
    auto* cancel = new Button(kVisible, dialog, "Cancel");
    // The client width is set before frame() is read below, so setFrame uses the widened frame.
    ok->setClientWidth(80);
    cancel->setClientWidth(80);
    ok->setFrame(rectXYWH(448, 444, ok->frame().width(), ok->frame().height()));
    cancel->setFrame(rectXYWH(540, 444, cancel->frame().width(), cancel->frame().height()));
    dialog->raise();

    // openSubmenu() returns the File submenu that was just opened, and Recent Tags is then opened
    // inside it.
    bar->openSubmenuOf(file, true);
    bar->openSubmenu()->openSubmenuOf(recent, true);

    for (int i = 0; i < 3; ++i) {
        frameStep();
        requestFullRedraw();
        render();
    }
    glFinish();
    bool written = writePpm(argv[2], 1024, 768);
    platform::swapBuffers();

    // The second picture: a question in front of the dimmed screen, taken from inside
    // the box's own modal loop.
    bar->closeSubmenu();
    int pumps = 0;
    // messageBox calls this hook from its own loop. On the third pump the hook draws, captures and
    // presses button 2 to end the box. The count caps the loop at 100 pumps.
    uiHooks().pump = [&] {
        frameStep();
        if (++pumps == 3) {
            requestFullRedraw();
            render();
            glFinish();
            // The first result is folded in with &&, so the exit code is 1 if either picture
            // failed.
            written = writePpm(argv[3], 1024, 768) && written;
            if (auto* box = dynamic_cast<MessageBox*>(findWidget("Save?")))
                box->press(2);
        }
        return pumps < 100 ? 1 : 0;
    };
    messageBox("Save?", "Do you wish to save your changes to the tag?",
               {"Save", "Discard", "Cancel"});
    // The root and its widgets are destroyed first. Then the raw pointers given to setSkin and
    // setDefaultFont are cleared before the objects they point to are freed.
    destroyRoot();
    setSkin(nullptr);
    setDefaultFont(nullptr);
    skin.reset();
    font.reset();
    platform::terminatePlatform();
    return written ? 0 : 1;
}
