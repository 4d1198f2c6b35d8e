#include "chart/MeterBars.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <map>
#include <utility>

#include "chart/ChartWriter.h"
#include "song/MeasureGrid.h"

namespace sorivanta {

namespace {

// Longest measure a signature may give: 64 four-quarter measures.
constexpr int32_t kLongestMeasureSlots = 64 * kSlotsPerMeasure;

int32_t slotsOfMeter(const MeterEntry& meter) {
    const double slots = kSlotsPerMeasure * static_cast<double>(meter.numerator) /
                         static_cast<double>(int64_t{1} << std::min(meter.denominatorPower, 30));
    return std::clamp(static_cast<int32_t>(std::llround(slots)), 1, kLongestMeasureSlots);
}

// One channel line's objects: the slot (of the four-quarter grid) and the two-character code.
struct ChannelObject {
    int64_t slot;
    char code[2];
};

}  // namespace

int32_t MeterPlan::measureOfSlot(int64_t slot) const {
    if (startSlots.empty() || slot < 0) return static_cast<int32_t>(slot < 0 ? 0 : slot / kSlotsPerMeasure);
    const int64_t end = startSlots.back() + lengthSlots.back();
    if (slot >= end) {
        return static_cast<int32_t>(startSlots.size() + static_cast<size_t>((slot - end) / kSlotsPerMeasure));
    }
    const auto after = std::upper_bound(startSlots.begin(), startSlots.end(), slot);
    return static_cast<int32_t>(after - startSlots.begin()) - 1;
}

int64_t MeterPlan::startOfMeasure(int32_t measure) const {
    if (static_cast<size_t>(measure) < startSlots.size()) return startSlots[static_cast<size_t>(measure)];
    const int64_t end = startSlots.empty() ? 0 : startSlots.back() + lengthSlots.back();
    return end + int64_t{measure - static_cast<int32_t>(startSlots.size())} * kSlotsPerMeasure;
}

int32_t MeterPlan::lengthOfMeasure(int32_t measure) const {
    if (static_cast<size_t>(measure) < lengthSlots.size()) return lengthSlots[static_cast<size_t>(measure)];
    return kSlotsPerMeasure;
}

MeterPlan meterPlanOf(const std::vector<MeterEntry>& meters, int32_t ticksPerMeasure, int64_t endSlot) {
    std::vector<std::pair<int64_t, int32_t>> changes;  // slot and measure length, in time order
    for (const MeterEntry& meter : meters) {
        if (meter.numerator <= 0 || meter.tick < 0 || ticksPerMeasure <= 0) continue;
        const int64_t slot = int64_t{meter.tick} * kSlotsPerMeasure / ticksPerMeasure;
        changes.emplace_back(slot, slotsOfMeter(meter));
    }
    std::stable_sort(changes.begin(), changes.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });
    MeterPlan plan;
    int32_t length = kSlotsPerMeasure;
    size_t next = 0;
    int64_t slot = 0;
    while (slot < endSlot || next < changes.size()) {
        // Every signature at or before this slot is in force; the last of them counts.
        while (next < changes.size() && changes[next].first <= slot) length = changes[next++].second;
        if (slot >= endSlot) break;
        int64_t measureLength = length;
        if (next < changes.size() && slot + measureLength > changes[next].first)
            measureLength = changes[next].first - slot;
        plan.startSlots.push_back(slot);
        plan.lengthSlots.push_back(static_cast<int32_t>(measureLength));
        slot += measureLength;
    }
    return plan;
}

std::string measureLengthText(int32_t lengthSlots) {
    char buffer[32];
    const auto result = std::to_chars(buffer, buffer + sizeof buffer,
                                      static_cast<double>(lengthSlots) / kSlotsPerMeasure);
    return std::string(buffer, result.ptr);
}

