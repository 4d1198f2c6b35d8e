// The long-note conversion: the short/long decision, lanes kept while a note sounds, long-note
// ends in the same or a later measure, and the 16-bit limits of its slot arithmetic.

#include <gtest/gtest.h>

#include "chart_test_fixture.h"

using namespace sorivanta;
using namespace sorivanta::test;

namespace {

struct Note {
    uint8_t pitch;
    uint32_t onTick;
    uint32_t offTick;
};

// One track of notes with velocity 100; events sorted by tick, note-offs first at equal ticks.
Bytes notesFile(const std::vector<Note>& notes, uint16_t division = 480) {
    struct Event {
        uint32_t tick;
        bool isOff;
        uint8_t pitch;
    };
    std::vector<Event> events;
    for (const Note& note : notes) {
        events.push_back({note.onTick, false, note.pitch});
        events.push_back({note.offTick, true, note.pitch});
    }
    std::stable_sort(events.begin(), events.end(), [](const Event& a, const Event& b) {
        return a.tick != b.tick ? a.tick < b.tick : a.isOff > b.isOff;
    });
    TrackBuilder track;
    uint32_t tick = 0;
    for (const Event& event : events) {
        if (event.isOff) {
            track.noteOff(event.tick - tick, event.pitch);
        } else {
            track.noteOn(event.tick - tick, event.pitch, 100);
        }
        tick = event.tick;
    }
    return midiFile({track.end()}, division);
}

std::vector<ChartObject> objectsOf(ChartRun& run) {
    auto objects = chartObjects(run.chart());
    std::sort(objects.begin(), objects.end(), [](const ChartObject& a, const ChartObject& b) {
        return std::tie(a.measure, a.channel, a.slot) < std::tie(b.measure, b.channel, b.slot);
    });
    return objects;
}

}  // namespace

TEST(ChartLongNotes, WorkedExampleAndTheNoteThatFollowsIt) {
    ChartRun run(notesFile({{60, 2400, 4800}, {53, 4800, 5000}}));
    ASSERT_EQ(run.convert(1, Variant::LongNotes), ConversionOutcome::Converted);
    // The end line of the long note comes at once; the flush of measure 1 has no empty line
    // because channel 58 was not used; the note starting where the long one ended moves to lane 7.
    const std::string body = channelLine("002", "54", {{96, "01"}}, true) +
                             channelLine("001", "54", {{48, "01"}}) +
                             longNoteGroup("002", {{"18", {{96, "02"}}}});
    EXPECT_EQ(run.chart(), chartText({}, {"#WAV01 A60-240-100.OGG", "#WAV02 A53-20-100.OGG"}, body));
}

TEST(ChartLongNotes, ALaneIsFreeOnlyAfterItsNoteEnds) {
    struct Case {
        uint32_t startTick;  // of the short pitch-53 note that follows the long note on lane 5
        uint32_t endTick;
        std::string channel;
        int slot;
    };
    const std::vector<Case> cases = {{4800, 5000, "18", 96}, {4810, 5000, "14", 97}, {4700, 4900, "18", 86}};
    for (const auto& c : cases) {
        ChartRun run(notesFile({{60, 2400, 4800}, {53, c.startTick, c.endTick}}));
        ASSERT_EQ(run.convert(1, Variant::LongNotes), ConversionOutcome::Converted) << c.startTick;
        const auto objects = objectsOf(run);
        const auto found =
            std::find_if(objects.begin(), objects.end(), [](const ChartObject& o) { return o.code == "02"; });
        ASSERT_NE(found, objects.end());
        EXPECT_EQ(found->channel, c.channel) << c.startTick;
        EXPECT_EQ(found->slot, c.slot) << c.startTick;
    }
}

TEST(ChartLongNotes, ThresholdDecidesLongOrShort) {
    struct Case {
        const char* minLength;  // the text of Text1
        uint32_t lengthTicks;   // at 10 ticks a slot
        std::vector<ChartObject> objects;
    };
    const std::vector<Case> cases = {
        {"24", 230, {{"000", "54", 0, "01"}, {"000", "54", 23, "01"}}},  // 23 slots: long
        {"24", 220, {{"000", "14", 0, "01"}}},                           // 22 slots: short
        {"23", 220, {{"000", "54", 0, "01"}, {"000", "54", 22, "01"}}},
        // Threshold 0: a note shorter than a slot cannot hold a start and an end; it stays short.
        {"1", 5, {{"000", "14", 0, "01"}}},
        {"0", 5, {{"000", "14", 0, "01"}}},
        {"0", 10, {{"000", "54", 0, "01"}, {"000", "54", 1, "01"}}},
    };
    for (const auto& c : cases) {
        ChartRun run(notesFile({{60, 0, c.lengthTicks}}));
        run.texts.minLength = c.minLength;
        run.texts.isLongNotes = true;
        ASSERT_EQ(run.start(1), ConversionOutcome::Converted) << c.minLength << " " << c.lengthTicks;
        EXPECT_EQ(objectsOf(run), c.objects) << c.minLength << " " << c.lengthTicks;
    }
}

TEST(ChartLongNotes, EndsInLaterMeasures) {
    struct Case {
        const char* name;
        Note note;
        std::string body;
    };
    const std::vector<Case> cases = {
        {"end on the next bar line",
         {60, 960, 1920},
         channelLine("001", "54", {{0, "01"}}, true) + longNoteGroup("000", {{"54", {{96, "01"}}}})},
        {"across three bar lines",
         {60, 960, 960 + 3 * 1920 + 480},
         channelLine("003", "54", {{144, "01"}}, true) + longNoteGroup("000", {{"54", {{96, "01"}}}})},
    };
    for (const auto& c : cases) {
        ChartRun run(notesFile({c.note}));
        ASSERT_EQ(run.convert(1, Variant::LongNotes), ConversionOutcome::Converted) << c.name;
        EXPECT_EQ(run.chart().substr(run.chart().find("\r\n\r\n#0") + 4), c.body + "\r\n") << c.name;
        EXPECT_EQ(chartObjects(run.chart()).size(), 2u) << c.name;
    }
}

