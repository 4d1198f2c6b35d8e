#pragma once
// Lane placement of one conversion run: the lane buffers of the measure being filled, what every
// lane already holds (key objects, long notes and how long each lane's last note sounds), and the
// contour's notes kept until the track has been read. It flushes measure groups into the body and
// sends a note no lane can take to the background channel.

#include <array>
#include <bitset>
#include <cstdint>
#include <map>
#include <vector>

#include "chart/BackgroundChannel.h"
#include "chart/ContourPlacement.h"
#include "chart/ConversionParts.h"
#include "chart/KeyLayout.h"
#include "chart/LaneBuffer.h"

namespace sorivanta::conversion {

// Which slots of each lane's key channel hold an object, measure by measure, by absolute slot
// (measure x 192 + slot).
class KeyObjectMarks {
  public:
    bool isSet(int32_t lane, int64_t slot) const {
        const auto measure = static_cast<size_t>(slot / kSlotsPerMeasure);
        return measure < m_measures.size() && m_measures[measure][static_cast<size_t>(lane - 1)].test(
                                                  static_cast<size_t>(slot % kSlotsPerMeasure));
    }
    void set(int32_t lane, int64_t slot) {
        const auto measure = static_cast<size_t>(slot / kSlotsPerMeasure);
        if (measure >= m_measures.size()) m_measures.resize(measure + 1);
        m_measures[measure][static_cast<size_t>(lane - 1)].set(static_cast<size_t>(slot % kSlotsPerMeasure));
    }
    // True when a slot from first to last, both included, holds an object.
    bool isAnySet(int32_t lane, int64_t first, int64_t last) const {
        for (int64_t measure = first / kSlotsPerMeasure; measure <= last / kSlotsPerMeasure; ++measure) {
            if (static_cast<size_t>(measure) >= m_measures.size()) return false;
            const int64_t low = measure == first / kSlotsPerMeasure ? first % kSlotsPerMeasure : 0;
            const int64_t high =
                measure == last / kSlotsPerMeasure ? last % kSlotsPerMeasure : kSlotsPerMeasure - 1;
            // Shifted so that only the slots from low to high remain.
            Slots window = m_measures[static_cast<size_t>(measure)][static_cast<size_t>(lane - 1)];
            window >>= static_cast<size_t>(low);
            window <<= static_cast<size_t>(kSlotsPerMeasure - 1 - (high - low));
            if (window.any()) return true;
        }
        return false;
    }

  private:
    using Slots = std::bitset<kSlotsPerMeasure>;
    std::vector<std::array<Slots, kLargestLanes>> m_measures;
};

// A note whose lane is chosen once the whole track has been read.
struct DeferredNote {
    int32_t startTick = 0;
    int32_t endTick = 0;
    uint8_t pitch = 0;
    SlotCode code;
};

// Where a note of the long-note conversion lies, in slots, before its lane is chosen.
struct LongNotePlan {
    int32_t startSlot = 0;          // within the current measure
    int64_t absoluteStartSlot = 0;  // from the start of the track, rounded
    int64_t absoluteEndSlot = 0;
    int64_t lengthSlots = 0;
    bool isLong = false;
    int64_t endSlotSum = 0;  // start slot plus length
    int64_t endMeasure = 0;
    int64_t writtenStart = 0;  // where the objects land, in slots from the start of the chart
    int64_t writtenEnd = 0;
};

class LanePlacement {
  public:
    LanePlacement(Variant variant, const KeyLayout& layout, bool isContour, int32_t longNoteThreshold,
                  const TickGrid& grid, ChartBody& body, BackgroundChannel& background,
                  ConversionProblem& problem)
        : m_variant(variant),
          m_layout(layout),
          m_laneCount(layout.laneCount),
          m_isContour(isContour),
          m_longNoteThreshold(longNoteThreshold),
          m_grid(grid),
          m_body(body),
          m_background(background),
          m_problem(problem) {}

    // Empty buffers and free lanes for a conversion of a file with this measure length.
    void start(int32_t ticksPerMeasure);
    int32_t bufferCount() const { return hasLongNotes() ? 2 * m_laneCount : m_laneCount; }
    // A note that has ended, with its keysound's code: placed now, or kept for the contour.
    void place(int32_t startTick, int32_t endTick, uint8_t pitch, SlotCode code);
    // Contour placement: every kept note, in the order the notes start.
    void placeDeferred();
    // The last group: the lines of every buffer of the current measure, used or not.
    void appendFinalGroup();

  private:
    bool hasLongNotes() const { return m_variant == Variant::LongNotes; }
    // Buffers 0 to n - 1 are the key lanes left to right, n to 2n - 1 (long notes only) their
    // long-note channels.
    std::string_view channelOf(int32_t buffer) const {
        return buffer < m_laneCount
                   ? m_layout.lanes[static_cast<size_t>(buffer)].keyChannel
                   : m_layout.lanes[static_cast<size_t>(buffer - m_laneCount)].longNoteChannel;
    }
    // Lanes are 1-based here, left to right.
    int32_t laneOf(uint8_t pitch) const { return pitchModLane(pitch, m_laneCount) + 1; }
    LaneBuffer& keyBuffer(int32_t lane) { return m_buffers[static_cast<size_t>(lane - 1)]; }
    LaneBuffer& longBuffer(int32_t lane) { return m_buffers[static_cast<size_t>(lane - 1 + m_laneCount)]; }
    void markUsed(int32_t buffer) { m_isUsed[static_cast<size_t>(buffer)] = true; }

    bool enterMeasureOf(int32_t tick);
    void placeOnKeyLane(int32_t tick, uint8_t pitch, SlotCode code);
    void putKey(int32_t lane, int32_t slot, SlotCode code);
    void placeWithLongNotes(int32_t startTick, int32_t endTick, uint8_t pitch, SlotCode code);
    bool planLongNote(int32_t startTick, int32_t endTick, LongNotePlan& plan);
    bool canHoldPlan(const LongNotePlan& plan, int32_t lane) const;
    void putLongNote(const LongNotePlan& plan, int32_t lane, SlotCode code);
    void placeGroup(ContourPlacement& contour, int64_t slot, const std::vector<DeferredNote>& group);
    bool canHoldShort(int32_t lane, int64_t slot) const;
    bool canHoldLong(int32_t lane, int64_t startSlot, int64_t endSlot) const;
    void flush(int32_t nextMeasure);

    Variant m_variant;
    const KeyLayout& m_layout;
    int32_t m_laneCount;
    bool m_isContour;
    int32_t m_longNoteThreshold;  // slots
    const TickGrid& m_grid;
    ChartBody& m_body;
    BackgroundChannel& m_background;
    ConversionProblem& m_problem;

    int32_t m_ticksPerMeasure = 1;
    std::vector<DeferredNote> m_deferred;  // contour placement: every note, placed at the end
    std::vector<LaneBuffer> m_buffers;
    std::array<bool, 2 * kLargestLanes> m_isUsed{};
    std::array<int64_t, kLargestLanes> m_laneBusyUntilSlot{};  // long notes: absolute end slot per lane
    // Every object placed so far, by absolute slot (measure x 192 + slot), whatever group it went
    // into: a measure reopened by a later group is tested against what it already holds.
    KeyObjectMarks m_keyObjects;                                            // key channel objects
    std::array<std::map<int64_t, int64_t>, kLargestLanes> m_longNoteSpans;  // long notes: start to end slot
    int32_t m_currentMeasure = 0;
    int32_t m_lastLane = 0;  // lane of the latest placement (long notes)
};

}  // namespace sorivanta::conversion
