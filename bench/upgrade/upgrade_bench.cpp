// Benchmark: novaform converting one model file of about 100 MB, beside `cp` copying the
// same file and beside a copy that is synced to disk as novaform's new file is (`dd` with
// conv=fsync). All run as whole processes on warm files in a scratch directory, taking turns
// (cp, dd, novaform, then again), so that a change in the machine's load falls on all three;
// the median wall time of the runs counts, the best is shown beside it. Prints the times, the
// throughput, novaform's peak memory (measured by /usr/bin/time) and the ratios. First, the
// stream and the converters alone: the model file converted from memory to /dev/null, best of
// a few runs, in nanoseconds a line.
//
// Usage: bench_upgrade [megabytes] [scratch directory]
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "platform/dos/file.h"
#include "upgrade/dispatcher.h"
#include "upgrade/model_stream.h"

namespace fs = std::filesystem;

extern char** environ;

namespace {

constexpr int RUNS = 9;

// One block of an old model file with every kind of section, CR LF line ends.
std::string model_block(int n) {
    std::string k = std::to_string(n);
    std::string b;
    auto line = [&b](const std::string& s) { b += s + "\r\n"; };
    line("=l");
    for (int i = 0; i < 4; ++i) {
        line(":s");
        line("level " + k);
        line(":a");
        line("12.5");
    }
    line("=f");
    line(":n");
    line("formula_" + k);
    line(":b");
    line("x * 2 + y / 3");
    line("=p");
    line(":a");
    line("1");
    line("#1");
    line(":q");
    line("3");
    line(":x");
    line("time");
    line(":y");
    line("speed " + k);
    line(":w");
    line("1");
    line("#0");
    line(":x");
    line("unused");
    line("=t");
    line(":a");
    line("1");
    line("#1");
    line(":t");
    line("Sales figures for region " + k);
    line(":v");
    line("12");
    line(":f");
    line("3");
    line(":h");
    line("Quarterly");
    line("=g");
    line(":u");
    line("1");
    line(":e");
    line("2");
    line(":k");
    line("3");
    line("=d");
    for (int i = 0; i < 8; ++i) line(k + "," + std::to_string(i) + ",0.125,17.75,-3.5");
    return b;
}

double run_timed(const std::vector<std::string>& args, const fs::path& dir) {
    std::vector<char*> argv;
    for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    fs::path here = fs::current_path();
    fs::current_path(dir);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    auto start = std::chrono::steady_clock::now();
    pid_t pid = 0;
    if (posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ) != 0) {
        std::fprintf(stderr, "cannot start %s\n", argv[0]);
        std::exit(1);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    auto end = std::chrono::steady_clock::now();
    posix_spawn_file_actions_destroy(&actions);
    fs::current_path(here);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        std::fprintf(stderr, "%s failed\n", argv[0]);
        std::exit(1);
    }
    return std::chrono::duration<double>(end - start).count();
}

// The conversion alone: from the bytes in memory to /dev/null, as the program's text mode
// reads and writes. Returns the best time of a few runs and the lines read.
double convert_in_memory(std::string& bytes, std::uint64_t& lines) {
    double best_time = 1e9;
    for (int r = 0; r < 5; ++r) {
        zv::dos::ScopedFile in, out;
        in.file.mode = zv::dos::FileMode::TEXT;
        in.file.fp = fmemopen(bytes.data(), bytes.size(), "rb");
        out.file.fp = std::fopen("/dev/null", "wb");
        if (!in.file.fp || !out.file.fp) {
            std::fprintf(stderr, "cannot open memory stream or /dev/null\n");
            std::exit(1);
        }
        auto stream = std::make_unique<zv::upgrade::ModelStream>();
        auto start = std::chrono::steady_clock::now();
        zv::upgrade::start_stream(*stream, in.file, out.file);
        zv::upgrade::convert_model_stream(*stream);
        auto end = std::chrono::steady_clock::now();
        lines = stream->ledger.read;
        best_time = std::min(best_time, std::chrono::duration<double>(end - start).count());
    }
    return best_time;
}

double median(std::vector<double> times) {
    std::sort(times.begin(), times.end());
    return times[times.size() / 2];
}

