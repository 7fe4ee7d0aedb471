/*
 * Turns the raw bytes of a BMP or TGA file into tightly packed pixels in red-green-blue order,
 * touching neither files nor GL. Both decoders follow one path: check the header, prove that the
 * pixel bytes lie inside the buffer, copy them, then exchange blue and red in the copy. A failed
 * check returns at once with an error code and no pixels. TextureErrorMessage later turns that
 * code into the text and caption for the user. No state is kept between calls.
 */
#include "load/TextureDecode.h"

#include <cstring>

namespace {

// Sides beyond 16 bits cannot be uploaded (the upload takes 16-bit sizes).
constexpr int64_t MaxSide = 65535;

// Assembles the value byte by byte, low byte first, so neither the host's byte order nor the
// alignment of p matters: 0x20 0x03 gives 0x0320, or 800. The caller must have checked the length.
uint16_t U16(const uint8_t* p) { return uint16_t(p[0] | (p[1] << 8)); }
// Each byte is widened before its shift; as a plain int, a top byte of 0x80 or more would be
// shifted into the sign bit.
uint32_t U32(const uint8_t* p) { return uint32_t(p[0]) | (uint32_t(p[1]) << 8) | (uint32_t(p[2]) << 16) | (uint32_t(p[3]) << 24); }

DecodedTexture Failed(TextureError e)
{
    DecodedTexture t;
    t.Error = e;
    return t;
}

// The stride is the pixel size, 3 or 4 bytes. With 4 the alpha byte stays in place: 10 20 30 40
// becomes 30 20 10 40.
void SwapBytes02(uint8_t* pixels, size_t pixelCount, size_t stride)
{
    for (size_t i = 0; i < pixelCount; ++i) {
        uint8_t* p = pixels + i * stride;
        const uint8_t b = p[0];
        p[0] = p[2];
        p[2] = b;
    }
}

} // namespace

void SwapRedBlue(uint8_t* pixels, size_t pixelCount)
{
    SwapBytes02(pixels, pixelCount, 3);
}

DecodedTexture DecodeBitmap(const uint8_t* data, size_t size)
{
    constexpr size_t HeaderSize = 14 + 40;
    if (size < HeaderSize)
        return Failed(TextureError::BmpData);
    // Read as signed, so FF FF FF FF is -1 and fails the range check below instead of passing for
    // a huge size.
    const int64_t width = int32_t(U32(data + 18));
    const int64_t height = int32_t(U32(data + 22));
    const uint16_t bits = U16(data + 28);
    const uint32_t sizeField = U32(data + 34);
    const uint32_t coloursUsed = U32(data + 46);

    size_t pos = HeaderSize;
    // Comparing with the bytes left, not with pos + coloursUsed, avoids any overflow and keeps pos
    // within size for the later subtraction.
    if (coloursUsed > size - pos)
        return Failed(TextureError::BmpPalette);
    pos += coloursUsed;

    if (width <= 0 || height <= 0 || width > MaxSide || height > MaxSide)
        return Failed(TextureError::BmpData);
    // The range check above has to come first: it keeps this product positive and well inside 64
    // bits.
    const uint64_t dataSize = sizeField != 0 ? uint64_t(sizeField) : uint64_t(width * height * bits / 8);
    const uint64_t need = uint64_t(width) * uint64_t(height) * 3;
    // The copy below takes `need` bytes, so both tests matter. A 4 x 4 image at 8 bits with a zero
    // size field gives 16 bytes against a need of 48 and is refused.
    if (dataSize > size - pos || dataSize < need)
        return Failed(TextureError::BmpData);

    DecodedTexture t;
    t.Width = uint16_t(width);
    t.Height = uint16_t(height);
    t.Format = TextureFormat::RGB;
    t.Pixels.assign(data + pos, data + pos + need);
    SwapRedBlue(t.Pixels.data(), size_t(width * height));
    return t;
}

DecodedTexture DecodeTarga(const uint8_t* data, size_t size)
{
    constexpr size_t HeaderSize = 18;
    if (size < HeaderSize)
        return Failed(TextureError::TgaHeader);
    if (data[2] != 2)
        return Failed(TextureError::TgaCompressed);
    if (data[1] != 0)
        return Failed(TextureError::TgaColormapped);
    const uint32_t width = U16(data + 12);
    const uint32_t height = U16(data + 14);
    const uint8_t depth = data[16];
    if (depth != 24 && depth != 32)
        return Failed(TextureError::TgaDepth);
    const size_t bytesPerPixel = depth / 8;
    // Needs 64 bits: 65535 x 65535 x 4 is about 17 billion. Bytes after the pixel data are allowed
    // and ignored.
    const uint64_t dataSize = uint64_t(width) * height * bytesPerPixel;
    if (width == 0 || height == 0 || dataSize > size - HeaderSize)
        return Failed(TextureError::TgaData);

    DecodedTexture t;
    t.Width = uint16_t(width);
    t.Height = uint16_t(height);
    t.Format = depth == 32 ? TextureFormat::RGBA : TextureFormat::RGB;
    t.Pixels.assign(data + HeaderSize, data + HeaderSize + dataSize);
    SwapBytes02(t.Pixels.data(), size_t(width) * height, bytesPerPixel);
    return t;
}

TextureMessage TextureErrorMessage(TextureError error, const std::string& fileName, bool fromResource)
{
    const std::string quoted = "\"" + fileName + "\"";
    // Shared by the short-data errors of both formats when the source is a resource; errors about
    // the kind of image keep their own text.
    const TextureMessage resourceRead{"Unable to read from resource - " + fileName, "BMP Unit"};
    switch (error) {
    case TextureError::None:
        return {};
    case TextureError::BmpResourceMissing:
        return {"File not found in resource - " + fileName, "BMP Texture"};
    case TextureError::BmpOpen:
        return {"Error opening " + fileName, "BMP Unit"};
    case TextureError::BmpPalette:
        return fromResource ? resourceRead : TextureMessage{"Error reading palette", "BMP Unit"};
    case TextureError::BmpData:
        return fromResource ? resourceRead : TextureMessage{"Error reading bitmap data", "BMP Unit"};
    case TextureError::TgaResourceMissing:
        return {"File not found in resource - " + fileName, "TGA Texture"};
    case TextureError::TgaFileMissing:
        return {"File not found  - " + fileName, "TGA Texture"};
    case TextureError::TgaOpen:
        return {"Couldn't open file " + quoted + ".", "TGA File Error"};
    case TextureError::TgaHeader:
        return fromResource ? resourceRead : TextureMessage{"Couldn't read header of " + quoted + ".", "TGA File Error"};
    case TextureError::TgaCompressed:
        return {"Couldn't load " + quoted + ". Compressed TGA files not supported.", "TGA File Error"};
    case TextureError::TgaColormapped:
        return {"Couldn't load " + quoted + ". Colormapped TGA files not supported.", "TGA File Error"};
    case TextureError::TgaDepth:
        return {"Couldn't load " + quoted + ". Only 24 bit TGA files supported.", "TGA File Error"};
    case TextureError::TgaData:
        return fromResource ? resourceRead : TextureMessage{"Couldn't read file " + quoted + ".", "TGA File Error"};
    }
    return {};
}
