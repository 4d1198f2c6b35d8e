#include "chart/Conversion.h"

#include <algorithm>
#include <bitset>
#include <cmath>
#include <iterator>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "chart/Base36.h"
#include "chart/BmsChart.h"
#include "chart/ChartWriter.h"
#include "chart/ContourPlacement.h"
#include "chart/DifficultyLadder.h"
#include "chart/EventListing.h"
#include "chart/KeysoundBudget.h"
#include "song/KeysoundLookup.h"
#include "song/KeysoundName.h"
#include "chart/LaneBuffer.h"
#include "keysound/KeysoundMidi.h"
#include "keysound/KeysoundPositions.h"
#include "keysound/TrackInstrument.h"
#include "midi/FileIo.h"
#include "midi/FolderLock.h"
#include "midi/SongTexts.h"
#include "midi/TempoMap.h"
#include "midi/TrackWalker.h"

namespace sorivanta {

namespace {

enum class Variant { Standard, LongNotes, Percussion };

// Nominal length of every percussion keysound, in ticks of the source file.
constexpr int32_t kPercussionLengthTicks = 100;
// Long-note slot arithmetic is signed 16-bit: start slot plus length must stay within it.
constexpr int64_t kLargestSlotSum = 32767;

std::string positionProblem(int32_t tick, int32_t ticksPerMeasure) {
    if (tick < 0)
        return "音符或速度变化的位置（tick " + std::to_string(tick) + "）超出可转换的范围，没有写入任何文件";
    return "音符或速度变化落在第" + std::to_string(tick / ticksPerMeasure) + "小节，超出可转换的范围（最多" +
           std::to_string(kLargestMeasure) + "小节），没有写入任何文件";
}

// Why the outputs of a finished conversion cannot be written, before anything is: a file name
// too long for the file system (the chart, or the longest keysound name the cut and the OGG step
// will write), or an output that is the MIDI file being converted.
std::string outputProblem(const MIDIREAD& state) {
    const auto chartName = state.BmsName;
    if (chartName.size() > kMaxFileNameBytes) {
        return "谱面文件名 “" + chartName + "” 有 " + std::to_string(chartName.size()) +
               " 个字节，超过文件名最多的 " + std::to_string(kMaxFileNameBytes) +
               " 个字节，没有写入任何文件。请给 MIDI 文件改个短一些的名字。";
    }
    std::string longest;
    for (const KeysoundEntry& entry : state.KeysoundTable) {
        // The name of the #WAV line; the cut's ".wav" and the OGG step's ".OGG" are as long.
        std::string name = keysoundFileStem(state.keysoundPrefix, entry, state.TicksPerMeasure);
        name += kCutSoundExtension;
        if (name.size() > longest.size()) longest = std::move(name);
    }
    if (longest.size() > kMaxFileNameBytes) {
        return "K音文件名 “" + longest + "” 有 " + std::to_string(longest.size()) +
               " 个字节，超过文件名最多的 " + std::to_string(kMaxFileNameBytes) +
               " 个字节，没有写入任何文件。请把K音名缩短 " +
               std::to_string(longest.size() - kMaxFileNameBytes) + " 个字节以上。";
    }
    const std::filesystem::path outputs[] = {state.OutputFolder / pathFromUtf8(state.BmsName),
                                             state.OutputFolder / kKeysoundMidiName};
    for (const auto& output : outputs) {
        for (const auto& source : {state.MidiPath, state.UserMidiPath}) {
            std::error_code error;
            if (!source.empty() && std::filesystem::equivalent(output, source, error) && !error) {
                return "不能写入 " + pathToUtf8(output) +
                       "：它就是正在转换的 MIDI 文件，写入会覆盖它。请选择别的输出文件夹，或先给 MIDI "
                       "文件改名。没有写入任何文件。";
            }
        }
    }
    return {};
}

// Writes the chart and K-Midi.mid together: both land, or neither changes. Returns false after a
// message naming the file that could not be written and why.
// One chart file of a conversion: its name and its text, head already in the chart's encoding.
struct ChartOutput {
    std::string name;
    std::string head;
    std::string body;
};

// Writes the charts and K-Midi.mid together: all land, or none changes. Returns false after a
// message naming the file that could not be written and why.
bool writeChartsAndKeysoundMidi(MIDIREAD& state, WindowOps& ops, const std::vector<ChartOutput>& charts) {
    const std::string keysoundMidi = buildKeysoundMidi(state);
    std::vector<FileToWrite> files;
    for (const ChartOutput& chart : charts)
        files.push_back({state.OutputFolder / pathFromUtf8(chart.name), {chart.head, chart.body, "\r\n"}});
    files.push_back({state.OutputFolder / kKeysoundMidiName, {keysoundMidi}});
    std::filesystem::path failed;
    std::error_code error;
    if (writeFilesTogether(files, failed, error)) return true;
    const bool isChart = failed != state.OutputFolder / kKeysoundMidiName;
    ops.messageBox((isChart ? "无法写入谱面文件 " : "无法写入 ") + pathToUtf8(failed) + "：" +
                   describeError(error) + "。谱面和 K-Midi.mid 都没有改变。");
    return false;
}

// The chart's name with the ladder step's name before its extension: "Song [HYPER].bms".
std::string ladderChartName(const std::string& chartName, const std::string& stepName) {
    const size_t dot = chartName.rfind('.');
    const size_t stem = dot == std::string::npos ? chartName.size() : dot;
    return chartName.substr(0, stem) + " [" + stepName + "]" + chartName.substr(stem);
}

// Which slots of each lane's key channel hold an object, measure by measure, by absolute slot
// (measure x 192 + slot).
class KeyObjectMarks {
  public:
    bool isSet(int32_t lane, int64_t slot) const {
        const auto measure = static_cast<size_t>(slot / kSlotsPerMeasure);
        return measure < m_measures.size() && m_measures[measure][static_cast<size_t>(lane - 1)].test(
                                                  static_cast<size_t>(slot % kSlotsPerMeasure));
    }
    void set(int32_t lane, int64_t slot) {
        const auto measure = static_cast<size_t>(slot / kSlotsPerMeasure);
        if (measure >= m_measures.size()) m_measures.resize(measure + 1);
        m_measures[measure][static_cast<size_t>(lane - 1)].set(static_cast<size_t>(slot % kSlotsPerMeasure));
    }
    // True when a slot from first to last, both included, holds an object.
    bool isAnySet(int32_t lane, int64_t first, int64_t last) const {
        for (int64_t measure = first / kSlotsPerMeasure; measure <= last / kSlotsPerMeasure; ++measure) {
            if (static_cast<size_t>(measure) >= m_measures.size()) return false;
            const int64_t low = measure == first / kSlotsPerMeasure ? first % kSlotsPerMeasure : 0;
            const int64_t high =
                measure == last / kSlotsPerMeasure ? last % kSlotsPerMeasure : kSlotsPerMeasure - 1;
            // Shifted so that only the slots from low to high remain.
            Slots window = m_measures[static_cast<size_t>(measure)][static_cast<size_t>(lane - 1)];
            window >>= static_cast<size_t>(low);
            window <<= static_cast<size_t>(kSlotsPerMeasure - 1 - (high - low));
            if (window.any()) return true;
        }
        return false;
    }

