// The standard conversion: placement, collisions, measure groups in the order notes end, the
// keysound table, note pairing, progress and stopping.

#include <gtest/gtest.h>

#include <random>

#include "chart/Base36.h"
#include "chart/ChartWriter.h"
#include "chart_test_fixture.h"

using namespace sorivanta;
using namespace sorivanta::test;

namespace {

// The channel each code was placed on, from the chart's key lines.
std::map<std::string, std::string> channelByCode(const std::string& chart) {
    // One channel is kept per code, so if a code is placed more than once the last object wins;
    // this suits charts where each keysound sounds once. Channel 08 is left out because its codes
    // number tempos, not keysounds.
    std::map<std::string, std::string> channels;
    for (const auto& object : chartObjects(chart)) {
        if (object.channel != "08") channels[object.code] = object.channel;
    }
    return channels;
}

// A chord: every pitch starts at tick 0 and the notes end in the given order, 10 ticks apart.
Bytes chordEndingInOrder(const std::vector<uint8_t>& pitches) {
    TrackBuilder track;
    for (uint8_t pitch : pitches) track.noteOn(0, pitch, 100);
    // The first note ends at tick 100 and each further one 10 later: 100, 110, 120. Keysounds are
    // numbered as notes end, so the order of the pitches sets the codes 01, 02, 03. Ten ticks are
    // one 192nd at division 480, so the lengths differ too.
    uint32_t delta = 100;
    for (uint8_t pitch : pitches) {
        track.noteOff(delta, pitch);
        delta = 10;
    }
    return midiFile({track.end()}, 480);
}

}  // namespace

TEST(ChartStandard, WorkedExampleGroupsOutOfMeasureOrder) {
    TrackBuilder track;
    // Pitch 64 lasts from tick 1920 to 5760 and 65 from 3840 to 4000. A measure has 1920 ticks, so
    // 65 lies in measure 2, ends first, takes code 01 and has its group written before that of
    // measure 1. The lengths are 160 / 10 = 16 and 3840 / 10 = 384.
    track.noteOn(1920, 64, 90).noteOn(1920, 65, 90).noteOff(160, 65).noteOff(1760, 64).end();
    ChartRun run(midiFile({track}, 480));
    ASSERT_EQ(run.convert(1), ConversionOutcome::Converted);
    const std::string body = channelLine("002", "12", {{0, "01"}}) + keyGroup("001", {{"11", {{0, "02"}}}});
    EXPECT_EQ(run.chart(), chartText({}, {"#WAV01 A65-16-90.OGG", "#WAV02 A64-384-90.OGG"}, body));
}

TEST(ChartStandard, AMeasureInTwoGroups) {
    TrackBuilder track;
    // Pitch 60 runs from 0 to 2100, 62 from 1920 to 2000 and 64 from 2200 to 2300. In the order
    // they end, the measures are 1, 0, 1, so measure 1 is written twice. Note 64 sits at slot
    // (2200 - 1920) / 10 = 28.
    track.noteOn(0, 60, 100)
        .noteOn(1920, 62, 100)
        .noteOff(80, 62)
        .noteOff(100, 60)
        .noteOn(100, 64, 100)
        .noteOff(100, 64);
    ChartRun run(midiFile({track.end()}, 480));
    ASSERT_EQ(run.convert(1), ConversionOutcome::Converted);
    const std::string body = channelLine("001", "18", {{0, "01"}}, true) +
                             channelLine("000", "14", {{0, "02"}}) + keyGroup("001", {{"11", {{28, "03"}}}});
    EXPECT_EQ(
        run.chart(),
        chartText({}, {"#WAV01 A62-8-100.OGG", "#WAV02 A60-210-100.OGG", "#WAV03 A64-10-100.OGG"}, body));
}

