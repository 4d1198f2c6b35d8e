// The Start sequence: the settings it stores, the texts it refuses, the conversion it chooses,
// failures that leave no partial file, and the whole path to K-Midi.mid and its CutTable.

#include <gtest/gtest.h>
#ifndef _WIN32
#include <sys/wait.h>
#include <unistd.h>
#endif

#include <functional>
#include <map>

#include "chart_test_fixture.h"
#include "midi/FolderLock.h"

using namespace sorivanta;
using namespace sorivanta::test;

namespace {

// Times are deltas from the previous event. At division 480 a quarter note takes 48 chart slots,
// so pitch 60 fills slots 0 to 48 and pitch 62 runs from slot 48 to 144, 96 slots long. Several
// expectations below rest on these numbers. The notes sit in the second track, which is why the
// tests call start(2).
Bytes twoNoteFile(uint16_t division = 480) {
    std::vector<TrackBuilder> tracks(2);
    tracks[0].tempo(0, 500000).end();
    tracks[1].noteOn(0, 60, 100).noteOff(480, 60).noteOn(0, 62, 90).noteOff(960, 62).end();
    return midiFile(tracks, division);
}

}  // namespace

TEST(ChartStart, RefusedTextsWriteNothing) {
    struct Case {
        std::string DialogTexts::*text;
        std::string value;
        bool isCustomBpm = false;
    };
    const std::vector<Case> cases = {
        {&DialogTexts::firstCode, "0"},
        {&DialogTexts::firstCode, "000"},
        {&DialogTexts::firstCode, ""},
        {&DialogTexts::firstCode, "0-"},
        {&DialogTexts::firstCode, "中"},
        {&DialogTexts::minLength, "abc"},
        {&DialogTexts::minLength, ""},
        {&DialogTexts::minLength, "1e3"},
        {&DialogTexts::minLength, "1.2.3"},
        {&DialogTexts::minLength, "-1"},
        {&DialogTexts::gap, "-1"},
        {&DialogTexts::gap, "10000000"},
        {&DialogTexts::gap, "x"},
        {&DialogTexts::gap, "-0.6"},
        {&DialogTexts::bpm, "0", true},
        {&DialogTexts::bpm, "-5", true},
        {&DialogTexts::bpm, "abc", true},
        {&DialogTexts::bpm, "", true},
        {&DialogTexts::bpm, "0.0001", true},  // a tempo past 32 bits
        {&DialogTexts::bpm, "3.57", true},    // a tempo past the three bytes of a tempo event
        {&DialogTexts::prefix, "a/b"},
        {&DialogTexts::prefix, "a\\b"},
        {&DialogTexts::prefix, "a:b"},
        {&DialogTexts::prefix, "a*"},
        {&DialogTexts::prefix, "?"},
        {&DialogTexts::prefix, "\""},
        {&DialogTexts::prefix, "<"},
        {&DialogTexts::prefix, ">"},
        {&DialogTexts::prefix, "|"},
        {&DialogTexts::prefix, "a\tb"},
        {&DialogTexts::prefix, "a\nb"},
    };
    // The message names the field and what it takes.
    const std::vector<std::pair<std::string DialogTexts::*, std::string>> refusals = {
        {&DialogTexts::firstCode, "输入有误：K列表开始位置须为两个字符，每个为 0-9 或 A-Z（00 到 ZZ）"},
        {&DialogTexts::prefix,
         "输入有误：K音名不能含有 / \\ : * ? \" < > | 或控制字符（它是K音文件名的开头）"},
        {&DialogTexts::minLength, "输入有误：面条最小长度须为 0 到 2147483647 之间的数"},
        {&DialogTexts::bpm, "输入有误：自定义BPM须不小于 3.58 且小于 120000000"},
        {&DialogTexts::gap, "输入有误：K音间空隙须为 0 到 9999999 之间的整数"},
    };
    const auto refusalOf = [&refusals](std::string DialogTexts::*text) {
        for (const auto& [field, message] : refusals) {
            if (field == text) return message;
        }
        return std::string();
    };
    for (const auto& c : cases) {
        ChartRun run(twoNoteFile());
        run.state.settings.KeysoundGap = 55;
        run.texts.*c.text = c.value;
        run.texts.isCustomBpm = c.isCustomBpm;
        // The minimum length counts only for long notes.
        run.texts.isLongNotes = c.text == &DialogTexts::minLength;
        EXPECT_EQ(run.start(2), ConversionOutcome::Refused) << c.value;
        EXPECT_EQ(run.ops.messages(), std::vector<std::string>{refusalOf(c.text)}) << c.value;
        EXPECT_TRUE(run.outputFiles().empty()) << c.value;
        EXPECT_TRUE(run.ops.isStartEnabled()) << c.value;
        EXPECT_EQ(run.state.KeysoundCount(), 0) << c.value;
        if (c.text != &DialogTexts::firstCode && c.text != &DialogTexts::prefix) {
            EXPECT_EQ(run.state.settings.KeysoundGap, 55) << "a refused Start stores nothing: " << c.value;
        }
    }
}

