// Until the viewer is built there is none to open.
#include "collections/windows/sequenceviewer.h"

namespace kel {

void openSequenceViewer(CollectionEditor&, int, int, int) {}
bool hasOpenSequenceViewer(const CollectionEditor&, int) {
    return false;
}
void refreshSequenceViewers(CollectionEditor&) {}
void closeSequenceViewers(CollectionEditor&) {}

} // namespace kel
