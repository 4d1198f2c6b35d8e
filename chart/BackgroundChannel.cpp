#include "chart/BackgroundChannel.h"

#include <algorithm>
#include <array>
#include <numeric>
#include <utility>

namespace sorivanta::conversion {

// The note's sound on the background channel of the current measure, in the first of its lines
// with this slot free.
void BackgroundChannel::placeOverflow(int32_t slot, SlotCode code) {
    ++m_overflowNotes;
    setInFirstFreeLine(m_group, slot, code);
}

void BackgroundChannel::appendGroupLines(ChartBody& body, int32_t measure) {
    for (const LaneBuffer& line : m_group) {
        body.appendLine(measure, kBackgroundChannel, line, false);
    }
    m_group.clear();
}

void BackgroundChannel::adoptObjects(std::vector<BackgroundObject>&& objects) {
    m_objects = std::move(objects);
    layOut();
}

// The background tracks' objects on channel 01, measure by measure after the converted track's
// lines, in as many lines per measure as it takes for no two objects to share a slot. Taken in
// slot order, the objects of one slot fill lines 0, 1, 2 ... in the order they were asked for, so
// the k-th object of a slot lands on line k: a stable bucketing by measure is all the order needed.
// The objects are moved into that order, so that the lines read them one after the other.
void BackgroundChannel::layOut() {
    BackgroundLayout& layout = m_layout;
    layout = {};
    layout.isReady = true;
    const size_t count = m_objects.size();
    if (count == 0) return;
    int32_t largestMeasure = 0;
    for (const BackgroundObject& object : m_objects)
        largestMeasure = std::max(largestMeasure, object.slot / kSlotsPerMeasure);
    const auto measureCount = static_cast<size_t>(largestMeasure) + 1;
    layout.firstOfMeasure.assign(measureCount + 1, 0);
    for (const BackgroundObject& object : m_objects)
        ++layout.firstOfMeasure[static_cast<size_t>(object.slot / kSlotsPerMeasure) + 1];
    for (size_t m = 0; m < measureCount; ++m) layout.firstOfMeasure[m + 1] += layout.firstOfMeasure[m];
    {
        std::vector<BackgroundObject> inOrder(count);
        std::vector<uint32_t> next(layout.firstOfMeasure.begin(), layout.firstOfMeasure.end() - 1);
        for (const BackgroundObject& object : m_objects)
            inOrder[next[static_cast<size_t>(object.slot / kSlotsPerMeasure)]++] = object;
        m_objects = std::move(inOrder);
    }
    std::array<uint32_t, kSlotsPerMeasure> depth{};
    for (size_t m = 0; m < measureCount; ++m) {
        uint32_t deepest = 0;
        for (uint32_t k = layout.firstOfMeasure[m]; k < layout.firstOfMeasure[m + 1]; ++k) {
            const auto slot = static_cast<size_t>(m_objects[k].slot % kSlotsPerMeasure);
            deepest = std::max(deepest, ++depth[slot]);
        }
        if (deepest > 0) depth.fill(0);
        layout.lineCount += deepest;
    }
}

void BackgroundChannel::appendTrackLines(ChartBody& body, size_t tempoCount,
                                         const std::vector<KeysoundEntry>& table,
                                         const MergedKeysounds* merged) {
    if (!m_layout.isReady) layOut();
    const BackgroundLayout& layout = m_layout;
    if (layout.lineCount == 0) return;
    body.reserve(body.lineCount() + layout.lineCount + tempoCount + 1, body.objectCount() + m_objects.size());

    const size_t measureCount = layout.firstOfMeasure.size() - 1;
    const std::vector<uint32_t>& firstOfMeasure = layout.firstOfMeasure;
    std::array<uint32_t, kSlotsPerMeasure> depth{};
    // Each keysound's code, read from one small table instead of the keysound entries.
    std::vector<SlotCode> codes;
    codes.reserve(merged != nullptr ? merged->codeOfAsked.size() : table.size());
    if (merged != nullptr) {
        for (const std::string& code : merged->codeOfAsked) codes.push_back(SlotCode::of(code));
    } else {
        for (const KeysoundEntry& entry : table) codes.push_back(SlotCode::of(entry.code));
    }
    // The objects of each line of the measure: the k-th object of a slot on line k.
    std::vector<std::vector<LineObject>> lines;
    for (size_t m = 0; m < measureCount; ++m) {
        if (firstOfMeasure[m] == firstOfMeasure[m + 1]) continue;
        size_t lineCount = 0;
        for (uint32_t k = firstOfMeasure[m]; k < firstOfMeasure[m + 1]; ++k) {
            const BackgroundObject& object = m_objects[k];
            const auto slot = static_cast<uint8_t>(object.slot % kSlotsPerMeasure);
            const uint32_t line = depth[slot]++;
            if (line == lineCount) {
                if (lines.size() == lineCount) lines.emplace_back();
                lines[lineCount++].clear();
            }
            const SlotCode code = codes[static_cast<size_t>(object.keysound)];
            lines[line].push_back({slot, {code.chars[0], code.chars[1]}});
        }
        depth.fill(0);
        for (size_t l = 0; l < lineCount; ++l)
            body.appendObjects(static_cast<int32_t>(m), kBackgroundChannel, lines[l], l + 1 == lineCount);
    }
}

}  // namespace sorivanta::conversion
