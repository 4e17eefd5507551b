#include "tests/support/peer_tools.h"

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <sstream>

namespace {

// Keeps a path with spaces or shell characters one argument, as long as it holds no single quote.
std::string Quoted(const std::filesystem::path& file) { return "'" + file.string() + "'"; }

// A binary PPM of 8-bit channels: "P6 width height 255" and the pixels.
std::optional<Picture> ParsePpm(const std::string& bytes) {
    std::istringstream header(bytes);
    std::string magic;
    int width = 0, height = 0, maximum = 0;
    if (!(header >> magic >> width >> height >> maximum) || magic != "P6" || maximum != 255 || width <= 0 ||
        height <= 0)
        return std::nullopt;
    const auto start = static_cast<std::size_t>(header.tellg()) + 1;
    const std::size_t count = static_cast<std::size_t>(width) * static_cast<std::size_t>(height);
    if (bytes.size() < start + 3 * count) return std::nullopt;
    Picture picture{width, height, {}};
    for (std::size_t i = 0; i < count; ++i) {
        const auto* pixel = reinterpret_cast<const std::uint8_t*>(bytes.data() + start + 3 * i);
        picture.pixels.push_back(Rgb{pixel[0], pixel[1], pixel[2]});
    }
    return picture;
}

std::string OutputOf(const std::string& command) {
    // pclose as the deleter waits for the command on each way out; its status is not looked at.
    std::unique_ptr<FILE, int (*)(FILE*)> pipe(popen(command.c_str(), "r"), pclose);
    if (!pipe) return "";
    std::string bytes;
    char buffer[65536];
    for (std::size_t got; (got = std::fread(buffer, 1, sizeof buffer, pipe.get())) > 0;) bytes.append(buffer, got);
    return bytes;
}

}  // namespace

std::optional<Picture> ReadWithImageMagick(const std::filesystem::path& file) {
    // The depth of 8 gives the maximum of 255 that ParsePpm insists on.
    return ParsePpm(OutputOf("convert " + Quoted(file) + " -alpha off -depth 8 ppm:- 2>/dev/null"));
}

std::vector<bool> VisiblePixelsWithImageMagick(const std::filesystem::path& file) {
    // The alpha channel as grey (all white without one), written as a colour picture.
    const std::optional<Picture> alpha = ParsePpm(
        OutputOf("convert " + Quoted(file) + " -alpha extract -depth 8 -type TrueColor ppm:- 2>/dev/null"));
    std::vector<bool> visible;
    if (alpha)
        for (const Rgb& pixel : alpha->pixels) visible.push_back(pixel.red != 0);
    return visible;
}

void WritePpm(const std::filesystem::path& file, const Picture& picture) {
    std::ofstream out(file, std::ios::binary);
    out << "P6\n" << picture.width << " " << picture.height << "\n255\n";
    for (const Rgb& pixel : picture.pixels)
        out.put(static_cast<char>(pixel.red)).put(static_cast<char>(pixel.green)).put(static_cast<char>(pixel.blue));
}

bool RunConvert(const std::string& arguments) {
    return std::system(("convert " + arguments + " 2>/dev/null").c_str()) == 0;
}

std::optional<Picture> ReadWithGraphicsMagick(const std::filesystem::path& file) {
    return ParsePpm(OutputOf("gm convert " + Quoted(file) + " -depth 8 ppm:- 2>/dev/null"));
}

bool RunGraphicsMagick(const std::string& arguments) {
    return std::system(("gm convert " + arguments + " 2>/dev/null").c_str()) == 0;
}

bool RunJava(const std::filesystem::path& source, const std::vector<std::filesystem::path>& arguments) {
    // Java decodes its arguments and the file names it meets in the encoding of the locale it
    // starts in: under C or none, a path with a letter outside ASCII in it turns into question
    // marks and is not found. Neither -Dsun.jnu.encoding nor -Dfile.encoding changes that, and an
    // ASCII copy of the source would mend its own path only, not the arguments'. C.UTF-8 is built
    // into glibc, so it is there on every system, whatever locales are installed.
    // Without its performance data the JVM leaves no hsperfdata_<user> folder in /tmp, which it
    // uses whatever TMPDIR says.
    std::string command = "LC_ALL=C.UTF-8 java -XX:-UsePerfData " + Quoted(source);
    for (const std::filesystem::path& argument : arguments) command += " " + Quoted(argument);
    return std::system((command + " >/dev/null").c_str()) == 0;
}

bool WriteJpegWithCjpeg(const Picture& picture, const std::filesystem::path& file) {
    std::filesystem::path source = file;
    source.replace_extension(".cjpeg-source.ppm");
    WritePpm(source, picture);
    const bool written =
        std::system(("cjpeg -quality 99 -outfile " + Quoted(file) + " " + Quoted(source) + " 2>/dev/null").c_str()) ==
        0;
    std::filesystem::remove(source);
    return written;
}
