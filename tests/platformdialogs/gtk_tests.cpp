// The GTK side for real, under a virtual X server (run through xvfb-run): clipboard
// exchange with xclip, a program we did not write, and a native file dialog driven by
// xdotool as a user would.
#include "base/fileutil.h"
#include "base/log.h"
#include "base/prefs.h"
#include "platform/gtkplatform.h"
#include "tests/support/command.h"
#include "tests/support/tempfolder.h"
#include "ui/clipboard.h"
#include "ui/filedialogs.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <fcntl.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

// Last: Xlib defines macros (None, Status) that other headers use as names.
#include <X11/Xlib.h>

using namespace kel;

namespace {

// Runs a shell command while GTK keeps serving our side of the clipboard; returns its
// standard output, or "<timeout>".
std::string runWhilePumping(const std::string& command, int* status = nullptr) {
    int out[2];
    if (pipe(out) != 0)
        return "<pipe>";
    pid_t pid = fork();
    if (pid == 0) {
        dup2(out[1], 1);
        close(out[0]);
        close(out[1]);
        execl("/bin/sh", "sh", "-c", command.c_str(), static_cast<char*>(nullptr));
        _exit(127);
    }
    close(out[1]);
    fcntl(out[0], F_SETFL, O_NONBLOCK);
    std::string text;
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    int waited = 0;
    bool exited = false;
    while (std::chrono::steady_clock::now() < deadline) {
        gtkPumpPending();
        char buffer[4096];
        ssize_t n;
        while ((n = read(out[0], buffer, sizeof buffer)) > 0)
            text.append(buffer, size_t(n));
        if (!exited && waitpid(pid, &waited, WNOHANG) == pid)
            exited = true;
        if (exited && n == 0)
            break;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    close(out[0]);
    if (!exited) {
        kill(pid, SIGKILL);
        waitpid(pid, &waited, 0);
        return "<timeout>";
    }
    if (status)
        *status = waited;
    return text;
}

// xclip -i hands the selection to a child of its own; wait until that child owns it and
// offers the target, so that reading does not race it.
bool waitForClipboardTarget(const std::string& target) {
    for (int i = 0; i < 100; ++i) {
        const std::string targets =
            runWhilePumping("xclip -o -selection clipboard -t TARGETS 2>/dev/null");
        // Our own text also offers the 8-bit form; another program's never does.
        if (targets.find(target) != std::string::npos &&
            targets.find("application/x-kel-text") == std::string::npos)
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return false;
}

std::u16string testToUtf16(const std::string& s) {
    std::u16string out;
    for (unsigned char c : s)
        out.push_back(c == 0x8E ? u'\u00E9' : char16_t(c));
    return out;
}
std::string testFromUtf16(const std::u16string& s) {
    std::string out;
    for (char16_t c : s)
        out.push_back(c == u'\u00E9' ? char(0x8E) : char(c));
    return out;
}

class GtkTest : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(gtkEnsureInitialised()) << "needs an X display (run under xvfb-run)";
        installGtkServices(0, [this] { ++idleCalls; });
        setDialogBackend(gtkDialogBackend());
        setClipboardBackend(gtkClipboardBackend());
        setClipboardCharMap(testToUtf16, testFromUtf16);
        clearPreferences();
    }
    void TearDown() override {
        setClipboardBackend(nullptr);
        setDialogBackend(nullptr);
        gtkSetDialogIdle({});
        setClipboardCharMap({}, {});
    }
    test::TempFolder temp{"gtk"};
    std::string folder = temp.path();
    int idleCalls = 0;
};

} // namespace

TEST_F(GtkTest, OtherProgramsPasteOurTextInBothForms) {
    ASSERT_EQ(clipboardSetText("Caf\x8E"), 1);
    EXPECT_EQ(runWhilePumping("xclip -o -selection clipboard -t UTF8_STRING"), "Caf\xC3\xA9");
    EXPECT_EQ(runWhilePumping("xclip -o -selection clipboard -t application/x-kel-text"),
              "Caf\x8E");
    // And we read our own text back through the Unicode form.
    std::string back;
    ASSERT_EQ(clipboardGetText(back), 1);
    EXPECT_EQ(back, "Caf\x8E");
}

TEST_F(GtkTest, WePasteTextThatAnotherProgramCopied) {
    ASSERT_EQ(clipboardSetText("ours"), 1); // the other program must take it from us
    int status = -1;
    runWhilePumping("printf 'R\\303\\251sum\\303\\251' | xclip -i -selection clipboard "
                    ">/dev/null 2>&1",
                    &status);
    EXPECT_EQ(status, 0);
    ASSERT_TRUE(waitForClipboardTarget("UTF8_STRING"));
    std::string text;
    ASSERT_EQ(clipboardGetText(text), 1);
    EXPECT_EQ(text, "R\x8Esum\x8E");
}

