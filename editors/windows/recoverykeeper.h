// Recovery of unsaved work, seen from the editor windows: while an editor is modified, a
// copy of what its save would write is kept in the recovery folder (editors/recovery.h
// has the files), and the copies a run that was killed left behind are offered back when
// the program starts again.
//
// A copy is taken after a change, at most once per interval (10 seconds, or the
// preference RecoverySeconds), from the main loop between frames when it is idle (a copy
// kept waiting for one more interval by a program that never idles is taken anyway), and
// never in the middle of a gesture (a drag, a stroke). No frame waits for the disk or for
// a long encoding: a small tag's bytes are written at once and flushed to the disk and put
// in place on a thread (base/threadjob.h); a large tag whose editor hands over a copy of
// what it writes from (a detail texture's image) is written whole on a thread; other large
// tags by a child process on a copy of the program's memory (base/forkedjob.h), which
// costs the frame only the fork. Where neither can be made, and on a quit signal, the copy
// is written in place. A save (the editor no longer modified) or a close removes the editor's copy; a
// clean end leaves none. The log (channel "Recovery") names each copy written, restored,
// discarded and removed; the test trace says "recovery-written", "recovery-restored" and
// "recovery-discarded" with the editor's tag name.
#pragma once

#include <string>

namespace kel {

class TagEditor;

// Starts keeping copies in folder (empty: defaultRecoveryFolder()); the interval is read
// from the preference RecoverySeconds (whole seconds, at least 1). False, logged, when the
// folder cannot be used: no copies are kept then.
bool startRecovery(const std::string& folder = {});
// A clean end: copies being written are stopped and every file of this run is removed.
void endRecovery();
// Ends as a killed run would, once the copies being written are done: the files stay for
// the next start (tests).
void abandonRecovery();
// One step of the main loop; idle: the step drew nothing.
void keepRecoveryCopies(bool idle);
// Writes now, in this process, a copy of every modified editor whose last change has none
// (the program ends on a signal): copies being written are waited for first, and no
// interval or gesture holds a copy back.
void writeRecoveryCopiesNow();
// Waits for the copies being written and takes their results (tests).
void finishRecoveryWrites();
// Seconds between two copies of one editor.
double recoveryInterval();
void setRecoveryInterval(double seconds);
// The stem of the editor's copy in the recovery folder ("" while it has none).
std::string recoveryStemOf(const TagEditor* editor);
// How many copies were begun since the start (benchmarks and tests).
size_t recoveryCopiesBegun();

// At start-up (and after another game folder was opened): the copies that ended runs left
// for the open game folder are listed in one box "Recover Unsaved Work" (tag, editor,
// when, and whether the tag's file changed on disk since the edits began) with "Restore",
// "Discard" and "Later". Restore opens each editor with the recovered bytes, modified,
// its undo history starting there; a copy whose editor's tag is gone goes into the local
// folder as a tag file. Damaged copies are named with the reason and kept aside (the
// folder "damaged/"); copies of other game folders wait for theirs.
void offerRecoveredWork();

} // namespace kel
