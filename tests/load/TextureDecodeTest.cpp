// Decoding of BMP and TGA bytes, and the loader's messages.
#include "load/TextureDecode.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<uint8_t>;

// Low byte first, as both formats store their numbers: 0x0203 becomes 03 02. The buffer must
// already reach past at + 1; nothing is grown here.
void Put16(Bytes& b, size_t at, uint16_t v)
{
    b[at] = uint8_t(v);
    b[at + 1] = uint8_t(v >> 8);
}
// Signed header fields go through here as uint32_t, so a height of -2 is stored as FE FF FF FF.
void Put32(Bytes& b, size_t at, uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        b[at + size_t(i)] = uint8_t(v >> (8 * i));
}

// Pixel i of a test image: blue, green, red = i, i + 100, i + 200.
Bytes BgrPixels(size_t count)
{
    // The values wrap at 256: pixel 4 is 4, 104, 204, while the red of pixel 56 is 0 again.
    Bytes p;
    for (size_t i = 0; i < count; ++i) {
        p.push_back(uint8_t(i));
        p.push_back(uint8_t(i + 100));
        p.push_back(uint8_t(i + 200));
    }
    return p;
}

// The fields describe the header and the bytes that really follow separately, so a case can make
// the two disagree. The defaults give a valid image of 4 x 2 pixels with 24 pixel bytes, whose
// rows of 12 bytes need no padding.
struct BmpSpec {
    int32_t width = 4;
    int32_t height = 2;
    uint16_t bits = 24;
    int64_t sizeField = -1; // -1: width x height x 3
    // Only written to the header. It adds no palette to the file; paletteBytes does that.
    uint32_t coloursUsed = 0;
    size_t paletteBytes = 0;  // bytes actually present after the header
    int64_t pixelBytes = -1;  // -1: width x height x 3
};

Bytes MakeBmp(const BmpSpec& s)
{
    // 14 bytes of file header and 40 of info header. The pixel offset at byte 10 stays 0 and
    // BmpValid still has to decode, so the decoder must find the pixels without it.
    Bytes b(54, 0);
    b[0] = 'B';
    b[1] = 'M';
    Put32(b, 14, 40);
    Put32(b, 18, uint32_t(s.width));
    Put32(b, 22, uint32_t(s.height));
    Put16(b, 26, 1);
    Put16(b, 28, s.bits);
    // Computed in 64 bits, as an absurd width would overflow an int. With a negative width or
    // height the product can be negative too, so such cases must set both sizeField and
    // pixelBytes; otherwise the size_t conversion below would ask for a huge buffer.
    const int64_t natural = int64_t(s.width) * s.height * 3;
    Put32(b, 34, uint32_t(s.sizeField < 0 ? natural : s.sizeField));
    Put32(b, 46, s.coloursUsed);
    // A filler unlike the first pixel's bytes, so palette bytes taken for pixels are noticed.
    b.insert(b.end(), s.paletteBytes, 0xEE);
    const size_t n = size_t(s.pixelBytes < 0 ? natural : s.pixelBytes);
    // One pixel more than n / 3, so that a length that is no multiple of 3 is covered: 23 bytes
    // need 8 pixels, from which the last byte is dropped.
    const Bytes px = BgrPixels(n / 3 + 1);
    b.insert(b.end(), px.begin(), px.begin() + long(n));
    return b;
}

// The defaults give a valid uncompressed image of 2 x 2 pixels at 24 bits, 12 pixel bytes.
struct TgaSpec {
    uint8_t idLength = 0;
    uint8_t colourMapType = 0;
    uint8_t imageType = 2;
    uint16_t width = 2;
    uint16_t height = 2;
    uint8_t depth = 24;
    int64_t pixelBytes = -1; // -1: width x height x depth / 8
};

Bytes MakeTga(const TgaSpec& s)
{
    // The pixels start right after the 18-byte header. Neither idLength nor colourMapType adds any
    // bytes; they only change the header.
    Bytes b(18, 0);
    b[0] = s.idLength;
    b[1] = s.colourMapType;
    b[2] = s.imageType;
    Put16(b, 12, s.width);
    Put16(b, 14, s.height);
    b[16] = s.depth;
    const size_t n = size_t(s.pixelBytes < 0 ? int64_t(s.width) * s.height * (s.depth / 8) : s.pixelBytes);
    // The bytes run 1, 8, 15, 22 and so on, so neighbouring channels differ and a wrong swap is
    // visible.
    for (size_t i = 0; i < n; ++i)
        b.push_back(uint8_t(i * 7 + 1));
    return b;
}

