/*
 * Tests the reading and writing of BMP, PNG and TIFF images: files written by writeImageFile,
 * files built byte by byte, and, where the convert and identify commands exist, files made or
 * checked by ImageMagick, all read back through MediaFile. A MediaFile is built from a path, then
 * readHeader fills its kind, format and size, readData fills its image, and error() holds the
 * message after a failure. Pictures are compared either byte for byte or through shownColours, so
 * that one picture stored as different pixel formats still compares equal. Tests that need
 * ImageMagick are skipped when it is missing, and the fuzz seed test writes files only when its
 * environment variable names a folder.
 */
#include <gtest/gtest.h>
#include <zlib.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>

#include "base/bytereader.h"
#include "base/imagecodecs.h"
#include "collections/imageimport.h"
#include "collections/mediafile.h"
#include "collections/truecolour.h"
#include "tests/collections/imagetest_support.h"

namespace kel {
namespace {

using test::readFileBytes;
using test::run;
using test::shownColours;
using test::TempFolder;
using test::writeBytes;

// Test images: 8 x 4, 32 distinct colours; a 16 x 16 grey ramp; RGBA with varied alpha.
Image colourImage(PixelFormat format) {
    // Greyscale gets 16 x 16 = 256 pixels so each grey level 0..255 appears exactly once; the
    // other formats get 8 x 4 = 32 pixels.
    Image image = Image::make(format == PixelFormat::Greyscale ? 16 : 8,
                              format == PixelFormat::Greyscale ? 16 : 4, format);
    const size_t count = size_t(image.width) * image.height;
    for (size_t i = 0; i < count; ++i) {
        // Pixel i gets the colour {i*37, i*91+7, 255-i*8}, each wrapped to a byte; for i = 1 that
        // is {37, 98, 247}. The blue sample falls by 8 per pixel from 255 to 7, so all 32 colours
        // differ.
        const uint8_t rgb[3] = {uint8_t(i * 37), uint8_t(i * 91 + 7), uint8_t(255 - i * 8)};
        switch (format) {
        case PixelFormat::Paletted:
            // Indexes run backwards, so pixel 0 uses entry 31; the colour is stored at that same
            // entry, so the shown colours equal those of the Rgb image while the indexes differ
            // from the pixel numbers.
            image.pixels[i] = uint8_t(count - 1 - i);
            std::memcpy(&image.palette[(count - 1 - i) * 3], rgb, 3);
            break;
        case PixelFormat::Greyscale:
            // With 256 pixels, i never passes 255, so the cast loses nothing.
            image.pixels[i] = uint8_t(i);
            break;
        case PixelFormat::Rgb:
            std::memcpy(&image.pixels[i * 3], rgb, 3);
            break;
        case PixelFormat::Rgba:
            std::memcpy(&image.pixels[i * 4], rgb, 3);
            // Alpha rises by 8 per pixel from 0 to 248, so pixel 0 is fully transparent and none
            // is fully opaque.
            image.pixels[i * 4 + 3] = uint8_t(i * 8);
            break;
        default:
            break;
        }
    }
    // The palette count matches the 32 entries the loop filled.
    if (format == PixelFormat::Paletted)
        image.paletteCount = 32;
    return image;
}

// Each round-trip loop below runs over all four formats for each of the three extensions, twelve
// files in all.
const PixelFormat kFormats[] = {PixelFormat::Paletted, PixelFormat::Greyscale, PixelFormat::Rgb,
                                PixelFormat::Rgba};
const char* const kExtensions[] = {"bmp", "png", "tiff"};

// Extensions are matched without regard to case, a bare extension or a leading dot also counts,
// and a dot in a folder name does not; content is identified by its RIFF and WAVE marks even when
// the size field is zero.
TEST(MediaFile, FormatsFromExtensionAndContent) {
    EXPECT_EQ(formatFromExtension("a/b/C.PNG"), MediaFormat::Png);
    EXPECT_EQ(formatFromExtension("x.tiff"), MediaFormat::Tiff);
    EXPECT_EQ(formatFromExtension("x.tif"), MediaFormat::Tiff); // the short form is the same
    EXPECT_EQ(formatFromExtension(".bmp"), MediaFormat::Bmp);
    EXPECT_EQ(formatFromExtension("bmp"), MediaFormat::Bmp);
    EXPECT_EQ(formatFromExtension("a.b/noext"), MediaFormat::None);
    EXPECT_EQ(kindFromExtension("s.WAV"), MediaKind::Wav);
    EXPECT_EQ(kindFromExtension("m.lwo"), MediaKind::LightWave);
    const uint8_t wave[12] = {'R', 'I', 'F', 'F', 0, 0, 0, 0, 'W', 'A', 'V', 'E'};
    MediaKind kind;
    EXPECT_EQ(identifyMedia(wave, sizeof wave, &kind), MediaFormat::Wav);
    EXPECT_EQ(kind, MediaKind::Wav);
    EXPECT_EQ(fileStemOf("a/b.c/name.png"), "name");
    EXPECT_EQ(fileNameOf("a/b.c/name.png"), "name.png");
}

// Our writer and reader must agree exactly: the header already reports the kind, width and pixel
// format, and after readData the stored bytes, not just the shown colours, are unchanged, so a
// paletted image keeps its indexes.
TEST(MediaFile, EveryFormatRoundTripsPixelForPixel) {
    TempFolder folder;
    for (const char* ext : kExtensions)
        for (PixelFormat format : kFormats) {
            // The trace names the extension and the format's number, so a failure shows which of
            // the twelve files went wrong.
            SCOPED_TRACE(std::string(ext) + " " + std::to_string(int(format)));
            const Image image = colourImage(format);
            // One file name per extension is reused, so each format overwrites the file left by
            // the one before.
            const std::string path = folder / (std::string("image.") + ext);
            std::string error;
            ASSERT_TRUE(writeImageFile(path, image, error)) << error;
            MediaFile file(path);
            ASSERT_TRUE(file.readHeader()) << file.error();
            EXPECT_EQ(file.kind, MediaKind::Image);
            EXPECT_EQ(file.width(), image.width);
            EXPECT_EQ(file.pixelFormat(), format);
            ASSERT_TRUE(file.readData()) << file.error();
            EXPECT_EQ(file.image.pixels, image.pixels);
            EXPECT_EQ(shownColours(file.image), shownColours(image));
        }
}

// ImageMagick writes BMP, PNG and TIFF files in many layouts from sources we write ourselves, and
// the reader must show the same colours as our own pixels.
TEST(MediaFile, ReadsWhatImageMagickWrites) {
    if (!test::haveImageMagick())
        GTEST_SKIP() << "ImageMagick is not installed";
    TempFolder folder;
    // Sources in formats we do not read, written by us: PPM (colour), PGM (grey), PAM (RGBA).
    const Image rgb = colourImage(PixelFormat::Rgb);
    const Image grey = colourImage(PixelFormat::Greyscale);
    const Image rgba = colourImage(PixelFormat::Rgba);
    // The header text is followed by the raw pixel bytes, which already match each format's
    // layout: one byte per grey pixel, three for Rgb, four for Rgba.
    auto netpbm = [](const char* header, const Image& image) {
        std::vector<uint8_t> bytes(header, header + std::strlen(header));
        bytes.insert(bytes.end(), image.pixels.begin(), image.pixels.end());
        return bytes;
    };
    writeBytes(folder / "c.ppm", netpbm("P6\n8 4\n255\n", rgb));
    writeBytes(folder / "g.pgm", netpbm("P5\n16 16\n255\n", grey));
    writeBytes(
        folder / "a.pam",
        netpbm("P7\nWIDTH 8\nHEIGHT 4\nDEPTH 4\nMAXVAL 255\nTUPLTYPE RGB_ALPHA\nENDHDR\n", rgba));
    // Each case names the file to write, the convert options, the image whose colours are
    // expected, the netpbm source and the pixel formats accepted on reading.
    struct Case {
        const char* output;
        const char* options;
        const Image* source;
        const char* input;
        std::vector<PixelFormat> formats; // what the file may be read as
    } cases[] = {
        {"p.bmp", "-type Palette -compress none BMP3:", &rgb, "c.ppm", {PixelFormat::Paletted}},
        {"t.bmp", "-type TrueColor BMP3:", &rgb, "c.ppm", {PixelFormat::Rgb}},
        {"g.bmp",
         "+dither -type Palette -compress none BMP3:",
         &grey,
         "g.pgm",
         {PixelFormat::Greyscale, PixelFormat::Paletted}},
        {"p.png",
         "-define png:bit-depth=8 -define png:color-type=3 ",
         &rgb,
         "c.ppm",
         {PixelFormat::Paletted}},
        {"g.png",
         "-define png:bit-depth=8 -define png:color-type=0 ",
         &grey,
         "g.pgm",
         {PixelFormat::Greyscale}},
        {"t.png",
         "-define png:bit-depth=8 -define png:color-type=2 ",
         &rgb,
         "c.ppm",
         {PixelFormat::Rgb}},
        {"a.png",
         "-define png:bit-depth=8 -define png:color-type=6 ",
         &rgba,
         "a.pam",
         {PixelFormat::Rgba}},
        {"p.tiff", "-type Palette -depth 8 ", &rgb, "c.ppm", {PixelFormat::Paletted}},
        {"g.tiff",
         "-type Grayscale -depth 8 -compress zip ",
         &grey,
         "g.pgm",
         {PixelFormat::Greyscale}},
        {"t.tiff", "-type TrueColor -depth 8 -compress lzw ", &rgb, "c.ppm", {PixelFormat::Rgb}},
        {"a.tiff",
         "-depth 8 -define tiff:alpha=unassociated ",
         &rgba,
         "a.pam",
         {PixelFormat::Rgba}},
    };
    // The cases run in order in one folder; each reads back the file that its own convert run just
    // wrote.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.output);
        std::string options = c.options;
        std::string out = folder / c.output;
        // "BMP3:" is a prefix of the output name.
        if (options.size() >= 5 && options.compare(options.size() - 5, 5, "BMP3:") == 0) {
            out = options.substr(options.size() - 5) + out;
            options.resize(options.size() - 5);
        }
        // A non-zero exit status from convert stops the test here rather than reporting a
        // misleading read failure.
        ASSERT_EQ(run("convert " + folder / c.input + " " + options + " " + out), 0);
        // The file is read under its plain name, without the "BMP3:" prefix.
        MediaFile file(folder / c.output);
        ASSERT_TRUE(file.readHeader()) << file.error();
        ASSERT_TRUE(file.readData()) << file.error();
        // Any of the listed formats passes; on failure the format actually read is printed as a
        // number.
        EXPECT_NE(std::find(c.formats.begin(), c.formats.end(), file.pixelFormat()),
                  c.formats.end())
            << int(file.pixelFormat());
        // Colours are compared as shown, since ImageMagick's palette may order the colours
        // differently from ours.
        EXPECT_EQ(shownColours(file.image), shownColours(*c.source));
    }
    // Layouts we do not read are refused with a message naming the file, never misread.
    const struct {
        const char* output;
        const char* command;
    } refused[] = {
        {"few.tiff", "convert c.ppm -colors 4 -type Palette few.tiff"},
        {"rle.bmp", "convert c.ppm -type Palette BMP3:rle.bmp"},
    };
    // The commands use relative names, so they run inside the folder.
    for (const auto& r : refused) {
        SCOPED_TRACE(r.output);
        ASSERT_EQ(run("cd " + folder.path() + " && " + r.command), 0);
        MediaFile file(folder / r.output);
        // The header or the data may be the step that refuses; readData runs only if readHeader
        // succeeded.
        EXPECT_FALSE(file.readHeader() && file.readData());
        // The message must quote the file's name in single quotes.
        EXPECT_NE(file.error().find(std::string("'") + r.output + "'"), std::string::npos)
            << file.error();
    }
    // ImageMagick's 32-bit BMPs use bit fields and a larger header: refused, not misread.
    ASSERT_EQ(run("convert " + folder / "a.pam" + " " + folder / "a.bmp"), 0);
    MediaFile bitfields(folder / "a.bmp");
    // This layout is already refused by readHeader, before any pixel data is read.
    EXPECT_FALSE(bitfields.readHeader());
    EXPECT_NE(bitfields.error().find("'a.bmp'"), std::string::npos);
}

// 16-bit images, as drawing programs and ImageMagick write them, read as their 8-bit
// versions: each sample the nearest 8-bit value (v x 255 / 65535 rounded, which is what
// ImageMagick's PNG writer gives when asked for 8 bits; its -depth 8 cuts the fraction
// off instead), grey and alpha as RGBA. So they import as shadows, or convert to a
// collection's colours, to the same pixels as their 8-bit versions.
TEST(MediaFile, SixteenBitImagesReadAsTheirEightBitVersions) {
    // Each case writes one picture at 16 bits and at 8 bits, and both files must read to identical
    // pixels and then convert or import identically.
    if (!test::haveImageMagick())
        GTEST_SKIP() << "ImageMagick is not installed";
    TempFolder folder;
    // The fixed seed makes the plasma picture the same on every run, so the 16-bit and 8-bit files
    // hold the same picture.
    const std::string colour = "-seed 1 -size 48x32 plasma:";
    const std::string grey = colour + " -colorspace Gray";
    // A 32 x 48 gradient turned by 90 degrees becomes 48 x 32, the picture's size, and is copied
    // in as its alpha, so alpha varies across the picture.
    const std::string alpha = " \\( -size 32x48 gradient: -rotate 90 \\) -alpha off "
                              "-compose CopyOpacity -composite";
    const struct {
        const char* name;
        std::string picture;
        const char* deep;  // how the 16-bit file is written
        const char* eight; // its 8-bit version
        PixelFormat format;
    } cases[] = {
        {"grey.png", grey, "-define png:color-type=0", "-define png:color-type=0",
         PixelFormat::Greyscale},
        {"greyalpha.png", grey + alpha, "-define png:color-type=4", "-define png:color-type=4",
         PixelFormat::Rgba},
        {"rgb.png", colour, "-define png:color-type=2", "-define png:color-type=2",
         PixelFormat::Rgb},
        {"rgba.png", colour + alpha, "-define png:color-type=6", "-define png:color-type=6",
         PixelFormat::Rgba},
        {"grey.tiff", grey, "-type Grayscale", "-type Grayscale", PixelFormat::Greyscale},
        {"rgb.tiff", colour, "-type TrueColor -compress zip", "-type TrueColor", PixelFormat::Rgb},
        {"rgba.tiff", colour + alpha, "-define tiff:alpha=unassociated",
         "-define tiff:alpha=unassociated", PixelFormat::Rgba},
        {"greyalpha.tiff", grey + alpha, "-type GrayscaleAlpha", "-type GrayscaleAlpha",
         PixelFormat::Rgba},
    };
    // Entry i holds red and green i and blue 0, since the braces zero the table; entry 100 is
    // {100, 100, 0}, while entries 0 and 1 hold {255, 255, 0}.
    ColourTable table{};
    for (int i = 0; i < 256; ++i) // entries 0 and 1 stand for transparency
        table[size_t(i) * 3] = table[size_t(i) * 3 + 1] = uint8_t(i < 2 ? 255 : i);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Whether a case is PNG is taken from its name, which decides the bit-depth option and how
        // the 8-bit file is made.
        const bool png = std::string(c.name).find(".png") != std::string::npos;
        const std::string deep = folder / (std::string("deep-") + c.name);
        const std::string eight = folder / (std::string("eight-") + c.name);
        ASSERT_EQ(run("convert " + c.picture + " -depth 16 " +
                      (png ? "-define png:bit-depth=16 " : "") + c.deep + " '" + deep + "'"),
                  0);
        // identify must report a depth of 16, so the test cannot pass by comparing two 8-bit
        // files.
        ASSERT_EQ(test::runCommand("identify -format %z '" + deep + "'").output, "16");
        // ImageMagick's PNG writer makes the 8-bit samples; a TIFF takes them from there.
        if (png)
            ASSERT_EQ(run("convert '" + deep + "' -define png:bit-depth=8 " + c.eight + " '" +
                          eight + "'"),
                      0);
        else
            ASSERT_EQ(run("convert '" + deep + "' -define png:bit-depth=8 png:- | convert png:- " +
                          "-depth 8 " + c.eight + " '" + eight + "'"),
                      0);
        MediaFile wide(deep), narrow(eight);
        ASSERT_TRUE(wide.readHeader() && wide.readData()) << wide.error();
        ASSERT_TRUE(narrow.readHeader() && narrow.readData()) << narrow.error();
        EXPECT_EQ(wide.pixelFormat(), c.format);
        EXPECT_EQ(narrow.pixelFormat(), c.format);
        EXPECT_EQ(wide.width(), 48u);
        EXPECT_EQ(wide.height(), 32u);
        // An assertion, since the bitmaps below can only match if these pixels do.
        ASSERT_EQ(wide.image.pixels, narrow.image.pixels);
        // The same bitmap either way.
        Collection collection;
        std::string error;
        // Greyscale images are imported as shadows, the other formats converted to the table's
        // colours; either way the wide and narrow files must give the same result.
        if (c.format == PixelFormat::Greyscale) {
            const CollectionBitmap* a = importShadow(collection, wide, nullptr, error);
            const CollectionBitmap* b = importShadow(collection, narrow, nullptr, error);
            ASSERT_TRUE(a && b) << error;
            EXPECT_EQ(a->pixels, b->pixels);
        } else {
            EXPECT_EQ(convertToColours(wide.image, table, false).pixels,
                      convertToColours(narrow.image, table, false).pixels);
        }
    }
}

