/*
 * Builds, reads and cuts plates: single images that hold many bitmaps in cells, laid out in bands
 * inside a border drawn with colour index 1. buildPlate and exportPlate lay the bitmaps out and
 * draw the grid. readPlateCells finds the cells again from the grid pattern alone. cutPlate turns
 * each cell into a two-byte-per-pixel bitmap after merging the plate's colours into the
 * collection's table, and importPlate, replaceFromPlate and applyAlphaPlate use those cells to add
 * bitmaps, replace pixels or write alpha values. True-colour plates are first put to the user and
 * converted through loadPlateImage or loadAlphaPlateImage, which tell background, grid and content
 * apart by the first two pixels. Cells come band by band, left to right, so the n-th cell pairs
 * with the n-th bitmap given.
 */
#include "collections/plate.h"

#include "collections/collectionlimits.h"

#include "collections/collectionfile.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <set>

#include "base/wording.h"
#include "collections/imageimport.h"
#include "collections/truecolour.h"

namespace kel {

namespace {

// Candidate widths are tried until one reaches this value and a layout has already been kept.
constexpr uint32_t kLastCandidateWidth = 32768;

// Each cell adds 3 columns: one blank column on each side of the bitmap plus a grid column. Each
// band adds 3 rows: a blank row above, a blank row below and the grid row. The starting width of 2
// covers border columns 0 and 1.
struct Band {
    std::vector<size_t> items; // indexes into the bitmap list
    int height = 0;            // tallest + 3
    int width = 2;             // used width: 2 + sum of (w + 3)
};

// A null entry stands for an empty cell of zero size, which still takes 3 columns.
int widthOf(const CollectionBitmap* b) {
    return b ? b->width : 0;
}
int heightOf(const CollectionBitmap* b) {
    return b ? b->height : 0;
}

// With perRow > 0, each band holds perRow items, with the last band holding fewer. Otherwise a new
// band starts when the next cell would push the used width past candidate, but an empty band
// always takes at least one item.
std::vector<Band> layOut(const std::vector<const CollectionBitmap*>& bitmaps, int perRow,
                         int64_t candidate) {
    std::vector<Band> bands;
    for (size_t i = 0; i < bitmaps.size(); ++i) {
        const int w = widthOf(bitmaps[i]);
        const bool full =
            bands.empty() || (perRow > 0 ? int(bands.back().items.size()) >= perRow
                                         : !bands.back().items.empty() &&
                                               bands.back().width + int64_t(w) + 3 > candidate);
        if (full)
            bands.emplace_back();
        Band& band = bands.back();
        band.items.push_back(i);
        band.width += w + 3;
        band.height = std::max(band.height, heightOf(bitmaps[i]) + 3);
    }
    return bands;
}

int64_t plateHeight(const std::vector<Band>& bands) {
    // The 2 covers border rows 0 and 1. Each band's height includes its closing grid row, so the
    // last band's grid row becomes the bottom border.
    int64_t h = 2;
    for (const Band& b : bands)
        h += b.height;
    return h;
}

// The next candidate width: the next power of two, or half as much again when c is one.
int64_t nextCandidate(int64_t c) {
    // For example, 100 gives 128, 128 gives 192 and 192 gives 256, so candidates alternate between
    // powers of two and one and a half times them.
    int64_t p = 1;
    while (p < c)
        p *= 2;
    return p > c ? p : c + c / 2;
}

} // namespace

bool buildPlate(const Collection& collection, const std::vector<const CollectionBitmap*>& bitmaps,
                bool alpha, int perRow, Image& out, std::string& error) {
    // Null entries are allowed and become empty cells. A bitmap without its pixel data is refused,
    // and so is a true-colour bitmap on a colour plate.
    if (bitmaps.empty()) {
        error = "There are no bitmaps to put on the plate.";
        return false;
    }
    int widest = 0;
    for (const CollectionBitmap* b : bitmaps) {
        widest = std::max(widest, widthOf(b));
        if (b && b->pixels.size() < b->levelBytes()) {
            error = "Bitmap '" + b->name + "' has no pixels.";
            return false;
        }
        if (b && !alpha && b->isTrueColour()) {
            error = "Bitmap '" + b->name + "' is true colour and cannot go on a color plate.";
            return false;
        }
    }
    std::vector<Band> bands;
    int64_t width = 0;
    // With a fixed count per row, the plate is as wide as its widest band.
    if (perRow > 0) {
        bands = layOut(bitmaps, perRow, 0);
        for (const Band& b : bands)
            width = std::max<int64_t>(width, b.width);
    } else {
        // Every candidate must hold the widest cell (2 + w + 3), or that bitmap would
        // hang over the border; narrower candidates are skipped.
        const int64_t needed = widest + 5;
        // The search keeps the candidate whose plate is closest to square, scored as |height /
        // width - 1|; ties keep the narrower width. For example, a widest bitmap of 100 tries 128,
        // 192, 256, 384 and so on up to 32768. A width of 0 means nothing has been kept yet.
        double bestScore = 0;
        for (int64_t c = widest + 2;;) {
            c = nextCandidate(c);
            if (c >= needed) {
                std::vector<Band> trial = layOut(bitmaps, 0, c);
                const double score = std::fabs(double(plateHeight(trial)) / double(c) - 1.0);
                if (width == 0 || score < bestScore) {
                    bestScore = score;
                    width = c;
                    bands = std::move(trial);
                }
            }
            // When the widest bitmap is wider than the last candidate, the loop runs on until one
            // candidate fits. For example, a widest bitmap of 40000 tries 65536 and then stops.
            if (c >= kLastCandidateWidth && width != 0)
                break;
        }
    }
    const int64_t height = plateHeight(bands);
    if (uint64_t(width) * uint64_t(height) > kMaxImagePixels) {
        error = "The plate would be too large.";
        return false;
    }
    const uint32_t W = uint32_t(width), H = uint32_t(height);
    out = Image::make(W, H, PixelFormat::Paletted);
    out.paletteCount = 256;
    if (alpha) {
        // An alpha plate uses a grey ramp so that index v shows value v. Palette entries 0 and 1
        // (the first six bytes) come from the collection, so background and grid look the same as
        // on a colour plate.
        out.palette = greyRamp();
        std::memcpy(out.palette.data(), collection.palette.data(), 6);
    } else {
        out.palette = collection.palette;
    }
    auto at = [&](uint32_t x, uint32_t y) -> uint8_t& { return out.pixels[size_t(y) * W + x]; };
    // Draws rows 1 and H-1, all of column 1, and column W-1 from row 1 down; this is the border
    // pattern that readPlateCells checks for.
    for (uint32_t x = 0; x < W; ++x)
        at(x, 1) = at(x, H - 1) = 1;
    for (uint32_t y = 0; y < H; ++y)
        at(1, y) = 1;
    for (uint32_t y = 1; y < H; ++y)
        at(W - 1, y) = 1;
    uint32_t top = 2;
    for (const Band& band : bands) {
        // The grid row also covers column 0, which is how readPlateCells recognises where a band
        // ends.
        const uint32_t gridRow = top + band.height - 1;
        for (uint32_t x = 0; x < W; ++x)
            at(x, gridRow) = 1;
        uint32_t start = 2;
        for (size_t k = 0; k < band.items.size(); ++k) {
            const CollectionBitmap* b = bitmaps[band.items[k]];
            // Each item except the first gets a vertical separator before it; column 1 serves as
            // the separator for the first item.
            if (k > 0)
                for (uint32_t y = top; y <= gridRow; ++y)
                    at(start - 1, y) = 1;
            if (b) {
                // The bitmap starts one column inside the cell and is bottom-aligned, so its last
                // row is gridRow - 2, with one blank row below it.
                const uint32_t x0 = start + 1, y0 = top + band.height - b->height - 2;
                const Image picture = alpha ? alphaToImage(*b) : bitmapToImage(collection, *b);
                for (uint32_t y = 0; y < b->height; ++y)
                    std::memcpy(&at(x0, y0 + y), &picture.pixels[size_t(y) * b->width], b->width);
            }
            start += widthOf(b) + 3;
        }
        top += band.height;
    }
    return true;
}

bool exportPlate(const Collection& collection, const std::vector<const CollectionBitmap*>& bitmaps,
                 const std::string& path, bool alpha, int perRow, std::string& error) {
    Image plate;
    if (!buildPlate(collection, bitmaps, alpha, perRow, plate, error)) {
        // Only build failures get the file name added here; the error from writeImageFile is
        // passed on as it comes.
        error = "'" + fileNameOf(path) + "': " + error;
        return false;
    }
    return writeImageFile(path, plate, error);
}

bool readPlateCells(const Image& plate, std::vector<PlateCell>& cells) {
    cells.clear();
    // Anything but a one-byte-per-pixel image of at least 3 by 3 gives no cells.
    if ((plate.format != PixelFormat::Paletted && plate.format != PixelFormat::Greyscale) ||
        !plate.consistent() || plate.width < 3 || plate.height < 3)
        return false;
    const uint32_t W = plate.width, H = plate.height;
    auto at = [&](uint32_t x, uint32_t y) { return plate.pixels[size_t(y) * W + x]; };
    // Pixel (0,0) must be 0 and row 0 must be 0 from column 3 onward. Pixel (1,0) must be 1, which
    // the column-1 check below enforces, and column 0 may hold only 0 or 1.
    if (at(0, 0) != 0)
        return false;
    for (uint32_t x = 3; x < W; ++x)
        if (at(x, 0) != 0)
            return false;
    for (uint32_t x = 0; x < W; ++x)
        if (at(x, 1) != 1 || at(x, H - 1) != 1)
            return false;
    for (uint32_t y = 0; y < H; ++y)
        if (at(1, y) != 1 || at(0, y) > 1 || (y >= 1 && at(W - 1, y) != 1))
            return false;
    uint32_t top = 2;
    // A 1 in column 0 marks a grid row, and every pixel of that row must then be 1. The scan
    // starts at row 2, so border row 1 is not taken as a band end.
    for (uint32_t y = 2; y < H; ++y) {
        if (at(0, y) != 1)
            continue;
        for (uint32_t x = 0; x < W; ++x)
            if (at(x, y) != 1)
                return false;
        // The band height includes the grid row, as Band::height does. A band shorter than 3 rows
        // gives no cells, but top still moves past it.
        const int bandHeight = int(y - top + 1);
        if (bandHeight >= 3) {
            // A cell runs from s to the next 1 in the band's top row, and that column e is the
            // cell's grid column. For a cell drawn by buildPlate with width w, e = s + w + 2. The
            // last cell of a band narrower than the plate runs to column W - 1.
            for (uint32_t s = 2; s < W - 1;) {
                uint32_t e = s;
                while (at(e, top) != 1) // column W - 1 ends every search
                    ++e;
                cells.push_back({int(s), int(e), int(top), bandHeight});
                s = e + 1;
            }
        }
        top = y + 1;
    }
    return true;
}

bool cutPlate(const Collection& collection, const MediaFile& file,
              std::vector<std::unique_ptr<CollectionBitmap>>& cut, std::array<uint8_t, 768>& merged,
              std::string& error) {
    // cut gets one entry per cell, with nullptr for an empty cell, so its indexes match the cells;
    // on a size refusal it is cleared.
    cut.clear();
    const std::string name = fileNameOf(file.path);
    const Image& plate = file.image;
    const std::string refusal = "'" + name +
                                "': The color plate is not of the correct format or is not "
                                "compatible with the existing color table.";
    std::vector<PlateCell> cells;
    if (!readPlateCells(plate, cells)) {
        error = refusal;
        return false;
    }
    const std::array<uint8_t, 768> padded =
        plate.format == PixelFormat::Greyscale ? greyRamp() : paddedPalette(plate);
    if (!mergePalette(collection, padded, false, merged)) {
        error = refusal;
        return false;
    }
    // Maps each plate index to its index in the merged table.
    const std::array<uint8_t, 256> remap = paletteRemap(padded, merged);
    const uint32_t W = plate.width;
    auto at = [&](int x, int y) { return plate.pixels[size_t(y) * W + size_t(x)]; };
    int named = 0; // the running number counts only cells that gave a bitmap
    const std::string stem = fileStemOf(file.path);
    for (const PlateCell& cell : cells) {
        // These bounds give exactly the bitmap area that buildPlate draws. For example, a cell
        // with start 2, end 14, top 2 and height 13 yields columns 3 to 12 and rows 2 to 12. Only
        // the right and top edges are trimmed, because buildPlate aligns bitmaps to the left and
        // bottom.
        int left = cell.start + 1, right = cell.end - 2;
        int top = cell.top, bottom = cell.top + cell.height - 3;
        auto columnEmpty = [&](int x) {
            for (int y = top; y <= bottom; ++y)
                if (at(x, y))
                    return false;
            return true;
        };
        auto rowEmpty = [&](int y) {
            for (int x = left; x <= right; ++x)
                if (at(x, y))
                    return false;
            return true;
        };
        while (right >= left && columnEmpty(right))
            --right;
        while (top <= bottom && right >= left && rowEmpty(top))
            ++top;
        // A cell with no nonzero pixel becomes an empty entry.
        if (right < left || top > bottom) {
            cut.push_back(nullptr);
            continue;
        }
        const int w = right - left + 1, h = bottom - top + 1;
        if (const std::string problem = bitmapSizeProblem(w, h, "A cell of the plate");
            !problem.empty()) {
            cut.clear();
            error = "'" + name + "': " + problem;
            return false;
        }
        // Two bytes per pixel: byte 0 holds opacity (0 or 255) and byte 1 the colour index.
        std::vector<uint8_t> pixels(size_t(w) * h * 2);
        bool anyClear = false;
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                const uint8_t raw = at(left + x, top + y);
                const uint8_t p = remap[raw];
                // Index 0 or 1 on the plate, or after remapping, is made transparent, so the
                // background and grid colours never appear inside a bitmap.
                const bool clear = raw < 2 || p < 2;
                anyClear = anyClear || clear;
                pixels[(size_t(y) * w + x) * 2] = clear ? 0 : 255;
                pixels[(size_t(y) * w + x) * 2 + 1] = clear ? 0 : p;
            }
        auto bitmap = std::make_unique<CollectionBitmap>();
        char suffix[16];
        // Names end " #0000", " #0001" and so on. The number wraps at 10000 to keep four digits,
        // and the whole name is cut to kItemNameLength.
        std::snprintf(suffix, sizeof suffix, " #%04d", named++ % 10000);
        bitmap->name = (stem + suffix).substr(0, kItemNameLength);
        // kBitmapCompressed is set only when some pixel is transparent.
        bitmap->flags = anyClear ? kBitmapCompressed : 0;
        bitmap->width = uint16_t(w);
        bitmap->height = uint16_t(h);
        bitmap->pixelSize = 2;
        bitmap->pixels = std::move(pixels);
        cut.push_back(std::move(bitmap));
    }
    return true;
}

