#include "ui/preview/ChartPreview.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <charconv>
#include <cmath>
#include <cstring>
#include <string_view>

#include "chart/KeyLayout.h"

namespace sorivanta {

namespace {

// Lanes of one side in the two-sided layout: the first player's scratch, keys 1 to 7; the second
// player's keys, scratch on the right.
constexpr size_t kLanesPerSide = 8;

PreviewLaneKind kindOf(const std::string& channel) {
    const char key = channel[1];
    if (key == '6') return PreviewLaneKind::Scratch;
    return key == '2' || key == '4' || key == '8' ? PreviewLaneKind::BlueKey : PreviewLaneKind::WhiteKey;
}

// Channel 5x is the long-note form of 1x, 6x of 2x.
// The lanes' objects by their plain-note channel 1x or 2x (x from 1 to 9): (side) * 10 + x.
constexpr size_t kLaneSlots = 20;
size_t laneSlotOf(const std::string& channel) {
    const size_t side = channel[0] == '2' || channel[0] == '6' ? 1 : 0;
    return side * 10 + static_cast<size_t>(channel[1] - '0');
}

bool isLongNoteChannel(const std::string& channel) {
    return channel[0] == '5' || channel[0] == '6';
}

std::optional<double> parseBpm(const std::string& text) {
    double value = 0;
    const char* first = text.data();
    const char* last = text.data() + text.size();
    const auto result = std::from_chars(first, last, value);
    if (result.ec != std::errc{} || !(value > 0)) return std::nullopt;
    return value;
}

PreviewNote noteOf(const BmsObject& object) {
    PreviewNote note;
    note.beat = object.beat;
    note.endBeat = object.beat;
    note.seconds = object.seconds;
    note.value = object.value;
    note.code = object.code;
    note.line = object.line;
    return note;
}

bool byBeat(const BmsObject* a, const BmsObject* b) {
    return a->beat < b->beat;
}

// The chart's objects come in time order within each channel, as a chart is written: the sort
// runs only where they do not.
template <typename Items, typename Earlier>
void sortIfNeeded(Items& items, Earlier isEarlier) {
    if (!std::is_sorted(items.begin(), items.end(), isEarlier))
        std::stable_sort(items.begin(), items.end(), isEarlier);
}

}  // namespace

size_t ChartPreview::noteCount() const {
    size_t count = 0;
    for (const auto& lane : lanes) count += lane.notes.size();
    return count;
}

ChartPreview buildChartPreview(const BmsChart& chart) {
    ChartPreview preview;
    for (const auto& [value, definition] : chart.keysounds) preview.keysoundNames[value] = definition.text;

    // Objects of each lane's channels, in time order.
    std::array<std::vector<const BmsObject*>, kLaneSlots> plain;
    std::array<std::vector<const BmsObject*>, kLaneSlots> held;
    std::vector<const BmsObject*> background;
    std::vector<const BmsObject*> tempoChanges;
    bool hasSecondPlayer = false;
    int32_t lastMeasure = 0;
    for (const auto& object : chart.objects) {
        lastMeasure = std::max(lastMeasure, object.measure);
        const std::string& channel = object.channel;
        if (channel == "01") {
            background.push_back(&object);
        } else if (channel == "03" || channel == "08") {
            tempoChanges.push_back(&object);
        } else if (channel.size() == 2 &&
                   std::string_view("1256").find(channel[0]) != std::string_view::npos &&
                   std::string_view("12345689").find(channel[1]) != std::string_view::npos) {
            const size_t lane = laneSlotOf(channel);
            if (lane >= 10) hasSecondPlayer = true;
            (isLongNoteChannel(channel) ? held : plain)[lane].push_back(&object);
        }
    }

    const KeyLayout& bothSides = keyLayout(KeyLayoutId::FourteenKeys);
    std::vector<std::string> order;
    for (size_t i = 0; i < (hasSecondPlayer ? 2 : 1) * kLanesPerSide; ++i)
        order.emplace_back(bothSides.lanes[i].keyChannel);
    const bool hasLnObj = !chart.lnObjValues.empty();
    for (const auto& channel : order) {
        PreviewLane lane;
        lane.channel = channel;
        lane.kind = kindOf(channel);
        auto& taps = plain[laneSlotOf(channel)];
        sortIfNeeded(taps, byBeat);
        for (const BmsObject* object : taps) {
            const bool isEnd = hasLnObj && std::find(chart.lnObjValues.begin(), chart.lnObjValues.end(),
                                                     object->value) != chart.lnObjValues.end();
            if (isEnd && !lane.notes.empty() && !lane.notes.back().isLong) {
                // #LNOBJ: this object ends the note before it, which becomes a long note.
                lane.notes.back().isLong = true;
                lane.notes.back().endBeat = object->beat;
                continue;
            }
            lane.notes.push_back(noteOf(*object));
        }
        // #LNTYPE 1: the objects of the long-note channel pair up, start and end.
        auto& holds = held[laneSlotOf(channel)];
        sortIfNeeded(holds, byBeat);
        for (size_t i = 0; i < holds.size(); i += 2) {
            PreviewNote note = noteOf(*holds[i]);
            note.isLong = true;
            note.endBeat = i + 1 < holds.size() ? holds[i + 1]->beat : note.beat;
            lane.notes.push_back(note);
        }
        sortIfNeeded(lane.notes, [](const PreviewNote& a, const PreviewNote& b) { return a.beat < b.beat; });
        for (const auto& note : lane.notes)
            lane.longestBeats = std::max(lane.longestBeats, note.endBeat - note.beat);
        preview.lanes.push_back(std::move(lane));
    }

    PreviewLane side;
    side.channel = "01";
    side.kind = PreviewLaneKind::Background;
    sortIfNeeded(background, byBeat);
    for (const BmsObject* object : background) side.notes.push_back(noteOf(*object));
    preview.lanes.push_back(std::move(side));

    preview.tempos.push_back({0, chart.startBpm});
    sortIfNeeded(tempoChanges, byBeat);
    for (const BmsObject* object : tempoChanges) {
        std::optional<double> bpm;
        if (object->channel == "03") {
            if (object->value > 0) bpm = object->value;
        } else if (const auto it = chart.tempos.find(object->value); it != chart.tempos.end()) {
            bpm = parseBpm(it->second.text);
        }
        if (!bpm) continue;
        if (object->beat == preview.tempos.back().beat) {
            preview.tempos.back().bpm = *bpm;
        } else if (*bpm != preview.tempos.back().bpm) {
            preview.tempos.push_back({object->beat, *bpm});
        }
    }

    for (int32_t measure = 0; measure <= lastMeasure + 1; ++measure)
        preview.measureBeats.push_back(chart.measureStartBeat(measure));
    return preview;
}

int PreviewGeometry::laneWidth(const PreviewLane& lane) {
    switch (lane.kind) {
        case PreviewLaneKind::Scratch:
            return kScratchWidthPixels;
        case PreviewLaneKind::Background:
            return kBackgroundWidthPixels;
        case PreviewLaneKind::WhiteKey:
        case PreviewLaneKind::BlueKey:
            break;
    }
    return kKeyWidthPixels;
}

int PreviewGeometry::laneLeft(const ChartPreview& preview, size_t lane) const {
    int left = kMarginLeftPixels;
    for (size_t i = 0; i < lane && i < preview.lanes.size(); ++i) left += laneWidth(preview.lanes[i]);
    if (lane < preview.lanes.size() && preview.lanes[lane].kind == PreviewLaneKind::Background)
        left += kBackgroundGapPixels;
    return left;
}

int PreviewGeometry::widthPixels(const ChartPreview& preview) const {
    if (preview.lanes.empty()) return kMarginLeftPixels + kMarginRightPixels;
    const size_t last = preview.lanes.size() - 1;
    return laneLeft(preview, last) + laneWidth(preview.lanes[last]) + kMarginRightPixels;
}

int PreviewGeometry::rowForBeat(double beat) const {
    // Far outside the picture every row draws the same; clamping keeps the conversion defined.
    return static_cast<int>(std::lround(std::clamp(yForBeat(beat), -1e6, 1e6)));
}

std::pair<size_t, size_t> visibleNotes(const PreviewLane& lane, double lowBeat, double highBeat) {
    const auto& notes = lane.notes;
    // The margin covers the rounding of endBeat - beat, so a long note ending at lowBeat shows.
    const double from = lowBeat - lane.longestBeats - 1e-6;
    const auto first =
        std::lower_bound(notes.begin(), notes.end(), from,
                         [](const PreviewNote& note, double beat) { return note.beat < beat; });
    const auto last = std::upper_bound(first, notes.end(), highBeat,
                                       [](double beat, const PreviewNote& note) { return beat < note.beat; });
    return {static_cast<size_t>(first - notes.begin()), static_cast<size_t>(last - notes.begin())};
}

std::optional<PreviewHit> PreviewGeometry::hitTest(const ChartPreview& preview, int x, int y) const {
    for (size_t lane = 0; lane < preview.lanes.size(); ++lane) {
        const int left = laneLeft(preview, lane);
        if (x < left || x >= left + laneWidth(preview.lanes[lane])) continue;
        // A bar covers the rows from its time's row up to kNoteHeightPixels - 1 above it.
        const double slack = (kNoteHeightPixels + 1) / pixelsPerBeat;
        const double beat = beatForY(y);
        const auto& notes = preview.lanes[lane].notes;
        const auto [first, last] = visibleNotes(preview.lanes[lane], beat - slack, beat + slack);
        std::optional<PreviewHit> best;
        for (size_t i = first; i < last; ++i) {
            const int bottom = rowForBeat(notes[i].beat);
            const int top = rowForBeat(notes[i].endBeat) - (kNoteHeightPixels - 1);
            if (y >= top && y <= bottom) best = PreviewHit{lane, i};  // the latest one drawn on top
        }
        return best;
    }
    return std::nullopt;
}

KeysoundNameParts parseKeysoundName(const std::string& name) {
    KeysoundNameParts parts;
    const std::string stem = name.substr(0, name.rfind('.'));
    // From the end: velocity, length, then the pitch's digits right before the first '-'.
    const auto second = stem.rfind('-');
    if (second == std::string::npos || second == 0) return {stem, {}, {}, {}};
    const auto first = stem.rfind('-', second - 1);
    if (first == std::string::npos) return {stem, {}, {}, {}};
    auto number = [](const std::string& text) -> std::optional<int32_t> {
        int32_t value = 0;
        if (text.empty() || text.size() > 6) return std::nullopt;
        const auto result = std::from_chars(text.data(), text.data() + text.size(), value);
        if (result.ec != std::errc{} || result.ptr != text.data() + text.size()) return std::nullopt;
        return value;
    };
    const auto length = number(stem.substr(first + 1, second - first - 1));
    const auto velocity = number(stem.substr(second + 1));
    // The pitch is at most three digits and at most 127; a prefix may end in digits of its own.
    size_t pitchStart = first;
    while (pitchStart > 0 && first - pitchStart < 3 &&
           std::isdigit(static_cast<unsigned char>(stem[pitchStart - 1])))
        --pitchStart;
    std::optional<int32_t> pitch;
    while (pitchStart < first) {
        pitch = number(stem.substr(pitchStart, first - pitchStart));
        if (pitch && *pitch <= 127) break;
        pitch.reset();
        ++pitchStart;
    }
    // A chord keysound's name ("48+52+55-48-100") tells no one pitch.
    const bool isChord = pitchStart > 0 && stem[pitchStart - 1] == '+';
    if (!pitch || !length || !velocity || isChord) return {stem, {}, {}, {}};
    return {stem.substr(0, pitchStart), pitch, length, velocity};
}

std::string cutWavName(const std::string& name) {
    const auto dot = name.rfind('.');
    if (dot == std::string::npos) return name + ".wav";
    std::string extension = name.substr(dot);
    std::transform(extension.begin(), extension.end(), extension.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return extension == ".ogg" ? name.substr(0, dot) + ".wav" : name;
}

}  // namespace sorivanta
