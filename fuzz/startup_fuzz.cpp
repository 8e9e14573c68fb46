// The whole start-up on a description file: the file read with the profile
// rules, the installed folder found in the registry, every list and file group
// read and every entry checked, by the main window's own start-up. Whatever the
// file holds, the start-up ends in a message or a ready window, its lists cost
// what the file holds, and no entry that leaves its folder gets through.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "app/frm_main.h"
#include "support/entrycheck.h"
#include "toolkit/application.h"
#include "transfer/plan.h"

namespace fs = std::filesystem;

namespace {

std::string g_description;  // the host path of Update.ini beside this program
int64_t g_stamp = 1;        // each file gets its own last-write time, so no read takes an earlier one

void WriteText(const std::string& path, const std::string& text) {
    std::ofstream(path, std::ios::binary | std::ios::trunc) << text;
}

// Every list holds at most what its section can: one item per key line, and
// up to 16 empty items before each and after the last.
bool Bounded(const TStringList& list, size_t inputSize) {
    return static_cast<size_t>(list.Count()) <= 17 * (inputSize / 2 + 1) + 1;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    char dir[] = "/tmp/startup_fuzz.XXXXXX";
    if (!mkdtemp(dir)) abort();
    const std::string prefix = std::string(dir) + "/prefix";
    fs::create_directories(prefix + "/dosdevices");
    fs::create_directories(prefix + "/drive_c/windows/system32");
    fs::create_directories(prefix + "/drive_c/App");
    fs::create_symlink("../drive_c", prefix + "/dosdevices/c:");
    fs::create_symlink("/", prefix + "/dosdevices/z:");
    WriteText(prefix + "/system.reg",
              "WINE REGISTRY Version 2\n;; All keys relative to \\\\Machine\n\n#arch=win64\n\n"
              "[Software\\\\Microsoft\\\\Windows\\\\CurrentVersion\\\\App Paths\\\\Demo.exe] 1700000000\n"
              "\"Path\"=\"C:\\\\App\"\n");
    setenv("WINEPREFIX", prefix.c_str(), 1);
    setenv("UPDATER_UI", "headless", 1);
    setenv("UPDATER_SCRIPT", "", 1);
    // The transcript goes nowhere; libFuzzer reports on standard error.
    const int null = open("/dev/null", O_WRONLY);
    dup2(null, 1);
    close(null);

    static TApplication application;
    static char name[] = "startup_fuzz";
    static char* argv[] = {name, nullptr};
    if (!application.Initialize(1, argv)) abort();
    application.Title = "Updater";
    g_description = fs::path(fs::read_symlink("/proc/self/exe")).parent_path().string() + "/Update.ini";
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // The application is always found, so that the lists are always read; a
    // [Startup] section of the input comes later and counts for nothing.
    WriteText(g_description, "[Startup]\nAppName=Demo\n" + std::string(reinterpret_cast<const char*>(data), size));
    const timespec times[2] = {{g_stamp, 0}, {g_stamp, 0}};
    ++g_stamp;
    utimensat(AT_FDCWD, g_description.c_str(), times, 0);

    auto form = std::make_unique<TfrmMain>(nullptr);
    if (!form->StartupFailed()) {
        // The plan holds the program files, the system files and 1 to 10 groups.
        const TUpdatePlan& plan = form->Plan();
        const int groups = plan.ListCount() - 2;
        if (groups < 1 || groups > TfrmMain::MaxOtherFiles) abort();
        const std::vector<TPlanBatch> batches = plan.Resolve("C:\\App\\", false);
        if (static_cast<int>(batches.size()) != plan.ListCount() || batches[0].Files.Count() < 1) abort();
        for (size_t i = 0; i < batches.size(); ++i) {
            // The executable (the first program file) comes from AppName.
            if (FindEscapingEntry(batches[i].Files, i == 0 ? 1 : 0) >= 0) abort();
            if (!Bounded(batches[i].Files, size)) abort();
        }
    }
    return 0;
}
