#include "chart/RepeatCodes.h"

#include <algorithm>
#include <vector>

#include "chart/Base36.h"
#include "chart/BmsChart.h"

namespace sorivanta {

namespace {

struct Sounding {
    double seconds;
    size_t object;
};

// Channel 01 is compared in full, since other channels such as the tempo's "08" also begin with 0.
bool playsKeysound(const BmsObject& object) {
    const char kind = object.channel[0];
    return object.channel == "01" || kind == '1' || kind == '2' || kind == '5' || kind == '6';
}

}  // namespace

RepeatCodesResult giveRepeatsSecondCodes(std::string_view chartText,
                                         const std::map<int32_t, double>& ringSeconds, int32_t largestCode) {
    RepeatCodesResult result;
    result.text = std::string(chartText);
    const BmsChart chart = readBmsChart(chartText);

    // Every sounding object of each keysound in time order; a long note's end plays nothing.
    std::map<int32_t, std::vector<Sounding>> byCode;
    std::map<std::string, std::vector<size_t>> longNoteObjects;
    for (size_t i = 0; i < chart.objects.size(); ++i) {
        const BmsObject& object = chart.objects[i];
        if (!playsKeysound(object) || !chart.keysounds.count(object.value)) continue;
        const char kind = object.channel[0];
        if (kind == '5' || kind == '6') {
            longNoteObjects[object.channel].push_back(i);
            continue;
        }
        byCode[object.value].push_back({object.seconds, i});
    }
    for (auto& [channel, objects] : longNoteObjects) {
        std::stable_sort(objects.begin(), objects.end(), [&](size_t a, size_t b) {
            return chart.objects[a].seconds < chart.objects[b].seconds;
        });
        for (size_t k = 0; k < objects.size(); k += 2) {
            const BmsObject& start = chart.objects[objects[k]];
            byCode[start.value].push_back({start.seconds, objects[k]});
        }
    }

    // A base-62 chart whose codes base-36 readers read alike (no lower-case letter) keeps so:
    // its second codes follow in the order codes are handed out, upper case first.
    const bool isFoldSafe =
        chart.base == 62 && std::none_of(chart.keysounds.begin(), chart.keysounds.end(), [](const auto& entry) {
            return entry.second.code.find_first_of("abcdefghijklmnopqrstuvwxyz") != std::string::npos;
        });
    auto codeOf = [&](int32_t next) { return isFoldSafe ? codeOfRank(next, 62) : chartCode(next, chart.base); };
    int32_t nextCode = chart.keysounds.empty() ? 1 : chart.keysounds.rbegin()->first + 1;
    if (isFoldSafe) {
        nextCode = 1;
        for (const auto& [value, definition] : chart.keysounds)
            nextCode = std::max(nextCode, rankOfCode(definition.code, 62) + 1);
    }
    std::vector<std::string> lines;  // the chart's lines without their CR LF
    for (size_t begin = 0; begin < result.text.size();) {
        size_t end = result.text.find("\r\n", begin);
        if (end == std::string::npos) end = result.text.size();
        lines.push_back(result.text.substr(begin, end - begin));
        begin = end + 2;
    }
    std::vector<std::string> addedDefinitions;
    for (auto& [code, sounding] : byCode) {
        const auto ring = ringSeconds.find(code);
        if (ring == ringSeconds.end() || sounding.size() < 2) continue;
        std::stable_sort(sounding.begin(), sounding.end(),
                         [](const Sounding& a, const Sounding& b) { return a.seconds < b.seconds; });
        // Each object plays the code whose previous sound has ended; the first code while it has.
        double firstEnds = -1;
        double secondEnds = -1;
        int32_t second = -1;
        bool isLeftOut = false;
        for (const Sounding& s : sounding) {
            const bool isFirstFree = firstEnds <= s.seconds;
            const bool isSecondFree = secondEnds <= s.seconds;
            if (isFirstFree || !isSecondFree) {
                firstEnds = s.seconds + ring->second;
                continue;
            }
            if (second < 0) {
                if (nextCode > largestCode) {
                    isLeftOut = true;
                    firstEnds = s.seconds + ring->second;
                    continue;
                }
                second = nextCode++;
                addedDefinitions.push_back("#WAV" + codeOf(second) + " " +
                                           chart.keysounds.at(code).text);
            }
            secondEnds = s.seconds + ring->second;
            const BmsObject& object = chart.objects[s.object];
            std::string& line = lines[static_cast<size_t>(object.line - 1)];
            const size_t at = line.find(':') + 1 + static_cast<size_t>(object.slot) * 2;
            line.replace(at, 2, codeOf(second));
            ++result.objectsMoved;
        }
        if (isLeftOut) ++result.keysoundsLeftOut;
    }
    result.codesAdded = static_cast<int32_t>(addedDefinitions.size());
    if (addedDefinitions.empty()) return result;

    // The new definitions follow the last #WAV line.
    size_t lastWav = 0;
    for (size_t i = 0; i < lines.size(); ++i) {
        if (lines[i].rfind("#WAV", 0) == 0) lastWav = i;
    }
    lines.insert(lines.begin() + static_cast<std::ptrdiff_t>(lastWav + 1), addedDefinitions.begin(),
                 addedDefinitions.end());
    const bool endsWithLineEnd =
        result.text.size() >= 2 && result.text.compare(result.text.size() - 2, 2, "\r\n") == 0;
    result.text.clear();
    for (size_t i = 0; i < lines.size(); ++i) {
        result.text += lines[i];
        if (i + 1 < lines.size() || endsWithLineEnd) result.text += "\r\n";
    }
    return result;
}

}  // namespace sorivanta
