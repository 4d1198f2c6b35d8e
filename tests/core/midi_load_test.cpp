// The load: header rules, track rows, tempo state, FirstNoteTick, the chart name and bad input.

#include <gtest/gtest.h>
#ifndef _WIN32
#include <sys/stat.h>
#include <sys/sysmacros.h>
#endif

#include <optional>

#include "midi/FileIo.h"
#include "midi/InstrumentNames.h"
#include "midi/MidiFile.h"
#include "song/MIDIREAD.h"
#include "song/TrackTable.h"
#include "support/MidiBuilder.h"
#include "ui/headless/HeadlessWindowOps.h"

using namespace sorivanta;
using namespace sorivanta::test;

namespace {

// Builds MIDI files byte by byte, loads them and checks three results: the rows of the track
// table, the tempo and track state, and the messages shown. Bytes go in directly through
// loadMidiBytes, or from a file on disk through LoadMidiFile and loadUserMidiFile. Each load
// writes into a MIDIREAD and a HeadlessWindowOps, paired here so that one test can inspect both.
// The pair outlives a load, so independent cases make a new one, while the refusal test loads
// twice into the same pair to see what survives. The name tables and BmsFileName are checked
// without any load.
struct Loaded {
    MIDIREAD state;
    HeadlessWindowOps ops;
    bool result = false;
    const std::vector<std::vector<std::string>>& rows() const { return ops.list(ListId::TrackTable).rows; }
};

// Does not reset the pair first, so a second call shows what a load replaces and what it leaves
// alone.
void load(Loaded& l, const Bytes& bytes) {
    l.result = loadMidiBytes(l.state, l.ops, bytes);
}

// The odd spacing is part of the expected data, so tidying a name breaks this test. The size is
// asserted first because the indexes below would otherwise read past the end of a short table.
TEST(InstrumentNames, RowsAsTheResourceHoldsThem) {
    const auto& names = InstrumentNames();
    ASSERT_EQ(names.size(), 128u);
    EXPECT_EQ(names[0], "Acoustic Grand Piano 大钢琴（声学钢琴） ");
    EXPECT_EQ(names[40], "Violin 小提琴 ");
    EXPECT_EQ(names[127], "Gunshot 枪声 ");
    EXPECT_EQ(names[34].substr(0, 22), "Electric Bass (pick)  ");
    // substr counts bytes, not characters: "Baritone Sax" takes 12, and the 13th is the first byte
    // of a three-byte UTF-8 character. This proves that no space stands between the two names.
    EXPECT_EQ(names[67].substr(0, 13), "Baritone Sax\xE4");
    EXPECT_EQ(names[23].substr(names[23].size() - 2), "  ");
    EXPECT_EQ(names[76], "Bottle Blow [中文名称暂缺]");
    EXPECT_EQ(names[113], "Agogo [中文名称暂缺]");
    for (size_t i = 0; i < names.size(); ++i) {
        // The two placeholder rows end in a bracket and are the only ones without a trailing
        // space.
        if (i != 76 && i != 113) {
            EXPECT_EQ(names[i].back(), ' ') << i;
        }
    }
    const auto& families = FamilyNames();
    ASSERT_EQ(families.size(), 16u);
    EXPECT_EQ(families[0], "钢琴 ");
    EXPECT_EQ(families[6], "合奏/合唱 ");
    EXPECT_EQ(families[15], "Sound Effects 声音效果");
}

// One file covers the three kinds of row: a tempo track without notes, a melodic track and a
// percussion track. Ticks per measure come out as four quarter notes, 4 * 480 = 1920.
TEST(LoadMidiFile, RowsOfATypicalFile) {
    Loaded l;
    std::vector<TrackBuilder> tracks(3);
    tracks[0].name(0, "Tempo").tempo(0, 500000).tempo(1920, 400000).end();
    tracks[1].name(0, "Melody").program(0, 40).noteOn(480, 60, 100).noteOff(480, 60).noteOn(0, 62, 0).end();
    tracks[2].program(0, 5, 9).program(0, 0, 9).noteOn(240, 36, 90, 9).noteOff(10, 36, 0, 9).end();
    load(l, midiFile(tracks, 480));
    ASSERT_TRUE(l.result);
    ASSERT_EQ(l.rows().size(), 3u);
    EXPECT_EQ(l.rows()[0], (std::vector<std::string>{"音轨 01", "0", "Tempo", "", ""}));
    // The note count is 1 because the note-on for 62 has velocity 0 and so ends a note. Program 40
    // supplies both the family column and the instrument column.
    EXPECT_EQ(l.rows()[1], (std::vector<std::string>{"音轨 02", "1", "Melody", "弦乐 ", "Violin 小提琴 "}));
    // Channel 9, counted from 0, is the percussion channel, so the drum texts replace the family
    // and instrument names whatever the program number is.
    EXPECT_EQ(l.rows()[2], (std::vector<std::string>{"音轨 03", "1", "", "打击乐器", "Drums 鼓"}));
    EXPECT_EQ(l.ops.list(ListId::TrackTable).checked, (std::vector<bool>{true, true, true}));
    EXPECT_EQ(l.state.Division, 480);
    EXPECT_EQ(l.state.TicksPerMeasure, 1920);
    ASSERT_EQ(l.state.TempoList.size(), 2u);
    EXPECT_EQ(l.state.TempoList[1].tick, 1920);
    EXPECT_EQ(l.state.CurrentTempo, 400000);
    // The earliest note over all tracks wins: the drum track starts at tick 240, the melody only
    // at 480.
    EXPECT_EQ(l.state.FirstNoteTick, 240);
    // ReadMetaEvent records tempos only while this flag is set, so the load must leave it off or
    // later reads would add entries again.
    EXPECT_FALSE(l.state.CollectTempo);
    ASSERT_EQ(l.state.trackCount(), 3);
    // Positions count from 1: the header fills bytes 1 to 14, the first chunk begins at 15, and
    // its events follow the 8 bytes of chunk id and length.
    EXPECT_EQ(l.state.track(1).start, 15 + 8);
    EXPECT_GT(l.ops.eventPumps(), 10);
}

// The table names the instrument a track's notes sound with: drums by their kit, also where the
// track sets no program of its own, and a program another track sets on the notes' channel with
// that track's number; a track that sets its notes' program keeps its own.
TEST(LoadMidiFile, RowsNameTheInstrumentTheNotesSoundWith) {
    Loaded l;
    std::vector<TrackBuilder> tracks(6);
    tracks[0].name(0, "Conductor").tempo(0, 500000).program(0, 40, 1).program(0, 25, 9).end();
    tracks[1].noteOn(0, 60, 100, 1).noteOff(480, 60, 0, 1).end();
    tracks[2].noteOn(0, 36, 100, 9).noteOff(60, 36, 0, 9).end();
    tracks[3].program(0, 0, 9).noteOn(0, 36, 100, 9).noteOff(60, 36, 0, 9).end();
    tracks[4].noteOn(0, 60, 100, 3).noteOff(480, 60, 0, 3).end();
    tracks[5].program(0, 0, 1).noteOn(0, 60, 100, 1).noteOff(480, 60, 0, 1).end();
    load(l, midiFile(tracks, 480));
    ASSERT_TRUE(l.result);
    ASSERT_EQ(l.rows().size(), 6u);
    const std::vector<std::pair<std::string, std::string>> expected = {
        {"打击乐器", "Drums 鼓"},  // no notes: the track's own last program change, as ever
        {"弦乐 ", "Violin 小提琴 （来自音轨 01）"},
        {"打击乐器", "TR-808 Drums 鼓"},
        {"打击乐器", "Drums 鼓"},
        {"", ""},  // no program anywhere on its channel: nothing to name
        {"钢琴 ", InstrumentNames()[0]},
    };
    for (size_t t = 0; t < expected.size(); ++t) {
        EXPECT_EQ(l.rows()[t][3], expected[t].first) << t + 1;
        EXPECT_EQ(l.rows()[t][4], expected[t].second) << t + 1;
    }
}

TEST(LoadMidiFile, TempoBetweenNotesTakesTheTickOfEveryEventBeforeIt) {
    Loaded l;
    std::vector<TrackBuilder> tracks(2);
    tracks[0].noteOn(100, 60, 90).noteOff(200, 60).tempo(0, 400000).program(30, 1).tempo(70, 300000).end();
    tracks[1].noteOn(5, 60, 90).tempo(5, 600000).end();
    load(l, midiFile(tracks, 480));
    ASSERT_TRUE(l.result);
    ASSERT_EQ(l.state.TempoList.size(), 3u);
    EXPECT_EQ(l.state.TempoList[0].tick, 300);
    EXPECT_EQ(l.state.TempoList[1].tick, 400);
    EXPECT_EQ(l.state.TempoList[2].tick, 10);
}

// The two results use different rules. The silent note-on at tick 5 sets FirstNoteTick, but the
// row counts only the note with velocity 80 at tick 15.
TEST(LoadMidiFile, VelocityZeroNoteOnCountsForFirstNoteTickOnly) {
    Loaded l;
    std::vector<TrackBuilder> tracks(2);
    tracks[0].noteOn(700, 60, 100).end();
    tracks[1].noteOn(5, 60, 0).noteOn(10, 61, 80).end();
    load(l, midiFile(tracks));
    EXPECT_EQ(l.rows()[1][1], "1");
    EXPECT_EQ(l.state.FirstNoteTick, 5);
}

// Program 0 must not be mistaken for "no program", which leaves both name columns empty. The other
// eleven tracks hold no events at all and still get a row each.
TEST(LoadMidiFile, ProgramZeroIsPianoAndManyTracksNumberTwoDigits) {
    Loaded l;
    std::vector<TrackBuilder> tracks(12);
    tracks[0].program(0, 0).end();
    load(l, midiFile(tracks));
    ASSERT_EQ(l.rows().size(), 12u);
    EXPECT_EQ(l.rows()[0][3], "钢琴 ");
    EXPECT_EQ(l.rows()[0][4], "Acoustic Grand Piano 大钢琴（声学钢琴） ");
    EXPECT_EQ(l.rows()[11][0], "音轨 12");
    // Without a note in any track, FirstNoteTick holds this marker instead of a tick.
    EXPECT_EQ(l.state.FirstNoteTick, kNoNoteTick);
    // Two digits are a minimum width, not a limit.
    EXPECT_EQ(trackLabel(100), "音轨 100");
}

// The header announces three tracks but two chunks follow. The directory keeps the announced size,
// with start and length 0 for the absent track, while the table lists only the chunks found.
TEST(LoadMidiFile, FewerChunksThanAnnounced) {
    Loaded l;
    std::vector<TrackBuilder> tracks(2);
    tracks[0].end();
    tracks[1].end();
    load(l, midiFile(tracks, 96, 1, 3));
    EXPECT_TRUE(l.result);
    EXPECT_EQ(l.rows().size(), 2u);
    ASSERT_EQ(l.state.trackCount(), 3);
    EXPECT_EQ(l.state.track(3).start, 0);
    EXPECT_EQ(l.state.track(3).length, 0);
}

// A track without a name event must show an empty name, so the name kept in the state has to be
// cleared before the track is read.
TEST(LoadMidiFile, TrackNameDoesNotLeakIntoTheNextFile) {
    Loaded l;
    l.state.TrackName = "left over";
    std::vector<TrackBuilder> tracks(1);
    tracks[0].end();
    load(l, midiFile(tracks));
    EXPECT_EQ(l.rows()[0][2], "");
}

// A refused file changes nothing: the rows, the directory, the tempo state and FirstNoteTick.
TEST(LoadMidiFile, RefusedFileLeavesEveryStateAsItWas) {
    struct Case {
        const char* name;
        Bytes bytes;
        std::vector<std::string> messages;
    };
    Bytes format2 = midiFile({TrackBuilder().end()}, 480, 2);
    Bytes badLength = format2;
    badLength[7] = 7;
    Bytes notMidi{'R', 'I', 'F', 'F', 0, 0, 0, 6, 0, 1};
    Bytes zeroDivision = midiFile({TrackBuilder().end()}, 0);
    Bytes smpte = midiFile({TrackBuilder().end()}, 0xE728);
    const std::vector<Case> cases = {
        {"format 2", format2, {kUnsupportedFormatMessage}},
        {"header length 7", badLength, {}},
        {"not MThd", notMidi, {}},
        {"empty", {}, {}},
        {"division 0",
         zeroDivision,
         {"无法读取此文件：它的时间单位（每四分音符0个tick或SMPTE时间码）无法换算成小节"}},
        {"SMPTE division",
         smpte,
         {"无法读取此文件：它的时间单位（每四分音符0个tick或SMPTE时间码）无法换算成小节"}},
    };
    for (const auto& c : cases) {
        Loaded l;
        std::vector<TrackBuilder> tracks(2);
        tracks[0].tempo(0, 500000).end();
        tracks[1].noteOn(100, 60, 100).noteOff(100, 60).end();
        load(l, midiFile(tracks, 480));
        ASSERT_TRUE(l.result);
        const auto before = l.state;
        const auto rowsBefore = l.rows();
        load(l, c.bytes);
        EXPECT_FALSE(l.result) << c.name;
        EXPECT_EQ(l.ops.messages(), c.messages) << c.name;
        EXPECT_EQ(l.rows(), rowsBefore) << c.name;
        EXPECT_EQ(l.state.TempoCount(), before.TempoCount()) << c.name;
        EXPECT_EQ(l.state.FirstNoteTick, before.FirstNoteTick) << c.name;
        EXPECT_EQ(l.state.Division, before.Division) << c.name;
        EXPECT_EQ(l.state.trackCount(), before.trackCount()) << c.name;
        EXPECT_EQ(l.state.CurrentTempo, before.CurrentTempo) << c.name;
    }
}

TEST(LoadMidiFile, MissingAndUnreadableFiles) {
    Loaded l;
    TempDir dir;
    EXPECT_FALSE(LoadMidiFile(l.state, l.ops, dir.path() / "missing.mid"));
    EXPECT_TRUE(l.ops.messages().empty());
    // A folder exists but cannot be read as a file.
    std::filesystem::create_directories(dir.path() / "folder.mid");
    EXPECT_FALSE(LoadMidiFile(l.state, l.ops, dir.path() / "folder.mid"));
    ASSERT_EQ(l.ops.messages().size(), 1u);
    EXPECT_NE(l.ops.messages()[0].find("无法打开文件"), std::string::npos);
}

// A FIFO and a device node: POSIX only.
#ifndef _WIN32
TEST(LoadMidiFile, OnlyRegularFilesAreReadAndNeverWaitedOn) {
    TempDir dir("load-special");
    const auto fifo = dir.path() / "pipe.mid";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    const auto sparse = dir.path() / "huge.mid";
    writeFile(sparse, midiFile({TrackBuilder().end()}));
    std::filesystem::resize_file(sparse, static_cast<uintmax_t>(kMaxMidiFileBytes) + 1);
    struct Case {
        std::filesystem::path path;
        std::string message;
    };
    std::vector<Case> cases = {
        {fifo, "无法打开文件 " + pathToUtf8(fifo) + "：这不是普通文件"},
        {sparse, "文件太大，无法读取：" + pathToUtf8(sparse)},
    };
    // A device that never ends (the numbers of the zero device), made here; only root can.
    const auto zero = dir.path() / "zero.mid";
    if (::mknod(zero.c_str(), S_IFCHR | 0600, makedev(1, 5)) == 0)
        cases.push_back({zero, "无法打开文件 " + pathToUtf8(zero) + "：这不是普通文件"});
    for (const auto& c : cases) {
        Loaded l;
        EXPECT_FALSE(LoadMidiFile(l.state, l.ops, c.path));
        EXPECT_EQ(l.ops.messages(), std::vector<std::string>{c.message});
    }
}
#endif

// The user's Open says why it refused a file, and says so when it read a file only in part.
TEST(LoadUserMidiFile, RefusedAndPartlyReadFilesSaySo) {
    TempDir dir;
    std::vector<TrackBuilder> five(5);
    for (auto& track : five) track.noteOn(0, 60, 100).noteOff(96, 60).end();
    const Bytes whole = midiFile(five, 96);
    Bytes lastCut = whole;
    lastCut.resize(lastCut.size() - 3);
    struct Case {
        const char* name;
        std::optional<Bytes> bytes;  // none: no such file
        bool isLoaded;
        size_t rows;
        std::string message;  // after the path; empty: no message
    };
    const std::vector<Case> cases = {
        {"missing", std::nullopt, false, 0, "MIDI 文件不存在：%"},
        {"empty", Bytes{}, false, 0, "不是可读取的 MIDI 文件：%"},
        {"text", Bytes{'n', 'o', 't', ' ', 'M', 'I', 'D', 'I'}, false, 0, "不是可读取的 MIDI 文件：%"},
        {"format 2", midiFile({TrackBuilder().end()}, 96, 2), false, 0,
         std::string(kUnsupportedFormatMessage) + "：% 是格式2的 MIDI 文件"},
        {"whole", whole, true, 5, ""},
        {"4 of 5 chunks", midiFile({five[0], five[1], five[2], five[3]}, 96, 1, 5), true, 4,
         "MIDI 文件不完整，只读取了一部分：%（文件头说有 5 个音轨，只读到 4 个）"},
        {"last track cut", lastCut, true, 5, "MIDI 文件不完整，只读取了一部分：%（音轨 05 在文件末尾中断）"},
    };
    for (const auto& c : cases) {
        Loaded l;
        const auto path = dir.path() / (std::string(c.name) + ".mid");
        if (c.bytes) writeFile(path, *c.bytes);
        EXPECT_EQ(loadUserMidiFile(l.state, l.ops, path), c.isLoaded) << c.name;
        EXPECT_EQ(l.rows().size(), c.rows) << c.name;
        std::string message = c.message;
        if (const size_t at = message.find('%'); at != std::string::npos)
            message.replace(at, 1, pathToUtf8(path));
        EXPECT_EQ(l.ops.messages(),
                  message.empty() ? std::vector<std::string>{} : std::vector<std::string>{message})
            << c.name;
    }
}

TEST(LoadMidiFile, ChineseFileName) {
    Loaded l;
    TempDir dir;
    const auto path = dir.path() / std::filesystem::path(u8"歌曲 一.mid");
    writeFile(path, midiFile({TrackBuilder().noteOn(0, 60, 1).end()}));
    EXPECT_TRUE(LoadMidiFile(l.state, l.ops, path));
    EXPECT_EQ(l.rows().size(), 1u);
}

// Bad input never reads outside the bytes: truncations, huge lengths, running status quirks.
TEST(LoadMidiFile, BadInputEndsTheWalkCleanly) {
    Loaded l;
    // A 1 KiB file whose chunk declares 2 GiB.
    Bytes huge = midiFile({TrackBuilder().noteOn(0, 60, 100)}, 96);
    // Bytes 18 to 21 hold the chunk length, high byte first, so 0x80 here adds 2 GiB. The recorded
    // length is cut to what follows the 22 header bytes: 1024 - 22 = 1002.
    huge[18] = 0x80;
    huge.resize(1024, 0x00);
    load(l, huge);
    EXPECT_TRUE(l.result);
    EXPECT_EQ(l.state.track(1).length, 1024 - 22);

    // Truncated in the middle of a note.
    Loaded t;
    Bytes truncated = midiFile({TrackBuilder().noteOn(0, 60, 100).noteOn(0, 61, 100)}, 96);
    // Removes the velocity of the second note-on, so only the first note counts.
    truncated.resize(truncated.size() - 1);
    load(t, truncated);
    EXPECT_TRUE(t.result);
    EXPECT_EQ(t.rows()[0][1], "1");

    // 8000 hex tracks announced, one chunk there.
    Loaded many;
    // 0x8000 is 32768, which would turn negative in a signed 16-bit count.
    load(many, midiFile({TrackBuilder().end()}, 96, 1, 0x8000));
    EXPECT_TRUE(many.result);
    EXPECT_EQ(many.state.trackCount(), 0x8000);
    EXPECT_EQ(many.rows().size(), 1u);
}

TEST(LoadMidiFile, RunningStatusQuirks) {
    Loaded l;
    TrackBuilder track;
    // Data bytes before any status: nothing is read, the byte becomes the next delta time.
    track.raw({0x00, 0x3C, 0x40});
    // The stray bytes above are used up as delta times: 0x3C, then 0x40, then the leading 0x00 of
    // this line, after which 0x90 is read as a status. The notes counted are 0x3C, 0x3E and the
    // final 0x40.
    track.raw({0x00, 0x90, 0x3C, 0x40}).raw({0x00, 0x3E, 0x40});  // running status note-on
    track.raw({0x00, 0xA0, 0x3C, 0x10});                          // poly pressure, skipped
    // If the two payload bytes were not skipped, each 0x90 would be taken for a note-on status.
    track.raw({0x00, 0xF7, 0x02, 0x90, 0x90});                    // F7 with length, skipped
    track.raw({0x00, 0x90, 0x40, 0x40});
    track.end();
    load(l, midiFile({track}));
    EXPECT_EQ(l.rows()[0][1], "3");
}

// The walk the load takes hands over the same events as one event after another would read
// them, with their positions and ticks, and stops at the same place: odd tracks (data before any
// status, running status over every kind, meta and system-exclusive events, long delta times,
// ticks that wrap, a length past the end), each cut off after every byte.
TEST(TrackWalker, ForEachReadsWhatNextReads) {
    struct Read {
        EventKind kind;
        uint32_t delta;
        uint8_t status, data1, data2, metaType;
        std::string text;
        uint32_t sysexLength;
        int32_t position, tick;
        bool operator==(const Read&) const = default;
    };
    const auto read = [](const MidiEvent& e, int32_t position, int32_t tick) {
        return Read{e.kind, e.delta, e.status, e.data1, e.data2, e.metaType, e.text, e.sysexLength, position, tick};
    };
    std::vector<TrackBuilder> tracks(4);
    tracks[0].raw({0x00, 0x3C, 0x40}).noteOn(0, 60, 100).raw({0x10, 0x3E, 0x00}).raw({0x00, 0xC3, 0x05, 0x00, 0x06});
    tracks[0].raw({0x00, 0xD1, 0x20, 0x81, 0x00, 0x21}).raw({0x00, 0xE2, 0x00, 0x40, 0x00, 0x7F, 0x7F});
    tracks[0].raw({0x00, 0xA0, 0x3C, 0x10}).raw({0x00, 0xF7, 0x02, 0x90, 0x90}).raw({0x00, 0x90, 0x40, 0x40});
    tracks[0].raw({0x00, 0xF0, 0x03, 0x7E, 0x7F, 0xF7}).raw({0x00, 0xF8});
    tracks[0].name(0, "Lead").tempo(3, 600000).raw({0x83, 0x80, 0x80, 0x00, 0xB0, 0x07, 0x64}).end();
    tracks[1].raw({0xFF, 0xFF, 0xFF, 0x7F, 0x90, 0x3C, 0x40}).raw({0xFF, 0xFF, 0xFF, 0x7F, 0x3C, 0x00});
    for (int i = 0; i < 40; ++i) tracks[1].raw({0xFF, 0xFF, 0xFF, 0x7F, 0x3C, static_cast<uint8_t>(i)});
    tracks[1].raw({0xFF, 0xFF, 0xFF, 0xFF, 0x90, 0x30, 0x30}).end();
    tracks[2].noteOn(0, 50, 60, 9).name(0, std::string(130, 'x')).noteOff(7, 50, 0, 9);
    tracks[3].noteOn(0, 60, 100).noteOn(0, 62, 100).raw({0x00, 0xFF, 0x2F, 0x00}).noteOn(5, 64, 100);
    tracks[3].raw({0x00, 0xF0, 0x01, 0xF7}).raw({0x00, 0x02, 0x45, 0x45}).noteOn(0, 65, 1);
    const Bytes whole = midiFile(tracks, 480);
    for (size_t size = 15; size <= whole.size(); ++size) {
        const Bytes cut(whole.begin(), whole.begin() + static_cast<std::ptrdiff_t>(size));
        const MidiBytes bytes(cut);
        const MidiChunkList chunks = listMidiChunks(bytes);
        for (const TrackEntry& entry : chunks.tracks) {
            MidiState nextState;
            MidiState eachState;
            TrackWalker one(bytes, nextState, entry);
            TrackWalker each(bytes, eachState, entry);
            std::vector<Read> expected;
            MidiEvent event;
            for (int32_t position = one.position(); one.next(event); position = one.position())
                expected.push_back(read(event, position, one.absoluteTick()));
            std::vector<Read> got;
            MidiEvent scratch;
            each.forEach(scratch, [&](const MidiEvent& e, int32_t position, int32_t tick) {
                got.push_back(read(e, position, tick));
            });
            SCOPED_TRACE("cut after " + std::to_string(size) + " bytes, track at " + std::to_string(entry.start));
            EXPECT_EQ(got, expected);
            EXPECT_EQ(each.position(), one.position());
            EXPECT_EQ(each.absoluteTick(), one.absoluteTick());
            EXPECT_EQ(each.isEndOfTrack(), one.isEndOfTrack());
            EXPECT_EQ(eachState.TrackName, nextState.TrackName);
        }
    }
}

// A large file is still pumped while it loads, not only at its start and end.
TEST(LoadMidiFile, ALargeFileIsPumpedAllThroughItsLoad) {
    Loaded l;
    TrackBuilder track;
    constexpr int kNotes = 200000;
    for (int i = 0; i < kNotes; ++i) track.noteOn(1, 60, 100).noteOff(1, 60);
    int64_t pumpsWhileReading = 0;  // the one row comes once the track is read
    l.ops.setOnEvents([&] {
        if (l.rows().empty()) pumpsWhileReading = l.ops.eventPumps();
    });
    load(l, midiFile({track.end()}));
    ASSERT_TRUE(l.result);
    EXPECT_GE(pumpsWhileReading, 2 * kNotes / 64);
}

// FF is also the first byte of a meta event, so a reader that looks for events before reading the
// delta time would lose its place here.
TEST(LoadMidiFile, ATrackThatStartsWithDeltaBytesFF40IsReadWhole) {
    Loaded l;
    std::vector<TrackBuilder> tracks(3);
    tracks[0].tempo(0, 500000).end();
    // Delta FF 40 (16320 ticks), then three notes and a tempo event after another FF delta.
    tracks[1].raw({0xFF, 0x40, 0x90, 60, 100}).noteOff(10, 60).noteOn(0, 62, 90).noteOff(10, 62);
    tracks[1].raw({0xFF, 0x00, 0xFF, 0x51, 0x03, 0x06, 0x1A, 0x80}).noteOn(0, 64, 80).noteOff(10, 64).end();
    tracks[2].noteOn(0, 48, 100).noteOff(10, 48).end();
    load(l, midiFile(tracks, 480));
    ASSERT_TRUE(l.result);
    ASSERT_EQ(l.rows().size(), 3u);
    EXPECT_EQ(l.rows()[1][1], "3");
    EXPECT_EQ(l.rows()[2][1], "1");
    EXPECT_EQ(l.state.FirstNoteTick, 0);
    ASSERT_EQ(l.state.TempoList.size(), 2u);
    // The four notes events before it end at 16320 + 20 = 16340; delta FF 00 adds 127 * 128 =
    // 16256, giving tick 32596.
    EXPECT_EQ(l.state.TempoList[1].tick, 16320 + 20 + 127 * 128);
    EXPECT_EQ(l.state.TempoList[1].tempo, 400000);
}

// Only the first of the three tempo bytes 06 1A 80 is left. Filling the gap with zeros would give
// a false tempo of 393216, so the event must be dropped.
TEST(LoadMidiFile, TempoCutOffByTheEndOfTheFileIsNotRecorded) {
    Loaded l;
    Bytes bytes = midiFile({TrackBuilder().tempo(0, 500000).tempo(10, 400000)});
    bytes.resize(bytes.size() - 2);
    load(l, bytes);
    ASSERT_TRUE(l.result);
    ASSERT_EQ(l.state.TempoList.size(), 1u);
    EXPECT_EQ(l.state.CurrentTempo, 500000);
}

// Each event comes one tick after the last, so the entry for i = 1004 lies at tick 1005. None may
// be dropped, and the current tempo is that of the last.
TEST(LoadMidiFile, TempoListKeepsEveryEntry) {
    Loaded l;
    TrackBuilder track;
    for (int i = 0; i < 1005; ++i) track.tempo(1, 500000 + static_cast<uint32_t>(i));
    track.end();
    load(l, midiFile({track}));
    ASSERT_EQ(l.state.TempoList.size(), 1005u);
    EXPECT_EQ(l.state.TempoList.back().tempo, 500000 + 1004);
    EXPECT_EQ(l.state.TempoList.back().tick, 1005);
    EXPECT_EQ(l.state.CurrentTempo, 500000 + 1004);
}

// Both slash and backslash separate folders on every platform. The extension is matched without
// regard to case and removed once, so a.mid.mid keeps its inner .mid.
TEST(BmsFileName, Table) {
    EXPECT_EQ(BmsFileName("D:\\music\\My Song.mid"), "My Song.bms");
    EXPECT_EQ(BmsFileName("D:\\x\\Tune.MID"), "Tune.bms");
    EXPECT_EQ(BmsFileName("D:\\x\\a.mid.mid"), "a.mid.bms");
    EXPECT_EQ(BmsFileName("/home/u/歌.mid"), "歌.bms");
    EXPECT_EQ(BmsFileName("/home/u/noext"), "noext.bms");
    EXPECT_EQ(BmsFileName("song.Midi"), "song.bms");
    // Only the file's own name counts, not a folder's.
    EXPECT_EQ(BmsFileName("d.mid/song"), "song.bms");
    EXPECT_EQ(BmsFileName("C:\\x.MID\\y.mid"), "y.bms");
}

}  // namespace
