// Text tag payloads: any bytes are shown as text and written back unchanged; edited text
// is written so that reading it again shows the same text (with a line end other than
// NUL, whose last one may join the kept trailing NULs).
#include <cstdlib>

#include "tagstore/textconvert.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::vector<uint8_t> payload(data, data + size);
    kel::TextLayout layout;
    const std::string text = kel::textFromPayload(payload, layout);
    if (kel::payloadFromText(text, layout) != payload)
        std::abort();
    kel::TextLayout edited = layout;
    edited.original.clear();
    edited.shown = "\x01";
    const std::vector<uint8_t> written = kel::payloadFromText(text, edited);
    kel::TextLayout again;
    if (layout.lineEnd != std::string(1, '\0') && kel::textFromPayload(written, again) != text)
        std::abort();
    return 0;
}
