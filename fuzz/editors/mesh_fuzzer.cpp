// Mesh payloads (version 11): any bytes fail cleanly or give a grid of the stated size.
#include <cstdlib>

#include "editors/mesh.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    kel::Mesh mesh;
    std::string error;
    if (kel::readMesh(data, size, kel::kMeshVersion, mesh, error) &&
        mesh.cells.size() != size_t(mesh.width) * mesh.height)
        std::abort();
    return 0;
}