TEST(ChartStart, MinimumLengthIsIgnoredWithoutLongNotes) {
    for (bool isPercussion : {false, true}) {
        ChartRun run(twoNoteFile());
        run.state.settings.LongNoteThreshold = 40;
        run.texts.minLength = "abc";
        run.texts.isLongNotes = isPercussion;  // percussion wins over long notes
        run.texts.isPercussion = isPercussion;
        EXPECT_EQ(run.start(2), ConversionOutcome::Converted) << isPercussion;
        EXPECT_TRUE(run.ops.messages().empty()) << isPercussion;
        EXPECT_EQ(run.state.settings.LongNoteThreshold, 40) << isPercussion;
    }
}

TEST(ChartStart, AcceptedTextsAndWhatIsStored) {
    struct Case {
        std::string minLength, gap, bpm;
        bool isCustomBpm;
        int32_t threshold, storedGap, tempo;
    };
    const std::vector<Case> cases = {
        {"24", "100", "0", false, 23, 100, 777},                  // unticked: the earlier custom tempo stays
        {"24.5", " 9999999 ", "120", true, 23, 9999999, 500000},  // halves to even: 24
        {"25.5", "0", "90", true, 25, 0, 666667},
        {"0", "2.5", "1250", true, -1, 2, 48000},
        {"24", "100", "3.58", true, 23, 100, 16759777},  // the slowest tempo three bytes hold, near enough
    };
    for (const auto& c : cases) {
        ChartRun run(twoNoteFile());
        run.state.settings.CustomTempo = 777;
        run.texts.minLength = c.minLength;
        run.texts.gap = c.gap;
        run.texts.bpm = c.bpm;
        run.texts.isCustomBpm = c.isCustomBpm;
        run.texts.prefix = "键-";
        const Outcome<ConversionRequest> request = readConversionRequest(run.texts);
        ASSERT_TRUE(request) << c.minLength;
        StoreSettings(run.state, *request);
        EXPECT_EQ(run.state.settings.LongNoteThreshold, c.threshold) << c.minLength;
        EXPECT_EQ(run.state.settings.KeysoundGap, c.storedGap) << c.gap;
        EXPECT_EQ(run.state.settings.CustomTempo, c.tempo) << c.bpm;
        EXPECT_EQ(run.state.settings.CustomBpm, c.isCustomBpm ? -1 : 0);
        EXPECT_EQ(run.start(2), ConversionOutcome::Converted) << c.minLength;
        EXPECT_NE(run.chart().find("#WAV01 键-60-48-100.OGG"), std::string::npos);
    }
}

