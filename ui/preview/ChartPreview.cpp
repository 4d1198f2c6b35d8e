#include "ui/preview/ChartPreview.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <cctype>
#include <charconv>
#include <cmath>
#include <cstring>
#include <new>
#include <string_view>

#include "chart/Base36.h"
#include "chart/KeyLayout.h"
#include "platform/WorkerPool.h"

namespace sorivanta {

namespace {

// Workers that fill the notes of a chart's lanes at once, at most.
constexpr int32_t kLargestPreviewWorkers = 8;

// Lanes of one side in the two-sided layout: the first player's scratch, keys 1 to 7; the second
// player's keys, scratch on the right.
constexpr size_t kLanesPerSide = 8;

// Needs a channel of two characters, and only the second one counts: 16 and 26 are Scratch, 12 and
// 18 BlueKey, 11 and 19 WhiteKey.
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
    // Written as !(value > 0) so that NaN is refused along with zero and negatives. Text after the
    // number is ignored: "150x" gives 150.
    if (result.ec != std::errc{} || !(value > 0)) return std::nullopt;
    return value;
}

bool byBeat(const PreviewNote& a, const PreviewNote& b) {
    return a.beat < b.beat;
}

// The chart's objects come in time order within each channel, as a chart is written: the sort
// runs only where they do not.
template <typename Items, typename Earlier>
void sortIfNeeded(Items& items, Earlier isEarlier) {
    if (!std::is_sorted(items.begin(), items.end(), isEarlier))
        std::stable_sort(items.begin(), items.end(), isEarlier);
}

// A tempo object: where it lies, and the BPM it sets when its definition gives one.
struct SourceTempo {
    double beat = 0;
    std::optional<double> bpm;
};

// What the preview draws of a chart, sorted out by channel in file order, each object a plain
// note: the lanes' plain and long-note objects by lane slot, the background's, the tempo changes.
struct SourceObjects {
    std::array<std::vector<PreviewNote>, kLaneSlots> plain;
    std::array<std::vector<PreviewNote>, kLaneSlots> held;
    std::vector<PreviewNote> background;
    std::vector<SourceTempo> tempoChanges;
    bool hasSecondPlayer = false;
    int32_t lastMeasure = 0;

