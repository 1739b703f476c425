/* Pictures for bench/findedges_memory.sh, written to standard output a row
 * at a time, so that a picture of any size costs the generator a row:
 *
 *   make_pictures sky W H [flip]   24-bit bitmap of a landscape photo whose
 *                                  bright sky, with near-white clouds that
 *                                  touch the top row, fills the upper half;
 *                                  "flip" stores it upside down
 *   make_pictures grey W H V       8-bit PGM, every pixel V (for cjpeg)
 *   make_pictures tall H V         62-byte 1-bit bitmap 1 x H whose rows
 *                                  are not in the file, palette entry 0 grey V
 *   make_pictures panorama png|tif grey|rgb W
 *                                  a valid PNG or Deflate TIFF of one row W
 *                                  wide, grey or colour: a row across the
 *                                  sky picture's ground, over and over
 *
 * Everything is deterministic: the same arguments give the same bytes.
 */
#include <math.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <zlib.h>

static void put16(unsigned char* p, uint32_t v) {
    p[0] = (unsigned char)v;
    p[1] = (unsigned char)(v >> 8);
}

static void put32(unsigned char* p, uint32_t v) {
    for (int i = 0; i < 4; i++)
        p[i] = (unsigned char)(v >> (8 * i));
}

/* Sensor noise of a position: the same wherever the row is made. */
static int noiseAt(uint32_t x, uint32_t y) {
    const uint32_t h = (x * 73856093u) ^ (y * 19349663u);
    return (int)((h ^ (h >> 13)) % 5) - 2;
}

/* The next of a fixed sequence of numbers from 0 to 1. */
static double nextRandom(void) {
    static uint32_t state = 12345;
    state = state * 1103515245u + 12345u;
    return (state >> 8) % 1000 / 1000.0;
}

static int clamp(double v) {
    return v < 0 ? 0 : v > 255 ? 255 : (int)v;
}

/* Clouds: ellipses whose centres lie about the top row. */
enum { Clouds = 24 };
static double cloudX[Clouds], cloudY[Clouds], cloudRx[Clouds], cloudRy[Clouds];

static void makeClouds(int w, int h) {
    for (int i = 0; i < Clouds; i++) {
        cloudX[i] = nextRandom() * w;
        cloudY[i] = (nextRandom() * 0.07 - 0.02) * h;
        cloudRx[i] = (0.02 + nextRandom() * 0.05) * w;
        cloudRy[i] = (0.015 + nextRandom() * 0.035) * h;
    }
}

/* The colour of (x, y) of a w x h picture, top row 0. */
static void skyPixel(int x, int y, int w, int h, unsigned char rgb[3]) {
    const double u = (double)x / w, v = (double)y / h;
    const int noise = noiseAt((uint32_t)x, (uint32_t)y);
    const double horizon = 0.55 + 0.05 * sin(u * 7.0) + 0.02 * sin(u * 31.0 + 1.0);
    double r, g, b;
    if (v < horizon) {
        const double t = v / horizon;
        r = 110 + 90 * t;
        g = 160 + 60 * t;
        b = 230 + 15 * t;
        for (int i = 0; i < Clouds; i++) {
            const double dx = (x - cloudX[i]) / cloudRx[i], dy = (y - cloudY[i]) / cloudRy[i];
            const double d = dx * dx + dy * dy;
            if (d < 1) {
                /* Near white, a little shaded towards the cloud's edge. */
                const double shade = 8 * d;
                r = 248 - shade;
                g = 248 - shade;
                b = 251 - shade / 2;
                break;
            }
        }
    } else {
        const double t = (v - horizon) / (1 - horizon);
        r = 70 + 40 * t + 10 * sin(u * 40.0);
        g = 110 + 30 * t;
        b = 50 + 20 * t;
        /* Houses: hard-edged blocks on the ground. */
        if (((x / 300) % 5 == 1) && v > horizon + 0.03 && v < horizon + 0.12) {
            r = 180;
            g = 60;
            b = 40;
        }
    }
    rgb[0] = (unsigned char)clamp(r + noise);
    rgb[1] = (unsigned char)clamp(g + noise);
    rgb[2] = (unsigned char)clamp(b + noise);
}

