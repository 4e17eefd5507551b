// The bitmap fuzzer's regression run, built like the rest of the program: it takes the seeds
// and every file it is given (the fuzzer's corpus, the reproducers of what it found) through the
// same path as the fuzzer does, so that a case that once crashed is tried in every test run.
//
//   bitmap_corpus_replay [--unchecked] [--seeds] [--write-seeds FOLDER] [FILE or FOLDER]...
//
// --seeds runs the seeds too and fails unless exactly the seeds of kinds that the program converts do;
// --write-seeds writes them as files for the fuzzer and does nothing else; --unchecked leaves
// the bitmap check out, to watch DevIL itself fail on a reproducer (under valgrind, say).
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "tests/fuzz/bitmap_fuzz_case.h"
#include "tests/fuzz/bitmap_seeds.h"
#include "tests/support/temp_folder.h"

namespace fs = std::filesystem;

namespace {

int RunSeeds(BitmapFuzzCase& fuzzCase) {
    int wrong = 0;
    for (const BitmapSeed& seed : MakeBitmapSeeds()) {
        if (fuzzCase.Run(seed.bytes) == seed.converts) continue;
        std::fprintf(stderr, "seed %s: %s\n", seed.name.c_str(), seed.converts ? "not converted" : "converted");
        ++wrong;
    }
    return wrong;
}

void CollectFiles(const fs::path& path, std::vector<fs::path>& files) {
    if (!fs::is_directory(path)) {
        files.push_back(path);
        return;
    }
    for (const auto& entry : fs::recursive_directory_iterator(path))
        if (entry.is_regular_file()) files.push_back(entry.path());
}

}  // namespace

int main(int argc, char** argv) {
    std::vector<std::string> arguments(argv + 1, argv + argc);
    if (arguments.size() == 2 && arguments[0] == "--write-seeds") {
        for (const BitmapSeed& seed : MakeBitmapSeeds()) WriteFile(fs::path(arguments[1]) / seed.name, seed.bytes);
        return 0;
    }
    const bool unchecked = !arguments.empty() && arguments[0] == "--unchecked";
    if (unchecked) arguments.erase(arguments.begin());
    BitmapFuzzCase fuzzCase(!unchecked);
    int wrong = 0;
    std::vector<fs::path> files;
    for (const std::string& argument : arguments) {
        if (argument == "--seeds")
            wrong += RunSeeds(fuzzCase);
        else
            CollectFiles(argument, files);
    }
    int converted = 0;
    for (const fs::path& file : files) converted += fuzzCase.Run(ReadFile(file)) ? 1 : 0;
    std::printf("replayed %zu files, %d converted; %d seeds wrong\n", files.size(), converted, wrong);
    return wrong == 0 ? 0 : 1;
}