TEST(ChartStart, ChoosesTheConversionFromTheBoxes) {
    struct Case {
        bool isLongNotes, isPercussion;
        std::string firstWav;
        int16_t longNoteMode, percussionMode;
    };
    // The pitch-62 note lasts 96 slots: a long note when long notes are on.
    const std::vector<Case> cases = {
        {false, false, "#WAV01 A60-48-100.OGG", 0, 0},
        {true, false, "#WAV01 A60-48-100.OGG", -1, 0},
        {false, true, "#WAV01 A60-10-100.OGG", 0, -1},
        {true, true, "#WAV01 A60-10-100.OGG", -1, -1},  // percussion wins
    };
    for (const auto& c : cases) {
        ChartRun run(twoNoteFile());
        run.texts.isLongNotes = c.isLongNotes;
        run.texts.isPercussion = c.isPercussion;
        ASSERT_EQ(run.start(2), ConversionOutcome::Converted);
        EXPECT_EQ(run.state.settings.LongNoteMode, c.longNoteMode);
        EXPECT_EQ(run.state.settings.PercussionMode, c.percussionMode);
        const std::string chart = run.chart();
        EXPECT_NE(chart.find(c.firstWav), std::string::npos) << chart.substr(0, 80);
        const bool hasLongNote =
            chart.find(channelLine("000", "58", {{48, "02"}, {144, "02"}}, true)) != std::string::npos;
        EXPECT_EQ(hasLongNote, c.isLongNotes && !c.isPercussion);
    }
}

TEST(ChartStart, EndToEndThroughKeysoundMidi) {
    // Division 704: the 55-tick note is 4 192nds in the chart and 96 / 704 x 55 = 7.4999.. -> 7
    // ticks in K-Midi.mid.
    std::vector<TrackBuilder> tracks(2);
    tracks[0].tempo(0, 600000).end();
    tracks[1].noteOn(0, 60, 100).noteOff(55, 60).noteOn(100, 64, 80).noteOff(704, 64).end();
    ChartRun run(midiFile(tracks, 704));
    run.ops.InsertItem(ListId::EventList, 0, "left over");
    run.texts.prefix = "K";
    ASSERT_EQ(run.start(2), ConversionOutcome::Converted);
    EXPECT_EQ(run.outputFiles(), (std::vector<std::string>{"K-Midi.mid", "song.bms"}));
    EXPECT_NE(run.chart().find("#WAV01 K60-4-100.OGG\r\n#WAV02 K64-48-80.OGG\r\n"), std::string::npos);
    EXPECT_EQ(run.state.keysoundPrefix, "K");
    EXPECT_EQ(run.state.convertedTrack, 2);
    EXPECT_EQ(run.state.SourceTicksPerMeasure, 704 * 4);
    EXPECT_EQ(run.state.MidiPath, run.state.OutputFolder / "K-Midi.mid");
    ASSERT_EQ(run.state.CutCount(), 2);
    EXPECT_EQ(run.state.CutTable[0].startTick, 0);
    EXPECT_EQ(run.state.CutTable[0].length, 7 + 100);
    EXPECT_EQ(run.state.CutTable[1].startTick, 107);
    EXPECT_EQ(run.state.CutTable[1].length, 96 + 100);
    EXPECT_TRUE(run.ops.isCommandEnabled(MainCommand::WavCut));
    EXPECT_TRUE(run.ops.isCommandEnabled(MainCommand::Command1));
    EXPECT_FALSE(run.ops.isCommandEnabled(MainCommand::ToBMS));
    EXPECT_FALSE(run.ops.list(ListId::TrackTable).isEnabled);
    EXPECT_FALSE(run.ops.isConfigfrmShown());
    EXPECT_TRUE(run.ops.isStartEnabled());
    EXPECT_TRUE(run.ops.list(ListId::EventList).rows.empty());
    EXPECT_TRUE(run.ops.messages().empty());
    // K-Midi.mid: the file's tempo, then each keysound after the gap of 100 for its scaled length.
    const Bytes events = {0x00, 0xFF, 0x51, 0x03, 0x09, 0x27, 0xC0, 0x00, 0xC7, 0x00, 0x64, 0x91, 60,  100,
                          0x07, 60,   0x00, 0x64, 64,   80,   0x60, 64,   0x00, 0x64, 0xFF, 0x2F, 0x00};
    Bytes kmidi = {'M', 'T', 'h', 'd', 0, 0, 0, 6, 0, 1, 0, 1, 0, 96, 'M', 'T', 'r', 'k', 0, 0, 0, 27};
    kmidi.insert(kmidi.end(), events.begin(), events.end());
    EXPECT_EQ(readText(run.state.OutputFolder / "K-Midi.mid"), std::string(kmidi.begin(), kmidi.end()));
}

