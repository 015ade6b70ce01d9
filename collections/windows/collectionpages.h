// The factories of the collection editor's pages, one per page class. The editor calls
// them in tab order; each page file defines its own.
#pragma once

#include "collections/windows/collectioneditor.h"

namespace kel {

CollectionPage* makeBitmapPage(CollectionEditor& editor, bool shadows);
CollectionPage* makeSequencePage(CollectionEditor& editor);
CollectionPage* makeHueChangePage(CollectionEditor& editor);
CollectionPage* makeColorTablePage(CollectionEditor& editor);
CollectionPage* makeFlagsPage(CollectionEditor& editor);
CollectionPage* makeOptimizePage(CollectionEditor& editor);

} // namespace kel
