// Key layouts and contour placement: lanes that follow the melody, on every layout, within the
// chart rules.

#include <gtest/gtest.h>

#include <set>

#include "chart/BmsChart.h"
#include "chart/ContourPlacement.h"
#include "chart/KeyLayout.h"
#include "chart_test_fixture.h"
#include "support/ChartRules.h"

namespace sorivanta::test {
namespace {

// Notes starting together, in rising pitch; one group per eighth note.
using Phrase = std::vector<std::vector<int32_t>>;

// Adds one single-note group per step, so 21 steps give 22 groups over three octaves: 48 climbs to
// 84. Going down subtracts the same intervals in the same order, so 84 goes to 82, 80, 79 and ends
// at 48. Each step is 1 or 2 semitones, the size for which the phrase test demands a move of
// exactly one lane.
Phrase scale(int32_t from, int32_t steps, int32_t direction) {
    static constexpr int32_t kMajor[] = {2, 2, 1, 2, 2, 2, 1};
    Phrase phrase{{from}};
    for (int32_t i = 0; i < steps; ++i) {
        const int32_t step = kMajor[static_cast<size_t>(i % 7)];
        phrase.push_back({phrase.back()[0] + direction * step});
    }
    return phrase;
}

struct NamedPhrase {
    const char* name;
    Phrase phrase;
};

const std::vector<NamedPhrase>& phrases() {
    static const std::vector<NamedPhrase> list = {
        {"rising-scale", scale(48, 21, 1)},
        {"falling-scale", scale(84, 21, -1)},
        {"arpeggio", {{48}, {52}, {55}, {60}, {64}, {67}, {72}, {67}, {64}, {60}, {55}, {52}, {48}}},
        {"repeated", {{60}, {60}, {60}, {62}, {62}, {62}, {59}, {59}}},
        {"chords",
         {{48, 52, 55}, {53, 57, 60, 65}, {55, 59, 62, 67}, {48, 52, 55, 60}, {60, 64, 67, 71, 74}}},
        {"melody-over-chords", {{48, 55, 64}, {65}, {67}, {50, 57, 65}, {64}, {62}, {48, 55, 60}}},
        {"wide-chord", {{36, 40, 43, 48, 52, 55, 60, 64, 67, 72, 76, 79, 84, 88, 91, 96, 100}}},
    };
    return list;
}

// First and last lane that is a key, not a turntable.
std::pair<int32_t, int32_t> keyRange(const KeyLayout& layout) {
    // Neither loop checks the lane count, so the layout must have at least one lane that is not a
    // scratch.
    int32_t first = 0;
    while (layout.lanes[static_cast<size_t>(first)].isScratch) ++first;
    int32_t last = layout.laneCount - 1;
    while (layout.lanes[static_cast<size_t>(last)].isScratch) --last;
    return {first, last};
}

class ContourPhraseTest : public ::testing::TestWithParam<KeyLayoutId> {};

TEST_P(ContourPhraseTest, LanesFollowTheShapeOfEveryPhrase) {
    const KeyLayout& layout = keyLayout(GetParam());
    const auto [firstKey, lastKey] = keyRange(layout);
    for (const auto& [name, phrase] : phrases()) {
        SCOPED_TRACE(name);
        // Made anew for each phrase, so that nothing placed for one phrase can steer the lanes of
        // the next. Within a phrase the same object sees the groups in time order, as the lane of
        // a step depends on the lane before it.
        ContourPlacement contour(layout, 36, 96);
        // The lane right of the middle is held for the second group, as a long note would hold it.
        const int32_t heldLane = layout.laneCount / 2;
        std::vector<std::vector<int32_t>> placed;
        for (size_t g = 0; g < phrase.size(); ++g) {
            // Only group 1 meets the held lane. The largest second group is the chord 53, 57, 60,
            // 65, so a layout needs at least five lanes for all its notes to be placed with one
            // lane blocked.
            const auto isHeld = [&](int32_t lane) { return g == 1 && lane == heldLane; };
            // Groups are 24 slots apart, an eighth of the 192 slots in a measure. The callback
            // gets a note's index in its group and a lane, and answers whether that lane is free.
            // The result has one lane per note, negative for a note that found none.
            const auto lanes = contour.place(static_cast<int64_t>(g) * 24, phrase[g],
                                             [&](size_t, int32_t lane) { return !isHeld(lane); });
            ASSERT_EQ(lanes.size(), phrase[g].size());
            // Each lane must be strictly greater than the one before, so two notes of a group
            // can't share a lane either; starting from -1 lets the lowest note take lane 0.
            int32_t previous = -1;
            for (size_t i = 0; i < lanes.size(); ++i) {
                if (lanes[i] < 0) continue;  // left out: more notes than lanes
                EXPECT_FALSE(isHeld(lanes[i])) << "group " << g;
                EXPECT_GT(lanes[i], previous) << "a higher note left of a lower one in group " << g;
                previous = lanes[i];
            }
            const auto placedCount =
                std::count_if(lanes.begin(), lanes.end(), [](int32_t l) { return l >= 0; });
            EXPECT_EQ(placedCount, std::min<int64_t>(static_cast<int64_t>(lanes.size()), layout.laneCount));
            placed.push_back(lanes);
        }
        // Single notes after single notes: a step moves one lane its way, a repeat stays, and the
        // rising scale climbs lane by lane to the rightmost key.
        for (size_t g = 2; g < phrase.size(); ++g) {
            // The first pair compared is groups 1 and 2, because the held lane may have pushed
            // group 1 off the lane its step from group 0 asks for. In melody-over-chords only 65
            // to 67 and 64 to 62 are compared.
            if (phrase[g].size() != 1 || phrase[g - 1].size() != 1) continue;
            const int32_t interval = phrase[g][0] - phrase[g - 1][0];
            const int32_t from = placed[g - 1][0];
            const int32_t to = placed[g][0];
            if (interval == 0) {
                EXPECT_EQ(to, from) << "group " << g;
            } else if (interval > 0 && interval <= 2) {
                EXPECT_EQ(to, std::min(from + 1, lastKey)) << "group " << g;
            } else if (interval < 0 && interval >= -2) {
                EXPECT_EQ(to, std::max(from - 1, firstKey)) << "group " << g;
            } else if (interval > 0) {
                // For a leap of more than two semitones only the direction counts, not how many
                // lanes it crosses, and a note on the edge key is accepted wherever it came from.
                EXPECT_TRUE(to > from || to == lastKey) << "group " << g;
            } else {
                EXPECT_TRUE(to < from || to == firstKey) << "group " << g;
            }
        }
        // The name is a const char*, so it is made a string to compare the text and not the
        // pointers. Groups 2 to 21 are twenty steps up, enough to reach the last key from up to
        // twenty lanes away.
        if (std::string(name) == "rising-scale") {
            EXPECT_EQ(placed.back()[0], lastKey);
        }
        if (std::string(name) == "falling-scale") {
            EXPECT_EQ(placed.back()[0], firstKey);
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Layouts, ContourPhraseTest,
                         ::testing::Values(KeyLayoutId::Parts, KeyLayoutId::SevenKeys,
                                           KeyLayoutId::SevenKeysScratch, KeyLayoutId::FiveKeys,
                                           KeyLayoutId::NineKeys, KeyLayoutId::FourteenKeys),
                         [](const auto& param) {
                             std::string name(keyLayout(param.param).name);
                             std::replace(name.begin(), name.end(), '+', '_');
                             return "L" + name;
                         });

// A melody that keeps returning, of single notes one eighth apart, and the length of its figure
// when it repeats one (0 when it does not).
struct Melody {
    const char* name;
    std::vector<int32_t> pitches;
    size_t figure;
};

// gtest finds this by its exact name in Melody's namespace and uses it to print the parameter;
// without it a Melody would be shown as raw bytes.
void PrintTo(const Melody& melody, std::ostream* out) {
    *out << melody.name;
}

// Pass t is shifted by t times transposeEach: climbing-fourths runs from 60 to 80, then from 61 to
// 81, and from 71 to 91 in the twelfth pass, 60 notes in all.
std::vector<int32_t> repeated(std::vector<int32_t> figure, int32_t times, int32_t transposeEach) {
    std::vector<int32_t> pitches;
    for (int32_t t = 0; t < times; ++t) {
        for (int32_t p : figure) pitches.push_back(p + t * transposeEach);
    }
    return pitches;
}

// Where figure is not 0 it has to equal the length of the repeated pattern, as the test compares
// notes that far apart. climbing-fourths is transposed on each pass, so its lanes need not return
// and it has 0.
const std::vector<Melody>& melodies() {
    static const std::vector<Melody> list = {
        {"climbing-fourths", repeated({60, 65, 70, 75, 80}, 12, 1), 0},
        {"arpeggio-waves", repeated({48, 52, 55, 60, 64, 67, 72}, 6, 0), 7},
        {"broken-chords", repeated({48, 55, 64, 67, 53, 60, 69, 72, 55, 62, 71, 74}, 5, 0), 12},
        {"semitone-figure", repeated({60, 61, 62}, 16, 0), 3},
        {"four-note-figure", repeated({60, 61, 62, 63}, 12, 0), 4},
    };
    return list;
}

class ContourMelodyTest : public ::testing::TestWithParam<Melody> {};

// On the seven keys a varied melody spreads over the lanes instead of piling up on an edge key,
// and a repeating figure comes back to the same lanes each time instead of drifting.
TEST_P(ContourMelodyTest, StaysAnchoredToTheMelody) {
    const Melody& melody = GetParam();
    const KeyLayout& layout = keyLayout(KeyLayoutId::SevenKeys);
    const auto [lowest, highest] = std::minmax_element(melody.pitches.begin(), melody.pitches.end());
    ContourPlacement contour(layout, *lowest, *highest);
    std::vector<int32_t> lanes;
    for (size_t i = 0; i < melody.pitches.size(); ++i) {
        const auto placed = contour.place(static_cast<int64_t>(i) * 24, {melody.pitches[i]},
                                          [](size_t, int32_t) { return true; });
        // This has to stop the test and not just report, since a negative lane would become a huge
        // index into perLane below.
        ASSERT_GE(placed[0], 0);
        lanes.push_back(placed[0]);
    }
    std::vector<size_t> perLane(static_cast<size_t>(layout.laneCount), 0);
    for (int32_t lane : lanes) ++perLane[static_cast<size_t>(lane)];
    // No lane may hold more than 40 % of the notes, compared in whole numbers to avoid rounding.
    // The semitone figure has 48 notes, so 19 on a lane pass (190 <= 192) and 20 fail. Its three
    // pitches sound 16 times each, so two of them always sharing a lane would give 32 and fail.
    for (size_t lane = 0; lane < perLane.size(); ++lane)
        EXPECT_LE(perLane[lane] * 10, lanes.size() * 4)
            << "lane " << lane << " takes too many notes:" << ::testing::PrintToString(lanes);
    // Each time the figure comes back it takes the lanes it took the first time.
    for (size_t i = melody.figure; melody.figure > 0 && i < lanes.size(); ++i)
        EXPECT_EQ(lanes[i], lanes[i - melody.figure])
            << "note " << i << " drifted:" << ::testing::PrintToString(lanes);
}

INSTANTIATE_TEST_SUITE_P(Melodies, ContourMelodyTest, ::testing::ValuesIn(melodies()), [](const auto& param) {
    std::string name(param.param.name);
    std::replace(name.begin(), name.end(), '-', '_');
    return name;
});

// The number of notes songMidi writes: 10 in the scale, 4 repeated, chords of 3 and 4, 2 single
// notes and a last chord of 17. Change it together with songMidi, or the count of note objects no
// longer matches.
constexpr int kSongNotes = 40;

// A track with a scale, chords, a repeated note and notes long enough to be long notes.
Bytes songMidi() {
    TrackBuilder tempo;
    tempo.tempo(0, 500000).end();
    TrackBuilder notes;
    uint32_t wait = 0;
    auto note = [&](std::vector<uint8_t> pitches, uint32_t length) {
        for (uint8_t p : pitches) {
            notes.noteOn(wait, p, 100);
            wait = 0;
        }
        // Only the first note-off carries the length; the others follow at delta 0, so the whole
        // chord ends on one tick and the next call starts there.
        for (size_t i = 0; i < pitches.size(); ++i) notes.noteOff(i == 0 ? length : 0, pitches[i]);
    };
    for (uint8_t p : std::initializer_list<uint8_t>{60, 62, 64, 65, 67, 69, 71, 72, 74, 76}) note({p}, 240);
    for (int i = 0; i < 4; ++i) note({67}, 120);
    note(std::vector<uint8_t>{48, 55, 64}, 960);
    note({50, 57, 65, 69}, 480);
    note({72}, 960);
    note({71}, 240);
    note({36, 43, 48, 52, 55, 60, 64, 67, 72, 76, 79, 84, 88, 91, 96, 100, 103}, 240);
    notes.end();
    return midiFile({tempo, notes});
}

struct LayoutCase {
    KeyLayoutId layout;
    PlacementId placement;
    Variant variant;
};

class LayoutChartTest : public ::testing::TestWithParam<LayoutCase> {};

TEST_P(LayoutChartTest, UsesOnlyTheLayoutsLanesWithinTheChartRules) {
    const LayoutCase param = GetParam();
    const KeyLayout& layout = keyLayout(param.layout);
    ChartOptions options;
    options.layout = param.layout;
    options.placement = param.placement;
    options.headers.isEnabled = true;
    ChartRun run(songMidi());
    ASSERT_TRUE(run.isLoaded);
    ASSERT_EQ(run.convert(2, param.variant, options), ConversionOutcome::Converted)
        << run.ops.messages().front();
    const std::string name = std::string("song") + std::string(layout.chartExtension);
    EXPECT_EQ(run.state.BmsName, name);
    const std::string text = readText(run.state.OutputFolder / name);
    const BmsChart chart = readBmsChart(text);
    EXPECT_EQ(chart.header("PLAYER")->value, std::to_string(layout.player));

    std::set<std::string> allowed = {"01", "08"};
    for (int32_t lane = 0; lane < layout.laneCount; ++lane) {
        allowed.insert(std::string(layout.lanes[static_cast<size_t>(lane)].keyChannel));
        allowed.insert(std::string(layout.lanes[static_cast<size_t>(lane)].longNoteChannel));
    }
    std::set<std::string> used;
    for (const BmsObject& object : chart.objects) {
        EXPECT_TRUE(allowed.count(object.channel)) << object.channel;
        used.insert(object.channel);
    }
    if (param.layout == KeyLayoutId::SevenKeys) {
        EXPECT_TRUE(used.count("19") || used.count("59"));
        EXPECT_FALSE(used.count("16") || used.count("56"));
    }
    const ChartRuleReport rules = checkChartRules(text);
    EXPECT_TRUE(rules.problems.empty()) << rules.problems.front();
    EXPECT_EQ(rules.noteObjects, kSongNotes);  // every note once, on a lane or from channel 01

    // The same input gives the same chart.
    ChartRun again(songMidi());
    ASSERT_EQ(again.convert(2, param.variant, options), ConversionOutcome::Converted);
    EXPECT_EQ(readText(again.state.OutputFolder / name), text);
}

// Takes the layouts from keyLayouts(), so a layout added there is tested without a change here,
// with six cases each: two placements times three variants. The list for ContourPhraseTest is
// written out by hand and has to be extended separately.
std::vector<LayoutCase> layoutCases() {
    std::vector<LayoutCase> cases;
    for (const KeyLayout& layout : keyLayouts()) {
        for (PlacementId placement : {PlacementId::PitchMod, PlacementId::Contour}) {
            for (Variant variant : {Variant::Standard, Variant::LongNotes, Variant::Percussion})
                cases.push_back({layout.id, placement, variant});
        }
    }
    return cases;
}

std::string layoutCaseName(const ::testing::TestParamInfo<LayoutCase>& info) {
    // Indexed by the enum's value, so the order has to follow Variant: Standard, LongNotes,
    // Percussion. gtest needs a unique name for each case, which is why layout, placement and
    // variant all go into it.
    static const char* const kVariants[] = {"standard", "long", "percussion"};
    std::string name(keyLayout(info.param.layout).name);
    std::replace(name.begin(), name.end(), '+', '_');
    return "L" + name + "_" + std::string(info.param.placement == PlacementId::Contour ? "contour" : "mod") +
           "_" + kVariants[static_cast<int>(info.param.variant)];
}

INSTANTIATE_TEST_SUITE_P(Layouts, LayoutChartTest, ::testing::ValuesIn(layoutCases()), layoutCaseName);

// On the seven keys a rising scale climbs channel by channel, left to right.
TEST(ContourChart, RisingScaleClimbsTheSevenKeys) {
    TrackBuilder tempo;
    tempo.end();
    TrackBuilder notes;
    for (uint8_t p : std::initializer_list<uint8_t>{60, 62, 64, 65, 67, 69, 71, 72, 74})
        notes.noteOn(0, p, 100).noteOff(240, p);
    notes.end();
    ChartRun run(midiFile({tempo, notes}));
    ChartOptions options;
    options.layout = KeyLayoutId::SevenKeys;
    options.placement = PlacementId::Contour;
    ASSERT_EQ(run.convert(2, Variant::Standard, options), ConversionOutcome::Converted);
    // Lines are written lane by lane; the objects' order in time is slot order within measure 0.
    std::vector<std::pair<int32_t, std::string>> byTime;
    for (const BmsObject& object : readBmsChart(run.chart()).objects)
        byTime.emplace_back(object.measure * 192 + slotIn192nds(object), object.channel);
    std::sort(byTime.begin(), byTime.end());
    std::vector<std::string> inTime;
    for (const auto& [slot, channel] : byTime) inTime.push_back(channel);
    EXPECT_EQ(inTime, (std::vector<std::string>{"11", "12", "13", "14", "15", "18", "19", "19", "19"}));
}

// Which groups the turntable takes: (slot, pitches) in order, and the index of each group whose
// lowest note goes to it.
TEST(ContourScratch, TakesBassHitsOnBeatsAndNothingElse) {
    struct Case {
        const char* name;
        std::vector<std::pair<int64_t, std::vector<int32_t>>> groups;
        std::set<size_t> hits;
    };
    const std::vector<Case> cases = {
        {"chord bass on a beat", {{0, {36, 52, 55, 60}}}, {0}},
        {"the same chord off the beat", {{24, {36, 52, 55, 60}}}, {}},
        {"a close chord", {{0, {48, 52, 55}}}, {}},
        {"every beat: every other one", {{0, {36, 55, 64}}, {48, {38, 57, 65}}, {96, {40, 59, 67}}}, {0, 2}},
        {"a single note an octave under the melody", {{0, {60}}, {24, {62}}, {48, {43}}, {72, {64}}}, {2}},
        {"a single note a sixth under", {{0, {72}}, {48, {63}}}, {}},
        {"a melody of single notes after a rest", {{0, {72}}, {480, {48}}}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        for (const KeyLayoutId id : {KeyLayoutId::SevenKeysScratch, KeyLayoutId::SevenKeys}) {
            const KeyLayout& layout = keyLayout(id);
            ContourPlacement contour(layout, 36, 84);
            std::set<size_t> hits;
            int32_t melodyLane = -1;
            for (size_t g = 0; g < c.groups.size(); ++g) {
                const auto& [slot, pitches] = c.groups[g];
                const auto lanes = contour.place(slot, pitches, [](size_t, int32_t) { return true; });
                for (size_t i = 0; i < lanes.size(); ++i) {
                    if (lanes[i] >= 0 && layout.lanes[static_cast<size_t>(lanes[i])].isScratch) {
                        EXPECT_EQ(i, 0u);  // only the lowest note
                        hits.insert(g);
                    }
                }
                // The melody goes on over a bass hit: 64 after 62 steps right of it.
                if (pitches == std::vector<int32_t>{62}) melodyLane = lanes[0];
                if (pitches == std::vector<int32_t>{64} && id == KeyLayoutId::SevenKeysScratch) {
                    EXPECT_EQ(lanes[0], melodyLane + 1);
                }
            }
            EXPECT_EQ(hits, id == KeyLayoutId::SevenKeys ? std::set<size_t>{} : c.hits) << layout.name;
        }
    }
    // A turntable that cannot take the note leaves it to the keys.
    ContourPlacement contour(keyLayout(KeyLayoutId::SevenKeysScratch), 36, 84);
    const auto lanes = contour.place(0, {36, 52, 55}, [](size_t, int32_t lane) { return lane != 0; });
    EXPECT_GT(lanes[0], 0);
}

// Sixty-four measures of a piano part: an eighth-note melody over a bass and chord on beats one and
// three, as a real song's accompaniment plays, more than 500 notes.
Bytes pianoSong() {
    TrackBuilder conductor;
    conductor.tempo(0, 500000).end();
    TrackBuilder notes;
    constexpr int32_t kRoots[] = {36, 41, 43, 36, 45, 41, 43, 43};
    constexpr int32_t kMelody[] = {72, 74, 76, 79, 77, 76, 74, 72, 71, 72, 74, 72, 69, 67, 69, 71};
    uint32_t wait = 0;
    for (int measure = 0; measure < 64; ++measure) {
        const int32_t root = kRoots[measure % 8];
        for (int eighth = 0; eighth < 8; ++eighth) {
            std::vector<uint8_t> pitches;
            if (eighth % 4 == 0) {
                for (int32_t p : {root, root + 16, root + 19}) pitches.push_back(static_cast<uint8_t>(p));
            }
            pitches.push_back(static_cast<uint8_t>(kMelody[(measure * 8 + eighth) % 16] + (measure % 4 == 3 ? 2 : 0)));
            for (uint8_t p : pitches) {
                notes.noteOn(wait, p, 90);
                wait = 0;
            }
            for (size_t k = 0; k < pitches.size(); ++k) notes.noteOff(k == 0 ? 200 : 0, pitches[k]);
            wait = 40;
        }
    }
    notes.end();
    return midiFile({conductor, notes});
}

TEST(ContourChart, TheTurntableTakesTheBassHitsOfARealSong) {
    ChartOptions options;
    options.layout = KeyLayoutId::SevenKeysScratch;
    options.placement = PlacementId::Contour;
    ChartRun run(pianoSong());
    ASSERT_EQ(run.convert(2, Variant::Standard, options), ConversionOutcome::Converted);
    const std::string chart = run.chart();
    const ChartRuleReport rules = checkChartRules(chart);
    EXPECT_TRUE(rules.problems.empty()) << rules.problems.front();
    ASSERT_GT(rules.noteObjects, 500);
    std::vector<int32_t> scratchSlots;
    for (const BmsObject& object : readBmsChart(chart).objects) {
        if (object.channel == "16") scratchSlots.push_back(object.measure * 192 + object.slot * 192 / object.slotCount);
    }
    // Beats one and three of every measure hold a bass under a chord: at most one hit each.
    EXPECT_GE(scratchSlots.size(), 64u);
    EXPECT_LE(scratchSlots.size(), 128u);
    for (size_t i = 0; i < scratchSlots.size(); ++i) {
        EXPECT_EQ(scratchSlots[i] % 48, 0) << scratchSlots[i];
        if (i > 0) {
            EXPECT_GE(scratchSlots[i] - scratchSlots[i - 1], 96);
        }
    }
}

}  // namespace
}  // namespace sorivanta::test