TEST(ChartStart, FailuresLeaveNoPartialFileAndStartEnabled) {
    struct Case {
        const char* name;
        // Runs after a valid track has been selected, so each case breaks just one thing.
        std::function<void(ChartRun&)> arrange;
        ConversionOutcome outcome;
        std::string messageStart;
    };
    // Refused means that the Start stopped on a condition it checks beforehand; Failed means that
    // the writing itself went wrong. Marks count rows from 0, so mark 2 asks for the third track
    // of a file that has two.
    const std::vector<Case> cases = {
        {"no track selected", [](ChartRun& run) { run.ops.setSelectionMark(ListId::TrackTable, -1); },
         ConversionOutcome::Refused, "请先在音轨表中选择一个音轨"},
        {"track the file lacks", [](ChartRun& run) { run.ops.setSelectionMark(ListId::TrackTable, 2); },
         ConversionOutcome::Refused, "MIDI文件中没有第3音轨"},
        {"output folder missing", [](ChartRun& run) { run.state.OutputFolder = run.dir.path() / "none"; },
         ConversionOutcome::Failed, "无法写入谱面文件"},
        {"output folder is a file",
         [](ChartRun& run) {
             run.state.OutputFolder = run.dir.path() / "file";
             writeFile(run.state.OutputFolder, Bytes{1});
         },
         ConversionOutcome::Failed, "无法写入谱面文件"},
    };
    for (const auto& c : cases) {
        ChartRun run(twoNoteFile());
        run.ops.setSelectionMark(ListId::TrackTable, 1);
        c.arrange(run);
        // runStart is called directly, because ChartRun::start would set the selection again and
        // undo the first two cases.
        EXPECT_EQ(runStart(run.state, run.ops), c.outcome) << c.name;
        EXPECT_TRUE(run.ops.isStartEnabled()) << c.name;
        ASSERT_EQ(run.ops.messages().size(), 1u) << c.name;
        // rfind with position 0 can match only at the start of the text, so this is a prefix test;
        // the rest of the message may vary.
        EXPECT_EQ(run.ops.messages()[0].rfind(c.messageStart, 0), 0u) << run.ops.messages()[0];
        std::error_code ignored;
        // In two cases the output folder is missing or is a plain file, and listing it would
        // throw.
        if (std::filesystem::is_directory(run.state.OutputFolder, ignored)) {
            EXPECT_TRUE(run.outputFiles().empty()) << c.name;
        }
    }
}

// The file is changed after ChartRun has loaded it. The chart and K-Midi.mid must equal those of
// an untouched run, which shows that the Start does not read the path again.
TEST(ChartStart, AFileChangedOnDiskAfterTheLoadIsConvertedFromTheBytesTheTableShows) {
    ChartRun reference(twoNoteFile());
    ASSERT_EQ(reference.start(2), ConversionOutcome::Converted);

    // Tempo, pitch, velocity, length and division all differ from the loaded file, so a fresh read
    // would show in the output.
    std::vector<TrackBuilder> other(2);
    other[0].tempo(0, 400000).end();
    other[1].noteOn(0, 40, 20).noteOff(10, 40).end();
    const std::vector<std::function<void(ChartRun&)>> changes = {
        [](ChartRun& run) { std::filesystem::remove(run.midiPath); },
        [&other](ChartRun& run) { writeFile(run.midiPath, midiFile(other, 96)); },
    };
    for (const auto& change : changes) {
        ChartRun run(twoNoteFile());
        change(run);
        EXPECT_EQ(run.start(2), ConversionOutcome::Converted);
        EXPECT_TRUE(run.ops.messages().empty());
        EXPECT_EQ(run.chart(), reference.chart());
        EXPECT_EQ(readText(run.state.OutputFolder / "K-Midi.mid"),
                  readText(reference.state.OutputFolder / "K-Midi.mid"));
    }
}