TEST(ChartStandard, CollisionsGoToTheHighestFreeLane) {
    // channels[i] belongs to code i + 1, since codes follow the order in which the chord's notes
    // end.
    struct Case {
        const char* name;
        std::vector<uint8_t> pitches;
        std::vector<std::string> channels;  // channel of the 1st, 2nd, ... keysound; "" when replaced
    };
    // Pitch modulo 7 picks the lane, and lanes 1 to 7 are channels 16, 11, 12, 13, 14, 15, 18. 60,
    // 67 and 74 all give 4, channel 14. The first to end keeps it; 67 takes the highest free lane,
    // 18, and 74 the next below, 15. Later ones go down through 13, 12 and 11 to 16, and the
    // eighth is left with 01.
    const std::vector<Case> cases = {
        {"chord on lane 5", {60, 67, 74}, {"14", "18", "15"}},
        // The eighth finds every lane taken: its sound plays from the background channel.
        {"eight on lane 5",
         {60, 67, 74, 81, 88, 95, 102, 109},
         {"14", "18", "15", "13", "12", "11", "16", "01"}},
        {"seven lanes then one more",
         {63, 64, 65, 66, 67, 68, 69, 70},
         {"16", "11", "12", "13", "14", "15", "18", "01"}},
    };
    for (const auto& c : cases) {
        ChartRun run(chordEndingInOrder(c.pitches));
        ASSERT_EQ(run.convert(1), ConversionOutcome::Converted) << c.name;
        const auto channels = channelByCode(run.chart());
        for (size_t i = 0; i < c.channels.size(); ++i) {
            const std::string code = Base36Code(static_cast<int16_t>(i + 1));
            ASSERT_EQ(channels.count(code), 1u) << c.name << " keysound " << code;
            EXPECT_EQ(channels.at(code), c.channels[i]) << c.name << " keysound " << code;
        }
        EXPECT_EQ(chartObjects(run.chart()).size(), c.pitches.size()) << c.name;
    }
}

TEST(ChartStandard, AReopenedMeasureKeepsWhatItsEarlierGroupHolds) {
    // 60 and 67 share lane 5 at tick 0; 60 ends first, then 62 in measure 1, then 67 reopens
    // measure 0, whose lane 5 already holds 60 in the first group.
    TrackBuilder track;
    track.noteOn(0, 60, 100)
        .noteOn(0, 67, 100)
        .noteOff(100, 60)
        .noteOn(1820, 62, 100)
        .noteOff(80, 62)
        .noteOff(500, 67)
        .end();
    ChartRun run(midiFile({track}, 480));
    ASSERT_EQ(run.convert(1), ConversionOutcome::Converted);
    // The last group puts 67 on 18, the highest free lane, and not on 14. If the lanes in use were
    // forgotten when measure 0 was left, 67 would land on top of 60 at slot 0. It lasts 2500
    // ticks, hence 250.
    const std::string body = channelLine("000", "14", {{0, "01"}}) +
                             channelLine("001", "18", {{0, "02"}}, true) +
                             keyGroup("000", {{"18", {{0, "03"}}}});
    EXPECT_EQ(
        run.chart(),
        chartText({}, {"#WAV01 A60-10-100.OGG", "#WAV02 A62-8-100.OGG", "#WAV03 A67-250-100.OGG"}, body));
}

TEST(ChartStandard, NotesWithoutAFreeLaneSoundFromTheBackground) {
    // Nine notes at one slot: seven lanes, then one channel 01 line for each further note there.
    ChartRun run(chordEndingInOrder({60, 61, 62, 63, 64, 65, 66, 67, 68}));
    ASSERT_EQ(run.convert(1), ConversionOutcome::Converted);
    // Codes 08 and 09 are pitches 67 and 68, the last two to end. A line holds one object per
    // slot, so two notes at slot 0 need two 01 lines. The lanes list their codes out of order
    // because 63, the fourth to end, belongs on the first lane.
    const std::string body = channelLine("000", "01", {{0, "08"}}) + channelLine("000", "01", {{0, "09"}}) +
                             keyGroup("000", {{"16", {{0, "04"}}},
                                              {"11", {{0, "05"}}},
                                              {"12", {{0, "06"}}},
                                              {"13", {{0, "07"}}},
                                              {"14", {{0, "01"}}},
                                              {"15", {{0, "02"}}},
                                              {"18", {{0, "03"}}}});
    // The search finds the empty line in front of the first measure line; + 4 steps over the two
    // line breaks so that the comparison starts at the # sign.
    EXPECT_EQ(run.chart().substr(run.chart().find("\r\n\r\n#0") + 4), body + "\r\n");
    EXPECT_EQ(run.state.backgroundNoteCount, 2);
    // A later slot of the measure has room on the first 01 line again.
    TrackBuilder more;
    for (uint8_t pitch = 60; pitch <= 68; ++pitch) more.noteOn(0, pitch, 100);
    // Only the first note-off has a delta, so all nine notes end together at tick 10, which is
    // slot 1 and the start of the second chord. Nine notes at slot 0 leave two without a lane and
    // eight at slot 1 leave one, three in all.
    for (uint8_t pitch = 60; pitch <= 68; ++pitch) more.noteOff(pitch == 60 ? 10 : 0, pitch);
    more.noteOn(0, 69, 100).noteOn(0, 70, 100).noteOn(0, 71, 100).noteOn(0, 72, 100);
    more.noteOn(0, 73, 100).noteOn(0, 74, 100).noteOn(0, 75, 100).noteOn(0, 76, 100);
    for (uint8_t pitch = 69; pitch <= 76; ++pitch) more.noteOff(pitch == 69 ? 10 : 0, pitch);
    ChartRun twoSlots(midiFile({more.end()}, 480));
    ASSERT_EQ(twoSlots.convert(1), ConversionOutcome::Converted);
    EXPECT_EQ(twoSlots.state.backgroundNoteCount, 3);
    const auto objects = chartObjects(twoSlots.chart());
    EXPECT_EQ(
        std::count_if(objects.begin(), objects.end(), [](const ChartObject& o) { return o.channel == "01"; }),
        3);
    // Slot 0 needs two 01 lines, slot 1 one: two lines in all.
    size_t lines = 0;
    // Looks for measure 000, channel 01. ++at moves past each hit; without it find would return
    // the same place again and the loop would not end.
    for (size_t at = 0; (at = twoSlots.chart().find("#00001:", at)) != std::string::npos; ++at) ++lines;
    EXPECT_EQ(lines, 2u);
}

