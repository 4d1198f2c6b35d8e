#include "chart/Conversion.h"

#include <algorithm>
#include <array>
#include <chrono>
#include <condition_variable>
#include <exception>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <system_error>
#include <tuple>
#include <vector>

#include "chart/BackgroundChannel.h"
#include "chart/Base36.h"
#include "chart/ChartWriter.h"
#include "chart/ConversionOutput.h"
#include "chart/ConversionParts.h"
#include "chart/EventListing.h"
#include "chart/KeyLayout.h"
#include "chart/LanePlacement.h"
#include "keysound/TrackInstrument.h"
#include "midi/ChannelTimeline.h"
#include "midi/FileIo.h"
#include "midi/TrackWalker.h"
#include "platform/WorkerPool.h"
#include "song/KeysoundLookup.h"
#include "song/KeysoundName.h"
#include "song/NotePairing.h"

namespace sorivanta {

namespace {

using namespace conversion;

// Nominal length of every percussion keysound, in ticks of the source file.
constexpr int32_t kPercussionLengthTicks = 100;

bool isKeysoundPitch(uint8_t pitch) {
    return pitch != 0 && pitch < 127;
}

// Most workers that walk background tracks at once.
constexpr int32_t kLargestWalkers = 16;

// Most notes one chord keysound holds: more on one slot start another chord, and the file name,
// which lists every pitch and velocity, stays far below the file system's limit.
constexpr size_t kLargestChord = 16;

// A background note, heard and placed, while its track's chords are gathered.
struct HeardNote {
    int32_t startTick = 0;
    int32_t lengthTicks = 0;
    int64_t length192 = 0;
    int32_t slot = 0;  // measure x 192 + slot
    uint8_t pitch = 0;
    uint8_t velocity = 0;
    KeysoundInstrument instrument;
    uint32_t instrumentKey = 0;
    ChannelState channelState;
    uint8_t noteChannel = 0;
};

// What tells one chord keysound from another: instrument, length and every note with its velocity.
struct ChordKey {
    uint32_t instrument = 0;
    int64_t length192 = 0;
    std::vector<ChordTone> tones;  // lowest first