  private:
    using Slots = std::bitset<kSlotsPerMeasure>;
    std::vector<std::array<Slots, kLargestLanes>> m_measures;
};

// The two characters of a keysound's code, kept by value: every note carries one.
struct SlotCode {
    std::array<char, 2> chars{'0', '0'};

    static SlotCode of(std::string_view code) { return {{code[0], code[1]}}; }
    operator std::string_view() const { return {chars.data(), chars.size()}; }
};

// A note whose lane is chosen once the whole track has been read.
struct DeferredNote {
    int32_t startTick = 0;
    int32_t endTick = 0;
    uint8_t pitch = 0;
    SlotCode code;
};

// Where a note of the long-note conversion lies, in slots, before its lane is chosen.
struct LongNotePlan {
    int32_t startSlot = 0;          // within the current measure
    int64_t absoluteStartSlot = 0;  // from the start of the track, rounded
    int64_t absoluteEndSlot = 0;
    int64_t lengthSlots = 0;
    bool isLong = false;
    int64_t endSlotSum = 0;  // start slot plus length
    int64_t endMeasure = 0;
    int64_t writtenStart = 0;  // where the objects land, in slots from the start of the chart
    int64_t writtenEnd = 0;
};

// The instrument a track's notes sound with, as its keysounds are rendered.
KeysoundInstrument instrumentOfTrack(const MIDIREAD& state, int32_t track) {
    const TrackInstrument found = findTrackInstrument(state.bytes(), state.track(track));
    return {found.program, found.isDrumKit ? 0 : found.bank, found.isDrumKit};
}

// slotOfTick and lengthIn192nds for one measure length, the same numbers without a floating-point
// division for every note: the slot of each tick within a measure comes from a table when the
// measure is short enough, and a note of a length asked for lately reuses its answer.
class TickGrid {
  public:
    explicit TickGrid(int32_t ticksPerMeasure) : m_ticksPerMeasure(ticksPerMeasure) {
        if (ticksPerMeasure <= 0 || ticksPerMeasure > kLargestTabledMeasure) return;
        m_slotOfOffset.resize(static_cast<size_t>(ticksPerMeasure));
        for (int32_t offset = 0; offset < ticksPerMeasure; ++offset)
            m_slotOfOffset[static_cast<size_t>(offset)] =
                static_cast<uint8_t>(slotOfTick(offset, ticksPerMeasure));
    }
    int32_t slot(int32_t tick) const {
        if (tick < 0 || m_slotOfOffset.empty()) return slotOfTick(tick, m_ticksPerMeasure);
        return m_slotOfOffset[static_cast<size_t>(tick % m_ticksPerMeasure)];
    }
    int64_t length192(int32_t lengthTicks) {
        Length& known = m_lengths[static_cast<uint32_t>(lengthTicks) % m_lengths.size()];
        if (known.ticks != lengthTicks) known = {lengthTicks, lengthIn192nds(lengthTicks, m_ticksPerMeasure)};
        return known.length192;
    }

  private:
    static constexpr int32_t kLargestTabledMeasure = 1 << 16;
    int32_t m_ticksPerMeasure;
    std::vector<uint8_t> m_slotOfOffset;  // empty: every slot is computed
    // The lengths asked for lately, one place for each length modulo the table's size.
    struct Length {
        int32_t ticks = -1;
        int64_t length192 = 0;
    };
    std::array<Length, 64> m_lengths{};
};

// A background track's note on channel 01.
struct BackgroundObject {
    int32_t slot;  // measure x 192 + slot of its note-on; measures end at 32767
    int32_t keysound;
};

// The background objects bucketed by measure, in the order they were asked for within each, and
// the lines they take.
struct BackgroundLayout {
    std::vector<uint32_t> firstOfMeasure;  // where each measure's objects begin in order; one more
    std::vector<uint32_t> order;           // object indexes
    size_t lineCount = 0;
    bool isReady = false;
};

// What a run over budget hands to the run that writes the chart: the merged keysound table and,
// for every keysound the notes asked for, the code of the keysound that now plays it.
struct MergedKeysounds {
    std::vector<KeysoundEntry> table;
    std::vector<std::string> codeOfAsked;
    BudgetPlan plan;
    // The background tracks' objects, keysounds as the notes asked for them: the run that writes
    // places them without reading those tracks again.
    std::vector<BackgroundObject> backgroundObjects;
    // Bytes of the converted track's lines before its last group: the same in the run that writes.
    size_t bodyBytes = 0;
};

// One run of a conversion (or of the listing) over one track: the walk, the note pairing, the
// keysound lookup, the placement of the variant and the flush of measure groups.
class ConversionRun {
  public:
    ConversionRun(MIDIREAD& state, WindowOps& ops, Variant variant, ConversionMode mode,
                  const StartOptions& options, MergedKeysounds* merged = nullptr)
        : m_state(state),
          m_ops(ops),
          m_variant(variant),
          m_mode(mode),
          m_options(options),
          m_layout(keyLayout(options.layout)),
          m_laneCount(m_layout.laneCount),
          m_merged(merged) {}

    ConversionOutcome run(int32_t track);
    // After a run that asked for more keysounds than the budget: the merge for the run that writes.
    std::optional<MergedKeysounds>& mergeNeeded() { return m_mergeNeeded; }

  private:
    bool isConverting() const { return m_mode == ConversionMode::Convert; }
    bool hasLongNotes() const { return m_variant == Variant::LongNotes; }
    bool isContour() const { return m_options.placement == PlacementId::Contour; }
    int32_t bufferCount() const { return hasLongNotes() ? 2 * m_laneCount : m_laneCount; }
    // Buffers 0 to n - 1 are the key lanes left to right, n to 2n - 1 (long notes only) their
    // long-note channels.
    std::string_view channelOf(int32_t buffer) const {
        return buffer < m_laneCount
                   ? m_layout.lanes[static_cast<size_t>(buffer)].keyChannel
                   : m_layout.lanes[static_cast<size_t>(buffer - m_laneCount)].longNoteChannel;
    }
    // Lanes are 1-based here, left to right.
    int32_t laneOf(uint8_t pitch) const { return pitchModLane(pitch, m_laneCount) + 1; }
    LaneBuffer& keyBuffer(int32_t lane) { return m_buffers[static_cast<size_t>(lane - 1)]; }
    LaneBuffer& longBuffer(int32_t lane) { return m_buffers[static_cast<size_t>(lane - 1 + m_laneCount)]; }
    void markUsed(int32_t buffer) { m_isUsed[static_cast<size_t>(buffer)] = true; }

