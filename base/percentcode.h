// %HH escapes: a byte that must not stand as it is in a line of text (a record's value, a
// preference, the freedesktop trash's Path) written as '%' and two hexadecimal digits.
#pragma once

#include <string>

namespace kel {

// Every byte for which escaped says so becomes "%HH" (upper-case digits); a '%' must be
// among them for the text to decode again.
std::string percentEncode(const std::string& text, bool (*escaped)(unsigned char));
// Each '%' followed by two hexadecimal digits becomes that byte. A '%' without them makes
// a strict decode fail; otherwise it stays as it is.
bool percentDecode(const std::string& text, std::string& out, bool strict);

} // namespace kel
