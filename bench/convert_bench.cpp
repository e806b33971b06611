// Google Benchmark of the converter's writer: a 128^3 field of three components (the
// vortex_spiral demo flow, sampled as floats, so the values have the digits of real data)
// written in the program's format, into memory and into a file. Bytes per second are the
// bytes of text written, per second of wall clock and per second of CPU time (all threads).
#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <string>

#include "DemoFields.h"
#include "readers/ConvertedField.h"
#include "readers/FieldWriter.h"

namespace {

VectorField fullPrecisionVortex(int n) {
    VectorField field;
    field.U = field.V = field.W = n;
    field.components = 3;
    field.samples.reset(new float[static_cast<size_t>(n) * n * n * 3]);
    const int vortexSpiral = demoFieldIndex("vortex_spiral");
    for (int k = 0; k < n; ++k) {
        for (int j = 0; j < n; ++j) {
            for (int i = 0; i < n; ++i) {
                double v[3];
                auto centre = [n](int m) { return -1.0 + (2.0 * m + 1.0) / n; };
                demoFieldVelocity(vortexSpiral, centre(i), centre(j), centre(k), v);
                float* node = &field.samples[static_cast<size_t>(nodeIndex(i, j, k, n, n)) * 3];
                for (int c = 0; c < 3; ++c) {
                    node[c] = static_cast<float>(v[c]);
                }
            }
        }
    }
    return field;
}

const std::vector<std::string> names = {"u", "v", "w"};

// CPU seconds of the whole process, every thread: on a shared machine the wall clock
// measures the neighbours too, the CPU time only the work.
double processCpuSeconds() {
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

void reportCpuRate(benchmark::State& state, int64_t bytes, double cpuSeconds) {
    state.SetBytesProcessed(bytes);
    state.counters["MB_per_cpu_s"] = static_cast<double>(bytes) / cpuSeconds / 1e6;
}

void BM_WriteFieldTextToMemory(benchmark::State& state) {
    const VectorField field = fullPrecisionVortex(static_cast<int>(state.range(0)));
    int64_t bytes = 0;
    const double cpuStart = processCpuSeconds();
    for (auto _ : state) {
        size_t sum = 0;
        bytes += writeFieldText(field, names, [&sum](const char* data, size_t size) {
            sum += size;
            benchmark::DoNotOptimize(data);
        });
        benchmark::DoNotOptimize(sum);
    }
    reportCpuRate(state, bytes, processCpuSeconds() - cpuStart);
}
BENCHMARK(BM_WriteFieldTextToMemory)->Arg(128)->Unit(benchmark::kMillisecond)->UseRealTime();

// Through write(2) into a file in the temporary folder, as the convert command writes.
void BM_WriteFieldTextToFile(benchmark::State& state) {
    const VectorField field = fullPrecisionVortex(static_cast<int>(state.range(0)));
    const char* folder = std::getenv("TMPDIR");
    const std::string path =
        std::string(folder != nullptr ? folder : "/tmp") + "/flowmote-convert-bench.gslib";
    int64_t bytes = 0;
    const double cpuStart = processCpuSeconds();
    for (auto _ : state) {
        const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        if (fd < 0) {
            state.SkipWithError("cannot create the output file");
            break;
        }
        bytes += writeFieldText(field, names, [fd](const char* data, size_t size) {
            while (size > 0) {
                const ssize_t n = ::write(fd, data, size);
                if (n <= 0) {
                    std::abort();
                }
                data += n;
                size -= static_cast<size_t>(n);
            }
        });
        ::close(fd);
    }
    const double cpuSeconds = processCpuSeconds() - cpuStart;
    ::unlink(path.c_str());
    reportCpuRate(state, bytes, cpuSeconds);
}
BENCHMARK(BM_WriteFieldTextToFile)->Arg(128)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
