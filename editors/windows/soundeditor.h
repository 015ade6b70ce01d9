// The sound window: the permutations of a "soun" tag in a five-column table (name,
// duration, bit depth, channels, sample rate), exported as WAV files, and played through
// the program's audio backend (base/audio.h), which the main loop feeds. It never changes
// the tag, so every save of a sound is refused.
#pragma once

#include <string>
#include <vector>

#include "editors/sound.h"
#include "tagstore/windows/tageditor.h"

namespace kel {

class Button;
class ListView;
struct ListItem;

constexpr int32_t kSoundWindowWidth = 544;
constexpr int32_t kSoundWindowHeight = 256;

// One table row as shown.
struct SoundRow {
    std::string name, duration, bitDepth, channels, rate;
};
SoundRow soundRowOf(const SoundPermutation& permutation);

class SoundEditor : public TagEditor {
  public:
    explicit SoundEditor(TagEntry* entry);
    ~SoundEditor() override;

    int readData(std::FILE* file, TagHeader& header) override;
    void show() override;
    void resized() override;
    void closed() override;
    bool handleEvent(Widget* target, const Event& event) override;

    // "Export Selected" (in the order the rows were selected) and "Export All": asks for
    // a folder and writes one WAV file per permutation. A file that could not be written
    // is named in an "Error" box.
    void exportSelected();
    void exportAll();
    // "Play" (and Space): the first selected permutation, from its start; a message when
    // there is no audio device or nothing to play. "Stop" ends it.
    void play();
    void stop();

    const Sound& sound() const { return sound_; }
    ListView* list() const { return list_; }
    // The permutation indexes of the selected rows, in selection order.
    std::vector<size_t> selectedPermutations() const;

  private:
    void exportPermutations(const std::vector<size_t>& which);
    Sound sound_;
    std::vector<SoundRow> rows_;
    ListView* list_ = nullptr;
    std::vector<Button*> buttons_;
};

TagEditor* makeSoundEditor(TagEntry* entry);

} // namespace kel