    void refuse(std::string message) {
        if (m_problem.empty()) m_problem = std::move(message);
    }
    bool hasProblem() const { return !m_problem.empty(); }

    void onEvent(const MidiEvent& event, int32_t tick);
    void registerNoteOn(int32_t tick, uint8_t pitch, uint8_t velocity);
    void endNote(int32_t tick, uint8_t pitch);
    bool isNoteOnLaterAtThisTick(uint8_t pitch);
    void placeHit(int32_t tick, uint8_t pitch, uint8_t velocity);
    bool findKeysound(uint8_t pitch, int32_t lengthTicks, uint8_t velocity, int32_t startTick);
    bool enterMeasureOf(int32_t tick);
    void place(int32_t startTick, int32_t endTick, uint8_t pitch);
    void placeOnKeyLane(int32_t tick, uint8_t pitch);
    void putKey(int32_t lane, int32_t slot);
    void placeWithLongNotes(int32_t startTick, int32_t endTick, uint8_t pitch);
    bool planLongNote(int32_t startTick, int32_t endTick, LongNotePlan& plan);
    bool canHoldPlan(const LongNotePlan& plan, int32_t lane) const;
    void putLongNote(const LongNotePlan& plan, int32_t lane);
    void placeDeferred();
    void placeGroup(ContourPlacement& contour, int64_t slot, const std::vector<DeferredNote>& group);
    bool canHoldShort(int32_t lane, int64_t slot) const;
    bool canHoldLong(int32_t lane, int64_t startSlot, int64_t endSlot) const;
    void placeOnBackground(int32_t slot);
    void appendBackgroundLines();
    bool walkBackgroundTrack(int32_t track);
    void layOutBackgroundObjects();
    void appendBackgroundTrackLines();
    int32_t keysoundBudget() const;
    std::string budgetProblem(int32_t budget, const BudgetPlan& plan) const;
    void flush(int32_t nextMeasure);
    void appendFinalGroup();
    bool prepareCharts(std::vector<struct ChartOutput>& charts);
    ConversionOutcome finish(int32_t track);

    MIDIREAD& m_state;
    WindowOps& m_ops;
    Variant m_variant;
    ConversionMode m_mode;
    const StartOptions& m_options;
    const KeyLayout& m_layout;
    int32_t m_laneCount;
    std::vector<DeferredNote> m_deferred;  // contour placement: every note, placed at the end
    MergedKeysounds* m_merged;             // set: the keysounds were merged to fit the budget
    std::optional<MergedKeysounds> m_mergeNeeded;

    std::string m_prefix;
    int32_t m_keysoundBase = 0;
    int32_t m_ticksPerMeasure = 1;
    TickGrid m_grid{1};
    std::vector<LaneBuffer> m_buffers;
    std::array<bool, 2 * kLargestLanes> m_isUsed{};
    std::array<int64_t, kLargestLanes> m_laneBusyUntilSlot{};  // long notes: absolute end slot per lane
    // Every object placed so far, by absolute slot (measure x 192 + slot), whatever group it went
    // into: a measure reopened by a later group is tested against what it already holds.
    KeyObjectMarks m_keyObjects;                                            // key channel objects
    std::array<std::map<int64_t, int64_t>, kLargestLanes> m_longNoteSpans;  // long notes: start to end slot
    // Channel 01 lines of the current group, for notes that find no lane; one more when all are taken.
    std::vector<LaneBuffer> m_background;
    int32_t m_backgroundNotes = 0;
    int32_t m_currentMeasure = 0;
    int32_t m_lastLane = 0;       // lane of the latest placement (long notes)
    SlotCode m_code;              // code of the note being placed
    int32_t m_keysoundIndex = 0;  // table index of the keysound being placed

    // The track being walked: the converted one, or a background track whose notes all go to
    // channel 01, each a keysound of that track's instrument.
    bool m_isBackgroundWalk = false;
    KeysoundInstrument m_instrument;
    uint32_t m_instrumentKey = 0;
    int32_t m_nameTrack = 0;
    std::vector<BackgroundObject> m_backgroundObjects;
    BackgroundLayout m_backgroundLayout;
    // The background track being walked: its notes, paired, waiting for its instrument.
    struct PendingBackgroundNote {
        int32_t slot;
        int32_t startTick;
        int32_t lengthTicks;
        uint8_t pitch;
        uint8_t velocity;
    };
    std::vector<PendingBackgroundNote> m_pendingBackground;
    std::vector<int64_t> m_uses;  // notes per keysound
    int32_t m_codesNeeded = 0;    // value of the last code the keysounds need; past ZZ the run is refused

    // The walk, for a look at the events that follow at the same tick.
    const TrackWalker* m_walker = nullptr;
    struct LaterNoteOn {
        int32_t position;  // file position behind the note-on
        uint8_t pitch;
    };
    int32_t m_peekTick = 0;
    int32_t m_peekFrom = -1;  // position the look started at; -1: none yet
    int32_t m_peekTo = -1;    // position of the first event at a later tick
    std::vector<LaterNoteOn> m_peekNoteOns;

