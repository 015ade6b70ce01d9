/*
 * Keeps one decoded object per TagEntry for all the windows that use it, and loads and saves it
 * through the Codex. SharedTagCache owns each object in a map slot with a reference count: get
 * either bumps the count or builds an object with the factory and reloads it, create builds one
 * for a new tag with default content, and release destroys the object at zero. Every object kept
 * in the map is attached to its entry as the shared resource from insert until the last release
 * detaches it. reload and store wrap the subclass's payload hooks in the Codex's open, write and
 * read-back steps.
 */
#include "editors/sharedtag.h"

#include <cassert>

namespace kel {

bool SharedTagObject::reload() {
    TagHeader loaded;
    std::FILE* file = codexOpenForReading(entry, &loaded);
    if (!file) {
        error_ = "'" + codexGetHeader(entry).nameString() + "': " + codexReadError();
        return false;
    }
    // The header is replaced only when the payload decoded, so a failed reload leaves header and
    // content as they were.
    const bool ok = readPayload(file, loaded);
    codexCloseReading(entry);
    if (ok)
        header = loaded;
    return ok;
}

bool SharedTagObject::store() {
    // Cleared first so that, after a failed finish, a message set by writePayload or
    // readBackDifference is kept rather than replaced with codexWriteError.
    error_.clear();
    TagHeader saved = header;
    std::FILE* file = codexBeginWrite(entry, saved);
    if (!file) {
        error_ = codexWriteError();
        return false;
    }
    const bool written = writePayload(file, saved);
    // Passed to codexFinishWrite so the bytes just written are decoded again and compared with
    // this object before the temporary file replaces the local one.
    const TagReadBack check = [this](const TagHeader& back, const uint8_t* payload, size_t size) {
        return readBackDifference(back, payload, size);
    };
    if (!codexFinishWrite(entry, &saved, written, check)) {
        // The writer's own reason, else the system's (or the read-back's).
        if (error_.empty())
            error_ = codexWriteError();
        return false;
    }
    // Taken from the Codex rather than from saved, so the header is the entry's as it stands after
    // the save.
    header = codexGetHeader(entry);
    return true;
}

// Takes ownership and starts the count at 1 for the caller who asked; the map keeps ownership
// while the Codex holds only the raw pointer as an attachment.
SharedTagObject* SharedTagCache::insert(TagEntry* entry, std::unique_ptr<SharedTagObject> object) {
    SharedTagObject* raw = object.get();
    Slot& slot = objects_[entry];
    slot.object = std::move(object);
    slot.references = 1;
    codexAttach(entry, AttachmentKind::SharedResource, raw);
    return raw;
}

SharedTagObject* SharedTagCache::get(TagEntry* entry, std::string* error) {
    // A null entry gives null and leaves error untouched.
    if (!entry)
        return nullptr;
    auto it = objects_.find(entry);
    if (it != objects_.end()) {
        ++it->second.references;
        return it->second.object.get();
    }
    std::unique_ptr<SharedTagObject> object = factory_();
    object->entry = entry;
    // On failure the new object is destroyed here, before insert, so nothing is cached or
    // attached.
    if (!object->reload()) {
        if (error)
            *error = object->error();
        return nullptr;
    }
    return insert(entry, std::move(object));
}

SharedTagObject* SharedTagCache::create(TagGroupCode group, const std::string& name) {
    TagHeader header;
    TagEntry* entry = codexCreateTag(group, name, &header);
    if (!entry)
        return nullptr;
    std::unique_ptr<SharedTagObject> object = factory_();
    object->entry = entry;
    object->header = header;
    // The header comes from codexCreateTag; nothing is written until store is called.
    object->makeDefault();
    return insert(entry, std::move(object));
}

void SharedTagCache::release(SharedTagObject* object) {
    if (!object)
        return;
    auto it = objects_.find(object->entry);
    // In builds without assertions, an object this cache does not hold is ignored by the check
    // below.
    assert(it != objects_.end() && it->second.object.get() == object);
    if (it == objects_.end() || --it->second.references > 0)
        return;
    // Ownership is moved out before the erase so the object stays alive for codexDetach.
    std::unique_ptr<SharedTagObject> owned = std::move(it->second.object);
    objects_.erase(it);
    // The Codex may forget an entry that nothing uses any more: detach last.
    codexDetach(owned->entry, AttachmentKind::SharedResource, owned.get());
}

int SharedTagCache::references(const SharedTagObject* object) const {
    if (!object)
        return 0;
    auto it = objects_.find(object->entry);
    return it == objects_.end() ? 0 : it->second.references;
}

} // namespace kel
