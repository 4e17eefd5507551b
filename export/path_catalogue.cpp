#include "export/path_catalogue.h"

#include "services/files/system_folders.h"
#include "services/files/text_services.h"

void PathCatalogue::SetPathPieces() {
    pathSeparator = CharToText(PathSeparatorCode());
    projectsFolderName = "ProjectFiles";
}

void PathCatalogue::SetStartFolderAndPattern() {
    // The start folder ends with the separator already, so "ProjectFiles" follows it directly:
    // /opt/prep/ gives /opt/prep/ProjectFiles/*.*
    startFolder = GetStartFolder();
    catalogueSearchPattern = startFolder + projectsFolderName + pathSeparator + "*.*";
}

void PathCatalogue::ListProjects() {
    projectNames.clear();
    searchHandle = BeginFolderSearch(catalogueSearchPattern);
    if (!searchHandle) return;  // no projects folder: no projects, and that is all
    do {
        entryName = NextFolderEntry(searchHandle, &entryAttributes);
        if (!entryName.empty() && (entryAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0 && entryName != ".." &&
            entryName != ".")
            projectNames.push_back(entryName);
    } while (!entryName.empty());
    EndFolderSearch(searchHandle);
}
