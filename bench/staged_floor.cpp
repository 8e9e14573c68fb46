// The least that an update which stages its files, makes them durable and
// then renames them into place can cost, as a reference for copy_bench.sh:
// every file in the folders directly below <source> goes to a temporary name
// beside its place in the same folder below <destination> (open, fstat,
// create, copy_file_range, the source's time, two closes), while a second
// thread repeats syncfs as the updater's background writeback does; then one
// syncfs, one rename per file into place, and one syncfs. No look-ups by
// Windows name, no progress, no journal, no checks of any kind: a floor for
// the updater's time, measured in the same run, not a program to use.
//
//   staged_floor <source> <destination>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace fs = std::filesystem;

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: staged_floor <source> <destination>\n");
        return 2;
    }
    const fs::path source = argv[1], destination = argv[2];
    const int root = open(argv[2], O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (root < 0) {
        std::perror(argv[2]);
        return 1;
    }
    std::atomic<bool> staging{true};
    std::thread writeback([&] {
        while (staging) {
            syncfs(root);
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
    });
    std::vector<std::pair<std::string, std::string>> staged;
    bool ok = true;
    for (const auto& folder : fs::directory_iterator(source)) {
        if (!folder.is_directory()) continue;
        for (const auto& file : fs::directory_iterator(folder.path())) {
            if (!file.is_regular_file()) continue;
            const fs::path place = destination / folder.path().filename() / file.path().filename();
            const std::string temp = (place.parent_path() / ("~" + place.filename().string() + ".tmp")).string();
            const int from = open(file.path().c_str(), O_RDONLY | O_CLOEXEC);
            struct stat st;
            const int to = open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
            ok = ok && from >= 0 && to >= 0 && fstat(from, &st) == 0 &&
                 copy_file_range(from, nullptr, to, nullptr, static_cast<size_t>(st.st_size), 0) == st.st_size;
            const struct timespec times[2] = {{0, UTIME_OMIT}, st.st_mtim};
            ok = ok && futimens(to, times) == 0;
            if (to >= 0) close(to);
            if (from >= 0) close(from);
            staged.emplace_back(temp, place.string());
        }
    }
    staging = false;
    writeback.join();
    ok = ok && syncfs(root) == 0;
    for (const auto& [temp, place] : staged) ok = ok && rename(temp.c_str(), place.c_str()) == 0;
    ok = ok && syncfs(root) == 0;
    close(root);
    if (!ok) std::perror("staged_floor");
    return ok ? 0 : 1;
}