    std::vector<KeysoundEntry> m_table;  // becomes the state's KeysoundTable when the run completes
    KeysoundLookup m_lookup;
    ChartBody m_body;
    std::string m_problem;
};

ConversionOutcome ConversionRun::run(int32_t track) {
    m_prefix = m_ops.settingsText(SettingsText::Text5);
    const std::string firstCode = m_ops.settingsText(SettingsText::Text4);
    const int32_t codeBase = m_options.codeBase == 62 ? 62 : 36;
    if (!isBase36Pair(firstCode)) {
        m_ops.messageBox(badInputMessage("K列表开始位置须为两个字符，每个为 0-9 或 A-Z（00 到 ZZ）"));
        return ConversionOutcome::Refused;
    }
    if (isConverting() && isUnsafeKeysoundPrefix(m_prefix)) {
        m_ops.messageBox(
            badInputMessage("K音名不能含有 / \\ : * ? \" < > | 或控制字符（它是K音文件名的开头）"));
        return ConversionOutcome::Refused;
    }
    m_keysoundBase = rankOfCode(firstCode, codeBase);
    if (isConverting()) m_state.codeBase = codeBase;

    if (m_state.TicksPerMeasure <= 0 || m_state.TrackDirectory.empty()) {
        m_ops.messageBox("请先打开一个MIDI文件");
        return ConversionOutcome::Refused;
    }
    if (!m_state.hasTrack(track)) {
        m_ops.messageBox(track <= 0 ? std::string("请先在音轨表中选择一个音轨")
                                    : "MIDI文件中没有第" + std::to_string(track) + "音轨");
        return ConversionOutcome::Refused;
    }
    m_ticksPerMeasure = m_state.TicksPerMeasure;
    if (isConverting()) m_grid = TickGrid(m_ticksPerMeasure);
    const TrackEntry entry = m_state.track(track);
    if (isConverting()) {
        m_ops.showConfigfrm();
        m_ops.setProgressMax(ProgressBarId::Settings, entry.start + entry.length);
        m_ops.setProgressMin(ProgressBarId::Settings, entry.start);
    }

    if (isConverting()) {
        m_instrument = instrumentOfTrack(m_state, track);
        m_instrumentKey = instrumentKey(m_instrument);
        m_state.OpenNoteTable = {};
        m_buffers.assign(static_cast<size_t>(bufferCount()), LaneBuffer{});
        m_laneBusyUntilSlot.fill(-1);
        // Room for the final group; the body grows with the lines the track gives, whose number
        // the track's size does not tell.
        m_body.text.reserve(static_cast<size_t>(bufferCount()) * (LaneBuffer::kChars + 10));
        if (m_merged != nullptr) {
            // The run over budget is done with them, and it knows how long the body becomes: it
            // is sized once, before the walk.
            m_backgroundObjects = std::move(m_merged->backgroundObjects);
            layOutBackgroundObjects();
            m_body.text.reserve(m_merged->bodyBytes +
                                (static_cast<size_t>(bufferCount()) + m_backgroundLayout.lineCount + 16 +
                                 m_state.TempoList.size()) *
                                    (LaneBuffer::kChars + 16));
        }
    }

    // The bytes the track table was built from, never the file on disk again.
    TrackWalker walker(m_state.bytes(), m_state, entry);
    m_walker = &walker;
    MidiEvent event;
    std::string deltaText;
    std::string eventName;
    std::string description;
    while (walker.next(event)) {
        if (isConverting()) {
            onEvent(event, walker.absoluteTick());
            if (hasProblem()) break;
        } else {
            deltaText = std::to_string(event.delta);
            if (describeEvent(event, eventName, description))
                AddEventRow(m_ops, eventName, description, deltaText);
        }
        m_ops.setProgressPos(ProgressBarId::Settings, walker.position());
        m_ops.doEvents();
        if (m_ops.isStopRequested()) return ConversionOutcome::Stopped;
    }
    if (isConverting() && !hasProblem() && m_merged == nullptr) {
        // A background note is at most one object: the note counts of the load bound them.
        size_t backgroundNotes = 0;
        for (const int32_t background : m_options.backgroundTracks) {
            if (background != track && m_state.hasTrack(background) &&
                static_cast<size_t>(background) <= m_state.trackNoteCounts.size())
                backgroundNotes +=
                    static_cast<size_t>(m_state.trackNoteCounts[static_cast<size_t>(background - 1)]);
        }
        m_backgroundObjects.reserve(backgroundNotes);
        for (const int32_t background : m_options.backgroundTracks) {
            if (background == track || !m_state.hasTrack(background)) continue;
            if (!walkBackgroundTrack(background)) return ConversionOutcome::Stopped;
            if (hasProblem()) break;
        }
    }
    if (hasProblem()) {
        m_ops.messageBox(m_problem);
        return ConversionOutcome::Refused;
    }
    return isConverting() ? finish(track) : ConversionOutcome::Converted;
}

// Every note of the track becomes a channel 01 object, paired as the standard conversion pairs
// them. False when the user stopped the run.
bool ConversionRun::walkBackgroundTrack(int32_t track) {
    m_isBackgroundWalk = true;
    m_nameTrack = track;
    m_state.OpenNoteTable = {};
    m_peekFrom = -1;
    m_pendingBackground.clear();
    // One walk pairs the notes and learns the track's instrument; the keysounds, which the
    // instrument tells apart, are found once it is known, in the order the notes ended.
    TrackInstrumentScan scan;
    TrackWalker walker(m_state.bytes(), m_state, m_state.track(track));
    m_walker = &walker;
    MidiEvent event;
    int32_t sinceEvents = 0;
    while (walker.next(event)) {
        scan.see(event);
        onEvent(event, walker.absoluteTick());
        if (hasProblem()) break;
        // Window events run every few thousand events: a background walk has no progress of its own.
        if (++sinceEvents == 4096) {
            sinceEvents = 0;
            m_ops.doEvents();
            if (m_ops.isStopRequested()) return false;
        }
    }
    m_walker = nullptr;
    if (hasProblem()) return true;
    const TrackInstrument found = scan.result();
    m_instrument = {found.program, found.isDrumKit ? 0 : found.bank, found.isDrumKit};
    m_instrumentKey = instrumentKey(m_instrument);
    for (const PendingBackgroundNote& note : m_pendingBackground) {
        findKeysound(note.pitch, note.lengthTicks, note.velocity, note.startTick);
        m_backgroundObjects.push_back({note.slot, m_keysoundIndex});
    }
    return true;
}

void ConversionRun::onEvent(const MidiEvent& event, int32_t tick) {
    const uint8_t pitch = event.data1;
    const uint8_t velocity = event.data2;
    if (event.kind == EventKind::NoteOn) {
        if (m_variant == Variant::Percussion && !m_isBackgroundWalk) {
            placeHit(tick, pitch, velocity);
        } else if (velocity == 0) {
            endNote(tick, pitch);
        } else {
            registerNoteOn(tick, pitch, velocity);
        }
    } else if (event.kind == EventKind::NoteOff && (m_variant != Variant::Percussion || m_isBackgroundWalk)) {
        endNote(tick, pitch);
    }
}

// Pitches 0 and 127 never become keysounds; bytes above 127 occur only where a malformed track
// put a status byte in a data byte's place, and make no note either.
bool isKeysoundPitch(uint8_t pitch) {
    return pitch != 0 && pitch < 127;
}

void ConversionRun::registerNoteOn(int32_t tick, uint8_t pitch, uint8_t velocity) {
    if (!isKeysoundPitch(pitch) || velocity > 127) return;
    m_state.OpenNoteTable[pitch] = OpenNote{tick, velocity, true};
}

void ConversionRun::endNote(int32_t tick, uint8_t pitch) {
    if (!isKeysoundPitch(pitch)) return;
    OpenNote& open = m_state.OpenNoteTable[pitch];
    // Only a note-on of this walk can be ended, and only once.
    if (!open.isPending) return;
    open.isPending = false;
    // Ticks that wrapped past 32 bits (a malformed track) give no position a chart can hold.
    if (open.tick < 0 || tick < open.tick) {
        refuse(positionProblem(open.tick < 0 ? open.tick : tick, m_ticksPerMeasure));
        return;
    }
    // A note ended at its own start tick, with a new note of its pitch starting at that same tick,
    // is one sound written twice: the note that follows stands for both.
    if (tick == open.tick && isNoteOnLaterAtThisTick(pitch)) return;
    if (m_isBackgroundWalk) {
        if (measureOfTick(open.tick, m_ticksPerMeasure) > kLargestMeasure) {
            refuse(positionProblem(open.tick, m_ticksPerMeasure));
            return;
        }
        const int64_t slot =
            int64_t{measureOfTick(open.tick, m_ticksPerMeasure)} * kSlotsPerMeasure + m_grid.slot(open.tick);
        m_pendingBackground.push_back(
            {static_cast<int32_t>(slot), open.tick, tick - open.tick, pitch, open.velocity});
        return;
    }
    if (!findKeysound(pitch, tick - open.tick, open.velocity, open.tick)) return;
    place(open.tick, tick, pitch);
}

// Pitch-mod placement places each note as it ends; contour placement needs the notes around it
// and places them all, in the order they start, once the track has been read.
void ConversionRun::place(int32_t startTick, int32_t endTick, uint8_t pitch) {
    if (isContour()) {
        m_deferred.push_back(DeferredNote{startTick, endTick, pitch, m_code});
    } else if (hasLongNotes()) {
        placeWithLongNotes(startTick, endTick, pitch);
    } else {
        placeOnKeyLane(startTick, pitch);
    }
}

// True when a note-on of this pitch follows later at the tick the walk stands at. The events of
// that tick are read ahead once and kept, so many zero-length notes at one tick cost one look.
bool ConversionRun::isNoteOnLaterAtThisTick(uint8_t pitch) {
    const int32_t tick = m_walker->absoluteTick();
    const int32_t position = m_walker->position();
    if (m_peekFrom < 0 || tick != m_peekTick || position < m_peekFrom || position > m_peekTo) {
        m_peekNoteOns.clear();
        m_peekTick = tick;
        m_peekFrom = position;
        TrackWalker ahead = *m_walker;
        MidiEvent event;
        while (true) {
            const int32_t before = ahead.position();
            if (!ahead.next(event) || ahead.absoluteTick() != tick) {
                m_peekTo = before;
                break;
            }
            if (event.kind == EventKind::NoteOn && event.data2 != 0)
                m_peekNoteOns.push_back({ahead.position(), event.data1});
        }
    }
    for (const LaterNoteOn& later : m_peekNoteOns) {
        if (later.position > position && later.pitch == pitch) return true;
    }
    return false;
}

void ConversionRun::placeHit(int32_t tick, uint8_t pitch, uint8_t velocity) {
    if (velocity == 0 || velocity > 127 || !isKeysoundPitch(pitch)) return;
    // Every percussion keysound has the same length, so pitch and velocity alone tell them apart.
    if (!findKeysound(pitch, kPercussionLengthTicks, velocity, tick)) return;
    place(tick, tick, pitch);
}

bool ConversionRun::findKeysound(uint8_t pitch, int32_t lengthTicks, uint8_t velocity, int32_t startTick) {
    // Keysounds are told apart by the sound their files hold: the instrument and what the file
    // name says. Lengths that round to the same 192nd are one keysound, the one the first such
    // note made.
    const int64_t length192 = m_grid.length192(lengthTicks);
    int32_t found = m_lookup.find(pitch, length192, velocity, m_instrumentKey);
    if (found < 0) {
        found = static_cast<int32_t>(m_table.size());
        const int32_t number = found + 1;
        m_codesNeeded = m_keysoundBase + number;
        // Past the last code the run goes on only to learn what the budget has to merge.
        const int32_t largestCode = largestCodeOfBase(m_state.codeBase);
        const std::string code =
            m_codesNeeded <= largestCode ? codeOfRank(m_codesNeeded, m_state.codeBase) : "ZZ";
        m_table.push_back(KeysoundEntry{pitch, lengthTicks, code, startTick, velocity, m_instrument, 0});
        // A background track names the keysounds it makes; the converted track keeps its names.
        if (m_isBackgroundWalk) m_table.back().nameTrack = m_nameTrack;
        m_uses.push_back(0);
        m_lookup.add(pitch, length192, velocity, found, m_instrumentKey);
    }
    ++m_uses[static_cast<size_t>(found)];
    m_keysoundIndex = found;
    m_code = SlotCode::of(m_merged != nullptr ? m_merged->codeOfAsked[static_cast<size_t>(found)]
                                              : m_table[static_cast<size_t>(found)].code);
    return true;
}

// Flushes the current measure when the tick lies in another one; false when it lies outside the
// measures a chart can hold.
bool ConversionRun::enterMeasureOf(int32_t tick) {
    if (tick < 0 || measureOfTick(tick, m_ticksPerMeasure) > kLargestMeasure) {
        refuse(positionProblem(tick, m_ticksPerMeasure));
        return false;
    }
    const int32_t measure = measureOfTick(tick, m_ticksPerMeasure);
    if (measure != m_currentMeasure) flush(measure);
    return true;
}

void ConversionRun::placeOnKeyLane(int32_t tick, uint8_t pitch) {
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
            placeOnBackground(slot);
            return;
        }
    }
    putKey(target, slot);
}

