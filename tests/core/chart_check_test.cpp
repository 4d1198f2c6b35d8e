// The chart check: a clean chart with keysounds found as players find them reports nothing;
// each hand-made fault is reported once, with its rule and its line.

#include <gtest/gtest.h>

#include <functional>

#include "chart/BmsChart.h"
#include "chart/ChartCheck.h"
#include "midi/FileIo.h"
#include "support/MidiBuilder.h"
#include "support/WavBuilder.h"

using namespace sorivanta;
using namespace sorivanta::test;

namespace {

// One Ogg page holding one packet; the check reads only the page header and the packet's start.
WavBytes oggPage(uint64_t granule, const std::string& packet) {
    WavBytes page = {'O', 'g', 'g', 'S', 0, 0};
    appendLe(page, granule, 8);
    appendLe(page, 1, 4);  // stream serial number
    appendLe(page, 0, 8);  // page sequence number and checksum
    page.push_back(1);     // one segment
    page.push_back(static_cast<uint8_t>(packet.size()));
    page.insert(page.end(), packet.begin(), packet.end());
    return page;
}

WavBytes oggFile(const std::string& idPacket, uint64_t lastGranule) {
    WavBytes file = oggPage(0, idPacket);
    const WavBytes last = oggPage(lastGranule, std::string(8, 'x'));
    file.insert(file.end(), last.begin(), last.end());
    return file;
}

// An Ogg Vorbis file at 44100 Hz whose last page ends at the given second.
WavBytes oggVorbis(double seconds) {
    std::string id = "\x01vorbis";
    id += std::string("\0\0\0\0\x01", 5);  // version, one channel
    id += std::string("\x44\xAC\0\0", 4);  // 44100
    id += std::string(14, '\0');
    return oggFile(id, static_cast<uint64_t>(seconds * 44100));
}

// An Ogg Opus file (48 kHz) that skips 312 samples at its start.
WavBytes oggOpus(double seconds) {
    const std::string id = std::string("OpusHead\x01\x01\x38\x01", 12) + std::string(7, '\0');
    return oggFile(id, static_cast<uint64_t>(seconds * 48000) + 312);
}

// Mono 8-bit WAV at 1000 frames a second, so a second costs a kilobyte.
WavBytes wavOfFrames(size_t frameCount) {
    WavFixtureFormat format;
    format.channels = 1;
    format.sampleRate = 1000;
    format.bits = 8;
    return canonicalWav(format, frames(format, frameCount, 0.25));
}

void put(const std::filesystem::path& path, const WavBytes& bytes) {
    std::filesystem::create_directories(path.parent_path());
    writeFile(path, Bytes(bytes.begin(), bytes.end()));
}

// 14 lines that players read without trouble: keysounds found without regard to case and under
// the other extension, stacked background sounds, a long note over a measure line, an #LNOBJ end,
// and a keysound of exactly 60 s.
const std::string kCleanChart =
    "#PLAYER 1\r\n"
    "#TITLE Clean\r\n"
    "#BPM 120\r\n"
    "#WAV01 kick.wav\r\n"
    "#WAV02 Snare.OGG\r\n"
    "#WAV03 sub\\hat.ogg\r\n"
    "#WAVZZ minute.wav\r\n"
    "#LNOBJ ZZ\r\n"
    "#00111:0102\r\n"
    "#00101:0101\r\n"
    "#00101:01\r\n"
    "#00155:0300\r\n"
    "#00255:03\r\n"
    "#00112:01ZZ\r\n";

struct CheckFolder {
    TempDir dir{"sorivanta-check"};

    CheckFolder() {
        put(dir.path() / "kick.wav", wavOfFrames(100));
        put(dir.path() / "snare.ogg", oggVorbis(1.5));
        put(dir.path() / "sub" / "hat.wav", wavOfFrames(50));
        put(dir.path() / "minute.wav", wavOfFrames(60000));
        put(dir.path() / "over.wav", wavOfFrames(60001));
        put(dir.path() / "over.ogg", oggVorbis(61));
        put(dir.path() / "opus.ogg", oggOpus(60));
        put(dir.path() / "over.opus", oggOpus(60.01));
        writeFile(dir.path() / "junk.wav", Bytes{'n', 'o', 't', ' ', 'a', ' ', 'w', 'a', 'v'});
    }
    ChartCheckReport check(const std::string& text) const {
        return checkBmsChart(readBmsChart(text), dir.path());
    }
};

}  // namespace

