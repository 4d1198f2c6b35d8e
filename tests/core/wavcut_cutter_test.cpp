// The WAV cutter end to end: output bytes against the byte arithmetic of the cut, the layouts
// of real-world files, names, progress, refusals, stops and where the recording starts.

#include <gtest/gtest.h>

#include <cmath>
#include <functional>

#include "song/MIDIREAD.h"
#include "keysound/WavCutter.h"
#include "midi/FileIo.h"
#include "support/MidiBuilder.h"
#include "support/WavBuilder.h"
#include "ui/headless/HeadlessWindowOps.h"

using namespace sorivanta;
using namespace sorivanta::test;

namespace fs = std::filesystem;

namespace {

// A keysound of the conversion: its table entry and, in ticks of K-Midi.mid, its scaled length.
struct Keysound {
    uint8_t pitch;
    int32_t length;  // ticks of the converted file
    uint8_t velocity;
    // The note's own length. setKeysounds adds one gap to it to get the cut length, so the note
    // ends a gap before its cut does.
    int32_t scaledTicks;
};

// Reads the whole file through readText and turns each char into a byte, so files can be compared
// byte for byte with built WAVs.
WavBytes readBytesOf(const fs::path& path) {
    const std::string text = readText(path);
    return WavBytes(text.begin(), text.end());
}

void writeBytes(const fs::path& path, const WavBytes& bytes) {
    writeFile(path, Bytes(bytes.begin(), bytes.end()));
}

// Gives every test an existing output folder and a 120 BPM state: one tick lasts 500000 / 1000000
// / 96 s, about 5.21 ms. The tables start empty, so a test calls setKeysounds before it cuts,
// unless it is about having no conversion.
class CutterTest : public testing::Test {
  protected:
    CutterTest() {
        // The folder has to exist before a cut: with a missing one the cutter stops with a
        // message, as a test further down checks.
        fs::create_directories(out());
        state.OutputFolder = out();
        state.Division = 96;
        state.CurrentTempo = 500000;
        // The measure length of the source file is used for the names; Division and CurrentTempo
        // turn the table's ticks into time.
        state.SourceTicksPerMeasure = 1920;
        state.keysoundPrefix = "A";
    }

    fs::path out() const { return m_dir.path() / "out"; }
    // The recording lies beside the output folder, not in it, so folderNames(out()) counts nothing
    // but what the cutter wrote.
    fs::path wavPath() const { return m_dir.path() / "render.wav"; }

    // The CutTable as K-Midi.mid gives it: each keysound after the gap, each length its own
    // plus one gap; FirstNoteTick is the gap.
    void setKeysounds(const std::vector<Keysound>& keysounds, int32_t gapTicks) {
        // Both tables are emptied first, so a test can call this again for each of its cases.
        state.KeysoundTable.clear();
        state.CutTable.clear();
        // Start ticks count from the first note, not from tick 0 of the converted file. With
        // kFourKeysounds and a gap of 6 the cut lengths are 7, 12, 16 and 9, so the starts are 0,
        // 7, 19 and 35.
        int32_t tick = 0;
        for (const Keysound& k : keysounds) {
            KeysoundEntry entry;
            entry.pitch = k.pitch;
            entry.length = k.length;
            entry.velocity = k.velocity;
            state.KeysoundTable.push_back(entry);
            KeysoundEntry cut;
            cut.pitch = k.pitch;
            cut.startTick = tick;
            cut.length = k.scaledTicks + gapTicks;
            state.CutTable.push_back(cut);
            // The next cut starts where this one ends, so the cuts cover the recording without a
            // hole or an overlap.
            tick += cut.length;
        }
        // This is the length of the lead-in: a recording that starts at tick 0 has this many ticks
        // of silence before the first cut.
        state.FirstNoteTick = gapTicks;
    }

    // Uses the same order of operations as TicksToSeconds, product first. Another order can change
    // the last bit of the result, and with it the rounded byte position the tests expect.
    double seconds(int64_t ticks) const {
        return static_cast<double>(ticks) * state.CurrentTempo / 1000000.0 / state.Division;
    }

    // Writes the bytes to wavPath(), replacing the recording of an earlier call, and cuts that
    // file. Tests where the recording lies elsewhere or must be absent call cutRenderedWav
    // themselves.
    CutReport cut(const WavBytes& wav, const CutOptions& options = {}) {
        writeBytes(wavPath(), wav);
        return cutRenderedWav(state, ops, wavPath(), options);
    }

    // The keysound number is 1-based, as in cutFileName, while CutTable is indexed from 0. The
    // name comes from the current state, so the prefix and tables must still be those of the cut.
    WavBytes outFile(int32_t keysound) const {
        return readBytesOf(out() / pathFromUtf8(cutFileName(state, keysound)));
    }

    MIDIREAD state;
    HeadlessWindowOps ops;