TEST(ChartStart, ATrackTheTableDoesNotListIsRefusedWithNothingWritten) {
    // Three tracks announced, the second chunk is not a track: the table lists one row.
    std::vector<TrackBuilder> tracks(3);
    tracks[0].noteOn(0, 60, 100).noteOff(480, 60).end();
    tracks[1].noteOn(0, 62, 100).noteOff(480, 62).end();
    tracks[2].noteOn(0, 64, 100).noteOff(480, 64).end();
    Bytes file = midiFile(tracks, 480);
    const size_t secondChunk = 14 + 8 + tracks[0].bytes().size();
    file[secondChunk] = 'X';
    for (const int32_t track : {2, 3}) {
        ChartRun run(file, "song.mid", Opening::PlainLoad);  // no message for the part not read
        ASSERT_EQ(run.ops.list(ListId::TrackTable).rows.size(), 1u);
        EXPECT_EQ(run.start(track), ConversionOutcome::Refused) << track;
        ASSERT_EQ(run.ops.messages().size(), 1u);
        EXPECT_EQ(run.ops.messages()[0], "MIDI文件中没有第" + std::to_string(track) + "音轨");
        EXPECT_TRUE(run.outputFiles().empty());
    }
}

// Folder permission bits and the superuser: POSIX only.
#ifndef _WIN32
TEST(ChartStart, ExistingChartStaysWholeWhenTheFolderIsReadOnly) {
    if (::geteuid() == 0) GTEST_SKIP() << "the superuser writes into read-only folders";
    ChartRun run(twoNoteFile());
    writeFile(run.chartPath(), Bytes{'o', 'l', 'd'});
    std::filesystem::permissions(run.state.OutputFolder,
                                 std::filesystem::perms::owner_read | std::filesystem::perms::owner_exec);
    EXPECT_EQ(run.start(2), ConversionOutcome::Failed);
    std::filesystem::permissions(run.state.OutputFolder, std::filesystem::perms::owner_all);
    EXPECT_EQ(run.chart(), "old");
    EXPECT_EQ(run.outputFiles(), std::vector<std::string>{"song.bms"});
    ASSERT_EQ(run.ops.messages().size(), 1u);
    EXPECT_NE(run.ops.messages()[0].find("没有写入权限"), std::string::npos);
}
#endif

// The chart could be written, but its companion cannot. An old chart must then keep its content,
// and where there was none, no new one may stay behind.
TEST(ChartStart, ChartAndKeysoundMidiLandTogetherOrNotAtAll) {
    for (const bool hasOldChart : {true, false}) {
        ChartRun run(twoNoteFile());
        if (hasOldChart) writeFile(run.chartPath(), Bytes{'o', 'l', 'd'});
        // K-Midi.mid cannot be written: a folder holds its name.
        std::filesystem::create_directory(run.state.OutputFolder / "K-Midi.mid");
        EXPECT_EQ(run.start(2), ConversionOutcome::Failed);
        ASSERT_EQ(run.ops.messages().size(), 1u);
        const std::string& message = run.ops.messages()[0];
        EXPECT_EQ(message.rfind(
                      "无法写入 " + pathToUtf8(run.state.OutputFolder / "K-Midi.mid") + "：这是一个目录", 0),
                  0u)
            << message;
        if (hasOldChart) {
            EXPECT_EQ(run.chart(), "old");
            EXPECT_EQ(run.outputFiles(), (std::vector<std::string>{"K-Midi.mid", "song.bms"}));
        } else {
            // The one entry is the blocking folder itself; neither a chart nor a temporary file
            // remains.
            EXPECT_EQ(run.outputFiles(), std::vector<std::string>{"K-Midi.mid"});
        }
    }
}

