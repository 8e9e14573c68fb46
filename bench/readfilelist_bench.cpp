// ReadFileList over list sections of 1,000 and 10,000 entries. The figures are
// ratios measured in the same run: the 10,000-entry read against the 1,000-entry
// read (about 10 when reading is linear), and against reading the 10,000-entry
// file's bytes once.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

#include "support/basic_ini.h"

namespace {

using Clock = std::chrono::steady_clock;

struct Prefix {
    std::string root;
    Prefix() {
        char tmpl[] = "/tmp/readfilelist_bench.XXXXXX";
        root = mkdtemp(tmpl);
        mkdir((root + "/drive_c").c_str(), 0755);
        setenv("WINEPREFIX", root.c_str(), 1);
        Write(1000);
        Write(10000);
    }
    ~Prefix() {
        for (int n : {1000, 10000}) unlink(Host(n).c_str());
        rmdir((root + "/drive_c").c_str());
        rmdir(root.c_str());
    }
    std::string Host(int n) const { return root + "/drive_c/list" + std::to_string(n) + ".ini"; }
    static std::string Win(int n) { return "C:\\list" + std::to_string(n) + ".ini"; }
    void Write(int n) const {
        std::ofstream out(Host(n), std::ios::binary);
        out << "[Startup]\r\nAppName=Demo.exe\r\n\r\n[Program Files]\r\nQty=" << n << "\r\n";
        for (int i = 0; i < n; ++i) out << i << "=Folder\\Sub folder\\file" << i << ".dll\r\n";
    }
    // A new modification time makes the next read parse the file again, as a
    // program's first read of it does.
    void Touch(int n) const {
        static long long stamp = 1;
        struct timespec times[2] = {{0, UTIME_OMIT}, {static_cast<time_t>(1000000000 + ++stamp), 0}};
        utimensat(AT_FDCWD, Host(n).c_str(), times, 0);
    }
};

double ReadList(const Prefix& p, int n, bool cold) {
    if (cold) p.Touch(n);
    const auto t0 = Clock::now();
    TBasic_ini ini(Prefix::Win(n));
    TStringList list;
    ini.ReadFileList("Program Files", list);
    const auto t1 = Clock::now();
    if (list.Count() != n) std::abort();
    benchmark::DoNotOptimize(list);
    return std::chrono::duration<double>(t1 - t0).count();
}

double ReadBytes(const Prefix& p, int n) {
    const auto t0 = Clock::now();
    std::ifstream in(p.Host(n), std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    const std::string text = ss.str();
    const auto t1 = Clock::now();
    benchmark::DoNotOptimize(text);
    return std::chrono::duration<double>(t1 - t0).count();
}

// One iteration reads both lists (and the reference) so the ratios come from
// the same conditions; `cold` parses the file on each read, warm reads hit the
// parsed file.
void Scaling(benchmark::State& state, bool cold) {
    static Prefix prefix;
    double t1k = 0, t10k = 0, tFile = 0;
    for (auto _ : state) {
        const double a = ReadList(prefix, 1000, cold);
        const double b = ReadList(prefix, 10000, cold);
        const double c = ReadBytes(prefix, 10000);
        t1k += a;
        t10k += b;
        tFile += c;
        state.SetIterationTime(b);
    }
    state.counters["ratio_10k_to_1k"] = t10k / t1k;
    state.counters["ratio_10k_to_file_read"] = t10k / tFile;
}

void BM_ReadFileList_Cold(benchmark::State& state) { Scaling(state, true); }
void BM_ReadFileList_Warm(benchmark::State& state) { Scaling(state, false); }

}  // namespace

BENCHMARK(BM_ReadFileList_Cold)->UseManualTime()->Unit(benchmark::kMillisecond)->MinTime(0.5);
BENCHMARK(BM_ReadFileList_Warm)->UseManualTime()->Unit(benchmark::kMillisecond)->MinTime(0.5);

BENCHMARK_MAIN();
