#pragma once
// Reads a written chart back as a player would and lists every way it breaks the rules a player
// relies on: codes outside 00-ZZ or undefined, two #WAV lines naming one file, two objects at one
// measure, slot and channel (channel 01 and 08 lines stand on their own), long notes that do not
// pair start-end in time order with one code, and key objects inside a held long note.

#include <algorithm>
#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

namespace sorivanta::test {

struct ChartRuleReport {
    std::vector<std::string> problems;
    int noteObjects = 0;        // key objects, long-note starts and channel 01 objects
    int backgroundObjects = 0;  // channel 01 objects
    int longNotes = 0;
};

inline bool isChartCode(std::string_view code) {
    auto ok = [](char c) { return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z'); };
    return code.size() == 2 && ok(code[0]) && ok(code[1]) && code != "00";
}

inline ChartRuleReport checkChartRules(const std::string& chart) {
    ChartRuleReport report;
    auto problem = [&report](const std::string& text) {
        if (report.problems.size() < 20) report.problems.push_back(text);
    };
    std::set<std::string> wavCodes, wavNames, bpmCodes;
    struct Object {
        int64_t position;  // measure x 192 + slot
        std::string code;
    };
    std::map<std::string, std::vector<Object>> byChannel;  // every channel but 01
    size_t begin = 0;
    while (begin < chart.size()) {
        size_t end = chart.find("\r\n", begin);
        if (end == std::string::npos) end = chart.size();
        const std::string line = chart.substr(begin, end - begin);
        begin = end + 2;
        if (line.rfind("#WAV", 0) == 0 || line.rfind("#BPM", 0) == 0) {
            if (line.size() < 7 || line[6] != ' ') continue;  // the player header "#BPM 120.00"
            const std::string code = line.substr(4, 2);
            if (!isChartCode(code)) problem("bad definition code: " + line);
            const bool isWav = line[1] == 'W';
            if (!(isWav ? wavCodes : bpmCodes).insert(code).second) problem("code defined twice: " + line);
            if (isWav && !wavNames.insert(line.substr(7)).second) problem("file named twice: " + line);
            continue;
        }
        if (line.size() < 7 || line[0] != '#' || line[1] < '0' || line[1] > '9') continue;
        const size_t colon = line.find(':');
        // 192 slots, or a grid of them that divides 192 (lines the dialog's own workflow does
        // not write take their smallest grid).
        const size_t slotChars = colon == std::string::npos ? 0 : line.size() - colon - 1;
        if (slotChars == 0 || slotChars % 2 != 0 || 192 % (slotChars / 2) != 0) {
            problem("malformed channel line: " + line.substr(0, 10));
            continue;
        }
        const int slotCount = static_cast<int>(slotChars / 2);
        const int64_t measure = std::stoll(line.substr(1, colon - 3));
        const std::string channel = line.substr(colon - 2, 2);
        for (int slot = 0; slot < 192; slot += 192 / slotCount) {
            const std::string code =
                line.substr(colon + 1 + static_cast<size_t>(slot / (192 / slotCount)) * 2, 2);
            if (code == "00") continue;
            if (!isChartCode(code)) problem("bad object code " + code + " in " + line.substr(0, colon));
            if (!(channel == "08" ? bpmCodes : wavCodes).count(code))
                problem("undefined code " + code + " in " + line.substr(0, colon));
            if (channel == "01") {
                ++report.backgroundObjects;
                ++report.noteObjects;
                continue;
            }
            // Every tempo change has a line of its own, also two at one tick.
            if (channel == "08") continue;
            byChannel[channel].push_back({measure * 192 + slot, code});
            if (channel[0] == '1' || channel[0] == '2') ++report.noteObjects;
        }
    }

    auto checkLongNotes = [&](const std::string& longChannel, const std::string& keyChannel) {
        const auto& longs = byChannel[longChannel];
        if (longs.size() % 2 != 0) problem("odd object count on channel " + longChannel);
        const auto& keys = byChannel[keyChannel];
        for (size_t i = 0; i + 1 < longs.size(); i += 2) {
            ++report.longNotes;
            ++report.noteObjects;
            const Object& start = longs[i];
            const Object& end = longs[i + 1];
            if (start.code != end.code)
                problem("long note on " + longChannel + " at " + std::to_string(start.position) +
                        " ends with another code");
            // Keys are sorted: the first at or after the start must lie past the end.
            const auto key = std::lower_bound(keys.begin(), keys.end(), start.position,
                                              [](const Object& o, int64_t at) { return o.position < at; });
            if (key != keys.end() && key->position <= end.position)
                problem("key object on " + keyChannel + " at " + std::to_string(key->position) +
                        " inside a held long note");
        }
    };
    for (auto& [channel, objects] : byChannel) {
        std::stable_sort(objects.begin(), objects.end(),
                         [](const Object& a, const Object& b) { return a.position < b.position; });
        for (size_t i = 1; i < objects.size(); ++i) {
            if (objects[i].position == objects[i - 1].position)
                problem("two objects at slot " + std::to_string(objects[i].position) + " of channel " +
                        channel);
        }
    }
    // Every long-note channel of both sides: 5x holds the long notes of key channel 1x, 6x of 2x.
    for (const char side : {'5', '6'}) {
        for (char digit = '1'; digit <= '9'; ++digit) {
            const std::string longChannel{side, digit};
            const std::string keyChannel{static_cast<char>(side - 4), digit};
            checkLongNotes(longChannel, keyChannel);
        }
    }
    return report;
}

}  // namespace sorivanta::test
