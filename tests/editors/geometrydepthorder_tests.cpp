// The geometry viewer's drawing order.
#include "editors/geometrydepthorder.h"

#include <algorithm>
#include <cmath>
#include <gtest/gtest.h>
#include <list>
#include <random>

namespace kel {
namespace {

// The order taken literally: insert each triangle, in record order, in front of the first
// one in the list whose depth is not greater than its own. O(T²): for small inputs only.
std::vector<uint32_t> insertionOrder(const std::vector<float>& depths) {
    std::list<uint32_t> list;
    for (uint32_t i = 0; i < depths.size(); ++i) {
        auto at = std::find_if(list.begin(), list.end(),
                               [&](uint32_t j) { return !(depths[j] > depths[i]); });
        list.insert(at, i);
    }
    return {list.begin(), list.end()};
}

TEST(PaintersOrder, TiesPutTheLaterRecordFirst) {
    struct Case {
        std::vector<float> depths;
        std::vector<uint32_t> want;
    };
    const Case cases[] = {
        {{}, {}},
        {{0.5f}, {0}},
        {{0.5f, 0.7f, 0.5f, 0.7f, 0.1f}, {3, 1, 2, 0, 4}},
        {{0.2f, 0.2f, 0.2f}, {2, 1, 0}},
        {{0.1f, 0.2f, 0.3f}, {2, 1, 0}},
        {{0.3f, 0.2f, 0.1f}, {0, 1, 2}},
        {{0.5f, NAN, 0.9f, NAN}, {3, 1, 2, 0}}, // not a number: the farthest
    };
    for (const Case& c : cases) {
        EXPECT_EQ(paintersOrder(c.depths), c.want);
        bool hasNan =
            std::any_of(c.depths.begin(), c.depths.end(), [](float d) { return std::isnan(d); });
        if (!hasNan) {
            EXPECT_EQ(paintersOrder(c.depths), insertionOrder(c.depths));
        }
    }
}

// Many ties (depths from a handful of values) against the literal insertion.
TEST(PaintersOrder, MatchesInsertionInRecordOrder) {
    std::mt19937 random(17);
    for (int levels : {2, 5, 1000}) {
        std::vector<float> depths(2000);
        for (float& d : depths)
            d = float(random() % levels) / levels;
        EXPECT_EQ(paintersOrder(depths), insertionOrder(depths)) << levels << " levels";
    }
}

// The largest model a geometry can hold: a permutation, sorted by (depth, index) both
// descending.
TEST(PaintersOrder, LargestModel) {
    const uint32_t count = 65535;
    std::mt19937 random(5);
    std::vector<float> depths(count);
    for (float& d : depths)
        d = float(random() % 4096) / 4096;
    auto order = paintersOrder(depths);
    ASSERT_EQ(order.size(), count);
    std::vector<bool> seen(count);
    for (uint32_t i : order) {
        ASSERT_LT(i, count);
        ASSERT_FALSE(seen[i]);
        seen[i] = true;
    }
    for (size_t k = 1; k < count; ++k) {
        uint32_t a = order[k - 1], b = order[k];
        ASSERT_TRUE(depths[a] > depths[b] || (depths[a] == depths[b] && a > b)) << k;
    }
}

// Depths through a projection: the smallest window depth of the three corners.
TEST(PaintersOrder, TriangleDepthIsTheNearestCorner) {
    GeometryModel model;
    model.points = {{0, 0, -0.5f}, {0, 0, 0.5f}, {0, 0, 0}, {0, 0, 1}};
    auto triangle = [](uint16_t a, uint16_t b, uint16_t c) {
        GeometryModel::Triangle t{};
        t.corners[0].vertex = a;
        t.corners[1].vertex = b;
        t.corners[2].vertex = c;
        return t;
    };
    model.triangles = {triangle(0, 1, 2), triangle(1, 2, 3), triangle(3, 3, 3), triangle(0, 1, 9)};
    // Window depth = (z + 1) / 2 through the identity.
    std::array<double, 16> identity = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    auto depths = geometryTriangleDepths(model, identity);
    ASSERT_EQ(depths.size(), 4u);
    EXPECT_FLOAT_EQ(depths[0], 0.25f);
    EXPECT_FLOAT_EQ(depths[1], 0.5f);
    EXPECT_FLOAT_EQ(depths[2], 1.0f);
    EXPECT_TRUE(std::isnan(depths[3])); // a corner that is not in the model
    EXPECT_EQ(paintersOrder(depths), (std::vector<uint32_t>{3, 2, 1, 0}));
    // A point in the eye's plane (w = 0) has no depth.
    std::array<double, 16> flat = identity;
    flat[15] = 0;
    EXPECT_TRUE(std::isnan(geometryTriangleDepths(model, flat)[0]));
}

} // namespace
} // namespace kel