bool platePiecesFit(const Collection& collection,
                    const std::vector<std::unique_ptr<CollectionBitmap>>& cut,
                    const std::string& fileName, std::string& error) {
    uint64_t bytes = 0;
    // Every entry of cut counts toward the bitmap count, which is why importPlate removes the
    // empty cells first.
    for (const auto& bitmap : cut)
        bytes += bitmap ? bitmap->pixels.size() : 0;
    std::string problem = bitmapCountProblem(collection, cut.size());
    if (problem.empty())
        problem = bitmapBytesProblem(collection, bytes);
    if (problem.empty())
        return true;
    error = "'" + fileName + "': " + problem;
    return false;
}

bool importPlate(Collection& collection, const MediaFile& file,
                 std::vector<CollectionBitmap*>* added, std::string& error) {
    std::vector<std::unique_ptr<CollectionBitmap>> cut;
    std::array<uint8_t, 768> merged;
    if (!cutPlate(collection, file, cut, merged, error))
        return false;
    // Empty cells add nothing on import, so they are dropped before the limits are checked.
    std::erase(cut, nullptr);
    if (!platePiecesFit(collection, cut, fileNameOf(file.path), error))
        return false;
    // The collection changes only after cutting and the limit checks have succeeded. The bitmaps
    // are then appended in plate order, and added receives pointers to objects the collection now
    // owns.
    collection.palette = merged;
    for (auto& bitmap : cut) {
        if (added)
            added->push_back(bitmap.get());
        collection.bitmaps.push_back(std::move(bitmap));
    }
    return true;
}

