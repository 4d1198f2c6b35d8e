// The event listing: one row per listed event with its delta text, the double-click handler,
// and that listing changes no conversion state.

#include <gtest/gtest.h>

#include "chart_test_fixture.h"

using namespace sorivanta;
using namespace sorivanta::test;

namespace {

using Row = std::vector<std::string>;

}  // namespace

TEST(ChartListing, RowsOfEveryListedKind) {
    TrackBuilder track;
    track.delta(0)
        .raw({0xFF, 0x03, 0x01, 'x'})  // track name
        .tempo(0, 500000)              // delta 0, tempo text
        .noteOn(10, 60, 100)           // note on
        .delta(5)
        .raw({61, 0})            // running status: note on, velocity 0
        .noteOff(7, 127, 64, 3)  // note off, channel 3, pitch 127 listed like any other
        .delta(1)
        .raw({0xB2, 7, 100})  // control change
        .delta(2)
        .raw({0xC1, 40})  // program change
        .delta(3)
        .raw({0xD0, 90})  // channel pressure
        .delta(4)
        .raw({0xE5, 0x00, 0x40})  // pitch bend, centre
        .delta(5)
        .raw({0xA0, 60, 10})  // polyphonic pressure: no row
        .delta(6)
        .raw({0xF0, 5, 1, 2, 3, 4, 5})  // system exclusive of 5 bytes
        .delta(7)
        .raw({0xF7, 1, 0})  // continuation: no row
        .delta(0)
        .raw({0xFF, 0x01, 0x02, 'h', 'i'})  // text event
        .end(8);
    ChartRun run(midiFile({track}, 480));
    run.ops.setSelectionMark(ListId::TrackTable, 0);
    ListTrack(run.state, run.ops, 0);
    // Each row shows its own event's delta: the 5 and 7 of the polyphonic pressure and the
    // continuation, which get no row, are not added to the rows after them (6 and 0). Channels
    // count from 0, and the pitch bend's bytes 00 40 come low byte first. Rows are compared letter
    // for letter, including the spelling Cannel and the trailing blanks.
    const std::vector<Row> expected = {
        {"0", "FF", "x"},
        {"0", "FF", "Tempo  120.00 BPM  500000"},
        {"10", "Note on", "Cannel=0 Num=60 C4 Vol=100"},
        {"5", "Note on", "Cannel=0 Num=61 C#4 Vol=0"},
        {"7", "Note off", "Cannel=3 Num=127 G9 Vol=64"},
        {"1", "Control Change ", "Cannel=2 Num=7 Value=100"},
        {"2", "Program Change", "Cannel=1 Num=40"},
        {"3", "Chan Press", "Cannel=0 Num=90"},
        {"4", "Pitch bend", "Cannel=5 Hig=64 Low=0"},
        {"6", "FF", "SysE - len: 5"},
        {"0", "FF", "hi"},
        {"8", "FF", "End of track "},
    };
    EXPECT_EQ(run.ops.list(ListId::EventList).rows, expected);
    EXPECT_TRUE(run.ops.isTrackInfoShown());
    EXPECT_TRUE(run.ops.list(ListId::EventList).isVisible);
    EXPECT_TRUE(run.ops.messages().empty());
}

// FF also opens a meta event, so the delta time has to be read before the event's first byte is
// looked at; otherwise FF 40 would pass for a meta event of type 40. The second event puts a real
// FF right after such a delta.
TEST(ChartListing, ADeltaTimeWhoseFirstByteIsFFIsADelta) {
    // Delta FF 40 is 127 x 128 + 64 ticks, in front of the track's first event and of a meta event.
    TrackBuilder track;
    track.raw({0xFF, 0x40, 0x90, 60, 100}).raw({0xFF, 0x40, 0xFF, 0x01, 0x01, 'a'}).end(1);
    ChartRun run(midiFile({track}, 480));
    run.ops.setSelectionMark(ListId::TrackTable, 0);
    ListTrack(run.state, run.ops, 0);
    const std::vector<Row> expected = {
        {"16320", "Note on", "Cannel=0 Num=60 C4 Vol=100"},
        {"16320", "FF", "a"},
        {"1", "FF", "End of track "},
    };
    EXPECT_EQ(run.ops.list(ListId::EventList).rows, expected);
}