TEST(ChartStandard, AZeroLengthTwinAddsNoObject) {
    struct Case {
        const char* name;
        TrackBuilder track;
        std::vector<ChartObject> objects;
    };
    std::vector<Case> cases;
    // On, off and on again of one pitch at one tick: one sound, one object.
    cases.push_back(
        {"twin",
         TrackBuilder().noteOn(0, 60, 100).noteOff(0, 60).noteOn(0, 60, 100).noteOff(480, 60).end(),
         {{"000", "14", 0, "01"}}});
    // A zero-length note with no twin, or a twin of another pitch, still makes its object.
    cases.push_back(
        {"alone",
         TrackBuilder().noteOn(0, 60, 100).noteOff(0, 60).noteOn(480, 60, 100).noteOff(480, 60).end(),
         {{"000", "14", 0, "01"}, {"000", "14", 48, "02"}}});
    // The zero-length 60 takes channel 14 at slot 0, so 67, which also belongs on lane 5, goes to
    // 18.
    cases.push_back(
        {"other pitch",
         TrackBuilder().noteOn(0, 60, 100).noteOff(0, 60).noteOn(0, 67, 100).noteOff(480, 67).end(),
         {{"000", "14", 0, "01"}, {"000", "18", 0, "02"}}});
    for (auto& c : cases) {
        ChartRun run(midiFile({c.track}, 480));
        ASSERT_EQ(run.convert(1), ConversionOutcome::Converted) << c.name;
        EXPECT_EQ(chartObjects(run.chart()), c.objects) << c.name;
        // There must be as many keysounds as objects, so the twin's zero-length note may not use
        // up a code either.
        EXPECT_EQ(run.state.KeysoundCount(), static_cast<int>(c.objects.size())) << c.name;
    }
    // As a long note the twin gives one start and one end with the same code, on 54, the long-note
    // partner of channel 14. The end falls at slot 480 / 10 = 48; a further object there would
    // upset the pairing of starts and ends.
    ChartRun longNotes(midiFile({cases[0].track}, 480));
    ASSERT_EQ(longNotes.convert(1, Variant::LongNotes), ConversionOutcome::Converted);
    EXPECT_EQ(chartObjects(longNotes.chart()),
              (std::vector<ChartObject>{{"000", "54", 0, "01"}, {"000", "54", 48, "01"}}));
}