bool replaceFromPlate(Collection& collection, const MediaFile& file,
                      const std::vector<CollectionBitmap*>& targets, std::string& error) {
    std::set<const CollectionBitmap*> distinct;
    // Each target must be a bitmap of the collection and must appear only once.
    for (const CollectionBitmap* target : targets)
        if (collection.indexOf(target) < 0 || !distinct.insert(target).second) {
            error = "The bitmaps to replace are not distinct bitmaps of the collection.";
            return false;
        }
    // The cells are counted before anything is cut, so a plate of the wrong size is
    // refused without a trace.
    std::vector<PlateCell> cells;
    // When the cells cannot be read at all, cutPlate below gives the format refusal instead.
    if (readPlateCells(file.image, cells) && cells.size() != targets.size()) {
        char text[128];
        std::snprintf(text, sizeof text,
                      "Number of images in plate (%d) does not match the expected value of %d.",
                      int(cells.size()), int(targets.size()));
        error = text;
        return false;
    }
    std::vector<std::unique_ptr<CollectionBitmap>> cut;
    std::array<uint8_t, 768> merged;
    if (!cutPlate(collection, file, cut, merged, error))
        return false;
    uint64_t addedBytes = 0, droppedBytes = 0;
    for (const auto& bitmap : cut) {
        // Every cell must yield a bitmap, because cut[i] replaces targets[i].
        if (!bitmap) {
            error = "The replace could not be performed because a bitmap in the plate "
                    "contains no pixels.";
            return false;
        }
        addedBytes += bitmap->pixels.size();
    }
    for (const CollectionBitmap* target : targets)
        droppedBytes += target->pixels.size();
    // The byte limit is checked with the replaced bitmaps' bytes subtracted.
    if (const std::string problem = bitmapBytesProblem(collection, addedBytes, droppedBytes);
        !problem.empty()) {
        error = "'" + fileNameOf(file.path) + "': " + problem;
        return false;
    }
    collection.palette = merged;
    for (size_t i = targets.size(); i-- > 0;) {
        // The target object stays in place and keeps its name. It takes the cut bitmap's pixels,
        // size, flags and pixel size.
        CollectionBitmap& target = *targets[i];
        target.pixels = std::move(cut[i]->pixels);
        target.width = cut[i]->width;
        target.height = cut[i]->height;
        target.flags = cut[i]->flags;
        target.pixelSize = cut[i]->pixelSize;
    }
    // The replacement sizes may differ from the old ones, so the extents are recomputed.
    collection.computeExtents();
    return true;
}

