// A temporary game folder loaded into the Codex, with a listener that records events.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <sys/stat.h>
#include <unistd.h>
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
    // A local folder with a file of every kind the readers meet: a copy that beats the
    // archive copy "Dragon" (unit drag), three files of one id of which "Alpha" holds it (first
    // in name order), two spellings of the "Units" folder, a name replaced by the file's,
    // no id, a tag of another group, a tag in a sub-folder, a text file, a short file, a
    // pipe, links, a folder two levels down ("Quicktime/MP3") and a text tag.
    void localFolderOfEveryKind() {
        local("Units/Dragon", raw("Dragon", "unit", "drag", "local copy"));
        local("Units/second", raw("second", "unit", "dupe", "2"));
        local("Units/first", raw("first", "unit", "dupe", "1"));
        local("Units/Alpha", raw("Alpha", "unit", "dupe", "0"));
        local("units/Knight", raw("Knight", "unit", "knig", "knight")); // the exact spelling wins
        local("Units/tov", raw("tov made this", "unit", "tovm", "renamed by its file"));
        local("Units/nobody", raw("nobody", "unit", "\xff\xff\xff\xff", "no id"));
        local("Units/ref", raw("ref", "core", "refs", "wrong folder"));
        local("Units/sub/deeper", raw("deeper", "unit", "deep", "in a folder"));
        writeFile(game_ + "local/Units/notes.txt", text("just text, but long enough to be a "
                                                        "header if it were one: it is not one"));
        writeFile(game_ + "local/Units/short", text("short"));
        ASSERT_EQ(::mkfifo((game_ + "local/Units/pipe").c_str(), 0666), 0);
        ASSERT_EQ(::symlink("Alpha", (game_ + "local/Units/zz link").c_str()), 0);
        ASSERT_EQ(::symlink("gone", (game_ + "local/Units/zz broken").c_str()), 0);
        const TagGroupRow& mp3 = tagGroupRowAt(kTagGroupCount - 1);
        local("quicktime/mp3/song", raw("song", tagCodeString(mp3.code), "song", "la la"));
        local("text/credits", raw("credits", "text", "cred", "the credits"));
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
