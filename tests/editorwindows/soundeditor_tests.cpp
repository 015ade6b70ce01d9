// The sound window driven by a scripted user: its table, WAV export of all and of the
// selected permutations (and a folder that cannot be written), and playback through a
// stand-in audio backend: Play, Space, Stop, closing the window, and no device at all.
#include "editors/windows/soundeditor.h"

#include <filesystem>

#include "base/audio.h"
#include "tests/editorwindows/windows_fixture.h"
#include "ui/listview.h"
#include "ui/root.h"

namespace kel {
namespace {

namespace fs = std::filesystem;

// Keeps what it was asked to play; "plays" until stopped or pumped once.
class StandInAudio : public AudioBackend {
  public:
    bool play(std::vector<int16_t> s, uint32_t r, int c, std::string& error) override {
        if (!failWith.empty()) {
            error = failWith;
            return false;
        }
        samples = std::move(s);
        rate = r;
        channels = c;
        // Only successful plays are counted, so a refused Play leaves plays unchanged.
        ++plays;
        playing_ = true;
        return true;
    }
    void stop() override {
        playing_ = false;
        ++stops;
    }
    bool playing() const override { return playing_; }
    void pump() override {}

    std::vector<int16_t> samples;
    uint32_t rate = 0;
    int channels = 0;
    int plays = 0, stops = 0;
    std::string failWith;

