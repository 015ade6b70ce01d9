// The tab view: shows one of several pages and a row of tabs to choose between them.
// Pages are added by adding children and removed by removing them; a page's title is
// its tab's label.
#pragma once

#include "ui/signal.h"
#include "ui/widget.h"

#include <vector>

namespace kel {

class TabView : public Widget {
  public:
    struct Tab {
        Rect tab;   // client coordinates
        Rect label; // client coordinates
        Widget* page = nullptr;
    };

    TabView(uint32_t flags, Widget* parent);

    // Shows page index (ignored outside the tabs) and gives it the focus.
    void select(int32_t index);
    int32_t current() const { return current_; }
    Widget* currentPage() const {
        return current_ >= 0 && current_ < int32_t(tabs_.size()) ? tabs_[size_t(current_)].page
                                                                 : nullptr;
    }
    const std::vector<Tab>& tabs() const { return tabs_; }
    int32_t indexOf(const Widget* page) const;
    // The page area (client coordinates) below the row of tabs.
    Rect pageRect() const;
    int32_t tabRowHeight() const;
    // Lays the tabs out again after a page's title changed.
    void layoutTabs();

    // Fired with the new index when the shown page changes.
    Signal<int32_t> changed;

    bool handleEvent(Widget* target, const Event& event) override;
    void childAdded(Widget* child) override;
    void childRemoved(Widget* child) override;
    void resized() override;
    void draw() override;
    void mouseButton(const Event& event) override;
    void tick() override;

  private:
    void placePage(Widget* page);
    void computeTabs();

    std::vector<Tab> tabs_;
    int32_t current_ = -1;
};

} // namespace kel
