// The pointer shapes the toolkit asks for. The program maps each to a cursor of the
// desktop or to one of its own pictures (app/main.cpp).
#pragma once

#include <cstdint>

namespace kel {

enum class CursorShape : int32_t {
    Arrow,
    ResizeHorizontal,
    ResizeVertical,
    ResizeDiagonalDown, // top-left to bottom-right
    ResizeDiagonalUp,   // top-right to bottom-left
    TextBeam,
    Cross,
    DropAccepted,
    NotAllowed,
    Hand,
    Zoom,
    ColourPicker,
};

} // namespace kel
