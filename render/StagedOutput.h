#pragma once
// The one-step run's folder of its own: the conversion, the render, the cut and the encoding
// write into a hidden folder inside the output folder, and only a run that finished lands its
// files in the output folder, all together. A run that fails or is stopped leaves the output
// folder exactly as it was: a finished run's chart, K-Midi.mid and keysounds stay.

#include <filesystem>
#include <string>

#include "song/MIDIREAD.h"

namespace sorivanta {

class StagedOutput {
  public:
    StagedOutput() = default;
    ~StagedOutput();
    StagedOutput(const StagedOutput&) = delete;
    StagedOutput& operator=(const StagedOutput&) = delete;

    // Makes the staging folder inside state.OutputFolder and points the state at it. False with
    // a message naming the folder.
    bool begin(MIDIREAD& state, std::string& message);

    // The output folder the files land in.
    const std::filesystem::path& landingFolder() const { return m_landing; }
    // True from begin until the run landed or was abandoned.
    bool isStaging() const { return !m_staging.empty(); }

    // Moves every file of the staging folder into the output folder, all or none, points the
    // state back at the output folder (and its K-Midi.mid) and removes the staging folder.
    // False with a message; the output folder is then as it was.
    bool land(MIDIREAD& state, std::string& message);

    // A message of the run as the user reads it once nothing landed: the files it names are where
    // they would have landed, and none of what the run wrote is kept.
    std::string unlandedMessage(const std::string& message) const;

    // Points the state back at the output folder without landing anything; the staging folder
    // and what the run wrote there go.
    void abandon(MIDIREAD& state);

  private:
    std::filesystem::path m_landing;
    std::filesystem::path m_staging;
};

}  // namespace sorivanta
