// Kills a process in the middle of a large atomic write, again and again, and
// checks after each kill that the target holds either the old or the new
// content in full and that the next write leaves no temporary file behind.
//
//   corvale_kill_write_probe [ROUNDS=60] [MEGABYTES=32]
//
// Prints one summary line; exit 0 when every round held, 1 otherwise.

#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <thread>

#include "core/model/project_file.h"

namespace fs = std::filesystem;

namespace {

std::string read_all(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

int count_temporaries(const fs::path& dir) {
    int n = 0;
    for (const auto& e : fs::directory_iterator(dir))
        if (e.path().filename().string().rfind(".corvale_save_", 0) == 0) ++n;
    return n;
}

}  // namespace

int main(int argc, char** argv) {
    const int rounds = argc > 1 ? std::atoi(argv[1]) : 60;
    const std::size_t bytes = (argc > 2 ? std::strtoul(argv[2], nullptr, 10) : 32) * 1024 * 1024;
    const fs::path dir = fs::temp_directory_path() / ("corvale_kill_probe_" + std::to_string(::getpid()));
    fs::create_directories(dir);
    const fs::path target = dir / "plant.crvl";
    const std::string a(bytes, 'a');
    const std::string b(bytes, 'b');
    corvale::write_file_atomically(target, a);

    std::mt19937 random(std::random_device{}());
    int torn = 0, leftovers_seen = 0, leftovers_after_next = 0, killed_mid_write = 0;
    for (int round = 0; round < rounds; ++round) {
        const std::string& next = round % 2 == 0 ? b : a;
        const pid_t pid = ::fork();
        if (pid == 0) {
            corvale::write_file_atomically(target, next);
            ::_exit(0);
        }
        std::this_thread::sleep_for(std::chrono::microseconds(random() % 60000));
        ::kill(pid, SIGKILL);
        int status = 0;
        ::waitpid(pid, &status, 0);
        if (WIFSIGNALED(status)) ++killed_mid_write;
        const std::string now = read_all(target);
        if (now != a && now != b) ++torn;
        if (count_temporaries(dir) > 0) ++leftovers_seen;
        corvale::write_file_atomically(target, now == a ? b : a);  // the next write
        if (count_temporaries(dir) > 0) ++leftovers_after_next;
    }
    fs::remove_all(dir);
    std::printf("rounds %d, size %zu MB, killed before finishing %d, torn targets %d, "
                "temporary files left by a kill %d, surviving the next write %d\n",
                rounds, bytes / (1024 * 1024), killed_mid_write, torn, leftovers_seen, leftovers_after_next);
    return torn == 0 && leftovers_after_next == 0 ? 0 : 1;
}