  private:
    TempDir m_dir{"wavcut"};
};

// What one cut must hold: the source's bytes through the "data" tag at q, the sizes patched,
// then the frames from the cut's start, silence past the sound's end and a pad byte after an
// odd count.
WavBytes expectedCut(const WavBytes& source, size_t q, size_t dataEnd, double bytesPerSecond,
                     int64_t frameBytes, double startSeconds, double endSeconds, uint8_t silence = 0,
                     int64_t factOffset = -1) {
    // nearbyint rounds halves to even in the default rounding mode, so 34912.5 becomes 34912 and
    // not 34913.
    const auto a = static_cast<int64_t>(std::nearbyint(startSeconds * bytesPerSecond));
    const auto c = static_cast<int64_t>(std::nearbyint(endSeconds * bytesPerSecond));
    // Start and end are each rounded down to a whole frame, rather than the length. The end of one
    // cut is then the start of the next, and no frame is lost or doubled between them.
    const int64_t first = a - a % frameBytes;
    const int64_t n = c - c % frameBytes - first;
    // Everything before the sound is kept as it is, including the chunks between "fmt " and
    // "data"; the copy stops after the tag because the data size is written anew.
    WavBytes out(source.begin(), source.begin() + static_cast<std::ptrdiff_t>(q + 4));
    const int64_t pad = n % 2;
    // The RIFF size is the file size less 8. The file holds q + 8 header bytes, n sound bytes and
    // the pad, which leaves n + q + pad, stored little-endian at offset 4.
    for (int i = 0; i < 4; ++i)
        out[4 + static_cast<size_t>(i)] =
            static_cast<uint8_t>((n + static_cast<int64_t>(q) + pad) >> (8 * i));
    if (factOffset >= 0) {
        // The fact chunk holds the number of frames of the sound, so it must follow the cut's
        // length as well: n / frameBytes.
        for (int i = 0; i < 4; ++i)
            out[static_cast<size_t>(factOffset + i)] = static_cast<uint8_t>((n / frameBytes) >> (8 * i));
    }
    // The data size leaves out the pad byte, although the RIFF size counts it.
    appendLe(out, static_cast<uint64_t>(n), 4);
    for (int64_t k = 0; k < n; ++k) {
        const size_t at = q + 8 + static_cast<size_t>(first + k);
        // dataEnd is the end of the sound, not of the file, so a chunk that follows the sound must
        // come out as silence and not as samples.
        out.push_back(at < dataEnd ? source[at] : silence);
    }
    if (pad != 0) out.push_back(0);
    return out;
}

// The 1-based position of the first "data" among positions 33 to 100, as a search of the raw
// bytes finds it; 0 when none.
size_t searchedDataPosition(const WavBytes& source) {
    // p is 1-based, so the four bytes compared begin at index p - 1; the second condition keeps
    // them inside a short source.
    for (size_t p = 33; p <= 100 && p + 3 <= source.size(); ++p) {
        if (std::equal(source.begin() + static_cast<std::ptrdiff_t>(p - 1),
                       source.begin() + static_cast<std::ptrdiff_t>(p + 3), "data")) {
            return p;
        }
    }
    return 0;
}

// With a gap of 6 the notes themselves end at ticks 1, 13, 29 and 38. A recording that ends
// between two of these leaves the later keysounds uncut.
const std::vector<Keysound> kFourKeysounds = {
    {60, 480, 100, 1},  // 918.75 bytes a tick at 120 BPM: starts fall between frames
    {62, 240, 90, 6},
    {64, 720, 80, 10},
    {60, 15, 100, 3},
};
constexpr int32_t kGapTicks = 6;  // cuts start at ticks 0, 7, 19, 35 and end at 44

// One source layout and what its cuts must look like. The offsets are written out by hand rather
// than computed, so they check the chunk walk independently of the builders.
struct LayoutCase {
    const char* name;
    std::function<WavBytes(const WavBytes& sound)> build;
    WavFixtureFormat format;
    // Where a twin is given this is the offset in the twin, since expectedCut reads its header and
    // sound from there.
    size_t q;           // offset of the real "data" tag
    bool isSearchable;  // a search of positions 33 to 100 finds the same tag
    size_t soundBytes;  // bytes of sound the recording holds
    // Offset of the fact chunk's frame count, which is rewritten for each cut; -1 when the layout
    // has no such chunk.
    int64_t factOffset = -1;
    size_t pastEnd = 0;  // last keysounds whose note the recording ends before: not cut
    // The RIFF file whose cuts the source's cuts equal byte for byte; empty: the source itself.
    std::function<WavBytes(const WavBytes& sound)> twin = nullptr;
};

// Lets GoogleTest print the case's name in a failure instead of a dump of the struct's bytes.
void PrintTo(const LayoutCase& c, std::ostream* os) {
    *os << c.name;
}

class CutLayoutTest : public CutterTest, public testing::WithParamInterface<LayoutCase> {};

// Cuts one recording and compares each output file with expectedCut, which works out the bytes
// from the hand-written offset and the ticks. Keysounds past the end must be missing from the
// report and the folder, and must cause exactly one message.
TEST_P(CutLayoutTest, EveryCutHoldsItsBytes) {
    const LayoutCase& c = GetParam();
    setKeysounds(kFourKeysounds, kGapTicks);
    const WavBytes sound = patternBytes(c.soundBytes);
    const WavBytes source = c.build(sound);
    if (c.isSearchable) {
        // The search gives a 1-based position and q is a 0-based offset, hence the 1.
        EXPECT_EQ(searchedDataPosition(source), c.q + 1);
    }
    const CutReport report = cut(source);
    const size_t cutCount = kFourKeysounds.size() - c.pastEnd;
    // The first message, if there is one, is added to the failure text so that an unexpected
    // refusal explains itself.
    EXPECT_EQ(report.isComplete, c.pastEnd == 0) << (ops.messages().empty() ? "" : ops.messages().front());
    EXPECT_EQ(report.pastEndCount, static_cast<int32_t>(c.pastEnd));
    EXPECT_EQ(ops.messages().size(), c.pastEnd == 0 ? 0u : 1u);
    EXPECT_EQ(report.alignmentUsed, CutAlignment::FirstNote);
    // An ASSERT, because the loop below reads one output file for each expected cut.
    ASSERT_EQ(report.files.size(), cutCount);
    // Wave64 and RF64 sources come out as plain RIFF, so their own header bytes cannot serve as
    // the reference; the twin's can.
    const WavBytes reference = c.twin ? c.twin(sound) : source;
    const WavFixtureFormat& format = c.format;
    // PCM of 8 bits or fewer is unsigned with its middle at 0x80; wider PCM is signed and, like
    // float, is silent at zero.
    const uint8_t silence = format.tag == 1 && format.bits <= 8 ? 0x80 : 0x00;
    for (int32_t i = 1; i <= static_cast<int32_t>(cutCount); ++i) {
        const KeysoundEntry& entry = state.CutTable[static_cast<size_t>(i - 1)];
        // The sound begins 8 bytes after q, past the tag and the size. The end is the start of the
        // next cut, so it includes the gap after the note.
        const WavBytes expected = expectedCut(reference, c.q, c.q + 8 + c.soundBytes, format.bytesPerSecond(),
                                              format.frameBytes(), seconds(entry.startTick),
                                              seconds(entry.startTick + entry.length), silence, c.factOffset);
        const WavBytes actual = outFile(i);
        EXPECT_EQ(actual, expected) << "keysound " << i;
        EXPECT_EQ(readLe32(actual, 4), actual.size() - 8);
    }
    EXPECT_EQ(folderNames(out()).size(), cutCount);  // no temporary file left
}

// An RF64 file's cuts are plain RIFF: the same bytes with "RIFF" and the ds64 chunk as "JUNK".
WavBytes riffTwinOfRf64(WavBytes bytes) {
    // Only the two tags change. The body of the ds64 chunk stays as it is, and the placeholder
    // size at offset 4 does not matter because expectedCut overwrites it.
    std::copy_n("RIFF", 4, bytes.begin());
    std::copy_n("JUNK", 4, bytes.begin() + 12);
    return bytes;
}

WavBytes withTrailingList(WavBytes bytes) {
    // The length 16 is given because the literal holds zero bytes; without it the string would end
    // after the first size byte.
    for (const char ch : std::string("LIST\x08\0\0\0INFOISFT", 16)) bytes.push_back(static_cast<uint8_t>(ch));
    return bytes;
}

// The default format is 16-bit stereo at 44100 Hz: 4 bytes a frame and 176400 bytes a second.
const WavFixtureFormat kCd{};
const WavFixtureFormat kMono24At48k{1, 1, 48000, 24, false};
const WavFixtureFormat kStereo16At48k{1, 2, 48000, 16, false};
// The extensible format chunk has a 40-byte body instead of 16, which moves "data" from offset 36
// to 60.
const WavFixtureFormat kExtensible24{1, 2, 48000, 24, true};
// Tag 3 is IEEE float, whose header here also carries a fact chunk.
const WavFixtureFormat kFloat32{3, 2, 44100, 32, false};
const WavFixtureFormat kMono8{1, 1, 22050, 8, false};
// The last cut ends at tick 44, which is byte 40425 at 918.75 bytes a tick; these 40836 bytes
// reach past it, so no cut needs silence added.
constexpr size_t kCdBytes = 44 * 919 + 400;  // past the last cut's end

INSTANTIATE_TEST_SUITE_P(
    Layouts, CutLayoutTest,
    testing::Values(
        LayoutCase{"Canonical44ByteHeader", [](const WavBytes& s) { return canonicalWav(kCd, s); }, kCd, 36,
                   true, kCdBytes},
        LayoutCase{"ExtraChunkAtPosition61",
                   [](const WavBytes& s) {
                       // The extra chunk takes 8 + 16 bytes after offset 36, which puts "data" at
                       // offset 60, or position 61.
                       return WavBuilder().fmt(kCd).chunk("fake", WavBytes(16, 7)).data(s).bytes();
                   },
                   kCd, 60, true, kCdBytes},
        LayoutCase{"JunkPushesDataPast100",
                   [](const WavBytes& s) {
                       // 12 bytes of RIFF header, 100 of JUNK and 24 of format put "data" at 136,
                       // out of reach of a search that ends at position 100.
                       return WavBuilder().chunk("JUNK", WavBytes(92)).fmt(kCd).data(s).bytes();
                   },
                   kCd, 136, false, kCdBytes},
        LayoutCase{"BextBeforeData",
                   [](const WavBytes& s) {
                       // 36 + 8 + 602 = 646. The chunk is filled with spaces, so nothing in it can
                       // pass for a tag.
                       return WavBuilder().fmt(kCd).chunk("bext", WavBytes(602, 0x20)).data(s).bytes();
                   },
                   kCd, 646, false, kCdBytes},
        LayoutCase{"DataBytesInsideList",
                   [](const WavBytes& s) {
                       // The comment text inside the list spells "data" and a size at offset 56,
                       // so a raw search stops at position 57. The real tag is at 36 + 8 + 24 =
                       // 68, and only a walk by chunk sizes gets there.
                       const std::string list("INFOICMT\x0C\0\0\0data\x10\0\0\0abcd", 24);
                       return WavBuilder()
                           .fmt(kCd)
                           .chunk("LIST", WavBytes(list.begin(), list.end()))
                           .data(s)
                           .bytes();
                   },
                   kCd, 68, false, kCdBytes},
        LayoutCase{"SourceEndsEarly", [](const WavBytes& s) { return canonicalWav(kCd, s); }, kCd, 36, true,
                   20 * 919 + 2, -1, 2},
        LayoutCase{"ChunkAfterDataIsNotCopiedAsSound",
                   [](const WavBytes& s) { return withTrailingList(canonicalWav(kCd, s)); }, kCd, 36, true,
                   30 * 919, -1, 1},
        LayoutCase{"Mono24BitAt48k", [](const WavBytes& s) { return canonicalWav(kMono24At48k, s); },
                   kMono24At48k, 36, true, 44 * 750},
        LayoutCase{"Stereo16BitAt48k", [](const WavBytes& s) { return canonicalWav(kStereo16At48k, s); },
                   kStereo16At48k, 36, true, 44 * 1000},
        LayoutCase{"Extensible24Bit", [](const WavBytes& s) { return canonicalWav(kExtensible24, s); },
                   kExtensible24, 60, true, 44 * 1500},
        LayoutCase{"Float32WithFact",
                   [](const WavBytes& s) {
                       // The fact chunk starts at 36, so its count is at 44 and "data" at 48.
                       return WavBuilder().fmt(kFloat32).chunk("fact", {0, 0, 0, 0}).data(s).bytes();
                   },
                   kFloat32, 48, true, 44 * 1838, 44},
        LayoutCase{"Mono8BitEndsEarly", [](const WavBytes& s) { return canonicalWav(kMono8, s); }, kMono8, 36,
                   true, 10 * 115, -1, 3},
        LayoutCase{
            "Rf64",
            [](const WavBytes& s) { return rf64Bytes(WavBuilder().fmt(kCd).data(s, 0xFFFFFFFFu), s.size()); },
            kCd, 72, true, kCdBytes, -1, 0,
            [](const WavBytes& s) {
                // The data size of 0xFFFFFFFF says that the real size is in the ds64 chunk. That
                // chunk takes 36 bytes after the 12-byte header, so "data" moves from 36 to 72.
                return riffTwinOfRf64(rf64Bytes(WavBuilder().fmt(kCd).data(s, 0xFFFFFFFFu), s.size()));
            }},
        LayoutCase{"Rf64FloatWithFactAndList",
                   [](const WavBytes& s) {
                       // The format chunk ends at 72, so the fact count is at 80; the list's 8 +
                       // 10 bytes follow from 84 and "data" lands at 102, just beyond the search.
                       return rf64Bytes(WavBuilder()
                                            .fmt(kFloat32)
                                            .chunk("fact", {0, 0, 0, 0})
                                            .chunk("LIST", WavBytes(10, 3))
                                            .data(s, 0xFFFFFFFFu),
                                        s.size());
                   },
                   kFloat32, 102, false, 44 * 1838, 80, 0,
                   [](const WavBytes& s) {
                       // Built exactly like the source, so that only the two changed tags differ
                       // and the fact and LIST chunks are seen to survive the cut.
                       return riffTwinOfRf64(rf64Bytes(WavBuilder()
                                                           .fmt(kFloat32)
                                                           .chunk("fact", {0, 0, 0, 0})
                                                           .chunk("LIST", WavBytes(10, 3))
                                                           .data(s, 0xFFFFFFFFu),
                                                       s.size()));
                   }},
        LayoutCase{"Wave64", [](const WavBytes& s) { return Wave64Builder().fmt(kCd).data(s).bytes(); }, kCd,
                   36, false, kCdBytes, -1, 0, [](const WavBytes& s) { return canonicalWav(kCd, s); }},
        LayoutCase{
            "Wave64Extensible24EndsEarly",
            [](const WavBytes& s) {
                // An odd-sized chunk before the format tests the step over Wave64 padding. The
                // twin has no such chunk, so the cuts must carry just the format and the sound.
                return Wave64Builder().chunk("levl", WavBytes(5, 1)).fmt(kExtensible24).data(s).bytes();
            },
            kExtensible24, 60, false, 20 * 1500, -1, 2,
            [](const WavBytes& s) { return canonicalWav(kExtensible24, s); }}),
    [](const auto& caseInfo) { return std::string(caseInfo.param.name); });

TEST_F(CutterTest, CanonicalFileMatchesASearchForDataAndTheFixedCdRate) {
    // The usual render: a search for "data" from position 33 and 176400 bytes a second give
    // the same bytes as the chunk walk and the format chunk.
    setKeysounds(kFourKeysounds, kGapTicks);
    const WavBytes source = canonicalWav(kCd, patternBytes(kCdBytes));
    ASSERT_TRUE(cut(source).isComplete);
    const size_t p = searchedDataPosition(source);
    // The canonical header has "data" at offset 36, hence position 37; the expected bytes below
    // are built from this found position rather than from a known one.
    ASSERT_EQ(p, 37u);
    for (int32_t i = 1; i <= state.KeysoundCount(); ++i) {
        const KeysoundEntry& entry = state.CutTable[static_cast<size_t>(i - 1)];
        const WavBytes actual = outFile(i);
        // Nothing follows the sound in this source, so the end of the file is also the end of the
        // data.
        EXPECT_EQ(actual, expectedCut(source, p - 1, source.size(), 176400, 4, seconds(entry.startTick),
                                      seconds(entry.startTick + entry.length)));
        EXPECT_EQ(std::string(actual.begin() + 36, actual.begin() + 40), "data");
        // Holds without a pad term because 4-byte frames make each cut's size even.
        EXPECT_EQ(readLe32(actual, 4), readLe32(actual, 40) + 36);
    }
    // Keysound 2 runs from tick 7 (6431.25 bytes, down to frame 6428) to tick 19 (17456.25).
    EXPECT_EQ(readLe32(outFile(2), 40), 17456u - 6428u);
}

TEST_F(CutterTest, TicksToSecondsMultipliesFirst) {
    state.CurrentTempo = 600000;  // 100 BPM
    state.Division = 96;
    // At 100 BPM the order of the operations shows in the last bit of some positions, and a
    // cut position can follow it; the product comes first.
    int32_t differing = 0;
    // A single tick value might give the same double either way, so many are compared, with exact
    // equality and not a tolerance.
    for (int32_t ticks = 0; ticks < 2000; ++ticks) {
        const double seconds = TicksToSeconds(state, ticks);
        EXPECT_EQ(seconds, ticks * 600000.0 / 1000000.0 / 96) << ticks;
        if (seconds != ticks * (600000.0 / 1000000.0 / 96)) ++differing;
    }
    // Proves that the two orders really differ in this range; otherwise the exact comparison above
    // could not tell them apart.
    EXPECT_GT(differing, 0);
    EXPECT_DOUBLE_EQ(TicksToSeconds(state, 96), 0.6);
}

// The middle number is length * 192 / ticksPerMeasure, so 480 ticks of a 1920-tick measure give 48
// and 100 of 384 give 50. Halves go to the even neighbour, below zero too: -15 ticks are -1.5 and
// give -2.
TEST_F(CutterTest, NamesCarryTheConversionsPrefixAndLengthIn192nds) {
    struct NameCase {
        std::string prefix;
        Keysound keysound;
        int32_t ticksPerMeasure;
        std::string name;
    };
    const NameCase cases[] = {
        {"A", {60, 480, 100, 1}, 1920, "A60-48-100.wav"},
        {"A", {60, 720, 100, 1}, 1920, "A60-72-100.wav"},
        {"A", {60, 5, 100, 1}, 1920, "A60-0-100.wav"},   // 0.5 goes to 0
        {"A", {60, 15, 100, 1}, 1920, "A60-2-100.wav"},  // 1.5 goes to 2
        {"A", {60, -15, 100, 1}, 1920, "A60--2-100.wav"},
        {"Drum_", {36, 100, 127, 1}, 384, "Drum_36-50-127.wav"},
        {"鼓", {1, 1920, 1, 1}, 1920, "鼓1-192-1.wav"},
        {"", {126, 0, 64, 1}, 1920, "126-0-64.wav"},
    };
    for (const NameCase& c : cases) {
        state.keysoundPrefix = c.prefix;
        state.SourceTicksPerMeasure = c.ticksPerMeasure;
        // The gap of 4 must not show in the name: the length comes from KeysoundTable, not from
        // the longer cut in CutTable.
        setKeysounds({c.keysound}, 4);
        EXPECT_EQ(cutFileName(state, 1), c.name);
    }
    // Numbers outside 1 to KeysoundCount() give an empty name; with one keysound both 0 and 2 are
    // outside.
    EXPECT_EQ(cutFileName(state, 0), "");
    EXPECT_EQ(cutFileName(state, 2), "");
}

TEST_F(CutterTest, FilesAreNamedWithThePrefixOfTheConversionNotTheDialogsText) {
    // The cutter is given no dialog at all: only the prefix the conversion named its files with.
    state.keysoundPrefix = "K";
    setKeysounds({{60, 480, 100, 10}, {62, 240, 90, 10}}, 10);
    const CutReport report = cut(canonicalWav(kCd, patternBytes(40 * 919)));
    EXPECT_EQ(report.files, (std::vector<std::string>{"K60-48-100.wav", "K62-24-90.wav"}));
    EXPECT_EQ(folderNames(out()), report.files);
}

TEST_F(CutterTest, ProgressWindowShowsEachStepAndTheAlignment) {
    setKeysounds(kFourKeysounds, kGapTicks);
    std::vector<std::string> labels;
    std::vector<int32_t> positions;
    // The callback records what a user would see each time the cutter lets events run: once after
    // each keysound and once more for the closing label, which makes five.
    ops.setOnEvents([&] {
        labels.push_back(ops.progressLabel());
        positions.push_back(ops.bar(ProgressBarId::Cut).pos);
        EXPECT_TRUE(ops.isProgressfrmShown());
    });
    const CutReport report = cut(canonicalWav(kCd, patternBytes(kCdBytes)));
    ASSERT_TRUE(report.isComplete);
    EXPECT_EQ(report.alignmentText, "录音从第一个音符开始");
    ASSERT_EQ(labels.size(), 5u);
    for (int32_t i = 1; i <= 4; ++i) {
        EXPECT_EQ(labels[static_cast<size_t>(i - 1)], "K音总数 4个  以切K音 " + std::to_string(i) + "个");
        EXPECT_EQ(positions[static_cast<size_t>(i - 1)], i);
    }
    EXPECT_EQ(labels[4], "K音总数 4个  以切K音 4个  录音从第一个音符开始");
    EXPECT_EQ(ops.bar(ProgressBarId::Cut).max, 4);
    EXPECT_EQ(ops.bar(ProgressBarId::Cut).min, 0);
    // The window must be up during each step and gone by the time the cutter returns.
    EXPECT_FALSE(ops.isProgressfrmShown());
    // The settings bar is a separate one, and cutting must not move it.
    EXPECT_EQ(ops.bar(ProgressBarId::Settings).posWrites, 0);
}

// With equal start and end ticks the byte count is 0. The cutter then writes one frame of silence
// instead of an empty data chunk.
TEST_F(CutterTest, ZeroByteCutHoldsOneSilentFrame) {
    struct ZeroCase {
        WavFixtureFormat format;
        uint8_t silence;
    };
    for (const ZeroCase& c : {ZeroCase{kCd, 0x00}, ZeroCase{kMono24At48k, 0x00}, ZeroCase{kMono8, 0x80}}) {
        setKeysounds({{60, 480, 100, 0}, {61, 480, 100, 0}}, 0);  // no gap, no length
        const CutReport report = cut(canonicalWav(c.format, patternBytes(4000)));
        ASSERT_TRUE(report.isComplete);
        for (int32_t i = 1; i <= 2; ++i) {
            const WavBytes actual = outFile(i);
            const size_t frame = c.format.frameBytes();
            // One frame after a 44-byte header, padded to an even size: CD gives 44 + 4, 24-bit
            // mono 44 + 3 + 1 and 8-bit mono 44 + 1 + 1.
            ASSERT_EQ(actual.size(), 44 + frame + frame % 2);
            EXPECT_EQ(readLe32(actual, 40), frame);
            EXPECT_EQ(readLe32(actual, 4), actual.size() - 8);
            for (size_t k = 0; k < frame; ++k) EXPECT_EQ(actual[44 + k], c.silence);
        }
    }
}

TEST_F(CutterTest, RecordingShorterThanTheKeysoundsSaysHowManyLiePastItsEnd) {
    // The notes end at ticks 1, 13, 29 and 38: keysound 4's note ends at byte 34912 (34912.5
    // rounded half to even); only the gap's silence after the last note may be missing.
    setKeysounds(kFourKeysounds, kGapTicks);
    struct ShortCase {
        const char* name;
        WavBytes source;
        int32_t pastEnd;
        const char* seconds;
    };
    // The limits follow from the note ends at bytes 919, 11944, 26644 and 34912. 20000 bytes reach
    // past the second but not the third, so two keysounds are past the end, and 20000 / 176400 s
    // prints as 0.11.
    const ShortCase cases[] = {
        {"EndsWithTheLastNote", canonicalWav(kCd, patternBytes(34912)), 0, ""},
        {"OneFrameShorter", canonicalWav(kCd, patternBytes(34908)), 1, "0.20"},
        {"Truncated", canonicalWav(kCd, patternBytes(20000)), 2, "0.11"},
        {"DataSizeSmallerThanTheSound", WavBuilder().fmt(kCd).data(patternBytes(kCdBytes), 20000u).bytes(), 2,
         "0.11"},
        {"Rf64Ds64SizeSmallerThanTheSound",
         rf64Bytes(WavBuilder().fmt(kCd).data(patternBytes(kCdBytes), 0xFFFFFFFFu), 20000), 2, "0.11"},
        {"NoSoundAtAll", canonicalWav(kCd, {}), 4, "0.00"},
    };
    for (const ShortCase& c : cases) {
        // Files of the case before would be counted as cuts of this one.
        fs::remove_all(out());
        fs::create_directories(out());
        ops.clearMessages();
        const CutReport report = cut(c.source);
        EXPECT_EQ(report.isComplete, c.pastEnd == 0) << c.name;
        EXPECT_EQ(report.pastEndCount, c.pastEnd) << c.name;
        const auto cutCount = static_cast<size_t>(4 - c.pastEnd);
        ASSERT_EQ(report.files.size(), cutCount) << c.name;
        EXPECT_EQ(folderNames(out()).size(), cutCount) << c.name;  // nothing made up past the end
        if (c.pastEnd == 0) {
            EXPECT_TRUE(ops.messages().empty()) << c.name;
            continue;
        }
        ASSERT_EQ(ops.messages().size(), 1u) << c.name;
        EXPECT_EQ(ops.messages()[0], "录音 “" + pathToUtf8(wavPath()) + "” 比K音短：共 4 个K音，其中 " +
                                         std::to_string(c.pastEnd) + " 个位于录音结束（" + c.seconds +
                                         " 秒）之后，没有切割；已切割 " + std::to_string(cutCount) +
                                         " 个。请检查录音是否完整（或重新渲染）后再切割。")
            << c.name;
        EXPECT_FALSE(ops.isProgressfrmShown());
    }
}

TEST_F(CutterTest, FormatTheNextStepRefusesStopsBeforeTheFirstCut) {
    setKeysounds({{60, 480, 100, 10}, {62, 240, 90, 10}}, 10);
    std::vector<uint16_t> channelsAsked;
    CutOptions options;
    // An empty text accepts the format. Any other text refuses it and is placed in the message
    // right after the file name, so it has to read as part of that sentence.
    options.formatProblem = [&](const WavLayout& layout) {
        channelsAsked.push_back(layout.channels);
        return layout.channels > 1 ? std::string("的声道太多") : std::string();
    };
    const CutReport refused = cut(canonicalWav(kCd, patternBytes(40 * 919)), options);
    EXPECT_FALSE(refused.isComplete);
    EXPECT_TRUE(refused.files.empty());
    // The question comes before the first file is written, so a refusal leaves the folder empty.
    EXPECT_TRUE(folderNames(out()).empty());
    ASSERT_EQ(ops.messages().size(), 1u);
    EXPECT_EQ(ops.messages()[0], "录音 “" + pathToUtf8(wavPath()) + "” 的声道太多，没有切割任何K音。");
    EXPECT_FALSE(ops.isProgressfrmShown());

    ops.clearMessages();
    const CutReport mono = cut(canonicalWav({1, 1, 44100, 16, false}, patternBytes(20 * 919)), options);
    EXPECT_TRUE(mono.isComplete);
    EXPECT_TRUE(ops.messages().empty());
    // The check ran once for each recording, not once for each keysound.
    EXPECT_EQ(channelsAsked, (std::vector<uint16_t>{2, 1}));
}

TEST_F(CutterTest, RefusesToOverwriteTheChosenRecording) {
    setKeysounds({{60, 480, 100, 10}, {62, 240, 90, 10}}, 10);
    const WavBytes source = canonicalWav(kCd, patternBytes(40 * 919));
    // The second spelling leads to the same file by way of "." and "..", so comparing path texts
    // would miss it.
    for (const fs::path& spelled : {out() / "A62-24-90.wav", out() / "." / ".." / "out" / "A62-24-90.wav"}) {
        // The recording has the name of the second cut. Nothing may be written even for the first,
        // so the names have to be compared before cutting starts.
        writeBytes(out() / "A62-24-90.wav", source);
        ops.clearMessages();
        const CutReport report = cutRenderedWav(state, ops, spelled);
        EXPECT_FALSE(report.isComplete);
        EXPECT_TRUE(report.files.empty());
        ASSERT_EQ(ops.messages().size(), 1u);
        EXPECT_NE(ops.messages()[0].find("A62-24-90.wav"), std::string::npos);
        EXPECT_EQ(folderNames(out()), (std::vector<std::string>{"A62-24-90.wav"}));  // nothing written
        EXPECT_EQ(readBytesOf(out() / "A62-24-90.wav"), source);
        EXPECT_FALSE(ops.isProgressfrmShown());
    }
}

TEST_F(CutterTest, MissingOutputFolderStopsWithAMessageNamingTheFile) {
    setKeysounds({{60, 480, 100, 10}}, 10);
    // The folder is not created for the user; the first file fails to open, and its full path is
    // what the message must name.
    state.OutputFolder = out() / "missing";
    const CutReport report = cut(canonicalWav(kCd, patternBytes(20 * 919)));
    EXPECT_FALSE(report.isComplete);
    EXPECT_TRUE(report.files.empty());
    ASSERT_EQ(ops.messages().size(), 1u);
    EXPECT_NE(ops.messages()[0].find(pathToUtf8(out() / "missing" / "A60-48-100.wav")), std::string::npos);
    EXPECT_FALSE(ops.isProgressfrmShown());
}

TEST_F(CutterTest, WriteFailureMidwayKeepsEarlierFilesAndLeavesNoPartialFile) {
    setKeysounds({{60, 480, 100, 10}, {62, 240, 90, 10}, {64, 240, 90, 10}}, 10);
    const fs::path existing = out() / "A60-48-100.wav";
    // Three bytes stand in for the result of an earlier run, which a new cut is meant to replace.
    writeBytes(existing, {1, 2, 3});
    // A directory of that name cannot be replaced by a file, so the second cut fails on any
    // platform.
    fs::create_directories(out() / "A62-24-90.wav");  // a folder where the second file goes
    const CutReport report = cut(canonicalWav(kCd, patternBytes(60 * 919)));
    EXPECT_FALSE(report.isComplete);
    EXPECT_EQ(report.files, (std::vector<std::string>{"A60-48-100.wav"}));
    ASSERT_EQ(ops.messages().size(), 1u);
    EXPECT_NE(ops.messages()[0].find("A62-24-90.wav"), std::string::npos);
    // The first cut and the blocking folder are all that remains: no temporary file, and the third
    // keysound was not tried after the failure.
    EXPECT_EQ(folderNames(out()), (std::vector<std::string>{"A60-48-100.wav", "A62-24-90.wav"}));
    EXPECT_GT(readBytesOf(existing).size(), 44u);  // replaced by the cut
    EXPECT_FALSE(ops.isProgressfrmShown());
}

TEST_F(CutterTest, SecondCutReplacesEveryFileWithTheSameBytes) {
    setKeysounds({{60, 480, 100, 10}, {62, 240, 90, 10}, {64, 240, 90, 10}}, 10);
    const WavBytes source = canonicalWav(kCd, patternBytes(60 * 919));
    const CutReport first = cut(source);
    ASSERT_TRUE(first.isComplete);
    std::vector<WavBytes> firstBytes;
    for (int32_t i = 1; i <= 3; ++i) firstBytes.push_back(outFile(i));
    writeBytes(out() / "A62-24-90.wav", {1, 2, 3});  // one of them changed in between
    const CutReport second = cutRenderedWav(state, ops, wavPath());
    ASSERT_TRUE(second.isComplete);
    for (int32_t i = 1; i <= 3; ++i) EXPECT_EQ(outFile(i), firstBytes[static_cast<size_t>(i - 1)]) << i;
    std::vector<std::string> sorted = second.files;
    std::sort(sorted.begin(), sorted.end());
    EXPECT_EQ(folderNames(out()), sorted);  // nothing temporary left
}

TEST_F(CutterTest, RecordingsThatCannotBeCutWriteNothing) {
    setKeysounds({{60, 480, 100, 10}}, 10);
    // A real MIDI file is used as one of the wrong inputs, since it has a valid header of another
    // kind.
    std::vector<TrackBuilder> tracks(1);
    tracks[0].noteOn(10, 60, 100).noteOff(10, 60).end();
    const Bytes midi = midiFile(tracks, 96);
    // Each input fails at a different point: no RIFF header, a format that is neither PCM nor
    // float, no data chunk, and no bytes at all.
    const std::pair<const char*, WavBytes> cases[] = {
        {"midi", WavBytes(midi.begin(), midi.end())},
        {"adpcm", WavBuilder().fmt({0x11, 2, 44100, 4, false}).data(patternBytes(4000)).bytes()},
        {"no data", WavBuilder().fmt(kCd).chunk("LIST", WavBytes(40)).bytes()},
        {"empty", {}},
    };
    for (const auto& [name, bytes] : cases) {
        ops.clearMessages();
        const CutReport report = cut(bytes);
        EXPECT_FALSE(report.isComplete) << name;
        ASSERT_EQ(ops.messages().size(), 1u) << name;
        EXPECT_NE(ops.messages()[0].find(pathToUtf8(wavPath())), std::string::npos) << name;
        EXPECT_TRUE(folderNames(out()).empty()) << name;
        EXPECT_FALSE(ops.isProgressfrmShown());
    }
    ops.clearMessages();
    // cut() would create a file first, so the missing recording is passed straight to the cutter.
    EXPECT_FALSE(cutRenderedWav(state, ops, out() / "absent.wav").isComplete);
    ASSERT_EQ(ops.messages().size(), 1u);
    EXPECT_NE(ops.messages()[0].find("absent.wav"), std::string::npos);
}

TEST_F(CutterTest, StateThatCannotBeCutSaysWhy) {
    const WavBytes source = canonicalWav(kCd, patternBytes(4000));
    struct StateCase {
        const char* name;
        // Breaks one thing in an otherwise valid state, so the message can be tied to that one
        // cause.
        std::function<void(MIDIREAD&)> spoil;
        const char* words;
    };
    const StateCase cases[] = {
        {"no conversion",
         [](MIDIREAD& s) {
             s.KeysoundTable.clear();
             s.CutTable.clear();
         },
         "请先"},
        {"positions missing", [](MIDIREAD& s) { s.CutTable.pop_back(); }, "不一致"},
        {"tempo zero", [](MIDIREAD& s) { s.CurrentTempo = 0; }, "速度为 0"},
        {"bad prefix", [](MIDIREAD& s) { s.keysoundPrefix = "a/b"; }, "a/b60-48-100.wav"},
        {"windows-only bad prefix", [](MIDIREAD& s) { s.keysoundPrefix = "a:"; }, "不允许"},
    };
    for (const StateCase& c : cases) {
        // setKeysounds restores the tables but not the prefix or the tempo. Those are set back by
        // hand, or the fault of one case would carry over into the next.
        setKeysounds({{60, 480, 100, 10}, {61, 480, 100, 10}}, 10);
        state.keysoundPrefix = "A";
        state.CurrentTempo = 500000;
        c.spoil(state);
        ops.clearMessages();
        const CutReport report = cut(source);
        EXPECT_FALSE(report.isComplete) << c.name;
        ASSERT_EQ(ops.messages().size(), 1u) << c.name;
        EXPECT_NE(ops.messages()[0].find(c.words), std::string::npos) << c.name << ": " << ops.messages()[0];
        EXPECT_TRUE(folderNames(out()).empty()) << c.name;
    }
}

TEST_F(CutterTest, WavCutAsksForTheRecordingAndCancelDoesNothing) {
    setKeysounds({{60, 480, 100, 10}}, 10);
    writeBytes(wavPath(), canonicalWav(kCd, patternBytes(20 * 919)));
    // No chosen file stands for a cancelled dialog, which is not an error: no message, no window
    // and no files.
    ops.setNextOpenFile(std::nullopt);
    EXPECT_FALSE(WavCut(state, ops).isComplete);
    EXPECT_EQ(ops.lastFilter(), (std::pair<std::string, std::string>{"WAVE(*.wav)", "*.wav"}));
    EXPECT_TRUE(ops.messages().empty());
    EXPECT_FALSE(ops.isProgressfrmShown());
    EXPECT_TRUE(folderNames(out()).empty());

    ops.setNextOpenFile(wavPath());
    const CutReport report = WavCut(state, ops);
    EXPECT_TRUE(report.isComplete);
    EXPECT_EQ(report.files, (std::vector<std::string>{"A60-48-100.wav"}));
}

// The tables are still empty, so the user must hear of it before having to pick a file.
TEST_F(CutterTest, WavCutWithoutAConversionSaysSoBeforeAskingForAFile) {
    EXPECT_FALSE(WavCut(state, ops).isComplete);
    ASSERT_EQ(ops.messages().size(), 1u);
    EXPECT_NE(ops.messages()[0].find("还没有可切割的K音"), std::string::npos);
    // The filter is recorded when the file dialog opens; its being empty shows that it did not.
    EXPECT_TRUE(ops.lastFilter().first.empty());
}

TEST_F(CutterTest, StopBetweenKeysoundsKeepsOnlyWholeFiles) {
    setKeysounds({{60, 480, 100, 10}, {62, 240, 90, 10}, {64, 240, 90, 10}}, 10);
    // The stop is asked for at the first progress step, when the first file is already complete;
    // the cutter must see it before starting the second.
    ops.setOnEvents([&] { ops.requestStop(); });
    const CutReport report = cut(canonicalWav(kCd, patternBytes(60 * 919)));
    EXPECT_FALSE(report.isComplete);
    EXPECT_EQ(report.files, (std::vector<std::string>{"A60-48-100.wav"}));
    EXPECT_EQ(folderNames(out()), report.files);
    // A stop is the user's own wish, so the report is incomplete but no message appears.
    EXPECT_TRUE(ops.messages().empty());
    EXPECT_FALSE(ops.isProgressfrmShown());
}

// Asks to stop once the cutter has looked a given number of times.
class StopAfterOps : public HeadlessWindowOps {
  public:
    explicit StopAfterOps(int32_t looks) : m_looks(looks) {}
    // With 3 looks the first three calls return false, the fourth true and later ones stay true,
    // since the count goes on falling below zero.
    bool isStopRequested() override { return --m_looks < 0; }

