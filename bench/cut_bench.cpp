// Cutting a 500 MB rendered WAV into 3843 and into 5000 keysounds, into an empty folder and over
// the keysounds of a cut before, with the cutter's workers and on the calling thread alone, beside
// the cp program copying the same file and beside one sequential read and write of the same
// number of bytes: the cut's time over cp's, both measured in the run, is the figure. Peak memory
// shows that the cutter streams instead of loading the recording. Also: refusing a 200 MB file of
// empty chunks, beside one sequential read of it.

#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <vector>

#include "BenchSupport.h"
#include "song/MIDIREAD.h"
#include "keysound/WavCutter.h"
#include "support/WavBuilder.h"
#include "ui/headless/HeadlessWindowOps.h"

namespace fs = std::filesystem;
using namespace sorivanta;

namespace {

constexpr int64_t kSoundBytes = 500LL * 1000 * 1000;
constexpr int32_t kGapTicks = 20;
constexpr size_t kCopyBufferBytes = size_t{1} << 20;
// 44.1 kHz 16-bit stereo, and K-Midi.mid's 192 ticks a second at 120 BPM.
constexpr int64_t kBytesPerSecond = 176400;
constexpr int64_t kTicksPerSecond = 192;

// Ticks of one cut, gap included, so that the keysounds fill (nearly) the whole recording:
// 141 ticks (130 KB) for 3843 keysounds, 108 ticks (99 KB) for 5000.
int32_t cutTicks(int32_t keysounds) {
    return static_cast<int32_t>(kSoundBytes * kTicksPerSecond / kBytesPerSecond / keysounds);
}

// The recording and the output folders, made once and removed when the program ends.
class Workspace {
  public:
    Workspace() {
        m_root = fs::temp_directory_path() / ("sorivanta-cut-bench-" + std::to_string(::getpid()));
        fs::remove_all(m_root);
        fs::create_directories(m_root / "cuts");
        fs::create_directories(m_root / "copy");
        writeRecording();
    }
    ~Workspace() {
        std::error_code ignored;
        fs::remove_all(m_root, ignored);
    }
    fs::path wav() const { return m_root / "render.wav"; }
    fs::path cuts() const { return m_root / "cuts"; }
    fs::path copyTarget() const { return m_root / "copy" / "copy.wav"; }
    fs::path cpTarget() const { return m_root / "copy" / "cp.wav"; }

  private:
    // Streams a canonical 44.1 kHz 16-bit stereo file of changing bytes, a buffer at a time.
    void writeRecording() {
        const test::WavBytes header = test::canonicalWav(test::WavFixtureFormat{}, {});
        test::WavBytes head = header;
        const auto put32 = [&](size_t at, uint64_t value) {
            for (int i = 0; i < 4; ++i)
                head[at + static_cast<size_t>(i)] = static_cast<uint8_t>(value >> (8 * i));
        };
        put32(4, static_cast<uint64_t>(kSoundBytes) + 36);
        put32(40, static_cast<uint64_t>(kSoundBytes));
        std::ofstream out(wav(), std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(head.data()), static_cast<std::streamsize>(head.size()));
        const test::WavBytes block = test::patternBytes(kCopyBufferBytes);
        for (int64_t done = 0; done < kSoundBytes;) {
            const auto count =
                static_cast<std::streamsize>(std::min<int64_t>(kSoundBytes - done, block.size()));
            out.write(reinterpret_cast<const char*>(block.data()), count);
            done += count;
        }
    }

