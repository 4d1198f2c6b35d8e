// The whole song: the converted track on the key lanes, the other chosen tracks on channel 01,
// every keysound of its own instrument in K-Midi.mid and cut under the name the chart gives it.

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <set>
#include <string>
#include <tuple>
#include <vector>

#include "chart/Base36.h"
#include "chart/BmsChart.h"
#include "chart/ChartCheck.h"
#include "chart/ChartWriter.h"
#include "song/KeysoundName.h"
#include "chart_test_fixture.h"
#include "keysound/WavCutter.h"
#include "midi/MidiFile.h"
#include "midi/TrackWalker.h"
#include "support/ChartRules.h"
#include "support/WavBuilder.h"

namespace sorivanta::test {
namespace {

struct SongNote {
    uint32_t tick;
    uint32_t length;
    uint8_t pitch;
    uint8_t velocity;
};

// Program and bank are signed ints so that -1 can mean absent beside the real values 0 to 127. The
// channel counts from 0, so 9 is MIDI channel 10, the drums.
struct SongTrack {
    uint8_t channel = 0;
    int program = -1;  // -1: no program change
    int bank = -1;     // -1: no bank select
    std::vector<SongNote> notes;
};

// A track's events in time order, note-offs before note-ons of one tick.
TrackBuilder buildTrack(const SongTrack& song) {
    struct Event {
        uint32_t tick;
        int order;  // 0 off, 1 on
        uint8_t pitch;
        uint8_t velocity;
    };
    std::vector<Event> events;
    for (const SongNote& note : song.notes) {
        events.push_back({note.tick, 1, note.pitch, note.velocity});
        events.push_back({note.tick + note.length, 0, note.pitch, 0});
    }
    // A note that ends where the next one of its pitch starts must be closed first. With notes
    // 0-96 and 96-192, the off at 96 has order 0 and sorts ahead of the on; reversed, it would end
    // the note just started. Stability keeps chord notes in their listed order.
    std::stable_sort(events.begin(), events.end(), [](const Event& a, const Event& b) {
        return std::tie(a.tick, a.order) < std::tie(b.tick, b.order);
    });
    TrackBuilder track;
    // A bank select takes effect at the next program change on its channel, so it has to come
    // first. Controller 0 carries the bank number.
    if (song.bank >= 0)
        track.delta(0).raw(
            {static_cast<uint8_t>(0xB0 | song.channel), 0x00, static_cast<uint8_t>(song.bank)});
    if (song.program >= 0) track.program(0, static_cast<uint8_t>(song.program), song.channel);
    // MIDI stores the distance from the previous event, so this holds that event's tick. The sort
    // makes ticks non-decreasing, which keeps the unsigned subtraction from wrapping.
    uint32_t now = 0;
    for (const Event& event : events) {
        if (event.order == 1) {
            track.noteOn(event.tick - now, event.pitch, event.velocity, song.channel);
        } else {
            track.noteOff(event.tick - now, event.pitch, 64, song.channel);
        }
        now = event.tick;
    }
    return track.end();
}

// A song of a tempo track and trackCount - 1 note tracks: chords and runs whose notes of one pitch
// never overlap, several programs (two tracks share one), a bank select, and drums on channel 10
// in the last track.
std::vector<SongTrack> generatedSong(int trackCount, int notesPerTrack) {
    // Track numbers start at 1, so track t lives at index t - 1. Index 0 stays empty and stands
    // for the tempo track that songBytes builds itself.
    std::vector<SongTrack> tracks(static_cast<size_t>(trackCount));
    // A linear congruential generator with a constant seed gives the same song in each run. The
    // low bits of such a generator repeat quickly, so next() takes bits 16 to 30, a value from 0
    // to 32767.
    uint32_t seed = 12345;
    auto next = [&seed] {
        seed = seed * 1103515245u + 12345u;
        return (seed >> 16) & 0x7FFF;
    };
    for (int t = 2; t <= trackCount; ++t) {
        SongTrack& track = tracks[static_cast<size_t>(t - 1)];
        const bool isDrums = t == trackCount;
        // The modulo keeps melodic tracks on channels 0 to 8, clear of the drums on 9. In a
        // 12-track song track 11 wraps back to channel 0, which track 2 uses with another program.
        track.channel = isDrums ? 9 : static_cast<uint8_t>((t - 2) % 9);
        track.program = isDrums ? 0 : (t == 4 ? 0 : (t * 7) % 128);
        if (t == 5) track.bank = 1;
        for (int i = 0; i < notesPerTrack; ++i) {
            // Steps of 240 ticks leave room for the latest start plus the longest length: 40 + 199
            // = 239, so note i is over before note i + 1 can start. The draws sit in separate
            // statements, which fixes the order in which they use up the generator.
            const uint32_t start = static_cast<uint32_t>(i) * 240 + (next() % 2) * 40;
            const auto length = static_cast<uint32_t>(60 + next() % 140);
            const auto pitch = static_cast<uint8_t>((isDrums ? 35 : 48) + next() % 12);
            const auto velocity = static_cast<uint8_t>(60 + next() % 3 * 20);
            track.notes.push_back({start, length, pitch, velocity});
            if (!isDrums && i % 3 == 0)
                track.notes.push_back({start, length, static_cast<uint8_t>(pitch + 12), velocity});
        }
    }
    return tracks;
}

Bytes songBytes(const std::vector<SongTrack>& tracks, uint16_t division) {
    std::vector<TrackBuilder> built;
    TrackBuilder tempo;
    // The first argument is a delta, so the changes fall at quarters 0, 8 and 16, the starts of
    // measures 0, 2 and 4. The tempos are microseconds per quarter: 120, 150 and 100 BPM.
    tempo.tempo(0, 500000).tempo(division * 8, 400000).tempo(division * 8, 600000);
    built.push_back(tempo.end());
    for (size_t t = 1; t < tracks.size(); ++t) built.push_back(buildTrack(tracks[t]));
    return midiFile(built, division);
}

// The note a chart object stands for: where it lies and what its keysound's name says.
using PlacedNote = std::tuple<int64_t, int, int>;  // measure x 192 + slot, pitch, velocity

std::multiset<PlacedNote> placedNotes(const std::string& chartText) {
    const BmsChart chart = readBmsChart(chartText);
    std::vector<BmsObject> objects = chart.objects;
    // Long notes pair start and end in time order along their channel: every other one is an end.
    std::stable_sort(objects.begin(), objects.end(), [](const BmsObject& a, const BmsObject& b) {
        return std::tie(a.channel, a.measure, a.slot) < std::tie(b.channel, b.measure, b.slot);
    });
    std::multiset<PlacedNote> placed;
    std::map<std::string, int> longNoteObjects;
    for (const BmsObject& object : objects) {
        const char kind = object.channel[0];
        const bool isLongNote = kind == '5' || kind == '6';
        // Channel 01 and the tempo channel 08 both begin with 0, so the background is matched by
        // its full name. Tempo objects drop out here.
        if (object.channel != "01" && kind != '1' && kind != '2' && !isLongNote) continue;
        // The counter moves only for long-note channels, because && stops early for the rest. In
        // each channel the first object finds 0 and is kept, the second finds 1 and is skipped as
        // the end, and so on.
        if (isLongNote && longNoteObjects[object.channel]++ % 2 == 1) continue;
        const std::string& name = chart.keysounds.at(object.value).text;
        // The last three fields of every keysound name: pitch, length, velocity.
        const size_t velocityDash = name.rfind('-');
        const size_t lengthDash = name.rfind('-', velocityDash - 1);
        // Names are read from the right because their front part varies. Going left from the
        // length dash, the search passes the pitch digits and stops at the first other character:
        // in A-t03-62-48-100 the dash at index 5, so the pitch starts at 6; in A60-48-100 the A at
        // 0, so it starts at 1.
        const size_t pitchStart = name.find_last_not_of("0123456789", lengthDash - 1) + 1;
        // Scaling puts lines of different resolution on one grid: slot 1 of 4 becomes 48 of 192.
        // stoi stops at the first non-digit, so the extension after the velocity is ignored.
        placed.insert({int64_t{object.measure} * 192 + object.slot * 192 / object.slotCount,
                       std::stoi(name.substr(pitchStart, lengthDash - pitchStart)),
                       std::stoi(name.substr(velocityDash + 1))});
    }
    return placed;
}

// Builds from the song's own notes the multiset that placedNotes reads back from the chart. Both
// use the key measure x 192 + slot, so they can be compared directly.
std::multiset<PlacedNote> expectedNotes(const std::vector<SongTrack>& tracks, const std::vector<int>& chosen,
                                        int32_t ticksPerMeasure) {
    std::multiset<PlacedNote> expected;
    for (const int t : chosen) {
        for (const SongNote& note : tracks[static_cast<size_t>(t - 1)].notes) {
            const auto tick = static_cast<int32_t>(note.tick);
            expected.insert(
                {int64_t{measureOfTick(tick, ticksPerMeasure)} * 192 + slotOfTick(tick, ticksPerMeasure),
                 note.pitch, note.velocity});
        }
    }
    return expected;
}

// Cuts a silent recording of K-Midi.mid's length; returns the names written.
std::vector<std::string> cutSilence(ChartRun& run) {
    // The end of the last CutTable entry, plus one second of margin, sets the length of the
    // recording, so the table must not be empty.
    const KeysoundEntry& last = run.state.CutTable.back();
    const double seconds = TicksToSeconds(run.state, last.startTick + last.length) + 1.0;
    const WavFixtureFormat format;
    const WavBytes silence(static_cast<size_t>(seconds * format.bytesPerSecond()) / 4 * 4, 0);
    const auto wav = run.dir.path() / "render.wav";
    writeFile(wav, WavBuilder().fmt(format).data(silence).bytes());
    const CutReport report = cutRenderedWav(run.state, run.ops, wav);
    EXPECT_TRUE(report.isComplete);
    return report.files;
}

struct SongCase {
    const char* name;
    Variant variant;
    int trackCount;
    std::string background;  // "all" or tracks as "3,5"
    KeyLayoutId layout = KeyLayoutId::Parts;
    PlacementId placement = PlacementId::PitchMod;
};

class WholeSong : public ::testing::TestWithParam<SongCase> {};

TEST_P(WholeSong, EveryNoteOnceEveryKeysoundCutUnderItsName) {
    const SongCase& c = GetParam();
    const uint16_t division = 96;
    const auto tracks = generatedSong(c.trackCount, 40);
    ChartRun run(songBytes(tracks, division));
    ASSERT_TRUE(run.isLoaded);
    ChartOptions options;
    options.layout = c.layout;
    options.placement = c.placement;
    std::vector<int> chosen = {2};
    for (int t = 3; t <= c.trackCount; ++t) {
        if (c.background == "all" || c.background.find(std::to_string(t)) != std::string::npos) {
            options.backgroundTracks.push_back(t);
            chosen.push_back(t);
        }
    }
    ASSERT_EQ(run.convert(2, c.variant, options), ConversionOutcome::Converted) << run.ops.messages().front();
    const std::string chart = readText(run.state.OutputFolder / run.state.BmsName);

    EXPECT_EQ(placedNotes(chart), expectedNotes(tracks, chosen, division * 4));
    const ChartRuleReport rules = checkChartRules(chart);
    EXPECT_TRUE(rules.problems.empty()) << rules.problems.front();

    // K-Midi.mid holds every keysound, and each is cut once under the name the chart gives it.
    ASSERT_EQ(run.state.CutCount(), run.state.KeysoundCount());
    const std::vector<std::string> cut = cutSilence(run);
    EXPECT_EQ(std::set<std::string>(cut.begin(), cut.end()).size(), cut.size());
    EXPECT_EQ(static_cast<int32_t>(cut.size()), run.state.KeysoundCount());
    for (const auto& [value, definition] : readBmsChart(chart).keysounds) {
        std::string wav = definition.text.substr(0, definition.text.size() - 4) + ".wav";
        EXPECT_TRUE(std::filesystem::is_regular_file(run.state.OutputFolder / wav)) << wav;
    }
}

INSTANTIATE_TEST_SUITE_P(Songs, WholeSong,
                         ::testing::Values(SongCase{"standard_all", Variant::Standard, 12, "all"},
                                           SongCase{"long_notes_all", Variant::LongNotes, 12, "all"},
                                           SongCase{"percussion_all", Variant::Percussion, 12, "all"},
                                           SongCase{"standard_some", Variant::Standard, 6, "3,6"},
                                           SongCase{"contour_7k_scratch", Variant::Standard, 12, "all",
                                                    KeyLayoutId::SevenKeysScratch, PlacementId::Contour},
                                           SongCase{"long_notes_14k", Variant::LongNotes, 12, "all",
                                                    KeyLayoutId::FourteenKeys, PlacementId::Contour}),
                         [](const auto& test) { return std::string(test.param.name); });

// True when no coarser grid holds the line's objects: for each prime of its slot count (192 is
// 2^6 x 3), an object lies off that prime's steps.
bool isAtSmallestGrid(const std::string& slots) {
    const size_t count = slots.size() / 2;
    for (const size_t prime : {2, 3}) {
        if (count % prime != 0) continue;
        bool isOffTheSteps = false;
        for (size_t i = 0; i < count; ++i)
            isOffTheSteps = isOffTheSteps || (i % prime != 0 && slots.compare(2 * i, 2, "00") != 0);
        if (!isOffTheSteps) return false;
    }
    return true;
}

// The background tracks' channel 01 lines and every line of a chart the dialog does not make (a
// layout of its own, a ladder) take their smallest grid; the dialog's lanes keep 192 slots.
TEST(WholeSong, LinesTheDialogDoesNotWriteTakeTheirSmallestGrid) {
    std::vector<SongTrack> tracks(4);
    tracks[1] = {0, 0, -1, {{0, 96, 60, 100}, {200, 50, 62, 100}, {300, 40, 64, 90}}};
    tracks[2] = {1, 0, -1, {{96, 96, 60, 100}, {192, 96, 62, 100}}};
    tracks[3] = {2, 40, -1, {{97, 96, 65, 100}}};
    struct GridCase {
        const char* name;
        KeyLayoutId layout;
        int32_t difficulties;
    };
    for (const GridCase& c :
         {GridCase{"dialog's lanes", KeyLayoutId::Parts, 0},
          GridCase{"seven keys", KeyLayoutId::SevenKeys, 0}, GridCase{"ladder", KeyLayoutId::Parts, 2}}) {
        SCOPED_TRACE(c.name);
        ChartRun run(songBytes(tracks, 96));
        ChartOptions options;
        options.layout = c.layout;
        options.difficulties = c.difficulties;
        options.backgroundTracks = {3, 4};
        ASSERT_EQ(run.convert(2, Variant::Standard, options), ConversionOutcome::Converted);
        const bool isDialogs = c.layout == KeyLayoutId::Parts && c.difficulties == 0;
        int32_t backgroundObjects = 0;
        for (const auto& name : run.state.chartNames) {
            const std::string chart = readText(run.state.OutputFolder / pathFromUtf8(name));
            EXPECT_TRUE(checkChartRules(chart).problems.empty()) << name;
            for (size_t at = chart.find("\r\n#0"); at != std::string::npos;
                 at = chart.find("\r\n#0", at + 2)) {
                const size_t colon = chart.find(':', at);
                const std::string channel = chart.substr(colon - 2, 2);
                const std::string slots = chart.substr(colon + 1, chart.find("\r\n", colon) - colon - 1);
                if (isDialogs && channel != "01") {
                    EXPECT_EQ(slots.size(), 384u) << channel;
                } else {
                    EXPECT_TRUE(isAtSmallestGrid(slots)) << name << " " << channel << ":" << slots;
                }
            }
            if (name == run.state.BmsName) {
                for (const ChartObject& object : chartObjects(chart))
                    backgroundObjects += object.channel == "01" ? 1 : 0;
            }
        }
        EXPECT_GE(backgroundObjects, 3);  // the background tracks' three notes at least
    }
}

TEST(WholeSong, KeysoundsAreSharedOnlyBySoundAndNamedByTheirTrack) {
    // Tracks 2 and 3 play piano, track 4 violin and track 5 drums: one note each, all alike.
    std::vector<SongTrack> tracks(5);
    tracks[1] = {0, 0, -1, {{0, 96, 60, 100}}};
    tracks[2] = {1, 0, -1, {{96, 96, 60, 100}, {192, 96, 62, 100}}};
    tracks[3] = {2, 40, -1, {{96, 96, 60, 100}}};
    tracks[4] = {9, 0, -1, {{96, 96, 60, 100}}};
    ChartRun run(songBytes(tracks, 96));
    ChartOptions options;
    options.backgroundTracks = {3, 4, 5};
    ASSERT_EQ(run.convert(2, Variant::Standard, options), ConversionOutcome::Converted);
    std::vector<std::string> names;
    for (const KeysoundEntry& entry : run.state.KeysoundTable)
        names.push_back(keysoundFileStem(run.state.keysoundPrefix, entry, run.state.TicksPerMeasure));
    EXPECT_EQ(names, (std::vector<std::string>{"A60-48-100", "A-t03-62-48-100", "A-t04-60-48-100",
                                               "A-t05-60-48-100"}));

    // In K-Midi.mid the drums sound on channel 10 and every other keysound on a channel that
    // holds its own program.
    std::array<int, 16> programs;
    programs.fill(-1);
    std::vector<std::pair<int, int>> played;  // channel, program of each keysound
    TrackWalker walker(run.state.bytes(), run.state, run.state.track(1));
    MidiEvent event;
    while (walker.next(event)) {
        if (event.kind == EventKind::ProgramChange) programs[event.channel()] = event.data1;
        if (event.kind == EventKind::NoteOn && event.data2 != 0)
            played.emplace_back(event.channel(), programs[event.channel()]);
    }
    ASSERT_EQ(played.size(), 4u);
    EXPECT_EQ(played[0].second, 0);
    EXPECT_EQ(played[1], played[0]);
    EXPECT_NE(played[2].first, played[0].first);
    EXPECT_EQ(played[2].second, 40);
    EXPECT_EQ(played[3].first, 9);
}

// Three tracks of three instruments, each with 1000 distinct keysounds: 20 pitches x 10
// velocities x 5 lengths, one note every 48 ticks.
std::vector<SongTrack> manyKeysounds() {
    std::vector<SongTrack> tracks(4);
    for (int t = 2; t <= 4; ++t) {
        SongTrack& track = tracks[static_cast<size_t>(t - 1)];
        track.channel = static_cast<uint8_t>(t - 2);
        track.program = t * 10;
        for (uint32_t i = 0; i < 1000; ++i) {
            // i runs through pitches first, then velocities, then lengths. For i = 225: length 8 +
            // 1 * 8 = 16, pitch 40 + 5 = 45, velocity 30 + 1 * 9 = 39. The longest note, 40 ticks,
            // ends before the next starts 48 ticks on.
            track.notes.push_back({i * 48, 8 + (i / 200) * 8, static_cast<uint8_t>(40 + i % 20),
                                   static_cast<uint8_t>(30 + (i / 20) % 10 * 9)});
        }
    }
    return tracks;
}

std::multiset<std::pair<int64_t, int>> withoutVelocity(const std::multiset<PlacedNote>& notes) {
    std::multiset<std::pair<int64_t, int>> out;
    for (const auto& [slot, pitch, velocity] : notes) out.insert({slot, pitch});
    return out;
}

TEST(WholeSong, ThreeThousandKeysoundsFitTheCodesOfTheBase) {
    const auto tracks = manyKeysounds();
    struct Case {
        int32_t base;
        int32_t kept;  // keysounds the chart declares
    };
    for (const Case& c : {Case{36, 1295}, Case{62, 3000}}) {
        ChartRun run(songBytes(tracks, 96));
        ChartOptions options;
        options.backgroundTracks = {3, 4};
        options.codeBase = c.base;
        ASSERT_EQ(run.convert(2, Variant::Standard, options), ConversionOutcome::Converted)
            << run.ops.messages().front();
        EXPECT_EQ(run.state.KeysoundCount(), c.kept) << c.base;
        EXPECT_EQ(run.state.mergedKeysoundCount, 3000 - c.kept);
        const std::string chart = run.chart();
        const BmsChart read = readBmsChart(chart);
        EXPECT_EQ(read.base, c.base);
        EXPECT_TRUE(read.warnings.empty()) << read.warnings.front().message;
        // Every note keeps its place and pitch; only velocities and lengths may have merged.
        EXPECT_EQ(withoutVelocity(placedNotes(chart)),
                  withoutVelocity(expectedNotes(tracks, {2, 3, 4}, 384)));
        for (const BmsObject& object : read.objects) {
            const auto& definitions = object.channel == "08" ? read.tempos : read.keysounds;
            ASSERT_TRUE(definitions.count(object.value)) << object.code << " on " << object.channel;
        }
        if (c.base == 36) {
            EXPECT_TRUE(checkChartRules(chart).problems.empty());
        }
    }
}

// A song whose track 2 asks for this many keysounds, each a pitch and velocity of its own, under
// this many tempo changes, one a beat.
std::vector<SongTrack> distinctKeysounds(int keysounds) {
    std::vector<SongTrack> tracks(2);
    for (int i = 0; i < keysounds; ++i) {
        tracks[1].notes.push_back({static_cast<uint32_t>(i) * 24, 24, static_cast<uint8_t>(30 + i % 50),
                                   static_cast<uint8_t>(1 + i / 50 * 3)});
    }
    return tracks;
}

Bytes withTempos(const std::vector<SongTrack>& tracks, int tempos) {
    TrackBuilder tempo;
    for (int k = 0; k < tempos; ++k) tempo.tempo(k == 0 ? 0 : 96, static_cast<uint32_t>(400000 + k * 1000));
    return midiFile({tempo.end(), buildTrack(tracks[1])}, 96);
}

TEST(WholeSong, Base62HandsOutTheCodesBase36ReadersReadFirst) {
    ChartOptions base62;
    base62.codeBase = 62;
    // Within ZZ the chart is the base-36 chart that says #BASE 62, keysounds and tempos alike, so a
    // reader that ignores #BASE plays every object with its own note's file.
    const auto hundred = distinctKeysounds(100);
    ChartRun asBase36(withTempos(hundred, 50));
    ChartRun asBase62(withTempos(hundred, 50));
    ASSERT_EQ(asBase36.convert(2), ConversionOutcome::Converted);
    ASSERT_EQ(asBase62.convert(2, Variant::Standard, base62), ConversionOutcome::Converted);
    const std::string text = asBase62.chart();
    const std::string base36Text = asBase36.chart();
    ASSERT_EQ(base36Text.rfind("#LNTYPE 01\r\n", 0), 0u);
    EXPECT_EQ(text, "#LNTYPE 01\r\n#BASE 62\r\n" + base36Text.substr(12));
    EXPECT_NE(text.find("#BPM10 "), std::string::npos);
    const auto expected = expectedNotes(hundred, {2}, 384);
    std::string readInBase36 = text;
    readInBase36.erase(readInBase36.find("#BASE 62\r\n"), 10);
    EXPECT_EQ(placedNotes(readInBase36), expected);
    EXPECT_EQ(placedNotes(text), expected);
    auto isFolded = [](const ChartFault& fault) { return fault.rule == "case-only-codes"; };
    const ChartCheckReport clean = checkBmsChart(readBmsChart(text), asBase62.state.OutputFolder);
    EXPECT_TRUE(std::none_of(clean.faults.begin(), clean.faults.end(), isFolded));

    // Past ZZ the lower-case codes follow, each its own keysound under #BASE 62; the check says
    // how many a base-36 reader folds onto another.
    const auto many = distinctKeysounds(2000);
    ChartRun big(withTempos(many, 2));
    ASSERT_EQ(big.convert(2, Variant::Standard, base62), ConversionOutcome::Converted)
        << big.ops.messages().front();
    const std::string bigText = big.chart();
    const BmsChart bigRead = readBmsChart(bigText);
    std::vector<const BmsDefinition*> definitions;
    for (const auto& [value, definition] : bigRead.keysounds) definitions.push_back(&definition);
    std::sort(definitions.begin(), definitions.end(),
              [](const BmsDefinition* a, const BmsDefinition* b) { return a->line < b->line; });
    ASSERT_EQ(definitions.size(), 2000u);
    for (size_t i = 0; i < definitions.size(); ++i) {
        const std::string& code = definitions[i]->code;
        const bool hasLowerCase = code.find_first_of("abcdefghijklmnopqrstuvwxyz") != std::string::npos;
        if (i < 1295) {
            ASSERT_EQ(code, Base36Code(static_cast<int16_t>(i + 1))) << i;
        } else {
            ASSERT_TRUE(hasLowerCase) << i << " " << code;
        }
    }
    EXPECT_EQ(placedNotes(bigText), expectedNotes(many, {2}, 384));
    const ChartCheckReport report = checkBmsChart(bigRead, big.state.OutputFolder);
    const auto folded = std::find_if(report.faults.begin(), report.faults.end(), isFolded);
    ASSERT_NE(folded, report.faults.end());
    EXPECT_EQ(folded->message.rfind("705 个 #WAV 编号与另一个只差大小写", 0), 0u) << folded->message;
}

TEST(WholeSong, AChartWithinItsBudgetIsUnchanged) {
    const auto tracks = generatedSong(6, 30);
    ChartRun plain(songBytes(tracks, 96));
    ChartOptions options;
    options.backgroundTracks = {3, 4, 5, 6};
    ASSERT_EQ(plain.convert(2, Variant::Standard, options), ConversionOutcome::Converted);
    const int32_t count = plain.state.KeysoundCount();

    ChartRun exact(songBytes(tracks, 96));
    options.maxKeysounds = count;
    ASSERT_EQ(exact.convert(2, Variant::Standard, options), ConversionOutcome::Converted);
    EXPECT_EQ(exact.chart(), plain.chart());
    EXPECT_EQ(exact.state.mergedKeysoundCount, 0);

    ChartRun tighter(songBytes(tracks, 96));
    options.maxKeysounds = count - 1;
    ASSERT_EQ(tighter.convert(2, Variant::Standard, options), ConversionOutcome::Converted);
    EXPECT_EQ(tighter.state.KeysoundCount(), count - 1);
    EXPECT_EQ(tighter.state.mergedKeysoundCount, 1);
    EXPECT_EQ(withoutVelocity(placedNotes(tighter.chart())), withoutVelocity(placedNotes(plain.chart())));
}

// The background tracks are walked on workers while the window's events keep running: a stop
// asked once the converted track has been read ends the run there and writes nothing, and a run
// left alone writes what it wrote before, whichever worker read which track.
TEST(WholeSong, AStopDuringTheBackgroundTracksWritesNothing) {
    // Few keysounds, so that one run writes: a run over budget would start again and see the stop.
    std::vector<SongTrack> tracks(8);
    for (size_t t = 1; t < tracks.size(); ++t) {
        tracks[t].channel = static_cast<uint8_t>(t);
        tracks[t].program = static_cast<int>(t * 5);
        for (uint32_t i = 0; i < (t == 1 ? 5u : 3000u); ++i)
            tracks[t].notes.push_back({i * 48, 40, static_cast<uint8_t>(48 + i % 12), 100});
    }
    ChartOptions options;
    options.backgroundTracks = {3, 4, 5, 6, 7, 8};
    ChartRun whole(songBytes(tracks, 96));
    ASSERT_EQ(whole.convert(2, Variant::Standard, options), ConversionOutcome::Converted);
    ChartRun again(songBytes(tracks, 96));
    ASSERT_EQ(again.convert(2, Variant::Standard, options), ConversionOutcome::Converted);
    EXPECT_EQ(again.chart(), whole.chart());
    EXPECT_EQ(whole.state.mergedKeysoundCount, 0);

    ChartRun stopped(songBytes(tracks, 96));
    writeFile(stopped.chartPath(), Bytes{'o', 'l', 'd'});
    // The converted track's walk pumps once an event; the pumps after those are the background
    // tracks' (every few thousand notes, and while a track is awaited).
    int64_t convertedEvents = 0;
    {
        MidiState scratch;
        TrackWalker walker(stopped.state.bytes(), scratch, stopped.state.track(2));
        for (MidiEvent event; walker.next(event);) ++convertedEvents;
    }
    const int64_t pumpsBefore = stopped.ops.eventPumps();
    stopped.ops.setOnEvents([&] {
        if (stopped.ops.eventPumps() - pumpsBefore == convertedEvents + 1) stopped.ops.requestStop();
    });
    EXPECT_EQ(stopped.convert(2, Variant::Standard, options), ConversionOutcome::Stopped);
    EXPECT_GT(stopped.ops.eventPumps() - pumpsBefore, convertedEvents);
    EXPECT_EQ(stopped.chart(), "old");
    EXPECT_EQ(stopped.outputFiles(), std::vector<std::string>{"song.bms"});
}

TEST(WholeSong, AChartOverItsBudgetSuggestsOnlyTheRemediesThatApply) {
    // Six pitches on the keys and four in the background: pitches never merge, so a budget of
    // four, or the three codes after ZW, cannot hold them.
    std::vector<SongTrack> tracks(3);
    for (uint8_t p = 0; p < 6; ++p)
        tracks[1].notes.push_back({96u * p, 48, static_cast<uint8_t>(60 + p), 100});
    tracks[2].program = 33;
    for (uint8_t p = 0; p < 4; ++p)
        tracks[2].notes.push_back({96u * p, 48, static_cast<uint8_t>(40 + p), 90});
    struct Case {
        int32_t maxKeysounds;
        const char* firstCode;
        std::vector<int32_t> background;
        std::string says;
        std::vector<std::string> never;
    };
    const std::vector<Case> cases = {
        {4,
         "00",
         {},
         "超过K音上限4个（不同乐器或不同音高的K音不会合并）；请调高K音上限，",
         {"背景音轨", "62"}},
        {4,
         "00",
         {3},
         "超过K音上限4个（不同乐器或不同音高的K音不会合并）；请调高K音上限，或少选几个背景音轨，",
         {"62"}},
        {0,
         "ZW",
         {3},
         "超过谱面能容纳的3个（不同乐器或不同音高的K音不会合并）；请少选几个背景音轨，或改用 62 进制编号，",
         {}},
        {0,
         "ZW",
         {},
         "超过谱面能容纳的3个（不同乐器或不同音高的K音不会合并）；请改用 62 进制编号，",
         {"背景音轨"}},
    };
    for (const Case& c : cases) {
        ChartRun run(songBytes(tracks, 96));
        run.texts.firstCode = c.firstCode;
        ChartOptions options;
        options.maxKeysounds = c.maxKeysounds;
        options.backgroundTracks = c.background;
        ASSERT_EQ(run.convert(2, Variant::Standard, options), ConversionOutcome::Refused) << c.says;
        EXPECT_EQ(run.outputFiles(), std::vector<std::string>{});
        ASSERT_EQ(run.ops.messages().size(), 1u);
        const std::string& message = run.ops.messages()[0];
        EXPECT_NE(message.find(c.says), std::string::npos) << message;
        for (const std::string& word : c.never) EXPECT_EQ(message.find(word), std::string::npos) << message;
    }
}

// An accompaniment of 16 beats under a melody on track 2: block chords of strings on track 3, a
// fourth of them with a softer top note and one with an octave of another length; drum hits two or
// three at a time on track 4; a run of single notes on track 5.
std::vector<SongTrack> accompaniment() {
    std::vector<SongTrack> tracks(5);
    tracks[2] = {1, 48, -1, {}};
    tracks[3] = {9, 0, -1, {}};
    tracks[4] = {2, 24, -1, {}};
    const uint8_t roots[] = {48, 53, 55, 50};
    for (uint32_t beat = 0; beat < 16; ++beat) {
        const uint32_t tick = beat * 96;
        tracks[1].notes.push_back({tick, 48, static_cast<uint8_t>(60 + beat * 5 % 12), 100});
        const uint8_t root = roots[beat / 4 % 4];
        const auto velocity = static_cast<uint8_t>(80 + beat % 3 * 10);
        const uint32_t length = beat % 2 == 0 ? 96 : 48;
        for (const int step : {0, 4, 7}) {
            const bool isSoftTop = step == 7 && beat % 4 == 3;
            tracks[2].notes.push_back({tick, length, static_cast<uint8_t>(root + step),
                                       static_cast<uint8_t>(isSoftTop ? velocity - 20 : velocity)});
        }
        if (beat == 5) tracks[2].notes.push_back({tick, 24, static_cast<uint8_t>(root + 12), velocity});
        tracks[3].notes.push_back({tick, 20, 36, 100});
        tracks[3].notes.push_back({tick, 20, 42, 90});
        if (beat % 2 == 1) tracks[3].notes.push_back({tick, 20, 38, 110});
        for (uint32_t k = 0; k < 2; ++k)
            tracks[4].notes.push_back({tick + k * 48, 40, static_cast<uint8_t>(60 + (beat + k) % 4 * 4), 90});
    }
    return tracks;
}

// Notes that start together with one length on one track: one object each with chords merged.
size_t chordObjects(const std::vector<SongTrack>& tracks, const std::vector<int>& background) {
    std::set<std::tuple<int, uint32_t, uint32_t>> starts;
    for (const int t : background)
        for (const SongNote& note : tracks[static_cast<size_t>(t - 1)].notes)
            starts.insert({t, note.tick, note.length});
    return starts.size();
}

// The notes the chart's objects play, each from what K-Midi.mid plays in its keysound's place
// there: the note-ons from the keysound's start up to the next keysound's.
struct HeardChart {
    std::multiset<PlacedNote> notes;
    size_t objects = 0;
    size_t chordsPlayedApart = 0;  // keysounds whose note-ons lie on more than one tick
};

HeardChart heardChart(ChartRun& run) {
    MIDIREAD& state = run.state;
    std::vector<std::vector<std::tuple<int64_t, int, int>>> played(state.CutTable.size());
    TrackWalker walker(state.bytes(), state, state.track(1));
    MidiEvent event;
    int64_t tick = -int64_t{state.FirstNoteTick};
    while (walker.next(event)) {
        tick += event.delta;
        if (event.kind != EventKind::NoteOn || event.data2 == 0) continue;
        size_t keysound = 0;
        while (keysound + 1 < state.CutTable.size() && state.CutTable[keysound + 1].startTick <= tick)
            ++keysound;
        played[keysound].emplace_back(tick, event.data1, event.data2);
    }
    HeardChart heard;
    for (const auto& notes : played) {
        std::set<int64_t> ticks;
        for (const auto& note : notes) ticks.insert(std::get<0>(note));
        heard.chordsPlayedApart += ticks.size() > 1 ? 1 : 0;
    }
    std::map<std::string, size_t> keysoundOfName;
    for (size_t i = 0; i < state.KeysoundTable.size(); ++i)
        keysoundOfName[keysoundFileStem(state.keysoundPrefix, state.KeysoundTable[i],
                                        state.SourceTicksPerMeasure) +
                       ".OGG"] = i;
    const BmsChart chart = readBmsChart(run.chart());
    for (const BmsObject& object : chart.objects) {
        if (object.channel != "01" && object.channel[0] != '1' && object.channel[0] != '2') continue;
        ++heard.objects;
        const size_t keysound = keysoundOfName.at(chart.keysounds.at(object.value).text);
        for (const auto& [at, pitch, velocity] : played.at(keysound))
            heard.notes.insert(
                {int64_t{object.measure} * 192 + object.slot * 192 / object.slotCount, pitch, velocity});
    }
    return heard;
}

TEST(WholeSong, MergedChordsPlayEveryNoteOnceFromOneObjectAndKeysoundEach) {
    const auto tracks = accompaniment();
    const std::vector<int> background = {3, 4, 5};
    size_t notes = 0;
    for (const int t : {2, 3, 4, 5}) notes += tracks[static_cast<size_t>(t - 1)].notes.size();
    std::map<bool, int32_t> keysounds;
    for (const bool mergesChords : {false, true}) {
        SCOPED_TRACE(mergesChords ? "chords merged" : "every note its own");
        ChartRun run(songBytes(tracks, 96));
        ChartOptions options;
        options.backgroundTracks = {background.begin(), background.end()};
        options.mergesChords = mergesChords;
        ASSERT_EQ(run.convert(2, Variant::Standard, options), ConversionOutcome::Converted)
            << run.ops.messages().front();
        keysounds[mergesChords] = run.state.KeysoundCount();
        ASSERT_EQ(run.state.CutCount(), run.state.KeysoundCount());
        const HeardChart heard = heardChart(run);
        // Every note of the MIDI file sounds once, at its place, with its pitch and velocity.
        EXPECT_EQ(heard.notes, expectedNotes(tracks, {2, 3, 4, 5}, 384));
        EXPECT_EQ(heard.chordsPlayedApart, 0u);
        EXPECT_EQ(heard.objects,
                  mergesChords ? tracks[1].notes.size() + chordObjects(tracks, background) : notes);
        EXPECT_EQ(run.state.backgroundTrackNoteCount, static_cast<int32_t>(notes - tracks[1].notes.size()));

        // The names tell every keysound apart, a chord's by its pitches and velocities, and each is cut once.
        std::set<std::string> names;
        int32_t chords = 0;
        for (const KeysoundEntry& entry : run.state.KeysoundTable) {
            const std::string name =
                keysoundFileStem(run.state.keysoundPrefix, entry, run.state.SourceTicksPerMeasure);
            names.insert(name);
            EXPECT_EQ(entry.isChord(), name.find('+') != std::string::npos) << name;
            chords += entry.isChord() ? 1 : 0;
        }
        EXPECT_EQ(static_cast<int32_t>(names.size()), run.state.KeysoundCount());
        EXPECT_EQ(chords > 0, mergesChords);
        const std::vector<std::string> cut = cutSilence(run);
        EXPECT_EQ(static_cast<int32_t>(cut.size()), run.state.KeysoundCount());
        EXPECT_TRUE(checkChartRules(run.chart()).problems.empty());
    }
    EXPECT_LT(keysounds[true], keysounds[false]);
}

TEST(WholeSong, MergingChordsChangesNothingWhereNoNotesStartTogether) {
    // Track 5 plays single notes only: the chart and K-Midi.mid keep their bytes.
    const auto tracks = accompaniment();
    std::map<bool, std::pair<std::string, std::string>> written;
    for (const bool mergesChords : {false, true}) {
        ChartRun run(songBytes(tracks, 96));
        ChartOptions options;
        options.backgroundTracks = {5};
        options.mergesChords = mergesChords;
        ASSERT_EQ(run.convert(2, Variant::Standard, options), ConversionOutcome::Converted);
        written[mergesChords] = {run.chart(), readText(run.state.OutputFolder / "K-Midi.mid")};
    }
    EXPECT_EQ(written[true], written[false]);
}

TEST(WholeSong, ABudgetFitsByMergingChordsBeforeAnyVelocity) {
    const auto tracks = accompaniment();
    const auto expected = expectedNotes(tracks, {2, 3, 4}, 384);
    int32_t chordKeysounds = 0;
    {
        ChartRun run(songBytes(tracks, 96));
        ChartOptions options;
        options.backgroundTracks = {3, 4};
        options.mergesChords = true;
        ASSERT_EQ(run.convert(2, Variant::Standard, options), ConversionOutcome::Converted);
        chordKeysounds = run.state.KeysoundCount();
    }
    struct Case {
        bool mergesChords;
        int32_t fewer;  // keysounds asked below what the merged chords need
        bool fits;
        bool mergesVelocities;
    };
    // Notes alone never fit where merged chords do; fewer still, chords of the same pitches merge
    // their velocities, and never with a note alone.
    for (const Case& c :
         {Case{true, 0, true, false}, Case{false, 0, false, false}, Case{true, 3, true, true}}) {
        SCOPED_TRACE(std::string(c.mergesChords ? "chords merged, " : "every note its own, ") +
                     std::to_string(c.fewer) + " fewer");
        ChartRun run(songBytes(tracks, 96));
        ChartOptions options;
        options.backgroundTracks = {3, 4};
        options.mergesChords = c.mergesChords;
        options.maxKeysounds = chordKeysounds - c.fewer;
        if (!c.fits) {
            ASSERT_EQ(run.convert(2, Variant::Standard, options), ConversionOutcome::Refused);
            EXPECT_EQ(run.outputFiles(), std::vector<std::string>{});
            continue;
        }
        ASSERT_EQ(run.convert(2, Variant::Standard, options), ConversionOutcome::Converted)
            << run.ops.messages().front();
        EXPECT_EQ(run.state.KeysoundCount(), chordKeysounds - c.fewer);
        const HeardChart heard = heardChart(run);
        EXPECT_EQ(withoutVelocity(heard.notes), withoutVelocity(expected));
        EXPECT_EQ(heard.notes == expected, !c.mergesVelocities);
        EXPECT_EQ(run.state.mergedKeysoundCount, c.fewer);
    }
}

#ifdef SORIVANTA_TEST_DEMO_MIDI
TEST(WholeSong, DemoMelodyPlayedTheOtherTracksInTheBackground) {
    const std::string demo = readText(SORIVANTA_TEST_DEMO_MIDI);
    ChartRun run(Bytes(demo.begin(), demo.end()), "demo.mid");
    ASSERT_TRUE(run.isLoaded);
    ChartOptions options;
    for (int32_t t = 3; t <= run.state.trackCount(); ++t) {
        if (run.state.trackHasNotes(t)) options.backgroundTracks.push_back(t);
    }
    ASSERT_GE(options.backgroundTracks.size(), 3u);
    int32_t notes = 0;
    for (int32_t t = 2; t <= run.state.trackCount(); ++t)
        notes += run.state.trackNoteCounts[static_cast<size_t>(t - 1)];
    ASSERT_EQ(run.convert(2, Variant::Standard, options), ConversionOutcome::Converted);
    const std::string chart = readText(run.state.OutputFolder / "demo.bms");
    EXPECT_EQ(static_cast<int32_t>(placedNotes(chart).size()), notes);
    EXPECT_TRUE(checkChartRules(chart).problems.empty());
    const std::vector<std::string> cut = cutSilence(run);
    EXPECT_EQ(static_cast<int32_t>(cut.size()), run.state.KeysoundCount());
}
#endif

}  // namespace
}  // namespace sorivanta::test
