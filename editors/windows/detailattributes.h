// "Edit Detail Texture Attributes": the dialog that edits one detail palette entry (and
// one row of the automatic texturing): its detail texture among every "dtex" tag of the
// Codex ("<no tag>" first), its highlight colour with a colour swatch, its description
// (at most 31 characters) and, for a palette entry, its scale (1 to 256; a value outside
// is refused at OK with a message that names the range, and the dialog stays open).
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "editors/detailmap.h"

namespace kel {

struct DetailAttributes {
    uint32_t textureId = kNoDetailTexture;
    Rgb colour{};
    std::string description;
    // The entry's scale; none for the automatic texturing's rows, whose scales stay.
    std::optional<int> scale;
    bool operator==(const DetailAttributes&) const = default;
};

// Runs the dialog modally, starting from attributes. On OK with a texture selected,
// attributes takes what the dialog shows and the result is true; Cancel, or OK without a
// selection, leaves attributes as they were and gives false.
bool editDetailAttributes(DetailAttributes& attributes);

} // namespace kel
