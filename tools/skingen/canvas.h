// A small RGBA canvas with anti-aliased shapes, shared by the resource generators.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <functional>
#include <vector>

namespace skin {

// Straight (not premultiplied) colour with channels nominally in 0..1; nothing clamps them until
// rgba() turns them into bytes.
struct Colour {
    float r = 0, g = 0, b = 0, a = 1;
};

// Maps 0..255 channel values to 0..1 floats, opaque unless a is given; e.g. rgb(255, 0, 0, 128)
// gives alpha about 0.502.
inline Colour rgb(int r, int g, int b, int a = 255) {
    return {r / 255.f, g / 255.f, b / 255.f, a / 255.f};
}
inline Colour mix(Colour x, Colour y, float t) {
    return {x.r + (y.r - x.r) * t, x.g + (y.g - x.g) * t, x.b + (y.b - x.b) * t,
            x.a + (y.a - x.a) * t};
}

class Canvas {
  public:
    // Starts fully transparent; pixels are stored row by row at index y * width + x.
    Canvas(int w, int h) : width(w), height(h), px(size_t(w) * h, Colour{0, 0, 0, 0}) {}

    int width, height;
    std::vector<Colour> px; // straight (not premultiplied) colour

    // Source-over blend of c with coverage.
    void blend(int x, int y, Colour c, float coverage = 1) {
        // Pixels off the canvas and zero coverage are ignored, so shapes may spill past the edges.
        if (x < 0 || y < 0 || x >= width || y >= height || coverage <= 0)
            return;
        Colour& d = px[size_t(y) * width + x];
        // Coverage scales the source alpha. Example: white at alpha 0.5 over opaque black gives
        // outA = 0.5 + 1 * 0.5 = 1 and r = (1 * 0.5 + 0) / 1 = 0.5.
        const float a = c.a * std::min(coverage, 1.f);
        const float outA = a + d.a * (1 - a);
        // Both layers fully transparent leaves no colour to keep, so the pixel is cleared rather
        // than dividing by zero.
        if (outA <= 0) {
            d = {};
            return;
        }
        // Each colour is weighted by its alpha and the sum divided by outA, which keeps the stored
        // colour straight.
        d.r = (c.r * a + d.r * d.a * (1 - a)) / outA;
        d.g = (c.g * a + d.g * d.a * (1 - a)) / outA;
        d.b = (c.b * a + d.b * d.a * (1 - a)) / outA;
        d.a = outA;
    }
    // Overwrites the pixel without blending and keeps c's alpha as given.
    void set(int x, int y, Colour c) {
        if (x >= 0 && y >= 0 && x < width && y < height)
            px[size_t(y) * width + x] = c;
    }
    // Fills every pixel for which inside(x, y) holds for sub-samples (4 x 4), with the
    // colour given by paint(x, y).
    void shape(const std::function<bool(float, float)>& inside,
               const std::function<Colour(int, int)>& paint) {
        // Visits every canvas pixel, so each call costs width * height * 16 inside tests whatever
        // the shape's extent.
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x) {
                int hits = 0;
                // Sub-samples sit at offsets 0.125, 0.375, 0.625 and 0.875 inside the pixel; 8 of
                // 16 inside gives coverage 0.5.
                for (int sy = 0; sy < 4; ++sy)
                    for (int sx = 0; sx < 4; ++sx)
                        if (inside(x + (sx + 0.5f) / 4, y + (sy + 0.5f) / 4))
                            ++hits;
                // paint receives the pixel's integer corner, not its centre, and is called once
                // per touched pixel.
                if (hits)
                    blend(x, y, paint(x, y), hits / 16.f);
            }
    }
    void fill(Colour c) {
        for (Colour& p : px)
            p = c;
    }
    void rect(float x0, float y0, float x1, float y1, Colour c) {
        shape([=](float x, float y) { return x >= x0 && x < x1 && y >= y0 && y < y1; },
              [=](int, int) { return c; });
    }
    void verticalGradient(float x0, float y0, float x1, float y1, Colour top, Colour bottom) {
        shape([=](float x, float y) { return x >= x0 && x < x1 && y >= y0 && y < y1; },
              [=](int, int y) {
                  // Adding 0.5 samples the pixel centre: a band from 0 to 22 gives t = 0.5 / 22 on
                  // its first row. The max keeps a band thinner than one pixel from dividing by
                  // less than 1.
                  return mix(top, bottom,
                             std::clamp((y + 0.5f - y0) / std::max(1.f, y1 - y0), 0.f, 1.f));
              });
    }
    // Half-open box test first, then the distance from the point to the box shrunk by r on every
    // side. Inside the shrunk box the clamp returns the point itself, so only the corners get
    // rounded.
    static bool inRoundRect(float x, float y, float x0, float y0, float x1, float y1, float r) {
        if (x < x0 || x >= x1 || y < y0 || y >= y1)
            return false;
        const float cx = std::clamp(x, x0 + r, x1 - r), cy = std::clamp(y, y0 + r, y1 - r);
        return (x - cx) * (x - cx) + (y - cy) * (y - cy) <= r * r;
    }
    void roundRect(float x0, float y0, float x1, float y1, float r,
                   const std::function<Colour(int, int)>& paint) {
        shape([=](float x, float y) { return inRoundRect(x, y, x0, y0, x1, y1, r); }, paint);
    }
    // A rounded outline of thickness t.
    void roundRectOutline(float x0, float y0, float x1, float y1, float r, float t, Colour c) {
        shape(
            [=](float x, float y) {
                // The outer rounded box minus one inset by t, whose radius shrinks by t too, so
                // the band keeps an even thickness round the corners.
                return inRoundRect(x, y, x0, y0, x1, y1, r) &&
                       !inRoundRect(x, y, x0 + t, y0 + t, x1 - t, y1 - t, std::max(0.f, r - t));
            },
            [=](int, int) { return c; });
    }
    void circle(float cx, float cy, float radius, Colour c) {
        shape([=](float x,
                  float y) { return (x - cx) * (x - cx) + (y - cy) * (y - cy) <= radius * radius; },
              [=](int, int) { return c; });
    }
    void ring(float cx, float cy, float radius, float t, Colour c) {
        shape(
            [=](float x, float y) {
                const float d = (x - cx) * (x - cx) + (y - cy) * (y - cy);
                // Compares squared distances, so no square root is taken; the band runs from
                // radius - t out to radius.
                return d <= radius * radius && d >= (radius - t) * (radius - t);
            },
            [=](int, int) { return c; });
    }
    // A thick line segment.
    void line(float ax, float ay, float bx, float by, float thickness, Colour c) {
        shape(
            [=](float x, float y) {
                const float dx = bx - ax, dy = by - ay;
                const float len2 = dx * dx + dy * dy;
                // Projects the point onto the segment and clamps t to 0..1, which gives the stroke
                // round caps; a zero-length segment becomes a disc round a.
                float t = len2 > 0 ? ((x - ax) * dx + (y - ay) * dy) / len2 : 0;
                t = std::clamp(t, 0.f, 1.f);
                const float px = ax + t * dx - x, py = ay + t * dy - y;
                // Half the thickness is the radius, hence thickness squared over 4.
                return px * px + py * py <= thickness * thickness / 4;
            },
            [=](int, int) { return c; });
    }
    void triangle(float ax, float ay, float bx, float by, float cx, float cy, Colour c) {
        shape(
            [=](float x, float y) {
                auto side = [](float x1, float y1, float x2, float y2, float x, float y) {
                    return (x2 - x1) * (y - y1) - (y2 - y1) * (x - x1);
                };
                const float d1 = side(ax, ay, bx, by, x, y), d2 = side(bx, by, cx, cy, x, y),
                            d3 = side(cx, cy, ax, ay, x, y);
                // Inside when no two edge tests disagree in sign, so either winding works and
                // points on an edge count as inside.
                const bool neg = d1 < 0 || d2 < 0 || d3<0, pos = d1> 0 || d2 > 0 || d3 > 0;
                return !(neg && pos);
            },
            [=](int, int) { return c; });
    }
    std::vector<uint8_t> rgba() const {
        std::vector<uint8_t> out;
        out.reserve(px.size() * 4);
        for (const Colour& c : px) {
            // Channels are clamped and rounded to bytes in RGBA order, pixel after pixel, alpha
            // left straight.
            out.push_back(uint8_t(std::lround(std::clamp(c.r, 0.f, 1.f) * 255)));
            out.push_back(uint8_t(std::lround(std::clamp(c.g, 0.f, 1.f) * 255)));
            out.push_back(uint8_t(std::lround(std::clamp(c.b, 0.f, 1.f) * 255)));
            out.push_back(uint8_t(std::lround(std::clamp(c.a, 0.f, 1.f) * 255)));
        }
        return out;
    }
};

} // namespace skin
