#include "editors/windows/recoverykeeper.h"

#include <algorithm>
#include <cmath>
#include <ctime>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

#include "base/forkedjob.h"
#include "base/log.h"
#include "base/prefs.h"
#include "base/threadjob.h"
#include "base/wording.h"
#include "editors/recovery.h"
#include "tagstore/localops.h"
#include "tagstore/windows/tageditor.h"
#include "ui/dispatch.h"
#include "ui/hooks.h"
#include "ui/messagebox.h"
#include "ui/testtrace.h"

namespace kel {

namespace {

constexpr const char* kChannel = "Recovery";
constexpr double kDefaultInterval = 10;

// A copy written on a thread from what the editor's detached writer took.
struct DetachedCopy {
    RecoveryCommitGate gate;
    std::string error; // why it failed, for the log
    // Last, so that it is destroyed first: its destructor waits for the thread, which uses
    // the members above.
    std::unique_ptr<ThreadJob> job;
};

// What the keeper knows of one editor, found again by the editor's serial.
struct Tracked {
    uint64_t serial = 0;
    std::string name;                   // the editor's tag name, for the log and the trace
    std::string stem;                   // "" until a first copy
    std::optional<unsigned> generation; // of the copy on disk
    unsigned nextGeneration = 1;
    bool hasCopy = false;
    uint64_t writtenChange = 0;             // the editor's change count the copy holds
    double lastStart = -1e300;              // when the last copy was begun
    double dueSince = -1;                   // since when a change waits for its copy
    pid_t job = -1;                         // a child writing a copy
    std::shared_ptr<DetachedCopy> detached; // or a thread writing one
    uint64_t jobChange = 0;
    unsigned jobGeneration = 0;
    bool failureLogged = false;
    // What the edits started from: taken at the first change after a load or a save.
    bool baseSet = false;
    TagSource base;
    bool baseChanged = false;
    // The identity of base (its content hash read once, not at every copy); kept only
    // while the file is still base.
    std::optional<TagIdentity> baseIdentity;
};

struct Keeper {
    bool started = false;
    // Threads told to stop, finishing an encoding whose result they will not keep.
    std::vector<std::shared_ptr<DetachedCopy>> stopping;
    double interval = kDefaultInterval;
    std::vector<Tracked> tracked;
    size_t begun = 0;
};

Keeper& keeper() {
    static Keeper k;
    return k;
}

Tracked* trackedOf(uint64_t serial) {
    for (Tracked& t : keeper().tracked)
        if (t.serial == serial)
            return &t;
    return nullptr;
}

Tracked& trackedFor(const TagEditor* editor) {
    if (Tracked* t = trackedOf(editor->serial()))
        return *t;
    Tracked t;
    t.serial = editor->serial();
    keeper().tracked.push_back(t);
    return keeper().tracked.back();
}

bool isOpen(const TagEditor* editor) {
    return editor->windowState() != kStateClosed;
}

bool writing(const Tracked& t) {
    return t.job > 0 || t.detached;
}

// The copy's files go; a child still writing one is stopped first. A thread cannot be
// stopped: it is told to put nothing in place and left to end on its own.
void stopJob(Tracked& t) {
    if (t.detached) {
        {
            std::lock_guard<std::mutex> hold(t.detached->gate.lock);
            t.detached->gate.cancelled = true;
        }
        keeper().stopping.push_back(std::move(t.detached));
        t.detached.reset();
    }
    if (t.job <= 0)
        return;
    cancelForkedJob(t.job);
    removeWriterTemporaries(t.job);
    t.job = -1;
}

// Forgets the stopped threads that have ended; with wait, waits for them all.
void reapStopped(bool wait) {
    auto& list = keeper().stopping;
    if (wait)
        list.clear();
    else
        std::erase_if(list, [](const std::shared_ptr<DetachedCopy>& copy) {
            return copy->job->poll() != JobState::Running;
        });
}

void dropCopy(Tracked& t, const char* why) {
    stopJob(t);
    if (!t.stem.empty()) {
        removeRecoveryCopy(t.stem);
        if (t.hasCopy)
            logMessage(0, kChannel, "recovery copy of '%s' removed: %s\n", t.name.c_str(), why);
    }
    t.hasCopy = false;
    t.generation.reset();
    t.dueSince = -1;
}

void copyDone(Tracked& t, bool ok, uint64_t change, unsigned generation) {
    if (!ok) {
        // The child logged why; the next change tries again.
        if (!t.failureLogged)
            logMessage(0, kChannel, "recovery copy of '%s' could not be written\n", t.name.c_str());
        t.failureLogged = true;
        return;
    }
    t.failureLogged = false;
    t.hasCopy = true;
    t.generation = generation;
    t.writtenChange = change;
    t.dueSince = -1;
    logMessage(0, kChannel, "recovery copy of '%s' written: '%s%s.rec'\n", t.name.c_str(),
               recoveryFolder().c_str(), t.stem.c_str());
    traceRecovery("written", t.name);
}

void takeBase(Tracked& t, TagEditor* editor) {
    TagHeader header;
    if (!editor->recoveryHeader(header))
        return;
    t.base = tagSourceOf(codexFindTag(header.group, header.subgroupId));
    t.baseIdentity.reset();
    t.baseChanged = editor->diskIsNewer();
    t.baseSet = true;
}

// Written over since the edits began: the record says so.
void describeChangedBase(RecoveryRecord& r, const TagSource& base) {
    r.base.exists = base.exists;
    r.base.location = base.location;
    r.base.size = uint64_t(std::max<int64_t>(base.size, 0));
    r.base.seconds = base.seconds;
    r.base.nanoseconds = base.nanoseconds;
    r.baseChanged = true;
}

// Tags whose last known payload is smaller than this are written here, then flushed and
// put in place on a thread; larger ones (and a tag never saved, whose size is not known)
// are written on a thread or by a child.
constexpr int32_t kInPlaceCopyBytes = 512 * 1024;

// Begins a copy of the editor's work: in a child process, or here when none can be made
// or inPlace is asked for.
void startCopy(Tracked& t, TagEditor* editor, double now, bool inPlace) {
    TagHeader header;
    TagEntry* own = editor->entry();
    if (!own || !editor->recoveryHeader(header))
        return;
    if (!t.baseSet)
        takeBase(t, editor);
    RecoveryRecord record;
    record.gameFolder = canonicalGameFolder(codexGameFolder());
    record.editorGroup = own->group;
    record.editorId = own->subgroupId;
    record.editorName = editor->header().nameString();
    record.editorKind = editor->editorKind();
    record.group = header.group;
    record.id = header.subgroupId;
    record.name = header.nameString();
    if (t.stem.empty())
        t.stem = newRecoveryStem();
    t.name = record.editorName;
    const unsigned generation = t.nextGeneration++;
    const uint64_t change = editor->changeCount();
    const std::string stem = t.stem;
    const std::optional<unsigned> previous = t.generation;
    const TagSource base = t.base;
    const bool baseChanged = t.baseChanged || editor->diskIsNewer();
    TagEntry* target = codexFindTag(header.group, header.subgroupId);
    // A small tag is written here: that costs less than its save, and less than starting a
    // child. Large ones go to a thread or a child so that no frame waits for them.
    const bool small = header.size > 0 && header.size < kInPlaceCopyBytes;
    // Written here, the base's identity is taken once and kept while the file is still
    // base; a child reads it itself (reading a large file here would cost a frame).
    std::optional<TagIdentity> known;
    const bool stillBase = tagSourceOf(target) == base;
    if ((inPlace || small) && stillBase) {
        if (!t.baseIdentity)
            t.baseIdentity = tagIdentityOf(target);
        known = t.baseIdentity;
    }
    // A large tag whose editor can hand its writer a copy is written on a thread: starting
    // a child costs a copy of the program's page tables, which for a program holding a
    // large image is longer than a frame may grow.
    TagEditor::DetachedWriter detachedWriter;
    if (!inPlace && !small)
        detachedWriter = editor->detachedRecoveryWriter();
    if (detachedWriter) {
        auto copy = std::make_shared<DetachedCopy>();
        if (stillBase && t.baseIdentity)
            known = t.baseIdentity;
        auto threadWork = [record, header, stem, generation, previous, base, stillBase, known,
                           baseChanged, writer = std::move(detachedWriter), copy = copy.get()]() {
            RecoveryRecord r = record;
            std::optional<TagIdentity> identity = known       ? known
                                                  : stillBase ? tagIdentityOfSource(base)
                                                              : std::nullopt;
            if (identity)
                r.base = *identity;
            else
                describeChangedBase(r, base);
            r.baseChanged = r.baseChanged || baseChanged;
            return writeRecoveryCopy(stem, generation, r, header, writer, previous, copy->error,
                                     &copy->gate);
        };
        t.lastStart = now;
        ++keeper().begun;
        copy->job = std::make_unique<ThreadJob>(std::move(threadWork));
        t.detached = std::move(copy);
        t.jobChange = change;
        t.jobGeneration = generation;
        return;
    }
    auto editorWriter = [editor](std::FILE* file, TagHeader& h) {
        return editor->writeRecoveryData(file, h) != 0;
    };
    // A small tag is written here, where its writer has the editor; reading it back for the
    // record, the flush to the disk and putting it in place, which on a busy disk can take
    // longer than a frame, are left to a thread.
    if (small && !inPlace) {
        RecoveryRecord r = record;
        if (known)
            r.base = *known;
        else
            describeChangedBase(r, base);
        r.baseChanged = r.baseChanged || baseChanged;
        t.lastStart = now;
        ++keeper().begun;
        auto prepared = std::make_shared<PreparedRecoveryCopy>();
        std::string error;
        if (!prepareRecoveryCopy(stem, generation, r, header, editorWriter, previous, *prepared,
                                 error)) {
            logMessage(0, kChannel, "recovery copy of '%s' not written: %s\n", r.editorName.c_str(),
                       error.c_str());
            copyDone(t, false, change, generation);
            return;
        }
        auto copy = std::make_shared<DetachedCopy>();
        copy->job = std::make_unique<ThreadJob>([prepared, copy = copy.get()] {
            return commitRecoveryCopy(*prepared, copy->error, &copy->gate);
        });
        t.detached = std::move(copy);
        t.jobChange = change;
        t.jobGeneration = generation;
        return;
    }
    // Runs in the child on its copy of everything named here, or in place.
    auto work = [&]() {
        RecoveryRecord r = record;
        if (known) {
            r.base = *known;
        } else if (const std::optional<TagIdentity> identity = tagIdentityIfSource(target, base)) {
            r.base = *identity;
        } else {
            describeChangedBase(r, base);
        }
        r.baseChanged = r.baseChanged || baseChanged;
        std::string error;
        const bool ok =
            writeRecoveryCopy(stem, generation, r, header, editorWriter, previous, error);
        if (!ok)
            logMessage(0, kChannel, "recovery copy of '%s' not written: %s\n", r.editorName.c_str(),
                       error.c_str());
        return ok;
    };
    t.lastStart = now;
    ++keeper().begun;
    const pid_t pid = inPlace ? -1 : startForkedJob(work);
    if (pid > 0) {
        t.job = pid;
        t.jobChange = change;
        t.jobGeneration = generation;
        return;
    }
    copyDone(t, work(), change, generation);
}

void pollJobs(bool wait) {
    reapStopped(wait);
    for (Tracked& t : keeper().tracked) {
        if (t.detached) {
            const JobState state =
                wait ? (t.detached->job->wait() ? JobState::Succeeded : JobState::Failed)
                     : t.detached->job->poll();
            if (state == JobState::Running)
                continue;
            if (state == JobState::Failed && !t.detached->error.empty())
                logMessage(0, kChannel, "recovery copy of '%s' not written: %s\n", t.name.c_str(),
                           t.detached->error.c_str());
            t.detached.reset();
            copyDone(t, state == JobState::Succeeded, t.jobChange, t.jobGeneration);
            continue;
        }
        if (t.job <= 0)
            continue;
        JobState state = JobState::Running;
        if (wait)
            state = waitForkedJob(t.job) ? JobState::Succeeded : JobState::Failed;
        else
            state = pollForkedJob(t.job);
        if (state == JobState::Running)
            continue;
        t.job = -1;
        copyDone(t, state == JobState::Succeeded, t.jobChange, t.jobGeneration);
    }
}

// Forgets the editors that are gone, removing their copies.
void forgetClosedEditors(const std::vector<TagEditor*>& editors) {
    auto& list = keeper().tracked;
    for (Tracked& t : list) {
        const bool open = std::any_of(editors.begin(), editors.end(), [&](const TagEditor* e) {
            return e->serial() == t.serial && isOpen(e);
        });
        if (!open) {
            dropCopy(t, "its window was closed");
            t.serial = 0;
        }
    }
    std::erase_if(list, [](const Tracked& t) { return t.serial == 0; });
}

std::string whenText(int64_t seconds) {
    const std::time_t then = std::time_t(seconds), now = std::time(nullptr);
    std::tm a{}, b{};
    localtime_r(&then, &a);
    localtime_r(&now, &b);
    char text[64];
    if (a.tm_year == b.tm_year && a.tm_yday == b.tm_yday)
        std::strftime(text, sizeof text, "today at %H:%M:%S", &a);
    else
        std::strftime(text, sizeof text, "on %d %b %Y at %H:%M", &a);
    return text;
}

} // namespace

bool startRecovery(const std::string& folder) {
    Keeper& k = keeper();
    int32_t seconds = int32_t(kDefaultInterval);
    if (getPrefInt("RecoverySeconds", seconds))
        k.interval = std::max<int32_t>(seconds, 1);
    std::string error;
    k.started = beginRecoverySession(folder.empty() ? defaultRecoveryFolder() : folder, error);
    if (!k.started)
        logMessage(0, kChannel, "no recovery copies can be kept: %s\n", error.c_str());
    return k.started;
}

void endRecovery() {
    Keeper& k = keeper();
    for (Tracked& t : k.tracked)
        stopJob(t);
    reapStopped(true);
    k.tracked.clear();
    endRecoverySession();
    k.started = false;
}

void abandonRecovery() {
    Keeper& k = keeper();
    pollJobs(true);
    k.tracked.clear();
    abandonRecoverySession();
    k.started = false;
}

double recoveryInterval() {
    return keeper().interval;
}

void setRecoveryInterval(double seconds) {
    keeper().interval = std::max(seconds, 0.0);
}

size_t recoveryCopiesBegun() {
    return keeper().begun;
}

std::string recoveryStemOf(const TagEditor* editor) {
    const Tracked* t = editor ? trackedOf(editor->serial()) : nullptr;
    return t && t->hasCopy ? t->stem : std::string();
}

void keepRecoveryCopies(bool idle) {
    Keeper& k = keeper();
    if (!k.started || !recoverySessionActive())
        return;
    const double now = uiClock();
    pollJobs(false);
    const std::vector<TagEditor*> editors = openEditors();
    forgetClosedEditors(editors);
    for (TagEditor* editor : editors) {
        if (!isOpen(editor))
            continue;
        Tracked& t = trackedFor(editor);
        if (!editor->isModified()) {
            if (t.hasCopy || writing(t))
                dropCopy(t, "its work was saved");
            t.baseSet = false;
            continue;
        }
        if (!t.baseSet)
            takeBase(t, editor);
        if (writing(t) || (t.hasCopy && editor->changeCount() == t.writtenChange))
            continue;
        if (t.dueSince < 0)
            t.dueSince = now;
        if (now - t.lastStart < k.interval)
            continue;
        // A program that never idles (an animation runs) gets its copy one interval late.
        if (!idle && now - t.dueSince < k.interval)
            continue;
        if (dragActive() || editor->gestureActive())
            continue;
        startCopy(t, editor, now, false);
    }
}

void writeRecoveryCopiesNow() {
    if (!keeper().started || !recoverySessionActive())
        return;
    pollJobs(true);
    const double now = uiClock();
    for (TagEditor* editor : openEditors()) {
        if (!isOpen(editor) || !editor->isModified())
            continue;
        Tracked& t = trackedFor(editor);
        if (!t.hasCopy || editor->changeCount() != t.writtenChange)
            startCopy(t, editor, now, true);
    }
}

void finishRecoveryWrites() {
    pollJobs(true);
}

// ---- Offering copies back ---------------------------------------------------------------

namespace {

struct Offer {
    FoundRecovery found;
    bool changed = false; // the tag's copy on disk is not what the edits started from
    bool tagGone = false; // the editor's tag is no longer in the game folder
};

std::string rowText(const Offer& offer) {
    const RecoveryRecord& r = offer.found.record;
    std::string text = "'" + r.editorName + "', " + r.editorKind + ", " + whenText(r.written);
    if (offer.tagGone)
        text += ": the tag is no longer in the game folder; Restore puts it in the local folder";
    else if (offer.changed)
        text += ": its tag file has changed on disk since; the disk's version stays until you save";
    return text;
}

// Keeps a copy that could not be restored aside; the reason names its tag.
std::string keepAside(const FoundRecovery& found, const std::string& reason) {
    std::string where, error;
    if (keepRecoveryAside(found, where, error))
        logMessage(0, kChannel, "recovery copy '%s' of '%s' kept aside in '%s': %s\n",
                   found.fileName.c_str(), found.record.editorName.c_str(), where.c_str(),
                   reason.c_str());
    else
        logMessage(0, kChannel, "recovery copy '%s' of '%s' not restored (%s) nor kept aside: %s\n",
                   found.fileName.c_str(), found.record.editorName.c_str(), reason.c_str(),
                   error.c_str());
    return namedReason(found.record.editorName, reason) + " (kept in '" + where + "')";
}

// Restores one copy; "" on success, else the sentence for the user.
std::string restoreOne(Offer& offer) {
    FoundRecovery& found = offer.found;
    const RecoveryRecord& r = found.record;
    TagEntry* entry = codexFindTag(r.editorGroup, r.editorId);
    if (!entry) {
        // The recovered tag file goes into the local folder as it stands: nothing is lost.
        std::string error;
        const TagImport result = codexImportTagFile(recoveredTagPath(found), false, &error);
        if (result != TagImport::Copied)
            return keepAside(found, error.empty() ? "its tag is gone and its file could not be "
                                                    "put in the local folder"
                                                  : error);
        codexProcessLocalChanges(true);
        logMessage(0, kChannel,
                   "recovery copy of '%s' restored as a tag file of the local folder\n",
                   r.editorName.c_str());
        traceRecovery("restored", r.editorName);
        discardRecovery(found);
        return {};
    }
    TagEditor* editor = openEditor(entry);
    if (!editor)
        return keepAside(found, "its window could not be opened");
    if (editor->isModified())
        return keepAside(found, "its window holds other unsaved changes");
    TagHeader header;
    std::string error;
    std::FILE* file = openRecoveredTag(found, header, error);
    if (!file)
        return keepAside(found, error);
    const int restored = editor->restoreRecovered(file, header);
    std::fclose(file);
    if (!restored)
        return keepAside(found, editor->loadError().empty()
                                    ? std::string("the window could not take its recovered bytes")
                                    : editor->loadError());
    logMessage(0, kChannel, "recovery copy of '%s' restored from '%s'\n", r.editorName.c_str(),
               found.fileName.c_str());
    traceRecovery("restored", r.editorName);
    // The copy becomes the editor's own: its next copy replaces it, a save removes it.
    Tracked& t = trackedFor(editor);
    t.name = r.editorName;
    const std::string stem = newRecoveryStem();
    unsigned generation = 0;
    if (adoptRecovery(found, stem, generation)) {
        t.stem = stem;
        t.generation = generation;
        t.nextGeneration = generation + 1;
        t.hasCopy = true;
        t.writtenChange = editor->changeCount();
    }
    TagHeader target;
    if (editor->recoveryHeader(target))
        t.base = tagSourceOf(codexFindTag(target.group, target.subgroupId));
    t.baseIdentity.reset();
    t.baseSet = true;
    t.baseChanged = offer.changed;
    return {};
}

} // namespace

void offerRecoveredWork() {
    if (!keeper().started || !recoverySessionActive())
        return;
    RecoveryScan scan = scanRecoveryFolder(codexGameFolder());
    if (scan.elsewhere)
        logMessage(0, kChannel, "%s of other game folders wait for them\n",
                   countText(scan.elsewhere, "recovery copy", "recovery copies").c_str());
    std::string damagedText;
    for (const FoundRecovery& found : scan.damaged) {
        std::string where, error;
        const bool kept = keepRecoveryAside(found, where, error);
        logMessage(0, kChannel, "damaged recovery file '%s': %s; %s\n", found.fileName.c_str(),
                   found.problem.c_str(),
                   kept ? ("kept aside in '" + where + "'").c_str() : error.c_str());
        if (damagedText.empty())
            damagedText = "Damaged recovery files were kept aside in '" + where + "':";
        damagedText += "\n'" + found.fileName + "': " + found.problem + ".";
    }
    if (scan.sound.empty()) {
        tidyRecoveryFolder();
        if (!damagedText.empty())
            messageBox("Recover Unsaved Work", damagedText.c_str(), {"OK"});
        return;
    }
    std::vector<Offer> offers;
    std::string text = "Kel ended before this work was saved:";
    for (FoundRecovery& found : scan.sound) {
        Offer offer;
        offer.found = std::move(found);
        const RecoveryRecord& r = offer.found.record;
        offer.tagGone = codexFindTag(r.editorGroup, r.editorId) == nullptr;
        if (!offer.tagGone) {
            const TagIdentity now = tagIdentityOf(codexFindTag(r.group, r.id), r.version);
            offer.changed = r.baseChanged || !now.sameContent(r.base);
        }
        text += "\n" + rowText(offer);
        offers.push_back(std::move(offer));
    }
    if (!damagedText.empty())
        text += "\n\n" + damagedText;
    const int answer =
        messageBox("Recover Unsaved Work", text.c_str(), {"Restore", "Discard", "Later"});
    if (answer == 0) {
        // The newest copy of a tag's work wins; an older one (kept for later once, then
        // killed again) is set aside.
        std::string failures;
        std::vector<std::pair<TagGroupCode, SubgroupId>> restored;
        for (auto it = offers.rbegin(); it != offers.rend(); ++it) {
            const RecoveryRecord& r = it->found.record;
            const std::pair<TagGroupCode, SubgroupId> key{r.editorGroup, r.editorId};
            std::string failure;
            if (std::find(restored.begin(), restored.end(), key) != restored.end())
                failure = keepAside(it->found, "a newer copy of its work was restored");
            else
                failure = restoreOne(*it);
            restored.push_back(key);
            if (!failure.empty())
                failures += (failures.empty() ? "" : "\n") + failure;
        }
        if (!failures.empty())
            messageBox("Error", ("Some work could not be restored:\n" + failures).c_str(), {"OK"});
    } else if (answer == 1) {
        for (const Offer& offer : offers) {
            discardRecovery(offer.found);
            logMessage(0, kChannel, "recovery copy of '%s' discarded\n",
                       offer.found.record.editorName.c_str());
            traceRecovery("discarded", offer.found.record.editorName);
        }
    } else {
        logMessage(0, kChannel, "%s kept for a later start\n",
                   countText(offers.size(), "recovery copy", "recovery copies").c_str());
    }
    tidyRecoveryFolder();
}

} // namespace kel
