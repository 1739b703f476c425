// The headers of a Windows bitmap file: their layout, for the writer and
// the reader, and the headers as the reader takes them.
#pragma once

#include <array>
#include <cstdint>
#include <limits>

class InputCursor;

namespace bmp_headers {

// Where each field lies, in bytes from the file's start: the 14-byte file
// header, then the information header (a 40-byte BITMAPINFOHEADER; the
// 12-byte BITMAPCOREHEADER of OS/2 files holds width, height, planes and
// bits from Width on, 16 bits each).
// All are little-endian.
namespace at {
inline constexpr std::uint32_t Signature = 0;        // "BM"
inline constexpr std::uint32_t FileSize = 2;         // 32 bits; often wrong, never needed
inline constexpr std::uint32_t Reserved = 6;         // two of 16 bits
inline constexpr std::uint32_t PixelOffset = 10;     // 32 bits
inline constexpr std::uint32_t HeaderSize = 14;      // 32 bits: where the information header starts
inline constexpr std::uint32_t Width = 18;           // 32 bits, signed
inline constexpr std::uint32_t Height = 22;          // 32 bits, signed: negative for top-down
inline constexpr std::uint32_t Planes = 26;          // 16 bits, always 1
inline constexpr std::uint32_t BitsPerPixel = 28;    // 16 bits
inline constexpr std::uint32_t Compression = 30;     // 32 bits: BiRgb and the others below
inline constexpr std::uint32_t ImageSize = 34;       // 32 bits; 0 is allowed uncompressed
inline constexpr std::uint32_t XPixelsPerMeter = 38; // 32 bits, signed
inline constexpr std::uint32_t YPixelsPerMeter = 42; // 32 bits, signed
inline constexpr std::uint32_t ColorsUsed = 46;      // 32 bits
inline constexpr std::uint32_t ColorsImportant = 50; // 32 bits
inline constexpr std::uint32_t InfoHeaderEnd = 54;
} // namespace at

inline constexpr std::uint32_t BiRgb = 0;
inline constexpr std::uint32_t BiRle8 = 1;
inline constexpr std::uint32_t BiRle4 = 2;
inline constexpr std::uint32_t BiBitfields = 3;

inline constexpr std::uint32_t CoreHeaderBytes = 12;
inline constexpr std::uint32_t InfoHeaderBytes = 40;
inline constexpr std::uint32_t InfoHeaderWithMasksBytes = 52; // V2 and later carry the masks inside
// The file header and an information header: where a 24-bit file's pixels
// start.
inline constexpr std::uint32_t FileAndInfoHeaderBytes = at::InfoHeaderEnd;
static_assert(at::InfoHeaderEnd == at::HeaderSize + InfoHeaderBytes);

struct BmpHeader {
    std::uint32_t pixelOffset = 0; // from the start of the file
    bool core = false;
    int width = 0;
    int height = 0; // always positive; topDown holds the sign
    bool topDown = false;
    int bitsPerPixel = 0;
    std::uint32_t compression = BiRgb;
    std::uint32_t colorsUsed = 0;
    std::array<std::uint32_t, 3> masks{}; // red, green, blue
};

// Reads the file and information headers and the masks, from the "BM" on,
// and checks them. Throws Error: "Bitmap image is not valid", "Stream read
// error".
BmpHeader readHeaders(InputCursor& in);

} // namespace bmp_headers
