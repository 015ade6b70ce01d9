// Shared tag objects: the decoded content of a tag that several windows work on at once
// (a detail texture shown by its own editor and by detail map editors), held once per
// TagEntry in a cache with a reference count, and attached to the entry as its shared
// resource (AttachmentKind::SharedResource) for as long as it exists, which marks the tag
// as in use.
#pragma once

#include <cstdio>
#include <functional>
#include <map>
#include <memory>
#include <string>

#include "tagstore/codex.h"

namespace kel {

class SharedTagObject : public TagAttachment {
  public:
    TagEntry* entry = nullptr;
    TagHeader header; // as last loaded or saved; its name field names the tag

    // Fills the object with the content of a new tag.
    virtual void makeDefault() = 0;
    // Reads header.size payload bytes from file, positioned at the payload. On failure the
    // object keeps what it had.
    virtual bool readPayload(std::FILE* file, const TagHeader& header) = 0;
    // Writes the payload at the file's position.
    virtual bool writePayload(std::FILE* file, TagHeader& header) = 0;
    // The save's read-back (tagstore/readback.h): decodes the payload read back from the
    // file with the decoder readPayload uses and compares it with the object; "" when
    // they agree, else the first difference in words (the save is then refused).
    virtual std::string readBackDifference(const TagHeader& header, const uint8_t* payload,
                                           size_t size) = 0;

    // Reads the entry's winning copy through the Codex (the header follows on success).
    bool reload();
    // Saves through the Codex: a temporary tag file renamed over the local one only when
    // the payload was written and reads back as the object holds it. On success the header
    // is the one saved; on failure codexWriteError says why.
    bool store();

    // Why the last failed reload, store, readPayload or writePayload failed.
    const std::string& error() const { return error_; }

  protected:
    std::string error_;
};

// One cache per kind of shared object, keyed by TagEntry.
class SharedTagCache {
  public:
    using Factory = std::function<std::unique_ptr<SharedTagObject>()>;
    explicit SharedTagCache(Factory factory) : factory_(std::move(factory)) {}
    SharedTagCache(const SharedTagCache&) = delete;
    SharedTagCache& operator=(const SharedTagCache&) = delete;
    // Releases nothing: every user must have released its references first.
    ~SharedTagCache() = default;

    // The entry's object with one more reference; a new one is reloaded first, and none
    // is returned (and nothing kept or attached) when that fails, with the reason in
    // error when given.
    SharedTagObject* get(TagEntry* entry, std::string* error = nullptr);
    // A new tag in the local folder (in memory until stored) with default content and
    // one reference; none when the Codex refuses the name or id.
    SharedTagObject* create(TagGroupCode group, const std::string& name);
    // Drops a reference; the last one detaches and destroys the object.
    void release(SharedTagObject* object);

    int references(const SharedTagObject* object) const;
    size_t size() const { return objects_.size(); }

  private:
    struct Slot {
        std::unique_ptr<SharedTagObject> object;
        int references = 0;
    };
    SharedTagObject* insert(TagEntry* entry, std::unique_ptr<SharedTagObject> object);

    Factory factory_;
    std::map<TagEntry*, Slot> objects_;
};

} // namespace kel
