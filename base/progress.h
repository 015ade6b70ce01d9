// How long work reports its progress to whoever shows it: called between items with the
// items done, the items found and the item about to be worked on; false asks the work to
// stop before that item (what was done so far stays done).
#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <string>

namespace kel {

using WorkProgress = std::function<bool(size_t done, size_t total, const std::string& item)>;

// Progress shown to the user for as long as the object lives (a window, in the program);
// windows code makes one for a long command and hands its update to the data code.
class ProgressDisplay {
  public:
    virtual ~ProgressDisplay() = default;
    // false once the user asked to stop.
    virtual bool update(size_t done, size_t total, const std::string& item) = 0;
    WorkProgress callback() {
        return [this](size_t done, size_t total, const std::string& item) {
            return update(done, total, item);
        };
    }
};

} // namespace kel
