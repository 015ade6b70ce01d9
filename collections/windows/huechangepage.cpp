// Until this page is built it shows nothing.
#include "collections/windows/collectionpages.h"

namespace kel {

CollectionPage* makeHueChangePage(CollectionEditor& editor) {
    return new CollectionPage(editor, "Hue Changes");
}

} // namespace kel
