// Decoding of the texture files (uncompressed 24-bit BMP, uncompressed
// true-colour TGA) from their bytes to pixels, without any GL or toolkit.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

enum class TextureFormat { RGB, RGBA };

// Why a texture could not be made.  The source errors (Open, Missing) come
// from the file or resource layer, the others from the decoders.
enum class TextureError {
    None,
    BmpResourceMissing, // "File not found in resource - "
    BmpOpen,            // "Error opening "
    BmpPalette,         // fewer bytes than the colours-used count
    BmpData,            // short header, bad size, fewer bytes than the pixels need
    TgaResourceMissing, // "File not found in resource - "
    TgaFileMissing,     // "File not found  - "
    TgaOpen,            // exists but cannot be opened
    TgaHeader,          // fewer than 18 header bytes
    TgaCompressed,      // image type not 2
    TgaColormapped,     // colour-map type not 0
    TgaDepth,           // depth other than 24 or 32
    TgaData,            // fewer pixel bytes than the size needs, or an empty image
};

struct DecodedTexture {
    TextureError Error = TextureError::None;
    uint16_t Width = 0;
    uint16_t Height = 0;
    TextureFormat Format = TextureFormat::RGB;
    // Rows bottom-up, red-green-blue(-alpha), exactly Width x Height pixels.
    std::vector<uint8_t> Pixels;
    bool Ok() const { return Error == TextureError::None; }
};

// A BMP file's bytes: the 14-byte file header, the information header
// read as 40 bytes, "colours used" bytes skipped, then the pixel data
// (size field, or width x height x bits / 8 when it is 0), taken as
// tightly packed 3-byte rows.
DecodedTexture DecodeBitmap(const uint8_t* data, size_t size);

// A TGA file's bytes: the 18-byte header, then the pixel data right after
// it; type 2 only, no colour map, depth 24 (RGB) or 32 (RGBA).
DecodedTexture DecodeTarga(const uint8_t* data, size_t size);

// Exchanges byte 0 and byte 2 of each 3-byte pixel.
void SwapRedBlue(uint8_t* pixels, size_t pixelCount);

struct TextureMessage {
    std::string Text;
    std::string Caption;
};

// The message box text and caption for an error while reading `fileName`
// from a file or from the embedded resources.
TextureMessage TextureErrorMessage(TextureError error, const std::string& fileName, bool fromResource);