TEST_F(GtkTest, ImagesTravelBothWaysAsPng) {
    // ImageMagick writes a 24-bit PNG; xclip offers it; we read the pixels.
    const std::string png = folder + "in.png";
    ASSERT_EQ(test::runCommand("convert -size 3x2 xc:'rgb(10,20,30)' -fill 'rgb(200,100,50)' "
                               "-draw 'point 2,1' PNG24:" +
                               png)
                  .status,
              0);
    int status = -1;
    runWhilePumping("xclip -i -selection clipboard -t image/png " + png + " >/dev/null 2>&1",
                    &status);
    ASSERT_EQ(status, 0);
    ASSERT_TRUE(waitForClipboardTarget("image/png"));
    std::vector<uint8_t> rgb;
    int w = 0, h = 0;
    ASSERT_EQ(clipboardGetImage(rgb, w, h), 1);
    ASSERT_EQ(w, 3);
    ASSERT_EQ(h, 2);
    std::vector<uint8_t> expected;
    for (int i = 0; i < 5; ++i)
        expected.insert(expected.end(), {10, 20, 30});
    expected.insert(expected.end(), {200, 100, 50});
    EXPECT_EQ(rgb, expected);

    // A PNG with an alpha channel is not a 24-bit bitmap: refused.
    const std::string rgba = folder + "alpha.png";
    ASSERT_EQ(test::runCommand("convert -size 2x2 xc:'rgba(1,2,3,0.5)' PNG32:" + rgba).status, 0);
    ASSERT_EQ(clipboardSetText("ours"), 1);
    runWhilePumping("xclip -i -selection clipboard -t image/png " + rgba + " >/dev/null 2>&1");
    ASSERT_TRUE(waitForClipboardTarget("image/png"));
    EXPECT_EQ(clipboardGetImage(rgb, w, h), 0);

    // Ours goes out; ImageMagick decodes what xclip received.
    const uint8_t mine[] = {255, 0, 0, 0, 255, 0, 0, 0, 255, 9, 8, 7};
    ASSERT_EQ(clipboardSetImage(mine, 2, 2), 1);
    std::string raw = runWhilePumping(
        "xclip -o -selection clipboard -t image/png | convert png:- -depth 8 rgb:-");
    EXPECT_EQ(raw, std::string(reinterpret_cast<const char*>(mine), sizeof mine));
}

TEST_F(GtkTest, NativeSaveDialogTypedIntoByXdotool) {
    setPrefString("LastImageSavePath", folder);
    setPrefInt("LastImageSaveFormat", 1);
    // The "user": waits for the dialog, types a name without extension and presses Enter.
    pid_t user = fork();
    if (user == 0) {
        execl("/bin/sh", "sh", "-c",
              "id=$(xdotool search --sync --name '^Save Image As$' | head -1) && "
              "xdotool windowfocus --sync $id && sleep 1 && "
              "xdotool type --delay 30 plate && sleep 0.3 && xdotool key Return",
              static_cast<char*>(nullptr));
        _exit(127);
    }
    std::string path;
    int ok = saveFileDialog(nullptr, path, kImageFiles);
    int status = -1;
    waitpid(user, &status, 0);
    EXPECT_EQ(status, 0);
    ASSERT_EQ(ok, 1);
    EXPECT_EQ(path, folder + "plate.png");
    EXPECT_GT(idleCalls, 0); // the program could repaint while the dialog ran
    std::string remembered;
    ASSERT_TRUE(getPrefString("LastImageSavePath", remembered));
    EXPECT_EQ(remembered, folder);
    int32_t format = -1;
    ASSERT_TRUE(getPrefInt("LastImageSaveFormat", format));
    EXPECT_EQ(format, 1);
}

TEST_F(GtkTest, NativeFolderChooserWithOptionListsCancelledByEscape) {
    setPrefString("LastImageFolderPath", "/remembered/");
    pid_t user = fork();
    if (user == 0) {
        execl("/bin/sh", "sh", "-c",
              "id=$(xdotool search --sync --name '^Choose Image Folder$' | head -1) && "
              "xdotool windowfocus --sync $id && sleep 1 && "
              "import -window root \"$KEL_SHOT\" ; xdotool key Escape",
              static_cast<char*>(nullptr));
        _exit(127);
    }
    std::string chosen;
    int format = 0;
    std::vector<OptionList> mode(1);
    mode[0].label = "Mode:";
    mode[0].choices = {{"Full", 0}, {"Alpha Only", 1}};
    int ok = chooseFolderDialog(nullptr, chosen, &format, &mode, kImageFiles);
    int status = -1;
    waitpid(user, &status, 0);
    EXPECT_EQ(status, 0);
    EXPECT_EQ(ok, 0);
    std::string remembered;
    getPrefString("LastImageFolderPath", remembered);
    EXPECT_EQ(remembered, "/remembered/");
}

