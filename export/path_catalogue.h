#pragma once
// The folder layout the program works on, and the catalogue of projects.
//
// The projects live in "ProjectFiles" in the start folder (the program file's folder); every
// subfolder of it is a project. Every path is joined from the same pieces in the same order.
#include <cstdint>
#include <string>
#include <vector>

#include "services/files/folder_search.h"

struct PathCatalogue {
    std::string pathSeparator;
    std::string projectsFolderName;
    std::string startFolder;
    std::string catalogueSearchPattern;

    // The folder-search variables, shared with the export run's searches.
    SearchHandle searchHandle;
    std::uint32_t entryAttributes = 0;
    std::string entryName;

    // The first group of the path set-up, before the main window exists.
    void SetPathPieces();
    // The second group: the start folder and the catalogue search pattern.
    void SetStartFolderAndPattern();
    // The projects: the name of each project folder found, in the folder's order.
    std::vector<std::string> projectNames;
    void ListProjects();
};
