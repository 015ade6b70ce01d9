// Any image file as MediaFile reads it, then through the collection import paths: bitmap,
// shadow, plate and colour table, and true colour converted to a collection's colours. Nothing may
// crash; failures are messages.
#include "collections/colortable.h"
#include "collections/imageimport.h"
#include "collections/plate.h"
#include "collections/truecolour.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    kel::MediaFile file("fuzz.png");
    std::string error;
    std::array<uint8_t, 768> colours;
    int count = 0;
    kel::parseColorTable(data, size, colours, count);
    if (!kel::decodeImage(data, size, "fuzz.png", file.image, error))
        return 0;
    if (uint64_t(file.image.width) * file.image.height > (1u << 20))
        return 0;
    kel::Collection collection;
    collection.addBitmap("existing", 0, 1, 1, 2, {255, 2});
    if (file.image.format == kel::PixelFormat::Paletted) {
        kel::importBitmap(
            collection, file, nullptr, [](const std::string&) { return true; }, error);
        kel::importPlate(collection, file, nullptr, error);
    }
    if (file.image.format == kel::PixelFormat::Greyscale) {
        kel::CollectionBitmap* shadow = kel::importShadow(collection, file, nullptr, error);
        if (shadow)
            kel::applyAlphaMask(*shadow, file, error);
        kel::importPlate(collection, file, nullptr, error);
    }
    if (file.image.format == kel::PixelFormat::Rgb || file.image.format == kel::PixelFormat::Rgba) {
        // True colour, converted as the imports offer: bitmap, plate and alpha.
        kel::MediaFile converted("fuzz.png");
        converted.image = kel::convertToColours(file.image, collection.palette, size % 2 == 0);
        kel::importBitmap(collection, converted, nullptr, nullptr, error);
        kel::Collection empty;
        kel::buildColourTable({&file.image});
        kel::alphaFromTrueColour(file.image);
        if (file.image.width >= 2) {
            converted.image = kel::trueColourPlateInColours(file.image, empty, size % 3 == 0);
            kel::importPlate(empty, converted, nullptr, error);
            kel::trueColourPlateAlphas(file.image);
        }
    }
    std::vector<kel::CollectionBitmap*> bitmaps;
    for (auto& b : collection.bitmaps)
        bitmaps.push_back(b.get());
    kel::applyAlphaPlate(collection, file, bitmaps, error);
    kel::cropImage(file.image);
    return 0;
}