    // The objects of a channel the preview draws; nullptr for any other channel.
    std::vector<PreviewNote>* objectsOf(char first, char second) {
        if (first == '0' && second == '1') return &background;
        if (std::string_view("1256").find(first) == std::string_view::npos ||
            std::string_view("12345689").find(second) == std::string_view::npos)
            return nullptr;
        const std::string channel{first, second};
        const size_t lane = laneSlotOf(channel);
        if (lane >= 10) hasSecondPlayer = true;
        return &(isLongNoteChannel(channel) ? held : plain)[lane];
    }
};

PreviewNote noteAt(double beat, double seconds, int32_t value, std::string_view code, int32_t line) {
    PreviewNote note;
    note.beat = beat;
    note.endBeat = beat;
    note.seconds = seconds;
    note.value = value;
    note.code = {code[0], code[1]};
    note.line = line;
    return note;
}

// Runs job(index) for every index below count, several at once on the workers; memory running
// out in one of them is thrown here, as it would be on this thread.
template <typename Job>
void onWorkers(size_t count, Job&& job) {
    WorkerPool pool(count);
    std::atomic<bool> isOutOfMemory{false};
    pool.run(workerCountFor(0, count, kLargestPreviewWorkers), [&](WorkerPool& work) {
        try {
            for (size_t index = 0; work.next(index); work.finished()) job(index);
        } catch (const std::bad_alloc&) {
            isOutOfMemory = true;
            work.stop();
        }
    });
    if (isOutOfMemory) throw std::bad_alloc();
}

// The preview of the sorted-out objects. Without their seconds (hasSeconds false) they are
// timed from the chart's tempos as players time them.
ChartPreview assemble(SourceObjects& source, const std::vector<int32_t>& lnObjValues, double startBpm,
                      bool hasSeconds) {
    ChartPreview preview;
    preview.tempos.push_back({0, startBpm});
    sortIfNeeded(source.tempoChanges,
                 [](const SourceTempo& a, const SourceTempo& b) { return a.beat < b.beat; });
    for (const SourceTempo& change : source.tempoChanges) {
        if (!change.bpm) continue;
        if (change.beat == preview.tempos.back().beat) {
            preview.tempos.back().bpm = *change.bpm;
        } else if (*change.bpm != preview.tempos.back().bpm) {
            preview.tempos.push_back({change.beat, *change.bpm});
        }
    }
    // The seconds at each tempo's start; an object plays at those of the last tempo at or before it.
    std::vector<double> tempoSeconds{0};
    for (size_t k = 1; k < preview.tempos.size(); ++k) {
        tempoSeconds.push_back(tempoSeconds.back() + (preview.tempos[k].beat - preview.tempos[k - 1].beat) *
                                                         60.0 / preview.tempos[k - 1].bpm);
    }
    auto time = [&](std::vector<PreviewNote>& notes) {
        if (hasSeconds) return;
        size_t k = 0;
        for (PreviewNote& note : notes) {
            while (k + 1 < preview.tempos.size() && preview.tempos[k + 1].beat <= note.beat) ++k;
            note.seconds =
                tempoSeconds[k] + (note.beat - preview.tempos[k].beat) * 60.0 / preview.tempos[k].bpm;
        }
    };

    const KeyLayout& bothSides = keyLayout(KeyLayoutId::FourteenKeys);
    const bool hasLnObj = !lnObjValues.empty();
    const size_t keyLanes = (source.hasSecondPlayer ? 2 : 1) * kLanesPerSide;
    preview.lanes.resize(keyLanes + 1);
    // Each lane on its own, side by side: its notes sorted, timed and paired.
    auto fillLane = [&](size_t i) {
        // The worker's own lane, moved in once: the workers share no line of memory while they write.
        PreviewLane lane;
        if (i == keyLanes) {
            lane.channel = "01";
            lane.kind = PreviewLaneKind::Background;
            sortIfNeeded(source.background, byBeat);
            time(source.background);
            lane.notes = std::move(source.background);
            preview.lanes[i] = std::move(lane);
            return;
        }
        lane.channel = bothSides.lanes[i].keyChannel;
        lane.kind = kindOf(lane.channel);
        auto& taps = source.plain[laneSlotOf(lane.channel)];
        auto& holds = source.held[laneSlotOf(lane.channel)];
        sortIfNeeded(taps, byBeat);
        sortIfNeeded(holds, byBeat);
        time(taps);
        time(holds);
        if (!hasLnObj) {
            lane.notes = std::move(taps);
        } else {
            lane.notes.reserve(taps.size() + holds.size() / 2);
            for (PreviewNote& note : taps) {
                const bool isEnd =
                    std::find(lnObjValues.begin(), lnObjValues.end(), note.value) != lnObjValues.end();
                if (isEnd && !lane.notes.empty() && !lane.notes.back().isLong) {
                    // #LNOBJ: this object ends the note before it, which becomes a long note.
                    lane.notes.back().isLong = true;
                    lane.notes.back().endBeat = note.beat;
                    continue;
                }
                lane.notes.push_back(std::move(note));
            }
        }
        // #LNTYPE 1: the objects of the long-note channel pair up, start and end.
        for (size_t k = 0; k < holds.size(); k += 2) {
            PreviewNote note = std::move(holds[k]);
            note.isLong = true;
            note.endBeat = k + 1 < holds.size() ? holds[k + 1].beat : note.beat;
            lane.notes.push_back(std::move(note));
        }
        sortIfNeeded(lane.notes, byBeat);
        for (const auto& note : lane.notes)
            lane.longestBeats = std::max(lane.longestBeats, note.endBeat - note.beat);
        preview.lanes[i] = std::move(lane);
    };
    onWorkers(preview.lanes.size(), fillLane);
    return preview;
}

// Calls visit(slot, slotCount) for every object of a line's slots, in slot order.
template <typename Visit>
void forEachObject(std::string_view slots, Visit&& visit) {
    const auto slotCount = static_cast<int32_t>(slots.size() / 2);
    for (int32_t slot = 0; slot < slotCount; slot += 4) {
        const char* group = slots.data() + 2 * static_cast<size_t>(slot);
        // Four empty slots at once, as most of a line is.
        if (slot + 4 <= slotCount && std::memcmp(group, "00000000", 8) == 0) continue;
        for (int32_t k = 0; k < 4 && slot + k < slotCount; ++k) {
            const char* code = group + 2 * k;
            if (code[0] != '0' || code[1] != '0') visit(slot + k, slotCount);
        }
    }
}

std::optional<double> parseMeasureLength(std::string_view text) {
    double value = 0;
    const auto result = std::from_chars(text.data(), text.data() + text.size(), value);
    if (result.ec != std::errc{} || result.ptr != text.data() + text.size() || !(value > 0))
        return std::nullopt;
    return value;
}

}  // namespace