// A TIFF whose alpha is associated (colours multiplied by alpha, as ImageMagick writes
// when told so) reads with its colours divided back: as the same picture written with
// unassociated alpha, to within the rounding the multiplication lost.
TEST(MediaFile, AssociatedAlphaInTiffIsDividedBack) {
    if (!test::haveImageMagick())
        GTEST_SKIP() << "ImageMagick is not installed";
    TempFolder folder;
    // The picture is the seeded plasma with a gradient as alpha, as in the 16-bit test, so alpha
    // ranges from fully transparent to fully opaque.
    const std::string picture = "-seed 1 -size 48x32 plasma: \\( -size 32x48 gradient: -rotate 90 "
                                "\\) -alpha off -compose CopyOpacity -composite ";
    // Both sample depths are checked, each writing the same picture once with associated and once
    // with unassociated alpha.
    for (const char* depth : {"8", "16"}) {
        SCOPED_TRACE(depth);
        const std::string associated = folder / "associated.tiff";
        const std::string plain = folder / "plain.tiff";
        ASSERT_EQ(run("convert " + picture + "-depth " + depth +
                      " -define tiff:alpha=associated '" + associated + "'"),
                  0);
        ASSERT_EQ(run("convert " + picture + "-depth " + depth +
                      " -define tiff:alpha=unassociated '" + plain + "'"),
                  0);
        MediaFile a(associated), b(plain);
        ASSERT_TRUE(a.readHeader() && a.readData()) << a.error();
        ASSERT_TRUE(b.readHeader() && b.readData()) << b.error();
        ASSERT_EQ(a.pixelFormat(), PixelFormat::Rgba);
        ASSERT_EQ(a.image.pixels.size(), b.image.pixels.size());
        // Counts colour samples that differ by more than 2 between the two files; the test expects
        // none.
        int far = 0;
        for (size_t i = 0; i < a.image.pixels.size(); i += 4) {
            // Alpha itself is stored unmultiplied, so it must match exactly.
            EXPECT_EQ(a.image.pixels[i + 3], b.image.pixels[i + 3]);
            // With little alpha the stored colour keeps few steps: at alpha 32 a colour is kept as
            // about c x 32 / 255, so one step of rounding grows to about 8 when divided back.
            if (b.image.pixels[i + 3] < 64)
                continue; // too little alpha to keep the colour's precision
            for (int c = 0; c < 3; ++c)
                far += std::abs(a.image.pixels[i + c] - b.image.pixels[i + c]) > 2;
        }
        EXPECT_EQ(far, 0);
    }
}