bool applyAlphaPlate(Collection& collection, const MediaFile& file,
                     const std::vector<CollectionBitmap*>& bitmaps, std::string& error) {
    const std::string refusal = "'" + fileNameOf(file.path) +
                                "': The alpha plate is not of the correct format or the image "
                                "dimensions do not match.";
    std::vector<PlateCell> cells;
    if (!readPlateCells(file.image, cells) || cells.size() != bitmaps.size()) {
        error = refusal;
        return false;
    }
    for (size_t i = 0; i < cells.size(); ++i) {
        const CollectionBitmap* b = bitmaps[i];
        // Everything is checked before any pixel is written, so a refused plate leaves every
        // bitmap unchanged. A bitmap must fit inside its cell: width at most end - start - 2 and
        // height at most height - 2.
        if (!b || collection.indexOf(b) < 0 || b->pixels.size() < b->levelBytes() ||
            b->width > cells[i].end - cells[i].start - 2 || b->height > cells[i].height - 2) {
            error = refusal;
            return false;
        }
    }
    const uint32_t W = file.image.width;
    for (size_t i = 0; i < cells.size(); ++i) {
        CollectionBitmap& b = *bitmaps[i];
        const PlateCell& cell = cells[i];
        const int bottom = cell.top + cell.height - 3;
        // The alpha byte within each pixel: byte 3 for true colour, otherwise byte 0, which is the
        // byte cutPlate fills with opacity.
        const int alphaAt = b.isTrueColour() ? 3 : 0;
        for (int y = 0; y < b.height; ++y)
            for (int x = 0; x < b.width; ++x) {
                // The cell is read from its bottom-left corner, where buildPlate placed the
                // bitmap, so the bitmap's last row comes from the cell's row bottom.
                const int px = cell.start + 1 + x, py = bottom - (b.height - 1) + y;
                b.pixels[(size_t(y) * b.width + x) * b.pixelSize + alphaAt] =
                    file.image.pixels[size_t(py) * W + size_t(px)];
            }
    }
    return true;
}

