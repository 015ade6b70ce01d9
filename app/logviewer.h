// The log viewer: the channels of the program log in a list, and the text of the chosen
// channel beside it. It follows the log through its sink, and a message of level 1 or
// more brings it forward with that channel chosen. Closing it hides it; its channels
// and texts stay for the rest of the run.
#pragma once

#include <map>
#include <string>

#include "ui/widget.h"

namespace kel {

class ListView;
struct ListItem;
class Splitter;
class TextField;

class LogViewer : public Widget {
  public:
    LogViewer();
    ~LogViewer() override;

    // Shows what the log keeps of a channel (the channel's field is made on first use)
    // and shows that channel. The field takes the new text when it is next drawn or asked
    // for, so that a flood of messages costs one update per frame, not one per message.
    void follow(const std::string& channel);
    // Shows a channel's text in the right pane and chooses it in the list.
    void showChannel(const std::string& channel);
    // The shown channel ("" before any).
    const std::string& shownChannel() const { return shown_; }
    // The channel's field, up to date with the log.
    TextField* channelField(const std::string& channel);
    ListView* channelList() const { return list_; }

    // The close button and Ctrl+W (reason 1) hide the viewer instead.
    int canClose(int reason) override;
    void resized() override;
    void tick() override;

  private:
    struct Channel {
        ListItem* item = nullptr;
        TextField* field = nullptr;
        bool stale = false; // the log has more than the field shows
    };
    Channel& channelFor(const std::string& name);
    void refresh(const std::string& name, Channel& channel);

    Splitter* splitter_ = nullptr;
    ListView* list_ = nullptr;
    Widget* pages_ = nullptr; // holds one text field per channel; the shown one is visible
    std::map<std::string, Channel> channels_;
    std::string shown_;
};

// The sink of the program log: every message goes to the viewer (created hidden when
// needed, once the toolkit runs); level 1 or more shows it, raises it and chooses the
// channel.
void logAppended(int level, const std::string& channel, const std::string& text);
// The "Log Viewer" command: creates the viewer if needed, shows it and raises it.
LogViewer* showLogViewer();
// The viewer, or null before its first use.
LogViewer* logViewer();
// Makes logAppended the log's sink.
void installLogViewer();

} // namespace kel