  private:
    bool playing_ = false;
};

class SoundWindows : public test::WindowsFixture {
  protected:
    void SetUp() override {
        WindowsFixture::SetUp();
        // The backend is installed after the fixture's own setup, and TearDown clears it only
        // after the fixture's teardown has run.
        setAudioBackend(&audio_);
    }
    void TearDown() override {
        WindowsFixture::TearDown();
        setAudioBackend(nullptr);
    }
    SoundEditor* openHum() {
        return dynamic_cast<SoundEditor*>(open(kGroupSound, makeTagCode("hum ")));
    }
    // Gives the five cell texts of one table row, columns 0 to 4: name, duration, bits, channels
    // and rate, as the assertion on row 0 shows.
    std::vector<std::string> row(SoundEditor* editor, int index) {
        std::vector<std::string> cells;
        ListItem* item = editor->list()->rowItem(index);
        for (int c = 0; c < 5; ++c)
            cells.push_back(editor->list()->cellText(item, c));
        return cells;
    }
    StandInAudio audio_;
};

TEST_F(SoundWindows, TableShowsEveryPermutationInOrder) {
    SoundEditor* editor = openHum();
    ASSERT_NE(editor, nullptr);
    EXPECT_EQ(editor->client().width(), kSoundWindowWidth);
    EXPECT_EQ(editor->client().height(), kSoundWindowHeight);
    // The sound has four permutations: row 2 is stereo and row 3 is shorter than a second, so it
    // shows 00:00.
    ASSERT_EQ(editor->list()->itemCount(), 4);
    EXPECT_EQ(row(editor, 0),
              (std::vector<std::string>{"hum", "00:02", "16", "1 (mono)", "22050 Hz"}));
    EXPECT_EQ(row(editor, 2)[0], "long hum");
    EXPECT_EQ(row(editor, 2)[3], "2 (stereo)");
    EXPECT_EQ(row(editor, 3)[1], "00:00");
    // A sound is never saved: the save is refused before anything is written.
    answer({"OK"});
    ui_->key('S', kModControl);
    // Control+S brings exactly one box, the refusal, which the scripted "OK" closes.
    ASSERT_EQ(seen().size(), 1u);
    EXPECT_EQ(seen()[0].text, "The save operation could not be completed.\n'sample hum': this "
                              "window shows the tag but does not save it");
}

TEST_F(SoundWindows, ExportAllAndSelectedWriteTheWavFiles) {
    SoundEditor* editor = openHum();
    ASSERT_NE(editor, nullptr);
    test::TempFolder out("sound-export");
    // The folder dialog answers with the temporary folder; each permutation goes to its name plus
    // ".wav" and must equal makeWav of it byte for byte.
    dialogs_.answerPath(out.path());
    ui_->click("Export All");
    for (const SoundPermutation& p : editor->sound().permutations) {
        SCOPED_TRACE(p.name);
        EXPECT_EQ(test::readFileBytes(out / (p.name + ".wav")), makeWav(p));
    }
    test::TempFolder selected("sound-selected");
    // Selecting row 3 and then adding row 1 gives {3, 1}: the selection keeps the order of
    // selecting, not of the rows. Only rows 3 and 1, "blip" and "short hum", are exported, so the
    // folder holds exactly two files.
    editor->list()->selectItem(editor->list()->rowItem(3), false);
    editor->list()->selectItem(editor->list()->rowItem(1), true);
    EXPECT_EQ(editor->selectedPermutations(), (std::vector<size_t>{3, 1}));
    dialogs_.answerPath(selected.path());
    ui_->click("Export Selected");
    EXPECT_TRUE(fs::exists(selected / "blip.wav"));
    EXPECT_TRUE(fs::exists(selected / "short hum.wav"));
    EXPECT_EQ(std::distance(fs::directory_iterator(selected.path()), fs::directory_iterator()), 2);
}

TEST_F(SoundWindows, ExportIntoAFolderThatCannotBeWrittenNamesTheFiles) {
    SoundEditor* editor = openHum();
    ASSERT_NE(editor, nullptr);
    test::TempFolder out("sound-blocked");
    // A folder where a file should go: no one, not even root, can write that file.
    fs::create_directories(out / "long hum.wav");
    // The one error box names long hum.wav but not short hum, and the failure does not keep short
    // hum.wav from being written.
    dialogs_.answerPath(out.path());
    answer({"OK"});
    ui_->click("Export All");
    ASSERT_EQ(seen().size(), 1u);
    EXPECT_EQ(seen()[0].title, "Error");
    EXPECT_NE(seen()[0].text.find("long hum.wav"), std::string::npos) << seen()[0].text;
    EXPECT_EQ(seen()[0].text.find("short hum"), std::string::npos) << seen()[0].text;
    EXPECT_TRUE(fs::exists(out / "short hum.wav"));
}

TEST_F(SoundWindows, PlaySpaceAndStop) {
    SoundEditor* editor = openHum();
    ASSERT_NE(editor, nullptr);
    // Nothing selected: nothing to play.
    ui_->click("Play");
    // With no row selected Play plays nothing and beeps once.
    EXPECT_EQ(audio_.plays, 0);
    EXPECT_EQ(ui_->beeps, 1);

    editor->list()->selectItem(editor->list()->rowItem(2), false);
    ui_->click("Play");
    const SoundPermutation& longHum = editor->sound().permutations[2];
    EXPECT_EQ(audio_.plays, 1);
    EXPECT_EQ(audio_.samples, longHum.samples);
    EXPECT_EQ(audio_.rate, longHum.rate());
    // Row 2 is the stereo permutation, so two channels are passed.
    EXPECT_EQ(audio_.channels, 2);
    ui_->click("Stop");
    EXPECT_FALSE(audio_.playing());

    // Space on the table plays the selected row.
    editor->list()->selectItem(editor->list()->rowItem(3), false);
    // Space reaches the table only while it has focus; it plays row 3 and leaves row 3 current.
    editor->list()->setFocus(kFocusProgram);
    ui_->key(' ');
    EXPECT_EQ(audio_.plays, 2);
    EXPECT_EQ(audio_.samples, editor->sound().permutations[3].samples);
    EXPECT_EQ(editor->list()->currentItem(), editor->list()->rowItem(3));

    // Closing the window stops its sound.
    EXPECT_TRUE(audio_.playing());
    // The sound stops only once the deletion pass has run after close(1).
    editor->close(1);
    processDeletions();
    EXPECT_FALSE(audio_.playing());
}

TEST_F(SoundWindows, NoAudioDeviceSaysSo) {
    SoundEditor* editor = openHum();
    ASSERT_NE(editor, nullptr);
    editor->list()->selectItem(editor->list()->rowItem(0), false);
    // The first Play shows the backend's error text unchanged; with no backend at all the second
    // Play shows its own message mentioning the missing device. Each of the two boxes takes one
    // scripted "OK".
    audio_.failWith = "No audio device could be opened: ALSA device 'default'";
    answer({"OK"});
    ui_->click("Play");
    setAudioBackend(nullptr);
    answer({"OK"});
    ui_->click("Play");
    ASSERT_EQ(seen().size(), 2u);
    EXPECT_EQ(seen()[0].text, audio_.failWith);
    EXPECT_NE(seen()[1].text.find("No audio device"), std::string::npos);
}

} // namespace
} // namespace kel
