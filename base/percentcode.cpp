/*
 * Turns bytes into %HH escapes and back. percentEncode escapes whatever the caller's predicate
 * picks, using upper-case digits. percentDecode accepts digits of either case and lets the strict
 * flag decide what a stray '%' does.
 */
#include "base/percentcode.h"

namespace kel {

namespace {
int hexDigit(char c) {
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    return -1;
}
} // namespace

std::string percentEncode(const std::string& text, bool (*escaped)(unsigned char)) {
    static const char kDigits[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(text.size());
    for (unsigned char c : text) {
        if (escaped(c)) {
            out += '%';
            out += kDigits[c >> 4];
            out += kDigits[c & 15];
        } else {
            out += char(c);
        }
    }
    return out;
}

bool percentDecode(const std::string& text, std::string& out, bool strict) {
    out.clear();
    for (size_t i = 0; i < text.size(); ++i) {
        // A '%' needs two characters after it. In "a%4", at i = 1, i + 2 equals the size 3, so
        // high stays -1 and the '%' is either copied or, when strict, makes the decode fail.
        const int high = text[i] == '%' && i + 2 < text.size() ? hexDigit(text[i + 1]) : -1;
        const int low = high >= 0 ? hexDigit(text[i + 2]) : -1;
        if (low < 0) {
            if (text[i] == '%' && strict)
                return false;
            out += text[i];
            continue;
        }
        out += char(high * 16 + low);
        i += 2;
    }
    return true;
}

} // namespace kel
