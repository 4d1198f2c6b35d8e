#pragma once
// A MIDI file written into a temporary folder, opened as the main window opens it, and the
// helpers that spell out expected chart lines.

#include <algorithm>
#include <map>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "chart/BmsChart.h"
#include "chart/Conversion.h"
#include "chart/ConversionRequest.h"
#include "chart/StartSequence.h"
#include "midi/FileIo.h"
#include "midi/MidiFile.h"
#include "song/MIDIREAD.h"
#include "song/TrackTable.h"
#include "support/MidiBuilder.h"
#include "ui/headless/HeadlessWindowOps.h"

namespace sorivanta::test {

enum class Variant { Standard, LongNotes, Percussion };

// How the run opens its file: as the user's file is opened (a file read only in part says so), or
// with the plain load, which only lists what it reads.
enum class Opening { UserFile, PlainLoad };

struct ChartRun {
    TempDir dir{"sorivanta-chart"};
    MIDIREAD state;
    HeadlessWindowOps ops;
    DialogTexts texts;  // the settings dialog as the user left it
    std::filesystem::path midiPath;
    bool isLoaded = false;

    explicit ChartRun(const Bytes& midi, const std::string& fileName = "song.mid",
                      Opening opening = Opening::UserFile) {
        midiPath = dir.path() / fileName;
        writeFile(midiPath, midi);
        state.OutputFolder = dir.path() / "out";
        std::filesystem::create_directories(state.OutputFolder);
        if (opening == Opening::UserFile) {
            isLoaded = openUserMidiFile(state, ops, midiPath);
            return;
        }
        state.UserMidiPath = state.MidiPath = midiPath;
        state.BmsName = BmsFileName(pathToUtf8(midiPath));
        isLoaded = LoadMidiFile(state, ops, midiPath);
    }

    // Runs the Start sequence on a track as the dialog's Start button does: its texts read into a
    // request (a text that cannot be used shows its message), then the run with these chart options.
    ConversionOutcome start(int32_t track, const ChartOptions& options = {}) {
        ops.setSelectionMark(ListId::TrackTable, track - 1);
        Outcome<ConversionRequest> request = readConversionRequest(texts);
        if (!request) {
            ops.messageBox(request.message());
            return ConversionOutcome::Refused;
        }
        request->chart = options;
        return runStart(state, ops, *request);
    }

    // The dialog's first code and prefix as they stand, unread: the conversion checks them itself.
    ConversionRequest typedRequest(const ChartOptions& options = {}) const {
        ConversionRequest request;
        request.firstCode = texts.firstCode;
        request.keysoundPrefix = texts.prefix;
        request.chart = options;
        return request;
    }

    // One conversion on its own, given the dialog's first code and prefix as they stand.
    ConversionOutcome convert(int32_t track, Variant variant = Variant::Standard,
                              const ChartOptions& options = {}) {
        const ConversionRequest request = typedRequest(options);
        switch (variant) {
            case Variant::LongNotes:
                return ConvertLongNotes(state, ops, track, ConversionMode::Convert, request);
            case Variant::Percussion:
                return ConvertPercussion(state, ops, track, ConversionMode::Convert, request);
            case Variant::Standard:
                break;
        }
        return ConvertStandard(state, ops, track, ConversionMode::Convert, request);
    }

