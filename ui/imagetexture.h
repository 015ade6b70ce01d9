// Textures from the program's images: what editors and the splash draw.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "base/image.h"
#include "ui/graphics.h"

namespace kel {

// The pixels a texture is made from: paletted images expanded to RGB through their
// palette, greyscale as alpha, RGB and RGBA as they are. False for an image whose pixel
// buffer does not match its size and format.
bool imageTexturePixels(const Image& image, std::vector<uint8_t>& pixels, Texture::Format& format);

// A texture object for the image (needs a current OpenGL context); null when the image is
// inconsistent or empty.
std::unique_ptr<Texture> imageToTexture(const Image& image, bool mipmaps = false);

} // namespace kel
