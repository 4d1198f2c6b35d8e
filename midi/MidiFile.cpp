#include "midi/MidiFile.h"

#include <cstdio>
#include <vector>

#include "midi/FileIo.h"
#include "midi/Format0.h"
#include "midi/InstrumentNames.h"
#include "midi/MidiPrimitives.h"
#include "midi/TrackWalker.h"

namespace sorivanta {

namespace {

const std::string kDrumFamily = kDrumFamilyName;
const std::string kDrumInstrument = drumKitName(0);

}  // namespace

MidiHeader checkMidiHeader(MidiBytes bytes) {
    MidiHeader header;
    if (bytes.at(1) != 'M' || bytes.at(2) != 'T' || bytes.at(3) != 'h' || bytes.at(4) != 'd') return header;
    if (bytes.at(5) != 0 || bytes.at(6) != 0 || bytes.at(7) != 0 || bytes.at(8) != 6) return header;
    if (bytes.at(9) * 256 + bytes.at(10) != 1) {
        header.refusal = kUnsupportedFormatMessage;
        return header;
    }
    // The track count is read unsigned: 8000 hex and more are counts, never negative.
    header.trackCount = bytes.at(11) * 256 + bytes.at(12);
    header.division = bytes.at(13) * 256 + bytes.at(14);
    // Time-code divisions (top bit set) and 0 give no ticks per measure.
    if (header.division == 0 || header.division >= 0x8000) {
        header.refusal = "无法读取此文件：它的时间单位（每四分音符0个tick或SMPTE时间码）无法换算成小节";
        return header;
    }
    header.isAccepted = true;
    return header;
}

MidiChunkList listMidiChunks(MidiBytes bytes) {
    MidiChunkList list;
    list.header = checkMidiHeader(bytes);
    if (!list.header.isAccepted) return list;
    MidiState scratch;  // the walk's own state: the caller's tempo state stays as it is
    walkMidiChunks(bytes, list.header, scratch, [&list](int32_t, const TrackEntry& entry, TrackWalker&) {
        list.tracks.push_back(entry);
        return true;
    });
    return list;
}

std::string trackLabel(int32_t track) {
    char buffer[32];
    std::snprintf(buffer, sizeof buffer, "%02d", track);
    return std::string("音轨 ") + buffer;
}

bool beginMidiLoad(MidiState& state, MidiFileData data, MidiHeader& header, std::string& refusal) {
    refusal.clear();
    if (!data) return false;
    // A format-0 file is read as the format-1 file of its channels.
    if (auto split = splitFormat0(MidiBytes(*data))) data = std::make_shared<const std::vector<uint8_t>>(std::move(*split));
    header = checkMidiHeader(MidiBytes(*data));
    if (!header.isAccepted) {
        refusal = header.refusal;
        return false;
    }

    // Only an accepted file resets the state it replaces.
    state.fileBytes = std::move(data);
    state.CurrentTick = 0;
    state.CollectTempo = true;
    state.TempoList.clear();
    state.MeterList.clear();
    state.channels = ChannelTimeline(ChannelTimeline::Keeps::Instruments);
    state.FirstNoteTick = kNoNoteTick;
    state.Division = header.division;
    state.TicksPerMeasure = header.division * 4;
    state.TrackDirectory.assign(static_cast<size_t>(header.trackCount), TrackEntry{});
    state.listedTrackCount = 0;
    state.trackNoteCounts.assign(static_cast<size_t>(header.trackCount), 0);
    return true;
}

void applyProgramChange(TrackRow& row, const MidiEvent& event) {
    if (event.channel() == 9) {
        row.family = &kDrumFamily;
        row.instrument = &kDrumInstrument;
        return;
    }
    // A data byte above 7F only in malformed files.
    const uint8_t program = event.data1 & 0x7F;
    row.instrument = &InstrumentNames()[program];
    row.family = &FamilyNames()[program / 8];
}

void finishTrackRow(MidiState& state, TrackRow& row) {
    state.trackNoteCounts[static_cast<size_t>(row.track - 1)] = row.noteCount;
    row.name = std::move(state.TrackName);
    state.listedTrackCount = row.track;
    state.TrackName.clear();
}

bool readMidiFileBytes(const std::filesystem::path& path, std::vector<uint8_t>& bytes, std::string& message) {
    std::error_code error;
    if (readFileBytes(path, bytes, error, kMaxMidiFileBytes)) return true;
    message = error == std::errc::file_too_large
                  ? "文件太大，无法读取：" + pathToUtf8(path)
                  : "无法打开文件 " + pathToUtf8(path) + "：" + describeError(error, FileAccess::Read);
    return false;
}

// Only the last chunk read can run past the end of the file.
std::string partialReadMessage(const MidiState& state, const std::filesystem::path& path) {
    std::string reasons;
    const int32_t readTracks = state.listedTrackCount;
    if (readTracks < state.trackCount()) {
        reasons = "文件头说有 " + std::to_string(state.trackCount()) + " 个音轨，只读到 " +
                  std::to_string(readTracks) + " 个";
    }
    if (readTracks > 0) {
        const MidiBytes bytes = state.bytes();
        const TrackEntry& last = state.track(readTracks);
        const int64_t declaredBytes = (int64_t{bytes.at(last.start - 4)} << 24) |
                                      (int64_t{bytes.at(last.start - 3)} << 16) |
                                      (int64_t{bytes.at(last.start - 2)} << 8) | bytes.at(last.start - 1);
        if (last.length < declaredBytes) {
            if (!reasons.empty()) reasons += "；";
            reasons += trackLabel(readTracks) + " 在文件末尾中断";
        }
    }
    if (reasons.empty()) return {};
    return "MIDI 文件不完整，只读取了一部分：" + pathToUtf8(path) + "（" + reasons + "）";
}


std::string BmsFileName(const std::string& path) {
    // Both separators count, so Windows and Linux paths give the same name; only the file's own
    // name is read, not a folder's.
    const size_t separator = path.find_last_of("\\/");
    const std::string name = separator == std::string::npos ? path : path.substr(separator + 1);
    std::string upper = name;
    for (char& c : upper) {
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    }
    const size_t dot = upper.rfind(".MID");
    return name.substr(0, dot == std::string::npos ? name.size() : dot) + ".bms";
}

}  // namespace sorivanta