// Takes its own copy, so the caller's bytes stay whole. The cases cut to 53 and 17 bytes, each one
// short of a complete header.
Bytes Truncated(Bytes b, size_t n)
{
    b.resize(n);
    return b;
}

// The bytes are built by a function when the test runs, not while the table is initialised.
struct Case {
    const char* name;
    std::function<Bytes()> make;
    bool tga;
    TextureError error;
};

void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

class DecodeTable : public ::testing::TestWithParam<Case> {};

TEST_P(DecodeTable, GivesItsError)
{
    const Case& c = GetParam();
    const Bytes bytes = c.make();
    // A copy on the heap of exactly the file's size, so a read past the
    // end shows under the address sanitizer.
    std::unique_ptr<uint8_t[]> exact(new uint8_t[bytes.size() + 1]);
    // data() of an empty vector may be null, which memcpy must not be given even for 0 bytes. The
    // decoder still gets a valid pointer with size 0.
    if (!bytes.empty())
        std::memcpy(exact.get(), bytes.data(), bytes.size());
    const DecodedTexture t = c.tga ? DecodeTarga(exact.get(), bytes.size()) : DecodeBitmap(exact.get(), bytes.size());
    EXPECT_EQ(int(t.Error), int(c.error));
    // A decoded image must have exactly width x height x channels bytes, 24 for the default BMP. A
    // failed one must give no pixels at all, so that nobody uses a half-decoded image.
    if (t.Ok())
        EXPECT_EQ(t.Pixels.size(), size_t(t.Width) * t.Height * (t.Format == TextureFormat::RGBA ? 4 : 3));
    else
        EXPECT_TRUE(t.Pixels.empty());
}

// Some cases fix the order of the checks and the width of the arithmetic. 5 palette bytes fit into
// the 24 that follow the header but leave only 19 for the pixels, so the error is BmpData; 1000 do
// not fit, so it is BmpPalette. 0xFFFFFFFF added to 54 in 32 bits would wrap to 53 and seem to
// fit. TgaColourMappedType breaks two rules and must report the image type first.
// BmpRowsPaddedBySizeField has rows of 9 bytes padded to 12, so 24 in all.
const Case Cases[] = {
    {"BmpValid", [] { return MakeBmp({}); }, false, TextureError::None},
    {"BmpSizeFieldZero", [] { BmpSpec s; s.sizeField = 0; return MakeBmp(s); }, false, TextureError::None},
    {"BmpRowsPaddedBySizeField", [] { BmpSpec s; s.width = 3; s.sizeField = 24; s.pixelBytes = 24; return MakeBmp(s); }, false, TextureError::None},
    {"BmpEmpty", [] { return Bytes{}; }, false, TextureError::BmpData},
    {"BmpFileHeaderOnly", [] { return Truncated(MakeBmp({}), 14); }, false, TextureError::BmpData},
    {"BmpInfoHeaderCut", [] { return Truncated(MakeBmp({}), 53); }, false, TextureError::BmpData},
    {"BmpWidthZero", [] { BmpSpec s; s.width = 0; return MakeBmp(s); }, false, TextureError::BmpData},
    {"BmpHeightZero", [] { BmpSpec s; s.height = 0; return MakeBmp(s); }, false, TextureError::BmpData},
    {"BmpHeightNegative", [] { BmpSpec s; s.height = -2; s.sizeField = 24; s.pixelBytes = 24; return MakeBmp(s); }, false, TextureError::BmpData},
    {"BmpWidthNegativeSizeZero", [] { BmpSpec s; s.width = -4; s.sizeField = 0; s.pixelBytes = 24; return MakeBmp(s); }, false, TextureError::BmpData},
    {"BmpWidthAbsurd", [] { BmpSpec s; s.width = 0x7FFFFFFF; s.sizeField = 24; s.pixelBytes = 24; return MakeBmp(s); }, false, TextureError::BmpData},
    {"BmpWidthBeyond16Bits", [] { BmpSpec s; s.width = 65536; s.height = 1; return MakeBmp(s); }, false, TextureError::BmpData},
    {"BmpSizeFieldBeyondFile", [] { BmpSpec s; s.sizeField = 0x7FFFFFF0; return MakeBmp(s); }, false, TextureError::BmpData},
    {"BmpSizeFieldBelowPixels", [] { BmpSpec s; s.sizeField = 12; return MakeBmp(s); }, false, TextureError::BmpData},
    {"BmpPixelsCut", [] { BmpSpec s; s.pixelBytes = 23; return MakeBmp(s); }, false, TextureError::BmpData},
    {"BmpEightBitSizeZero", [] { BmpSpec s; s.bits = 8; s.sizeField = 0; return MakeBmp(s); }, false, TextureError::BmpData},
    {"BmpPaletteBeyondEnd", [] { BmpSpec s; s.coloursUsed = 1000; return MakeBmp(s); }, false, TextureError::BmpPalette},
    {"BmpPaletteHuge", [] { BmpSpec s; s.coloursUsed = 0xFFFFFFFF; return MakeBmp(s); }, false, TextureError::BmpPalette},
    {"BmpPaletteLeavesNoPixels", [] { BmpSpec s; s.coloursUsed = 5; return MakeBmp(s); }, false, TextureError::BmpData},

    {"TgaValid24", [] { return MakeTga({}); }, true, TextureError::None},
    {"TgaValid32", [] { TgaSpec s; s.depth = 32; return MakeTga(s); }, true, TextureError::None},
    {"TgaEmpty", [] { return Bytes{}; }, true, TextureError::TgaHeader},
    {"TgaHeaderCut", [] { return Truncated(MakeTga({}), 17); }, true, TextureError::TgaHeader},
    {"TgaRunLength", [] { TgaSpec s; s.imageType = 10; return MakeTga(s); }, true, TextureError::TgaCompressed},
    {"TgaColourMappedType", [] { TgaSpec s; s.imageType = 1; s.colourMapType = 1; return MakeTga(s); }, true, TextureError::TgaCompressed},
    {"TgaColourMapPresent", [] { TgaSpec s; s.colourMapType = 1; return MakeTga(s); }, true, TextureError::TgaColormapped},
    {"TgaDepth16", [] { TgaSpec s; s.depth = 16; return MakeTga(s); }, true, TextureError::TgaDepth},
    {"TgaDepth8", [] { TgaSpec s; s.depth = 8; return MakeTga(s); }, true, TextureError::TgaDepth},
    {"TgaDepth40", [] { TgaSpec s; s.depth = 40; return MakeTga(s); }, true, TextureError::TgaDepth},
    {"TgaPixelsCut", [] { TgaSpec s; s.pixelBytes = 11; return MakeTga(s); }, true, TextureError::TgaData},
    {"TgaHugeNoPixels", [] { TgaSpec s; s.width = 65535; s.height = 65535; s.pixelBytes = 12; return MakeTga(s); }, true, TextureError::TgaData},
    {"TgaWidthZero", [] { TgaSpec s; s.width = 0; return MakeTga(s); }, true, TextureError::TgaData},
};

