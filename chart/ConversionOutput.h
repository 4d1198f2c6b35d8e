#pragma once
// The output of one conversion run: once the track has been read, the keysound budget (and the
// merge a run over it hands to the run that writes), the last group, the background tracks' and
// the tempo lines, the checks before anything is written, the chart or the ladder of charts,
// K-Midi.mid, and the switch to it.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "chart/BackgroundChannel.h"
#include "chart/ConversionParts.h"
#include "chart/KeyLayout.h"
#include "chart/LanePlacement.h"
#include "chart/StartSequence.h"
#include "ops/WindowOps.h"
#include "song/MIDIREAD.h"

namespace sorivanta::conversion {

// The keysounds a run found, in the order of their first notes, with how many notes play each.
struct RunKeysounds {
    std::string prefix;                // KeysoundPrefix of the file names
    int32_t base = 0;                  // keysound k gets the code of base + k
    std::vector<KeysoundEntry> table;  // becomes the state's KeysoundTable when the run completes
    std::vector<int64_t> uses;         // notes per keysound
};

// One chart file of a conversion: its name and its text, head already in the chart's encoding.
// Why a chart of this many bytes is not written: it is larger than what check, mix and preview
// read (kLargestChartBytes); empty when it fits.
std::string chartSizeProblem(const std::string& chartName, int64_t bytes);

struct ChartOutput {
    std::string name;
    std::string head;
    std::string body;
    std::string ending = "\r\n";  // after the body: the closing CR LF of a BMS chart
    // Set: the body's text is made from these lines as the file is written (body stays empty).
    const ChartBody* lines = nullptr;

    int64_t bytes() const {
        const auto bodyBytes = lines != nullptr ? lines->bytes() : static_cast<int64_t>(body.size());
        return static_cast<int64_t>(head.size() + ending.size()) + bodyBytes;
    }
    std::string subtitle{};  // the ladder step its #SUBTITLE names, if any
    int32_t playLevel = 0;   // its #PLAYLEVEL, if any
    bool isBmson = false;    // the head is the whole bmson text
};

class ConversionOutput {
  public:
    ConversionOutput(MIDIREAD& state, WindowOps& ops, const ChartOptions& options, const KeyLayout& layout,
                     MergedKeysounds* merged, RunKeysounds& keysounds, ChartBody& body,
                     LanePlacement& placement, BackgroundChannel& background, ConversionProblem& problem)
        : m_state(state),
          m_ops(ops),
          m_options(options),
          m_layout(layout),
          m_merged(merged),
          m_keysounds(keysounds),
          m_body(body),
          m_placement(placement),
          m_background(background),
          m_problem(problem) {}

    // Everything after the walk, for a track of a file with this measure length.
    ConversionOutcome finish(int32_t track, int32_t ticksPerMeasure);
    // After a run that asked for more keysounds than the budget: the merge for the run that writes.
    std::optional<MergedKeysounds>& mergeNeeded() { return m_mergeNeeded; }

  private:
    int32_t keysoundBudget() const;
    std::string budgetProblem(int32_t budget, const BudgetPlan& plan) const;
    bool largestMeasureFits(int32_t largestBarredMeasure);
    bool prepareCharts(std::vector<ChartOutput>& charts);
    // What the written charts hold, kept in the state for the window's preview.
    void keepWrittenCharts(std::vector<ChartOutput>& charts, bool isBmsonOnly);

    MIDIREAD& m_state;
    WindowOps& m_ops;
    const ChartOptions& m_options;
    const KeyLayout& m_layout;
    MergedKeysounds* m_merged;  // set: the keysounds were merged to fit the budget
    RunKeysounds& m_keysounds;
    ChartBody& m_body;
    LanePlacement& m_placement;
    BackgroundChannel& m_background;
    ConversionProblem& m_problem;

    int32_t m_ticksPerMeasure = 1;
    bool m_hasStartBpm = false;  // the charts' heads carry #BPM
    std::optional<MergedKeysounds> m_mergeNeeded;
};

}  // namespace sorivanta::conversion
