#include "export/project_export.h"

#include "services/folder_search.h"
#include "services/system_folders.h"
#include "services/text_file.h"
#include "services/text_services.h"

namespace {

const char* const FINISHED_CAPTION = "---Folder on Deskstop!--";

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
    catalogue.startFolder = GetStartFolder();
    CollectTextFiles();
    CollectSubfolders();
    CollectBitmaps();
    CreateFolders();
    CopyTextFiles();
    ConvertBitmaps();
    if (reportProgress) reportProgress(ExportWork::Done, 0, 0, "");
    showMessageDialog(&mainWindow, report.MessageText(), FINISHED_CAPTION, 0);
    runFlag = 0;
}

// One folder search of the run, on the project search pattern: every entry it yields goes to
// take, with the entry attributes set when withAttributes is true. False when the search could
// not be opened.
bool ProjectExport::SearchEntries(bool withAttributes, const std::function<void(const std::string&)>& take) {
    catalogue.searchHandle = BeginFolderSearch(projectSearchPattern);
    if (!catalogue.searchHandle) return false;
    do {
        catalogue.entryName =
            NextFolderEntry(catalogue.searchHandle, withAttributes ? &catalogue.entryAttributes : nullptr);
        if (!catalogue.entryName.empty()) take(catalogue.entryName);
    } while (!catalogue.entryName.empty());
    EndFolderSearch(catalogue.searchHandle);
    return true;
}

bool ProjectExport::EntryIsFolder() const { return (catalogue.entryAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0; }

void ProjectExport::CollectTextFiles() {
    textFileTable.clear();
    textFileTable.reserve(TEXT_FILE_CAPACITY);
    textFileCount = 0;
    projectSearchPattern = ProjectFolder() + catalogue.pathSeparator + "*.*";
    const bool searched = SearchEntries(true, [this](const std::string& name) {
        // A folder is never a text file: a subfolder named old.html is only recreated.
        if (!IsDotEntry(name) && !EntryIsFolder() && IsTextFileName(name)) {
            textFileTable.push_back(name);
            ++textFileCount;
        }
    });
    // "*.*" matches "." in every folder that can be read, so no search means no project
    // folder (removed or renamed since the list was made, or unreadable): an empty export
    // folder must not pass for a finished copy.
    if (!searched) report.Record("", "cannot read the project folder " + ProjectFolder());
}

void ProjectExport::CollectSubfolders() {
    subfolderTable.assign(1, std::string());  // entry 0 never holds a name
    subfolderTable.reserve(SUBFOLDER_CAPACITY);
    subfolderCount = 1;
    projectSearchPattern = ProjectFolder() + catalogue.pathSeparator + "*.*";
    SearchEntries(true, [this](const std::string& name) {
        if (!IsDotEntry(name) && EntryIsFolder()) {
            subfolderTable.push_back(name);
            ++subfolderCount;
        }
    });
}

void ProjectExport::CollectBitmaps() {
    bitmapTable.assign(1, std::string());  // entry 0 never holds a name
    bitmapTable.reserve(BITMAP_CAPACITY);
    bitmapCount = 1;
    // Without a subfolder the piece is empty and the path holds "//", which reads as one "/".
    projectSearchPattern =
        ProjectFolder() + catalogue.pathSeparator + FirstSubfolder() + catalogue.pathSeparator + "*.bmp";
    SearchEntries(false, [this](const std::string& name) {
        bitmapTable.push_back(name);
        ++bitmapCount;
    });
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

void ProjectExport::CopyTextFiles() {
    for (std::int32_t i = 0; i < textFileCount; ++i) {
        const std::string& name = textFileTable[i];
        if (reportProgress) reportProgress(ExportWork::CopyingText, i, textFileCount, name);
        fileNames.sourceFileName = ProjectFolder() + catalogue.pathSeparator + name;
        textCopy.LoadTextFile();
        fileNames.targetFileName = ExportFolder() + catalogue.pathSeparator + name;
        textCopy.SaveTextFile();
        if (!textCopy.loaded) report.Record(name, textCopy.loadFailure);
        else if (!textCopy.saveFailure.empty()) report.Record(name, textCopy.saveFailure);
    }
}

void ProjectExport::ConvertBitmaps() {
    for (std::int32_t i = 1; i < bitmapCount; ++i) {
        const std::string item = InFirstSubfolder(bitmapTable[i]);
        if (reportProgress) reportProgress(ExportWork::ConvertingBitmap, i - 1, bitmapCount - 1, item);
        fileNames.sourceFileName = ProjectFolder() + catalogue.pathSeparator + FirstSubfolder() +
                                   catalogue.pathSeparator + bitmapTable[i];
        images.LoadBitmapFile();
        // The search matched ".bmp" in any case, so the last four characters are its ending:
        // Logo.BMP gives Logo.jpeg, a.b.bmp gives a.b.jpeg.
        bitmapTable[i] = LeftText(bitmapTable[i], static_cast<std::int64_t>(TextLength(bitmapTable[i])) - 4);
        fileNames.targetFileName = ExportFolder() + catalogue.pathSeparator + FirstSubfolder() +
                                   catalogue.pathSeparator + bitmapTable[i] + ".jpeg";
        images.SaveJpegFile();
        if (!images.loaded) report.Record(item, images.loadFailure);
        else if (!images.saveFailure.empty()) report.Record(item, images.saveFailure);
    }
}
