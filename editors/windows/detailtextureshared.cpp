/*
 * Keeps one shared DetailTexture per tag entry for the windows, plus a side map from each object
 * to its OpenGL texture. acquireDetailTexture and createDetailTexture first register a Codex
 * listener, once, so that content changes reported through the Codex reach
 * detailTextureChangedSignal. releaseDetailTexture frees the OpenGL texture just before the cache
 * drops the last reference. detailTextureGl makes that texture on first use and uploads again
 * whenever detailTextureChanged or reloadDetailTexture has cleared the uploaded flag.
 */
#include "editors/windows/detailtextureshared.h"

#include <map>
#include <memory>

#include "base/log.h"
#include "ui/graphics.h"

namespace kel {

namespace {

// The OpenGL textures of the shared objects, freed with the object's last reference.
std::map<const DetailTexture*, std::unique_ptr<Texture>>& glTextures() {
    static std::map<const DetailTexture*, std::unique_ptr<Texture>> textures;
    return textures;
}

// Relays the Codex's content-changed notification of a shared detail texture to the
// windows' signal, so that a change made through the data code is seen as well.
class ChangeRelay : public CodexListener {
  public:
    void codexChanged(CodexChange change, TagEntry* entry) override {
        // Other change kinds, and notifications without an entry, are ignored; so is an entry that
        // has no shared texture attached.
        if (change != CodexChange::ContentChanged || !entry)
            return;
        auto* texture = codexFindAttachment<DetailTexture>(entry, AttachmentKind::SharedResource);
        if (texture)
            detailTextureChangedSignal().fire(texture);
    }
};

void ensureRelay() {
    static ChangeRelay relay;
    static bool added = false;
    // The listener is registered once for the program's life and never removed; the flag stops
    // repeated acquire and create calls from adding it twice.
    if (!added) {
        codexAddListener(&relay);
        added = true;
    }
}

} // namespace

DetailTexture* acquireDetailTexture(TagEntry* entry, std::string* error) {
    ensureRelay();
    std::string reason;
    DetailTexture* texture = getDetailTexture(entry, &reason);
    // A null entry fails quietly; only a failure on a real entry is logged and given back in
    // error.
    if (!texture && entry) {
        logMessage(0, "Detail Textures", "%s\n", reason.c_str());
        if (error)
            *error = reason;
    }
    return texture;
}

DetailTexture* createDetailTexture(const std::string& name) {
    ensureRelay();
    return static_cast<DetailTexture*>(detailTextureCache().create(kGroupDetailTexture, name));
}

void releaseDetailTexture(DetailTexture* texture) {
    if (!texture)
        return;
    // The count is read before release because the last release frees the object, and the map is
    // keyed by its address.
    if (detailTextureCache().references(texture) <= 1) {
        glTextures().erase(texture);
        texture->texture = 0;
    }
    detailTextureCache().release(texture);
}

int detailTextureReferences(const DetailTexture* texture) {
    return detailTextureCache().references(texture);
}

const Texture* detailTextureGl(DetailTexture* texture) {
    if (!texture)
        return nullptr;
    // operator[] inserts an empty slot for a texture not seen before, so the OpenGL texture is
    // made on its first draw.
    std::unique_ptr<Texture>& gl = glTextures()[texture];
    if (!gl)
        gl = std::make_unique<Texture>();
    const RgbImage& image = texture->data.image;
    // An empty image leaves uploaded false, so the upload is tried again on every draw until there
    // are pixels.
    if (!texture->uploaded && !image.pixels.empty()) {
        gl->setImage(image.pixels.data(), Texture::kRgb, int32_t(image.width),
                     int32_t(image.height), true, false);
        texture->texture = gl->name;
        texture->uploaded = true;
    }
    return gl.get();
}

void detailTextureChanged(DetailTexture* texture) {
    if (!texture)
        return;
    texture->uploaded = false;
    // With an entry, the change goes through the Codex and ChangeRelay fires the signal; firing it
    // here as well would tell every window twice.
    if (texture->entry)
        codexNotify(CodexChange::ContentChanged, texture->entry);
    else
        detailTextureChangedSignal().fire(texture);
}

Signal<DetailTexture*>& detailTextureChangedSignal() {
    static Signal<DetailTexture*> signal;
    return signal;
}

bool reloadDetailTexture(DetailTexture* texture) {
    if (!texture || !texture->reload())
        return false;
    detailTextureChanged(texture);
    return true;
}

} // namespace kel
