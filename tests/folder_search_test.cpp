/*
 * Checks wildcard matching on plain strings, and folder searches against real files, folders and
 * links made in a temporary folder. A search runs from BeginFolderSearch through repeated
 * NextFolderEntry calls, until an empty name marks the end, to EndFolderSearch; SearchAll wraps
 * that sequence for the tests that compare whole listings. Failures travel as Outcome values, one
 * for a search that cannot start and one for an entry whose kind cannot be told. The tests that
 * depend on folder permissions search in a child process under another user and bring the verdict
 * back as a small number.
 */
#include "services/files/folder_search.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "tests/support/export_process.h"
#include "tests/support/temp_folder.h"

namespace {

using Listing = std::vector<std::pair<std::string, bool>>;  // name, is a folder

// Runs one search to its end and keeps the order in which names are yielded. A search that could
// not begin also gives an empty listing, so a test that needs the reason has to call
// BeginFolderSearch itself.
Listing SearchAll(const std::string& pattern) {
    Listing found;
    SearchHandle search = BeginFolderSearch(pattern);
    std::uint32_t attributes = 0;
    for (std::string name = NextFolderEntry(search, &attributes); !name.empty();
         name = NextFolderEntry(search, &attributes))
        found.emplace_back(name, (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0);
    EndFolderSearch(search);
    return found;
}

std::vector<std::string> NamesOf(const Listing& listing) {
    std::vector<std::string> names;
    for (const auto& [name, isFolder] : listing) names.push_back(name);
    return names;
}

}  // namespace

TEST(Wildcard, MatchesByWindowsRules) {
    struct Case {
        const char* pattern;
        const char* name;
        bool matches;
    };
    // The pattern has to cover the whole name, so "*.bmp" refuses "logo.bmpx", and '?' takes
    // exactly one character, so "a?c" refuses "ac". "*.*" is the exception that accepts a name
    // without a dot. The row of a's has no final b: a matcher that tries each way of sharing the
    // letters among the stars does a great deal of work before it can say no. A backslash and
    // bytes that are not valid UTF-8 count as ordinary characters.
    const Case cases[] = {
        {"*.*", "README", true},
        {"*.*", "a.b.c", true},
        {"*.*", ".hidden", true},
        {"*.bmp", "logo.bmp", true},
        {"*.bmp", "LOGO.BMP", true},
        {"*.bmp", "Logo.Bmp", true},
        {"*.bmp", "logo.bmpx", false},
        {"*.bmp", "logo.jpeg", false},
        {"*.bmp", ".bmp", true},
        {"*.bmp", "bmp", false},
        {"a?c", "abc", true},
        {"a?c", "ac", false},
        {"*a*a*a*b", "aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa", false},
        {"*.bmp", "a\\b.bmp", true},
        {"*.bmp", "\xE9t\xE9.bmp", true},
    };
    for (const auto& c : cases)
        EXPECT_EQ(MatchesWildcard(c.pattern, c.name), c.matches) << c.pattern << " against " << c.name;
}

// Files and folders are sorted together, not in groups. "a b" comes before "Alpha" because the
// space (0x20) is below 'L' (0x4C) once the first letters are equal.
TEST(FolderSearch, YieldsDotsFirstThenNamesInNtfsOrder) {
    TempFolder folder;
    for (const char* name : {"beta", "Alpha", "gamma", "_under", "a b"}) MakeFolder(folder / name);
    WriteFile(folder / "notes.txt", "x");
    WriteFile(folder / "Zeta.TXT", "x");

    const Listing found = SearchAll(folder / "*.*");
    // '_' (0x5F) sorts after the letters once they are upper case, as on NTFS.
    const Listing expected = {{".", true},          {"..", true},        {"a b", true},
                              {"Alpha", true},      {"beta", true},      {"gamma", true},
                              {"notes.txt", false}, {"Zeta.TXT", false}, {"_under", true}};
    EXPECT_EQ(found, expected);
}

TEST(FolderSearch, FiltersByExtensionInAnyCase) {
    TempFolder folder;
    for (const char* name : {"b.BMP", "a.bmp", "c.Bmp", "d.jpeg", "e.bmp.txt"}) WriteFile(folder / name, "x");
    // A folder whose name fits the pattern is yielded like a file.
    MakeFolder(folder / "sub.bmp");
    EXPECT_EQ(NamesOf(SearchAll(folder / "*.bmp")), (std::vector<std::string>{"a.bmp", "b.BMP", "c.Bmp", "sub.bmp"}));
}

TEST(FolderSearch, KeepsUnusualNamesExactly) {
    TempFolder folder;
    // 255 bytes: the longest name Linux allows, longer than the 254 that a fixed buffer would take.
    const std::vector<std::string> names = {"back\\slash", "..x", ".hidden", "\xFF\xFE raw", std::string(255, 'n')};
    for (const auto& name : names) MakeFolder(folder / name);
    std::vector<std::string> found = NamesOf(SearchAll(folder / "*.*"));
    // The two extra names are "." and "..". With the size fixed, the lookups below also prove that
    // no name was changed or split into two.
    ASSERT_EQ(found.size(), names.size() + 2);
    for (const auto& name : names) EXPECT_NE(std::find(found.begin(), found.end(), name), found.end()) << name;
}

TEST(FolderSearch, FollowsLinksForTheFolderBit) {
    TempFolder folder;
    MakeFolder(folder / "real");
    std::filesystem::create_directory_symlink(folder / "real", folder / "linked");
    // A link whose target does not exist is still listed, without the folder bit.
    std::filesystem::create_symlink(folder / "nowhere", folder / "broken");
    const Listing expected = {{".", true}, {"..", true}, {"broken", false}, {"linked", true}, {"real", true}};
    EXPECT_EQ(SearchAll(folder / "*.*"), expected);
}

// An entry whose kind cannot be told says why, as a plain file: a link to nothing, a loop of
// links. Entries whose kind is known say nothing.
TEST(FolderSearch, TellsWhyAnEntrysKindCannotBeTold) {
    TempFolder folder;
    MakeFolder(folder / "real");
    WriteFile(folder / "file", "x");
    std::filesystem::create_directory_symlink(folder / "real", folder / "linked");
    std::filesystem::create_symlink(folder / "nowhere", folder / "broken");
    // This link points at itself, so following it can never reach a file or folder.
    std::filesystem::create_symlink(folder / "loop", folder / "loop");
    const std::map<std::string, Outcome> expected = {
        {"broken", Outcome::Failed("No such file or directory")},       {"file", Outcome()}, {"linked", Outcome()},
        {"loop", Outcome::Failed("Too many levels of symbolic links")}, {"real", Outcome()},
    };
    std::map<std::string, Outcome> found;
    SearchHandle search = BeginFolderSearch(folder / "*.*");
    std::uint32_t attributes = 0;
    // LastEntryKind speaks of the name yielded last, so it is asked before the next step of the
    // search.
    for (std::string name; !(name = NextFolderEntry(search, &attributes)).empty();)
        if (name != "." && name != "..") found[name] = LastEntryKind(search);
    EXPECT_EQ(found, expected);
}

// A search that cannot start says why; one that found nothing says nothing went wrong.
TEST(FolderSearch, NoSearchTellsNothingMatchedFromCannotRead) {
    TempFolder folder;
    WriteFile(folder / "file", "x");
    MakeFolder(folder / "locked");
    MakeFolder(folder / "enter only");
    std::filesystem::permissions(folder / "locked", std::filesystem::perms::none);
    // Execute permission alone lets a user enter the folder but not read its list of names, which
    // a search needs.
    std::filesystem::permissions(folder / "enter only", std::filesystem::perms::owner_exec);
    GiveToNobody(folder.Path());

    // In the first case the folder can be read but not even "." fits "*.bmp": the search gives no
    // handle, yet its outcome is success.
    const struct {
        std::string pattern;
        Outcome expected;
    } cases[] = {
        {folder / "*.bmp", Outcome()},  // nothing matches
        {folder / "missing/*.*", Outcome::Failed("No such file or directory")},
        {folder / "file/*.*", Outcome::Failed("Not a directory")},
        {folder / "locked/*.*", Outcome::Failed("Permission denied")},
        {folder / "enter only/*.*", Outcome::Failed("Permission denied")},
    };
    for (const auto& c : cases) {
        // Root reads every folder: the search runs as a user whom the folder's rights bind. The
        // child answers 0 for the expected outcome, 1 for another, 254 for a search that opened.
        const int answer = RunAsNobody([&] {
            // Starts as a failure that no case expects, so a search that leaves the outcome unset
            // answers 1.
            Outcome found = Outcome::Failed("not set");
            if (BeginFolderSearch(c.pattern, &found) != nullptr) return 254;
            return found == c.expected ? 0 : 1;
        });
        EXPECT_EQ(answer, 0) << c.pattern << ": expected " << c.expected;
    }

    SearchHandle none;
    // Any value other than zero would do: it shows whether the call writes to the variable.
    std::uint32_t attributes = 7;
    EXPECT_EQ(NextFolderEntry(none, &attributes), "");
    EXPECT_EQ(attributes, 7u);  // untouched when no name is yielded
    EndFolderSearch(none);
}

// A folder that may be listed but not entered (mode r--) still tells its subfolders from its files.
TEST(FolderSearch, AFolderThatCanOnlyBeListedStillTellsItsFolders) {
    TempFolder folder;
    MakeFolder(folder / "project/images");
    WriteFile(folder / "project/index.html", "x");
    // Without execute permission the entries cannot be examined by path, so their kind has to come
    // from the folder's listing itself.
    std::filesystem::permissions(folder / "project", std::filesystem::perms::owner_read);
    GiveToNobody(folder.Path());
    const int folders = RunAsNobody([&] {
        const Listing found = SearchAll(folder / "project/*.*");
        // Here 1 stands for the expected listing, unlike the test above, where 0 does.
        return found == Listing{{".", true}, {"..", true}, {"images", true}, {"index.html", false}} ? 1 : 0;
    });
    EXPECT_EQ(folders, 1);
}

TEST(FolderSearch, TakesItsEntriesWhenOpened) {
    TempFolder folder;
    MakeFolder(folder / "early");
    SearchHandle search = BeginFolderSearch(folder / "*.*");
    // Made after the search is opened but before its first name is taken, so its absence below
    // shows that the entries are fixed at opening.
    MakeFolder(folder / "late");
    std::vector<std::string> names;
    for (std::string name = NextFolderEntry(search); !name.empty(); name = NextFolderEntry(search))
        names.push_back(name);
    EXPECT_EQ(names, (std::vector<std::string>{".", "..", "early"}));
}