    std::filesystem::path chartPath() const { return state.OutputFolder / "song.bms"; }
    std::string chart() const { return readText(chartPath()); }
    std::vector<std::string> outputFiles() const {
        std::vector<std::string> names;
        for (const auto& entry : std::filesystem::directory_iterator(state.OutputFolder)) {
            names.push_back(entry.path().filename().string());
        }
        std::sort(names.begin(), names.end());
        return names;
    }
};

// The whole chart text: header, #BPM lines, #WAV lines, then the channel lines.
inline std::string chartText(const std::vector<std::string>& bpmLines,
                             const std::vector<std::string>& wavLines, const std::string& body) {
    std::string text = "#LNTYPE 01\r\n\r\n\r\n";
    for (const auto& line : bpmLines) text += line + "\r\n";
    text += "\r\n\r\n";
    for (const auto& line : wavLines) text += line + "\r\n";
    text += "\r\n\r\n";
    return text + body + "\r\n";
}

// "#" measure channel ":" with the given objects at their slots, "00" elsewhere, CR LF; one more
// CR LF when the line closes a group.
inline std::string channelLine(const std::string& measure, const std::string& channel,
                               const std::vector<std::pair<int, std::string>>& objects = {},
                               bool isGroupEnd = false) {
    std::string slots(384, '0');
    for (const auto& [slot, code] : objects) slots.replace(static_cast<size_t>(slot) * 2, 2, code);
    return "#" + measure + channel + ":" + slots + "\r\n" + (isGroupEnd ? "\r\n" : "");
}

// The seven key-lane lines of one measure, objects per channel, with the empty line after 18.
inline std::string keyGroup(
    const std::string& measure,
    const std::map<std::string, std::vector<std::pair<int, std::string>>>& objects = {}) {
    std::string lines;
    for (const char* channel : {"16", "11", "12", "13", "14", "15", "18"}) {
        const auto found = objects.find(channel);
        lines +=
            channelLine(measure, channel,
                        found == objects.end() ? std::vector<std::pair<int, std::string>>{} : found->second,
                        std::string(channel) == "18");
    }
    return lines;
}

// The fourteen lines of a long-note group, with the empty line after 58 only.
inline std::string longNoteGroup(
    const std::string& measure,
    const std::map<std::string, std::vector<std::pair<int, std::string>>>& objects = {}) {
    std::string lines;
    for (const char* channel :
         {"16", "11", "12", "13", "14", "15", "18", "56", "51", "52", "53", "54", "55", "58"}) {
        const auto found = objects.find(channel);
        lines +=
            channelLine(measure, channel,
                        found == objects.end() ? std::vector<std::pair<int, std::string>>{} : found->second,
                        std::string(channel) == "58");
    }
    return lines;
}

// Where a read object lies in its measure, in 192nds, whatever grid its line has.
inline int32_t slotIn192nds(const BmsObject& object) {
    return object.slot * (192 / object.slotCount);
}

// Every object of the chart: (measure text, channel, slot) to code, over all its lines.
struct ChartObject {
    std::string measure;
    std::string channel;
    int slot = 0;
    std::string code;
    bool operator==(const ChartObject&) const = default;
};

inline void PrintTo(const ChartObject& object, std::ostream* out) {
    *out << object.measure << object.channel << "@" << object.slot << "=" << object.code;
}

inline std::vector<ChartObject> chartObjects(const std::string& chart) {
    std::vector<ChartObject> objects;
    size_t pos = 0;
    while ((pos = chart.find("\r\n#", pos)) != std::string::npos) {
        pos += 3;
        const size_t colon = chart.find(':', pos);
        const size_t end = chart.find("\r\n", pos);
        // A line of any grid of 192 (the smallest grid of lines the dialog does not write), slots
        // counted in 192nds.
        if (colon == std::string::npos || colon > end) continue;
        const size_t slotCount = (end - colon - 1) / 2;
        if (slotCount == 0 || (end - colon - 1) % 2 != 0 || 192 % slotCount != 0) continue;
        const int step = 192 / static_cast<int>(slotCount);
        const std::string head = chart.substr(pos, colon - pos);
        const std::string slots = chart.substr(colon + 1, 2 * slotCount);
        for (int s = 0; s < static_cast<int>(slotCount); ++s) {
            const std::string code = slots.substr(static_cast<size_t>(s) * 2, 2);
            if (code != "00")
                objects.push_back(
                    {head.substr(0, head.size() - 2), head.substr(head.size() - 2), s * step, code});
        }
    }
    return objects;
}

}  // namespace sorivanta::test
