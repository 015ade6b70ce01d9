// The "Flags" page: what the collection can be used for, bits 0-5 of its usage flags.
#include <array>

#include "collections/windows/collectionpages.h"
#include "ui/checkbox.h"
#include "ui/textfield.h"

namespace kel {

namespace {

class FlagsPage : public CollectionPage {
  public:
    // Each box stands for one bit of usageFlags, the bit being its position in titles. Boxes are
    // placed 22 pixels apart from y = 32, so the sixth box sits at y = 142. They show nothing
    // checked until refresh runs.
    explicit FlagsPage(CollectionEditor& editor) : CollectionPage(editor, "Flags") {
        auto* label = new TextField(this, kFieldWrappingLabel, kVisible);
        label->setText("Can be used for:");
        label->setFrame(rectXYWH(8, 8, 200, 20));
        static const std::array<const char*, 6> titles = {
            "Textures", "Monsters", "Projectiles", "Scenery", "Atmospheric Effects", "Interfaces"};
        for (size_t bit = 0; bit < titles.size(); ++bit) {
            auto* box = new CheckBox(kVisible | kEnabled, this, titles[bit]);
            box->fitToTitle();
            box->setFrame(
                rectXYWH(16, 32 + int32_t(bit) * 22, box->frame().width(), box->frame().height()));
            // The lambda captures bit, so the fourth box, for example, toggles mask 0x8.
            box->clicked.connect([this, bit, box](intptr_t) { toggled(uint32_t(1) << bit, box); },
                                 this);
            boxes_[bit] = box;
        }
    }

    // Only bits 0 to 5 are shown; higher bits of usageFlags are left alone here and are kept by
    // toggled.
    void refresh() override {
        for (size_t bit = 0; bit < boxes_.size(); ++bit)
            boxes_[bit]->setChecked((collection().usageFlags >> bit) & 1);
    }

  private:
    // Sets or clears only the box's bit according to the box's new state. If the flags come out
    // unchanged, the editor is not told and no undo step is recorded.
    void toggled(uint32_t mask, CheckBox* box) {
        const uint32_t before = collection().usageFlags;
        const uint32_t after = box->isOn() ? (before | mask) : (before & ~mask);
        if (after == before)
            return;
        collection().usageFlags = after;
        editor().collectionChanged(this, CollectionChange::Flags);
    }

    std::array<CheckBox*, 6> boxes_{};
};

} // namespace

CollectionPage* makeFlagsPage(CollectionEditor& editor) {
    return new FlagsPage(editor);
}

} // namespace kel
