// Project files at scale: load (with the structural checks) and atomic save
// of a generated project with 2,000 components and 2,000 connections.

#include <benchmark/benchmark.h>

#include <filesystem>

#include <sys/resource.h>

#include "core/model/project.h"
#include "core/model/project_file.h"

namespace {

namespace fs = std::filesystem;

// 500 closed four-component loops (Boiler, Turbine, Condenser, Pump), each
// with four streams, two constraints on every first stream.
corvale::Project large_project() {
    corvale::Project p;
    const char* kinds[] = {"Boiler", "Turbine", "Condenser", "Pump"};
    for (int ring = 0; ring < 500; ++ring) {
        std::string ids[4];
        for (int k = 0; k < 4; ++k) ids[k] = p.add_component(kinds[k], 100.0 * k, 80.0 * ring).id;
        // The modulo closes the loop: for k = 3 the target is ids[0], so the Pump feeds the Boiler
        // again.
        for (int k = 0; k < 4; ++k) p.add_connection(ids[k], 0, ids[(k + 1) % 4], 0);
        // Taken after the ring's four connections are added, so size() - 4 is the Boiler's outlet
        // stream: for ring 2 the size is 12 and the index 8.
        auto& first = p.connections[p.connections.size() - 4];
        first.constraints["P_kPa"] = 8000.0;
        first.constraints["T_C"] = 480.5;
    }
    return p;
}

// A high-water mark of the whole process: it never falls, so a benchmark's figure includes the
// fixture and whatever ran before it.
double peak_rss_mib() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return static_cast<double>(usage.ru_maxrss) / 1024.0;  // ru_maxrss is in KiB on Linux
}

struct Fixture {
    Fixture() : dir(fs::temp_directory_path() / ("corvale_bench_" + corvale::new_id("b"))) {
        fs::create_directories(dir);
        path = dir / "large.crvl";
        // Must come before file_size, which throws if the file does not exist.
        large_project().save(path);
        bytes = fs::file_size(path);
    }
    // Runs at normal process exit, as the only instance is static; it also removes the copy.crvl
    // files the benchmarks write into dir.
    ~Fixture() { fs::remove_all(dir); }
    fs::path dir, path;
    std::uintmax_t bytes = 0;
};

Fixture& fixture() {
    // Built on the first call, which each benchmark makes before its timing loop, so generating
    // the project is not measured.
    static Fixture f;
    return f;
}

void BM_LoadCheckSave(benchmark::State& state) {
    auto& f = fixture();
    const fs::path out = f.dir / "copy.crvl";
    for (auto _ : state) {
        corvale::Project p = corvale::Project::load(f.path);
        p.save(out);
        benchmark::DoNotOptimize(p.components.size());
    }
    // Counts the file size once per iteration, although each iteration both reads and writes that
    // much.
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * f.bytes));
    state.counters["file_MiB"] = static_cast<double>(f.bytes) / (1024.0 * 1024.0);
    state.counters["peak_rss_MiB"] = peak_rss_mib();
}
BENCHMARK(BM_LoadCheckSave)->Unit(benchmark::kMillisecond);

void BM_Load(benchmark::State& state) {
    auto& f = fixture();
    // The loaded project is a temporary, so its destruction is timed too.
    for (auto _ : state) benchmark::DoNotOptimize(corvale::Project::load(f.path));
    state.counters["peak_rss_MiB"] = peak_rss_mib();
}
BENCHMARK(BM_Load)->Unit(benchmark::kMillisecond);

void BM_Save(benchmark::State& state) {
    auto& f = fixture();
    const corvale::Project p = corvale::Project::load(f.path);
    const fs::path out = f.dir / "copy.crvl";
    // Every iteration writes to the same path, so all but the first replace an existing file.
    for (auto _ : state) p.save(out);
    state.counters["peak_rss_MiB"] = peak_rss_mib();
}
BENCHMARK(BM_Save)->Unit(benchmark::kMillisecond);

void BM_Clone(benchmark::State& state) {
    const corvale::Project p = corvale::Project::load(fixture().path);
    for (auto _ : state) benchmark::DoNotOptimize(p.clone());
}
BENCHMARK(BM_Clone)->Unit(benchmark::kMillisecond);

}  // namespace