// ImageMagick must see our files as we meant them: its raw RGBA dump equals shownColours, which
// also requires non-RGBA images to appear fully opaque.
TEST(MediaFile, ImageMagickReadsWhatWeWrite) {
    if (!test::haveImageMagick())
        GTEST_SKIP() << "ImageMagick is not installed";
    TempFolder folder;
    for (const char* ext : kExtensions)
        for (PixelFormat format : kFormats) {
            SCOPED_TRACE(std::string(ext) + " " + std::to_string(int(format)));
            const Image image = colourImage(format);
            const std::string path = folder / (std::string("ours.") + ext);
            std::string error;
            ASSERT_TRUE(writeImageFile(path, image, error)) << error;
            // The dump has four bytes per pixel at 8 bits, the same layout as shownColours gives.
            ASSERT_EQ(run("convert " + path + " -depth 8 rgba:" + folder / "out.rgba"), 0);
            EXPECT_EQ(readFileBytes(folder / "out.rgba"), shownColours(image));
            if (format == PixelFormat::Paletted) {
                // ImageMagick sees a palette image with our colours in our order.
                ASSERT_EQ(run("convert " + path +
                              " -unique-colors -depth 8 rgb:" + folder / "colours.rgb"),
                          0);
                // The 32 distinct colours of the test image give 32 x 3 = 96 bytes of unique
                // colours.
                EXPECT_EQ(readFileBytes(folder / "colours.rgb").size(), 32u * 3);
                const test::CommandResult type = test::runCommand("identify -format %r " + path);
                ASSERT_EQ(type.status, 0) << type.output;
                // identify's class PseudoClass means ImageMagick holds the image as a palette
                // image.
                EXPECT_NE(type.output.find("PseudoClass"), std::string::npos) << type.output;
            }
        }
}

