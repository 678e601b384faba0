// Time from starting the program to its first frame on screen, side by side:
// veltrix (the Linux host, engine and data/app.so) and the same application
// code in a plain Qt program without the engine layer. The two are started in
// turn, one at a time, each with --smoke-test: the application code prints
// "first frame" at its first paint on screen and quits. Needs a display
// (run it under xvfb-run -a); medians over the rounds are what to compare.
// Wall time is what the user waits; on a busy machine it is mostly time spent
// waiting for a core, so the CPU time the program had used by its first frame
// (all threads, from /proc) is reported beside it.
//     first_frame_bench [rounds]
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

extern char **environ;

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// CPU time of all of a process's threads so far, from the scheduler's own count.
double cpuMs(pid_t process)
{
    double total = 0;
    std::error_code error;
    for (const auto &task : fs::directory_iterator("/proc/" + std::to_string(process) + "/task", error)) {
        std::ifstream stat(task.path() / "schedstat");
        unsigned long long runNs = 0;
        if (stat >> runNs)
            total += static_cast<double>(runNs) / 1e6;
    }
    return total;
}

struct Start {
    double wallMs = -1; // from spawning to the "first frame" line
    double cpuMs = -1; // used by then
};

// Negative times on failure.
Start firstFrame(const std::string &program)
{
    int pipeFds[2];
    if (pipe(pipeFds) != 0)
        return {};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, pipeFds[1], STDOUT_FILENO);
    posix_spawn_file_actions_addclose(&actions, pipeFds[0]);
    std::string smoke = "--smoke-test";
    char *argv[] = {const_cast<char *>(program.c_str()), smoke.data(), nullptr};

    const auto start = Clock::now();
    pid_t child = 0;
    const int spawned = posix_spawn(&child, program.c_str(), &actions, nullptr, argv, environ);
    posix_spawn_file_actions_destroy(&actions);
    close(pipeFds[1]);
    if (spawned != 0) {
        close(pipeFds[0]);
        return {};
    }
    std::string output;
    Start result;
    char buffer[256];
    ssize_t read = 0;
    while ((read = ::read(pipeFds[0], buffer, sizeof buffer)) > 0) {
        output.append(buffer, static_cast<size_t>(read));
        if (result.wallMs < 0 && output.find("first frame\n") != std::string::npos) {
            result.wallMs = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
            result.cpuMs = cpuMs(child); // it quits only after the line
        }
    }
    close(pipeFds[0]);
    int status = 0;
    waitpid(child, &status, 0); // one program at a time
    return WIFEXITED(status) && WEXITSTATUS(status) == 0 ? result : Start{};
}

struct Summary {
    double median, p10, p90;
};

Summary summarise(std::vector<double> times)
{
    std::sort(times.begin(), times.end());
    auto at = [&](double q) { return times[static_cast<size_t>(q * static_cast<double>(times.size() - 1))]; };
    return {at(0.5), at(0.1), at(0.9)};
}

} // namespace

int main(int argc, char **argv)
{
    const int rounds = argc > 1 ? std::max(3, std::atoi(argv[1])) : 30;
    if (!std::getenv("DISPLAY") && !std::getenv("WAYLAND_DISPLAY") && !std::getenv("QT_QPA_PLATFORM")) {
        std::fprintf(stderr, "first_frame_bench: no display; run it under xvfb-run -a\n");
        return 2;
    }

    // The host as installed: program and data folder together, like /usr/lib/veltrix.
    const fs::path folder = fs::temp_directory_path() / ("veltrix-first-frame-" + std::to_string(getpid()));
    fs::create_directories(folder / "data");
    fs::copy_file(VELTRIX_HOST_PATH, folder / "veltrix", fs::copy_options::overwrite_existing);
    fs::copy_file(VELTRIX_APP_CODE_PATH, folder / "data" / "app.so", fs::copy_options::overwrite_existing);
    const std::string host = (folder / "veltrix").string();
    const std::string plain = VELTRIX_PLAIN_PATH;

    // One warm-up each: the first start reads everything from disk.
    firstFrame(host);
    firstFrame(plain);
    std::vector<double> hostWall, plainWall, hostCpu, plainCpu;
    for (int round = 0; round < rounds; ++round) {
        const Start plainStart = firstFrame(plain);
        const Start hostStart = firstFrame(host);
        if (plainStart.wallMs < 0 || hostStart.wallMs < 0) {
            std::fprintf(stderr, "first_frame_bench: a program did not reach its first frame\n");
            fs::remove_all(folder);
            return 1;
        }
        plainWall.push_back(plainStart.wallMs);
        hostWall.push_back(hostStart.wallMs);
        plainCpu.push_back(plainStart.cpuMs);
        hostCpu.push_back(hostStart.cpuMs);
    }
    fs::remove_all(folder);

    std::printf("first frame on screen, %d rounds each, ms      median    p10    p90\n", rounds);
    auto row = [](const char *what, const std::vector<double> &times) {
        const Summary s = summarise(times);
        std::printf("  %-40s %8.1f %6.1f %6.1f\n", what, s.median, s.p10, s.p90);
    };
    row("wall, plain Qt program (no engine)", plainWall);
    row("wall, veltrix: host, engine, data/app.so", hostWall);
    row("CPU, plain Qt program (no engine)", plainCpu);
    row("CPU, veltrix: host, engine, data/app.so", hostCpu);
    std::printf("  the engine layer adds (medians): %.1f ms wall, %.1f ms CPU; budget 50 ms\n",
                summarise(hostWall).median - summarise(plainWall).median,
                summarise(hostCpu).median - summarise(plainCpu).median);
    return 0;
}