TEST(ChartStart, NeverWritesOverTheFileBeingConverted) {
    struct Case {
        const char* name;
        std::string midiName;
        std::function<void(ChartRun&)> arrange;
    };
    const std::vector<Case> cases = {
        // A MIDI file named like the keysound MIDI, converted into its own folder.
        {"named K-Midi.mid", "K-Midi.mid", [](ChartRun& run) { run.state.OutputFolder = run.dir.path(); }},
        // The chart's name is a second name of the MIDI file.
        {"chart linked to it", "song.mid",
         [](ChartRun& run) { std::filesystem::create_hard_link(run.midiPath, run.chartPath()); }},
    };
    for (const auto& c : cases) {
        ChartRun run(twoNoteFile(), c.midiName);
        c.arrange(run);
        const std::string before = readText(run.midiPath);
        EXPECT_EQ(run.start(2), ConversionOutcome::Refused) << c.name;
        EXPECT_EQ(readText(run.midiPath), before) << c.name;
        ASSERT_EQ(run.ops.messages().size(), 1u) << c.name;
        EXPECT_NE(run.ops.messages()[0].find("就是正在转换的 MIDI 文件"), std::string::npos)
            << run.ops.messages()[0];
        EXPECT_TRUE(run.ops.isStartEnabled()) << c.name;
    }
}

// A second process through fork(): POSIX only.
#ifndef _WIN32
TEST(ChartStart, AFolderHeldByAnotherProcessIsNotWrittenInto) {
    ChartRun run(twoNoteFile());
    // A child process holds the output folder until the parent closes the pipe.
    int ready[2];
    int done[2];
    ASSERT_EQ(::pipe(ready), 0);
    ASSERT_EQ(::pipe(done), 0);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        ::close(done[1]);  // so that the parent's close ends the read below
        FolderLock lock;
        std::error_code error;
        const char held = lock.acquire(run.state.OutputFolder, error) ? 'y' : 'n';
        (void)!::write(ready[1], &held, 1);
        char ignored;
        (void)!::read(done[0], &ignored, 1);
        lock.release();
        ::_exit(0);
    }
    ::close(done[0]);
    char held = 0;
    ASSERT_EQ(::read(ready[0], &held, 1), 1);
    ASSERT_EQ(held, 'y');
    EXPECT_EQ(run.start(2), ConversionOutcome::Refused);
    ::close(done[1]);
    int status = 0;
    ::waitpid(child, &status, 0);
    ::close(ready[0]);
    ::close(ready[1]);
    ASSERT_EQ(run.ops.messages().size(), 1u);
    EXPECT_EQ(run.ops.messages()[0].rfind(
                  "输出目录 " + pathToUtf8(run.state.OutputFolder) + " 正被另一个转换使用", 0),
              0u)
        << run.ops.messages()[0];
    EXPECT_TRUE(run.outputFiles().empty());
    // Let go, the same folder takes the conversion.
    run.ops.clearMessages();
    EXPECT_EQ(run.start(2), ConversionOutcome::Converted);
    EXPECT_EQ(run.outputFiles(), (std::vector<std::string>{"K-Midi.mid", "song.bms"}));
}
#endif

TEST(ChartStart, AChartNameTooLongForTheFileSystemWritesNothing) {
    // A MIDI file of 252 characters without ".mid" makes a chart name of 256 bytes.
    ChartRun run(twoNoteFile(), std::string(252, 'n'));
    // The MIDI name itself fits, but ".bms" brings it to 252 + 4 = 256 bytes, one more than the
    // 255 that common file systems allow for a name.
    EXPECT_EQ(run.start(2), ConversionOutcome::Refused);
    ASSERT_EQ(run.ops.messages().size(), 1u);
    EXPECT_EQ(run.ops.messages()[0].rfind("谱面文件名 “" + std::string(252, 'n') + ".bms” 有 256 个字节", 0),
              0u)
        << run.ops.messages()[0];
    EXPECT_TRUE(run.outputFiles().empty());
}

