// Until this page is built it shows nothing.
#include "collections/windows/collectionpages.h"

namespace kel {

CollectionPage* makeSequencePage(CollectionEditor& editor) {
    return new CollectionPage(editor, "Sequences");
}

} // namespace kel
