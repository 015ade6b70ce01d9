/*
 * Holds the one table of tag group rows and the lookups over it: a code to its row, its index or
 * its display name, and the setting of each row's editor factory. The table is a function-local
 * static, built on first use and shared by every caller. A factory set through
 * registerTagGroupHandler is therefore what later callers of tagGroupRow or tagGroupRowAt see.
 * Lookups scan the 52 rows in order; a code not in the table gives -1, null or its own four
 * characters.
 */
#include "tagstore/taggroups.h"

#include "base/bytereader.h"

#include <array>

namespace kel {

namespace {

// Table order matters: the local folder watch list registers one folder per row in it.
std::array<TagGroupRow, kTagGroupCount>& table() {
    // Built once, on the first call, and mutable so that factories can be attached later; every
    // row starts with an empty factory.
    static std::array<TagGroupRow, kTagGroupCount> rows = {{
        {makeTagCode("amso"), "Ambient Sounds", {}},
        {makeTagCode("anim"), "Model Animations", {}},
        {makeTagCode("arti"), "Artifacts", {}},
        {makeTagCode("core"), "Collection References", {}},
        {makeTagCode(".256"), "Collections", {}},
        {makeTagCode("conn"), "Connectors", {}},
        {makeTagCode("ditl"), "Dialog String Lists", {}},
        {makeTagCode("dmap"), "Detail Maps", {}},
        {makeTagCode("dtex"), "Detail Textures", {}},
        {makeTagCode("bina"), "Dialogs", {}},
        {makeTagCode("font"), "Fonts", {}},
        {makeTagCode("form"), "Formations", {}},
        {makeTagCode("geom"), "Geometries", {}},
        {makeTagCode("inte"), "Interface", {}},
        {makeTagCode("ligh"), "Lightning", {}},
        {makeTagCode("phys"), "Local Physics", {}},
        {makeTagCode("lpgr"), "Local Projectile Groups", {}},
        {makeTagCode("medi"), "Media Types", {}},
        {makeTagCode("meef"), "Mesh Effect", {}},
        {makeTagCode("meli"), "Mesh Lighting", {}},
        {makeTagCode("mesh"), "Meshes", {}},
        {makeTagCode("mode"), "Models", {}},
        {makeTagCode("mons"), "Monsters", {}},
        {makeTagCode("obje"), "Objects", {}},
        {makeTagCode("obpc"), "Observer Constants", {}},
        {makeTagCode("part"), "Particle Systems", {}},
        {makeTagCode("pref"), "Preferences", {}},
        {makeTagCode("prel"), "Preloaded Data", {}},
        {makeTagCode("prgr"), "Projectile Groups", {}},
        {makeTagCode("proj"), "Projectiles", {}},
        {makeTagCode("reco"), "Recordings", {}},
        {makeTagCode("save"), "Saved Games", {}},
        {makeTagCode("scen"), "Scenery", {}},
        {makeTagCode("soli"), "Sound Lists", {}},
        {makeTagCode("soun"), "Sounds", {}},
        {makeTagCode("stli"), "String Lists", {}},
        {makeTagCode("temp"), "Templates", {}},
        {makeTagCode("text"), "Text", {}},
        {makeTagCode("unit"), "Units", {}},
        {makeTagCode("wind"), "Wind", {}},
        {makeTagCode("txst"), "Texture Stacks", {}},
        {makeTagCode("skmd"), "Skeletal Models", {}},
        {makeTagCode("skan"), "Skeletal Animation", {}},
        {makeTagCode("canm"), "Camera Animations", {}},
        {makeTagCode("loli"), "Local Lights", {}},
        {makeTagCode("glli"), "Global Lights", {}},
        {makeTagCode("grsp"), "Ground Sprites", {}},
        {makeTagCode("spri"), "Sprite Definitions", {}},
        {makeTagCode("game"), "Game Parameters", {}},
        {makeTagCode("rawd"), "Raw Files", {}},
        {makeTagCode("jpeg"), "JPEG Files", {}},
        {makeTagCode("quik"), "Quicktime/MP3", {}},
    }};
    return rows;
}

} // namespace

std::string tagCodeString(uint32_t code) {
    uint8_t bytes[4];
    // storeBe32 puts the most significant byte first, so makeTagCode("dmap") comes back as "dmap";
    // NUL bytes are kept in the four-character result.
    storeBe32(bytes, code);
    return std::string(reinterpret_cast<const char*>(bytes), 4);
}

bool parseTagCode(const std::string& text, uint32_t& code) {
    if (text.size() != 4)
        return false;
    // Any four bytes are accepted, including NULs and characters that are not letters; this is the
    // inverse of tagCodeString.
    code = loadBe32(reinterpret_cast<const uint8_t*>(text.data()));
    return true;
}

TagGroupRow& tagGroupRowAt(int index) {
    // at() throws std::out_of_range for an index outside 0..51; a negative index becomes a huge
    // size_t and throws too.
    return table().at(size_t(index));
}

int tagGroupRowIndex(TagGroupCode group) {
    auto& rows = table();
    // A linear scan in table order; the first row with the code is returned.
    for (int i = 0; i < kTagGroupCount; ++i)
        if (rows[size_t(i)].code == group)
            return i;
    return -1;
}

TagGroupRow* tagGroupRow(TagGroupCode group) {
    const int i = tagGroupRowIndex(group);
    // Points into the static table, so the pointer stays valid for the life of the program.
    return i < 0 ? nullptr : &table()[size_t(i)];
}

std::string tagGroupDisplayName(TagGroupCode group) {
    const TagGroupRow* row = tagGroupRow(group);
    // An unlisted code falls back to its raw characters; for example, an unknown "abcd" is shown
    // as "abcd".
    return row ? std::string(row->displayName) : tagCodeString(group);
}

void registerTagGroupHandler(TagGroupCode group, TagEditorFactory factory) {
    // A code that is not in the table is ignored without any message; an empty factory clears the
    // row.
    if (TagGroupRow* row = tagGroupRow(group))
        row->factory = std::move(factory);
}

} // namespace kel
