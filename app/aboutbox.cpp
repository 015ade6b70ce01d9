#include "app/aboutbox.h"

#include "app/splash.h"
#include "base/version.h"

namespace kel {

const std::string& aboutCredits() {
    // The product line, then per contributor: first name, |i"nickname"|p, surname,
    // (group): role. The contributors are the parts of the project that built Kel.
    static const std::string credits =
        "\n"
        "Kel \"Lantern\" Build 119, version " KEL_VERSION "\n"
        "\n"
        "\n"
        "Tag |i\"tagstore\"|p Store (Kel): tags and archives\n"
        "\n"
        "Interface |i\"uicore\"|p Toolkit (Kel): widgets\n"
        "\n"
        "Control |i\"controls\"|p Set (Kel): lists and menus\n"
        "\n"
        "Editor |i\"editorframe\"|p Frame (Kel): tag editors\n"
        "\n"
        "Archive |i\"browser\"|p Browser (Kel): the browser\n"
        "\n"
        "|bDedicated to the Myth Community\n";
    return credits;
}

void showAbout() {
    pictureWindow()->run(PictureWindow::kAbout);
}

} // namespace kel
