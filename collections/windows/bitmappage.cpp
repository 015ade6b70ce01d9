// Until this page is built it shows nothing.
#include "collections/windows/collectionpages.h"

namespace kel {

CollectionPage* makeBitmapPage(CollectionEditor& editor, bool shadows) {
    return new CollectionPage(editor, shadows ? "Shadows" : "Bitmaps");
}

} // namespace kel
