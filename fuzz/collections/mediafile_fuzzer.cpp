// Any image file as MediaFile reads it, then through the collection import paths: bitmap,
// shadow, plate and colour table. Nothing may crash; failures are messages.
#include "collections/colortable.h"
#include "collections/imageimport.h"
#include "collections/plate.h"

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
    std::vector<kel::CollectionBitmap*> bitmaps;
    for (auto& b : collection.bitmaps)
        bitmaps.push_back(b.get());
    kel::applyAlphaPlate(collection, file, bitmaps, error);
    kel::cropImage(file.image);
    return 0;
}
