// Tag identity: four-character group codes and subgroup ids, and the fixed table of
// the 52 tag groups the game knows.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

namespace kel {

// Four 8-bit characters, the first in the most significant byte; stored big-endian,
// so the bytes on disk read as the characters in order.
using TagGroupCode = uint32_t;
using SubgroupId = uint32_t;

constexpr SubgroupId kNoSubgroupId = 0xFFFFFFFF; // "no id" wherever an id is optional

// makeTagCode("dmap") == 0x646d6170. The text must be exactly four characters.
constexpr uint32_t makeTagCode(const char (&text)[5]) {
    return uint32_t(uint8_t(text[0])) << 24 | uint32_t(uint8_t(text[1])) << 16 |
           uint32_t(uint8_t(text[2])) << 8 | uint32_t(uint8_t(text[3]));
}
// The four characters of a code, in order (NUL bytes included as they are).
std::string tagCodeString(uint32_t code);
// Parses exactly four bytes into a code; false for any other length.
bool parseTagCode(const std::string& text, uint32_t& code);

constexpr TagGroupCode kGroupCollection = makeTagCode(".256");
constexpr TagGroupCode kGroupMesh = makeTagCode("mesh");
constexpr TagGroupCode kGroupDetailMap = makeTagCode("dmap");
constexpr TagGroupCode kGroupDetailTexture = makeTagCode("dtex");
constexpr TagGroupCode kGroupSound = makeTagCode("soun");
constexpr TagGroupCode kGroupGeometry = makeTagCode("geom");
constexpr TagGroupCode kGroupText = makeTagCode("text");
constexpr TagGroupCode kGroupStringList = makeTagCode("stli");
constexpr TagGroupCode kGroupDialogStringList = makeTagCode("ditl");
constexpr TagGroupCode kGroupDialog = makeTagCode("bina");

struct TagEntry;
// The base of the editor windows (editors/windows). The tag store only keeps the
// factories; it never makes, loads or shows an editor itself.
class TagEditor;

// Creates the editor window for a tag (entry) or for a new tag (null): hidden and not
// yet loaded (openEditor and newTag do that). Null when it cannot be made.
using TagEditorFactory = std::function<TagEditor*(TagEntry* entry)>;

struct TagGroupRow {
    TagGroupCode code;
    const char* displayName;  // plural; also the group's folder name in the local folder
    TagEditorFactory factory; // empty until registerTagGroupHandler
};

constexpr int kTagGroupCount = 52;

// Row i of the table, 0 <= i < kTagGroupCount, in the fixed table order.
TagGroupRow& tagGroupRowAt(int index);
// The row of a group code, or null when the code is not in the table.
TagGroupRow* tagGroupRow(TagGroupCode group);
// The row's position in the table, or -1.
int tagGroupRowIndex(TagGroupCode group);
// The display name, or the code's four characters when the code is not in the table.
std::string tagGroupDisplayName(TagGroupCode group);
// Sets a row's editor factory (an empty one removes it); a code not in the table is
// ignored. The program registers every editor once at start-up (app/editorregistry).
void registerTagGroupHandler(TagGroupCode group, TagEditorFactory factory);

} // namespace kel
