// The skin: the texture pack's pieces by identifier, the routines that compose them
// into panels, frames, title bars and bevels, and the fixed metrics and colours.
// Widgets ask these routines to draw; they never reach into texture pages.
//
// Pieces drawn by the toolkit (identifier: picture, size as generated):
//   0  background panel (tiled)                    1  thick border strip (height = width
//   2  thin border, outer line                        of resizable window borders)
//   3  thin border, inner line                     4/5  push button middle (pressed), tiled
//   6/7  push button left end (pressed)            8/9  push button right end (pressed)
//   10/11 title bar fill, front / other windows    12/13/14 check box off / on / mixed
//   15/16 radio button off / on                    20/21 vertical scroll track / thumb
//   22/23 horizontal scroll track / thumb          24/25 scroll arrow up / pressed
//   26  text field well (tiled)                    27  list well (tiled)
//   28  selection bar                              38/39 combo box face / pressed
//   40/41 arrow button off / on, 42/43 the same disabled (14 by 14)
//   44/45 tree expander collapsed / expanded       46/48 bevel edge / corner, 16 px
//   47/49 bevel edge / corner, 8 px                52/53 title bar button / pressed
//   54 close mark, 55 maximise mark, 56 minimise mark, 57 restore mark
//   58  menu bar fill                              59  menu highlight
//   60  pop-up menu panel                          61  menu separator
//   62/63 splitter grip, side by side / stacked   64  resize grip (window corner)
//   66  tab, not current; 68 tab, current: three slices, 8 px left cap, tiled middle,
//       8 px right cap; 67 and 69 the tab page's top edge under them
//   70/71 list header cell / pressed               72/73 sort mark down / up
//   74  disclosure triangle of the tree            76/77 slider track / knob
//   29/31/30 pan drag button / pressed / disabled (15 by 15; the 3D views)
//   35/37/36 rotate drag button, 78/80/79 zoom drag button, the same way
// A piece the pack lacks draws nothing and measures 0 by 0.
#pragma once

#include "ui/geometry.h"
#include "ui/texturepack.h"

#include <cstdint>
#include <memory>
#include <string>

namespace kel {

enum SkinPiece : uint32_t {
    kSkinPanel = 0,
    kSkinThickBorder = 1,
    kSkinThinBorderOuter = 2,
    kSkinThinBorderInner = 3,
    kSkinButtonMiddle = 4,
    kSkinButtonMiddlePressed = 5,
    kSkinButtonLeft = 6,
    kSkinButtonLeftPressed = 7,
    kSkinButtonRight = 8,
    kSkinButtonRightPressed = 9,
    kSkinTitleActive = 10,
    kSkinTitleInactive = 11,
    kSkinCheckBox = 12,
    kSkinCheckBoxOn = 13,
    kSkinCheckBoxMixed = 14,
    kSkinRadio = 15,
    kSkinRadioOn = 16,
    kSkinScrollTrackV = 20,
    kSkinScrollThumbV = 21,
    kSkinScrollTrackH = 22,
    kSkinScrollThumbH = 23,
    kSkinScrollArrow = 24,
    kSkinScrollArrowPressed = 25,
    kSkinTextWell = 26,
    kSkinListWell = 27,
    kSkinSelection = 28,
    kSkinComboFace = 38,
    kSkinComboFacePressed = 39,
    kSkinArrowOff = 40,
    kSkinArrowOn = 41,
    kSkinArrowOffDisabled = 42,
    kSkinArrowOnDisabled = 43,
    kSkinExpanderClosed = 44,
    kSkinExpanderOpen = 45,
    kSkinBevelEdgeLarge = 46,
    kSkinBevelEdgeSmall = 47,
    kSkinBevelCornerLarge = 48,
    kSkinBevelCornerSmall = 49,
    kSkinTitleButton = 52,
    kSkinTitleButtonPressed = 53,
    kSkinMarkClose = 54,
    kSkinMarkMaximise = 55,
    kSkinMarkMinimise = 56,
    kSkinMarkRestore = 57,
    kSkinMenuBar = 58,
    kSkinMenuHighlight = 59,
    kSkinMenuPanel = 60,
    kSkinMenuSeparator = 61,
    kSkinSplitterGripH = 62,
    kSkinSplitterGripV = 63,
    kSkinResizeGrip = 64,
    kSkinTab = 66,
    kSkinTabEdge = 67,
    kSkinTabCurrent = 68,
    kSkinTabCurrentEdge = 69,
    kSkinHeaderCell = 70,
    kSkinHeaderCellPressed = 71,
    kSkinSortDown = 72,
    kSkinSortUp = 73,
    kSkinDisclosure = 74,
    kSkinSliderTrack = 76,
    kSkinSliderKnob = 77,
    kSkinDragPan = 29,
    kSkinDragPanDisabled = 30,
    kSkinDragPanPressed = 31,
    kSkinDragRotate = 35,
    kSkinDragRotateDisabled = 36,
    kSkinDragRotatePressed = 37,
    kSkinDragZoom = 78,
    kSkinDragZoomDisabled = 79,
    kSkinDragZoomPressed = 80,
    kSkinPieceLimit = 81, // identifiers 0 to 80
};

class Skin {
  public:
    std::unique_ptr<TexturePack> pack;
    const TexturePiece* pieces[kSkinPieceLimit] = {};
    // Pieces without a single transparent pixel (known while loading, before the pixels
    // go to the pages): what they cover needs no drawing underneath.
    bool opaque[kSkinPieceLimit] = {};

