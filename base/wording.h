// The wording of what the program tells its user: counts that read naturally and failure
// messages that say what failed and why, naming the file or tag. Both the program and
// kel-tool build their texts with these, so the two say the same thing.
#pragma once

#include <cstdint>
#include <string>

namespace kel {

// "1 file", "2 files", "0 files": the number and the word for one or for several.
std::string countText(uint64_t count, const std::string& one, const std::string& many);

// "'name': reason", unless the reason already begins so (readers often name the file
// themselves), in which case it is returned as it is.
std::string namedReason(const std::string& name, const std::string& reason);
// The reason without a leading "'name': ", for lists that name each file themselves.
std::string unnamedReason(const std::string& name, const std::string& reason);

// The text of a failure box: first what failed, in the program's own words, then why, as
// the reader or writer found it (the same words as its log line):
//   "The tag could not be loaded.\n'credits': truncated sound: ..."
// When the first sentence already names the file ("'a.png': An error occurred ..."), the
// reason follows without naming it again. Without a reason, the sentence alone, named.
std::string failureText(const std::string& what, const std::string& name,
                        const std::string& reason);

} // namespace kel