// A paletted image of 7 by 3 pixels using the first `colours` entries of a 256-entry
// palette, in an order that is neither sorted nor one colour per row.
Image smallPaletteImage(int colours) {
    // The palette count is 256 although only the first `colours` entries are used by any pixel.
    Image image = Image::make(7, 3, PixelFormat::Paletted);
    image.paletteCount = 256;
    // Samples of 0, 85, 170 and 255: ImageMagick packs a palette into four bits only when
    // its colours are exact at a smaller sample depth.
    for (int i = 0; i < 256; ++i) {
        // Entry i has red 85 x (i % 4), green 85 x (i / 4 % 4) and blue 85 x (3 - i % 4); entry 5
        // is {85, 85, 170}.
        image.palette[i * 3] = uint8_t(85 * (i % 4));
        image.palette[i * 3 + 1] = uint8_t(85 * (i / 4 % 4));
        image.palette[i * 3 + 2] = uint8_t(85 * (3 - i % 4));
    }
    for (size_t i = 0; i < image.pixels.size(); ++i)
        image.pixels[i] = uint8_t((i * 5 + i / 7) % colours);
    return image;
}

// Runs identify with the given format string and returns what it printed as a whole string, which
// callers compare exactly, as "4 3".
std::string identifyFormat(const std::string& format, const std::string& path) {
    return test::runCommand("identify -format '" + format + "' " + path, test::Streams::Separate)
        .output;
}