void ConversionRun::putKey(int32_t lane, int32_t slot) {
    keyBuffer(lane).setSlot(slot, m_code);
    markUsed(lane - 1);
    m_keyObjects.set(lane, int64_t{m_currentMeasure} * kSlotsPerMeasure + slot);
}

// A short note at this absolute slot: no other key object there and no long note of the lane
// holding it, its ends included.
bool ConversionRun::canHoldShort(int32_t lane, int64_t slot) const {
    if (m_keyObjects.isSet(lane, slot)) return false;
    const auto& spans = m_longNoteSpans[static_cast<size_t>(lane - 1)];
    auto after = spans.upper_bound(slot);
    if (after == spans.begin()) return true;
    return std::prev(after)->second < slot;
}

// A long note over these absolute slots: it neither overlaps nor touches another long note of
// the lane, and no key object of the lane lies within it, its ends included.
bool ConversionRun::canHoldLong(int32_t lane, int64_t startSlot, int64_t endSlot) const {
    if (m_keyObjects.isAnySet(lane, startSlot, endSlot)) return false;
    const auto& spans = m_longNoteSpans[static_cast<size_t>(lane - 1)];
    auto after = spans.upper_bound(endSlot);  // first span starting past this one's end
    if (after == spans.begin()) return true;
    return std::prev(after)->second < startSlot;
}

