// Dense generated tracks in all three conversions: the written chart never stacks two objects,
// every note is one object, and long notes pair start-end on every lane with nothing inside.

#include <gtest/gtest.h>

#include <random>

#include "chart_test_fixture.h"
#include "support/ChartRules.h"

using namespace sorivanta;
using namespace sorivanta::test;

namespace {

struct Shape {
    const char* name;
    uint16_t division;
    int chords;
    int minChord, maxChord;       // notes a chord
    uint32_t minTicks, maxTicks;  // note lengths
    uint32_t maxStep;             // ticks from one chord to the next
    int laneSpread;               // pitches drawn from this many lanes (1: all on one lane)
    bool fillsEveryLane = false;  // chords that outnumber the lanes at one slot
};

struct Generated {
    Bytes midi;
    int notes = 0;    // notes with a start and a later end
    int noteOns = 0;  // every note-on, for the percussion conversion
};

// Chords at random steps; a pitch starts again only after its previous note ended, so every
// note-on pairs with its own end. Events sorted by tick, note-offs first at one tick.
Generated generate(const Shape& shape, uint32_t seed) {
    std::mt19937 random(seed);
    auto draw = [&random](uint32_t low, uint32_t high) {
        return std::uniform_int_distribution<uint32_t>(low, high)(random);
    };
    struct Event {
        uint32_t tick;
        bool isOff;
        uint8_t pitch;
    };
    std::vector<Event> events;
    std::array<uint32_t, 128> freeFrom{};
    Generated out;
    uint32_t tick = 0;
    for (int chord = 0; chord < shape.chords; ++chord) {
        tick += draw(0, shape.maxStep);
        const int size = static_cast<int>(
            draw(static_cast<uint32_t>(shape.minChord), static_cast<uint32_t>(shape.maxChord)));
        for (int n = 0; n < size; ++n) {
            // Pitches 14 to 125 whose lane is one of the first laneSpread lanes.
            uint8_t pitch = 0;
            for (int attempt = 0; attempt < 40 && pitch == 0; ++attempt) {
                const auto candidate =
                    static_cast<uint8_t>(14 + 7 * draw(0, 15) + draw(0, shape.laneSpread - 1));
                if (freeFrom[candidate] <= tick) pitch = candidate;
            }
            if (pitch == 0) continue;
            const uint32_t length = draw(shape.minTicks, shape.maxTicks);
            events.push_back({tick, false, pitch});
            events.push_back({tick + length, true, pitch});
            freeFrom[pitch] = tick + length;
            ++out.notes;
            ++out.noteOns;
        }
    }
    std::stable_sort(events.begin(), events.end(), [](const Event& a, const Event& b) {
        return a.tick != b.tick ? a.tick < b.tick : a.isOff > b.isOff;
    });
    TrackBuilder track;
    uint32_t last = 0;
    for (const Event& event : events) {
        if (event.isOff) {
            track.noteOff(event.tick - last, event.pitch);
        } else {
            track.noteOn(event.tick - last, event.pitch, static_cast<uint8_t>(60 + event.pitch % 3));
        }
        last = event.tick;
    }
    out.midi = midiFile({track.end()}, shape.division);
    return out;
}

}  // namespace

TEST(ChartRules, DenseTracksInEveryConversion) {
    const std::vector<Shape> shapes = {
        // Chords of 8 to 12 short notes on one lane, and on all lanes, at one slot.
        {"chords on one lane", 480, 40, 8, 12, 20, 200, 480, 1, true},
        {"chords over all lanes", 480, 40, 8, 12, 20, 200, 480, 7, true},
        // Long notes of up to three measures starting every few slots, overlapping on every lane.
        {"long notes overlapping", 480, 60, 1, 4, 250, 6000, 120, 7},
        // Long and short notes mixed, many ending in later measures, at a coarse division where
        // neighbouring ticks share a slot and lengths round together.
        {"mixed at division 24", 24, 80, 2, 9, 1, 300, 30, 7},
        {"mixed at division 96", 96, 80, 8, 10, 1, 900, 200, 4},
    };
    struct Conversion {
        Variant variant;
        const char* name;
        int32_t threshold;  // long notes from this many slots
    };
    const std::vector<Conversion> conversions = {{Variant::Standard, "standard", 23},
                                                 {Variant::LongNotes, "long notes", 23},
                                                 {Variant::LongNotes, "every note long", 0},
                                                 {Variant::Percussion, "percussion", 23}};
    for (const Shape& shape : shapes) {
        for (uint32_t seed = 1; seed <= 3; ++seed) {
            const Generated track = generate(shape, seed);
            for (const auto& [variant, variantName, threshold] : conversions) {
                ChartRun run(track.midi);
                run.state.settings.LongNoteThreshold = threshold;
                ASSERT_EQ(run.convert(1, variant), ConversionOutcome::Converted)
                    << shape.name << " " << variantName << " " << seed;
                const ChartRuleReport report = checkChartRules(run.chart());
                const std::string where =
                    std::string(shape.name) + ", " + variantName + ", seed " + std::to_string(seed);
                EXPECT_TRUE(report.problems.empty()) << where << ": " << report.problems.front();
                EXPECT_EQ(report.noteObjects, variant == Variant::Percussion ? track.noteOns : track.notes)
                    << where;
                EXPECT_EQ(report.backgroundObjects, run.state.backgroundNoteCount) << where;
                if (shape.fillsEveryLane) {
                    EXPECT_GT(report.backgroundObjects, 0) << where;
                }
                if (variant == Variant::LongNotes && shape.minTicks >= 250) {
                    EXPECT_GT(report.longNotes, 0) << where;
                }
            }
        }
    }
}
