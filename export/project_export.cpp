#include "export/project_export.h"

#include <cstdio>
#include <unordered_map>

#include "services/folder_search.h"
#include "services/replacing_file.h"
#include "services/system_folders.h"
#include "services/text_file.h"
#include "services/text_services.h"

namespace {

const char* const FINISHED_CAPTION = "---Folder on Deskstop!--";
const char* const INCOMPLETE_CAPTION = "Pictrim: the export is incomplete";

bool IsDotEntry(const std::string& name) { return name == "." || name == ".."; }

// Text and HTML files are told by their ending in any case: readme.TXT and INDEX.HTML are
// pages of the project as much as notes.txt is.
bool IsTextFileName(const std::string& name) {
    return EndsWithIgnoringCase(name, ".txt") || EndsWithIgnoringCase(name, ".html");
}

}  // namespace

std::string ProjectExport::ProjectFolder() const {
    return catalogue.startFolder + catalogue.projectsFolderName + catalogue.pathSeparator + selectedProjectName;
}

std::string ProjectExport::ExportFolder() const {
    return desktopFolder + catalogue.pathSeparator + selectedProjectName;
}

// The first subfolder's name, "" when the project has none: the bitmaps of the project
// folder itself are converted then, and their JPEG files land in the export folder itself.
std::string ProjectExport::FirstSubfolder() const { return subfolderCount > 1 ? subfolderTable[1] : std::string(); }

// A bitmap's name as the user knows it, relative to the project: "images/logo.bmp".
std::string ProjectExport::InFirstSubfolder(const std::string& name) const {
    const std::string first = FirstSubfolder();
    return first.empty() ? name : first + catalogue.pathSeparator + name;
}

void ProjectExport::ExportProject() {
    if (selectedProjectName.empty()) return;
    report.Clear();
    projectFolderUnreadable = false;
    catalogue.startFolder = getStartFolder();
    CollectTextFiles();
    CollectSubfolders();
    CollectBitmaps();
    CreateFolders();
    RemoveLeftovers();
    CopyTextFiles();
    ConvertBitmaps();
    // "Finished!" only for a copy that holds everything; anything less has its own caption,
    // and every item that is missing is named, in the box and on standard error.
    if (report.Complete()) {
        showMessageDialog(&mainWindow, report.MessageText(), FINISHED_CAPTION, 0);
    } else {
        writeErrorOutput(report.MessageText());
        showMessageDialog(&mainWindow, report.MessageText(), INCOMPLETE_CAPTION, 0);
    }
    runFlag = 0;
}

void ProjectExport::WriteToStandardError(const std::string& text) {
    std::string lines;
    std::size_t start = 0;
    while (start <= text.size()) {
        std::size_t end = text.find('\n', start);
        if (end == std::string::npos) end = text.size();
        lines += "pictrim: " + text.substr(start, end - start) + "\n";
        start = end + 1;
    }
    std::fputs(lines.c_str(), stderr);
    std::fflush(stderr);
}

// One folder search of the run, on the project search pattern: every entry it yields goes to
// take, with the entry attributes set when withAttributes is true. 0 when the folder could be
// read, whether or not anything matched; else the errno of why not.
int ProjectExport::SearchEntries(bool withAttributes, const std::function<void(const std::string&)>& take) {
    int error = 0;
    catalogue.searchHandle = BeginFolderSearch(projectSearchPattern, &error);
    if (!catalogue.searchHandle) return error;
    do {
        catalogue.entryName =
            NextFolderEntry(catalogue.searchHandle, withAttributes ? &catalogue.entryAttributes : nullptr);
        if (!catalogue.entryName.empty()) take(catalogue.entryName);
    } while (!catalogue.entryName.empty());
    EndFolderSearch(catalogue.searchHandle);
    return 0;
}

// A project folder that cannot be read (removed or renamed since the list was made, or without
// permission) gives an export folder without its pages or folders, which must not pass for a
// finished copy. The first two searches both read it; it is named once.
void ProjectExport::RecordUnreadableProjectFolder(int error) {
    if (error == 0 || projectFolderUnreadable) return;
    projectFolderUnreadable = true;
    report.Record("", "cannot read the project folder " + ProjectFolder() + ": " + DescribeFileError(error));
}

