// Until this page is built it shows nothing.
#include "collections/windows/collectionpages.h"

namespace kel {

CollectionPage* makeOptimizePage(CollectionEditor& editor) {
    return new CollectionPage(editor, "Optimize");
}

} // namespace kel