bool ConversionRun::planLongNote(int32_t startTick, int32_t endTick, LongNotePlan& plan) {
    if (!enterMeasureOf(startTick)) return false;
    const double ticksPerMeasure = m_ticksPerMeasure;
    plan.startSlot = m_grid.slot(startTick);
    plan.absoluteStartSlot = static_cast<int64_t>(std::nearbyint(startTick / ticksPerMeasure * 192));
    plan.absoluteEndSlot = static_cast<int64_t>(std::nearbyint(endTick / ticksPerMeasure * 192));
    plan.lengthSlots = static_cast<int64_t>(std::floor((endTick - startTick) / ticksPerMeasure * 192));
    // A long note needs its end in a later slot than its start; one shorter than a slot is short.
    plan.isLong = plan.lengthSlots >= m_state.settings.LongNoteThreshold && plan.lengthSlots > 0;

    plan.endSlotSum = plan.startSlot + plan.lengthSlots;
    plan.endMeasure = m_currentMeasure + plan.endSlotSum / kSlotsPerMeasure;
    if (plan.isLong && (plan.endSlotSum > kLargestSlotSum || plan.endMeasure > kLargestMeasure)) {
        refuse("第" + std::to_string(m_currentMeasure) + "小节的长音符太长（" +
               std::to_string(plan.lengthSlots) + "格），超出可转换的范围，没有写入任何文件");
        return false;
    }
    plan.writtenStart = int64_t{m_currentMeasure} * kSlotsPerMeasure + plan.startSlot;
    plan.writtenEnd = plan.writtenStart + plan.lengthSlots;
    return true;
}

bool ConversionRun::canHoldPlan(const LongNotePlan& plan, int32_t lane) const {
    return plan.isLong ? canHoldLong(lane, plan.writtenStart, plan.writtenEnd)
                       : canHoldShort(lane, plan.writtenStart);
}

void ConversionRun::placeWithLongNotes(int32_t startTick, int32_t endTick, uint8_t pitch) {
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
            placeOnBackground(plan.startSlot);
            return;
        }
        lane = chosen;
    }
    putLongNote(plan, lane);
}

void ConversionRun::putLongNote(const LongNotePlan& plan, int32_t lane) {
    if (plan.isLong) {
        longBuffer(lane).setSlot(plan.startSlot, m_code);
        markUsed(lane - 1 + m_laneCount);
        m_longNoteSpans[static_cast<size_t>(lane - 1)].emplace(plan.writtenStart, plan.writtenEnd);
    } else {
        keyBuffer(lane).setSlot(plan.startSlot, m_code);
        markUsed(lane - 1);
        m_keyObjects.set(lane, plan.writtenStart);
    }
    m_laneBusyUntilSlot[static_cast<size_t>(lane - 1)] = plan.absoluteEndSlot;
    m_lastLane = lane;
    if (!plan.isLong) return;

    const auto endSlot = static_cast<int32_t>(plan.endSlotSum % kSlotsPerMeasure);
    if (plan.endSlotSum < kSlotsPerMeasure) {
        longBuffer(lane).setSlot(endSlot, m_code);
        return;
    }
    // The end lies in a later measure: its line goes into the body at once, outside any group.
    LaneBuffer tail;
    tail.setSlot(endSlot, m_code);
    m_body.appendLine(static_cast<int32_t>(plan.endMeasure),
                      m_layout.lanes[static_cast<size_t>(lane - 1)].longNoteChannel, tail.chars(), true);
}

