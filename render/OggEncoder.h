#pragma once
// Encodes the cut keysound WAV files to Ogg Vorbis, each beside its WAV and named as the chart's
// #WAV lines name it (".OGG"). Files are encoded in parallel; their bytes depend only on their
// WAV and the quality, never on the number of threads.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "keysound/WavFormat.h"

namespace sorivanta {

inline constexpr float kDefaultOggQuality = 0.5f;  // Vorbis VBR quality, -0.1 to 1
inline constexpr int32_t kMaxOggThreads = 16;

struct OggOptions {
    float quality = kDefaultOggQuality;
    int32_t threadCount = 0;                 // 0: one per CPU the process may run on, at most kMaxOggThreads
    std::function<void(double)> onProgress;  // fraction of the files done; called on the caller's thread
    std::function<bool()> isCancelled;       // polled on the caller's thread; true stops the encoding
};

struct OggReport {
    bool isComplete = false;
    bool isCancelled = false;
    std::vector<std::filesystem::path> files;  // OGG files written, in the order of the WAV list
    std::string message;                       // why it is not complete, Simplified Chinese
};

bool isOggAvailable();
std::string oggUnavailableReason();  // empty when encoding is available

// The OGG file for a keysound WAV: A60-48-100.wav gives A60-48-100.OGG in the same folder.
std::filesystem::path oggPathFor(const std::filesystem::path& wavPath);

// Serial number of the Ogg stream of a file, fixed by its name so encodings repeat exactly.
int32_t oggSerialFor(const std::string& fileName);

// Threads the encoder uses for fileCount files when asked for requested (0: one per CPU the process may run
// on).
int32_t oggThreadCount(int32_t requested, size_t fileCount);

// Why a WAV of this layout cannot be encoded, as a text that follows the file's name; empty when
// it can. The encoder asks it of every file, and the cutter of the recording before its first cut.
std::string oggFormatProblem(const WavLayout& layout);

// Encodes one WAV file to oggPath (temporary name, then renamed). Returns false with a message.
bool encodeWavToOgg(const std::filesystem::path& wavPath, const std::filesystem::path& oggPath, float quality,
                    std::string& message, const std::function<bool()>& isCancelled = {});

// Encodes every WAV to oggPathFor(wav). Stops at the first failure or on cancellation; files
// finished before stay, no partial file is left.
OggReport encodeOggFiles(const std::vector<std::filesystem::path>& wavPaths, const OggOptions& options = {});

}  // namespace sorivanta
