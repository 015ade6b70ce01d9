// The geometry viewer's painter's order: which triangle is drawn first when the model is drawn
// with blending and no depth sorting by the hardware.
#pragma once

#include "editors/geometry.h"

#include <array>
#include <cstdint>
#include <span>
#include <vector>

namespace kel {

// Each triangle's depth: the smallest window depth (0 near .. 1 far, as gluProject gives it)
// of its three corners through projectionTimesView (OpenGL's column-by-column order). A
// corner in the eye's plane, or a corner index beyond the model's points, gives a depth that
// is not a number.
std::vector<float> geometryTriangleDepths(const GeometryModel& model,
                                          const std::array<double, 16>& projectionTimesView);

// Triangle indexes in drawing order: depth descending (farthest first), and among equal
// depths the later record first, which is the order that inserting the triangles in record
// order into a list kept in descending depth, each in front of the first one not deeper than
// itself, gives. A stable sort, O(T log T). Depths that are not numbers count as the
// farthest, so they cannot upset the sort.
std::vector<uint32_t> paintersOrder(std::span<const float> depths);

} // namespace kel
