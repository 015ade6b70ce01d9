// Until this page is built it shows nothing.
#include "collections/windows/collectionpages.h"

namespace kel {

CollectionPage* makeColorTablePage(CollectionEditor& editor) {
    return new CollectionPage(editor, "Color Table");
}

} // namespace kel
