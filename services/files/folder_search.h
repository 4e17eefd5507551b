#pragma once
// Folder searches by wildcard, with the Windows rules that the program relies on.
//
// The last component of the pattern is matched against each name: letters are compared
// without case (ASCII), '*' matches any run, '?' one character, and "*.*" matches every name,
// names without a dot included. "." and ".." are yielded first. The other entries come in the
// order an NTFS folder yields them: by name in ASCII upper case, ties by the bytes; Linux itself
// gives no useful order, and the order decides which subfolder of a project comes first.
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "services/outcome.h"

// The attribute bit of a folder, as Windows has it; <windows.h> defines it as a macro of the same
// value, which the units of the Windows build include.
#ifndef FILE_ATTRIBUTE_DIRECTORY
inline constexpr std::uint32_t FILE_ATTRIBUTE_DIRECTORY = 0x10;
#endif

struct FolderSearch;  // the entries found when the search was opened, and the next one to yield

struct FolderSearchEnd {
    void operator()(FolderSearch* search) const;
};

// A search handle: empty (0) when no search is open.
using SearchHandle = std::unique_ptr<FolderSearch, FolderSearchEnd>;

// Opens a search for pattern, a folder path ending in a wildcard name such as "*.*".
// Empty when nothing matches, or when the folder cannot be read. The two are told apart by
// *outcome, when given: done when the folder was read (whether or not anything matched), else
// why not in the system's words: "Permission denied", "No such file or directory", "Not a
// directory" (a file stands there).
SearchHandle BeginFolderSearch(const std::string& pattern, Outcome* outcome = nullptr);

// The name of the next entry, without its path; "" when none is left (or search is empty).
// Only when it yields a name does it store the entry's attribute bits (0x10: a folder, links
// followed) in *attributes, which may be null.
std::string NextFolderEntry(SearchHandle& search, std::uint32_t* attributes = nullptr);

// Done when the kind of the entry that NextFolderEntry yielded last could be told; else why not,
// in the system's words: a link whose target is missing ("No such file or directory"), a loop
// of links, a target that may not be looked at. Such an entry's attributes say a plain file.
Outcome LastEntryKind(const SearchHandle& search);

// Ends the search and empties the handle.
void EndFolderSearch(SearchHandle& search);

// True when name matches the wildcard pattern by the rules above.
bool MatchesWildcard(std::string_view pattern, std::string_view name);

// True when a comes before b in the folder-search order.
bool ComesBeforeInFolder(std::string_view a, std::string_view b);
