#include "chart/LanePlacement.h"

#include <algorithm>
#include <cmath>
#include <iterator>
#include <string>

namespace sorivanta::conversion {

namespace {

// Long-note slot arithmetic is signed 16-bit: start slot plus length must stay within it.
constexpr int64_t kLargestSlotSum = 32767;

}  // namespace

void LanePlacement::start(int32_t ticksPerMeasure) {
    m_ticksPerMeasure = ticksPerMeasure;
    m_buffers.assign(static_cast<size_t>(bufferCount()), LaneBuffer{});
    m_laneBusyUntilSlot.fill(-1);
}

// Pitch-mod placement places each note as it ends; contour placement needs the notes around it
// and places them all, in the order they start, once the track has been read.
void LanePlacement::place(int32_t startTick, int32_t endTick, uint8_t pitch, SlotCode code) {
    if (m_isContour) {
        m_deferred.push_back(DeferredNote{startTick, endTick, pitch, code});
    } else if (hasLongNotes()) {
        placeWithLongNotes(startTick, endTick, pitch, code);
    } else {
        placeOnKeyLane(startTick, pitch, code);
    }
}

// True when a note-on of this pitch follows later at the tick the walk stands at. The events of

// Flushes the current measure when the tick lies in another one; false when it lies outside the
// measures a chart can hold.
bool LanePlacement::enterMeasureOf(int32_t tick) {
    if (tick < 0 || measureOfTick(tick, m_ticksPerMeasure) > kLargestMeasure) {
        m_problem.refuse(positionProblem(tick, m_ticksPerMeasure));
        return false;
    }
    const int32_t measure = measureOfTick(tick, m_ticksPerMeasure);
    if (measure != m_currentMeasure) flush(measure);
    return true;
}

void LanePlacement::placeOnKeyLane(int32_t tick, uint8_t pitch, SlotCode code) {
    if (!enterMeasureOf(tick)) return;
    const int32_t slot = m_grid.slot(tick);
    const int64_t at = int64_t{m_currentMeasure} * kSlotsPerMeasure + slot;
    auto isFree = [&](int32_t lane) { return !m_keyObjects.isSet(lane, at); };
    int32_t target = laneOf(pitch);
    if (!isFree(target)) {
        // The highest free lane wins; with none free the sound still plays, from channel 01.
        target = 0;
        for (int32_t lane = 1; lane <= m_laneCount; ++lane) {
            if (isFree(lane)) target = lane;
        }
        if (target == 0) {
            m_background.placeOverflow(slot, code);
            return;
        }
    }
    putKey(target, slot, code);
}

void LanePlacement::putKey(int32_t lane, int32_t slot, SlotCode code) {
    keyBuffer(lane).setSlot(slot, code);
    markUsed(lane - 1);
    m_keyObjects.set(lane, int64_t{m_currentMeasure} * kSlotsPerMeasure + slot);
}

// A short note at this absolute slot: no other key object there and no long note of the lane
// holding it, its ends included.
bool LanePlacement::canHoldShort(int32_t lane, int64_t slot) const {
    if (m_keyObjects.isSet(lane, slot)) return false;
    const auto& spans = m_longNoteSpans[static_cast<size_t>(lane - 1)];
    auto after = spans.upper_bound(slot);
    if (after == spans.begin()) return true;
    return std::prev(after)->second < slot;
}

// A long note over these absolute slots: it neither overlaps nor touches another long note of
// the lane, and no key object of the lane lies within it, its ends included.
bool LanePlacement::canHoldLong(int32_t lane, int64_t startSlot, int64_t endSlot) const {
    if (m_keyObjects.isAnySet(lane, startSlot, endSlot)) return false;
    const auto& spans = m_longNoteSpans[static_cast<size_t>(lane - 1)];
    auto after = spans.upper_bound(endSlot);  // first span starting past this one's end
    if (after == spans.begin()) return true;
    return std::prev(after)->second < startSlot;
}

bool LanePlacement::planLongNote(int32_t startTick, int32_t endTick, LongNotePlan& plan) {
    if (!enterMeasureOf(startTick)) return false;
    const double ticksPerMeasure = m_ticksPerMeasure;
    plan.startSlot = m_grid.slot(startTick);
    plan.absoluteStartSlot = static_cast<int64_t>(std::nearbyint(startTick / ticksPerMeasure * 192));
    plan.absoluteEndSlot = static_cast<int64_t>(std::nearbyint(endTick / ticksPerMeasure * 192));
    plan.lengthSlots = static_cast<int64_t>(std::floor((endTick - startTick) / ticksPerMeasure * 192));
    // A long note needs its end in a later slot than its start; one shorter than a slot is short.
    plan.isLong = plan.lengthSlots >= m_longNoteThreshold && plan.lengthSlots > 0;

    plan.endSlotSum = plan.startSlot + plan.lengthSlots;
    plan.endMeasure = m_currentMeasure + plan.endSlotSum / kSlotsPerMeasure;
    if (plan.isLong && (plan.endSlotSum > kLargestSlotSum || plan.endMeasure > kLargestMeasure)) {
        m_problem.refuse("第" + std::to_string(m_currentMeasure) + "小节的长音符太长（" +
                         std::to_string(plan.lengthSlots) + "格），超出可转换的范围，没有写入任何文件");
        return false;
    }
    plan.writtenStart = int64_t{m_currentMeasure} * kSlotsPerMeasure + plan.startSlot;
    plan.writtenEnd = plan.writtenStart + plan.lengthSlots;
    return true;
}

bool LanePlacement::canHoldPlan(const LongNotePlan& plan, int32_t lane) const {
    return plan.isLong ? canHoldLong(lane, plan.writtenStart, plan.writtenEnd)
                       : canHoldShort(lane, plan.writtenStart);
}

void LanePlacement::placeWithLongNotes(int32_t startTick, int32_t endTick, uint8_t pitch, SlotCode code) {
    LongNotePlan plan;
    if (!planLongNote(startTick, endTick, plan)) return;
    auto canHold = [&](int32_t lane) { return canHoldPlan(plan, lane); };
    auto isFree = [&](int32_t lane) {
        return m_laneBusyUntilSlot[static_cast<size_t>(lane - 1)] < plan.absoluteStartSlot && canHold(lane);
    };
    int32_t lane = laneOf(pitch);
    if (!isFree(lane)) {
        int32_t chosen = 0;
        for (int32_t candidate = 1; candidate <= m_laneCount; ++candidate) {
            if (isFree(candidate)) chosen = candidate;
        }
        if (chosen == 0) {
            // No lane is free of a sounding note: the lane of the latest placement when the note
            // fits there, else the highest lane it fits on, else channel 01.
            if (m_lastLane != 0 && canHold(m_lastLane)) {
                chosen = m_lastLane;
            } else {
                for (int32_t candidate = 1; candidate <= m_laneCount; ++candidate) {
                    if (canHold(candidate)) chosen = candidate;
                }
            }
        }
        if (chosen == 0) {
            m_background.placeOverflow(plan.startSlot, code);
            return;
        }
        lane = chosen;
    }
    putLongNote(plan, lane, code);
}

void LanePlacement::putLongNote(const LongNotePlan& plan, int32_t lane, SlotCode code) {
    if (plan.isLong) {
        longBuffer(lane).setSlot(plan.startSlot, code);
        markUsed(lane - 1 + m_laneCount);
        m_longNoteSpans[static_cast<size_t>(lane - 1)].emplace(plan.writtenStart, plan.writtenEnd);
    } else {
        keyBuffer(lane).setSlot(plan.startSlot, code);
        markUsed(lane - 1);
        m_keyObjects.set(lane, plan.writtenStart);
    }
    m_laneBusyUntilSlot[static_cast<size_t>(lane - 1)] = plan.absoluteEndSlot;
    m_lastLane = lane;
    if (!plan.isLong) return;

    const auto endSlot = static_cast<int32_t>(plan.endSlotSum % kSlotsPerMeasure);
    if (plan.endSlotSum < kSlotsPerMeasure) {
        longBuffer(lane).setSlot(endSlot, code);
        return;
    }
    // The end lies in a later measure: its line goes into the body at once, outside any group.
    LaneBuffer tail;
    tail.setSlot(endSlot, code);
    m_body.appendLine(static_cast<int32_t>(plan.endMeasure),
                      m_layout.lanes[static_cast<size_t>(lane - 1)].longNoteChannel, tail, true);
}

void LanePlacement::placeDeferred() {
    // In the order the notes start, and within one start in rising pitch, the order they ended.
    std::stable_sort(m_deferred.begin(), m_deferred.end(), [](const DeferredNote& a, const DeferredNote& b) {
        return a.startTick != b.startTick ? a.startTick < b.startTick : a.pitch < b.pitch;
    });
    int32_t lowest = 127;
    int32_t highest = 0;
    for (const DeferredNote& note : m_deferred) {
        lowest = std::min<int32_t>(lowest, note.pitch);
        highest = std::max<int32_t>(highest, note.pitch);
    }
    ContourPlacement contour(m_layout, lowest, highest);
    auto slotOf = [this](const DeferredNote& note) {
        return int64_t{measureOfTick(note.startTick, m_ticksPerMeasure)} * kSlotsPerMeasure +
               slotOfTick(note.startTick, m_ticksPerMeasure);
    };
    std::vector<DeferredNote> group;
    for (auto first = m_deferred.begin(); first != m_deferred.end() && !m_problem.has();) {
        auto last = first;
        group.clear();
        while (last != m_deferred.end() && slotOf(*last) == slotOf(*first)) group.push_back(*last++);
        // One slot can hold notes of several ticks: the group goes across the lanes by pitch.
        std::stable_sort(group.begin(), group.end(),
                         [](const DeferredNote& a, const DeferredNote& b) { return a.pitch < b.pitch; });
        placeGroup(contour, slotOf(*first), group);
        first = last;
    }
}

// The notes that start at one slot, on the lanes the contour gives them under the chart's rules;
// a note no lane can take plays from channel 01.
void LanePlacement::placeGroup(ContourPlacement& contour, int64_t slot,
                               const std::vector<DeferredNote>& group) {
    std::vector<LongNotePlan> plans(group.size());
    for (size_t i = 0; i < group.size(); ++i) {
        if (hasLongNotes()) {
            if (!planLongNote(group[i].startTick, group[i].endTick, plans[i])) return;
        } else if (!enterMeasureOf(group[i].startTick)) {
            return;
        }
    }
    const int32_t startSlot = slotOfTick(group.front().startTick, m_ticksPerMeasure);
    std::vector<int32_t> pitches;
    pitches.reserve(group.size());
    for (const DeferredNote& note : group) pitches.push_back(note.pitch);
    const std::vector<int32_t> lanes = contour.place(slot, pitches, [&](size_t note, int32_t lane) {
        return hasLongNotes() ? canHoldPlan(plans[note], lane + 1) : canHoldShort(lane + 1, slot);
    });
    for (size_t i = 0; i < group.size(); ++i) {
        const SlotCode code = group[i].code;
        if (lanes[i] < 0) {
            m_background.placeOverflow(startSlot, code);
        } else if (hasLongNotes()) {
            putLongNote(plans[i], lanes[i] + 1, code);
        } else {
            putKey(lanes[i] + 1, startSlot, code);
        }
    }
}

void LanePlacement::flush(int32_t nextMeasure) {
    m_background.appendGroupLines(m_body, m_currentMeasure);
    const int32_t count = bufferCount();
    for (int32_t b = 0; b < count; ++b) {
        if (!m_isUsed[static_cast<size_t>(b)]) continue;
        m_body.appendLine(m_currentMeasure, channelOf(b), m_buffers[static_cast<size_t>(b)], b == count - 1);
        // Only used buffers hold objects, so only they need clearing.
        m_buffers[static_cast<size_t>(b)].clear();
        m_isUsed[static_cast<size_t>(b)] = false;
    }
    m_currentMeasure = nextMeasure;
}

void LanePlacement::appendFinalGroup() {
    m_background.appendGroupLines(m_body, m_currentMeasure);
    const int32_t count = bufferCount();
    for (int32_t b = 0; b < count; ++b) {
        m_body.appendLine(m_currentMeasure, channelOf(b), m_buffers[static_cast<size_t>(b)], b == count - 1);
    }
}

}  // namespace sorivanta::conversion