TEST(ChartListing, ListChangesNoConversionStateAndHidesTheListWhileItFills) {
    std::vector<TrackBuilder> tracks(2);
    tracks[0].tempo(0, 500000).end();
    // The tempo differs from the first track's 500000, so that a listing which applied it could be
    // seen in CurrentTempo.
    tracks[1].tempo(0, 400000).noteOn(0, 60, 100).noteOff(480, 60).end();
    ChartRun run(midiFile(tracks, 480));
    // One entry is put in beforehand, so a listing that cleared the table or collected this
    // track's note into it would change the count of 1.
    run.state.KeysoundTable = {KeysoundEntry{50, 1, "01", 0, 1}};
    const auto tempoList = run.state.TempoList;
    const int32_t tempo = run.state.CurrentTempo;
    // Joined with && on each call, so a single call that finds the list visible turns it false for
    // good.
    bool isHiddenWhileFilling = true;
    run.ops.setOnEvents(
        [&] { isHiddenWhileFilling = isHiddenWhileFilling && !run.ops.list(ListId::EventList).isVisible; });
    run.ops.setSelectionMark(ListId::TrackTable, 1);
    ListTrack(run.state, run.ops, 1);
    EXPECT_TRUE(isHiddenWhileFilling);
    EXPECT_EQ(run.ops.list(ListId::EventList).rows.size(), 4u);
    EXPECT_EQ(run.state.KeysoundCount(), 1);
    EXPECT_FALSE(run.state.OpenNoteTable[60].isPending);
    EXPECT_EQ(run.state.TempoList.size(), tempoList.size());
    EXPECT_EQ(run.state.CurrentTempo, tempo);
    EXPECT_FALSE(run.ops.isConfigfrmShown());
    // Row 1 of the track table is track(2), as rows count from 0 and tracks from 1. The bar has to
    // end where that track's data ends.
    EXPECT_EQ(run.ops.bar(ProgressBarId::Settings).pos, run.state.track(2).start + run.state.track(2).length);
    EXPECT_TRUE(run.outputFiles().empty());
}

TEST(ChartListing, DoubleClickWithoutARowAndRefusedListings) {
    ChartRun run(midiFile({TrackBuilder().noteOn(0, 60, 100).end()}, 480));
    run.ops.InsertItem(ListId::EventList, 0, "old");
    ListTrack(run.state, run.ops, -1);  // no row: nothing happens
    EXPECT_FALSE(run.ops.isTrackInfoShown());
    EXPECT_EQ(run.ops.list(ListId::EventList).rows.size(), 1u);

    struct Case {
        const char* name;
        std::string firstCode;
        int32_t selectionMark;
        std::string message;
    };
    const std::vector<Case> cases = {
        {"one-character first code", "0", 0,
         "输入有误：K列表开始位置须为两个字符，每个为 0-9 或 A-Z（00 到 ZZ）"},
        {"first code with a symbol", "0!", 0,
         "输入有误：K列表开始位置须为两个字符，每个为 0-9 或 A-Z（00 到 ZZ）"},
        {"no row selected", "00", -1, "请先在音轨表中选择一个音轨"},
        {"track the file lacks", "00", 4, "MIDI文件中没有第5音轨"},
    };
    for (const auto& c : cases) {
        run.ops.clearMessages();
        run.texts.firstCode = c.firstCode;
        run.ops.setSelectionMark(ListId::TrackTable, c.selectionMark);
        ListTrack(run.state, run.ops, 0, run.typedRequest());
        EXPECT_EQ(run.ops.messages(), std::vector<std::string>{c.message}) << c.name;
        EXPECT_TRUE(run.ops.list(ListId::EventList).rows.empty()) << c.name;
        EXPECT_TRUE(run.ops.list(ListId::EventList).isVisible) << c.name;
    }
    // A prefix no file name can hold does not matter to a listing.
    run.ops.clearMessages();
    run.texts.firstCode = "00";
    run.texts.prefix = "a/b";
    run.ops.setSelectionMark(ListId::TrackTable, 0);
    ListTrack(run.state, run.ops, 0, run.typedRequest());
    EXPECT_TRUE(run.ops.messages().empty());
    EXPECT_EQ(run.ops.list(ListId::EventList).rows.size(), 2u);
}
