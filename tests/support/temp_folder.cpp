#include "tests/support/temp_folder.h"

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <random>
#include <stdexcept>

namespace {

// The path of a name in the program's strings: its bytes on POSIX, its UTF-8 on Windows.
std::filesystem::path PathOf(std::string_view name) {
    return std::filesystem::path(std::u8string_view(reinterpret_cast<const char8_t*>(name.data()), name.size()));
}

// A path in the program's strings, as PathOf reads it.
std::string NameOf(const std::filesystem::path& path) {
    const std::u8string name = path.u8string();
    return std::string(reinterpret_cast<const char*>(name.data()), name.size());
}

}  // namespace

TempFolder::TempFolder() {
#ifdef _WIN32
    // No mkdtemp: a random name, made only if nothing stands there.
    std::random_device random;
    for (int attempt = 0; attempt < 100 && m_path.empty(); ++attempt) {
        const std::filesystem::path path = std::filesystem::temp_directory_path() /
                                           ("pictrim-test-" + std::to_string(random()));
        if (std::filesystem::create_directory(path)) m_path = path;
    }
    if (m_path.empty()) throw std::runtime_error("no temporary folder could be made");
#else
    std::string pattern = (std::filesystem::temp_directory_path() / "pictrim-test-XXXXXX").string();
    if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
    m_path = pattern;
#endif
}

std::string TempFolder::operator/(std::string_view relative) const { return NameOf(m_path / PathOf(relative)); }

// Errors go into a code that nobody reads, because a destructor must not throw.
TempFolder::~TempFolder() {
    std::error_code ignored;
    // Tests make folders unreadable on purpose; give the rights back so that all can go.
    for (auto it = std::filesystem::recursive_directory_iterator(
             m_path, std::filesystem::directory_options::skip_permission_denied, ignored);
         it != std::filesystem::recursive_directory_iterator(); it.increment(ignored)) {
        // The rights are added when a folder is visited, before the next step of the iterator
        // tries to enter it. Links are left out because permissions follows them and would change
        // a folder outside this one.
        if (it->is_directory(ignored) && !it->is_symlink(ignored))
            std::filesystem::permissions(it->path(), std::filesystem::perms::owner_all,
                                         std::filesystem::perm_options::add, ignored);
    }
    std::filesystem::remove_all(m_path, ignored);
}

void WriteFile(const std::filesystem::path& path, std::string_view bytes) {
    if (path.has_parent_path()) std::filesystem::create_directories(path.parent_path());
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    if (!out) throw std::runtime_error("cannot write " + path.string());
}

std::string ReadFile(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void MakeFolder(const std::filesystem::path& path) { std::filesystem::create_directories(path); }