static int bitmapHeader(int w, int h, int bits, int colours, unsigned char* out) {
    const uint32_t stride = (uint32_t)(((uint64_t)w * bits + 31) / 32 * 4);
    const uint32_t offset = 54 + 4 * colours;
    memset(out, 0, offset);
    out[0] = 'B';
    out[1] = 'M';
    put32(out + 2, (uint32_t)(offset + (uint64_t)stride * h));
    put32(out + 10, offset);
    put32(out + 14, 40);
    put32(out + 18, (uint32_t)w);
    put32(out + 22, (uint32_t)h);
    put16(out + 26, 1);
    put16(out + 28, (uint32_t)bits);
    put32(out + 46, (uint32_t)colours);
    return (int)offset;
}

static int sky(int w, int h, int flip) {
    unsigned char header[54];
    fwrite(header, 1, (size_t)bitmapHeader(w, h, 24, 0, header), stdout);
    makeClouds(w, h);
    const size_t stride = ((size_t)w * 3 + 3) & ~(size_t)3;
    unsigned char* row = calloc(stride, 1);
    if (!row) return 1;
    /* A bitmap is stored bottom row first. */
    for (int fileRow = 0; fileRow < h; fileRow++) {
        const int y = flip ? fileRow : h - 1 - fileRow;
        for (int x = 0; x < w; x++) {
            unsigned char rgb[3];
            skyPixel(x, y, w, h, rgb);
            row[3 * x] = rgb[2];
            row[3 * x + 1] = rgb[1];
            row[3 * x + 2] = rgb[0];
        }
        fwrite(row, 1, stride, stdout);
    }
    free(row);
    return 0;
}

static int grey(int w, int h, int value) {
    printf("P5\n%d %d\n255\n", w, h);
    unsigned char* row = malloc((size_t)w);
    if (!row) return 1;
    memset(row, value, (size_t)w);
    for (int y = 0; y < h; y++)
        fwrite(row, 1, (size_t)w, stdout);
    free(row);
    return 0;
}

static int tall(int h, int value) {
    unsigned char header[62];
    bitmapHeader(1, h, 1, 2, header);
    header[54] = header[55] = header[56] = (unsigned char)value;
    put32(header + 2, 62); /* the file ends after its palette */
    fwrite(header, 1, 62, stdout);
    return 0;
}

static void putBig32(unsigned char* p, uint32_t v) {
    for (int i = 0; i < 4; i++)
        p[i] = (unsigned char)(v >> (24 - 8 * i));
}

/* Deflates a row of w pixels of `channels` bytes each into a buffer of its
 * own, PNG's filter byte first where asked; its size in *size. */
static unsigned char* panoramaStream(int w, int channels, int filterByte, size_t* size) {
    enum { Round = 6000 };
    unsigned char round[3 * Round];
    makeClouds(Round, 4000);
    for (int x = 0; x < Round; x++) {
        unsigned char rgb[3];
        skyPixel(x, 2600, Round, 4000, rgb);
        if (channels == 1)
            round[x] = rgb[1];
        else
            memcpy(round + 3 * x, rgb, 3);
    }
    z_stream z;
    memset(&z, 0, sizeof z);
    if (deflateInit(&z, 9) != Z_OK) return NULL;
    size_t capacity = 1 << 20, used = 0;
    unsigned char* out = malloc(capacity);
    const unsigned char filter = 0;
    for (long x = -filterByte; out;) {
        /* The next piece of the row, then the stream's end. */
        const int last = x >= w;
        if (!last) {
            const long n = x < 0 ? 1 : (w - x < Round ? w - x : Round - x % Round);
            z.next_in = x < 0 ? (unsigned char*)&filter : round + channels * (x % Round);
            z.avail_in = (uInt)(x < 0 ? 1 : n * channels);
            x += n;
        }
        int result;
        do {
            if (capacity - used < 65536) {
                unsigned char* more = realloc(out, capacity *= 2);
                if (!more) free(out);
                out = more;
                if (!out) break;
            }
            z.next_out = out + used;
            z.avail_out = (uInt)(capacity - used);
            result = deflate(&z, last ? Z_FINISH : Z_NO_FLUSH);
            used = capacity - z.avail_out;
        } while (z.avail_in > 0 || (last && result != Z_STREAM_END));
        if (last) break;
    }
    deflateEnd(&z);
    *size = used;
    return out;
}