BarredBody placeOnMeters(std::string_view bodyText, const MeterPlan& plan, int32_t leadInMeasures) {
    // The objects of every channel line, by channel and by the line's place among that channel's
    // lines of its measure, in the order the lines first come.
    std::vector<std::pair<std::string, int32_t>> streams;
    std::map<std::pair<std::string, int32_t>, size_t> streamIndex;
    std::vector<std::vector<ChannelObject>> objects;
    std::map<std::pair<int32_t, std::string>, int32_t> linesSeen;  // per measure and channel

    size_t pos = 0;
    while (pos < bodyText.size()) {
        size_t end = bodyText.find("\r\n", pos);
        if (end == std::string_view::npos) end = bodyText.size();
        const std::string_view line = bodyText.substr(pos, end - pos);
        pos = end + 2;
        const size_t colon = line.find(':');
        if (line.size() < 7 || line[0] != '#' || colon == std::string_view::npos || colon < 6) continue;
        int32_t measure = 0;
        std::from_chars(line.data() + 1, line.data() + colon - 2, measure);
        const std::string channel(line.substr(colon - 2, 2));
        const std::string_view slots = line.substr(colon + 1);
        const int32_t place = linesSeen[{measure, channel}]++;
        const auto key = std::make_pair(channel, place);
        auto found = streamIndex.find(key);
        if (found == streamIndex.end()) {
            found = streamIndex.emplace(key, streams.size()).first;
            streams.push_back(key);
            objects.emplace_back();
        }
        const int64_t count = static_cast<int64_t>(slots.size() / 2);
        if (count == 0) continue;
        for (int64_t i = 0; i < count; ++i) {
            const char* code = slots.data() + 2 * i;
            if (code[0] == '0' && code[1] == '0') continue;
            // Lines of fewer slots than 192 keep their objects' times on the finer grid.
            const int64_t slot = int64_t{measure} * kSlotsPerMeasure + i * kSlotsPerMeasure / count;
            objects[found->second].push_back({slot, {code[0], code[1]}});
        }
    }

    // The lines of each new measure, by stream.
    std::map<int32_t, std::vector<std::pair<size_t, std::string>>> measures;
    for (size_t s = 0; s < objects.size(); ++s) {
        for (const ChannelObject& object : objects[s]) {
            const int32_t measure = plan.measureOfSlot(object.slot);
            auto& lines = measures[measure];
            auto line = std::find_if(lines.begin(), lines.end(), [s](const auto& l) { return l.first == s; });
            if (line == lines.end()) {
                lines.emplace_back(s, std::string(2 * static_cast<size_t>(plan.lengthOfMeasure(measure)), '0'));
                line = lines.end() - 1;
            }
            const auto at = static_cast<size_t>(object.slot - plan.startOfMeasure(measure));
            line->second[2 * at] = object.code[0];
            line->second[2 * at + 1] = object.code[1];
        }
    }

    BarredBody barred;
    const int32_t last = std::max(static_cast<int32_t>(plan.startSlots.size()) - 1,
                                  measures.empty() ? -1 : measures.rbegin()->first);
    for (int32_t measure = 0; measure <= last; ++measure) {
        const int32_t number = measure + leadInMeasures;
        const int32_t length = plan.lengthOfMeasure(measure);
        auto found = measures.find(measure);
        if (length == kSlotsPerMeasure && found == measures.end()) continue;
        if (length != kSlotsPerMeasure)
            barred.text += "#" + formatMeasure(number) + "02:" + measureLengthText(length) + "\r\n";
        if (found != measures.end()) {
            std::stable_sort(found->second.begin(), found->second.end(),
                             [](const auto& a, const auto& b) { return a.first < b.first; });
            for (const auto& [stream, slots] : found->second)
                barred.text += "#" + formatMeasure(number) + streams[stream].first + ":" + slots + "\r\n";
        }
        barred.text += "\r\n";
        barred.largestMeasure = number;
    }
    return barred;
}

}  // namespace sorivanta
