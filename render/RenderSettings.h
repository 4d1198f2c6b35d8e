#pragma once
// The one check of a render's settings, for the K-Midi.mid render and the keysounds rendered
// alone, and the messages both give when the SoundFont lets them down.

#include <filesystem>
#include <string>

#include "render/KeysoundRenderer.h"

namespace sorivanta {

// The SoundFont a render uses: the one asked for, else defaultSoundFontPath().
std::filesystem::path chosenSoundFont(const std::filesystem::path& requested);

// Why a render cannot start with these settings, or empty, in this order: FluidSynth missing, the
// SoundFont a folder, not a plain file or missing (for the default, with the package to install),
// the instrument (when given) out of range, the gain out of range.
std::string renderSettingsProblem(const std::filesystem::path& requestedSoundFont, double gain,
                                  const RenderInstrument* instrument = nullptr);

// "音色号 128 无效，应在 0 到 127 之间".
std::string instrumentProblem(const RenderInstrument& instrument);

// The SoundFont file could not be read as one.
std::string unreadableSoundFontMessage(const std::filesystem::path& soundFont);

// The SoundFont holds no such program (bank 0) or kit (bank 128).
std::string missingInstrumentMessage(const std::filesystem::path& soundFont,
                                     const RenderInstrument& instrument);

}  // namespace sorivanta
