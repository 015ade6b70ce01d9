// The "Optimize" page: four whole-collection commands stacked as buttons, and a few
// figures about the collection beside them.
//
// Each changing command is first planned without touching the collection (the same code
// as `kel-tool optimize`), so the question can name the counts; a plan that changes
// nothing asks nothing and only reports. Collections without sequences and collections
// flagged "Textures" get their warnings in the question itself, where they cannot be
// missed.
#include <array>
#include <cstdio>
#include <optional>

#include "collections/optimize.h"
#include "collections/windows/collectionpages.h"
#include "ui/button.h"
#include "ui/messagebox.h"
#include "ui/textfield.h"

namespace kel {

namespace {

constexpr int32_t kButtonLeft = 12;
constexpr int32_t kButtonTop = 12;
constexpr int32_t kButtonWidth = 200;
constexpr int32_t kButtonGap = 6;

struct CommandButton {
    const char* title;
    std::optional<OptimizeCommand> command; // none: "Get Runtime Size", which changes nothing
    const char* confirm;                    // the question's first button
};
const std::array<CommandButton, 4> kButtons = {{
    {"Delete Unused Bitmaps", OptimizeCommand::DeleteUnused, "Delete"},
    {"Merge Identical Bitmaps", OptimizeCommand::Merge, "Merge"},
    {"Crop All Bitmaps", OptimizeCommand::CropAll, "Crop"},
    {"Get Runtime Size", std::nullopt, nullptr},
}};

class OptimizePage : public CollectionPage {
  public:
    explicit OptimizePage(CollectionEditor& editor) : CollectionPage(editor, "Optimize") {
        int32_t y = kButtonTop;
        for (size_t i = 0; i < kButtons.size(); ++i) {
            auto* button = new Button(kVisible | kEnabled, this, kButtons[i].title);
            button->setFrame(rectXYWH(kButtonLeft, y, kButtonWidth, button->frame().height()));
            y += button->frame().height() + kButtonGap;
            button->clicked.connect([this, i](intptr_t) { run(kButtons[i]); }, this);
        }
        figures_ = new TextField(this, kFieldWrappingLabel, kVisible);
        figures_->setTitle("Optimize Figures");
        figures_->setFrame(rectXYWH(kButtonLeft + kButtonWidth + 16, kButtonTop, 300, 60));
    }

    void refresh() override {
        Collection& c = collection();
        c.markUsedBitmaps();
        int shadows = 0, unused = 0;
        for (const auto& bitmap : c.bitmaps) {
            shadows += (bitmap->flags & kBitmapGreyscale) ? 1 : 0;
            unused += bitmap->used ? 0 : 1;
        }
        const int bitmaps = c.bitmapCount() - shadows;
        char text[256];
        std::snprintf(text, sizeof text, "%d bitmap%s, %d shadow%s\n%d not used by any sequence",
                      bitmaps, bitmaps == 1 ? "" : "s", shadows, shadows == 1 ? "" : "s", unused);
        figures_->setText(text);
    }

  private:
    void run(const CommandButton& button) {
        if (!button.command) {
            messageBox("Information", runtimeSize(collection()).text().c_str(), {"OK"});
            return;
        }
        const OptimizeCommand command = *button.command;
        if (!editor().optimizationAllowed()) {
            messageBox("", kOptimizeNotAllowedMessage, {"OK"});
            return;
        }
        const OptimizeResult plan = optimizeCollection(collection(), command, false);
        if (plan.changesCollection()) {
            const std::vector<std::string> warnings = optimizeWarnings(collection(), command);
            std::string question;
            for (const std::string& warning : warnings)
                question += warning + "\n\n";
            question += plan.question();
            if (messageBox(warnings.empty() ? "" : "Warning", question.c_str(),
                           {button.confirm, "Cancel"}) != 0)
                return;
        }
        const OptimizeResult done = optimizeCollection(collection(), command, true);
        if (done.changesCollection())
            editor().collectionChanged(this, CollectionChange::Optimize);
        messageBox("", done.report().c_str(), {"OK"});
    }

    TextField* figures_ = nullptr;
};

} // namespace

CollectionPage* makeOptimizePage(CollectionEditor& editor) {
    return new OptimizePage(editor);
}

} // namespace kel