TEST(MediaFile, PalettedPngsOfFewerBitsReadAsIndexes) {
    if (!test::haveImageMagick())
        GTEST_SKIP() << "ImageMagick is not installed";
    TempFolder folder;
    // Index widths of 1, 2 and 4 bits use 2, 4 and 16 palette colours.
    for (int bits : {1, 2, 4}) {
        SCOPED_TRACE(bits);
        Image image = smallPaletteImage(1 << bits);
        // ImageMagick packs one or two bits per index only for some palettes.
        if (bits == 1)
            std::memcpy(image.palette.data(), "\0\0\0\xff\xff\xff", 6);
        if (bits == 2)
            std::memcpy(image.palette.data(), "\0\0\xff\xff\0\0\0\xff\0\xff\xff\xff", 12);
        std::string error;
        ASSERT_TRUE(writeImageFile(folder / "ours.png", image, error)) << error;
        const std::string theirs = folder / ("theirs" + std::to_string(bits) + ".png");
        ASSERT_EQ(run("convert " + folder / "ours.png" + " -define png:bit-depth=" +
                      std::to_string(bits) + " -define png:color-type=3 " + theirs),
                  0);
        // The file's original IHDR must show the requested bit depth and colour type 3, so the
        // reader really meets packed indexes; for 4 bits the expected text is "4 3".
        ASSERT_EQ(identifyFormat("%[png:IHDR.bit-depth-orig] %[png:IHDR.color-type-orig]", theirs),
                  std::to_string(bits) + " 3");
        MediaFile file(theirs);
        ASSERT_TRUE(file.readHeader()) << file.error();
        ASSERT_TRUE(file.readData()) << file.error();
        ASSERT_EQ(file.pixelFormat(), PixelFormat::Paletted);
        // Colours are compared as shown, because ImageMagick may rewrite the palette in a
        // different order.
        EXPECT_EQ(shownColours(file.image), shownColours(image));
        // One index per byte, within the file's palette.
        for (uint8_t index : file.image.pixels)
            ASSERT_LT(index, file.image.paletteCount);
    }
    // Grey levels of one bit come back as 0 and 255.
    ASSERT_EQ(run("convert -size 7x3 xc:black -fill white -draw 'point 1,1' -define "
                  "png:bit-depth=1 " +
                  folder / "grey1.png"),
              0);
    // The file's IHDR must show a bit depth of 1 and colour type 0, grey without a palette.
    ASSERT_EQ(identifyFormat("%[png:IHDR.bit-depth-orig] %[png:IHDR.color-type-orig]",
                             folder / "grey1.png"),
              "1 0");
    MediaFile grey(folder / "grey1.png");
    ASSERT_TRUE(grey.readHeader() && grey.readData()) << grey.error();
    ASSERT_EQ(grey.pixelFormat(), PixelFormat::Greyscale);
    // 7 x 3 gives 21 pixels, and the point at column 1 of row 1 is pixel 1 x 7 + 1 = 8.
    std::vector<uint8_t> expected(21, 0);
    expected[8] = 255;
    EXPECT_EQ(grey.image.pixels, expected);
    // ImageMagick's own choice for few colours ("PNG8:" of a 2-colour picture) also reads.
    ASSERT_EQ(
        run("convert -size 9x5 xc:red -fill blue -draw 'point 3,2' PNG8:" + folder / "two.png"), 0);
    MediaFile two(folder / "two.png");
    ASSERT_TRUE(two.readHeader() && two.readData()) << two.error();
    ASSERT_EQ(two.pixelFormat(), PixelFormat::Paletted);
    EXPECT_EQ(two.image.width, 9u);
    // The blue point at column 3 of row 2 is pixel 2 x 9 + 3 = 21; its index picks the palette
    // entry whose colour is checked.
    const uint8_t* blue = &two.image.palette[two.image.pixels[2 * 9 + 3] * 3];
    EXPECT_EQ(std::vector<uint8_t>(blue, blue + 3), (std::vector<uint8_t>{0, 0, 255}));
}