    fs::path m_root;
};

Workspace& workspace() {
    static Workspace instance;
    return instance;
}

constexpr int64_t kEmptyChunkBytes = 200LL * 1000 * 1000;

// A RIFF file of a format chunk, then 200 MB of empty chunks and no sound; written on first use.
fs::path emptyChunksWav() {
    static const fs::path path = [] {
        const fs::path wav = workspace().cuts().parent_path() / "empty-chunks.wav";
        test::WavBytes head = test::WavBuilder().fmt(test::WavFixtureFormat{}).bytes();
        const uint64_t riffBytes = head.size() - 8 + static_cast<uint64_t>(kEmptyChunkBytes);
        for (int i = 0; i < 4; ++i)
            head[4 + static_cast<size_t>(i)] = static_cast<uint8_t>(riffBytes >> (8 * i));
        test::WavBytes block;
        for (size_t i = 0; i < kCopyBufferBytes / 8; ++i)
            block.insert(block.end(), {'J', 'U', 'N', 'K', 0, 0, 0, 0});
        std::ofstream out(wav, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(head.data()), static_cast<std::streamsize>(head.size()));
        for (int64_t done = 0; done < kEmptyChunkBytes;) {
            const auto count =
                static_cast<std::streamsize>(std::min<int64_t>(kEmptyChunkBytes - done, block.size()));
            out.write(reinterpret_cast<const char*>(block.data()), count);
            done += count;
        }
        return wav;
    }();
    return path;
}

MIDIREAD cutState(int32_t keysounds) {
    MIDIREAD state;
    state.OutputFolder = workspace().cuts();
    state.Division = 96;
    state.CurrentTempo = 500000;
    state.SourceTicksPerMeasure = 1920;
    state.keysoundPrefix = "A";
    state.FirstNoteTick = kGapTicks;
    int32_t tick = 0;
    for (int32_t i = 0; i < keysounds; ++i) {
        KeysoundEntry entry;
        entry.pitch = static_cast<uint8_t>(1 + i % 126);
        // Lengths a tenth of a measure's 1920 ticks apart: whole 192nds, so every name is its own.
        entry.length = 10 * (1 + i / 126);
        entry.velocity = 100;
        state.KeysoundTable.push_back(entry);
        KeysoundEntry cut;
        cut.pitch = entry.pitch;
        cut.startTick = tick;
        cut.length = cutTicks(keysounds);
        state.CutTable.push_back(cut);
        tick += cut.length;
    }
    return state;
}

// Sound bytes the cuts hold: what the copy must move to be comparable.
int64_t cutBytes(const MIDIREAD& state) {
    int64_t total = 0;
    for (int32_t i = 1; i <= state.KeysoundCount(); ++i)
        total += static_cast<int64_t>(fs::file_size(state.OutputFolder / cutFileName(state, i)));
    return total;
}

int64_t g_cutBytes = 0;

// Arguments: the keysounds; 1 when every iteration replaces the files of the one before (a second
// cut), 0 when the folder is emptied outside the timing first (a first cut); the workers (0: as
// many as the cutter takes, 1: the calling thread alone).
void BM_CutRenderedWav(benchmark::State& bench) {
    const auto keysounds = static_cast<int32_t>(bench.range(0));
    MIDIREAD state = cutState(keysounds);
    const bool isReplacing = bench.range(1) != 0;
    CutOptions options;
    options.workers = static_cast<int32_t>(bench.range(2));
    for (auto _ : bench) {
        if (!isReplacing) {
            bench.PauseTiming();
            fs::remove_all(state.OutputFolder);
            fs::create_directories(state.OutputFolder);
            bench.ResumeTiming();
        }
        HeadlessWindowOps ops;
        const CutReport report = cutRenderedWav(state, ops, workspace().wav(), options);
        if (!report.isComplete || report.files.size() != static_cast<size_t>(keysounds)) {
            bench.SkipWithError("the cut did not complete");
            return;
        }
    }
    g_cutBytes = cutBytes(state);
    bench.SetBytesProcessed(bench.iterations() * g_cutBytes);
    bench.counters["files"] = keysounds;
    bench.counters["peak_rss_MB"] = peakResidentMegabytes();
}

// The cp program copying the whole recording onto the same file system, as a user would.
void BM_CpProgram(benchmark::State& bench) {
    const std::string source = workspace().wav().string();
    const std::string target = workspace().cpTarget().string();
    std::vector<char*> argv = {const_cast<char*>("cp"), const_cast<char*>(source.c_str()),
                               const_cast<char*>(target.c_str()), nullptr};
    for (auto _ : bench) {
        bench.PauseTiming();
        fs::remove(workspace().cpTarget());  // a first copy, as the first cut writes new files
        bench.ResumeTiming();
        pid_t pid = 0;
        int status = 0;
        if (posix_spawnp(&pid, "cp", nullptr, nullptr, argv.data(), environ) != 0 ||
            waitpid(pid, &status, 0) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
            bench.SkipWithError("cp failed");
            return;
        }
    }
    bench.SetBytesProcessed(bench.iterations() * static_cast<int64_t>(fs::file_size(workspace().wav())));
}

void BM_SequentialCopy(benchmark::State& bench) {
    if (g_cutBytes == 0) g_cutBytes = kSoundBytes;
    std::vector<char> buffer(kCopyBufferBytes);
    for (auto _ : bench) {
        std::ifstream in(workspace().wav(), std::ios::binary);
        std::ofstream out(workspace().copyTarget(), std::ios::binary | std::ios::trunc);
        for (int64_t done = 0; done < g_cutBytes;) {
            const auto count =
                static_cast<std::streamsize>(std::min<int64_t>(g_cutBytes - done, buffer.size()));
            in.read(buffer.data(), count);
            out.write(buffer.data(), in.gcount());
            if (in.gcount() != count) break;
            done += count;
        }
        out.flush();
        if (!out) {
            bench.SkipWithError("the copy failed");
            return;
        }
    }
    bench.SetBytesProcessed(bench.iterations() * g_cutBytes);
    bench.counters["peak_rss_MB"] = peakResidentMegabytes();
}

// The cutter refuses the file of empty chunks once its walk passes the header cap.
void BM_RefuseEmptyChunks(benchmark::State& bench) {
    MIDIREAD state = cutState(5000);
    const fs::path wav = emptyChunksWav();
    for (auto _ : bench) {
        HeadlessWindowOps ops;
        const CutReport report = cutRenderedWav(state, ops, wav);
        if (report.isComplete || ops.messages().size() != 1) {
            bench.SkipWithError("the file of empty chunks was not refused");
            return;
        }
    }
    bench.counters["file_MB"] = static_cast<double>(kEmptyChunkBytes) / 1e6;
}

// One sequential read of the same file: what a walk through every chunk costs at the least.
void BM_ReadEmptyChunks(benchmark::State& bench) {
    const fs::path wav = emptyChunksWav();
    std::vector<char> buffer(kCopyBufferBytes);
    for (auto _ : bench) {
        std::ifstream in(wav, std::ios::binary);
        while (in.read(buffer.data(), static_cast<std::streamsize>(buffer.size())) || in.gcount() > 0) {
        }
    }
}

BENCHMARK(BM_CpProgram)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK(BM_CutRenderedWav)
    ->ArgNames({"keysounds", "replacing", "workers"})
    ->ArgsProduct({{3843, 5000}, {0, 1}, {0, 1}})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(3);
BENCHMARK(BM_SequentialCopy)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK(BM_RefuseEmptyChunks)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);
BENCHMARK(BM_ReadEmptyChunks)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