bool ProjectExport::EntryIsFolder() const { return (catalogue.entryAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0; }

void ProjectExport::CollectTextFiles() {
    textFileTable.clear();
    textFileTable.reserve(TEXT_FILE_CAPACITY);
    textFileCount = 0;
    projectSearchPattern = ProjectFolder() + catalogue.pathSeparator + "*.*";
    RecordUnreadableProjectFolder(SearchEntries(true, [this](const std::string& name) {
        // A folder is never a text file: a subfolder named old.html is only recreated.
        if (!IsDotEntry(name) && !EntryIsFolder() && IsTextFileName(name)) {
            textFileTable.push_back(name);
            ++textFileCount;
        }
    }));
}

void ProjectExport::CollectSubfolders() {
    subfolderTable.assign(1, std::string());  // entry 0 never holds a name
    subfolderTable.reserve(SUBFOLDER_CAPACITY);
    subfolderCount = 1;
    projectSearchPattern = ProjectFolder() + catalogue.pathSeparator + "*.*";
    RecordUnreadableProjectFolder(SearchEntries(true, [this](const std::string& name) {
        if (!IsDotEntry(name) && EntryIsFolder()) {
            subfolderTable.push_back(name);
            ++subfolderCount;
        }
    }));
}

void ProjectExport::CollectBitmaps() {
    bitmapTable.assign(1, std::string());  // entry 0 never holds a name
    bitmapTable.reserve(BITMAP_CAPACITY);
    bitmapCount = 1;
    // Without a subfolder the piece is empty and the path holds "//", which reads as one "/".
    projectSearchPattern =
        ProjectFolder() + catalogue.pathSeparator + FirstSubfolder() + catalogue.pathSeparator + "*.bmp";
    // A folder named like a bitmap (photos.bmp) is a folder: it is left alone, as folders are
    // never text files.
    const int error = SearchEntries(true, [this](const std::string& name) {
        if (EntryIsFolder()) return;
        bitmapTable.push_back(name);
        ++bitmapCount;
    });
    // Without a subfolder the search read the project folder itself, already named when it failed.
    if (FirstSubfolder().empty())
        RecordUnreadableProjectFolder(error);
    else if (error != 0)
        report.Record(FirstSubfolder() + catalogue.pathSeparator, "cannot read the folder: " + DescribeFileError(error));
}

// All folders exist before any file is written. A folder that is there already is no
// failure: exporting again writes into the earlier copy.
void ProjectExport::CreateFolders() {
    desktopFolder = GetSpecialFolder(DESKTOP_FOLDER);
    int error = 0;
    if (CreateFolder(ExportFolder(), &error) == 0 && !FolderExists(ExportFolder()))
        report.Record("", "cannot create the export folder " + ExportFolder() + ": " + DescribeFileError(error));
    for (std::int32_t i = 1; i < subfolderCount; ++i) {
        const std::string copy = ExportFolder() + catalogue.pathSeparator + subfolderTable[i];
        if (CreateFolder(copy, &error) == 0 && !FolderExists(copy))
            report.Record(subfolderTable[i] + catalogue.pathSeparator, "cannot create the folder: " + DescribeFileError(error));
    }
}

// A run that was killed while it wrote can have left hidden files of its own in the export
// folder, which would go out with the upload: they are removed before this run writes. Only
// files of the program's own pattern whose process no longer runs are touched.
void ProjectExport::RemoveLeftovers() {
    RemoveLeftoversIn(ExportFolder(), "");
    for (std::int32_t i = 1; i < subfolderCount; ++i)
        RemoveLeftoversIn(ExportFolder() + catalogue.pathSeparator + subfolderTable[i],
                          subfolderTable[i] + catalogue.pathSeparator);
}

void ProjectExport::RemoveLeftoversIn(const std::string& folder, const std::string& itemPrefix) {
    for (const StaleTemporary& left : RemoveStaleTemporaries(folder))
        report.Record(itemPrefix + left.name,
                      "cannot remove this leftover of an earlier export: " + DescribeFileError(left.error));
}

void ProjectExport::CopyTextFiles() {
    for (std::int32_t i = 0; i < textFileCount; ++i) {
        const std::string& name = textFileTable[i];
        fileNames.sourceFileName = ProjectFolder() + catalogue.pathSeparator + name;
        textCopy.LoadTextFile();
        fileNames.targetFileName = ExportFolder() + catalogue.pathSeparator + name;
        textCopy.SaveTextFile();
        if (!textCopy.loaded) report.Record(name, textCopy.loadFailure);
        else if (!textCopy.saveFailure.empty()) report.Record(name, textCopy.saveFailure);
    }
}

// Each bitmap becomes the JPEG file named like it. Two bitmaps can give one JPEG name (x.bmp
// and x.BMP both give x.jpeg): the first in the table keeps it, and a later one is not
// converted over its picture but named as not exported.
void ProjectExport::ConvertBitmaps() {
    std::unordered_map<std::string, std::string> bitmapOfJpegName;
    for (std::int32_t i = 1; i < bitmapCount; ++i) {
        const std::string bitmapName = bitmapTable[i];
        const std::string item = InFirstSubfolder(bitmapName);
        // The search matched ".bmp" in any case, so the last four characters are its ending:
        // Logo.BMP gives Logo.jpeg, a.b.bmp gives a.b.jpeg.
        bitmapTable[i] = LeftText(bitmapName, static_cast<std::int64_t>(TextLength(bitmapName)) - 4);
        const std::string jpegName = bitmapTable[i] + ".jpeg";
        const auto [owner, first] = bitmapOfJpegName.try_emplace(jpegName, bitmapName);
        if (!first) {
            report.Record(item, "its JPEG name " + jpegName + " is taken by " + owner->second);
            continue;
        }
        fileNames.sourceFileName =
            ProjectFolder() + catalogue.pathSeparator + FirstSubfolder() + catalogue.pathSeparator + bitmapName;
        images.LoadBitmapFile();
        fileNames.targetFileName =
            ExportFolder() + catalogue.pathSeparator + FirstSubfolder() + catalogue.pathSeparator + jpegName;
        images.SaveJpegFile();
        if (!images.loaded) report.Record(item, images.loadFailure);
        else if (!images.saveFailure.empty()) report.Record(item, images.saveFailure);
    }
}
