// Arbitrary bytes as the rendered WAV, cut with a small fixed CutTable. The first three bytes
// choose the tempo and the alignment, so the lead-in's silence test runs too. Every file the
// cutter writes (from RIFF, RF64 or Wave64) must be a whole RIFF file whose sizes agree with its
// length.

#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "song/MIDIREAD.h"
#include "keysound/WavCutter.h"
#include "keysound/WavFormat.h"
#include "ui/headless/HeadlessWindowOps.h"

namespace fs = std::filesystem;
using namespace sorivanta;

namespace {

constexpr int64_t kMaxOutputBytes = 4 * 1024 * 1024;  // skip cutting a layout that would write more

// A temp folder for the recording and the cuts, removed when the fuzzer exits.
class FuzzFolder {
  public:
    FuzzFolder()
        : m_path(fs::temp_directory_path() / ("sorivanta-wavcut-fuzz-" + std::to_string(::getpid()))) {
        fs::create_directories(m_path / "out");
    }
    ~FuzzFolder() {
        std::error_code ignored;
        fs::remove_all(m_path, ignored);
    }
    const fs::path& path() const { return m_path; }

  private:
    fs::path m_path;
};

const fs::path& root() {
    static const FuzzFolder folder;
    return folder.path();
}

uint32_t le32(const std::string& bytes, size_t offset) {
    uint32_t value = 0;
    for (size_t i = 0; i < 4; ++i)
        value |= static_cast<uint32_t>(static_cast<uint8_t>(bytes[offset + i])) << (8 * i);
    return value;
}

void checkOutput(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(in)), {});
    if (bytes.size() < 12 || bytes.compare(0, 4, "RIFF") != 0 || bytes.compare(8, 4, "WAVE") != 0)
        std::abort();
    if (le32(bytes, 4) != bytes.size() - 8) std::abort();
    if (bytes.size() % 2 != 0) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 3) return 0;
    MIDIREAD state;
    state.OutputFolder = root() / "out";
    state.Division = 96;
    state.CurrentTempo = 1 + (data[0] | (data[1] << 8)) * 64;  // up to about 4.2 s a quarter note
    state.SourceTicksPerMeasure = 384;
    state.keysoundPrefix = "F";
    state.FirstNoteTick = 2;
    const int32_t starts[] = {0, 3, 5};
    const int32_t lengths[] = {3, 2, 0};
    for (int i = 0; i < 3; ++i) {
        KeysoundEntry entry;
        entry.pitch = static_cast<uint8_t>(60 + i);
        entry.length = 96 * (i + 1);
        entry.velocity = 100;
        state.KeysoundTable.push_back(entry);
        KeysoundEntry cut = entry;
        cut.startTick = starts[i];
        cut.length = lengths[i];
        state.CutTable.push_back(cut);
    }
    const CutAlignment alignments[] = {CutAlignment::Auto, CutAlignment::FirstNote, CutAlignment::Tick0};
    const CutOptions options{alignments[data[2] % 3]};
    const std::string wav(reinterpret_cast<const char*>(data + 3), size - 3);

    std::istringstream in(wav);
    const WavReadResult layout = readWavLayout(in, static_cast<int64_t>(wav.size()));
    if (layout.problem == WavProblem::None) {
        const double lastSeconds = TicksToSeconds(state, 2 + 5 + 1);
        if (static_cast<double>(layout.layout.bytesPerSecond) * lastSeconds > kMaxOutputBytes) return 0;
    }

    const fs::path source = root() / "render.wav";
    {
        std::ofstream out(source, std::ios::binary | std::ios::trunc);
        out.write(wav.data(), static_cast<std::streamsize>(wav.size()));
    }
    HeadlessWindowOps ops;
    const CutReport report = cutRenderedWav(state, ops, source, options);
    // A readable recording is cut whole, or but for the keysounds past its end, which are never written.
    if (report.isComplete && layout.problem != WavProblem::None) std::abort();
    if (layout.problem == WavProblem::None && !report.isComplete && report.pastEndCount == 0) std::abort();
    if (layout.problem == WavProblem::None &&
        report.files.size() + static_cast<size_t>(report.pastEndCount) != 3)
        std::abort();
    if (!report.isComplete && ops.messages().empty()) std::abort();
    for (const auto& entry : fs::directory_iterator(state.OutputFolder)) {
        checkOutput(entry.path());
        fs::remove(entry.path());
    }
    return 0;
}