TEST(ChartLongNotes, OccupiedHomeLaneMovesToTheHighestFreeLane) {
    struct Case {
        const char* name;
        std::vector<Note> notes;
        ChartObject moved;  // where the last keysound went
    };
    const std::vector<Case> cases = {
        // Lanes 3, 4, 6 and 7 sound until slot 96; a lane-3 note starting there takes lane 5.
        {"lanes 1, 2 and 5 free",
         {{65, 0, 960}, {66, 0, 960}, {68, 0, 960}, {69, 0, 960}, {72, 960, 1000}},
         {"000", "14", 96, "05"}},
        // A short note on a slot that holds a long note's start, and a long note on a short one's.
        {"short onto a long start", {{60, 0, 230}, {67, 9, 231}}, {"000", "18", 0, "02"}},
        {"long onto a short note", {{60, 0, 10}, {67, 0, 480}}, {"000", "58", 0, "02"}},
    };
    for (const auto& c : cases) {
        ChartRun run(notesFile(c.notes));
        ASSERT_EQ(run.convert(1, Variant::LongNotes), ConversionOutcome::Converted) << c.name;
        const auto objects = objectsOf(run);
        EXPECT_NE(std::find(objects.begin(), objects.end(), c.moved), objects.end()) << c.name;
    }
}

TEST(ChartLongNotes, LongNotesOnALaneNeverTouchOrOverlap) {
    struct Case {
        const char* name;
        std::vector<Note> notes;
        std::vector<ChartObject> objects;
    };
    const std::vector<Case> cases = {
        // 60 ends in measure 1 at tick 2390, written at slot 47 of its end line; 67 starts at tick
        // 2395, slot 47 too, though its rounded start (240) lies after the rounded end of 60 (239):
        // it moves to the highest free lane.
        {"start on the slot of an end in a later measure",
         {{60, 1500, 2390}, {67, 2395, 3000}},
         {{"000", "54", 150, "01"},
          {"001", "54", 47, "01"},
          {"001", "58", 47, "02"},
          {"001", "58", 107, "02"}}},
        // Eight long notes at one slot: seven lanes, then channel 01 with the start only.
        {"eight at one slot",
         {{60, 0, 960},
          {61, 0, 970},
          {62, 0, 980},
          {63, 0, 990},
          {64, 0, 1000},
          {65, 0, 1010},
          {66, 0, 1020},
          {67, 0, 1030}},
         {{"000", "01", 0, "08"},
          {"000", "51", 0, "05"},
          {"000", "51", 100, "05"},
          {"000", "52", 0, "06"},
          {"000", "52", 101, "06"},
          {"000", "53", 0, "07"},
          {"000", "53", 102, "07"},
          {"000", "54", 0, "01"},
          {"000", "54", 96, "01"},
          {"000", "55", 0, "02"},
          {"000", "55", 97, "02"},
          {"000", "56", 0, "04"},
          {"000", "56", 99, "04"},
          {"000", "58", 0, "03"},
          {"000", "58", 98, "03"}}},
    };
    for (const auto& c : cases) {
        ChartRun run(notesFile(c.notes));
        ASSERT_EQ(run.convert(1, Variant::LongNotes), ConversionOutcome::Converted) << c.name;
        EXPECT_EQ(objectsOf(run), c.objects) << c.name;
    }
}

TEST(ChartLongNotes, ShortNotesStillKeepTheirLaneWhileItSounds) {
    // No note is long, but the second starts while the first still sounds on lane 5.
    const Bytes file = notesFile({{60, 0, 100}, {67, 50, 150}});
    ChartRun standard(file);
    ChartRun longNotes(file);
    ASSERT_EQ(standard.convert(1), ConversionOutcome::Converted);
    ASSERT_EQ(longNotes.convert(1, Variant::LongNotes), ConversionOutcome::Converted);
    EXPECT_EQ(objectsOf(standard),
              (std::vector<ChartObject>{{"000", "14", 0, "01"}, {"000", "14", 5, "02"}}));
    EXPECT_EQ(objectsOf(longNotes),
              (std::vector<ChartObject>{{"000", "14", 0, "01"}, {"000", "18", 5, "02"}}));
}

TEST(ChartLongNotes, TrackWithoutNotes) {
    ChartRun run(midiFile({TrackBuilder().program(0, 1).end()}, 480));
    ASSERT_EQ(run.convert(1, Variant::LongNotes), ConversionOutcome::Converted);
    EXPECT_EQ(run.chart(), chartText({}, {}, longNoteGroup("000")));
}

TEST(ChartLongNotes, NotesBeyondTheSlotRangeStopTheConversion) {
    // Division 1: 4 ticks a measure, 48 slots a tick. 170 measures fit in 16 bits, 171 do not.
    ChartRun fits(notesFile({{60, 0, 170 * 4}}, 1));
    EXPECT_EQ(fits.convert(1, Variant::LongNotes), ConversionOutcome::Converted);
    ChartRun tooLong(notesFile({{60, 0, 171 * 4}}, 1));
    EXPECT_EQ(tooLong.convert(1, Variant::LongNotes), ConversionOutcome::Refused);
    EXPECT_TRUE(tooLong.outputFiles().empty());
    ASSERT_EQ(tooLong.ops.messages().size(), 1u);
    EXPECT_NE(tooLong.ops.messages()[0].find("长音符太长"), std::string::npos);
}