TEST(MediaFile, TransparentPaletteEntriesAreMarkedInPng) {
    if (!test::haveImageMagick())
        GTEST_SKIP() << "ImageMagick is not installed";
    TempFolder folder;
    // Six palette colours are used, so indexes 0 and 1 occur among the pixels together with opaque
    // ones.
    Image image = smallPaletteImage(6);
    // The first two palette entries are to be written as transparent.
    image.transparentEntries = 2;
    std::string error;
    ASSERT_TRUE(writeImageFile(folder / "sprite.png", image, error)) << error;
    // Other programs see entries 0 and 1 as transparent, the rest opaque.
    ASSERT_EQ(run("convert " + folder / "sprite.png" + " -depth 8 rgba:" + folder / "out.rgba"), 0);
    const std::vector<uint8_t> shown = readFileBytes(folder / "out.rgba");
    ASSERT_EQ(shown.size(), image.pixels.size() * 4);
    for (size_t i = 0; i < image.pixels.size(); ++i)
        EXPECT_EQ(shown[i * 4 + 3], image.pixels[i] < 2 ? 0 : 255) << i;
    const std::vector<uint8_t> bytes = readFileBytes(folder / "sprite.png");
    // Six bytes: the chunk type followed by the two zero alpha values of the transparent entries.
    const char trns[] = "tRNS\0\0";
    EXPECT_NE(std::search(bytes.begin(), bytes.end(), trns, trns + 6), bytes.end())
        << "no tRNS chunk of two zero entries";
    // Read back, the indexes come back unchanged, also those of the transparent entries.
    MediaFile file(folder / "sprite.png");
    ASSERT_TRUE(file.readHeader() && file.readData()) << file.error();
    ASSERT_EQ(file.pixelFormat(), PixelFormat::Paletted);
    // Transparency does not change the stored indexes, including those of entries 0 and 1.
    EXPECT_EQ(file.image.pixels, image.pixels);
}

TEST(MediaFile, BmpDetails) {
    TempFolder folder;
    // Written files are bottom-up, with the real file size and the palette count used.
    Image image = colourImage(PixelFormat::Paletted);
    std::vector<uint8_t> bytes;
    std::string error;
    ASSERT_TRUE(encodeBmp(image, bytes, error));
    // Bytes 2..5 hold the file size, which must equal the encoded length.
    EXPECT_EQ(loadLe32(&bytes[2]), bytes.size());
    // The pixel offset is the 54 bytes of headers plus 4 bytes for each of the 32 palette entries,
    // 182 in all.
    EXPECT_EQ(loadLe32(&bytes[10]), 54u + 4 * 32);
    // A positive height of 4 means the rows are stored bottom-up.
    EXPECT_EQ(int32_t(loadLe32(&bytes[22])), 4);
    // Bytes 46..49 give the colours used, which is the palette count rather than 256.
    EXPECT_EQ(loadLe32(&bytes[46]), 32u);

    // A top-down file (negative height) is read in stored order; a pixel offset that
    // leaves a gap after the palette is honoured.
    std::vector<uint8_t> topDown(bytes.begin(), bytes.begin() + 54 + 4 * 32);
    // A height of -4 marks the file as top-down.
    storeLe32(&topDown[22], uint32_t(-4));
    topDown.insert(topDown.end(), {0xAB, 0xCD, 0xEF, 0x01}); // gap
    // The pixel offset moves past the 4 gap bytes to 186.
    storeLe32(&topDown[10], uint32_t(topDown.size()));
    // Rows go in top-down order; each is 8 bytes, a multiple of 4, so no row padding is needed.
    for (uint32_t y = 0; y < 4; ++y)
        topDown.insert(topDown.end(), &image.pixels[y * 8], &image.pixels[y * 8 + 8]);
    Image read;
    ASSERT_TRUE(decodeBmp(topDown.data(), topDown.size(), "top", read, false, error)) << error;
    EXPECT_EQ(read.pixels, image.pixels);
    // The palette count comes from the header's colours-used field.
    EXPECT_EQ(read.paletteCount, 32);
    // Entries beyond the colours used are zero.
    EXPECT_EQ(read.palette[32 * 3], 0);
    EXPECT_EQ(read.palette[255 * 3 + 2], 0);

    // An 8-bit file whose palette is exactly the grey ramp reads as greyscale.
    Image grey = colourImage(PixelFormat::Greyscale);
    ASSERT_TRUE(encodeBmp(grey, bytes, error));
    ASSERT_TRUE(decodeBmp(bytes.data(), bytes.size(), "grey", read, false, error));
    EXPECT_EQ(read.format, PixelFormat::Greyscale);
    // A paletted image without a palette writes the ramp and reads back as greyscale.
    Image noPalette = colourImage(PixelFormat::Paletted);
    noPalette.paletteCount = 0;
    ASSERT_TRUE(encodeBmp(noPalette, bytes, error));
    // With no palette the writer declares all 256 entries of the grey ramp.
    EXPECT_EQ(loadLe32(&bytes[46]), 256u);
}

