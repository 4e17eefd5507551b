#include "export/export_plan.h"

#include <algorithm>

#include "services/files/file_size.h"
#include "services/files/folder_search.h"
#include "services/files/system_folders.h"
#include "services/files/text_services.h"
#include "services/image/bitmap_size.h"
#include "services/system/side_threads.h"
#include "services/system/work_thread.h"

namespace {

bool IsDotEntry(const std::string& name) { return name == "." || name == ".."; }

// Text and HTML files are told by their ending in any case: readme.TXT and INDEX.HTML are
// pages of the project as much as notes.txt is.
bool IsTextFileName(const std::string& name) {
    return EndsWithIgnoringCase(name, ".txt") || EndsWithIgnoringCase(name, ".html");
}

}  // namespace

std::size_t ExportPlan::PageCount() const {
    return static_cast<std::size_t>(std::max(textFileTable.Count() - textFileTable.FirstIndex(), 0));
}

std::size_t ExportPlan::BitmapCount() const {
    return static_cast<std::size_t>(std::max(bitmapTable.Count() - bitmapTable.FirstIndex(), 0));
}

std::string ExportPlan::ProjectFolder() const {
    return catalogue.startFolder + catalogue.projectsFolderName + catalogue.pathSeparator + selectedProjectName;
}

std::string ExportPlan::ExportFolder() const { return desktopFolder + catalogue.pathSeparator + selectedProjectName; }

// The first subfolder's name, "" when the project has none: the bitmaps of the project
// folder itself are converted then, and their JPEG files land in the export folder itself.
std::string ExportPlan::FirstSubfolder() const {
    const std::int32_t first = subfolderTable.FirstIndex();
    return subfolderTable.Count() > first ? subfolderTable[first] : std::string();
}

// A bitmap's name as the user knows it, relative to the project: "images/logo.bmp".
std::string ExportPlan::InFirstSubfolder(const std::string& name) const {
    const std::string first = FirstSubfolder();
    return first.empty() ? name : first + catalogue.pathSeparator + name;
}

// One folder search of the run, on the project search pattern, that fills the table with the
// entries it wants (asked with the entry attributes set). Done when the folder could be read,
// whether or not anything matched; else why not.
Outcome ExportPlan::CollectEntries(NameTable& table, std::size_t capacity,
                                   const std::function<bool(const std::string&)>& wanted) {
    table.Clear(capacity);
    Outcome search;
    catalogue.searchHandle = BeginFolderSearch(projectSearchPattern, &search);
    if (!catalogue.searchHandle) return search;
    do {
        catalogue.entryName = NextFolderEntry(catalogue.searchHandle, &catalogue.entryAttributes);
        if (!catalogue.entryName.empty() && wanted(catalogue.entryName)) table.Add(catalogue.entryName);
    } while (!catalogue.entryName.empty());
    EndFolderSearch(catalogue.searchHandle);
    return {};
}

// A project folder that cannot be read (removed or renamed since the list was made, or without
// permission) gives an export folder without its pages or folders, which must not pass for a
// finished copy. The first two searches both read it; it is named once.
void ExportPlan::RecordUnreadableProjectFolder(const Outcome& search) {
    if (search.Done() || projectFolderUnreadable) return;
    projectFolderUnreadable = true;
    report.Record("", "cannot read the project folder " + ProjectFolder() + ": " + search.Reason());
}

