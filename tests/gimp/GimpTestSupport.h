// What the tests of the GIMP plug-in share: a throw-away GIMP profile with
// the plug-in in its plug-in folder, the pictures the runs start from, PNG
// files read back as 8-bit RGBA, and findedges run on the same files.
#pragma once

#include "EncodedFiles.h"
#include "TestPictures.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>
#include <QString>
#include <array>
#include <cstdio>
#include <gtest/gtest.h>
#include <png.h>
#include <string>
#include <vector>

namespace gimp_test {

using Rgba = std::array<int, 4>;

// A PNG's pixels as 8-bit RGBA: grey widened, 16-bit samples cut to their
// high byte, opaque where the file has no alpha.
struct Pixels {
    int width = 0;
    int height = 0;
    std::vector<std::uint8_t> bytes;
    Rgba at(int x, int y) const {
        const std::uint8_t* p = bytes.data() + (std::size_t(y) * std::size_t(width) + x) * 4;
        return {p[0], p[1], p[2], p[3]};
    }
};

inline Pixels readPngFile(const QString& path) {
    Pixels pixels;
    std::FILE* file = std::fopen(path.toLocal8Bit().constData(), "rb");
    if (!file) return pixels;
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    if (setjmp(png_jmpbuf(png)) == 0) {
        png_init_io(png, file);
        png_read_info(png, info);
        png_set_expand(png);
        png_set_strip_16(png);
        png_set_gray_to_rgb(png);
        png_set_add_alpha(png, 0xFF, PNG_FILLER_AFTER);
        png_read_update_info(png, info);
        pixels.width = int(png_get_image_width(png, info));
        pixels.height = int(png_get_image_height(png, info));
        pixels.bytes.resize(std::size_t(pixels.width) * std::size_t(pixels.height) * 4);
        std::vector<png_bytep> rows;
        for (int y = 0; y < pixels.height; ++y)
            rows.push_back(pixels.bytes.data() + std::size_t(y) * std::size_t(pixels.width) * 4);
        png_read_image(png, rows.data());
    } else {
        pixels = {};
    }
    png_destroy_read_struct(&png, &info, nullptr);
    std::fclose(file);
    return pixels;
}

inline void writeFile(const QString& path, const QByteArray& bytes) {
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly)) << path.toStdString();
    ASSERT_EQ(file.write(bytes), bytes.size());
}

// The pictures the runs start from, made in folder: photo.png, alpha.png
// (transparent and half-transparent parts), grey.png, deep.png (16 bits),
// and the window program's stored sample, sample.bmp.
constexpr int Width = 83;
constexpr int Height = 61;

inline void writePictures(const QString& folder) {
    std::vector<std::uint16_t> rgb, rgba, grey, deep;
    for (int y = 0; y < Height; ++y)
        for (int x = 0; x < Width; ++x) {
            const test_pictures::Rgb c = test_pictures::photoLikeAt(x, y, Width, Height);
            // A fully transparent block, a half-transparent band, and alpha
            // rising across the rest.
            const int alpha = x >= 10 && x < 30 && y >= 10 && y < 25 ? 0
                              : y >= 40 && y < 46                    ? 128
                                                                     : 255 - (x * 255) / Width / 3;
            for (int i = 0; i < 3; ++i) {
                rgb.push_back(std::uint16_t(c[std::size_t(i)]));
                rgba.push_back(std::uint16_t(c[std::size_t(i)]));
                // Every 16-bit value an 8-bit one widened: GIMP and findedges
                // see the same 8-bit pixels.
                deep.push_back(std::uint16_t(c[std::size_t(i)] * 257));
            }
            rgba.push_back(std::uint16_t(alpha));
            grey.push_back(std::uint16_t((c[0] * 3 + c[1] * 5 + c[2] * 2) / 10));
        }
    const auto encoding = [](int colorType, int bitDepth) {
        encoded::PngEncoding e;
        e.colorType = colorType;
        e.bitDepth = bitDepth;
        return e;
    };
    writeFile(folder + "/photo.png",
              encoded::encodePng(Width, Height, rgb, encoding(PNG_COLOR_TYPE_RGB, 8)));
    writeFile(folder + "/alpha.png",
              encoded::encodePng(Width, Height, rgba, encoding(PNG_COLOR_TYPE_RGB_ALPHA, 8)));
    writeFile(folder + "/grey.png",
              encoded::encodePng(Width, Height, grey, encoding(PNG_COLOR_TYPE_GRAY, 8)));
    writeFile(folder + "/deep.png",
              encoded::encodePng(Width, Height, deep, encoding(PNG_COLOR_TYPE_RGB, 16)));
    QFile::copy(QStringLiteral(VFE_SOURCE_DIR "/resources/pictures/sample.bmp"),
                folder + "/sample.bmp");
}

inline std::string quoted(const QString& path) {
    return "\"" + path.toStdString() + "\"";
}

// Makes a GIMP profile in root that holds the plug-in, and the folders
// pictures (filled by writePictures()), results and expected.
inline void makeProfile(const QString& root) {
    for (const char* sub : {"pictures", "results", "expected"})
        ASSERT_TRUE(QDir(root).mkpath(sub));
    // GIMP scans GIMP/2.10/plug-ins/NAME/NAME of the profile.
    const QString plugIns = root + "/GIMP/2.10/plug-ins/velmora-find-edges-gimp";
    ASSERT_TRUE(QDir(root).mkpath(plugIns));
    ASSERT_TRUE(QFile::copy(QStringLiteral(PLUG_IN_BINARY), plugIns + "/velmora-find-edges-gimp"));
    writePictures(root + "/pictures");
}

// The environment of a GIMP that keeps to the profile in root.
inline QProcessEnvironment profileEnvironment(const QString& root) {
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    for (const char* name : {"XDG_CONFIG_HOME", "HOME", "XDG_CACHE_HOME", "XDG_DATA_HOME"})
        environment.insert(name, root);
    return environment;
}

// findedges at depth on input, written to output (a PNG), read back.
inline Pixels findEdges(const QString& input, const QString& output, int depth) {
    QProcess findedges;
    findedges.setProcessChannelMode(QProcess::ForwardedChannels);
    findedges.start(QStringLiteral(FINDEDGES_BINARY),
                    {"--depth", QString::number(depth), input, output});
    EXPECT_TRUE(findedges.waitForFinished(-1));
    EXPECT_EQ(findedges.exitCode(), 0);
    return readPngFile(output);
}

} // namespace gimp_test