TEST(ChartStandard, VelocityZeroNoteOnEndsANoteLikeANoteOff) {
    TrackBuilder withNoteOff;
    withNoteOff.noteOn(0, 60, 100).noteOff(480, 60, 30).noteOn(0, 62, 90).noteOff(240, 62).end();
    TrackBuilder withVelocityZero;
    // Both notes end in a note-on of velocity 0. The second is written as bare data bytes 62 and
    // 0, which take over the status byte of the note-on just before, so no event of another kind
    // may come between them.
    withVelocityZero.noteOn(0, 60, 100)
        .noteOn(480, 60, 0)
        .noteOn(0, 62, 90)
        .delta(240)
        .raw({62, 0})
        .end();  // running status
    ChartRun expected(midiFile({withNoteOff}, 480));
    ChartRun actual(midiFile({withVelocityZero}, 480));
    ASSERT_EQ(expected.convert(1), ConversionOutcome::Converted);
    ASSERT_EQ(actual.convert(1), ConversionOutcome::Converted);
    EXPECT_EQ(actual.chart(), expected.chart());
    EXPECT_EQ(actual.state.KeysoundCount(), 2);
}

TEST(ChartStandard, PitchesZeroAnd127MakeNothing) {
    TrackBuilder track;
    // Both notes are well formed, so the conversion goes through and yields a chart with no
    // keysounds and one empty measure 000.
    track.noteOn(0, 0, 100).noteOff(480, 0).noteOn(0, 127, 100).noteOff(480, 127).end();
    ChartRun run(midiFile({track}, 480));
    ASSERT_EQ(run.convert(1), ConversionOutcome::Converted);
    EXPECT_EQ(run.state.KeysoundCount(), 0);
    EXPECT_EQ(run.chart(), chartText({}, {}, keyGroup("000")));
}

TEST(ChartStandard, KeysoundsShareByPitchLengthAndVelocity) {
    TrackBuilder track;
    // At 10 ticks a slot, lengths round to the nearest 192nd: 48 and 49 both give 5, 58 gives 6.
    // The file name uses the rounded length, so the 49-tick note shares the keysound of the
    // 48-tick one, and the table keeps the 48 of the note that came first.
    track.noteOn(0, 60, 100)
        .noteOff(48, 60)  // 01
        .noteOn(1000, 60, 100)
        .noteOff(48, 60)  // same pitch, length, velocity elsewhere: 01
        .noteOn(1000, 60, 101)
        .noteOff(48, 60)  // velocity + 1: 02
        .noteOn(1000, 60, 100)
        .noteOff(49, 60)  // length + 1, the same 192nd and so the same file name: 01
        .noteOn(1000, 60, 100)
        .noteOff(58, 60)  // length + 10, the next 192nd: 03
        .end();
    ChartRun run(midiFile({track}, 480));
    ASSERT_EQ(run.convert(1), ConversionOutcome::Converted);
    const auto& table = run.state.KeysoundTable;
    ASSERT_EQ(table.size(), 3u);
    EXPECT_EQ((std::vector<int>{table[0].velocity, table[1].velocity, table[2].velocity}),
              (std::vector<int>{100, 101, 100}));
    EXPECT_EQ((std::vector<int>{table[0].length, table[1].length, table[2].length}),
              (std::vector<int>{48, 48, 58}));
    EXPECT_EQ(table[0].startTick, 0);  // the first note that made it
    int sharedCount = 0;
    for (const auto& object : chartObjects(run.chart())) sharedCount += object.code == "01";
    EXPECT_EQ(sharedCount, 3);
    // One #WAV line per file name, and one entry per keysound in K-Midi.mid and the CutTable.
    EXPECT_NE(run.chart().find("#WAV01 A60-5-100.OGG\r\n#WAV02 A60-5-101.OGG\r\n#WAV03 A60-6-100.OGG\r\n"),
              std::string::npos);
    EXPECT_EQ(run.state.CutCount(), 3);
}

TEST(ChartStandard, FirstKeysoundCodeSetsTheNumbering) {
    const std::vector<std::pair<std::string, std::vector<std::string>>> cases = {
        {"00", {"01", "02", "03"}},
        {"0Z", {"10", "11", "12"}},
        {"0z", {"10", "11", "12"}},
        {"ZW", {"ZX", "ZY", "ZZ"}},
    };
    TrackBuilder track;
    track.noteOn(0, 60, 100)
        .noteOff(10, 60)
        .noteOn(0, 61, 100)
        .noteOff(10, 61)
        .noteOn(0, 62, 100)
        .noteOff(10, 62)
        .end();
    for (const auto& [firstCode, codes] : cases) {
        ChartRun run(midiFile({track}, 480));
        run.texts.firstCode = firstCode;
        ASSERT_EQ(run.convert(1), ConversionOutcome::Converted) << firstCode;
        ASSERT_EQ(run.state.KeysoundCount(), 3);
        for (size_t i = 0; i < 3; ++i) EXPECT_EQ(run.state.KeysoundTable[i].code, codes[i]) << firstCode;
    }
}