TEST(ChartCheck, CleanChartReportsNothing) {
    const CheckFolder folder;
    const ChartCheckReport report = folder.check(kCleanChart);
    for (const auto& fault : report.faults)
        ADD_FAILURE() << fault.rule << " " << fault.line << " " << fault.message;
    EXPECT_TRUE(report.notes.empty());
    // A preview clip found as a keysound is, and an Opus keysound of exactly 60 s.
    const ChartCheckReport more = folder.check(kCleanChart + "#PREVIEW SNARE.ogg\r\n#WAV04 opus.ogg\r\n");
    EXPECT_TRUE(more.faults.empty()) << more.faults.front().message;
    EXPECT_TRUE(more.notes.empty());
#ifdef _WIN32
    // The file system itself folds the case of folders and files; the name found opens the file.
    const auto foldedFolder = findKeysoundFile(folder.dir.path(), "SUB/Hat.Ogg");
    ASSERT_TRUE(foldedFolder.has_value());
    EXPECT_TRUE(std::filesystem::equivalent(*foldedFolder, folder.dir.path() / "sub" / "hat.wav"));
#else
    EXPECT_EQ(findKeysoundFile(folder.dir.path(), "SUB/Hat.Ogg"), std::nullopt);  // folders keep their case
    EXPECT_EQ(findKeysoundFile(folder.dir.path(), "sub/HAT.OGG"), folder.dir.path() / "sub" / "hat.wav");
#endif
    put(folder.dir.path() / pathFromUtf8("鼓.wav"), wavOfFrames(10));
    EXPECT_EQ(findKeysoundFile(folder.dir.path(), "鼓.OGG"), folder.dir.path() / pathFromUtf8("鼓.wav"));
}

// Keysounds over 40 MiB together load slowly in some players: a note that says so, no fault.
TEST(ChartCheck, KeysoundsOver40MBAreANoteNotAFault) {
    const CheckFolder folder;
    // 16 channels of 32 bits at 192 kHz: 40 MiB last under 4 s. The file is sparse.
    WavFixtureFormat format{1, 16, 192000, 32};
    put(folder.dir.path() / "big.wav", canonicalWav(format, {}));
    std::error_code error;
    std::filesystem::resize_file(folder.dir.path() / "big.wav", kLargestKeysoundTotalBytes, error);
    ASSERT_FALSE(error) << error.message();
    const ChartCheckReport report = folder.check(kCleanChart + "#WAV04 big.wav\r\n");
    EXPECT_TRUE(report.faults.empty()) << report.faults.front().message;
    ASSERT_EQ(report.notes.size(), 1u);
    EXPECT_NE(report.notes[0].find("超过 40 MB"), std::string::npos) << report.notes[0];
}

// Each case changes the clean chart (a line added as line 15, or a header line left out) and
// expects exactly one fault.
struct FaultCase {
    const char* name;
    std::string addedLine;
    std::string droppedHeader;
    std::string rule;
    int32_t line;
    std::function<void(const std::filesystem::path&)> prepare = {};
};

class ChartCheckFaults : public testing::TestWithParam<FaultCase> {};

TEST_P(ChartCheckFaults, ReportedOnceOnItsLine) {
    const FaultCase& c = GetParam();
    const CheckFolder folder;
    if (c.prepare) c.prepare(folder.dir.path());
    std::string text = kCleanChart + c.addedLine;
    if (!c.droppedHeader.empty()) text.erase(text.find(c.droppedHeader), c.droppedHeader.size());
    const ChartCheckReport report = folder.check(text);
    ASSERT_EQ(report.faults.size(), 1u) << (report.faults.empty() ? "" : report.faults[1].message);
    EXPECT_EQ(report.faults[0].rule, c.rule) << report.faults[0].message;
    EXPECT_EQ(report.faults[0].line, c.line) << report.faults[0].message;
    EXPECT_FALSE(report.faults[0].message.empty());
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ChartCheckFaults,
    testing::Values(
        FaultCase{"MissingFile", "#WAV04 gone.ogg\r\n", "", "missing-keysound", 15},
        FaultCase{"NoFallbackForOtherExtensions", "#WAV04 kick.mp3\r\n", "", "missing-keysound", 15},
        FaultCase{"UnreadableFile", "#WAV04 junk.wav\r\n", "", "unreadable-keysound", 15},
        FaultCase{"WavJustOverAMinute", "#WAV04 over.wav\r\n", "", "long-keysound", 15},
        FaultCase{"OggOverAMinute", "#WAV04 over.ogg\r\n", "", "long-keysound", 15},
        FaultCase{"OpusOverAMinute", "#WAV04 over.opus\r\n", "", "long-keysound", 15},
        FaultCase{"MissingPreview", "#PREVIEW preview.ogg\r\n", "", "missing-preview", 15},
        FaultCase{"UnreadablePreview", "#PREVIEW junk.wav\r\n", "", "unreadable-preview", 15},
        FaultCase{"KeysoundDefinedTwice", "#WAV01 minute.wav\r\n", "", "doubled-definition", 15},
        FaultCase{"CodeOutsideBase", "#00113:[0\r\n", "", "code-outside-base", 15},
        FaultCase{"DoubledSlotAtAnotherResolution", "#00111:00000300\r\n", "", "doubled-slot", 15},
        FaultCase{"LongNoteWithoutEnd", "#00352:01\r\n", "", "unpaired-long-note", 15},
        FaultCase{"NoteAtALongNotesEnd", "#00215:01\r\n", "", "note-in-long-note", 15},
        FaultCase{"NoteInALongNote", "#00115:0001\r\n", "", "note-in-long-note", 15},
        FaultCase{"LnObjWithoutStart", "#00313:ZZ\r\n", "", "unpaired-long-note", 15},
        FaultCase{"UndefinedKeysound", "#00314:05\r\n", "", "undefined-keysound", 15},
        FaultCase{"MeasurePast999", "#100011:00\r\n", "", "measure-past-999", 15},
        FaultCase{"UnreadableLine", "#0x011:01\r\n", "", "bad-line", 15},
        // Under #BASE 62 "zz" is a code of its own, which base-36 readers take for "ZZ".
        FaultCase{"CodesThatDifferOnlyInCase", "#BASE 62\r\n#WAVzz kick.wav\r\n", "", "case-only-codes", 16},
        FaultCase{"KeysoundOutsideTheFolder", "#WAV04 ../kick.wav\r\n", "", "keysound-outside-folder", 15},
        FaultCase{"KeysoundByAnAbsolutePath", "#WAV04 /tmp/kick.wav\r\n", "", "keysound-outside-folder", 15},
        FaultCase{"TempoPastEveryFrame", "#BPM 1e308\r\n", "", "unplayable-tempo", 15},
        FaultCase{"TempoThatNeverMoves", "#BPM01 1e-300\r\n", "", "unplayable-tempo", 15},
        FaultCase{"StopThatNeverEnds", "#STOP01 1e308\r\n", "", "unplayable-stop", 15},
        FaultCase{"IfWithoutEndIf", "#IF 1\r\n", "", "bad-line", 15},
        FaultCase{"NoPlayer", "", "#PLAYER 1\r\n", "missing-header", 0},
        FaultCase{"NoTitle", "", "#TITLE Clean\r\n", "missing-header", 0},
        FaultCase{"NoBpm", "", "#BPM 120\r\n", "missing-header", 0}),
    [](const testing::TestParamInfo<FaultCase>& param) { return param.param.name; });