// The exception starts in a callback deep inside the conversion. The Start must turn it into an
// outcome and a message, close the dialog and leave the old chart alone.
TEST(ChartStart, MemoryRunningOutIsReportedAndWritesNothing) {
    ChartRun run(twoNoteFile());
    writeFile(run.chartPath(), Bytes{'o', 'l', 'd'});
    // The allocation fails while the conversion walks the track.
    run.ops.setOnEvents([] { throw std::bad_alloc(); });
    EXPECT_EQ(run.start(2), ConversionOutcome::Failed);
    EXPECT_EQ(run.ops.messages(), std::vector<std::string>{kOutOfMemoryMessage});
    EXPECT_TRUE(run.ops.isStartEnabled());
    EXPECT_FALSE(run.ops.isConfigfrmShown());
    // No K-Midi.mid and no temporary file next to the old chart.
    EXPECT_EQ(run.outputFiles(), std::vector<std::string>{"song.bms"});
    EXPECT_EQ(run.chart(), "old");
}

TEST(ChartStart, KeysoundTooLongForKeysoundMidiWritesNothing) {
    // Division 1: 2,800,000 ticks scale to 268,800,000 ticks of K-Midi.mid, more than a delta holds.
    ChartRun run(midiFile({TrackBuilder().noteOn(0, 60, 100).noteOff(2800000, 60).end()}, 1));
    // A delta time has at most four bytes of seven bits, so 268435455 is its limit and 268800000
    // does not fit. The file has a single track, hence start(1).
    EXPECT_EQ(run.start(1), ConversionOutcome::Refused);
    EXPECT_TRUE(run.outputFiles().empty());
    ASSERT_EQ(run.ops.messages().size(), 1u);
    EXPECT_EQ(run.ops.messages()[0].rfind("K音 01 太长", 0), 0u) << run.ops.messages()[0];
}

TEST(ChartStart, KeysoundMidiPastTwoToThe31TicksWritesNothing) {
    // 214 keysounds of one tick at division 96, each after the largest gap: 215 gaps of 9999999
    // and 214 ticks of sound pass 2147483647; 213 keysounds stay below it.
    auto distinctNotes = [](int count) {
        TrackBuilder track;
        for (int i = 0; i < count; ++i) {
            const auto pitch = static_cast<uint8_t>(1 + i % 126);
            track.noteOn(0, pitch, static_cast<uint8_t>(1 + i / 126)).noteOff(1, pitch);
        }
        return midiFile({track.end()}, 96);
    };
    ChartRun fits(distinctNotes(213));
    fits.texts.gap = "9999999";
    ASSERT_EQ(fits.start(1), ConversionOutcome::Converted);
    ASSERT_EQ(fits.state.CutCount(), 213);
    EXPECT_EQ(fits.state.CutTable.back().startTick, 212 * 10000000);

    ChartRun tooLong(distinctNotes(214));
    tooLong.texts.gap = "9999999";
    writeFile(tooLong.chartPath(), Bytes{'o', 'l', 'd'});
    EXPECT_EQ(tooLong.start(1), ConversionOutcome::Refused);
    EXPECT_EQ(tooLong.chart(), "old");
    EXPECT_EQ(tooLong.outputFiles(), std::vector<std::string>{"song.bms"});
    ASSERT_EQ(tooLong.ops.messages().size(), 1u);
    // (2147483647 - 214) / 215 = 9988295: the largest gap that fits.
    EXPECT_NE(tooLong.ops.messages()[0].find("请把K音间空隙（现在是 9999999）改为 9988295 或更小"),
              std::string::npos)
        << tooLong.ops.messages()[0];
}