TEST(ChartStandard, NoteEndsPairOnlyWithANoteOnOfThisWalk) {
    struct Case {
        const char* name;
        TrackBuilder track;
        int expectedKeysounds;
        int expectedObjects;
    };
    std::vector<Case> cases;
    cases.push_back({"note-off without note-on", TrackBuilder().noteOff(480, 60).end(), 0, 0});
    cases.push_back({"second note-off makes no phantom note",
                     TrackBuilder().noteOn(0, 60, 100).noteOff(480, 60).noteOff(480, 60).end(), 1, 1});
    cases.push_back({"a new note-on ends the sounding note and starts another",
                     TrackBuilder().noteOn(0, 60, 100).noteOn(240, 60, 90).noteOff(240, 60).end(), 2, 2});
    for (auto& c : cases) {
        ChartRun run(midiFile({c.track}, 480));
        ASSERT_EQ(run.convert(1), ConversionOutcome::Converted) << c.name;
        EXPECT_EQ(run.state.KeysoundCount(), c.expectedKeysounds) << c.name;
        EXPECT_EQ(static_cast<int>(chartObjects(run.chart()).size()), c.expectedObjects) << c.name;
    }
    // A note-on left pending by an earlier conversion of another file is not taken up.
    ChartRun run(midiFile({TrackBuilder().noteOn(0, 60, 100).end(100)}, 480));
    ASSERT_EQ(run.convert(1), ConversionOutcome::Converted);
    EXPECT_TRUE(run.state.OpenNoteTable[60].isPending);
    const auto second = run.dir.path() / "second.mid";
    writeFile(second, midiFile({TrackBuilder().noteOff(480, 60).end()}, 480));
    run.state.UserMidiPath = run.state.MidiPath = second;
    ASSERT_TRUE(LoadMidiFile(run.state, run.ops, second));
    ASSERT_EQ(run.convert(1), ConversionOutcome::Converted);
    EXPECT_EQ(run.state.KeysoundCount(), 0);
}

TEST(ChartStandard, LookupFindsWhatAFirstMatchScanFinds) {
    std::mt19937 random(12345);
    // Lengths of a tick or two apart often round to one 192nd (10 ticks a slot at division 480),
    // and then share a keysound; 51 pitches x 6 lengths x 2 velocities stay within the codes.
    std::uniform_int_distribution<int> pitch(40, 90), length(1, 52), velocity(1, 2), gap(0, 3);
    for (int round = 0; round < 5; ++round) {
        TrackBuilder track;
        struct Note {
            uint8_t pitch;
            int32_t start, length;
            uint8_t velocity;
        };
        std::vector<Note> notes;
        int32_t tick = 0;
        for (int i = 0; i < 3000; ++i) {
            // Braces evaluate left to right, which fixes the order of the draws. Each note starts
            // 0 to 3 ticks after the last one ended, so notes never overlap and each note-off ends
            // the note-on right before it.
            const Note note{static_cast<uint8_t>(pitch(random)), tick + gap(random), length(random),
                            static_cast<uint8_t>(velocity(random) * 30)};
            track.noteOn(static_cast<uint32_t>(note.start - tick), note.pitch, note.velocity);
            track.noteOff(static_cast<uint32_t>(note.length), note.pitch);
            tick = note.start + note.length;
            notes.push_back(note);
        }
        ChartRun run(midiFile({track.end()}, 480));
        ASSERT_EQ(run.convert(1), ConversionOutcome::Converted);
        // The reference: a scan from entry 1 for the first entry with the same file name.
        auto name = [](int p, int32_t ticks, int v) {
            // Two notes share a keysound exactly when these strings match. 1920 is the length of a
            // measure at division 480.
            return std::to_string(p) + "-" + std::to_string(lengthIn192nds(ticks, 1920)) + "-" +
                   std::to_string(v);
        };
        std::vector<KeysoundEntry> reference;
        for (const Note& note : notes) {
            if (note.pitch == 0 || note.pitch == 127) continue;
            bool isFound = false;
            for (const auto& entry : reference) {
                isFound = isFound || name(entry.pitch, entry.length, entry.velocity) ==
                                         name(note.pitch, note.length, note.velocity);
            }
            if (!isFound) {
                // The code is worked out before the push, so the first entry gets number 1. Length
                // and start tick come from the first note of that name, and later matches must
                // leave them as they are.
                reference.push_back({note.pitch, note.length,
                                     Base36Code(static_cast<int16_t>(reference.size() + 1)), note.start,
                                     note.velocity});
            }
        }
        const auto& table = run.state.KeysoundTable;
        ASSERT_EQ(table.size(), reference.size());
        for (size_t i = 0; i < table.size(); ++i) {
            EXPECT_EQ(std::tie(table[i].pitch, table[i].length, table[i].velocity, table[i].code,
                               table[i].startTick),
                      std::tie(reference[i].pitch, reference[i].length, reference[i].velocity,
                               reference[i].code, reference[i].startTick))
                << "entry " << i + 1;
        }
    }
}