// A file that is no chart text says what it is first, instead of only the headers it lacks.
TEST(ChartCheck, TextThatIsNoChartSaysWhatItIs) {
    std::string utf16 = "\xFF\xFE";
    for (const char c : kCleanChart) utf16 += std::string{c, '\0'};
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"", "这个文件是空文件"},
        {utf16, "这个文件是 UTF-16 编码的文本"},
        {utf16.substr(2), "这个文件是 UTF-16 编码的文本"},
        {"MThd\x00\x00\x00\x06 no command here\r\n", "这个文件不是BMS谱面"},
    };
    const CheckFolder folder;
    for (const auto& [text, says] : cases) {
        const ChartCheckReport report = folder.check(text);
        ASSERT_FALSE(report.faults.empty());
        EXPECT_EQ(report.faults[0].rule, "not-chart-text");
        EXPECT_EQ(report.faults[0].message.rfind(says, 0), 0u) << report.faults[0].message;
    }
    EXPECT_TRUE(readBmsChart(kCleanChart).textProblem.empty());
    EXPECT_TRUE(readBmsChart("  #TITLE indented\n").textProblem.empty());
}

TEST(ChartCheck, EachLineThatMeetsAnotherIsOneFault) {
    const CheckFolder folder;
    // Line 15 doubles both objects of line 9; line 16 meets lines 9 and 15 in one slot.
    const ChartCheckReport report = folder.check(kCleanChart + "#00111:0102\r\n#00111:0300\r\n");
    std::vector<std::pair<std::string, int32_t>> found;
    for (const auto& fault : report.faults) found.emplace_back(fault.rule, fault.line);
    const std::vector<std::pair<std::string, int32_t>> expected = {
        {"doubled-slot", 15}, {"doubled-slot", 16}, {"doubled-slot", 16}};
    EXPECT_EQ(found, expected);
    EXPECT_NE(report.faults[0].message.find("（共2处）"), std::string::npos) << report.faults[0].message;
}

// Long notes pair in time order, whatever order the chart's lines come in: across measures and
// between lines of one measure. The start left without an end is the last one in time.
TEST(ChartCheck, LongNotesPairInTimeOrderNotFileOrder) {
    const std::string head = "#PLAYER 1\r\n#TITLE Order\r\n#BPM 120\r\n#WAV01 kick.wav\r\n";
    const std::vector<std::pair<std::string, int32_t>> cases = {
        {"#00251:01\r\n#00151:01\r\n#00051:01\r\n", 5},        // measures 2, 1, 0
        {"#00151:000001\r\n#00151:01\r\n#00151:0001\r\n", 5},  // 2/3, 0 and 1/2 of one measure
        {"#00051:01\r\n#00151:0001\r\n#00151:01\r\n#00251:00000001\r\n#00251:01\r\n", 8},
    };
    const CheckFolder folder;
    for (const auto& [body, line] : cases) {
        const ChartCheckReport report = folder.check(head + body);
        ASSERT_EQ(report.faults.size(), 1u) << body;
        EXPECT_EQ(report.faults[0].rule, "unpaired-long-note") << body;
        EXPECT_EQ(report.faults[0].line, line) << body;
    }
}
