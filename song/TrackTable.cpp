#include "song/TrackTable.h"

#include <algorithm>
#include <string>
#include <vector>

#include "midi/FileIo.h"
#include "midi/InstrumentNames.h"

namespace sorivanta {

namespace {

constexpr uint32_t kEventsPumpedOneByOne = 4096;
constexpr uint32_t kPumpStride = 64;

struct ShownRow {
    int32_t row;  // in the table
    TrackRow track;
};

// The instrument of each track's notes as the song plays them, once every track is read: notes
// on channel 10 sound a drum kit, named by the kit, and a program that another track sets on the
// notes' channel is named with that track. Rows of a track that sets its notes' program itself
// stay as the load filled them.
void nameInstrumentsAsPlayed(const MidiState& state, WindowOps& ops, const std::vector<ShownRow>& rows) {
    for (const ShownRow& shown : rows) {
        const TrackRow& track = shown.track;
        const auto most = std::max_element(track.channelNoteCounts.begin(), track.channelNoteCounts.end());
        if (*most == 0) continue;
        const auto channel = static_cast<size_t>(most - track.channelNoteCounts.begin());
        const ChannelState heard =
            state.channels.at(static_cast<int32_t>(channel), track.firstNotes[channel]);
        if (channel == static_cast<size_t>(kPercussionChannel)) {
            ops.SetItemText(ListId::TrackTable, shown.row, 3, kDrumFamilyName);
            ops.SetItemText(ListId::TrackTable, shown.row, 4,
                            drumKitName(heard.program < 0 ? 0 : heard.program));
        } else if (!track.setsProgram[channel] && heard.program >= 0 && heard.programTrack != track.track) {
            const auto program = static_cast<size_t>(heard.program);
            ops.SetItemText(ListId::TrackTable, shown.row, 3, FamilyNames()[program / 8]);
            ops.SetItemText(ListId::TrackTable, shown.row, 4,
                            InstrumentNames()[program] + "（来自" + trackLabel(heard.programTrack) + "）");
        }
    }
}

}  // namespace

bool loadMidiBytes(MidiState& state, WindowOps& ops, MidiFileData data) {
    MidiLoadHooks hooks;
    std::vector<ShownRow> shown;
    hooks.started = [&ops] { ops.DeleteAllItems(ListId::TrackTable); };
    hooks.row = [&ops, &shown](const TrackRow& track) {
        const int32_t row = ops.GetItemCount(ListId::TrackTable);
        ops.InsertItem(ListId::TrackTable, row, trackLabel(track.track));
        const int32_t last = ops.GetItemCount(ListId::TrackTable) - 1;
        ops.SetItemText(ListId::TrackTable, last, 1, std::to_string(track.noteCount));
        ops.SetItemText(ListId::TrackTable, last, 2, track.name);
        ops.SetItemText(ListId::TrackTable, last, 3, track.family ? *track.family : std::string());
        ops.SetItemText(ListId::TrackTable, last, 4, track.instrument ? *track.instrument : std::string());
        // Every row shows ticked; the rows before it already are, so only the new one is set
        // (ticking all rows after each track would be quadratic in a file of many tracks).
        ops.p_ItemChecked(ListId::TrackTable, last, true);
        shown.push_back({last, track});
        return !ops.isStopRequested();
    };
    // The window is pumped after each of a file's first events and then after every 64th: a
    // small file is pumped as often as it has events, and a large one's walk is not held up by a
    // call per event (the window's own pump looks at the clock only every few thousand calls).
    auto pump = [&ops, events = uint32_t{0}]() mutable {
        ++events;
        if (events <= kEventsPumpedOneByOne || events % kPumpStride == 0) ops.doEvents();
    };
    std::string refusal;
    if (readMidiTracks(state, std::move(data), hooks, refusal, pump)) {
        nameInstrumentsAsPlayed(state, ops, shown);
        return true;
    }
    if (!refusal.empty()) ops.messageBox(refusal);
    return false;
}

bool loadMidiBytes(MidiState& state, WindowOps& ops, std::vector<uint8_t> bytes) {
    return loadMidiBytes(state, ops, std::make_shared<const std::vector<uint8_t>>(std::move(bytes)));
}

bool loadUserMidiFile(MidiState& state, WindowOps& ops, const std::filesystem::path& path) {
    const std::string name = pathToUtf8(path);
    std::error_code error;
    if (!std::filesystem::exists(path, error)) {
        ops.messageBox(error ? "无法读取 MIDI 文件 " + name + "：" + describeError(error, FileAccess::Read)
                             : "MIDI 文件不存在：" + name);
        return false;
    }
    std::vector<uint8_t> data;
    std::string message;
    if (!readMidiFileBytes(path, data, message)) {
        ops.messageBox(message);
        return false;
    }
    const MidiBytes bytes(data);
    const MidiHeader header = checkMidiHeader(bytes);
    if (!header.isAccepted && header.refusal.empty()) {
        ops.messageBox("不是可读取的 MIDI 文件：" + name);
        return false;
    }
    // A format the program does not read: the box names the file and its format (format 0 is
    // read through its channels below).
    const int32_t format = bytes.at(9) * 256 + bytes.at(10);
    if (!header.isAccepted && header.refusal == kUnsupportedFormatMessage && format != 0) {
        ops.messageBox(std::string(kUnsupportedFormatMessage) + "：" + name + " 是格式" + std::to_string(format) +
                       "的 MIDI 文件");
        return false;
    }
    if (!loadMidiBytes(state, ops, std::move(data))) return false;  // the load said why
    // A load the user stopped is not a file read in part.
    if (!ops.isStopRequested()) {
        const std::string partial = partialReadMessage(state, path);
        if (!partial.empty()) ops.messageBox(partial);
    }
    return true;
}

bool openUserMidiFile(MidiState& state, WindowOps& ops, const std::filesystem::path& path) {
    if (!loadUserMidiFile(state, ops, path)) return false;
    state.UserMidiPath = state.MidiPath = path;
    state.BmsName = BmsFileName(pathToUtf8(path));
    return true;
}

bool LoadMidiFile(MidiState& state, WindowOps& ops, const std::filesystem::path& path) {
    std::error_code error;
    if (!std::filesystem::exists(path, error)) return false;  // like a file without "MThd"
    std::vector<uint8_t> data;
    std::string message;
    if (!readMidiFileBytes(path, data, message)) {
        ops.messageBox(message);
        return false;
    }
    return loadMidiBytes(state, ops, std::move(data));
}

}  // namespace sorivanta
