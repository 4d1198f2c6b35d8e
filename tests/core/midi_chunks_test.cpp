// Which chunk is track N: the track table, the instrument finder, the performance reader, the
// listing and the conversion agree on generated files with unknown chunks, short chunks and
// lengths past the end.

#include <gtest/gtest.h>

#include "chart_test_fixture.h"
#include "keysound/TrackInstrument.h"
#include "keysound/TrackPerformance.h"
#include "midi/InstrumentNames.h"

using namespace sorivanta;
using namespace sorivanta::test;

namespace {

Bytes chunk(const char* tag, uint32_t declaredLength, const Bytes& data) {
    Bytes out(tag, tag + 4);
    appendBig(out, declaredLength, 4);
    out.insert(out.end(), data.begin(), data.end());
    return out;
}

// A track of one program change and one note whose pitch is the program number.
Bytes track(uint8_t program) {
    return TrackBuilder().program(0, program).noteOn(0, program, 100).noteOff(480, program).end().bytes();
}

Bytes file(uint16_t trackCount, std::initializer_list<Bytes> chunks) {
    Bytes out = midiFile({}, 480, 1, trackCount);
    for (const auto& c : chunks) out.insert(out.end(), c.begin(), c.end());
    return out;
}

struct ChunkCase {
    const char* label;
    Bytes file;
    std::vector<int> programs;  // program of each row the table lists
};

std::vector<ChunkCase> chunkCases() {
    constexpr uint8_t kTrumpet = 56, kViolin = 40, kFlute = 73;
    // A system-exclusive event whose data runs past its chunk's declared end, over a whole chunk.
    const Bytes hidden = chunk("MTrk", static_cast<uint32_t>(track(kViolin).size()), track(kViolin));
    Bytes sysexTrack = {0x00, 0xC0, kTrumpet, 0x00, 0xF0};
    const Bytes sysexLength = varLen(static_cast<uint32_t>(hidden.size()));
    sysexTrack.insert(sysexTrack.end(), sysexLength.begin(), sysexLength.end());
    const auto declared = static_cast<uint32_t>(sysexTrack.size());
    sysexTrack.insert(sysexTrack.end(), hidden.begin(), hidden.end());
    return {
        {"UnknownChunkEndsTheWalk",
         file(3, {chunk("MTrk", 14, track(kTrumpet)), chunk("XFIL", 2, {1, 2}),
                  chunk("MTrk", 14, track(kViolin))}),
         {kTrumpet}},
        {"SysExPastTheChunkEnd",
         file(3, {chunk("MTrk", declared, sysexTrack), chunk("MTrk", 14, track(kFlute))}),
         {kTrumpet, kFlute}},
        {"ShortChunkEndsAfterItsLastEvent",
         file(2, {chunk("MTrk", 2, {0x00, 0xC0, kTrumpet}), chunk("MTrk", 14, track(kViolin))}),
         {kTrumpet, kViolin}},
        {"LengthPastTheEnd",
         file(2, {chunk("MTrk", 14, track(kTrumpet)), chunk("MTrk", 0x7FFFFFFF, track(kViolin))}),
         {kTrumpet, kViolin}},
    };
}

class ChunkAgreement : public ::testing::TestWithParam<ChunkCase> {};

TEST_P(ChunkAgreement, EveryReaderFindsTheTableTrack) {
    const ChunkCase& c = GetParam();
    ChartRun run(c.file);
    ASSERT_TRUE(run.isLoaded);
    const auto rows = run.ops.list(ListId::TrackTable).rows;
    ASSERT_EQ(rows.size(), c.programs.size());
    const MidiChunkList chunks = listMidiChunks(MidiBytes(c.file));
    ASSERT_EQ(chunks.tracks.size(), c.programs.size());
    for (int32_t t = 1; t <= static_cast<int32_t>(rows.size()); ++t) {
        const int program = c.programs[static_cast<size_t>(t - 1)];
        EXPECT_EQ(rows[static_cast<size_t>(t - 1)][4], InstrumentNames()[static_cast<size_t>(program)]) << t;
        EXPECT_EQ(chunks.tracks[static_cast<size_t>(t - 1)].start, run.state.track(t).start) << t;
        EXPECT_EQ(findTrackInstrument(c.file, t).program, program) << t;
        EXPECT_EQ(findTrackInstrument(run.state.bytes(), run.state.track(t)).program, program) << t;
        const TrackPerformance performance = readTrackPerformance(c.file, t);
        ASSERT_TRUE(performance.isReadable) << t;
        int32_t notes = 0;
        for (const auto& event : performance.events) {
            if (!event.isNoteOn()) continue;
            ++notes;
            EXPECT_EQ(event.data1, program) << t;
        }
        EXPECT_EQ(std::to_string(notes), rows[static_cast<size_t>(t - 1)][1]) << t;

        run.ops.setSelectionMark(ListId::TrackTable, t - 1);
        ListTrack(run.state, run.ops, t - 1);
        const auto& listed = run.ops.list(ListId::EventList).rows;
        ASSERT_FALSE(listed.empty()) << t;
        EXPECT_EQ(listed[0][2], "Cannel=0 Num=" + std::to_string(program)) << t;

        ASSERT_EQ(run.convert(t), ConversionOutcome::Converted) << t;
        EXPECT_EQ(run.state.convertedTrackEntry.start, chunks.tracks[static_cast<size_t>(t - 1)].start) << t;
        // The conversion switched the table to K-Midi.mid: load the file again for the next track.
        run.state.MidiPath = run.midiPath;
        ASSERT_TRUE(loadMidiBytes(run.state, run.ops, c.file));
    }
}

INSTANTIATE_TEST_SUITE_P(Files, ChunkAgreement, ::testing::ValuesIn(chunkCases()),
                         [](const auto& param) { return std::string(param.param.label); });

}  // namespace