// One malformed file: its name, its bytes, and a piece of text its error message must contain.
struct BadImage {
    const char* name;
    std::vector<uint8_t> bytes;
    const char* expect; // part of the message
};

// Each case starts from a valid encoding and cuts it short or overwrites one header field, so
// exactly one thing is wrong with it.
std::vector<BadImage> badImages() {
    std::vector<BadImage> cases;
    Image image = colourImage(PixelFormat::Paletted);
    std::vector<uint8_t> bmp, png, tiff;
    std::string error;
    encodeBmp(image, bmp, error);
    // The PNG is made from the RGBA image, while the BMP and TIFF are made from the paletted one.
    encodePng(colourImage(PixelFormat::Rgba), png, error);
    encodeTiff(image, tiff, error);
    // The vector is taken by value, so each patch works on a fresh copy and the base encodings
    // stay intact for the next case.
    auto patched = [](std::vector<uint8_t> b, size_t at, uint32_t v) {
        storeLe32(&b[at], v);
        return b;
    };
    auto patched16 = [](std::vector<uint8_t> b, size_t at, uint16_t v) {
        storeLe16(&b[at], v);
        return b;
    };
    auto cut = [](std::vector<uint8_t> b, size_t n) {
        b.resize(n);
        return b;
    };
    cases.push_back({"empty-file", {}, "The file is empty."});
    cases.push_back({"garbage", {'G', 'I', 'F', '8', '9', 'a'}, "not a BMP, PNG or TIFF image"});
    // 30 bytes end inside the 40-byte information header, which starts after the 14-byte file
    // header.
    cases.push_back({"bmp-truncated-headers", cut(bmp, 30), "truncated"});
    // 60 bytes hold the 54 bytes of headers and only a part of the palette.
    cases.push_back({"bmp-truncated-palette", cut(bmp, 60), "truncated"});
    cases.push_back({"bmp-truncated-pixels", cut(bmp, bmp.size() - 1), "truncated"});
    // Bytes 14..17 give the information header's size; 108 is refused as a header this reader does
    // not take.
    cases.push_back({"bmp-info-size-108", patched(bmp, 14, 108), "information header"});
    // Width sits at byte 18 and height at byte 22.
    cases.push_back({"bmp-zero-width", patched(bmp, 18, 0), "impossible size"});
    cases.push_back({"bmp-huge-width", patched(bmp, 18, 40000), "impossible size"});
    cases.push_back({"bmp-zero-height", patched(bmp, 22, 0), "impossible size"});
    cases.push_back(
        {"bmp-huge-negative-height", patched(bmp, 22, uint32_t(-40000)), "impossible size"});
    // 5000 x 5000 passes the size checks, but the pixel data is far shorter, so the file is
    // refused as truncated.
    cases.push_back(
        {"bmp-large-claims-past-end", patched(patched(bmp, 18, 5000), 22, 5000), "truncated"});
    // 30000 x 30000 is 900 million pixels, refused as too large before any check of the data's
    // length.
    cases.push_back(
        {"bmp-too-many-pixels", patched(patched(bmp, 18, 30000), 22, 30000), "too large"});
    // Bytes 26 and 28 hold the plane count and the bits per pixel, and byte 30 the compression.
    cases.push_back({"bmp-two-planes", patched16(bmp, 26, 2), "impossible size"});
    cases.push_back({"bmp-4-bit", patched16(bmp, 28, 4), "8, 24 or 32"});
    cases.push_back({"bmp-rle8", patched(bmp, 30, 1), "compressed"});
    cases.push_back({"bmp-300-colours", patched(bmp, 46, 300), "colour count"});
    // Bytes 50..53 give the important colours, here 40, more than the 32 colours used.
    cases.push_back({"bmp-important-above-used", patched(bmp, 50, 40), "colour count"});
    // A pixel offset of 20 points inside the 54 bytes of headers.
    cases.push_back({"bmp-offset-in-headers", patched(bmp, 10, 20), "overlaps"});
    // 0xFFFFFFF0 is near the top of the 32-bit range, far past the end of the file.
    cases.push_back({"bmp-offset-past-end", patched(bmp, 10, 0xFFFFFFF0), "truncated"});
    cases.push_back({"png-truncated", cut(png, png.size() / 2), "PNG"});
    cases.push_back({"png-signature-only", cut(png, 8), "PNG"});
    std::vector<uint8_t> png16 = png;
    // Byte 24 is the IHDR bit depth: 8 signature bytes, 4 of length, 4 of type, then 4 each of
    // width and height.
    png16[24] = 16; // bit depth in IHDR (the CRC no longer matches either)
    cases.push_back({"png-16-bit", png16, "PNG"});
    // A small file whose header claims 20000 by 3000 pixels: refused as too short for
    // that (deflate cannot expand so far) before any pixel memory is taken.
    std::vector<uint8_t> pngHuge = png;
    storeBe32(&pngHuge[16], 20000);
    storeBe32(&pngHuge[20], 3000);
    // The CRC covers the 4 type bytes and 13 data bytes of IHDR starting at byte 12 and is stored
    // at byte 29, so the header is valid and only the claim of 60 million pixels is wrong.
    storeBe32(&pngHuge[29], uint32_t(crc32(0, &pngHuge[12], 17)));
    cases.push_back({"png-claims-more-than-its-data", pngHuge, "too short for its size"});
    cases.push_back({"tiff-truncated", cut(tiff, 16), "TIFF"});
    cases.push_back({"tiff-header-only", cut(tiff, 8), "TIFF"});
    std::vector<uint8_t> tiffBadOffset = tiff;
    // Bytes 4..7 of a TIFF give the offset of the first directory.
    storeLe32(&tiffBadOffset[4], 0x7FFFFFF0); // first directory far past the end
    cases.push_back({"tiff-directory-past-end", tiffBadOffset, "TIFF"});
    return cases;
}