    auto operator<=>(const ChordKey&) const = default;
};

using OpenNotes = std::array<OpenNote, 129>;

// The pairing's part of one event of a walk: a note-on or note-off of a keysound pitch goes to
// the pairing, and a note-on is where its pitch last started. False for any other event.
bool pairEvent(NotePairing& pairing, OpenNotes& openNotes, const MidiEvent& event, int32_t tick,
               int32_t position) {
    const uint8_t pitch = event.data1;
    const uint8_t velocity = event.data2;
    // Pitches 0 and 127 never become keysounds; bytes above 127 occur only where a malformed track
    // put a status byte in a data byte's place, and make no note either.
    if (!isKeysoundPitch(pitch)) return false;
    if (event.kind == EventKind::NoteOn && velocity != 0) {
        if (velocity > 127) return false;
        pairing.noteOn(tick, event.channel(), pitch, velocity, position);
        openNotes[pitch] = OpenNote{tick, velocity, true};
    } else if (event.kind == EventKind::NoteOn || event.kind == EventKind::NoteOff) {
        pairing.noteOff(tick, event.channel(), pitch);
    } else {
        return false;
    }
    return true;
}

// The end of a walk at the track's last tick: the notes still sounding end there. The table of
// open notes keeps which pitches still sounded.
void endPairing(NotePairing& pairing, OpenNotes& openNotes, int32_t lastTick) {
    for (size_t pitch = 0; pitch < openNotes.size() && pitch < 128; ++pitch)
        openNotes[pitch].isPending = pairing.isSounding(static_cast<uint8_t>(pitch));
    pairing.endTrack(lastTick);
}

// A background track walked and paired on a worker: its notes in the order the pairing decided
// them, and its table of open notes at the end.
struct PairedTrack {
    std::vector<PairedNote> notes;
    OpenNotes openNotes{};
    std::exception_ptr failure;  // what stopped the walk, for the conversion's own thread
};

// division and ticksPerMeasure: the file's, for the walk's own state (a worker shares none of the run's).
// notes: the track's note-ons as the load counted them, at least the notes the pairing gives.
PairedTrack pairTrack(MidiBytes bytes, int32_t division, int32_t ticksPerMeasure, const TrackEntry& entry,
                      size_t notes) {
    PairedTrack paired;
    paired.notes.reserve(notes);
    MidiState scratch;
    scratch.Division = division;
    scratch.TicksPerMeasure = ticksPerMeasure;
    TrackWalker walker(bytes, scratch, entry);
    NotePairing pairing;
    MidiEvent event;
    auto take = [&] {
        paired.notes.insert(paired.notes.end(), pairing.decided().begin(), pairing.decided().end());
        pairing.clearDecided();
    };
    for (int32_t position = walker.position(); walker.next(event); position = walker.position()) {
        if (pairEvent(pairing, paired.openNotes, event, walker.absoluteTick(), position)) take();
    }
    endPairing(pairing, paired.openNotes, walker.absoluteTick());
    take();
    return paired;
}

// One run of a conversion (or of the listing) over one track: the walk, the note pairing and the
// keysound lookup; lane placement, the background channel and the output are its three pieces.
class ConversionRun {
  public:
    ConversionRun(MIDIREAD& state, WindowOps& ops, Variant variant, ConversionMode mode,
                  const ConversionRequest& request, const ChannelTimeline& channels,
                  MergedKeysounds* merged = nullptr)
        : m_state(state),
          m_channels(channels),
          m_ops(ops),
          m_variant(variant),
          m_mode(mode),
          m_request(request),
          m_options(request.chart),
          m_layout(keyLayout(request.chart.layout)),
          m_merged(merged),
          m_placement(variant, m_layout, m_options.placement == PlacementId::Contour,
                      state.settings.LongNoteThreshold, m_grid, m_body, m_background, m_problem),
          m_output(state, ops, m_options, m_layout, merged, m_keysounds, m_body, m_placement, m_background,
                   m_problem) {}

    ConversionOutcome run(int32_t track);
    // After a run that asked for more keysounds than the budget: the merge for the run that writes.
    std::optional<MergedKeysounds>& mergeNeeded() { return m_output.mergeNeeded(); }

  private:
    bool isConverting() const { return m_mode == ConversionMode::Convert; }

    void onEvent(const MidiEvent& event, int32_t tick, int32_t position);
    void endWalk(int32_t lastTick);
    void placePairedNotes();
    void endNote(const PairedNote& note);
    void placeHit(int32_t tick, uint8_t pitch, uint8_t velocity, uint8_t channel, int32_t position);
    // The instrument and the channel state where a note starts, as the song plays them.
    void hearNoteAt(uint8_t channel, int32_t tick, int32_t position);
    bool findKeysound(uint8_t pitch, int32_t lengthTicks, uint8_t velocity, int32_t startTick);
    int32_t addKeysound(uint8_t pitch, int32_t lengthTicks, uint8_t velocity, int32_t startTick);
    // The note being placed plays the keysound of this table index.
    void useKeysound(int32_t index);
    bool walkBackgroundTracks(const std::vector<int32_t>& tracks);
    // The walked background track's notes, each chord as one object of one keysound.
    void placeChords();
    void placeChord(const std::vector<size_t>& notes);

    MIDIREAD& m_state;
    const ChannelTimeline& m_channels;  // every channel over all tracks, as the song plays them
    // Per channel, what its last note heard and the instrument that makes.
    struct Heard {
        ChannelTimeline::HeldState held;
        KeysoundInstrument instrument;
        uint32_t instrumentKey = 0;
    };
    std::array<Heard, 16> m_heard{};
    WindowOps& m_ops;
    Variant m_variant;
    ConversionMode m_mode;
    const ConversionRequest& m_request;
    const ChartOptions& m_options;
    const KeyLayout& m_layout;
    MergedKeysounds* m_merged;  // set: the keysounds were merged to fit the budget

