#pragma once
// What an export run is to do: the project's pages, subfolders and bitmaps as three name tables,
// the folders they come from and go to, and the checks made before anything is written (the
// desktop folder there, the export kept out of the project). Filled on the run's thread before
// its work starts, and only read once the work has started.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <unordered_set>
#include <vector>

#include "export/export_report.h"
#include "export/name_table.h"
#include "export/path_catalogue.h"
#include "services/outcome.h"

struct ExportPlan {
    // Set elsewhere and read here: the path pieces and the folder-search variables, the project,
    // and the report that names what cannot be exported.
    PathCatalogue& catalogue;
    const std::string& selectedProjectName;
    ExportReport& report;

    std::string projectSearchPattern;
    NameTable textFileTable{0};  // names at 0 .. Count() - 1
    NameTable subfolderTable{1};  // names at 1 .. Count() - 1
    NameTable bitmapTable{1};  // names at 1 .. Count() - 1
    std::string desktopFolder;
    bool projectFolderUnreadable = false;  // recorded once, however many searches it fails
    // Entries of the project folder whose kind could not be told (broken links), kept in the
    // subfolder table in their place and named; nothing is made of them.
    std::unordered_set<std::string> unreachableEntries;
    // What the files weigh for the progress: by page (from the first), the bytes; by bitmap table
    // index, the pixels that the headers state.
    std::vector<std::uint64_t> pageBytes;
    std::vector<std::uint64_t> bitmapPixels;

    // The three searches of the project folder, in this order: the pages, the subfolders, the
    // bitmaps of the first subfolder.
    void CollectTextFiles();
    void CollectSubfolders();
    void CollectBitmaps();
    // The desktop folder found and made when missing: false, and recorded, when it cannot be.
    bool MakeDesktopFolder();
    // False, and recorded, when the export folder or a subfolder copy would lead into the project.
    bool StaysOutOfProject();
    // Weighs every page and bitmap, by as many threads as given (0: on this one).
    void WeighFiles(int threads);

    std::size_t PageCount() const;
    std::size_t BitmapCount() const;
    std::string ProjectFolder() const;
    std::string ExportFolder() const;
    // The first subfolder's name, "" when the project has none.
    std::string FirstSubfolder() const;
    // A bitmap's name as the user knows it, relative to the project: "images/logo.bmp".
    std::string InFirstSubfolder(const std::string& name) const;
    // A subfolder entry whose kind could not be told: nothing is made of it.
    bool Unreachable(const std::string& subfolder) const;

    static constexpr std::size_t TEXT_FILE_CAPACITY = 600;
    static constexpr std::size_t SUBFOLDER_CAPACITY = 510;
    static constexpr std::size_t BITMAP_CAPACITY = 1201;

private:
    Outcome CollectEntries(NameTable& table, std::size_t capacity,
                           const std::function<bool(const std::string&)>& wanted);
    void RecordUnreadableProjectFolder(const Outcome& search);
    bool EntryIsFolder() const;
};
