// The "Hue Changes" page of the collection editor: the collection's hue changes by name
// with the commands of its context menu (Rename, Duplicate, Delete, New Hue Change),
// the Delete key, and dragging a row to reorder. Activating a row opens its
// HueChangeWindow: the name, the hue bar with its three markers, the minimum saturation,
// "Use As:", "Reversed Hue Change" and the replacement colour with its swatch.
//
// Every change is reported as CollectionChange::HueChanges, so every drawn bitmap
// (thumbnails, bitmap windows, sequence windows and viewers) shows the new preview
// palette at once; a window reports only a change of a stored value.
#pragma once

#include <array>
#include <string>
#include <vector>

#include "collections/huechangeedit.h"
#include "collections/windows/collectioneditor.h"

namespace kel {

class Button;
class CheckBox;
class ColourSwatch;
class ComboBox;
class ListView;
class TextField;
class HueChangePage;

// The hue bar: 360 pixels, one per degree, with the start, median and end markers. A
// press takes the nearest marker (the median when markers coincide with it, so that it
// can always be moved out) and drags it; changed is told of each change, with first for
// the first one of a drag.
class HueBar : public Widget {
  public:
    static constexpr int32_t kWidth = 360;
    static constexpr int32_t kHeight = 28;
    HueBar(Widget* parent, std::function<HueChange*()> record,
           std::function<void(bool first)> changed);

    // The marker a press at bar position x takes.
    HueMarker markerNear(int32_t x) const;

    void draw() override;
    void mouseButton(const Event& event) override;
    void trackMouse(int32_t startX, int32_t startY, int32_t x, int32_t y, int phase) override;

  private:
    std::function<HueChange*()> record_;
    std::function<void(bool first)> changed_;
    HueMarker dragging_ = HueMarker::Start;
    bool first_ = true; // no change made by this drag yet
};

class HueChangeWindow : public Widget {
  public:
    HueChangeWindow(HueChangePage& page, HueChange* hueChange);
    ~HueChangeWindow() override;

    // The record, or null when it is no longer in the collection.
    HueChange* hueChange() const;
    const HueChange* identity() const { return identity_; }
    // Shows the stored values again.
    void refresh();
    // The page is going: the window forgets it and closes.
    void detach();

    TextField* nameField() const { return name_; }
    TextField* saturationField() const { return saturation_; }
    HueBar* hueBar() const { return bar_; }
    TextField* markerLabel(HueMarker marker) const { return markerLabels_[size_t(marker)]; }
    ComboBox* useAsChoice() const { return useAs_; }
    CheckBox* reversedBox() const { return reversed_; }
    CheckBox* replacementBox() const { return replacement_; }
    ColourSwatch* swatch() const { return swatch_; }

    // The swatch: the colour chooser preset to the replacement colour.
    void chooseReplacementColour();

    bool handleEvent(Widget* target, const Event& event) override;
    // Control+Z and Control+Y (or Control+Shift+Z) that no field took undo and redo the
    // editor's steps.
    int keyEvent(const Event& event) override;
    // Typing not yet applied is applied before the window closes.
    int canClose(int reason) override;
    void closed() override;

  private:
    void changed();

    HueChangePage* page_;
    const HueChange* identity_;
    bool updating_ = false;
    TextField* name_ = nullptr;
    TextField* saturation_ = nullptr;
    HueBar* bar_ = nullptr;
    std::array<TextField*, 3> markerLabels_{};
    ComboBox* useAs_ = nullptr;
    CheckBox* reversed_ = nullptr;
    CheckBox* replacement_ = nullptr;
    ColourSwatch* swatch_ = nullptr;
};

class HueChangePage : public CollectionPage {
  public:
    explicit HueChangePage(CollectionEditor& editor);
    ~HueChangePage() override;

    void refresh() override;
    bool hasOpenWindows() const override { return !windows_.empty(); }
    void closeWindows() override;
    void resized() override;

    ListView* list() const { return list_; }
    int rowCount() const;
    std::string rowName(int row) const;
    std::vector<int> selectedRows() const;
    void selectRows(const std::vector<int>& rows);

    // The commands, as the context menu and the keys run them.
    void newHueChange();
    void duplicate();
    void rename();
    void remove();
    // Dropping row `row` at insertion line `line`.
    void moveRow(int row, int line);
    HueChangeWindow* openWindow(int row);
    const std::vector<HueChangeWindow*>& windows() const { return windows_; }
    void showContextMenu(int32_t x, int32_t y);

    // A window changed its record.
    // A window changed its record (dragMove: one move of a marker drag).
    void hueChangeChanged(const HueChange* hueChange, bool dragMove = false);
    void windowClosed(HueChangeWindow* window);

  private:
    void rebuild(const std::vector<const HueChange*>& select);
    void changed(const std::vector<const HueChange*>& select);

    ListView* list_ = nullptr;
    std::vector<HueChangeWindow*> windows_;
};

} // namespace kel