TEST(ChartStandard, ProgressFollowsTheFilePositionAndEveryEventPumps) {
    TrackBuilder track;
    track.name(0, "x").noteOn(0, 60, 100).noteOff(480, 60).noteOn(0, 62, 100).noteOff(480, 62).end();
    ChartRun run(midiFile({TrackBuilder().tempo(0, 500000).end(), track}, 480));
    // Copied before the conversion, because afterwards the state holds K-Midi.mid and its track
    // table no longer describes this song.
    const TrackEntry entry = run.state.track(2);
    int32_t lastPos = 0;
    int32_t writes = 0;
    bool isMonotonic = true;
    const int64_t pumpsBefore = run.ops.eventPumps();
    // Runs at each pump. The position read here must already be past the last one, so the bar has
    // to move before the pump; the comparison is strict, and a repeated position fails it.
    run.ops.setOnEvents([&] {
        const int32_t pos = run.ops.bar(ProgressBarId::Settings).pos;
        if (!run.ops.isConfigfrmShown()) return;  // K-Midi.mid's own load and positions
        isMonotonic = isMonotonic && pos > lastPos;
        lastPos = pos;
        ++writes;
    });
    ASSERT_EQ(run.convert(2), ConversionOutcome::Converted);
    EXPECT_EQ(run.ops.bar(ProgressBarId::Settings).max, entry.start + entry.length);
    EXPECT_EQ(run.ops.bar(ProgressBarId::Settings).min, entry.start);
    // The six events are the track name, two note-ons, two note-offs and the end of track.
    EXPECT_EQ(writes, 6);  // one per event, each before its pump
    EXPECT_EQ(lastPos, entry.start + entry.length);
    EXPECT_TRUE(isMonotonic);
    EXPECT_GT(run.ops.eventPumps() - pumpsBefore, 6);
    EXPECT_FALSE(run.ops.isConfigfrmShown());
}

TEST(ChartStandard, StopRequestedDuringTheWalkWritesNothing) {
    TrackBuilder track;
    for (int i = 0; i < 50; ++i) track.noteOn(0, 60, 100).noteOff(48, 60);
    ChartRun run(midiFile({track.end()}, 480));
    // An older chart at the target path shows that a stopped run neither overwrites nor deletes
    // it.
    writeFile(run.chartPath(), Bytes{'o', 'l', 'd'});
    int pumps = 0;
    run.ops.setOnEvents([&] {
        // With one pump per event and 101 events in the track, the twentieth pump falls well
        // inside the walk.
        if (++pumps == 20) run.ops.requestStop();
    });
    EXPECT_EQ(run.convert(1), ConversionOutcome::Stopped);
    EXPECT_EQ(run.chart(), "old");
    EXPECT_EQ(run.outputFiles(), std::vector<std::string>{"song.bms"});
}

