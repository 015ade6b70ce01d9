// A temporary game folder loaded into the Codex, with a listener that records events.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/log.h"
#include "base/prefs.h"
#include "tagstore/codex.h"
#include "tests/tagstore/tagstore_test_support.h"

namespace kel::test {

inline RawTag raw(const std::string& name, const std::string& group, const std::string& id,
                  const std::string& payload) {
    return RawTag{.name = name, .group = group, .id = id, .payload = text(payload)};
}

// Short names for the expectations.
constexpr CodexChange kAdded = CodexChange::TagAdded;
constexpr CodexChange kChanged = CodexChange::TagChanged;
constexpr CodexChange kRemoving = CodexChange::TagRemoving;
constexpr CodexChange kWorkingSet = CodexChange::WorkingSetChanged;

struct Event {
    CodexChange kind;
    std::string group, id;
    bool operator==(const Event&) const = default;
};

inline std::ostream& operator<<(std::ostream& out, const Event& e) {
    return out << "{" << int(e.kind) << " " << e.group << " " << e.id << "}";
}

class CodexTest : public ::testing::Test, public CodexListener {
  protected:
    void SetUp() override {
        clearLog();
        clearPreferences();
        game_ = tmp_.path();
        codexAddListener(this);
    }
    void TearDown() override {
        codexDropListener(this);
        for (TagEntry* e : codexListAllEntries())
            while (!e->attachments.empty())
                codexDetach(e, e->attachments.back().kind, e->attachments.back().object);
        codexUnloadAll();
    }
    void codexChanged(CodexChange change, TagEntry* entry) override {
        events_.push_back({change, entry ? tagCodeString(entry->group) : "",
                           entry ? tagCodeString(entry->subgroupId) : ""});
    }
    void archive(const std::string& where, int16_t type, int16_t priority, const std::string& name,
                 const std::vector<RawTag>& tags) {
        writeFile(game_ + where, archiveBytes(type, priority, name, tags));
    }
    void local(const std::string& relative, const RawTag& tag) {
        writeFile(game_ + "local/" + relative, tagFileBytes(tag));
    }
    void reload() {
        codexReloadFolder(game_);
        events_.clear();
    }
    std::string location(const std::string& group, const std::string& id) {
        TagEntry* e = codexFindTag(code(group), code(id));
        return e ? codexLocationName(e) : "(none)";
    }
    std::string payloadOf(TagEntry* entry) {
        TagHeader h;
        std::FILE* f = codexOpenForReading(entry, &h);
        if (!f)
            return "(unreadable)";
        std::string s(size_t(h.size), '\0');
        const size_t n = std::fread(s.data(), 1, s.size(), f);
        codexCloseReading(entry);
        return n == s.size() ? s : "(short)";
    }

    TempFolder tmp_;
    std::string game_;
    std::vector<Event> events_;
};

} // namespace kel::test
