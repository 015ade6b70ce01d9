// Signals: the listener lists by which controls tell their owners about changes. Firing
// calls every listener in registration order with one value. A listener registered or
// removed while the signal fires takes effect from the next firing.
#pragma once

#include <functional>
#include <utility>
#include <vector>

namespace kel {

template <class T> class Signal {
  public:
    using Listener = std::function<void(T)>;

    // key identifies the listener for disconnect (usually the owner); may be null.
    void connect(Listener listener, const void* key = nullptr) {
        listeners_.push_back({key, std::move(listener)});
    }
    void disconnect(const void* key) {
        std::erase_if(listeners_, [key](const auto& l) { return l.first == key; });
    }
    void fire(T value) {
        auto copy = listeners_;
        for (auto& l : copy)
            l.second(value);
    }
    size_t size() const { return listeners_.size(); }
    bool empty() const { return listeners_.empty(); }

  private:
    std::vector<std::pair<const void*, Listener>> listeners_;
};

} // namespace kel
