// The undo history: a list of undoable actions behind a permanent start node, with a
// current position. Used by the multi-line text field, the detail map editor and the
// collection editor.
//
// Adding an action (already applied) destroys every action after the current position,
// appends it and makes it current. Undo applies the current action's undo and steps
// back; redo steps forward and applies that action's redo. Neither does anything at its
// end of the list. The history has no size limit of its own: an owner that bounds it drops
// the oldest actions with dropOldest.
#pragma once

#include <memory>
#include <vector>

namespace kel {

class UndoAction {
  public:
    // Destroying an action is its third operation.
    virtual ~UndoAction() = default;
    virtual void redo() = 0;
    virtual void undo() = 0;
};

class UndoHistory {
  public:
    UndoHistory() = default;
    UndoHistory(const UndoHistory&) = delete;
    UndoHistory& operator=(const UndoHistory&) = delete;

    // Takes ownership; the action has already been applied.
    void add(std::unique_ptr<UndoAction> action);
    // 1 when something was undone or redone.
    int undo();
    int redo();
    // Destroys every action.
    void clear();
    // Destroys the oldest action when it is applied (what it undid can no longer be
    // reached); false, changing nothing, when there is none or it is not applied.
    bool dropOldest();

    bool canUndo() const { return position_ > 0; }
    bool canRedo() const { return position_ < actions_.size(); }
    // Number of actions held, and how many of them are applied (0 = at the start node).
    size_t size() const { return actions_.size(); }
    size_t position() const { return position_; }
    UndoAction* current() const { return position_ ? actions_[position_ - 1].get() : nullptr; }

  private:
    std::vector<std::unique_ptr<UndoAction>> actions_;
    size_t position_ = 0; // actions [0, position_) are applied
};

} // namespace kel