void ConversionRun::placeDeferred() {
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
    for (auto first = m_deferred.begin(); first != m_deferred.end() && !hasProblem();) {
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
void ConversionRun::placeGroup(ContourPlacement& contour, int64_t slot,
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
        m_code = group[i].code;
        if (lanes[i] < 0) {
            placeOnBackground(startSlot);
        } else if (hasLongNotes()) {
            putLongNote(plans[i], lanes[i] + 1);
        } else {
            putKey(lanes[i] + 1, startSlot);
        }
    }
}

// The note's sound on the background channel of the current measure, in the first of its lines
// with this slot free.
void ConversionRun::placeOnBackground(int32_t slot) {
    ++m_backgroundNotes;
    setInFirstFreeLine(m_background, slot, m_code);
}

void ConversionRun::appendBackgroundLines() {
    for (const LaneBuffer& line : m_background) {
        m_body.appendLine(m_currentMeasure, kBackgroundChannel, line.chars(), false);
    }
    m_background.clear();
}

void ConversionRun::flush(int32_t nextMeasure) {
    appendBackgroundLines();
    const int32_t count = bufferCount();
    for (int32_t b = 0; b < count; ++b) {
        if (!m_isUsed[static_cast<size_t>(b)]) continue;
        m_body.appendLine(m_currentMeasure, channelOf(b), m_buffers[static_cast<size_t>(b)].chars(),
                          b == count - 1);
        // Only used buffers hold objects, so only they need clearing.
        m_buffers[static_cast<size_t>(b)].clear();
        m_isUsed[static_cast<size_t>(b)] = false;
    }
    m_currentMeasure = nextMeasure;
}

void ConversionRun::appendFinalGroup() {
    appendBackgroundLines();
    const int32_t count = bufferCount();
    for (int32_t b = 0; b < count; ++b) {
        m_body.appendLine(m_currentMeasure, channelOf(b), m_buffers[static_cast<size_t>(b)].chars(),
                          b == count - 1);
    }
}

// The background tracks' objects on channel 01, measure by measure after the converted track's
// lines, in as many lines per measure as it takes for no two objects to share a slot. Taken in
// slot order, the objects of one slot fill lines 0, 1, 2 ... in the order they were asked for, so
// the k-th object of a slot lands on line k: a stable bucketing by measure is all the order needed.
void ConversionRun::layOutBackgroundObjects() {
    BackgroundLayout& layout = m_backgroundLayout;
    layout = {};
    layout.isReady = true;
    const size_t count = m_backgroundObjects.size();
    if (count == 0) return;
    int32_t largestMeasure = 0;
    for (const BackgroundObject& object : m_backgroundObjects)
        largestMeasure = std::max(largestMeasure, object.slot / kSlotsPerMeasure);
    const auto measureCount = static_cast<size_t>(largestMeasure) + 1;
    layout.firstOfMeasure.assign(measureCount + 1, 0);
    for (const BackgroundObject& object : m_backgroundObjects)
        ++layout.firstOfMeasure[static_cast<size_t>(object.slot / kSlotsPerMeasure) + 1];
    for (size_t m = 0; m < measureCount; ++m) layout.firstOfMeasure[m + 1] += layout.firstOfMeasure[m];
    layout.order.resize(count);
    {
        std::vector<uint32_t> next(layout.firstOfMeasure.begin(), layout.firstOfMeasure.end() - 1);
        for (size_t i = 0; i < count; ++i)
            layout.order[next[static_cast<size_t>(m_backgroundObjects[i].slot / kSlotsPerMeasure)]++] =
                static_cast<uint32_t>(i);
    }
    std::array<uint32_t, kSlotsPerMeasure> depth{};
    for (size_t m = 0; m < measureCount; ++m) {
        uint32_t deepest = 0;
        for (uint32_t k = layout.firstOfMeasure[m]; k < layout.firstOfMeasure[m + 1]; ++k) {
            const auto slot =
                static_cast<size_t>(m_backgroundObjects[layout.order[k]].slot % kSlotsPerMeasure);
            deepest = std::max(deepest, ++depth[slot]);
        }
        if (deepest > 0) depth.fill(0);
        layout.lineCount += deepest;
    }
}

void ConversionRun::appendBackgroundTrackLines() {
    if (!m_backgroundLayout.isReady) layOutBackgroundObjects();
    const BackgroundLayout& layout = m_backgroundLayout;
    if (layout.lineCount == 0) return;
    // Each line is "#", the measure, "01:", the slots and CR LF, with CR LF after each measure's
    // last; the tempo lines follow.
    const size_t room = (layout.lineCount + m_state.TempoList.size() + 1) * (LaneBuffer::kChars + 16);
    if (m_body.text.capacity() - m_body.text.size() < room) m_body.text.reserve(m_body.text.size() + room);

    const size_t measureCount = layout.firstOfMeasure.size() - 1;
    const std::vector<uint32_t>& firstOfMeasure = layout.firstOfMeasure;
    const std::vector<uint32_t>& order = layout.order;
    std::array<uint32_t, kSlotsPerMeasure> depth{};
    std::vector<LaneBuffer> lines;
    for (size_t m = 0; m < measureCount; ++m) {
        if (firstOfMeasure[m] == firstOfMeasure[m + 1]) continue;
        size_t used = 0;
        for (uint32_t k = firstOfMeasure[m]; k < firstOfMeasure[m + 1]; ++k) {
            const BackgroundObject& object = m_backgroundObjects[order[k]];
            const auto slot = static_cast<int32_t>(object.slot % kSlotsPerMeasure);
            const size_t line = depth[static_cast<size_t>(slot)]++;
            if (line == used) {
                if (used == lines.size()) {
                    lines.emplace_back();
                } else {
                    lines[used].clear();
                }
                ++used;
            }
            const auto keysound = static_cast<size_t>(object.keysound);
            lines[line].setSlot(
                slot, m_merged != nullptr ? m_merged->codeOfAsked[keysound] : m_table[keysound].code);
        }
        depth.fill(0);
        for (size_t l = 0; l < used; ++l) {
            m_body.appendLine(static_cast<int32_t>(m), kBackgroundChannel, lines[l].chars(), l + 1 == used);
        }
    }
}

// Keysounds the chart may declare: the codes from the one after the first code to the last of
// the base, or fewer when the user asks.
int32_t ConversionRun::keysoundBudget() const {
    int32_t budget = largestCodeOfBase(m_state.codeBase) - m_keysoundBase;
    if (m_options.maxKeysounds > 0 && m_options.maxKeysounds < budget) budget = m_options.maxKeysounds;
    return budget < 0 ? 0 : budget;
}

std::string ConversionRun::budgetProblem(int32_t budget, const BudgetPlan& plan) const {
    const int32_t largestCode = largestCodeOfBase(m_state.codeBase);
    std::string text = "这些音轨的音符需要" + std::to_string(m_table.size()) + "个K音，";
    if (budget < 1) {
        text += "而从K列表开始位置" + codeOfRank(m_keysoundBase, m_state.codeBase) +
                "数起已没有编号（编号只到" + codeOfRank(largestCode, m_state.codeBase) + "）";
    } else {
        // The remedies that apply: the user's own limit, the background tracks, the base's codes.
        const bool userLimit = m_options.maxKeysounds > 0 && m_options.maxKeysounds == budget;
        text += "把同一乐器、同一音高的相近K音合并后仍有" + std::to_string(plan.kept.size()) + "个，超过" +
                (userLimit ? "K音上限" : "谱面能容纳的") + std::to_string(budget) +
                "个（不同乐器或不同音高的K音不会合并）";
        std::vector<std::string> remedies;
        if (userLimit) remedies.emplace_back("调高K音上限");
        if (!m_backgroundObjects.empty()) remedies.emplace_back("少选几个背景音轨");
        if (!userLimit && m_state.codeBase != 62) remedies.emplace_back("改用 62 进制编号");
        for (size_t i = 0; i < remedies.size(); ++i) text += (i == 0 ? "；请" : "，或") + remedies[i];
    }
    return text + "，没有写入任何文件";
}

ConversionOutcome ConversionRun::finish(int32_t track) {
    if (isContour()) placeDeferred();
    if (hasProblem()) {
        m_ops.messageBox(m_problem);
        return ConversionOutcome::Refused;
    }
    const int32_t budget = keysoundBudget();
    if (m_merged == nullptr && static_cast<int32_t>(m_table.size()) > budget) {
        std::vector<BudgetItem> items;
        items.reserve(m_table.size());
        for (size_t i = 0; i < m_table.size(); ++i) {
            const KeysoundEntry& entry = m_table[i];
            items.push_back({instrumentKey(entry.instrument), entry.pitch,
                             lengthIn192nds(entry.length, m_ticksPerMeasure), entry.velocity, m_uses[i]});
        }
        BudgetPlan plan = budget > 0 ? planKeysoundBudget(items, budget) : BudgetPlan{};
        if (!plan.fits) {
            m_ops.messageBox(budgetProblem(budget, plan));
            return ConversionOutcome::Refused;
        }
        // The keysounds left take the codes in the order of their first note; another run places
        // the notes with them.
        MergedKeysounds merged;
        for (const int32_t kept : plan.kept) {
            merged.table.push_back(m_table[static_cast<size_t>(kept)]);
            merged.table.back().code =
                codeOfRank(m_keysoundBase + static_cast<int32_t>(merged.table.size()), m_state.codeBase);
        }
        for (const int32_t keptIndex : plan.keptIndex)
            merged.codeOfAsked.push_back(merged.table[static_cast<size_t>(keptIndex)].code);
        merged.plan = std::move(plan);
        merged.backgroundObjects = std::move(m_backgroundObjects);
        merged.bodyBytes = m_body.text.size();
        m_mergeNeeded = std::move(merged);
        return ConversionOutcome::Refused;
    }
    appendFinalGroup();
    appendBackgroundTrackLines();
    for (const TempoEntry& tempo : m_state.TempoList) {
        if (tempo.tick < 0 || measureOfTick(tempo.tick, m_ticksPerMeasure) > kLargestMeasure) {
            m_ops.messageBox(positionProblem(tempo.tick, m_ticksPerMeasure));
            return ConversionOutcome::Refused;
        }
    }
    const std::string tempoCodes = tempoCodeProblem(m_state);
    if (!tempoCodes.empty()) {
        m_ops.messageBox(tempoCodes);
        return ConversionOutcome::Refused;
    }
    AppendTempoLines(m_state, m_body);

    m_state.KeysoundTable = m_merged != nullptr ? m_merged->table : std::move(m_table);
    m_state.mergedKeysoundCount = m_merged != nullptr ? m_merged->plan.mergedCount : 0;
    m_state.largestVelocityChange = m_merged != nullptr ? m_merged->plan.largestVelocityChange : 0;
    m_state.largestLength192Change =
        m_merged != nullptr ? static_cast<int32_t>(m_merged->plan.largestLength192Change) : 0;
    m_state.backgroundTracks.clear();
    for (const int32_t background : m_options.backgroundTracks) {
        if (background != track && m_state.hasTrack(background))
            m_state.backgroundTracks.push_back(background);
    }
    m_state.backgroundTrackNoteCount = static_cast<int32_t>(m_backgroundObjects.size());
    m_state.largestCodeValue = m_keysoundBase + budget;
    m_state.keysoundPrefix = m_prefix;
    m_state.BmsName = chartNameFor(m_state.BmsName, m_layout);
    m_state.convertedTrack = track;
    m_state.convertedFileBytes = m_state.fileBytes;
    m_state.convertedTrackEntry = m_state.track(track);
    m_state.backgroundNoteCount = m_backgroundNotes;
    const std::string keysoundProblem = keysoundMidiProblem(m_state);
    if (!keysoundProblem.empty()) {
        m_ops.messageBox(keysoundProblem + "，没有写入任何文件");
        return ConversionOutcome::Refused;
    }
    if (const std::string problem = outputProblem(m_state); !problem.empty()) {
        m_ops.messageBox(problem);
        return ConversionOutcome::Refused;
    }
    FolderLock lock;
    if (const std::string busy = holdOutputFolder(lock, m_state.OutputFolder); !busy.empty()) {
        m_ops.messageBox(busy);
        return ConversionOutcome::Refused;
    }
    std::vector<ChartOutput> charts;
    if (!prepareCharts(charts)) return ConversionOutcome::Refused;
    const std::string warning = playabilityWarning(m_state, m_body);
    if (!writeChartsAndKeysoundMidi(m_state, m_ops, charts)) return ConversionOutcome::Failed;
    m_state.chartNames.clear();
    for (const ChartOutput& chart : charts) m_state.chartNames.push_back(chart.name);
    if (!warning.empty()) m_ops.messageBox(warning);

    m_ops.hideConfigfrm();
    SwitchToKeysoundMidi(m_state, m_ops);
    return ConversionOutcome::Converted;
}

// The chart files of the run: one, or a ladder from the easiest to the full chart, each moved by
// the lead-in and its head in the chart's encoding. False after a message when they cannot be.
bool ConversionRun::prepareCharts(std::vector<ChartOutput>& charts) {
    const int32_t leadIn = m_options.leadInMeasures;
    if (leadIn < 0 || int64_t{m_body.largestMeasure} + leadIn > kLargestMeasure) {
        m_ops.messageBox("加上 " + std::to_string(leadIn) + " 小节的前奏后谱面写到第" +
                         std::to_string(int64_t{m_body.largestMeasure} + leadIn) +
                         "小节，超出可转换的范围（最多" + std::to_string(kLargestMeasure) +
                         "小节），没有写入任何文件");
        return false;
    }
    PlayerHeaders headers = m_options.headers;
    headers.player = m_layout.player;
    if (m_options.difficulties > 0) headers.isEnabled = true;
    // The lead-in plays at the chart's first tempo; without a #BPM line players take 130.
    const double leadInBpm = headers.isEnabled ? startBpm(m_state) : kDefaultBmsBpm;
    m_state.leadInSeconds = leadIn * 4 * 60.0 / leadInBpm;
    if (headers.isEnabled && (headers.title.empty() || headers.artist.empty())) {
        const SongTexts texts = readSongTexts(m_state);
        if (headers.title.empty()) headers.title = texts.sequenceName;
        if (headers.artist.empty()) headers.artist = texts.copyright;
    }
    auto add = [&](const std::string& name, const PlayerHeaders& chartHeaders, std::string&& body) {
        EncodedText head = encodeChartText(chartHeadText(m_state, chartHeaders), m_options.encoding);
        if (!head.unwritable.empty()) {
            m_ops.messageBox("谱面要用 Shift_JIS 写出，但字符 “" + head.unwritable +
                             "” 不在 Shift_JIS 里（它在标题、艺术家、类型或K音名中），没有写入任何文件。"
                             "请改用 UTF-8 或换掉这个字符。");
            return false;
        }
        charts.push_back(
            {name, std::move(head.bytes), leadIn > 0 ? shiftMeasures(body, leadIn) : std::move(body)});
        return true;
    };
    if (m_options.difficulties <= 0) {
        m_body.largestMeasure += leadIn;
        // Only the largest measure of the body is read after this.
        return add(m_state.BmsName, headers, std::move(m_body.text));
    }
    LadderOptions ladder;
    ladder.chartCount = m_options.difficulties;
    ladder.laneCount = m_laneCount;
    const TempoMap clock(m_state.TempoList, m_ticksPerMeasure / 4);
    ladder.secondsAtSlot = [&clock, this](int64_t slot) {
        return clock.secondsAtTick(static_cast<double>(slot) * m_ticksPerMeasure / kSlotsPerMeasure);
    };
    std::vector<LadderChart> steps = buildLadder(m_body.text, ladder);
    m_body.largestMeasure += leadIn;
    for (size_t k = 0; k < steps.size(); ++k) {
        LadderChart& step = steps[k];
        PlayerHeaders stepHeaders = headers;
        stepHeaders.subtitle = step.name;
        stepHeaders.difficulty = step.difficulty;
        stepHeaders.playLevel = step.playLevel;
        stepHeaders.total = step.total;
        const bool isTop = k + 1 == steps.size();
        if (!add(isTop ? m_state.BmsName : ladderChartName(m_state.BmsName, step.name), stepHeaders,
                 std::move(step.bodyText)))
            return false;
    }
    return true;
}

ConversionOutcome runConversion(MIDIREAD& state, WindowOps& ops, Variant variant, int32_t track,
                                ConversionMode mode, const StartOptions& options) {
    ConversionRun run(state, ops, variant, mode, options);
    const ConversionOutcome outcome = run.run(track);
    if (!run.mergeNeeded()) return outcome;
    ConversionRun merged(state, ops, variant, mode, options, &*run.mergeNeeded());
    return merged.run(track);
}

}  // namespace

bool isUnsafeKeysoundPrefix(const std::string& prefix) {
    return !hasOnlyFileNameCharacters(prefix);
}

ConversionOutcome ConvertStandard(MIDIREAD& state, WindowOps& ops, int32_t track, ConversionMode mode,
                                  const StartOptions& options) {
    return runConversion(state, ops, Variant::Standard, track, mode, options);
}

ConversionOutcome ConvertLongNotes(MIDIREAD& state, WindowOps& ops, int32_t track, ConversionMode mode,
                                   const StartOptions& options) {
    return runConversion(state, ops, Variant::LongNotes, track, mode, options);
}

ConversionOutcome ConvertPercussion(MIDIREAD& state, WindowOps& ops, int32_t track, ConversionMode mode,
                                    const StartOptions& options) {
    return runConversion(state, ops, Variant::Percussion, track, mode, options);
}

}  // namespace sorivanta
