/*
 * Turns an Image into texture pixels and a texture format, then uploads them into a new Texture.
 * imageToTexture relies on imageTexturePixels for every check, so a false there becomes a null
 * texture.
 */
#include "ui/imagetexture.h"

namespace kel {

bool imageTexturePixels(const Image& image, std::vector<uint8_t>& pixels, Texture::Format& format) {
    if (!image.consistent() || image.width == 0 || image.height == 0)
        return false;
    switch (image.format) {
    case PixelFormat::Paletted: {
        // Each paletted pixel is one index byte and becomes three bytes, so a 2×3 image yields 6
        // indexes and 18 output bytes.
        const size_t count = size_t(image.width) * image.height;
        pixels.resize(count * 3);
        for (size_t i = 0; i < count; ++i) {
            // Indexes beyond the used entries read the zeroed rest of the palette.
            const uint8_t* rgb = &image.palette[size_t(image.pixels[i]) * 3];
            pixels[i * 3] = rgb[0];
            pixels[i * 3 + 1] = rgb[1];
            pixels[i * 3 + 2] = rgb[2];
        }
        format = Texture::kRgb;
        return true;
    }
    case PixelFormat::Greyscale:
        // Greyscale bytes stay one per pixel and are used as the alpha channel.
        pixels = image.pixels;
        format = Texture::kAlpha;
        return true;
    case PixelFormat::Rgb:
        pixels = image.pixels;
        format = Texture::kRgb;
        return true;
    case PixelFormat::Rgba:
        pixels = image.pixels;
        format = Texture::kRgba;
        return true;
    // Any other pixel format gives false, so imageToTexture returns null for it.
    default:
        return false;
    }
}

std::unique_ptr<Texture> imageToTexture(const Image& image, bool mipmaps) {
    std::vector<uint8_t> pixels;
    Texture::Format format;
    if (!imageTexturePixels(image, pixels, format))
        return nullptr;
    auto texture = std::make_unique<Texture>();
    texture->setImage(pixels.data(), format, int32_t(image.width), int32_t(image.height), mipmaps,
                      false);
    return texture;
}

} // namespace kel
