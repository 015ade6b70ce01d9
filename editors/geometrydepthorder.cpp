/*
 * Computes a depth for each triangle from a column-major projection-times-view matrix, then turns
 * those depths into a back-to-front drawing order. paintersOrder needs only the depth vector, so
 * the two run in sequence and share no state.
 */
#include "editors/geometrydepthorder.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <numeric>

namespace kel {

std::vector<float> geometryTriangleDepths(const GeometryModel& model,
                                          const std::array<double, 16>& m) {
    constexpr float kNotANumber = std::numeric_limits<float>::quiet_NaN();
    std::vector<float> pointDepths(model.points.size());
    for (size_t i = 0; i < model.points.size(); ++i) {
        const auto& p = model.points[i];
        double z = m[2] * p[0] + m[6] * p[1] + m[10] * p[2] + m[14];
        double w = m[3] * p[0] + m[7] * p[1] + m[11] * p[2] + m[15];
        // Rows 2 and 3 of the column-major matrix give clip z and w. (z / w + 1) / 2 maps -1..1
        // onto 0..1, so z / w = 0 gives 0.5.
        pointDepths[i] = w != 0 ? float((z / w + 1) / 2) : kNotANumber;
    }
    std::vector<float> depths;
    depths.reserve(model.triangles.size());
    for (const auto& t : model.triangles) {
        float depth = std::numeric_limits<float>::infinity();
        for (const auto& corner : t.corners) {
            float d = corner.vertex < pointDepths.size() ? pointDepths[corner.vertex] : kNotANumber;
            // The explicit NaN test is needed because std::min(depth, NaN) returns depth and would
            // drop the NaN. Once any corner is NaN, the triangle stays NaN.
            depth = std::isnan(d) || std::isnan(depth) ? kNotANumber : std::min(depth, d);
        }
        depths.push_back(depth);
    }
    return depths;
}

std::vector<uint32_t> paintersOrder(std::span<const float> depths) {
    std::vector<uint32_t> order(depths.size());
    std::iota(order.begin(), order.end(), 0u);
    auto key = [&](uint32_t i) {
        float d = depths[i];
        return std::isnan(d) ? std::numeric_limits<float>::infinity() : d;
    };
    // Every pair of keys differs, so a plain sort gives the one order there is.
    std::sort(order.begin(), order.end(), [&](uint32_t a, uint32_t b) {
        float ka = key(a), kb = key(b);
        if (ka != kb)
            return ka > kb;
        return a > b;
    });
    return order;
}

} // namespace kel