static void pngChunk(const char* type, const unsigned char* data, uint32_t size) {
    unsigned char head[8];
    putBig32(head, size);
    memcpy(head + 4, type, 4);
    uLong crc = crc32(0, (const Bytef*)type, 4);
    crc = crc32(crc, data, size);
    unsigned char tail[4];
    putBig32(tail, (uint32_t)crc);
    fwrite(head, 1, 8, stdout);
    fwrite(data, 1, size, stdout);
    fwrite(tail, 1, 4, stdout);
}

static int panorama(const char* format, int channels, int w) {
    const int png = strcmp(format, "png") == 0;
    size_t size = 0;
    unsigned char* stream = panoramaStream(w, channels, png, &size);
    if (!stream) return 1;
    if (png) {
        unsigned char header[13] = {0};
        putBig32(header, (uint32_t)w);
        putBig32(header + 4, 1);
        header[8] = 8;
        header[9] = channels == 1 ? 0 : 2;
        fwrite("\x89PNG\r\n\x1a\n", 1, 8, stdout);
        pngChunk("IHDR", header, 13);
        pngChunk("IDAT", stream, (uint32_t)size);
        pngChunk("IEND", header, 0);
    } else {
        /* Header, the strip, then its directory and the bits per sample. */
        enum { Entries = 9 };
        const uint32_t directory = 8 + (uint32_t)size + (size & 1);
        const uint32_t bits = directory + 2 + 12 * Entries + 4;
        const uint32_t fields[Entries][4] = {{256, 4, 1, (uint32_t)w},
                                             {257, 4, 1, 1},
                                             {258, 3, (uint32_t)channels, channels == 1 ? 8 : bits},
                                             {259, 3, 1, 8},
                                             {262, 3, 1, channels == 1 ? 1 : 2},
                                             {273, 4, 1, 8},
                                             {277, 3, 1, (uint32_t)channels},
                                             {278, 4, 1, 1},
                                             {279, 4, 1, (uint32_t)size}};
        unsigned char head[8] = {'I', 'I', 42, 0};
        put32(head + 4, directory);
        fwrite(head, 1, 8, stdout);
        fwrite(stream, 1, size, stdout);
        if (size & 1) fputc(0, stdout);
        unsigned char entries[2 + 12 * Entries + 4 + 6] = {0};
        put16(entries, Entries);
        for (int i = 0; i < Entries; i++) {
            unsigned char* e = entries + 2 + 12 * i;
            put16(e, fields[i][0]);
            put16(e + 2, fields[i][1]);
            put32(e + 4, fields[i][2]);
            if (fields[i][1] == 3 && fields[i][2] == 1)
                put16(e + 8, fields[i][3]);
            else
                put32(e + 8, fields[i][3]);
        }
        unsigned char* eights = entries + 2 + 12 * Entries + 4;
        put16(eights, 8), put16(eights + 2, 8), put16(eights + 4, 8);
        fwrite(entries, 1, sizeof entries - (channels == 1 ? 6 : 0), stdout);
    }
    free(stream);
    return 0;
}

int main(int argc, char** argv) {
    if (argc >= 4 && strcmp(argv[1], "sky") == 0)
        return sky(atoi(argv[2]), atoi(argv[3]), argc > 4 && strcmp(argv[4], "flip") == 0);
    if (argc == 5 && strcmp(argv[1], "grey") == 0)
        return grey(atoi(argv[2]), atoi(argv[3]), atoi(argv[4]));
    if (argc == 4 && strcmp(argv[1], "tall") == 0) return tall(atoi(argv[2]), atoi(argv[3]));
    if (argc == 5 && strcmp(argv[1], "panorama") == 0)
        return panorama(argv[2], strcmp(argv[3], "grey") == 0 ? 1 : 3, atoi(argv[4]));
    fprintf(stderr,
            "usage: %s sky W H [flip] | grey W H V | tall H V | panorama png|tif grey|rgb W\n",
            argv[0]);
    return 2;
}