    int32_t m_ticksPerMeasure = 1;
    TickGrid m_grid{1};
    SlotCode m_code;              // code of the note being placed
    int32_t m_keysoundIndex = 0;  // table index of the keysound being placed

    // The track being walked: the converted one, or a background track whose notes all go to
    // channel 01, each a keysound of its own instrument.
    bool m_isBackgroundWalk = false;
    int32_t m_walkedTrack = 0;
    int32_t m_nameTrack = 0;
    // What the note being placed hears on its channel.
    KeysoundInstrument m_instrument;
    uint32_t m_instrumentKey = 0;
    ChannelState m_channelState;
    uint8_t m_noteChannel = 0;
    int32_t m_codesNeeded = 0;  // value of the last code the keysounds need; past ZZ the run is refused

    NotePairing m_pairing;

    RunKeysounds m_keysounds;
    KeysoundLookup m_lookup;
    std::vector<HeardNote> m_heardNotes;        // of the background track being walked, as they end
    std::map<ChordKey, int32_t> m_chordLookup;  // table index of each chord keysound
    std::vector<SlotCode> m_codeOfIndex;  // each keysound's code as its notes write it, by table index
    ChartBody m_body;
    ConversionProblem m_problem;
    BackgroundChannel m_background;
    LanePlacement m_placement;
    ConversionOutput m_output;
};

ConversionOutcome ConversionRun::run(int32_t track) {
    // A request made in code has not been read from texts: the rules the reading applies hold here too.
    m_keysounds.prefix = m_request.keysoundPrefix;
    const int32_t codeBase = m_options.codeBase == 62 ? 62 : 36;
    const Outcome<int32_t> keysoundBase = readFirstCode(m_request.firstCode, codeBase);
    if (!keysoundBase) {
        m_ops.messageBox(keysoundBase.message());
        return ConversionOutcome::Refused;
    }
    if (const Outcome<std::string> prefix = readKeysoundPrefix(m_keysounds.prefix);
        isConverting() && !prefix) {
        m_ops.messageBox(prefix.message());
        return ConversionOutcome::Refused;
    }
    m_keysounds.base = *keysoundBase;
    if (isConverting()) {
        m_state.codeBase = codeBase;
        m_state.hasExactBpm = m_options.hasExactBpm;
    }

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
        m_walkedTrack = track;
        m_state.OpenNoteTable = {};
        // Only the dialog's own lanes keep 192 slots a line; a ladder is built from such lines and
        // takes the smallest grid once it is made.
        m_body.isSmallestGrid = m_layout.id != KeyLayoutId::Parts && m_options.difficulties <= 0;
        m_placement.start(m_ticksPerMeasure);
        if (m_merged != nullptr) {
            // The run over budget is done with them, and it knows how many lines and objects the
            // body gets: it is sized once, before the walk.
            m_background.adoptObjects(std::move(m_merged->backgroundObjects));
            const auto bufferCount = static_cast<size_t>(m_placement.bufferCount());
            m_body.reserve(
                m_merged->bodyLines + bufferCount + m_background.lineCount() + 16 + m_state.TempoList.size(),
                m_merged->bodyObjects + m_background.objects().size() + 16 * bufferCount +
                    m_state.TempoList.size());
        }
    }