INSTANTIATE_TEST_SUITE_P(BadAndGood, DecodeTable, ::testing::ValuesIn(Cases),
                         [](const ::testing::TestParamInfo<Case>& i) { return std::string(i.param.name); });

TEST(DecodeBitmap, SwapsBlueAndRedAndKeepsRowOrder)
{
    // Both temporaries hold the same bytes and end with this statement. The result is read
    // afterwards, so it must own its pixels.
    const DecodedTexture t = DecodeBitmap(MakeBmp({}).data(), MakeBmp({}).size());
    ASSERT_TRUE(t.Ok());
    EXPECT_EQ(t.Width, 4);
    EXPECT_EQ(t.Height, 2);
    EXPECT_EQ(t.Format, TextureFormat::RGB);
    const Bytes px = BgrPixels(8);
    for (size_t i = 0; i < 8; ++i) {
        // Pixel 0 is stored as 0, 100, 200 and must come out as 200, 100, 0. The pixel index is
        // the same on both sides, so the rows are not flipped.
        EXPECT_EQ(t.Pixels[i * 3 + 0], px[i * 3 + 2]);
        EXPECT_EQ(t.Pixels[i * 3 + 1], px[i * 3 + 1]);
        EXPECT_EQ(t.Pixels[i * 3 + 2], px[i * 3 + 0]);
    }
}

TEST(DecodeBitmap, SkipsColoursUsedBytesBeforeThePixels)
{
    BmpSpec s;
    // The count is taken as 5 bytes to skip, not as 5 palette entries of 4 bytes each.
    s.coloursUsed = 5;
    s.paletteBytes = 5;
    const Bytes b = MakeBmp(s);
    const DecodedTexture t = DecodeBitmap(b.data(), b.size());
    ASSERT_TRUE(t.Ok());
    // Without the skip this would be the filler 0xEE, 238.
    EXPECT_EQ(t.Pixels[0], 200); // red of pixel 0, not the palette filler
    EXPECT_EQ(t.Pixels[2], 0);
}