bool ExportPlan::EntryIsFolder() const { return (catalogue.entryAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0; }

void ExportPlan::CollectTextFiles() {
    projectSearchPattern = ProjectFolder() + catalogue.pathSeparator + "*.*";
    // A folder is never a text file: a subfolder named old.html is only recreated.
    RecordUnreadableProjectFolder(CollectEntries(textFileTable, TEXT_FILE_CAPACITY, [this](const std::string& name) {
        return !IsDotEntry(name) && !EntryIsFolder() && IsTextFileName(name);
    }));
}

// An entry whose kind cannot be told (a link to a drive that is not mounted) may stand for a
// folder: it keeps its place among the subfolders, so that no folder after it is taken for the
// first, but nothing is made of it, and it is named. One named like a page is named by its copy.
void ExportPlan::CollectSubfolders() {
    projectSearchPattern = ProjectFolder() + catalogue.pathSeparator + "*.*";
    RecordUnreadableProjectFolder(CollectEntries(subfolderTable, SUBFOLDER_CAPACITY, [this](const std::string& name) {
        if (IsDotEntry(name)) return false;
        if (EntryIsFolder()) return true;
        const Outcome kind = LastEntryKind(catalogue.searchHandle);
        if (kind.Done() || IsTextFileName(name)) return false;
        unreachableEntries.insert(name);
        report.Record(name, "cannot tell whether it is a file or a folder: " + kind.Reason());
        return true;
    }));
}

bool ExportPlan::Unreachable(const std::string& subfolder) const { return unreachableEntries.contains(subfolder); }

void ExportPlan::CollectBitmaps() {
    // Without a subfolder the piece is empty and the path holds "//", which reads as one "/".
    // A first subfolder whose kind cannot be told is named already; none of its bitmaps can be had.
    if (Unreachable(FirstSubfolder())) {
        bitmapTable.Clear();
        return;
    }
    projectSearchPattern = ProjectFolder() + catalogue.pathSeparator + FirstSubfolder() + catalogue.pathSeparator +
                           "*.bmp";
    // A folder named like a bitmap (photos.bmp) is a folder: it is left alone, as folders are
    // never text files.
    const Outcome search = CollectEntries(bitmapTable, BITMAP_CAPACITY,
                                          [this](const std::string&) { return !EntryIsFolder(); });
    // Without a subfolder the search read the project folder itself, already named when it failed.
    if (FirstSubfolder().empty())
        RecordUnreadableProjectFolder(search);
    else if (!search.Done())
        report.Record(FirstSubfolder() + catalogue.pathSeparator, "cannot read the folder: " + search.Reason());
}

// A fresh account, or one whose user-dirs.dirs names a desktop not made yet, has no desktop
// folder: it is made, with its parents, as the desktop's own set-up would. Without it nothing
// of the export can be written, which is said once rather than for every item.
bool ExportPlan::MakeDesktopFolder() {
    // A desktop that would be made inside the project is not: the export is refused there, as
    // one that leads into the project.
    if (PlaceOf(desktopFolder, ProjectFolder()) != FolderPlace::APART) return true;
    const Outcome made = CreateFolderWithParents(desktopFolder);
    if (!made.Done()) report.Record("", "cannot create the desktop folder " + desktopFolder + ": " + made.Reason());
    return made.Done();
}

// Nothing of the export may be written into the project: with a desktop folder named like the
// project that is a link to it (or a project folder that is a link to the desktop's copy), the
// export would rewrite the project's pages in place and put its JPEG files beside its bitmaps,
// for good. So before anything is written, the export folder and every subfolder copy that it
// would write into are followed through their links; when one is the project folder or lies
// inside it, nothing is written and the box says so. The files are written by replacing names
// in these folders, never through a link that stands under such a name, so the folders are all
// that need be looked at.
bool ExportPlan::StaysOutOfProject() {
    const auto refuse = [this](const std::string& item, const std::string& what, FolderPlace place) {
        const char* const how = place == FolderPlace::SAME ? " is the project folder "
                                                           : " lies inside the project folder ";
        report.Record(item,
                      "cannot export: " + what + how + ProjectFolder() + (place == FolderPlace::SAME ? " itself" : ""));
    };
    if (const FolderPlace place = PlaceOf(ExportFolder(), ProjectFolder()); place != FolderPlace::APART) {
        refuse("", "the export folder " + ExportFolder(), place);
        return false;
    }
    bool apart = true;
    for (std::int32_t i = subfolderTable.FirstIndex(); i < subfolderTable.Count(); ++i) {
        if (Unreachable(subfolderTable[i])) continue;
        const std::string copy = ExportFolder() + catalogue.pathSeparator + subfolderTable[i];
        if (const FolderPlace place = PlaceOf(copy, ProjectFolder()); place != FolderPlace::APART) {
            refuse(subfolderTable[i] + catalogue.pathSeparator, "its copy " + copy, place);
            apart = false;
        }
    }
    return apart;
}

// The whole run's files and what they weigh, for the progress: the pages by their size, the
// bitmaps by the pixels their headers state. Each file has a place of its own in pageBytes or
// bitmapPixels, whichever thread weighs it.
void ExportPlan::WeighFiles(int threads) {
    const std::int32_t firstPage = textFileTable.FirstIndex();
    const std::int32_t firstBitmap = bitmapTable.FirstIndex();
    const std::size_t pages = PageCount(), files = pages + BitmapCount();
    pageBytes.assign(pages, 0);
    bitmapPixels.assign(static_cast<std::size_t>(std::max(bitmapTable.Count(), 0)), 0);
    const auto weigh = [&](int, std::size_t file) {
        if (file < pages) {
            pageBytes[file] = FileByteCount(ProjectFolder() + catalogue.pathSeparator +
                                            textFileTable[firstPage + static_cast<std::int32_t>(file)]);
            return;
        }
        const std::int32_t bitmap = firstBitmap + static_cast<std::int32_t>(file - pages);
        bitmapPixels[static_cast<std::size_t>(bitmap)] = BitmapPixelCount(ProjectFolder() + catalogue.pathSeparator +
                                                                          FirstSubfolder() + catalogue.pathSeparator +
                                                                          bitmapTable[bitmap]);
    };
    SideThreads side;
    if (threads == 0 || side.Start(threads, files, weigh) == 0)
        for (std::size_t file = 0; file < files; ++file) weigh(0, file);
}