size_t ChartPreview::noteCount() const {
    size_t count = 0;
    for (const auto& lane : lanes) count += lane.notes.size();
    return count;
}

ChartPreview buildChartPreview(const BmsChart& chart) {
    SourceObjects source;
    for (const auto& object : chart.objects) {
        source.lastMeasure = std::max(source.lastMeasure, object.measure);
        const std::string& channel = object.channel;
        if (channel == "03" || channel == "08") {
            std::optional<double> bpm;
            if (channel == "03") {
                if (object.value > 0) bpm = object.value;
            } else if (const auto it = chart.tempos.find(object.value); it != chart.tempos.end()) {
                bpm = parseBpm(it->second.text);
            }
            source.tempoChanges.push_back({object.beat, bpm});
            continue;
        }
        if (channel.size() != 2) continue;
        if (auto* objects = source.objectsOf(channel[0], channel[1]))
            objects->push_back(noteAt(object.beat, object.seconds, object.value, object.code, object.line));
    }
    ChartPreview preview = assemble(source, chart.lnObjValues, chart.startBpm, true);
    for (const auto& [value, definition] : chart.keysounds) preview.keysoundNames[value] = definition.text;
    for (int32_t measure = 0; measure <= source.lastMeasure + 1; ++measure)
        preview.measureBeats.push_back(chart.measureStartBeat(measure));
    return preview;
}

