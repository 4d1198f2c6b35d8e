#include "chart/BmsonWriter.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <map>
#include <vector>

namespace sorivanta {

namespace {

// A JSON string: quotes, backslashes and control characters escaped, the rest as it is (UTF-8).
std::string jsonString(std::string_view text) {
    std::string out = "\"";
    for (const char c : text) {
        const auto code = static_cast<unsigned char>(c);
        if (c == '"' || c == '\\') {
            out += '\\';
            out += c;
        } else if (code < 0x20) {
            char escaped[8];
            std::snprintf(escaped, sizeof escaped, "\\u%04x", code);
            out += escaped;
        } else {
            out += c;
        }
    }
    return out + "\"";
}

// A number as JSON writes it: integers without a point, others with what a double holds.
std::string jsonNumber(double value) {
    if (!std::isfinite(value)) return "0";
    char text[40];
    if (value == std::floor(value) && std::fabs(value) < 1e15) {
        std::snprintf(text, sizeof text, "%.0f", value);
        return text;
    }
    // The shortest text that reads back as the same double.
    const auto [end, error] = std::to_chars(text, text + sizeof text, value);
    return error == std::errc() ? std::string(text, end) : "0";
}

int64_t pulsesOfBeat(double beat) {
    return std::llround(beat * kBmsonResolution);
}

std::string headerText(const BmsChart& chart, std::string_view name) {
    const BmsHeader* header = chart.header(name);
    return header == nullptr ? std::string() : header->value;
}

double headerNumber(const BmsChart& chart, std::string_view name, double fallback) {
    const std::string text = headerText(chart, name);
    if (text.empty()) return fallback;
    try {
        return std::stod(text);
    } catch (const std::exception&) {
        return fallback;
    }
}

struct BmsonNote {
    int32_t lane;
    int64_t pulse;
    int64_t length;
};

}  // namespace

std::string_view bmsonModeHint(const KeyLayout& layout) {
    switch (layout.id) {
        case KeyLayoutId::FiveKeys:
            return "beat-5k";
        case KeyLayoutId::NineKeys:
            return "popn-9k";
        case KeyLayoutId::FourteenKeys:
            return "beat-14k";
        case KeyLayoutId::Parts:
        case KeyLayoutId::SevenKeys:
        case KeyLayoutId::SevenKeysScratch:
            break;
    }
    return "beat-7k";
}

int32_t bmsonLane(std::string_view channel, std::string_view modeHint) {
    if (channel.size() != 2 || !(isKeyChannel(channel) || isLongNoteChannel(channel))) return 0;
    const bool isSecondSide = channel[0] == '2' || channel[0] == '6';
    const int32_t digit = channel[1] - '0';
    if (modeHint == "popn-9k") {
        if (!isSecondSide && digit >= 1 && digit <= 5) return digit;
        if (isSecondSide && digit >= 2 && digit <= 5) return digit + 4;
        return 0;
    }
    // Channels x1 to x5 are keys 1 to 5, x8 and x9 keys 6 and 7, x6 the turntable (lane 8).
    static constexpr int32_t kLaneOfDigit[] = {0, 1, 2, 3, 4, 5, 8, 0, 6, 7};
    const int32_t lane = kLaneOfDigit[digit];
    if (lane == 0) return 0;
    return isSecondSide ? lane + 8 : lane;
}

std::string bmsonText(const BmsChart& chart, std::string_view modeHint) {
    // The notes each keysound file plays, in the order the files are first defined.
    std::vector<std::string> files;
    std::map<std::string, std::vector<BmsonNote>> notesOfFile;
    std::map<int32_t, std::string> fileOfCode;
    std::vector<const BmsDefinition*> definitions;
    for (const auto& [value, definition] : chart.keysounds) definitions.push_back(&definition);
    std::stable_sort(definitions.begin(), definitions.end(),
                     [](const BmsDefinition* a, const BmsDefinition* b) { return a->line < b->line; });
    for (const auto& [value, definition] : chart.keysounds) fileOfCode[value] = definition.text;
    for (const BmsDefinition* definition : definitions) {
        if (notesOfFile.try_emplace(definition->text).second) files.push_back(definition->text);
    }

    std::map<std::string, std::vector<const BmsObject*>> longNoteObjects;
    std::vector<std::pair<int64_t, double>> bpmEvents;
    std::vector<std::pair<int64_t, int64_t>> stopEvents;
    int32_t lastMeasure = 0;
    int32_t playable = 0;
    for (const BmsObject& object : chart.objects) {
        lastMeasure = std::max(lastMeasure, object.measure);
        const int64_t pulse = pulsesOfBeat(object.beat);
        if (object.channel == "08" && chart.tempos.count(object.value)) {
            bpmEvents.emplace_back(pulse, std::stod(chart.tempos.at(object.value).text));
        } else if (object.channel == "03" && object.value > 0) {
            bpmEvents.emplace_back(pulse, object.value);
        } else if (object.channel == "09" && chart.stops.count(object.value)) {
            // #STOP counts 192nds of a four-beat measure.
            const double slots = std::stod(chart.stops.at(object.value).text);
            stopEvents.emplace_back(pulse, std::llround(slots / 48.0 * kBmsonResolution));
        } else if (isLongNoteChannel(object.channel)) {
            longNoteObjects[object.channel].push_back(&object);
        } else if (fileOfCode.count(object.value)) {
            const int32_t lane = object.channel == "01" ? 0 : bmsonLane(object.channel, modeHint);
            if (object.channel != "01" && lane == 0) continue;
            if (lane > 0) ++playable;
            notesOfFile[fileOfCode.at(object.value)].push_back({lane, pulse, 0});
        }
    }
    // A long note is a start and an end on its channel, in time order.
    for (auto& [channel, objects] : longNoteObjects) {
        std::stable_sort(objects.begin(), objects.end(),
                         [](const BmsObject* a, const BmsObject* b) { return a->beat < b->beat; });
        for (size_t i = 0; i + 1 < objects.size(); i += 2) {
            const BmsObject& start = *objects[i];
            if (!fileOfCode.count(start.value)) continue;
            const int64_t pulse = pulsesOfBeat(start.beat);
            notesOfFile[fileOfCode.at(start.value)].push_back(
                {bmsonLane(channel, modeHint), pulse, pulsesOfBeat(objects[i + 1]->beat) - pulse});
            ++playable;
        }
    }

    std::string out = "{\n  \"version\": \"1.0.0\",\n  \"info\": {\n";
    auto field = [&out](std::string_view name, const std::string& value, bool isLast = false) {
        out += "    \"";
        out += name;
        out += "\": ";
        out += value;
        out += isLast ? "\n" : ",\n";
    };
    field("title", jsonString(headerText(chart, "TITLE")));
    field("subtitle", jsonString(headerText(chart, "SUBTITLE")));
    field("artist", jsonString(headerText(chart, "ARTIST")));
    field("subartists", "[]");
    field("genre", jsonString(headerText(chart, "GENRE")));
    field("mode_hint", jsonString(modeHint));
    field("chart_name", jsonString(headerText(chart, "SUBTITLE")));
    field("level", jsonNumber(headerNumber(chart, "PLAYLEVEL", 0)));
    field("init_bpm", jsonNumber(chart.startBpm));
    field("judge_rank", jsonNumber(100 + 25 * (headerNumber(chart, "RANK", 2) - 2)));
    const double defaultTotal = 7.605 * playable / (0.01 * playable + 6.5);
    const double total = headerNumber(chart, "TOTAL", 0);
    field("total", jsonNumber(total > 0 && defaultTotal > 0 ? 100 * total / defaultTotal : 100));
    const std::string preview = headerText(chart, "PREVIEW");
    if (!preview.empty()) field("preview_music", jsonString(preview));
    field("resolution", jsonNumber(kBmsonResolution), true);
    out += "  },\n  \"lines\": [";
    for (int32_t measure = 0; measure <= lastMeasure + 1; ++measure) {
        out += measure == 0 ? "" : ", ";
        out += "{\"y\": " + jsonNumber(static_cast<double>(pulsesOfBeat(chart.measureStartBeat(measure)))) + "}";
    }
    std::stable_sort(bpmEvents.begin(), bpmEvents.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });
    out += "],\n  \"bpm_events\": [";
    for (size_t i = 0; i < bpmEvents.size(); ++i) {
        out += i == 0 ? "" : ", ";
        out += "{\"y\": " + jsonNumber(static_cast<double>(bpmEvents[i].first)) +
               ", \"bpm\": " + jsonNumber(bpmEvents[i].second) + "}";
    }
    std::stable_sort(stopEvents.begin(), stopEvents.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });
    out += "],\n  \"stop_events\": [";
    for (size_t i = 0; i < stopEvents.size(); ++i) {
        out += i == 0 ? "" : ", ";
        out += "{\"y\": " + jsonNumber(static_cast<double>(stopEvents[i].first)) +
               ", \"duration\": " + jsonNumber(static_cast<double>(stopEvents[i].second)) + "}";
    }
    out += "],\n  \"sound_channels\": [";
    for (size_t f = 0; f < files.size(); ++f) {
        std::vector<BmsonNote>& notes = notesOfFile[files[f]];
        std::stable_sort(notes.begin(), notes.end(),
                         [](const BmsonNote& a, const BmsonNote& b) { return a.pulse < b.pulse; });
        out += f == 0 ? "\n" : ",\n";
        out += "    {\"name\": " + jsonString(files[f]) + ", \"notes\": [";
        for (size_t n = 0; n < notes.size(); ++n) {
            out += n == 0 ? "" : ", ";
            out += "{\"x\": " + std::to_string(notes[n].lane) + ", \"y\": " + std::to_string(notes[n].pulse) +
                   ", \"l\": " + std::to_string(notes[n].length) + ", \"c\": false}";
        }
        out += "]}";
    }
    out += files.empty() ? "]\n}\n" : "\n  ]\n}\n";
    return out;
}

std::string bmsonNameFor(const std::string& chartName) {
    const size_t dot = chartName.rfind('.');
    const size_t slash = chartName.find_last_of("/\\");
    const bool hasExtension = dot != std::string::npos && (slash == std::string::npos || dot > slash);
    return (hasExtension ? chartName.substr(0, dot) : chartName) + std::string(kBmsonExtension);
}

}  // namespace sorivanta