  private:
    int32_t m_looks;
};

TEST_F(CutterTest, StopInsideALongCutLeavesNoPartialFile) {
    state.CurrentTempo = 8000000;             // long ticks: one cut spans several copy buffers
    setKeysounds({{60, 480, 100, 200}}, 10);  // 210 ticks of 14700 bytes: three copy buffers
    // The cut needs 210 * 14700 = 3087000 bytes and the recording holds 4194304, so it is the stop
    // that ends the cut and not a short recording.
    writeBytes(wavPath(), canonicalWav(kCd, patternBytes(4 * 1024 * 1024)));
    StopAfterOps stopping(3);
    const CutReport report = cutRenderedWav(state, stopping, wavPath());
    EXPECT_FALSE(report.isComplete);
    EXPECT_TRUE(report.files.empty());
    // The stop falls while the sound is being copied, so the file under way must be removed and
    // not left under its own or a temporary name.
    EXPECT_TRUE(folderNames(out()).empty());
    EXPECT_FALSE(stopping.isProgressfrmShown());
}

TEST_F(CutterTest, ChineseFolderAndFileNames) {
    // Chinese characters are tested in the folder, the prefix and the recording's name, since each
    // becomes a path by its own route.
    state.OutputFolder = out() / "输出 文件夹";
    fs::create_directories(state.OutputFolder);
    state.keysoundPrefix = "琴";
    setKeysounds({{60, 480, 100, 10}}, 10);
    const fs::path source = out() / "渲染 结果.wav";
    writeBytes(source, canonicalWav(kCd, patternBytes(20 * 919)));
    const CutReport report = cutRenderedWav(state, ops, source);
    ASSERT_TRUE(report.isComplete);
    EXPECT_TRUE(fs::exists(state.OutputFolder / pathFromUtf8("琴60-48-100.wav")));
}

// Where the recording starts: a synthesiser's render of K-Midi.mid, each keysound a constant
// level for its own length, then the gap's silence. 8 kHz mono at 125 BPM gives 40 frames a
// tick.
struct RenderFormat {
    const char* name;
    WavFixtureFormat format;
};

void PrintTo(const RenderFormat& c, std::ostream* os) {
    *os << c.name;
}

// One tick lasts 480000 / 1000000 / 96 s = 5 ms, or 40 frames at 8000 Hz. The gap of 20 ticks is
// then a lead-in of 800 frames, or 0.10 s.
class AlignmentTest : public CutterTest, public testing::WithParamInterface<RenderFormat> {
  protected:
    static constexpr int32_t kGap = 20;
    static constexpr size_t kFramesPerTick = 40;
    const std::vector<Keysound> kKeysounds = {{60, 480, 100, 10}, {62, 240, 90, 30}, {64, 96, 80, 5}};

