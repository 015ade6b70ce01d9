// Detail textures as windows share them: the detail texture editor and every detail map
// editor that shows a texture hold the same DetailTexture (editors/detailtexture.h), one
// per TagEntry, through these calls. Each window takes a reference with
// acquireDetailTexture (or createDetailTexture for a new tag) and gives it back with
// releaseDetailTexture; the object, and its OpenGL texture, go with the last reference.
//
// Whoever changes a texture's pixels calls detailTextureChanged; every window that
// connected to detailTextureChangedSignal() is told and redraws (the texture is uploaded
// again the next time it is drawn). The data code's own setImage reaches the same signal
// through the Codex's content-changed notification.
#pragma once

#include <string>

#include "editors/detailtexture.h"
#include "ui/signal.h"

namespace kel {

class Texture;

// The entry's texture with one more reference, read from the tag on first use; null
// when it cannot be read (the reason is logged on "Detail Textures" and given in error).
DetailTexture* acquireDetailTexture(TagEntry* entry, std::string* error = nullptr);
// A new "dtex" tag in the local folder (in memory until stored) with the default
// checkerboard and one reference; null when the Codex refuses the name.
DetailTexture* createDetailTexture(const std::string& name);
// Gives a reference back; the last one frees the OpenGL texture and the object.
void releaseDetailTexture(DetailTexture* texture);
// How many windows hold the texture.
int detailTextureReferences(const DetailTexture* texture);

// The OpenGL texture of the image (mipmapped), uploaded again first when the image
// changed. Only while drawing (needs the context); owned by the shared object.
const Texture* detailTextureGl(DetailTexture* texture);

// After the pixels changed in place: the texture is uploaded again before it is next
// drawn, and every window showing it is told.
void detailTextureChanged(DetailTexture* texture);
// Fired with the texture whenever its content changed.
Signal<DetailTexture*>& detailTextureChangedSignal();

// Reads the tag's winning copy again (discarding changes in memory) and tells every
// window; false when it cannot be read (the object keeps what it had).
bool reloadDetailTexture(DetailTexture* texture);

} // namespace kel
