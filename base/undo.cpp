#include "base/undo.h"

namespace kel {

void UndoHistory::add(std::unique_ptr<UndoAction> action) {
    if (!action)
        return;
    // The redo branch is dropped, newest first, as the list was walked from the end.
    while (actions_.size() > position_)
        actions_.pop_back();
    actions_.push_back(std::move(action));
    position_ = actions_.size();
}

int UndoHistory::undo() {
    if (!position_)
        return 0;
    --position_;
    actions_[position_]->undo();
    return 1;
}

int UndoHistory::redo() {
    if (position_ >= actions_.size())
        return 0;
    actions_[position_]->redo();
    ++position_;
    return 1;
}

bool UndoHistory::dropOldest() {
    if (!position_)
        return false;
    actions_.erase(actions_.begin());
    --position_;
    return true;
}

void UndoHistory::clear() {
    while (!actions_.empty())
        actions_.pop_back();
    position_ = 0;
}

} // namespace kel
