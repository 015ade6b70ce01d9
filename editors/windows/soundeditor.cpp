/*
 * Shows a sound tag's permutations in a table with four buttons below it. readData parses the
 * tag's payload into sound_. show rebuilds rows_ from it and adds one list item per row whose user
 * data points at that row. The selection is mapped back to permutation indices through those
 * pointers, and that drives export and playback. gPlaying is shared by every sound window: Play
 * sets it, and Stop, close and destruction clear it. Close and destruction stop the backend only
 * when this window is the one playing.
 */
#include "editors/windows/soundeditor.h"

#include <algorithm>
#include <cstdio>

#include "base/audio.h"
#include "ui/button.h"
#include "ui/filedialogs.h"
#include "ui/font.h"
#include "ui/hooks.h"
#include "ui/listview.h"
#include "ui/messagebox.h"

namespace kel {

namespace {

constexpr int32_t kButtonsBand = 48; // the strip under the table
constexpr int32_t kButtonsTop = 40;  // a button's top, above the bottom edge
constexpr int32_t kButtonGap = 8;
constexpr int32_t kKeySpace = ' ';

// The window whose sound is playing (one sound plays at a time), so that closing it
// stops the sound and closing another window does not.
SoundEditor* gPlaying = nullptr;

} // namespace

// Each column is formatted to a string once here, so the table shows only text. The name is cut to
// its first 32 characters.
SoundRow soundRowOf(const SoundPermutation& p) {
    SoundRow row;
    row.name = p.name.substr(0, 32);
    row.duration = formatSoundDuration(p.durationSeconds());
    row.bitDepth = std::to_string(p.bitsPerSample);
    row.channels = formatSoundChannels(p.channels);
    row.rate = std::to_string(p.rate()) + " Hz";
    return row;
}

SoundEditor::SoundEditor(TagEntry* entry) : TagEditor(entry) {
    list_ = new ListView(kListTable | kListMultiSelect | kListHeader, kVisible | kEnabled, this);
    list_->setTitle("Permutations");
    const int32_t w = int32_t(sizeof(std::string));
    list_->addColumn("Name", nullptr, kColumnString, w, 128, 0, 0);
    list_->addColumn("Duration", nullptr, kColumnString, w, 96, 0, 0);
    list_->addColumn("Bit Depth", nullptr, kColumnString, w, 96, 0, 0);
    list_->addColumn("Channels", nullptr, kColumnString, w, 96, 0, 0);
    list_->addColumn("Sample Rate", nullptr, kColumnString, w, 96, 0, 0);
    const struct {
        const char* label;
        void (SoundEditor::*run)();
    } buttons[] = {{"Export Selected", &SoundEditor::exportSelected},
                   {"Export All", &SoundEditor::exportAll},
                   {"Play", &SoundEditor::play},
                   {"Stop", &SoundEditor::stop}};
    for (const auto& b : buttons) {
        auto* button = new Button(kVisible | kEnabled, this, b.label);
        // The member pointer is copied so the lambda holds it by value. b refers into the buttons
        // array, which ends with the constructor.
        auto run = b.run;
        button->clicked.connect([this, run](intptr_t) { (this->*run)(); }, this);
        buttons_.push_back(button);
    }
    setFocusChild(list_);
}

SoundEditor::~SoundEditor() {
    // The destructor repeats the check in closed, so an editor destroyed without being closed
    // still stops its own sound. Another window's sound is left playing.
    if (gPlaying == this) {
        if (AudioBackend* audio = audioBackend())
            audio->stop();
        gPlaying = nullptr;
    }
}

void SoundEditor::closed() {
    if (gPlaying == this) {
        if (AudioBackend* audio = audioBackend())
            audio->stop();
        gPlaying = nullptr;
    }
    TagEditor::closed();
}

int SoundEditor::readData(std::FILE* file, TagHeader& header) {
    std::vector<uint8_t> payload;
    // A failed payload read returns 0. A failed parse returns what loadFailed gives. sound_ is
    // replaced only after a full parse, so a failure keeps the sound already shown.
    if (!readPayload(file, header, payload))
        return 0;
    std::string error;
    Sound sound;
    if (!readSound(payload.data(), payload.size(), sound, error))
        return loadFailed("Sounds", error);
    sound_ = std::move(sound);
    return 1;
}

void SoundEditor::show() {
    list_->removeAllItems();
    rows_.clear();
    // Rows point into rows_: fill it whole before adding items.
    for (const SoundPermutation& p : sound_.permutations)
        rows_.push_back(soundRowOf(p));
    // Items are added only after rows_ is complete, because a push_back that reallocates would
    // leave earlier items pointing at freed rows.
    for (SoundRow& row : rows_)
        list_->addItem(nullptr, 0, reinterpret_cast<intptr_t>(&row), nullptr);
    list_->relayout();
    setClientSize(kSoundWindowWidth, kSoundWindowHeight);
    // The size is set first, then the children are laid out for it.
    resized();
    TagEditor::show();
}

void SoundEditor::resized() {
    if (list_) {
        const int32_t w = client().width(), h = client().height();
        // The list takes everything above the button strip. With a client height of 300, the list
        // is 252 high and the buttons' tops sit at 260. Buttons run left to right from x 8 with
        // gaps of 8, at their own sizes.
        list_->setFrame(rectXYWH(0, 0, w, std::max(h - kButtonsBand, 0)));
        int32_t x = kButtonGap;
        for (Button* button : buttons_) {
            button->setFrame(
                rectXYWH(x, h - kButtonsTop, button->frame().width(), button->frame().height()));
            x += button->frame().width() + kButtonGap;
        }
    }
    TagEditor::resized();
}

std::vector<size_t> SoundEditor::selectedPermutations() const {
    std::vector<size_t> which;
    for (const ListItem* item : list_->selection()) {
        const auto* row = reinterpret_cast<const SoundRow*>(item->userData);
        // Only pointers into the current rows_ count, and the offset is the permutation index:
        // rows_.data() + 2 gives 2.
        if (row >= rows_.data() && row < rows_.data() + rows_.size())
            which.push_back(size_t(row - rows_.data()));
    }
    return which;
}

void SoundEditor::exportPermutations(const std::vector<size_t>& which) {
    if (which.empty()) {
        beep();
        return;
    }
    std::string folder;
    // Cancelling the folder dialog returns without a message.
    if (!chooseFolderDialog(nullptr, folder, nullptr, nullptr, kSoundFiles))
        return;
    std::vector<std::string> failed;
    // Paths that could not be written are collected and listed together in one box afterward.
    exportSoundWavs(sound_, which, folder, &failed);
    if (!failed.empty()) {
        std::string text = "These files could not be written:";
        for (const std::string& path : failed)
            text += "\n'" + path + "'";
        messageBox("Error", text.c_str(), {"OK"});
    }
}

void SoundEditor::exportSelected() {
    exportPermutations(selectedPermutations());
}

void SoundEditor::exportAll() {
    // With no permutations the list is empty, so exportPermutations beeps.
    std::vector<size_t> all(sound_.permutations.size());
    for (size_t i = 0; i < all.size(); ++i)
        all[i] = i;
    exportPermutations(all);
}

void SoundEditor::play() {
    const std::vector<size_t> which = selectedPermutations();
    if (which.empty()) {
        beep();
        return;
    }
    // Only the first index of the selection is played.
    const SoundPermutation& p = sound_.permutations[which.front()];
    AudioBackend* audio = audioBackend();
    std::string error;
    if (!audio) {
        error = "No audio device: this program was started without sound playback.";
    } else if (p.samples.empty()) {
        error = "The permutation '" + p.name + "' has no samples to play.";
    } else if (audio->play(p.samples, p.rate(), p.channels, error)) {
        gPlaying = this;
        return;
    }
    messageBox("Error", error.c_str(), {"OK"});
}

void SoundEditor::stop() {
    // Stops whatever is playing, even a sound another window started, and clears the owner.
    if (AudioBackend* audio = audioBackend())
        audio->stop();
    gPlaying = nullptr;
}

bool SoundEditor::handleEvent(Widget* target, const Event& event) {
    // Space on the table plays the selected permutation (rather than finding a row).
    if (target == list_ && event.type() == kEventKey && event.pressed() &&
        event.key() == kKeySpace && !(event.keyModifiers() & ~kModRepeat)) {
        play();
        return true;
    }
    // The character event that follows the key press is swallowed as well, so the table does not
    // also act on the space.
    if (target == list_ && event.type() == kEventChar && event.character() == ' ')
        return true;
    return TagEditor::handleEvent(target, event);
}

TagEditor* makeSoundEditor(TagEntry* entry) {
    return new SoundEditor(entry);
}

} // namespace kel
