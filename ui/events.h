// The toolkit's event record, event types, key codes and modifier bits: the small
// vocabulary shared by the platform callbacks, the dispatcher and every widget.
#pragma once

#include <cstdint>

namespace kel {

enum EventType : int32_t {
    kEventKey = 0,
    kEventChar = 1,
    kEventMouseButton = 2,
    kEventDoubleClick = 3,
    kEventMouseMove = 4,
    kEventWheel = 5,
    kEventCloseRequest = 6,
    kEventFilesDropped = 7, // word 0: the drop's number (the paths are kept by the toolkit)
};

// Seven 32-bit words; the meaning of words 0 to 5 depends on the type in word 6.
struct Event {
    int32_t word[7] = {0, 0, 0, 0, 0, 0, 0};

    int32_t type() const { return word[6]; }
    // Key: code, pressed, modifiers. Character: the game's character (0 when the game's
    // character set cannot hold what was typed), action, modifiers, the code point typed.
    int32_t key() const { return word[0]; }
    int32_t character() const { return word[0]; }
    uint32_t typedCodePoint() const { return uint32_t(word[3]); }
    bool pressed() const { return type() <= kEventChar ? word[1] != 0 : word[5] != 0; }
    int32_t keyModifiers() const { return word[2]; }
    // Mouse events: x, y (screen), hit part, modifiers, button, pressed / wheel positions.
    int32_t x() const { return word[0]; }
    int32_t y() const { return word[1]; }
    int32_t part() const { return word[2]; }
    int32_t mouseModifiers() const { return word[3]; }
    int32_t button() const { return word[4]; }
    int32_t wheelPrevious() const { return word[4]; }
    int32_t wheelNew() const { return word[5]; }
    int32_t modifiers() const { return type() <= kEventChar ? word[2] : word[3]; }
};

// Modifier bits. Command is reported together with Control on this platform.
enum : int32_t {
    kModShift = 1,
    kModAlt = 2,
    kModControl = 4,
    kModCommand = 8,
    kModRepeat = 16,
    kModHorizontalWheel = 32,
};

// The toolkit's own key codes. 0x20 to 0x80 are printable keys, letters upper case.
enum : int32_t {
    kKeyEscape = 0x61,
    kKeyF1 = 0x62, // F1 to F15 are 0x62 to 0x70
    kKeyF4 = 0x65,
    kKeyF10 = 0x6B,
    kKeyF11 = 0x6C,
    kKeyF12 = 0x6D,
    kKeyF15 = 0x70,
    kKeyTab = 0x71,
    kKeyShift = 0x75,
    kKeyControl = 0x78,
    kKeySuper = 0x7B,
    kKeyAlt = 0x7E,
    kKeyBackspace = 0x7F,
    kKeyEnter = 0x80,
    kKeyInsert = 0x81,
    kKeyHome = 0x82,
    kKeyPageUp = 0x83,
    kKeyPageDown = 0x84,
    kKeyEnd = 0x85,
    kKeyDelete = 0x86,
    kKeyUp = 0x87,
    kKeyDown = 0x88,
    kKeyLeft = 0x89,
    kKeyRight = 0x8A,
    kKeyPadDivide = 0x8C,
    kKeyPadMultiply = 0x8D,
    kKeyPadSubtract = 0x8E,
    kKeyPadAdd = 0x8F,
    kKeyPadEnter = 0x90, // reported as kKeyEnter
    kKeyPadDecimal = 0x91,
    kKeyPad0 = 0x92, // keypad 0 to 9 are 0x92 to 0x9B
    kKeyCount = 157, // codes at or above this are ignored
};

// Hit parts: results of hitTest and the part carried by mouse events.
enum : int32_t {
    kPartNone = 0,
    kPartClient = 1,
    kPartTitle = 2,
    kPartLeft = 4,
    kPartTop = 8,
    kPartRight = 16,
    kPartBottom = 32,
    kPartClose = 1024,
    kPartMaximise = 2048,
    kPartMinimise = 4096,
    kPartInactive = int32_t(0x80000000u),
};

} // namespace kel