    AlignmentTest() {
        state.CurrentTempo = 480000;
        setKeysounds(kKeysounds, kGap);
    }
    const WavFixtureFormat& format() const { return GetParam().format; }
    // Measured on an empty recording, because the header is longer for the extensible format.
    size_t headerBytes() const { return canonicalWav(format(), {}).size(); }
    // Levels of 0.2, 0.4 and 0.6 differ for each keysound, so a cut that starts too early or too
    // late holds a neighbour's level and fails.
    static double level(size_t keysound) { return 0.2 * static_cast<double>(keysound + 1); }

    // The keysound's own sound and then the gap's silence, as its cut must hold them.
    WavBytes keysoundSound(size_t index) const {
        WavBytes sound = frames(format(), static_cast<size_t>(kKeysounds[index].scaledTicks) * kFramesPerTick,
                                level(index));
        const WavBytes gap = frames(format(), kGap * kFramesPerTick, 0.0);
        sound.insert(sound.end(), gap.begin(), gap.end());
        return sound;
    }
    // A recording from tick 0 has the gap's silence in front; one from the first note begins with
    // sound at once. This is the one difference the cutter has to detect.
    WavBytes render(bool isFromTick0) const {
        WavBytes sound = isFromTick0 ? frames(format(), kGap * kFramesPerTick, 0.0) : WavBytes{};
        for (size_t i = 0; i < kKeysounds.size(); ++i) {
            const WavBytes part = keysoundSound(i);
            sound.insert(sound.end(), part.begin(), part.end());
        }
        return sound;
    }
    void expectEachCutIsItsKeysound() {
        for (size_t i = 0; i < kKeysounds.size(); ++i) {
            const WavBytes actual = outFile(static_cast<int32_t>(i + 1));
            const WavBytes expected = keysoundSound(i);
            // Guards the iterator arithmetic below against a file shorter than its header.
            ASSERT_GE(actual.size(), headerBytes());
            // Drops the header and, when the sound has an odd size, the pad byte, so that just the
            // samples are compared.
            EXPECT_EQ(WavBytes(actual.begin() + static_cast<std::ptrdiff_t>(headerBytes()),
                               actual.end() - static_cast<std::ptrdiff_t>(expected.size() % 2)),
                      expected)
                << "keysound " << i + 1;
        }
    }
};

// The lead-in is silent, so each position must move by 20 ticks; without that shift, cut 1 would
// open with 0.10 s of silence.
TEST_P(AlignmentTest, RecordingFromTickZeroSkipsTheLeadIn) {
    const CutReport report = cut(canonicalWav(format(), render(true)));
    ASSERT_TRUE(report.isComplete);
    EXPECT_EQ(report.alignmentUsed, CutAlignment::Tick0);
    EXPECT_EQ(report.alignmentText, "录音从 tick 0 开始（已跳过开头的空隙 0.10 秒）");
    EXPECT_NE(ops.progressLabel().find(report.alignmentText), std::string::npos);
    expectEachCutIsItsKeysound();
}

// The first note sounds within the first 0.10 s, which rules out a lead-in, so positions are used
// unshifted.
TEST_P(AlignmentTest, RecordingFromTheFirstNoteIsCutAsItStands) {
    const CutReport report = cut(canonicalWav(format(), render(false)));
    ASSERT_TRUE(report.isComplete);
    EXPECT_EQ(report.alignmentUsed, CutAlignment::FirstNote);
    EXPECT_EQ(report.alignmentText, "录音从第一个音符开始");
    expectEachCutIsItsKeysound();
}

TEST_P(AlignmentTest, ForcedAlignmentIsObeyed) {
    // Left to itself the cutter would choose Tick0 for this recording, so the option has to win
    // over the detection.
    const CutReport report = cut(canonicalWav(format(), render(true)), {CutAlignment::FirstNote});
    EXPECT_EQ(report.alignmentUsed, CutAlignment::FirstNote);
    // Cut 1 then opens with the lead-in's silence.
    const WavBytes first = outFile(1);
    const auto sound = first.begin() + static_cast<std::ptrdiff_t>(headerBytes());
    EXPECT_EQ(WavBytes(sound, sound + format().frameBytes()), frames(format(), 1, 0.0));
    // The opposite case: a recording without a lead-in is treated as if it had one. The last note
    // then ends at tick 20 + 80 + 5 = 105, just where the recording ends.
    const CutReport forced = cut(canonicalWav(format(), render(false)), {CutAlignment::Tick0});
    EXPECT_EQ(forced.alignmentUsed, CutAlignment::Tick0);
}

INSTANTIATE_TEST_SUITE_P(Formats, AlignmentTest,
                         testing::Values(RenderFormat{"Pcm8", {1, 1, 8000, 8, false}},
                                         RenderFormat{"Pcm16", {1, 1, 8000, 16, false}},
                                         RenderFormat{"Pcm24", {1, 1, 8000, 24, false}},
                                         RenderFormat{"Pcm32", {1, 1, 8000, 32, false}},
                                         RenderFormat{"Float32", {3, 1, 8000, 32, false}},
                                         RenderFormat{"Extensible16", {1, 1, 8000, 16, true}}),
                         [](const auto& caseInfo) { return std::string(caseInfo.param.name); });

// A suite of its own, because its tests patch samples as two little-endian bytes and so work with
// 16-bit mono alone.
class AlignmentBoundaryTest : public AlignmentTest {};

TEST_P(AlignmentBoundaryTest, SilenceThresholdGuardAndLength) {
    struct BoundaryCase {
        const char* name;
        size_t frame;  // where one sample breaks the lead-in's silence
        int32_t sample;
        size_t dropBytes;  // bytes cut off the end of the recording
        CutAlignment expected;
    };
    // Lead-in 800 frames; its last 40 (5 ms) are not tested. The recording must reach the
    // shifted end of the last cut less half a lead-in (1600 bytes / 2).
    const BoundaryCase cases[] = {
        {"PeakJustBelow60dB", 100, 32, 0, CutAlignment::Tick0},
        {"PeakJustAbove60dB", 100, 33, 0, CutAlignment::FirstNote},
        {"NegativePeakAbove", 100, -33, 0, CutAlignment::FirstNote},
        {"SoundInTheLast5ms", 760, 10000, 0, CutAlignment::Tick0},
        {"SoundJustBeforeTheLast5ms", 759, 10000, 0, CutAlignment::FirstNote},
        {"ShortByHalfALeadIn", 0, 0, 800, CutAlignment::Tick0},
        {"ShorterThanThat", 0, 0, 802, CutAlignment::FirstNote},
    };
    for (const BoundaryCase& c : cases) {
        WavBytes sound = render(true);
        // Going through int16_t and uint16_t gives the two's complement bytes of a negative
        // sample: -33 becomes 0xFFDF.
        const uint16_t value = static_cast<uint16_t>(static_cast<int16_t>(c.sample));
        sound[2 * c.frame] = static_cast<uint8_t>(value);
        sound[2 * c.frame + 1] = static_cast<uint8_t>(value >> 8);
        // The full render is 125 ticks, or 10000 bytes. Less 800 it has 9200 and still passes as
        // starting from tick 0; one frame less and it does not.
        sound.resize(sound.size() - c.dropBytes);
        const CutReport report = cut(canonicalWav(format(), sound));
        EXPECT_TRUE(report.isComplete) << c.name;
        EXPECT_EQ(report.alignmentUsed, c.expected) << c.name;
    }
}

TEST_P(AlignmentBoundaryTest, LeadInOfFiveMillisecondsOrLessIsNotTested) {
    // At 5 ms the whole lead-in is the part that is not tested, so silence there proves nothing
    // and the positions stay unshifted.
    setKeysounds(kKeysounds, 1);  // 5 ms
    // 100 ticks of 40 two-byte frames, long enough for all cuts with either gap, shifted or not.
    const WavBytes silent(2 * 40 * 100, 0);
    EXPECT_EQ(cut(canonicalWav(format(), silent)).alignmentUsed, CutAlignment::FirstNote);
    // At 10 ms the first 5 ms are tested, and their silence is enough to choose Tick0.
    setKeysounds(kKeysounds, 2);  // 10 ms
    EXPECT_EQ(cut(canonicalWav(format(), silent)).alignmentUsed, CutAlignment::Tick0);
}

INSTANTIATE_TEST_SUITE_P(Pcm16, AlignmentBoundaryTest,
                         testing::Values(RenderFormat{"Pcm16", {1, 1, 8000, 16, false}}),
                         [](const auto& caseInfo) { return std::string(caseInfo.param.name); });

}  // namespace