ChartPreview buildChartPreview(const WrittenCharts& charts, const WrittenChart& chart) {
    // The body's text as the file holds it, made once from the lines where the conversion kept
    // those.
    std::string made;
    if (chart.lines != nullptr) made = chart.lines->text();
    const std::string_view body = chart.lines != nullptr  ? std::string_view(made)
                                  : chart.text != nullptr ? std::string_view(*chart.text)
                                                          : std::string_view();

    // Every channel line, as the conversion writes it ("#" measure channel ":" slots), goes to the
    // notes of its lane or the background; the tempo objects and the measure lengths are read at
    // once.
    struct ChannelLine {
        int32_t measure = 0;
        int32_t number = 0;  // of the file
        std::string_view slots;
    };
    SourceObjects source;
    std::map<std::vector<PreviewNote>*, std::vector<ChannelLine>> linesOf;
    std::vector<ChannelLine> tempoLines;
    std::map<int32_t, double> measureLengths;
    int32_t number = chart.bodyFirstLine;
    for (size_t at = 0; at < body.size(); ++number) {
        size_t end = body.find('\n', at);
        if (end == std::string_view::npos) end = body.size();
        std::string_view text = body.substr(at, end - at);
        at = end + 1;
        if (!text.empty() && text.back() == '\r') text.remove_suffix(1);
        const size_t colon = text.find(':');
        if (text.empty() || text[0] != '#' || colon == std::string_view::npos || colon < 6) continue;
        ChannelLine line{0, number, text.substr(colon + 1)};
        std::from_chars(text.data() + 1, text.data() + colon - 2, line.measure);
        const char first = text[colon - 2];
        const char second = text[colon - 1];
        if (first == '0' && second == '2') {
            if (const auto length = parseMeasureLength(line.slots)) measureLengths[line.measure] = *length;
            continue;
        }
        if (first == '0' && second == '8') {
            tempoLines.push_back(line);
        } else if (std::vector<PreviewNote>* notes = source.objectsOf(first, second)) {
            linesOf[notes].push_back(line);
        } else {
            forEachObject(line.slots, [&](int32_t, int32_t) {
                source.lastMeasure = std::max(source.lastMeasure, line.measure);
            });
        }
    }

    const MeasureBeats beats(measureLengths);
    const int32_t base = charts.codeBase;
    // Each character's digit in the base, as chartCodeValue reads a code: a million codes are
    // read with two lookups each.
    std::array<int32_t, 256> digitOf{};
    for (size_t c = 0; c < digitOf.size(); ++c)
        digitOf[c] = chartCodeValue(std::string{'0', static_cast<char>(c)}, base);
    auto codeValue = [&digitOf, base](const char* code) {
        const int32_t high = digitOf[static_cast<unsigned char>(code[0])];
        const int32_t low = digitOf[static_cast<unsigned char>(code[1])];
        return high < 0 || low < 0 ? -1 : high * base + low;
    };

    std::map<int32_t, double> bpmOfCode;
    for (const auto& [code, text] : charts.tempoTexts) {
        if (const auto bpm = parseBpm(text)) bpmOfCode[chartCodeValue(code, base)] = *bpm;
    }
    for (const ChannelLine& line : tempoLines) {
        const MeasureBeats::Measure measure = beats.measure(line.measure);
        forEachObject(line.slots, [&](int32_t slot, int32_t slotCount) {
            source.lastMeasure = std::max(source.lastMeasure, line.measure);
            const auto bpm = bpmOfCode.find(codeValue(line.slots.data() + 2 * static_cast<size_t>(slot)));
            source.tempoChanges.push_back(
                {measure.beatAt(slot, slotCount),
                 bpm == bpmOfCode.end() ? std::nullopt : std::optional<double>(bpm->second)});
        });
    }

    // The lanes and the background fill their notes side by side: a million notes are mostly
    // the writing of fresh memory.
    struct Job {
        std::vector<PreviewNote>* notes;
        const std::vector<ChannelLine>* lines;
        int32_t lastMeasure = 0;  // the last that holds an object
    };
    std::vector<Job> jobs;
    for (const auto& [notes, lines] : linesOf) jobs.push_back({notes, &lines});
    onWorkers(jobs.size(), [&](size_t job) {
        // The worker's own vector and measure, moved in once: the workers share no line of
        // memory while they write.
        std::vector<PreviewNote> notes;
        int32_t lastMeasure = 0;
        size_t count = 0;
        for (const ChannelLine& line : *jobs[job].lines)
            forEachObject(line.slots, [&count](int32_t, int32_t) { ++count; });
        notes.reserve(count);
        for (const ChannelLine& line : *jobs[job].lines) {
            const MeasureBeats::Measure measure = beats.measure(line.measure);
            const size_t before = notes.size();
            forEachObject(line.slots, [&](int32_t slot, int32_t slotCount) {
                const char* code = line.slots.data() + 2 * static_cast<size_t>(slot);
                notes.push_back(
                    noteAt(measure.beatAt(slot, slotCount), 0, codeValue(code), {code, 2}, line.number));
            });
            if (notes.size() != before) lastMeasure = std::max(lastMeasure, line.measure);
        }
        *jobs[job].notes = std::move(notes);
        jobs[job].lastMeasure = lastMeasure;
    });
    for (const Job& job : jobs) source.lastMeasure = std::max(source.lastMeasure, job.lastMeasure);

    const double startBpm =
        charts.startBpmText.empty() ? kDefaultBmsBpm : parseBpm(charts.startBpmText).value_or(kDefaultBmsBpm);
    // The charts the conversions write declare their long notes by #LNTYPE 1, never by #LNOBJ.
    ChartPreview preview = assemble(source, {}, startBpm, false);
    for (const auto& [code, name] : charts.keysoundNames)
        preview.keysoundNames[chartCodeValue(code, base)] = name;
    BmsChart lengths;
    lengths.measureLengths = std::move(measureLengths);
    for (int32_t measure = 0; measure <= source.lastMeasure + 1; ++measure)
        preview.measureBeats.push_back(lengths.measureStartBeat(measure));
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
    // The gap is added only for the Background lane's own position, so that lane must stay last or
    // a lane after it would overlap it.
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

// Returns a half-open index range of notes that may touch the beats asked for, and needs
// lane.notes sorted by beat. With lowBeat 10 and a longest note of 4 beats the search starts just
// below 6, so a note held from 7 to 11 is found. A tap at 7 is included as well, so callers must
// clip or test each note.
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
        // The slack only has to be wide enough, as the exact test on rows follows. A bar height of
        // 5 at 48 pixels per beat gives 6 / 48 = 0.125 beats each way.
        const double beat = beatForY(y);
        const auto& notes = preview.lanes[lane].notes;
        const auto [first, last] = visibleNotes(preview.lanes[lane], beat - slack, beat + slack);
        std::optional<PreviewHit> best;
        for (size_t i = first; i < last; ++i) {
            // Uses the same rows as the drawing code, so a click hits just what is painted, the
            // body of a long note included.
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

// Only an .ogg ending, in any case, is replaced: "kick.OGG" and "kick" both become "kick.wav",
// while "kick.wav" stays as it is.
std::string cutWavName(const std::string& name) {
    const auto dot = name.rfind('.');
    if (dot == std::string::npos) return name + ".wav";
    std::string extension = name.substr(dot);
    std::transform(extension.begin(), extension.end(), extension.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return extension == ".ogg" ? name.substr(0, dot) + ".wav" : name;
}

}  // namespace sorivanta