double best(const std::vector<double>& times) {
    return *std::min_element(times.begin(), times.end());
}

}  // namespace

int main(int argc, char** argv) {
    long megabytes = argc > 1 ? std::atol(argv[1]) : 100;
    fs::path scratch = argc > 2 ? fs::path(argv[2]) : fs::temp_directory_path();
    fs::path dir = scratch / ("zv-upgrade-bench-" + std::to_string(getpid()));
    fs::create_directories(dir);

    const fs::path model = dir / "MODEL.ZV";
    const fs::path backup = dir / "MODEL.ZVO";
    {
        std::ofstream out(model, std::ios::binary);
        std::uintmax_t written = 0;
        for (int n = 0; written < static_cast<std::uintmax_t>(megabytes) << 20; ++n) {
            std::string b = n == 0 ? "ZV!1\r\n" + model_block(n) : model_block(n);
            out << b;
            written += b.size();
        }
    }
    const double size_mb = static_cast<double>(fs::file_size(model)) / (1 << 20);
    const fs::path original = dir / "original.bin";
    fs::copy_file(model, original);
    {
        std::ifstream in(model, std::ios::binary);
        std::string bytes((std::istreambuf_iterator<char>(in)), {});
        std::uint64_t lines = 0;
        double t = convert_in_memory(bytes, lines);
        std::printf("in memory             %.3f s for %llu lines, %.1f ns a line\n", t,
                    static_cast<unsigned long long>(lines), t * 1e9 / static_cast<double>(lines));
    }

    std::vector<double> cp_times, synced_times, novaform_times;
    for (int r = 0; r < RUNS; ++r) {
        fs::remove(dir / "copy.bin");
        cp_times.push_back(run_timed({"cp", "MODEL.ZV", "copy.bin"}, dir));
        fs::remove(dir / "copy.bin");
        synced_times.push_back(run_timed(
            {"dd", "if=MODEL.ZV", "of=copy.bin", "bs=1M", "conv=fsync", "status=none"}, dir));
        fs::remove(dir / "copy.bin");
        fs::rename(model, dir / "MODEL.KEEP");
        fs::copy_file(original, model);
        novaform_times.push_back(run_timed({NOVAFORM_PATH}, dir));
        fs::remove(model);
        fs::remove(backup);
        fs::rename(dir / "MODEL.KEEP", model);
    }
    // The peak memory comes from one more run under /usr/bin/time. The rusage of a child
    // started from here would not do: a spawned child's peak counts the pages of the process
    // it was spawned from, so it would report this program's own size when that is larger.
    fs::remove(model);
    fs::remove(backup);
    fs::copy_file(original, model);
    const fs::path rss_file = dir / "novaform-rss.txt";
    run_timed({"/usr/bin/time", "-f", "%M", "-o", rss_file.string(), NOVAFORM_PATH}, dir);
    long peak_kb = -1;
    if (std::FILE* f = std::fopen(rss_file.c_str(), "r")) {
        if (std::fscanf(f, "%ld", &peak_kb) != 1) peak_kb = -1;
        std::fclose(f);
    }
    const double new_mb = static_cast<double>(fs::file_size(model)) / (1 << 20);
    const double cp = median(cp_times), synced = median(synced_times);
    const double novaform = median(novaform_times);
    std::printf("model file            %.1f MB in, %.1f MB out\n", size_mb, new_mb);
    std::printf("median of %d runs      (best in brackets)\n", RUNS);
    std::printf("cp                    %.3f s  (%.3f s)  %.0f MB/s\n", cp, best(cp_times),
                size_mb / cp);
    std::printf("cp, synced (dd fsync) %.3f s  (%.3f s)\n", synced, best(synced_times));
    std::printf("novaform              %.3f s  (%.3f s)  %.0f MB/s\n", novaform,
                best(novaform_times), size_mb / novaform);
    std::printf("novaform peak memory  %ld KB\n", peak_kb);
    std::printf("ratio novaform / cp   %.2f\n", novaform / cp);
    std::printf("ratio to synced copy  %.2f\n", novaform / synced);
    fs::remove_all(dir);
    return 0;
}
