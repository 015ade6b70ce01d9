// The About box: the picture window in About mode, with Kel's credits beside the picture.
#pragma once

#include <string>

namespace kel {

// The credits, one string in the styled text of the toolkit (|i italic, |p plain,
// |b bold): the product line, then one paragraph per contributor.
const std::string& aboutCredits();
// The "About Kel..." command.
void showAbout();

} // namespace kel