namespace {

// Reads a plate of an accepted format (convert stays false), or a true-colour one the
// user chose to convert (convert set, and how in answer). False with error empty when
// the user declined.
bool readPlate(MediaFile& file, bool alpha, const TrueColourQuestion& ask, bool buildsColours,
               bool& convert, TrueColourAnswer& answer, std::string& error) {
    const std::string name = fileNameOf(file.path);
    convert = false;
    // Read as a colour plate is, so that a file that is no image, or cannot be read, is
    // told in the same words.
    std::string message;
    // A plate the paletted loader accepts needs no conversion.
    if (loadPalettedImage(file, false, message, ImageUse::Plate))
        return true;
    // An image with no pixels could not be read, so the loader's own message is passed on.
    if (file.image.pixels.empty()) {
        error = message;
        return false;
    }
    const PixelFormat format = file.image.format;
    if (alpha && format == PixelFormat::Greyscale)
        return true;
    // A width under 2 is refused because plateRoles reads the first two pixels.
    if (!ask || (format != PixelFormat::Rgb && format != PixelFormat::Rgba) ||
        !file.image.consistent() || file.image.width < 2) {
        error = alpha ? "'" + name +
                            "': The alpha plate is not of the correct format or the image "
                            "dimensions do not match."
                      : message;
        return false;
    }
    const TrueColourUse use = alpha ? TrueColourUse::Alpha : TrueColourUse::Colours;
    answer = ask(trueColourQuestion({name}, use, buildsColours), use);
    // Cancel returns false with an empty error, which tells callers the user declined.
    if (answer == TrueColourAnswer::Cancel) {
        error.clear();
        return false;
    }
    convert = true;
    return true;
}

// What each pixel of a true-colour plate is: 0 background, 1 grid, 2 a cell's content.
std::vector<uint8_t> plateRoles(const Image& image) {
    // The background colour is that of pixel (0,0) and the grid colour that of pixel (1,0), where
    // buildPlate draws index 1. Pixels are matched byte for byte, and the background is tested
    // first.
    const int bpp = bytesPerPixel(image.format);
    const uint8_t* background = &image.pixels[0];
    const uint8_t* grid = &image.pixels[size_t(bpp)];
    const size_t count = size_t(image.width) * image.height;
    std::vector<uint8_t> roles(count, 2);
    for (size_t i = 0; i < count; ++i) {
        const uint8_t* p = &image.pixels[i * size_t(bpp)];
        if (!std::memcmp(p, background, size_t(bpp)))
            roles[i] = 0;
        else if (!std::memcmp(p, grid, size_t(bpp)))
            roles[i] = 1;
    }
    return roles;
}

} // namespace