    const TexturePiece* piece(uint32_t id) const {
        return id < kSkinPieceLimit ? pieces[id] : nullptr;
    }
    // Uploads the pages the first time the skin draws.
    void ensureBuilt();
};

// Reads "res/texturepack" (no OpenGL needed); null with a message on failure.
std::unique_ptr<Skin> createSkin(const std::string& path, std::string& error);
std::unique_ptr<Skin> createSkin(std::unique_ptr<TexturePack> pack);

// Metrics (of the toolkit's current skin; fixed fall-backs without one).
int32_t borderWidth();
int32_t thinBorderWidth();
int32_t titleBarHeight();
constexpr int32_t kSkinSmallGap = 2;
constexpr int32_t kSkinLargeGap = 8;
void pieceSize(uint32_t id, int32_t& width, int32_t& height);
// Whether the current skin's piece is opaque all over (false without a skin).
bool pieceOpaque(uint32_t id);

// Routines draw in the current 2D set-up and flush the piece queue before returning.
void drawPanel(const Rect& rect);
void drawDarkPanel(const Rect& rect);
void drawPieceStretched(uint32_t id, const Rect& rect, uint16_t flags = 0);
void drawPieceAt(uint32_t id, int32_t x, int32_t y, uint16_t flags = 0);
// A piece tiled over rect (the same as stretched without kPieceStretch).
void drawPieceTiled(uint32_t id, const Rect& rect, uint16_t flags = 0);
// Three slices of a piece: left cap, tiled middle, right cap, over rect's width.
void drawPieceThreeSlice(uint32_t id, const Rect& rect, int32_t capWidth);
// mode != 0: the large bevel (16 px), else the small one (8 px).
void drawBevel(const Rect& rect, int mode);
// The title bar fill with its title, written from 8 pixels in up to textRight (bar
// coordinates) and shortened by fitTitle; the buttons are drawn by the widget frame.
void drawTitleBar(const Rect& rect, bool active, const char* title, struct Font* font,
                  int32_t textRight);
// The title as it fits width pixels: the text gives way to "..." from its end, but a
// trailing "*" (the mark of a modified window) always stays, after the "...".
std::string fitTitle(const struct Font* font, const char* title, int style, int32_t width);
// Frame styles: 0 thin frame, 1 bar between side-by-side panes, 2 bar between stacked
// panes and the tab page frame, 3 sunken well, 4 raised box.
void drawFrame(const Rect& rect, int style);
// Outline styles: 0 black, 1 white, 2 grey, 3 flashing dirty rectangle (yellow),
// 4 selection blue, 5 focus (dotted).
void drawOutline(const Rect& rect, int style);
void fillRect(const Rect& rect, uint8_t r, uint8_t g, uint8_t b, uint8_t a);
void setSelectionColour(bool active, bool focused);
// White text on dark skin parts, black on light ones.
void setTextColour(bool dark);

} // namespace kel