TEST(ChartStandard, PositionsAChartCannotHoldStopTheConversion) {
    struct Case {
        const char* name;
        Bytes midi;
    };
    // Division 1: four ticks a measure, so measure 32768 is tick 131072.
    std::vector<Case> cases = {
        {"note in measure 32768",
         midiFile({TrackBuilder().noteOn(32768 * 4, 60, 100).noteOff(1, 60).end()}, 1)},
        {"tempo in measure 32768", midiFile({TrackBuilder().tempo(32768 * 4, 500000).end(),
                                             TrackBuilder().noteOn(0, 60, 1).noteOff(1, 60).end()},
                                            1)},
    };
    // Ticks that run past 32 bits: a note-on at a wrapped, negative tick ended after wrapping back.
    // (0x0FDFFFFF is the largest delta whose first byte is not FF, which would start a meta event.)
    TrackBuilder wrapping;
    // A delta holds at most 28 bits, so nine program changes carry the time forward: 9 x 266338303
    // + 100 = 2397044827. As a signed 32-bit tick that is 2397044827 - 4294967296 = -1897922469,
    // the number the message must name.
    for (int i = 0; i < 9; ++i) wrapping.program(0x0FDFFFFF, 0);
    wrapping.noteOn(100, 60, 100);
    for (int i = 0; i < 9; ++i) wrapping.program(0x0FDFFFFF, 0);  // the length passes 32 bits too
    cases.push_back({"ticks past 32 bits", midiFile({wrapping.noteOff(0, 60).end()}, 480)});
    for (const auto& c : cases) {
        ChartRun run(c.midi);
        writeFile(run.chartPath(), Bytes{'o', 'l', 'd'});
        // The last track is the one with the note: track 1 in a single-track file, track 2 beside
        // the tempo track. In the tempo case that note lies at tick 0, so the tempo alone must
        // cause the refusal.
        EXPECT_EQ(run.convert(run.state.trackCount()), ConversionOutcome::Refused) << c.name;
        ASSERT_EQ(run.ops.messages().size(), 1u) << c.name;
        const bool isWrapped = std::string(c.name) == "ticks past 32 bits";
        EXPECT_NE(run.ops.messages()[0].find(isWrapped ? "tick -1897922469" : "32768"), std::string::npos)
            << run.ops.messages()[0];
        EXPECT_EQ(run.chart(), "old") << c.name;
        EXPECT_EQ(run.outputFiles(), std::vector<std::string>{"song.bms"}) << c.name;
    }
    // Measure 32767 is still converted.
    ChartRun edge(midiFile({TrackBuilder().noteOn(32767 * 4, 60, 100).noteOff(1, 60).end()}, 1));
    // 32767 is the largest signed 16-bit value; its measure starts at tick 32767 * 4 = 131068, one
    // measure before the refused cases above.
    EXPECT_EQ(edge.convert(1), ConversionOutcome::Converted);
}

TEST(ChartStandard, KeysoundCodesEndAtZZ) {
    auto distinctNotes = [](int count) {
        TrackBuilder track;
        for (int i = 0; i < count; ++i) {
            const auto pitch = static_cast<uint8_t>(1 + i % 126);
            track.noteOn(0, pitch, static_cast<uint8_t>(1 + i / 126)).noteOff(1, pitch);
        }
        return midiFile({track.end()}, 480);
    };
    // More keysounds than codes are merged into the codes left; none left refuses the run.
    struct Case {
        const char* firstCode;
        int count;
        int merged;  // -1: refused
    };
    const std::vector<Case> cases = {
        {"00", 1295, 0}, {"0Z", 1260, 0}, {"00", 1296, 1}, {"0Z", 1261, 1}, {"ZZ", 1, -1},
    };
    for (const auto& c : cases) {
        ChartRun run(distinctNotes(c.count));
        run.texts.firstCode = c.firstCode;
        writeFile(run.chartPath(), Bytes{'o', 'l', 'd'});
        if (c.merged >= 0) {
            ASSERT_EQ(run.convert(1), ConversionOutcome::Converted) << c.firstCode << " " << c.count;
            EXPECT_EQ(run.state.KeysoundTable.back().code, "ZZ");
            EXPECT_EQ(run.state.KeysoundCount(), c.count - c.merged);
            EXPECT_EQ(run.state.mergedKeysoundCount, c.merged);
            continue;
        }
        EXPECT_EQ(run.convert(1), ConversionOutcome::Refused) << c.firstCode << " " << c.count;
        EXPECT_EQ(run.chart(), "old");
        EXPECT_EQ(run.outputFiles(), std::vector<std::string>{"song.bms"});
        ASSERT_EQ(run.ops.messages().size(), 1u);
        EXPECT_NE(run.ops.messages()[0].find("从K列表开始位置ZZ数起已没有编号"), std::string::npos)
            << run.ops.messages()[0];
    }
}
