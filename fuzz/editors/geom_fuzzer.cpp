// Geometry payloads: any bytes fail cleanly or read; what reads builds a model and an
// LWO2 file.
#include "editors/geometry.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    kel::Geometry geometry;
    std::string error;
    if (kel::readGeometry(data, size, geometry, error)) {
        kel::buildGeometryModel(geometry);
        kel::writeLightWaveObject(geometry, {});
    }
    return 0;
}
