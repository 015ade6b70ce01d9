// The sequence viewer: one window per (sequence, frame, view) cell of a collection editor,
// showing the cell enlarged, animating the sequence and dragging its points. Viewers keep
// positions in the collection, never pointers into it, and check them at each draw.
#pragma once

namespace kel {

class CollectionEditor;

// Opens the viewer of the cell, or brings the open one forward; nothing when the cell is
// not in the collection.
void openSequenceViewer(CollectionEditor& editor, int sequence, int frame, int view);
// Whether a viewer of the editor shows the sequence (-1: any sequence).
bool hasOpenSequenceViewer(const CollectionEditor& editor, int sequence = -1);
// After any change of the editor's sequences (or of the bitmaps they show): every viewer
// checks its cell again and redraws.
void refreshSequenceViewers(CollectionEditor& editor);
// The editor is closing: its viewers close with it.
void closeSequenceViewers(CollectionEditor& editor);

} // namespace kel