    // The bytes the track table was built from, never the file on disk again.
    TrackWalker walker(m_state.bytes(), m_state, entry);
    MidiEvent event;
    std::string deltaText;
    std::string eventName;
    std::string description;
    // The bar moves when it has a thousandth of the track further to go, and at the track's end:
    // a bar shows no finer steps, and a large track has millions of events.
    const int32_t progressEnd = entry.start + entry.length;
    const int32_t progressStep = std::max(1, entry.length / 1000);
    int32_t progressShown = entry.start;
    for (int32_t position = walker.position(); walker.next(event); position = walker.position()) {
        if (isConverting()) {
            onEvent(event, walker.absoluteTick(), position);
            if (m_problem.has()) break;
        } else {
            deltaText = std::to_string(event.delta);
            if (describeEvent(event, eventName, description))
                AddEventRow(m_ops, eventName, description, deltaText);
        }
        if (walker.position() - progressShown >= progressStep || walker.position() >= progressEnd) {
            progressShown = walker.position();
            m_ops.setProgressPos(ProgressBarId::Settings, progressShown);
        }
        m_ops.doEvents();
        if (m_ops.isStopRequested()) return ConversionOutcome::Stopped;
    }
    if (isConverting() && !m_problem.has()) endWalk(walker.absoluteTick());
    if (isConverting() && !m_problem.has() && m_merged == nullptr) {
        // A background note is at most one object: the note counts of the load bound them.
        size_t backgroundNotes = 0;
        for (const int32_t background : m_options.backgroundTracks) {
            if (background != track && m_state.hasTrack(background) &&
                static_cast<size_t>(background) <= m_state.trackNoteCounts.size())
                backgroundNotes +=
                    static_cast<size_t>(m_state.trackNoteCounts[static_cast<size_t>(background - 1)]);
        }
        m_background.objects().reserve(backgroundNotes);
        std::vector<int32_t> walked;
        for (const int32_t background : m_options.backgroundTracks) {
            if (background != track && m_state.hasTrack(background)) walked.push_back(background);
        }
        if (!walked.empty() && !walkBackgroundTracks(walked)) return ConversionOutcome::Stopped;
    }
    if (m_problem.has()) {
        m_ops.messageBox(m_problem.message);
        return ConversionOutcome::Refused;
    }
    return isConverting() ? m_output.finish(track, m_ticksPerMeasure) : ConversionOutcome::Converted;
}

// The background tracks, walked and paired on workers, their notes placed here in the order of
// the tracks: every note becomes a channel 01 object, paired as the standard conversion pairs
// them. False when the user stopped the run.
bool ConversionRun::walkBackgroundTracks(const std::vector<int32_t>& tracks) {
    // What the workers read, taken before they start: the bytes and each track's place in them.
    const MidiBytes bytes = m_state.bytes();
    const int32_t division = m_state.Division;
    const int32_t ticksPerMeasure = m_state.TicksPerMeasure;
    std::vector<TrackEntry> entries;
    std::vector<size_t> noteCounts;
    for (const int32_t track : tracks) {
        entries.push_back(m_state.track(track));
        const auto row = static_cast<size_t>(track - 1);
        noteCounts.push_back(row < m_state.trackNoteCounts.size()
                                 ? static_cast<size_t>(std::max(m_state.trackNoteCounts[row], 0))
                                 : 0);
    }
    std::vector<PairedTrack> paired(tracks.size());
    std::vector<bool> isPaired(tracks.size(), false);
    std::mutex mutex;
    std::condition_variable pairedOne;
    WorkerPool pool(tracks.size());
    const auto pairTracks = [&](WorkerPool& workers) {
        for (size_t i = 0; workers.next(i);) {
            PairedTrack track;
            try {
                track = pairTrack(bytes, division, ticksPerMeasure, entries[i], noteCounts[i]);
            } catch (...) {
                track.failure = std::current_exception();
            }
            {
                std::lock_guard lock(mutex);
                paired[i] = std::move(track);
                isPaired[i] = true;
            }
            pairedOne.notify_one();
            workers.finished();
        }
    };
    try {
        pool.start(workerCountFor(0, tracks.size(), kLargestWalkers), pairTracks);
    } catch (const std::system_error&) {
        // No thread more could start (a process limit): this thread walks what no worker took.
        pairTracks(pool);
    }
    // Window events run while a track is awaited and every few thousand notes: a background walk
    // has no progress of its own.
    auto isStopped = [this] {
        m_ops.doEvents();
        return m_ops.isStopRequested();
    };
    // Counted over all the tracks: tracks shorter than the count still let the events run.
    int32_t sinceEvents = 0;
    for (size_t i = 0; i < tracks.size() && !m_problem.has(); ++i) {
        {
            std::unique_lock lock(mutex);
            while (!isPaired[i]) {
                pairedOne.wait_for(lock, std::chrono::milliseconds(10));
                lock.unlock();
                if (isStopped()) return false;  // leaving, the pool stops and joins its workers
                lock.lock();
            }
        }
        const PairedTrack track = std::move(paired[i]);
        if (track.failure) std::rethrow_exception(track.failure);
        m_isBackgroundWalk = true;
        m_walkedTrack = tracks[i];
        m_nameTrack = tracks[i];
        m_state.OpenNoteTable = track.openNotes;
        for (const PairedNote& note : track.notes) {
            endNote(note);
            if (m_problem.has()) break;
            if (++sinceEvents == 4096) {
                sinceEvents = 0;
                if (isStopped()) return false;
            }
        }
        if (!m_problem.has() && m_options.mergesChords) placeChords();
    }
    return true;
}

// Notes that start on one slot with one length and one instrument form a chord, the k-th note of a
// pitch there the k-th chord's; the chords and lone notes keep the order of their first note.
void ConversionRun::placeChords() {
    std::vector<std::vector<size_t>> chords;
    std::map<std::tuple<int32_t, int64_t, uint32_t>, std::vector<size_t>> chordsAt;
    for (size_t i = 0; i < m_heardNotes.size(); ++i) {
        const HeardNote& note = m_heardNotes[i];
        std::vector<size_t>& here = chordsAt[{note.slot, note.length192, note.instrumentKey}];
        auto open = std::find_if(here.begin(), here.end(), [&](size_t chord) {
            const std::vector<size_t>& notes = chords[chord];
            return notes.size() < kLargestChord &&
                   std::none_of(notes.begin(), notes.end(),
                                [&](size_t other) { return m_heardNotes[other].pitch == note.pitch; });
        });
        if (open == here.end()) {
            here.push_back(chords.size());
            chords.emplace_back();
            open = here.end() - 1;
        }
        chords[*open].push_back(i);
    }
    for (const std::vector<size_t>& chord : chords) {
        placeChord(chord);
        if (m_problem.has()) break;
    }
    m_heardNotes.clear();
}

void ConversionRun::placeChord(const std::vector<size_t>& notes) {
    // The lowest note speaks for the chord: its channel, its start, its length in ticks.
    std::vector<size_t> byPitch = notes;
    std::sort(byPitch.begin(), byPitch.end(),
              [&](size_t a, size_t b) { return m_heardNotes[a].pitch < m_heardNotes[b].pitch; });
    const HeardNote& lowest = m_heardNotes[byPitch.front()];
    m_instrument = lowest.instrument;
    m_instrumentKey = lowest.instrumentKey;
    m_channelState = lowest.channelState;
    m_noteChannel = lowest.noteChannel;
    if (notes.size() == 1) {
        findKeysound(lowest.pitch, lowest.lengthTicks, lowest.velocity, lowest.startTick);
        m_background.objects().push_back({lowest.slot, m_keysoundIndex});
        return;
    }
    ChordKey key{lowest.instrumentKey, lowest.length192, {}};
    for (const size_t i : byPitch) key.tones.push_back({m_heardNotes[i].pitch, m_heardNotes[i].velocity});
    // The chord's start and length in ticks are its lowest note's, where a render finds its levels.
    const auto [found, isNew] = m_chordLookup.try_emplace(std::move(key), 0);
    if (isNew) {
        found->second = addKeysound(lowest.pitch, lowest.lengthTicks, lowest.velocity, lowest.startTick);
        m_keysounds.table.back().chordTones.assign(found->first.tones.begin() + 1, found->first.tones.end());
    }
    useKeysound(found->second);
    m_background.objects().push_back({lowest.slot, m_keysoundIndex});
}

void ConversionRun::onEvent(const MidiEvent& event, int32_t tick, int32_t position) {
    const uint8_t pitch = event.data1;
    const uint8_t velocity = event.data2;
    if (event.kind == EventKind::NoteOn && m_variant == Variant::Percussion && !m_isBackgroundWalk) {
        placeHit(tick, pitch, velocity, event.channel(), position);
        return;
    }
    if (m_variant == Variant::Percussion && !m_isBackgroundWalk) return;
    if (!pairEvent(m_pairing, m_state.OpenNoteTable, event, tick, position)) return;
    placePairedNotes();
}

// The end of a walk at the track's last tick: the notes still sounding end there. The state's
// table of open notes keeps which pitches still sounded.
void ConversionRun::endWalk(int32_t lastTick) {
    endPairing(m_pairing, m_state.OpenNoteTable, lastTick);
    placePairedNotes();
    m_pairing.clear();
}

void ConversionRun::placePairedNotes() {
    for (const PairedNote& note : m_pairing.decided()) {
        endNote(note);
        if (m_problem.has()) break;
    }
    m_pairing.clearDecided();
}

void ConversionRun::endNote(const PairedNote& note) {
    const int32_t start = note.startTick;
    const int32_t tick = note.endTick;
    // Ticks that wrapped past 32 bits (a malformed track) give no position a chart can hold.
    if (start < 0 || tick < start) {
        m_problem.refuse(positionProblem(start < 0 ? start : tick, m_ticksPerMeasure));
        return;
    }
    if (m_isBackgroundWalk && measureOfTick(start, m_ticksPerMeasure) > kLargestMeasure) {
        m_problem.refuse(positionProblem(start, m_ticksPerMeasure));
        return;
    }
    hearNoteAt(note.channel, start, note.startPosition);
    if (m_isBackgroundWalk) {
        const int64_t slot =
            int64_t{measureOfTick(start, m_ticksPerMeasure)} * kSlotsPerMeasure + m_grid.slot(start);
        if (m_options.mergesChords) {
            m_heardNotes.push_back({start, tick - start, m_grid.length192(tick - start),
                                    static_cast<int32_t>(slot), note.pitch, note.velocity, m_instrument,
                                    m_instrumentKey, m_channelState, m_noteChannel});
            return;
        }
        if (!findKeysound(note.pitch, tick - start, note.velocity, start)) return;
        m_background.objects().push_back({static_cast<int32_t>(slot), m_keysoundIndex});
        return;
    }
    if (!findKeysound(note.pitch, tick - start, note.velocity, start)) return;
    m_placement.place(start, tick, note.pitch, m_code);
}

void ConversionRun::placeHit(int32_t tick, uint8_t pitch, uint8_t velocity, uint8_t channel,
                             int32_t position) {
    if (velocity == 0 || velocity > 127 || !isKeysoundPitch(pitch)) return;
    hearNoteAt(channel, tick, position);
    // Every percussion keysound has the same length, so pitch and velocity alone tell them apart.
    if (!findKeysound(pitch, kPercussionLengthTicks, velocity, tick)) return;
    m_placement.place(tick, tick, pitch, m_code);
}

// A note on channel 10 sounds the drum kit of that channel's program; any other the program and
// bank in force on its channel, set by whichever track set them.
void ConversionRun::hearNoteAt(uint8_t channel, int32_t tick, int32_t position) {
    // Most notes hear what the note before them on the channel heard: the timeline is asked again
    // only past the span that state holds for.
    const SongPosition at{static_cast<uint32_t>(tick), m_walkedTrack, position};
    Heard& heard = m_heard[channel & 0x0F];
    if (!heard.held.holdsAt(at)) {
        heard.held = m_channels.heldAt(channel, at);
        heard.instrument = instrumentOnChannel(heard.held.state, channel);
        heard.instrumentKey = instrumentKey(heard.instrument);
    }
    m_channelState = heard.held.state;
    m_noteChannel = channel;
    m_instrument = heard.instrument;
    m_instrumentKey = heard.instrumentKey;
}

bool ConversionRun::findKeysound(uint8_t pitch, int32_t lengthTicks, uint8_t velocity, int32_t startTick) {
    // Keysounds are told apart by the sound their files hold: the instrument and what the file
    // name says. Lengths that round to the same 192nd are one keysound, the one the first such
    // note made.
    const int64_t length192 = m_grid.length192(lengthTicks);
    int32_t found = m_lookup.find(pitch, length192, velocity, m_instrumentKey);
    if (found < 0) {
        found = addKeysound(pitch, lengthTicks, velocity, startTick);
        m_lookup.add(pitch, length192, velocity, found, m_instrumentKey);
    }
    useKeysound(found);
    return true;
}

// A new keysound of the note's instrument and channel at the end of the table; its table index.
int32_t ConversionRun::addKeysound(uint8_t pitch, int32_t lengthTicks, uint8_t velocity, int32_t startTick) {
    const auto found = static_cast<int32_t>(m_keysounds.table.size());
    const int32_t number = found + 1;
    m_codesNeeded = m_keysounds.base + number;
    // Past the last code the run goes on only to learn what the budget has to merge.
    const int32_t largestCode = largestCodeOfBase(m_state.codeBase);
    const std::string code =
        m_codesNeeded <= largestCode ? codeOfRank(m_codesNeeded, m_state.codeBase) : "ZZ";
    m_keysounds.table.push_back(KeysoundEntry{pitch, lengthTicks, code, startTick, velocity, m_instrument, 0,
                                              m_channelState, m_noteChannel, false});
    // A background track names the keysounds it makes; the converted track keeps its names.
    if (m_isBackgroundWalk) m_keysounds.table.back().nameTrack = m_nameTrack;
    m_keysounds.uses.push_back(0);
    m_codeOfIndex.push_back(SlotCode::of(m_merged != nullptr
                                             ? m_merged->codeOfAsked[static_cast<size_t>(found)]
                                             : m_keysounds.table.back().code));
    return found;
}

void ConversionRun::useKeysound(int32_t index) {
    ++m_keysounds.uses[static_cast<size_t>(index)];
    m_keysoundIndex = index;
    m_code = m_codeOfIndex[static_cast<size_t>(index)];
}

ConversionOutcome runConversion(MIDIREAD& state, WindowOps& ops, Variant variant, int32_t track,
                                ConversionMode mode, const ConversionRequest& request) {
    // Every channel as the song plays it, over the tracks the table lists, read once for both
    // runs of a conversion over budget.
    ChannelTimeline channels;
    if (mode == ConversionMode::Convert) {
        const auto listed = static_cast<size_t>(std::clamp(state.listedTrackCount, 0, state.trackCount()));
        channels = ChannelTimeline::ofTracks(
            state.bytes(),
            std::vector<TrackEntry>(state.TrackDirectory.begin(),
                                    state.TrackDirectory.begin() + static_cast<ptrdiff_t>(listed)));
    }
    ConversionRun run(state, ops, variant, mode, request, channels);
    const ConversionOutcome outcome = run.run(track);
    if (!run.mergeNeeded()) return outcome;
    ConversionRun merged(state, ops, variant, mode, request, channels, &*run.mergeNeeded());
    return merged.run(track);
}

}  // namespace

ConversionOutcome ConvertStandard(MIDIREAD& state, WindowOps& ops, int32_t track, ConversionMode mode,
                                  const ConversionRequest& request) {
    return runConversion(state, ops, Variant::Standard, track, mode, request);
}

ConversionOutcome ConvertLongNotes(MIDIREAD& state, WindowOps& ops, int32_t track, ConversionMode mode,
                                   const ConversionRequest& request) {
    return runConversion(state, ops, Variant::LongNotes, track, mode, request);
}

ConversionOutcome ConvertPercussion(MIDIREAD& state, WindowOps& ops, int32_t track, ConversionMode mode,
                                    const ConversionRequest& request) {
    return runConversion(state, ops, Variant::Percussion, track, mode, request);
}

}  // namespace sorivanta