Image trueColourPlateInColours(const Image& image, const Collection& collection, bool dither) {
    const std::vector<uint8_t> roles = plateRoles(image);
    // The cells alone, the background and the grid made transparent, so that neither
    // takes a colour, gives its colour to the table or spreads an error into a cell.
    Image cells = Image::make(image.width, image.height, PixelFormat::Rgba);
    const int bpp = bytesPerPixel(image.format);
    for (size_t i = 0; i < roles.size(); ++i) {
        std::memcpy(&cells.pixels[i * 4], &image.pixels[i * size_t(bpp)], 3);
        // A content pixel is opaque when the image has no alpha channel, or when its alpha is at
        // least 128.
        cells.pixels[i * 4 + 3] =
            roles[i] == 2 && (bpp == 3 || image.pixels[i * 4 + 3] >= 128) ? 255 : 0;
    }
    const std::array<uint8_t, 768> colours =
        hasNoColoursYet(collection) ? buildColourTable({&cells}) : collection.palette;
    Image converted = convertToColours(cells, colours, dither);
    // Grid pixels are set back to index 1 after conversion so that readPlateCells finds the grid.
    for (size_t i = 0; i < roles.size(); ++i)
        if (roles[i] == 1)
            converted.pixels[i] = 1;
    return converted;
}

Image trueColourPlateAlphas(const Image& image) {
    const std::vector<uint8_t> roles = plateRoles(image);
    Image values = alphaFromTrueColour(image);
    // Background pixels become 0 and grid pixels 1, so the grid reads the same as on a greyscale
    // alpha plate.
    for (size_t i = 0; i < roles.size(); ++i)
        if (roles[i] < 2)
            values.pixels[i] = roles[i];
    return values;
}

bool loadPlateImage(const Collection& collection, MediaFile& file, const TrueColourQuestion& ask,
                    std::string& error) {
    bool convert = false;
    TrueColourAnswer answer = TrueColourAnswer::Convert;
    // The colour-building flag passed on is hasNoColoursYet of the collection.
    if (!readPlate(file, false, ask, hasNoColoursYet(collection), convert, answer, error))
        return false;
    if (convert)
        file.image = trueColourPlateInColours(file.image, collection,
                                              answer == TrueColourAnswer::ConvertDithered);
    return true;
}

bool loadAlphaPlateImage(MediaFile& file, const TrueColourQuestion& ask, std::string& error) {
    bool convert = false;
    TrueColourAnswer answer = TrueColourAnswer::Convert;
    if (!readPlate(file, true, ask, false, convert, answer, error))
        return false;
    if (convert)
        file.image = trueColourPlateAlphas(file.image);
    return true;
}

} // namespace kel