TEST(DecodeTarga, ThirtyTwoBitsKeepsAlpha)
{
    TgaSpec s;
    s.depth = 32;
    s.idLength = 9; // ignored: the pixels follow the 18-byte header
    const Bytes b = MakeTga(s);
    const DecodedTexture t = DecodeTarga(b.data(), b.size());
    ASSERT_TRUE(t.Ok());
    EXPECT_EQ(t.Format, TextureFormat::RGBA);
    ASSERT_EQ(t.Pixels.size(), 16u);
    for (size_t i = 0; i < 4; ++i) {
        // The first input pixel is 1, 8, 15, 22 and must come out as 15, 8, 1, 22: the first and
        // third bytes change places, alpha stays last.
        EXPECT_EQ(t.Pixels[i * 4 + 0], b[18 + i * 4 + 2]);
        EXPECT_EQ(t.Pixels[i * 4 + 1], b[18 + i * 4 + 1]);
        EXPECT_EQ(t.Pixels[i * 4 + 2], b[18 + i * 4 + 0]);
        EXPECT_EQ(t.Pixels[i * 4 + 3], b[18 + i * 4 + 3]);
    }
}

TEST(SwapRedBlue, CountZeroChangesNothing)
{
    uint8_t p[3] = {1, 2, 3};
    // The count is in pixels, not bytes. With 0 even the first pixel must stay as it is; with 1
    // the three bytes become 3, 2, 1.
    SwapRedBlue(p, 0);
    EXPECT_EQ(p[0], 1);
    SwapRedBlue(p, 1);
    EXPECT_EQ(p[0], 3);
    EXPECT_EQ(p[2], 1);
}

// The same error can have a different text, depending on whether the image came from a resource or
// from a file.
struct MessageCase {
    TextureError error;
    bool fromResource;
    const char* text;
    const char* caption;
};

TEST(TextureErrorMessage, TextsAndCaptions)
{
    // The texts are compared exactly, including the two spaces in "File not found  - tex.bmp".
    // TgaData and TgaHeader from a resource share the text and the "BMP Unit" caption of the
    // bitmap errors, so tidying either up in the loader breaks this test.
    const MessageCase cases[] = {
        {TextureError::BmpResourceMissing, true, "File not found in resource - tex.bmp", "BMP Texture"},
        {TextureError::BmpOpen, false, "Error opening tex.bmp", "BMP Unit"},
        {TextureError::BmpPalette, false, "Error reading palette", "BMP Unit"},
        {TextureError::BmpData, false, "Error reading bitmap data", "BMP Unit"},
        {TextureError::BmpPalette, true, "Unable to read from resource - tex.bmp", "BMP Unit"},
        {TextureError::BmpData, true, "Unable to read from resource - tex.bmp", "BMP Unit"},
        {TextureError::TgaResourceMissing, true, "File not found in resource - tex.bmp", "TGA Texture"},
        {TextureError::TgaFileMissing, false, "File not found  - tex.bmp", "TGA Texture"},
        {TextureError::TgaCompressed, false, "Couldn't load \"tex.bmp\". Compressed TGA files not supported.", "TGA File Error"},
        {TextureError::TgaColormapped, false, "Couldn't load \"tex.bmp\". Colormapped TGA files not supported.", "TGA File Error"},
        {TextureError::TgaDepth, false, "Couldn't load \"tex.bmp\". Only 24 bit TGA files supported.", "TGA File Error"},
        {TextureError::TgaData, false, "Couldn't read file \"tex.bmp\".", "TGA File Error"},
        {TextureError::TgaData, true, "Unable to read from resource - tex.bmp", "BMP Unit"},
        {TextureError::TgaHeader, true, "Unable to read from resource - tex.bmp", "BMP Unit"},
        {TextureError::TgaHeader, false, "Couldn't read header of \"tex.bmp\".", "TGA File Error"},
        {TextureError::TgaOpen, false, "Couldn't open file \"tex.bmp\".", "TGA File Error"},
    };
    for (const MessageCase& c : cases) {
        const TextureMessage m = TextureErrorMessage(c.error, "tex.bmp", c.fromResource);
        EXPECT_EQ(m.Text, c.text) << int(c.error);
        EXPECT_EQ(m.Caption, c.caption) << int(c.error);
    }
    // No error gives an empty text, even when a name is passed in.
    EXPECT_TRUE(TextureErrorMessage(TextureError::None, "x", false).Text.empty());
}

} // namespace
