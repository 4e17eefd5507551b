/*
 * Checks how a path catalogue turns a search pattern into a list of project folders, and how that
 * list looks once a real list box holds it. The fixture opens a window with a sorted list box and
 * points the pattern at a temporary folder. Each fixture test then creates entries on disk and
 * reads the names back through the control, so search, display and sorting are tested together.
 * The one test without the fixture checks how the pattern itself is built.
 */
#include "export/path_catalogue.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "services/files/system_folders.h"
#include "services/window/window_toolkit.h"
#include "tests/support/temp_folder.h"
#include "ui/main_window.h"

namespace {

// A real main window with its project list, and a catalogue aimed at a projects folder of
// the test's own, whose projects the list shows.
class CatalogueTest : public ::testing::Test {
protected:
    void SetUp() override {
        // A failed ASSERT here skips the test body, but TearDown still runs.
        ASSERT_EQ(OpenWindow(window, 0, 0, 450, 324, WS_THICKFRAME, nullptr, "catalogue", [] { return 0; }), Outcome());
        AddControl(window, "LISTBOX", "ListBox1", 248, 18, 181, 265, LBS_SORT, PROJECT_LIST_ID);
        catalogue.SetPathPieces();
        // Set directly instead of through SetStartFolderAndPattern, so the search stays inside the
        // temporary folder.
        catalogue.catalogueSearchPattern = projects / "*.*";
    }
    void TearDown() override { DisposeWindow(window); }

    std::vector<std::string> ListedProjects() {
        catalogue.ListProjects();
        ShowProjects(window, catalogue.projectNames);
        std::vector<std::string> names;
        const auto count = SendControlMessage(window, PROJECT_LIST_ID, LB_GETCOUNT, 0, 0);
        for (std::int32_t i = 0; i < count; ++i) names.push_back(GetListString(window, PROJECT_LIST_ID, i));
        return names;
    }

    TempFolder projects;
    WindowRecord window;
    PathCatalogue catalogue;
};

}  // namespace

TEST(PathPieces, PatternIsJoinedFromTheStartFolderWithoutDoubledSeparators) {
    PathCatalogue catalogue;
    catalogue.SetPathPieces();
    EXPECT_EQ(catalogue.pathSeparator, "/");
    EXPECT_EQ(catalogue.projectsFolderName, "ProjectFiles");
    catalogue.SetStartFolderAndPattern();
    EXPECT_EQ(catalogue.startFolder, GetStartFolder());
    // Holds only if the start folder already ends in a separator, since none is added here.
    EXPECT_EQ(catalogue.catalogueSearchPattern, GetStartFolder() + "ProjectFiles/*.*");
    EXPECT_EQ(catalogue.catalogueSearchPattern.find("//"), std::string::npos);
}

TEST_F(CatalogueTest, ListsProjectFoldersSortedAndNothingElse) {
    // "beta" has no dot yet must match "*.*", while "..x" and ".hidden" catch a filter that drops
    // every name with a leading dot instead of just "." and "..".
    for (const char* name : {"beta", "Alpha", "gamma", "..x", ".hidden", "site.old"}) MakeFolder(projects / name);
    WriteFile(projects / "notes.txt", "not a project");
    EXPECT_EQ(ListedProjects(), (std::vector<std::string>{"..x", ".hidden", "Alpha", "beta", "gamma", "site.old"}));
}

TEST_F(CatalogueTest, TheFirstEntryFoundIsNotLost) {
    // "." and ".." only come first when the pattern matches them; "A*" makes the one
    // project the search's very first entry.
    MakeFolder(projects / "Aardvark");
    catalogue.catalogueSearchPattern = projects / "A*";
    EXPECT_EQ(ListedProjects(), (std::vector<std::string>{"Aardvark"}));
}

TEST_F(CatalogueTest, NamesWithUnusualBytesAreListedExactly) {
    // The lone \xE9 bytes are not valid UTF-8, and 255 bytes is the usual Linux limit for one file
    // name.
    const std::vector<std::string> names = {"back\\slash", "two  blanks ", "\xE9t\xE9", std::string(255, 'L')};
    for (const auto& name : names) MakeFolder(projects / name);
    std::vector<std::string> listed = ListedProjects();
    // Both sides are sorted bytewise, so the list box's own ordering of these names does not
    // matter.
    std::sort(listed.begin(), listed.end());
    std::vector<std::string> expected = names;
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(listed, expected);
}

TEST_F(CatalogueTest, NoProjectsFolderGivesAnEmptyList) {
    struct Case {
        const char* what;
        std::string pattern;
    };
    WriteFile(projects / "ProjectFiles", "a file, not a folder");
    MakeFolder(projects / "OnlyFiles");
    WriteFile(projects / "OnlyFiles/readme.txt", "x");
    const Case cases[] = {
        {"missing", projects / "missing/*.*"},
        {"a file", projects / "ProjectFiles/*.*"},
        {"only files", projects / "OnlyFiles/*.*"},
    };
    for (const auto& c : cases) {
        catalogue.catalogueSearchPattern = c.pattern;
        EXPECT_TRUE(ListedProjects().empty()) << c.what;
    }
}
