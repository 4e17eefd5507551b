// The files room on Win32 itself, on real folders of the system: the folder search's matching
// and order, the program's folders, names in any script, files that replace others, and where a
// path leads against the project. Run under Wine by scripts/windows.
#include <windows.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

#include "services/files/file_identity.h"
#include "services/files/file_size.h"
#include "services/files/folder_search.h"
#include "services/files/regular_file.h"
#include "services/files/replacing_file.h"
#include "services/files/system_folders.h"
#include "services/files/text_file.h"
#include "services/win32/wide_text.h"
#include "services/image/bitmap_check.h"
#include "tests/support/bitmap_files.h"
#include "tests/support/temp_folder.h"

namespace {

// The room takes and returns names as UTF-8, so the compiler must encode these literals as UTF-8
// too, or no comparison with a name found on disk can hold.
const std::string JAPANESE = "\u65e5\u672c\u8a9e";  // 日本語
const std::string KOREAN = "\ud55c\uad6d\uc5b4";  // 한국어

// Writes the bytes under the name through the room itself, as the program writes its copies.
void Write(const std::string& path, const std::string& bytes) {
    // An ASSERT_ leaves only this helper: the test is marked as failed, but the caller runs on
    // with whatever file is there.
    TextFile file;
    ASSERT_EQ(OpenTextFile(file, path, "W"), 0) << path << ": " << DescribeFileError(file.error);
    ASSERT_EQ(WriteTextBytes(file, bytes), 0) << path;
    // The close is checked like the write, because the file takes its place under the path only
    // then.
    ASSERT_EQ(CloseTextFile(file), 0) << path;
}

// The whole file read through the room; "" when it cannot be opened.
std::string Read(const std::string& path) {
    // An empty file gives "" as well, so a result of "" does not tell whether the file is there.
    TextFile file;
    if (OpenTextFile(file, path, "R") != 0) return {};
    std::string text;
    std::string_view piece;
    bool lineEnded = false;
    // A line arrives in one or more pieces without its line end, and lineEnded says when to put
    // '\n' back. "line one\r\nline two" therefore comes back as "line one\nline two\n": "\r\n"
    // becomes '\n', and the last line gains one. Any result other than 0 ends the loop, a read
    // error included.
    while (ReadTextPiece(file, piece, lineEnded) == 0) {
        text += piece;
        if (lineEnded) text += '\n';
    }
    return text;
}

// CreateFolder answers 1 when it made the folder and 0 when it did not, the reverse of the text
// file calls, where 0 is success.
void MakeFolderHere(const std::string& path) {
    Outcome why;
    ASSERT_EQ(CreateFolder(path, &why), 1) << path << ": " << why.Reason();
}

// The defaulted comparison lets whole vectors be compared, in order. An entry written as {"a.bmp"}
// leaves folder false and so stands for a file.
struct Found {
    std::string name;
    bool folder = false;
    friend bool operator==(const Found&, const Found&) = default;
};

// GoogleTest prints the entries of a failed comparison with this. It finds the operator through
// the namespace of Found, so the two must stay in the same one.
std::ostream& operator<<(std::ostream& out, const Found& found) {
    return out << found.name << (found.folder ? "\\" : "");
}

// Runs one search from beginning to end and keeps the entries in the order they come. Nothing is
// sorted here, since the order is part of what the tests check.
std::vector<Found> Search(const std::string& pattern, Outcome* outcome = nullptr) {
    std::vector<Found> found;
    SearchHandle search = BeginFolderSearch(pattern, outcome);
    std::uint32_t attributes = 0;
    // An empty name marks the end of the entries. The same call fills in the attributes, so they
    // belong to the name just returned.
    for (std::string name; !(name = NextFolderEntry(search, &attributes)).empty();)
        found.push_back({name, (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0});
    // Reached after a search that could not begin too, as with the pattern in a missing folder.
    EndFolderSearch(search);
    return found;
}

// The names in the folder as the system spells them, in UTF-16: what another program sees.
std::vector<std::wstring> WideNames(const std::string& folder) {
    std::vector<std::wstring> names;
    WIN32_FIND_DATAW found{};
    // A failed search gives INVALID_HANDLE_VALUE, not null, and must not be passed to FindClose.
    const HANDLE search = FindFirstFileW(WideText(folder + "\\*").c_str(), &found);
    if (search == INVALID_HANDLE_VALUE) return names;
    // FindFirstFileW has already filled in the first entry, so it is stored before FindNextFileW
    // is asked for another. "." and ".." are kept; a caller that does not want them removes them.
    do names.emplace_back(found.cFileName);
    while (FindNextFileW(search, &found));
    FindClose(search);
    return names;
}

// Fills one folder with eight files and three folders, then compares each pattern's entries, their
// order and the reason given for a search that fails.
TEST(Win32Files, TheFolderSearchMatchesByTheProgramsRulesInTheProgramsOrder) {
    TempFolder root;
    const std::string folder = root / "search";
    MakeFolderHere(folder);
    // The mixed capitals tell an order that ignores case from one by bytes, which would put
    // "C.bmp" before "a.bmp". "picture.bmpx" is there because its short 8.3 name would end in
    // ".BMP", and "*.bmp" must not match through that.
    for (const std::string& name : std::vector<std::string>{"b.BMP", "a.bmp", "C.bmp", "noext", "Zed", "picture.bmpx",
                                                            JAPANESE + ".bmp", KOREAN + ".bmp"})
        Write(folder + "\\" + name, "x");
    for (const std::string& name : std::vector<std::string>{"dir1", "Dir0", KOREAN})
        MakeFolderHere(folder + "\\" + name);

    // Folders stand among the files, by name alone. The Korean folder comes before the Korean
    // bitmap because its name is the beginning of the other.
    const std::vector<Found> every = {
        {".", true},         {"..", true},   {"a.bmp"},         {"b.BMP"},        {"C.bmp"},
        {"Dir0", true},      {"dir1", true}, {"noext"},         {"picture.bmpx"}, {"Zed"},
        {JAPANESE + ".bmp"}, {KOREAN, true}, {KOREAN + ".bmp"},
    };
    const std::vector<Found> bitmaps = {{"a.bmp"}, {"b.BMP"}, {"C.bmp"}, {JAPANESE + ".bmp"}, {KOREAN + ".bmp"}};
    const struct {
        const char* what;
        std::string pattern;
        std::vector<Found> found;
        // Empty also when nothing matches: only a folder that cannot be searched gives a reason.
        std::string reason;
    } cases[] = {
        {"\"*.*\": every name, names without a dot too, \".\" and \"..\" first", folder + "\\*.*", every, ""},
        {"\"*\"", folder + "\\*", every, ""},
        {"\"*.bmp\" in any case, and never by a short name", folder + "\\*.bmp", bitmaps, ""},
        {"\"*.BMP\"", folder + "\\*.BMP", bitmaps, ""},
        {"\"?.bmp\": one character", folder + "\\?.bmp", {{"a.bmp"}, {"b.BMP"}, {"C.bmp"}}, ""},
        {"\"d*\"", folder + "\\d*", {{"Dir0", true}, {"dir1", true}}, ""},
        {"a name in Korean", folder + "\\" + KOREAN, {{KOREAN, true}}, ""},
        {"\"/\" between the names", root / "search/*.bmp", bitmaps, ""},
        {"nothing matches", folder + "\\*.jpeg", {}, ""},
        {"a folder that is not there", folder + "\\missing\\*.*", {}, "No such file or directory"},
        {"a file where the folder should be", folder + "\\a.bmp\\*.*", {}, "Not a directory"},
    };
    for (const auto& c : cases) {
        // A new Outcome for each case, so that no reason is carried over from the case before.
        Outcome outcome;
        EXPECT_EQ(Search(c.pattern, &outcome), c.found) << c.what;
        EXPECT_EQ(outcome.Reason(), c.reason) << c.what;
    }
}

// Makes a file and a folder through the room, then looks at them both through the system's wide
// calls and through the room's other services, which must all reach the same files.
TEST(Win32Files, NamesInAnyScriptAreTheNamesThatTheSystemKeeps) {
    TempFolder root;
    const std::string japanese = root / (JAPANESE + ".txt");
    const std::string korean = root / KOREAN;
    Write(japanese, "line one\r\nline two");
    MakeFolderHere(korean);
    Write(korean + "\\" + JAPANESE + ".bmp", WriteBitmap(MakeTestPicture(5, 3), BitmapKind::Rgb24));

    // Another program sees the names in their own characters, not in question marks.
    std::vector<std::wstring> expected = {L"\u65e5\u672c\u8a9e.txt", L"\ud55c\uad6d\uc5b4"};
    std::vector<std::wstring> names = WideNames(root.Path().string());
    std::erase_if(names, [](const std::wstring& name) { return name == L"." || name == L".."; });
    // The system promises no order of its own, so the names are sorted by their UTF-16 units: 65e5
    // comes before d55c, as in the expected list.
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, expected);
    EXPECT_EQ(Read(japanese), "line one\nline two\n");
    // The bytes on disk: 8 for "line one", 2 for "\r\n" and 8 for "line two". The '\n' that Read
    // adds at the end is not among them.
    EXPECT_EQ(FileByteCount(japanese), 18u);
    EXPECT_TRUE(FolderExists(korean));
    EXPECT_TRUE(IdentifyFile(japanese).exists);
    EXPECT_EQ(FileReadable(japanese).Reason(), "");
    EXPECT_EQ(CheckBitmapFile(korean + "\\" + JAPANESE + ".bmp").Reason(), "")
        << "the bitmap check opens it by its name";
}

TEST(Win32Files, TheProgramsFoldersAreTheSystemsOwn) {
    EXPECT_EQ(PathSeparatorCode(), '\\');
    const std::string start = GetStartFolder();
    ASSERT_FALSE(start.empty());
    // The start folder ends with a separator and the desktop folder does not, so a file name is
    // appended directly to the first but needs "\\" before it for the second.
    EXPECT_EQ(start.back(), '\\');
    // Holds only while the test program is built under this name and lies in its own start folder.
    EXPECT_GT(FileByteCount(start + "files_room_test.exe"), 0u) << start;

    const std::string desktop = GetSpecialFolder(DESKTOP_FOLDER);
    ASSERT_FALSE(desktop.empty());
    EXPECT_NE(desktop.back(), '\\');
    EXPECT_TRUE(desktop.ends_with("\\Desktop")) << desktop;
    EXPECT_TRUE(FolderExists(desktop)) << desktop;
    EXPECT_EQ(GetSpecialFolder(1), "");

    // Under Wine, the desktop is $HOME/Desktop of the user who runs it: Wine hides HOME from the
    // program, and names that folder in WINEHOMEDIR instead, as "\??\Z:\home\user".
    const char* home = std::getenv("WINEHOMEDIR");
    // Skipping returns from the test, so the checks above run on any Windows and those below only
    // under Wine.
    if (home == nullptr || std::string_view(home).substr(0, 4) != "\\??\\")
        GTEST_SKIP() << "not under Wine: no Unix home to compare with";
    const std::string unixDesktop = std::string(home + 4) + "\\Desktop";
    // The two paths may be spelled through different drives, so the folders' identities are
    // compared, not their names.
    EXPECT_EQ(IdentifyFile(desktop + "\\"), IdentifyFile(unixDesktop + "\\")) << desktop << " is not " << unixDesktop;
    Write(desktop + "\\pictrim-test-desktop.txt", "on the desktop");
    EXPECT_EQ(Read(unixDesktop + "\\pictrim-test-desktop.txt"), "on the desktop\n");
    // This file lies on the user's real desktop, where no TempFolder clears it away. The check
    // before it is an EXPECT_, so a mismatch there still lets the deletion run.
    EXPECT_TRUE(DeleteFileW(WideText(desktop + "\\pictrim-test-desktop.txt").c_str()));
}

// Follows one target through a finished copy and a discarded one, then checks which leftover
// temporary files are cleared from its folder.
TEST(Win32Files, ANewFileTakesTheTargetsPlaceOnlyWhenComplete) {
    TempFolder root;
    const std::string target = root / "copy.html";
    Write(target, "earlier copy");
    // Taken once the target exists, so an equal list later means that no temporary file is left
    // beside it.
    const std::vector<std::wstring> before = WideNames(root.Path().string());

    TextFile file;
    ASSERT_EQ(OpenTextFile(file, target, "W"), 0);
    ASSERT_EQ(WriteTextBytes(file, std::string(3 * TEXT_FILE_BUFFER_SIZE, 'n')), 0);
    EXPECT_EQ(Read(target), "earlier copy\n") << "the target changes only when the copy is closed";
    // Meanwhile the copy stands under a hidden name beside it.
    std::vector<std::wstring> hidden;
    for (const std::wstring& name : WideNames(root.Path().string()))
        if (name.starts_with(L".pictrim-")) hidden.push_back(name);
    // An ASSERT_, because the lines below use hidden[0].
    ASSERT_EQ(hidden.size(), 1u);
    EXPECT_TRUE(hidden[0].ends_with(L".tmp"));
    const DWORD hiddenAttributes = GetFileAttributesW(WideText(root / NarrowText(hidden[0])).c_str());
    EXPECT_NE(hiddenAttributes & FILE_ATTRIBUTE_HIDDEN, 0u);
    EXPECT_EQ(CloseTextFile(file), 0) << DescribeFileError(file.error);

    const std::string written(3 * TEXT_FILE_BUFFER_SIZE, 'n');
    // Compared inside EXPECT_TRUE so that a failure does not print both long texts.
    EXPECT_TRUE(Read(target) == written + "\n") << "the copy is not what was written";
    EXPECT_EQ(WideNames(root.Path().string()), before) << "nothing but the target is left";
    EXPECT_EQ(GetFileAttributesW(WideText(target).c_str()) & FILE_ATTRIBUTE_HIDDEN, 0u) << "the target is not hidden";

    // A copy discarded half-way leaves the target as it was, and nothing beside it.
    ASSERT_EQ(OpenTextFile(file, target, "W"), 0);
    ASSERT_EQ(WriteTextBytes(file, "never"), 0);
    DiscardTextFile(file);
    EXPECT_TRUE(Read(target) == written + "\n") << "the target changed";
    EXPECT_EQ(WideNames(root.Path().string()), before);

    // What is left of a process that no longer runs goes; this process's own and others' stay.
    const std::string own = ".pictrim-" + std::to_string(GetCurrentProcessId()) + "-77.tmp";
    // The first two carry the numbers of processes that are not expected to run, one with each
    // ending. ".pictrim-x-1.tmp" has no process number and "other.tmp" lacks the prefix, so
    // neither may be taken for a leftover.
    for (const std::string& name : std::vector<std::string>{".pictrim-999999-1.tmp", ".pictrim-999998-2.jpeg", own,
                                                            ".pictrim-x-1.tmp", "other.tmp"})
        Write(root / name, "left");
    EXPECT_TRUE(RemoveStaleTemporaries(root.Path().string()).empty());
    for (const std::string name : {".pictrim-999999-1.tmp", ".pictrim-999998-2.jpeg"})
        EXPECT_FALSE(IdentifyFile(root / name).exists) << name;
    for (const std::string& name : std::vector<std::string>{own, ".pictrim-x-1.tmp", "other.tmp"})
        EXPECT_TRUE(IdentifyFile(root / name).exists) << name;
}

TEST(Win32Files, WhereAPathLeadsIsToldByTheFilesIdentityNotByItsSpelling) {
    TempFolder root;
    const std::string project = root / "Project";
    MakeFolderHere(project);
    MakeFolderHere(project + "\\images");
    MakeFolderHere(root / "Other");
    std::string upper = project;
    // Only ASCII letters are changed, so the bytes of any UTF-8 character in the path stay whole.
    std::transform(upper.begin(), upper.end(), upper.begin(),
                   [](char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; });
    std::string slashes = project;
    std::replace(slashes.begin(), slashes.end(), '\\', '/');
    struct Case {
        std::string what, path;
        FolderPlace place;
    };
    // Folders not made yet have no identity, so their place has to come from a parent that exists:
    // the project for "new\deeper", the folder above it for "..\Missing\deeper". "ProjectFiles"
    // catches a comparison by the beginning of the text.
    std::vector<Case> cases = {
        {"the project itself", project, FolderPlace::SAME},
        {"with a separator at its end", project + "\\", FolderPlace::SAME},
        {"in capitals", upper, FolderPlace::SAME},
        {"with \"/\"", slashes, FolderPlace::SAME},
        {"through \"..\"", project + "\\images\\..", FolderPlace::SAME},
        {"a folder in it", project + "\\images", FolderPlace::INSIDE},
        {"folders not made yet in it", project + "\\new\\deeper", FolderPlace::INSIDE},
        {"beside it", project + "\\..\\Other", FolderPlace::APART},
        {"not made yet, beside it", project + "\\..\\Missing\\deeper", FolderPlace::APART},
        {"above it", root.Path().string(), FolderPlace::APART},
        {"a name that starts like it", project + "Files", FolderPlace::APART},
    };
    // Under Wine the C: drive is a folder of the prefix, which the Z: drive reaches too.
    if (const char* prefix = std::getenv("WINEPREFIX");
        prefix != nullptr && *prefix == '/' && project.starts_with("C:\\")) {
        std::string throughZ = std::string("Z:") + prefix + "/drive_c";
        std::replace(throughZ.begin(), throughZ.end(), '/', '\\');
        cases.push_back({"through another drive letter", throughZ + project.substr(2), FolderPlace::SAME});
        cases.push_back({"inside it through another drive letter", throughZ + project.substr(2) + "\\images\\x.jpeg",
                         FolderPlace::INSIDE});
    }
    for (const Case& c : cases) EXPECT_EQ(PlaceOf(c.path, project), c.place) << c.what << ": " << c.path;
    // With no project folder to compare with, even an existing path is APART.
    EXPECT_EQ(PlaceOf(project, root / "Missing"), FolderPlace::APART) << "a folder that is not there";
}

TEST(Win32Files, FoldersAreMadeOneOrAllTheWayDown) {
    TempFolder root;
    const std::string deep = root / (KOREAN + "\\b\\c");
    EXPECT_EQ(CreateFolderWithParents(deep).Reason(), "");
    EXPECT_TRUE(FolderExists(deep));
    // Success here, while CreateFolder below answers 0 with "File exists" for the same folder:
    // only the call that makes parents accepts one that is already there.
    EXPECT_EQ(CreateFolderWithParents(deep).Reason(), "") << "a folder that is there already";
    Write(root / "file", "x");
    EXPECT_EQ(CreateFolderWithParents(root / "file").Reason(), "File exists");
    // A file in the place of a parent gives the same reason as a file in the place of the last
    // folder.
    EXPECT_EQ(CreateFolderWithParents(root / "file\\below").Reason(), "File exists");
    Outcome why;
    EXPECT_EQ(CreateFolder(deep, &why), 0);
    EXPECT_EQ(why.Reason(), "File exists");
    // CreateFolder makes the last folder only, so a missing parent fails. The new reason replaces
    // the one that the call before left in why.
    EXPECT_EQ(CreateFolder(root / "missing\\below", &why), 0);
    EXPECT_EQ(why.Reason(), "No such file or directory");
    EXPECT_EQ(FileReadable(deep).Reason(), "Is a directory");
    EXPECT_EQ(FileReadable(root / "absent.txt").Reason(), "No such file or directory");
}

}  // namespace
