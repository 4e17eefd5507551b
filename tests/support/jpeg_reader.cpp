#include "tests/support/jpeg_reader.h"

#include <csetjmp>
#include <cmath>
#include <cstdio>
#include <limits>
#include <memory>

#include <jpeglib.h>

static_assert(sizeof(Rgb) == 3, "a row of Rgb is a row of libjpeg samples");

namespace {

// libjpeg's own error handler ends the process; this one returns to the reader instead, so
// that a broken file fails one test.
struct ErrorReturn {
    // Must stay the first member: libjpeg hands back a pointer to it, which ReturnOnError casts to
    // the whole ErrorReturn to reach the jump target.
    jpeg_error_mgr manager;
    std::jmp_buf back;
};

void ReturnOnError(j_common_ptr info) { std::longjmp(reinterpret_cast<ErrorReturn*>(info->err)->back, 1); }

void IgnoreMessage(j_common_ptr) {}

struct FileCloser {
    void operator()(std::FILE* file) const { std::fclose(file); }
};

// Decodes into picture; false on any libjpeg error, a warning (a cut file) included. Kept apart
// from ReadJpegFile so that no object with a destructor lives across the setjmp.
bool Decode(std::FILE* file, Picture& picture) {
    jpeg_decompress_struct info{};
    ErrorReturn error{};
    info.err = jpeg_std_error(&error.manager);
    error.manager.error_exit = ReturnOnError;
    error.manager.output_message = IgnoreMessage;
    // Gives 0 when set and 1 when ReturnOnError jumps back. It must come before the first libjpeg
    // call that can fail, or the jump would have no valid target.
    if (setjmp(error.back) != 0) {
        jpeg_destroy_decompress(&info);
        return false;
    }
    jpeg_create_decompress(&info);
    jpeg_stdio_src(&info, file);
    jpeg_read_header(&info, TRUE);
    // Must stand between reading the header, which sets the default, and the start, which fixes
    // the output format.
    info.out_color_space = JCS_RGB;
    jpeg_start_decompress(&info);
    picture.width = static_cast<int>(info.output_width);
    picture.height = static_cast<int>(info.output_height);
    picture.pixels.resize(static_cast<std::size_t>(info.output_width) * info.output_height);
    // jpeg_read_scanlines advances output_scanline itself, which moves row on.
    while (info.output_scanline < info.output_height) {
        JSAMPROW row = reinterpret_cast<JSAMPROW>(&picture.pixels[info.output_scanline * info.output_width]);
        jpeg_read_scanlines(&info, &row, 1);
    }
    jpeg_finish_decompress(&info);
    // libjpeg fills in the missing part of a cut file and only counts a warning, so the count has
    // to be checked.
    const bool clean = error.manager.num_warnings == 0;
    jpeg_destroy_decompress(&info);
    return clean;
}

}  // namespace

std::optional<Picture> ReadJpegFile(const std::filesystem::path& fileName) {
    // The path's own characters: wide on Windows, where a char name is read in the ANSI code page.
#ifdef _WIN32
    std::unique_ptr<std::FILE, FileCloser> file(_wfopen(fileName.c_str(), L"rb"));
#else
    std::unique_ptr<std::FILE, FileCloser> file(std::fopen(fileName.c_str(), "rb"));
#endif
    if (!file) return std::nullopt;
    Picture picture;
    if (!Decode(file.get(), picture)) return std::nullopt;
    return picture;
}

double PeakSignalToNoise(const Picture& actual, const Picture& expected) {
    if (actual.width != expected.width || actual.height != expected.height) return 0;
    double squares = 0;
    for (std::size_t i = 0; i < actual.pixels.size(); ++i) {
        const Rgb a = actual.pixels[i], e = expected.pixels[i];
        for (double difference : {double(a.red) - e.red, double(a.green) - e.green, double(a.blue) - e.blue})
            squares += difference * difference;
    }
    // Equal pictures would otherwise divide by zero below.
    if (squares == 0) return std::numeric_limits<double>::infinity();
    const double meanSquare = squares / (3.0 * static_cast<double>(actual.pixels.size()));
    // When each channel is off by 1, the mean square is 1 and the result 10 * log10(65025), about
    // 48.1 dB.
    return 10.0 * std::log10(255.0 * 255.0 / meanSquare);
}

double JpegPsnr(const std::filesystem::path& fileName, const Picture& expected) {
    const std::optional<Picture> actual = ReadJpegFile(fileName);
    return actual ? PeakSignalToNoise(*actual, expected) : 0;
}
