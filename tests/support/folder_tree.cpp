/*
 * Walks a folder recursively and collects its entries under relative paths, so that trees in
 * different places compare equal; sorted containers make the order of the walk irrelevant.
 */
#include "tests/support/folder_tree.h"

#include "tests/support/temp_folder.h"

namespace fs = std::filesystem;

std::map<std::string, std::string> TreeWithContentsOf(const fs::path& root) {
    std::map<std::string, std::string> tree;
    // The iterator's constructor throws for a missing folder, hence the check first.
    if (!fs::exists(root)) return tree;
    for (const auto& entry : fs::recursive_directory_iterator(root)) {
        const std::string name = fs::relative(entry.path(), root).string();
        if (entry.is_directory())
            tree[name + "/"] = "";
        else
            tree[name] = ReadFile(entry.path());
    }
    return tree;
}

std::set<std::string> TreeOf(const fs::path& root) {
    std::set<std::string> tree;
    if (!fs::exists(root)) return tree;
    for (const auto& entry : fs::recursive_directory_iterator(root))
        tree.insert(fs::relative(entry.path(), root).string() + (entry.is_directory() ? "/" : ""));
    return tree;
}
