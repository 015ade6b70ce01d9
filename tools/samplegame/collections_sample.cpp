// The sample collections: a unit with walking, idle and dying sequences (eight views
// with mirroring, shadows, team hue changes), a swarm with enough bitmaps that a grid of
// them scrolls (and some left for the optimisations: unused, duplicated, transparent),
// and a landscape collection flagged "Textures" (terrain tiles, a tree with its shadow,
// a true-colour bitmap with mipmaps). The pictures are drawn
// here into images and brought in through the same import code as the editor uses.
#include <cmath>
#include <cstdio>
#include <cstring>

#include "base/safefile.h"
#include "collections/collectionfile.h"
#include "collections/huechange.h"
#include "collections/imageimport.h"
#include "tagstore/tagfile.h"
#include "tools/samplegame/samplegame.h"

namespace kel::sample {

namespace {

bool fail(const std::string& message) {
    std::fprintf(stderr, "samplegame: %s\n", message.c_str());
    return false;
}

// The unit palette: 0 and 1 transparent (black, magenta), 2-33 skin, 34-65 team red,
// 66-97 team blue, 98-129 steel grey, 130-161 leather brown, the rest dark green.
std::array<uint8_t, 768> unitPalette() {
    std::array<uint8_t, 768> p{};
    auto ramp = [&](int first, int r, int g, int b) {
        for (int i = 0; i < 32; ++i) {
            const double k = 0.35 + 0.65 * i / 31.0;
            p[(first + i) * 3] = uint8_t(r * k);
            p[(first + i) * 3 + 1] = uint8_t(g * k);
            p[(first + i) * 3 + 2] = uint8_t(b * k);
        }
    };
    p[3] = 255;
    p[5] = 255;
    ramp(2, 240, 200, 160);
    ramp(34, 230, 30, 30);
    ramp(66, 40, 60, 230);
    ramp(98, 200, 205, 215);
    ramp(130, 150, 100, 50);
    for (int i = 162; i < 256; ++i) {
        p[i * 3] = uint8_t(20 + (i - 162) / 2);
        p[i * 3 + 1] = uint8_t(60 + (i - 162));
        p[i * 3 + 2] = uint8_t(20 + (i - 162) / 3);
    }
    return p;
}

// A paletted image as an image file would give it.
MediaFile paletted(const std::string& name, uint32_t w, uint32_t h,
                   const std::array<uint8_t, 768>& palette) {
    MediaFile file(name + ".bmp");
    file.kind = MediaKind::Image;
    file.image = Image::make(w, h, PixelFormat::Paletted);
    file.image.palette = palette;
    file.image.paletteCount = 256;
    return file;
}

void disc(Image& image, double cx, double cy, double rx, double ry, uint8_t base, int shades) {
    for (uint32_t y = 0; y < image.height; ++y)
        for (uint32_t x = 0; x < image.width; ++x) {
            const double dx = (x + 0.5 - cx) / rx, dy = (y + 0.5 - cy) / ry;
            const double d = dx * dx + dy * dy;
            if (d <= 1.0)
                image.pixels[y * image.width + x] =
                    uint8_t(base + int((1.0 - d * 0.8 - dx * 0.2) * (shades - 1)) % shades);
        }
}

// One frame of the unit seen from one direction: body, head, a shield on the side that
// faces the viewer and legs that swing with the frame.
MediaFile unitFrame(const std::string& name, int view, int views, int frame, int frames, bool dying,
                    const std::array<uint8_t, 768>& palette) {
    MediaFile file = paletted(name, 24, 32, palette);
    Image& image = file.image;
    const double angle = 2 * M_PI * view / views;
    const double swing = frames > 1 ? std::sin(2 * M_PI * frame / frames) * 3 : 0;
    if (dying) {
        disc(image, 12, 26 - frame * 1.5, 9 + frame, 4 + 3.0 / (frame + 1), 34, 32);
        disc(image, 12 + frame * 3, 24, 3, 3, 2, 32);
        return file;
    }
    disc(image, 9 + swing, 27, 2, 5, 130, 32); // legs
    disc(image, 15 - swing, 27, 2, 5, 130, 32);
    disc(image, 12, 18, 7, 8, 34, 32);   // tunic in the team colour
    disc(image, 12, 8, 4.5, 4.5, 2, 32); // head
    disc(image, 12 + 6 * std::sin(angle), 18 - std::cos(angle), 3, 5, 98, 32); // shield
    disc(image, 12 - 5 * std::sin(angle), 14, 2, 2, 66, 32); // secondary colour badge
    return file;
}

MediaFile shadowImage(const std::string& name, int frame) {
    MediaFile file(name + ".bmp");
    file.kind = MediaKind::Image;
    file.image = Image::make(20, 8, PixelFormat::Greyscale);
    for (uint32_t y = 0; y < 8; ++y)
        for (uint32_t x = 0; x < 20; ++x) {
            const double dx = (x + 0.5 - 10) / (9 - frame % 2), dy = (y + 0.5 - 4) / 3.5;
            const double d = dx * dx + dy * dy;
            file.image.pixels[y * 20 + x] = d < 1 ? uint8_t(64 + (1 - d) * 120) : 0;
        }
    return file;
}

// Fills views i >= u as the reader rebuilds them from the edited ones, so that the file
// reads back as it was written.
void mirrorViews(Sequence& sequence) {
    const int v = sequence.header.viewCount, u = sequence.editableViews();
    for (SequenceFrame& frame : sequence.frames)
        for (int i = u; i < v; ++i) {
            const int m = 2 * u - (2 - (v % 2)) - i;
            FrameView view = frame.views[size_t(m)];
            view.record.flags ^= kViewMirrorHorizontal;
            if (view.bitmap)
                view.record.regX = int16_t(view.bitmap->width - view.record.regX);
            frame.views[size_t(i)] = view;
        }
}

bool addSequence(Collection& c, const std::string& name, int views, int frames, bool mirroring,
                 bool dying) {
    Sequence* s = c.newSequence(name);
    s->header.viewCount = uint16_t(views);
    s->header.flags = mirroring ? uint32_t(kSequenceMirroring) : 0u;
    s->header.ticksPerFrame = uint16_t(dying ? 4 : 3);
    s->header.keyFrame = uint16_t(frames / 2);
    s->frames.resize(size_t(frames));
    const int editable = s->editableViews();
    for (int f = 0; f < frames; ++f) {
        SequenceFrame& frame = s->frames[size_t(f)];
        frame.views.assign(size_t(views), FrameView());
        frame.viewIndexes.assign(size_t(views), kNoIndex);
        for (int v = 0; v < views; ++v) {
            frame.views[size_t(v)].record.carried[1] = 65535;
            if (v >= editable)
                continue;
            char bitmapName[64];
            std::snprintf(bitmapName, sizeof bitmapName, "%s %d-%d", name.c_str(), f, v);
            MediaFile image = unitFrame(bitmapName, v, views, f, frames, dying, c.palette);
            std::string error;
            CollectionBitmap* b = importBitmap(c, image, nullptr, nullptr, error);
            if (!b)
                return fail(error);
            frame.views[size_t(v)].bitmap = b;
            frame.views[size_t(v)].record.regX = 12;
            frame.views[size_t(v)].record.regY = 30;
            frame.views[size_t(v)].record.keyX = 12;
            frame.views[size_t(v)].record.keyY = 8;
        }
        char shadowName[64];
        std::snprintf(shadowName, sizeof shadowName, "%s shadow %d", name.c_str(), f);
        MediaFile shade = shadowImage(shadowName, f);
        std::string error;
        CollectionBitmap* shadow = importShadow(c, shade, nullptr, error);
        if (!shadow)
            return fail(error);
        frame.shadow.bitmap = shadow;
        frame.shadow.record.offsetX = 10 * 13107;
        frame.shadow.record.offsetY = -2 * 13107;
    }
    if (mirroring)
        mirrorViews(*s);
    return true;
}

bool writeSample(const std::string& folder, const char* name, uint32_t id, Collection& c) {
    TagHeader header;
    sanitizeTagName(name, header);
    prepareTagFileHeader(header, kGroupCollection, id);
    c.name = name;
    std::string error;
    if (!writeCollectionFile(folder + tagFileName(name), header, c, error))
        return fail(error);
    return true;
}

bool unitSample(const std::string& folder) {
    Collection c;
    c.usageFlags = kUsageMonsters;
    c.setPalette(unitPalette().data(), 256);
    // A first bitmap fixes the palette, so that the imports below merge into it.
    if (!addSequence(c, "walking", 8, 4, true, false) ||
        !addSequence(c, "idle", 8, 1, true, false) || !addSequence(c, "dying", 1, 3, false, true))
        return false;
    c.sequences[2]->header.transferMode = 1; // fade out
    c.sequences[2]->header.transferPeriod = 30;
    HueChange* primary = c.newHueChange("team colour");
    primary->startHue = 62000; // reds, wrapping through 0
    primary->endHue = 3000;
    primary->medianHue = 0;
    primary->minSaturation = 20000;
    primary->useAs = 1;
    primary->replacement[1] = 200 * 256; // green when switched on
    primary->tail[0] = 0;
    HueChange* secondary = c.newHueChange("badge colour");
    secondary->startHue = 38000;
    secondary->endHue = 46000;
    secondary->medianHue = 42000;
    secondary->minSaturation = 20000;
    secondary->useAs = 2;
    return writeSample(folder, "sample warrior", makeTagCode("swar"), c);
}

// 26 frames of 8 views without mirroring: 208 bitmaps and 26 shadows, then two bitmaps
// no sequence uses, a copy of the first frame and a wholly transparent one.
bool swarmSample(const std::string& folder) {
    Collection c;
    c.usageFlags = kUsageMonsters | kUsageProjectiles;
    c.setPalette(unitPalette().data(), 256);
    if (!addSequence(c, "flying", 8, 26, false, false))
        return false;
    std::string error;
    for (int i = 0; i < 2; ++i) {
        MediaFile spare = unitFrame("spare " + std::to_string(i), i, 8, i, 4, true, c.palette);
        if (!importBitmap(c, spare, nullptr, nullptr, error))
            return fail(error);
    }
    MediaFile copy = unitFrame("flying copy", 0, 8, 0, 26, false, c.palette);
    MediaFile empty = paletted("empty", 16, 16, c.palette);
    if (!importBitmap(c, copy, nullptr, nullptr, error) ||
        !importBitmap(c, empty, nullptr, nullptr, error))
        return fail(error);
    return writeSample(folder, "sample swarm", makeTagCode("sswm"), c);
}

bool landscapeSample(const std::string& folder) {
    Collection c;
    c.usageFlags = kUsageTextures | kUsageScenery;
    std::array<uint8_t, 768> palette = unitPalette();
    c.setPalette(palette.data(), 256);
    const struct {
        const char* name;
        uint8_t base;
    } tiles[] = {{"grass", 162}, {"dirt", 130}, {"rock", 98}};
    for (const auto& tile : tiles) {
        MediaFile image = paletted(tile.name, 64, 64, palette);
        for (uint32_t y = 0; y < 64; ++y)
            for (uint32_t x = 0; x < 64; ++x) {
                const int noise = int((x * 7919 + y * 104729 + x * y * 31) % 29);
                image.image.pixels[y * 64 + x] =
                    uint8_t(tile.base + std::min(31, 2 + noise % (tile.base == 162 ? 60 : 30)));
            }
        std::string error;
        if (!importBitmap(c, image, nullptr, nullptr, error))
            return fail(error);
    }
    MediaFile tree = paletted("tree", 32, 48, palette);
    disc(tree.image, 16, 18, 14, 16, 162, 60);
    disc(tree.image, 16, 42, 3, 8, 130, 32);
    std::string error;
    CollectionBitmap* treeBitmap = importBitmap(c, tree, nullptr, nullptr, error);
    MediaFile treeShade = shadowImage("tree shadow", 0);
    CollectionBitmap* treeShadow = importShadow(c, treeShade, nullptr, error);
    if (!treeBitmap || !treeShadow)
        return fail(error);
    Sequence* s = c.newSequence("tree");
    s->frames[0].views[0].bitmap = treeBitmap;
    s->frames[0].views[0].record.regX = 16;
    s->frames[0].views[0].record.regY = 47;
    s->frames[0].shadow.bitmap = treeShadow;
    // A true-colour sky with all its mipmap levels.
    std::vector<uint8_t> sky(mipmapChainBytes(32, 16, 4));
    uint32_t w = 32, h = 16;
    size_t at = 0;
    while (true) {
        for (uint32_t y = 0; y < h; ++y)
            for (uint32_t x = 0; x < w; ++x, at += 4) {
                sky[at] = uint8_t(60 + 100 * y / h);
                sky[at + 1] = uint8_t(120 + 80 * y / h);
                sky[at + 2] = 230;
                sky[at + 3] = 255;
            }
        if (w == 1 && h == 1)
            break;
        w = std::max<uint32_t>(1, w / 2);
        h = std::max<uint32_t>(1, h / 2);
    }
    if (!c.addBitmap("sky", kBitmapMipmaps, 32, 16, 4, std::move(sky)))
        return fail("the sky bitmap could not be added");
    return writeSample(folder, "sample landscape", makeTagCode("slan"), c);
}

} // namespace

bool writeCollectionsSample(const std::string& gameFolder) {
    const std::string local = resolveFolderNoCase(gameFolder, "local", true);
    const std::string folder =
        local.empty() ? std::string() : resolveFolderNoCase(local, "Collections", true);
    if (folder.empty())
        return fail("'" + gameFolder + "local/collections/': the folder cannot be created");
    return unitSample(folder) && swarmSample(folder) && landscapeSample(folder);
}

} // namespace kel::sample