// Prints the runs as usual and, at the end, each cut's time over cp's and its throughput as a
// share of the sequential copy's.
class RatioReporter : public benchmark::ConsoleReporter {
  public:
    void ReportRuns(const std::vector<Run>& runs) override {
        for (const Run& run : runs) {
            const auto rate = run.counters.find("bytes_per_second");
            if (rate != run.counters.end()) m_rates[run.benchmark_name()] = rate->second.value;
            m_milliseconds[run.benchmark_name()] = run.GetAdjustedRealTime();
        }
        ConsoleReporter::ReportRuns(runs);
    }
    void Finalize() override {
        ConsoleReporter::Finalize();
        const double copy = m_rates["BM_SequentialCopy/iterations:3/real_time"];
        const double cp = m_milliseconds["BM_CpProgram/iterations:3/real_time"];
        const std::string prefix = "BM_CutRenderedWav/";
        const std::string suffix = "/iterations:3/real_time";
        for (const auto& [name, milliseconds] : m_milliseconds) {
            if (name.rfind(prefix, 0) != 0 || name.size() < prefix.size() + suffix.size()) continue;
            const std::string variant =
                name.substr(prefix.size(), name.size() - prefix.size() - suffix.size());
            const double cut = m_rates[name];
            if (cut > 0 && copy > 0) {
                std::printf(
                    "cut (%s) %.1f MB/s, sequential copy %.1f MB/s: the cut runs at %.2f of the copy's "
                    "speed\n",
                    variant.c_str(), cut / 1e6, copy / 1e6, cut / copy);
            }
            if (cp > 0 && milliseconds > 0) {
                std::printf("cut (%s) %.1f ms, cp of the whole recording %.1f ms: %.2f x cp\n",
                            variant.c_str(), milliseconds, cp, milliseconds / cp);
            }
        }
        const double refuse = m_milliseconds["BM_RefuseEmptyChunks/iterations:5/real_time"];
        const double read = m_milliseconds["BM_ReadEmptyChunks/iterations:3/real_time"];
        if (refuse > 0 && read > 0) {
            std::printf(
                "refusing 200 MB of empty chunks: %.1f ms, %.2f of one sequential read of the whole file "
                "(%.1f ms); the walk stops at the 16 MB header cap\n",
                refuse, refuse / read, read);
        }
    }

  private:
    std::map<std::string, double> m_rates;
    std::map<std::string, double> m_milliseconds;
};

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    workspace();  // the recording is written before any timing starts
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    return 0;
}
