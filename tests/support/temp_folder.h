#pragma once
// A real folder under /tmp (the system's temporary folder) that lives as long as the object, with helpers to fill and read it.
#include <filesystem>
#include <string>
#include <string_view>

class TempFolder {
public:
    TempFolder();
    ~TempFolder();
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;

    const std::filesystem::path& Path() const { return m_path; }
    // The path of a name inside the folder, as the program's strings hold it: UTF-8 on Windows.
    std::string operator/(std::string_view relative) const;

private:
    std::filesystem::path m_path;
};

// Writes bytes to a file, making its parent folders.
void WriteFile(const std::filesystem::path& path, std::string_view bytes);
// The bytes of a file; "" when it cannot be read.
std::string ReadFile(const std::filesystem::path& path);
// Makes a folder and its parents.
void MakeFolder(const std::filesystem::path& path);
