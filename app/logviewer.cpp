#include "app/logviewer.h"

#include "base/log.h"
#include "ui/listview.h"
#include "ui/root.h"
#include "ui/splitter.h"
#include "ui/textfield.h"
#include "ui/textwindow.h"

namespace kel {

namespace {

constexpr uint32_t kViewerFlags = kEnabled | kTitleBar | kShadow | kThickBorder | kResizable |
                                  kDarkBackground | kCloseButton | kMaximiseButton |
                                  kMinimiseButton;
constexpr int32_t kListWidth = 128;

LogViewer* gViewer = nullptr;

// The right pane: the channel fields fill it; only the shown one is visible.
class ChannelPages : public Widget {
  public:
    explicit ChannelPages(Widget* parent) : Widget(kVisible | kEnabled, parent) {
        setTitle("Log Pages");
    }
    void resized() override {
        for (Widget* c = firstChild(); c; c = c->nextSibling())
            c->setFrame({0, 0, client().width(), client().height()});
    }
};

} // namespace

LogViewer::LogViewer() : Widget(kViewerFlags, nullptr) {
    setTitle("Log Viewer");
    setFrame({32, 32, 32 + 600, 32 + 256});
    splitter_ = new Splitter(kVisible | kEnabled, this);
    splitter_->setTitle("Log Splitter");
    list_ = new ListView(0, kVisible | kEnabled, splitter_);
    list_->setTitle("Log Channels");
    pages_ = new ChannelPages(splitter_);
    splitter_->setPane(0, list_, kListWidth);
    splitter_->setPane(1, pages_, kListWidth);
    splitter_->setPosition(kListWidth);
    list_->selectionChanged.connect(
        [this](RowView*) {
            ListItem* item = list_->currentItem();
            if (item && item->isSelected() && item->label != shown_)
                showChannel(item->label);
        },
        this);
    resized();
    // What was written before the viewer existed.
    for (const std::string& name : logChannelNames())
        follow(name);
}

LogViewer::~LogViewer() {
    if (gViewer == this)
        gViewer = nullptr;
}

LogViewer::Channel& LogViewer::channelFor(const std::string& name) {
    auto it = channels_.find(name);
    if (it != channels_.end())
        return it->second;
    Channel& channel = channels_[name];
    // The log bounds each channel; the view shows all of what it keeps.
    channel.field = textView(pages_, "Log " + name);
    channel.field->setFrame({0, 0, pages_->client().width(), pages_->client().height()});
    channel.item = list_->addItem(nullptr, kItemByLabel, 0, name.c_str());
    list_->sort();
    list_->relayout();
    return channel;
}

void LogViewer::follow(const std::string& name) {
    const bool fresh = !channels_.count(name);
    Channel& channel = channelFor(name);
    channel.stale = true;
    if (fresh || shown_ != name)
        showChannel(name);
}

void LogViewer::refresh(const std::string& name, Channel& channel) {
    if (!channel.stale)
        return;
    channel.stale = false;
    // Set directly, not typed: a typed insertion would be tested against the field's
    // limits. The log itself keeps only the newest text; the field shows exactly that.
    channel.field->setText(logChannelText(name));
    channel.field->scrollTo(kScrollVertical, channel.field->range(kScrollVertical).total);
}

void LogViewer::tick() {
    auto it = channels_.find(shown_);
    if (it != channels_.end() && isVisible())
        refresh(it->first, it->second);
    Widget::tick();
}

void LogViewer::showChannel(const std::string& name) {
    auto it = channels_.find(name);
    if (it == channels_.end())
        return;
    for (auto& [other, channel] : channels_)
        channel.field->setVisible(other == name);
    shown_ = name;
    refresh(name, it->second);
    if (!it->second.item->isSelected())
        list_->selectItem(it->second.item, false);
}

TextField* LogViewer::channelField(const std::string& channel) {
    auto it = channels_.find(channel);
    if (it == channels_.end())
        return nullptr;
    refresh(it->first, it->second);
    return it->second.field;
}

int LogViewer::canClose(int reason) {
    if (reason == 1) {
        setVisible(false);
        return 0;
    }
    return 1;
}

void LogViewer::resized() {
    if (splitter_) // also called by setFrame while constructing
        splitter_->setFrame({0, 0, client().width(), client().height()});
}

namespace {

bool gCreating = false;

// Makes the viewer once. A message logged while it is being made is read with the rest
// of the log at the end of its construction, so the sink ignores it meanwhile.
LogViewer* ensureViewer() {
    if (!gViewer && !gCreating) {
        gCreating = true;
        gViewer = new LogViewer();
        gCreating = false;
    }
    return gViewer;
}

} // namespace

void logAppended(int level, const std::string& channel, const std::string&) {
    if (!rootExists() || gCreating)
        return;
    if (!gViewer) {
        // The new viewer reads the whole log, this message included.
        ensureViewer();
    } else {
        gViewer->follow(channel);
    }
    if (level >= 1) {
        gViewer->showChannel(channel);
        gViewer->setVisible(true);
        gViewer->raise();
    }
}

LogViewer* showLogViewer() {
    if (!ensureViewer())
        return nullptr;
    gViewer->setVisible(true);
    gViewer->raise();
    gViewer->setFocus(kFocusProgram);
    return gViewer;
}

LogViewer* logViewer() {
    return gViewer;
}

void installLogViewer() {
    setLogSink(logAppended);
}

} // namespace kel