// Every case is written with the extension ".img", so its format must be found from its content,
// and each must fail with a message that names the file and contains the expected text.
TEST(MediaFile, MalformedImagesFailWithAMessage) {
    TempFolder folder;
    for (const BadImage& c : badImages()) {
        SCOPED_TRACE(c.name);
        const std::string path = folder / (std::string(c.name) + ".img");
        writeBytes(path, c.bytes);
        MediaFile file(path);
        const bool ok = file.readHeader() && file.readData();
        EXPECT_FALSE(ok);
        EXPECT_NE(file.error().find("'" + std::string(c.name) + ".img'"), std::string::npos)
            << file.error();
        EXPECT_NE(file.error().find(c.expect), std::string::npos) << file.error();
    }
}

TEST(MediaFile, PresetKindsAndRepeatedCalls) {
    TempFolder folder;
    std::string error;
    ASSERT_TRUE(writeImageFile(folder / "x.png", colourImage(PixelFormat::Rgb), error));
    MediaFile wrong(folder / "x.png");
    // A format set before readHeader that does not match the content makes reading fail.
    wrong.format = MediaFormat::Bmp;
    EXPECT_FALSE(wrong.readHeader());
    MediaFile sound(folder / "x.png");
    sound.kind = MediaKind::Wav;
    EXPECT_FALSE(sound.readHeader());
    MediaFile file(folder / "x.png");
    ASSERT_TRUE(file.readHeader());
    EXPECT_TRUE(file.image.pixels.empty()) << "the header alone reads no pixels";
    ASSERT_TRUE(file.readData());
    // With the file deleted, repeated calls still succeed, because nothing is read a second time.
    std::remove((folder / "x.png").c_str());
    EXPECT_TRUE(file.readHeader()) << "done once, never again";
    EXPECT_TRUE(file.readData());
    // A failed write leaves the old file in place.
    writeBytes(folder / "keep.png", {1, 2, 3});
    Image broken = colourImage(PixelFormat::Rgb);
    // With one byte too few pixels the write fails, and the existing file keeps its three bytes.
    broken.pixels.pop_back();
    EXPECT_FALSE(writeImageFile(folder / "keep.png", broken, error));
    EXPECT_EQ(readFileBytes(folder / "keep.png"), (std::vector<uint8_t>{1, 2, 3}));
}

TEST(MediaFile, CropKeepsTheBoundingBoxOfNonZeroPixels) {
    Image image = Image::make(5, 4, PixelFormat::Paletted);
    image.pixels[1 * 5 + 2] = 7;
    image.pixels[2 * 5 + 3] = 9;
    // The only non-zero pixels are at (2, 1) and (3, 2), so the box is 2 x 2 with zeros in the
    // other corners.
    cropImage(image);
    EXPECT_EQ(image.width, 2u);
    EXPECT_EQ(image.height, 2u);
    EXPECT_EQ(image.pixels, (std::vector<uint8_t>{7, 0, 0, 9}));
    Image rgba = Image::make(3, 1, PixelFormat::Rgba);
    // Only the middle pixel has non-zero alpha; the outer ones have colour but alpha 0 and are
    // cropped away, so for RGBA it is the alpha that counts.
    rgba.pixels = {9, 9, 9, 0, 0, 0, 0, 5, 9, 9, 9, 0};
    cropImage(rgba);
    EXPECT_EQ(rgba.width, 1u);
    Image empty = Image::make(3, 2, PixelFormat::Greyscale);
    cropImage(empty);
    EXPECT_EQ(empty.width, 3u) << "an image without such a pixel is left alone";
}

} // namespace
} // namespace kel

namespace kel {
namespace {

// Writes each of the twelve test images to the media folder under the variable's path, and the BMP
// files also to the bmp folder, under names like "png-2"; without the variable the test is
// skipped.
TEST(FuzzSeeds, Images) {
    const char* root = std::getenv("KEL_WRITE_FUZZ_SEEDS");
    if (!root)
        GTEST_SKIP() << "KEL_WRITE_FUZZ_SEEDS is not set";
    // Both folders are created first, since writeImageFile is given paths inside them.
    for (const char* sub : {"/bmp/", "/media/"})
        std::filesystem::create_directories(std::string(root) + sub);
    for (PixelFormat format : kFormats)
        for (const char* ext : kExtensions) {
            const std::string name = std::string(ext) + "-" + std::to_string(int(format));
            std::string error;
            const Image image = colourImage(format);
            ASSERT_TRUE(
                writeImageFile(std::string(root) + "/media/" + name + "." + ext, image, error));
            if (std::string(ext) == "bmp") {
                ASSERT_TRUE(
                    writeImageFile(std::string(root) + "/bmp/" + name + ".bmp", image, error));
            }
        }
}

} // namespace
} // namespace kel