TEST_F(GtkTest, NativeOpenDialogStartsInTheRememberedFolder) {
    temp.write("tree.lwo", "");
    setPrefString("LastModelOpenPath", folder);
    pid_t user = fork();
    if (user == 0) {
        execl("/bin/sh", "sh", "-c",
              "id=$(xdotool search --sync --name '^Open Model$' | head -1) && "
              "xdotool windowfocus --sync $id && sleep 1 && "
              "xdotool type --delay 30 tree.lwo && sleep 0.5 && xdotool key Return",
              static_cast<char*>(nullptr));
        _exit(127);
    }
    std::string path;
    int ok = openFileDialog(nullptr, path, kModelFiles);
    int status = -1;
    waitpid(user, &status, 0);
    EXPECT_EQ(status, 0);
    ASSERT_EQ(ok, 1);
    EXPECT_EQ(path, folder + "tree.lwo");
}

TEST_F(GtkTest, NativeColourDialogCancelledKeepsTheColour) {
    pid_t user = fork();
    if (user == 0) {
        execl("/bin/sh", "sh", "-c",
              "id=$(xdotool search --sync --name '^Color$' | head -1) && "
              "xdotool windowfocus --sync $id && sleep 0.3 && xdotool key Escape",
              static_cast<char*>(nullptr));
        _exit(127);
    }
    uint8_t rgb[3] = {10, 20, 30};
    int ok = chooseColour(rgb);
    int status = -1;
    waitpid(user, &status, 0);
    EXPECT_EQ(status, 0);
    EXPECT_EQ(ok, 0);
    EXPECT_EQ(rgb[0], 10);
    EXPECT_EQ(rgb[2], 30);
}

TEST_F(GtkTest, SavingUnderANameThatGainsAnExistingExtensionAsksFirst) {
    temp.write("plate.png", "old\n");
    setPrefString("LastImageSavePath", folder);
    setPrefInt("LastImageSaveFormat", 1);
    const char* typeName = "id=$(xdotool search --sync --name '^Save Image As$' | head -1) && "
                           "xdotool windowfocus --sync $id && sleep 1 && "
                           "xdotool type --delay 30 plate && sleep 0.3 && xdotool key Return && "
                           "ask=$(xdotool search --sync --name '^Replace File\\?$' | head -1) && "
                           "xdotool windowfocus --sync $ask && sleep 0.3 && ";
    struct Case {
        const char* answer;
        int ok;
    } cases[] = {
        // Cancel the question, then the dialog: nothing is chosen.
        {"xdotool key Escape && sleep 0.5 && xdotool windowfocus --sync $id && sleep 0.3 && "
         "xdotool key Escape",
         0},
        // Replace: the name comes back with its extension.
        {"xdotool key Return", 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.answer);
        pid_t user = fork();
        if (user == 0) {
            const std::string script = std::string(typeName) + c.answer;
            execl("/bin/sh", "sh", "-c", script.c_str(), static_cast<char*>(nullptr));
            _exit(127);
        }
        std::string path;
        const int ok = saveFileDialog(nullptr, path, kImageFiles);
        int status = -1;
        waitpid(user, &status, 0);
        EXPECT_EQ(status, 0);
        EXPECT_EQ(ok, c.ok);
        if (c.ok) {
            EXPECT_EQ(path, folder + "plate.png");
        }
    }
}

// The desktop bell through GTK: it sounds unless the X server's bell volume is 0 (what
// "xset b off" sets), and ringing it logs nothing.
TEST(GtkBell, RingsUnlessTheBellIsTurnedOffAndLogsNothing) {
    Display* display = XOpenDisplay(nullptr);
    ASSERT_TRUE(display);
    const auto setVolume = [display](int percent) {
        XKeyboardControl control;
        control.bell_percent = percent;
        XChangeKeyboardControl(display, KBBellPercent, &control);
        XSync(display, False);
    };
    clearLog();
    setVolume(50);
    EXPECT_TRUE(gtkRingBell());
    setVolume(0);
    EXPECT_FALSE(gtkRingBell());
    setVolume(50);
    EXPECT_TRUE(gtkRingBell());
    for (const std::string& channel : logChannelNames())
        EXPECT_EQ(logChannelText(channel), "") << channel;
    XCloseDisplay(display);
}
