// The FluidSynth render of K-Midi.mid: format, timing from tick 0, the chosen instrument,
// failures that leave nothing behind, progress and cancellation.

#include <gtest/gtest.h>

#include "RenderTestSupport.h"
#include "render/IsolatedRenderer.h"
#include "render/KeysoundRenderer.h"

using namespace sorivanta;
using namespace sorivanta::test;

namespace {

// Renders small generated MIDI files into temporary folders and checks what comes back: the
// result's fields, peaks of the recording around computed note-on times, whole files compared byte
// for byte, and the folder's listing. The four notes below are the score several tests share, and
// optionsFor supplies working options, so a test changes only the option it is about. Instruments,
// tempos and failures are tables that parameterised tests run row by row. The expected times come
// from the same notes, gap and tempo that built the MIDI file, so these must be changed together.
const std::vector<KeysoundFixture> kFourPianoNotes = {
    {48, 100, 480}, {60, 90, 240}, {67, 110, 480}, {72, 70, 960}};

// Passing {} for the instrument takes RenderInstrument's defaults, which is how tests that do not
// care about the instrument call it.
RenderOptions optionsFor(RenderInstrument instrument) {
    RenderOptions options;
    options.soundFontPath = SORIVANTA_TEST_SOUNDFONT;
    options.instrument = instrument;
    return options;
}

// The folder name holds a space and Chinese characters, so the MIDI path and the WAV path both
// have to survive them on the way to the file system.
TEST(KeysoundRenderer, WritesA44k16BitStereoRecordingThatStartsAtTickZero) {
    SORIVANTA_REQUIRE_RENDER();
    TempDir dir("render 渲染");
    const auto midi = dir.path() / "K-Midi.mid";
    const int32_t gap = 192;  // one second at 120 BPM
    writeFile(midi, keysoundMidi(kFourPianoNotes, gap));

    const RenderResult result = renderKeysoundMidi(midi, renderedWavPath(midi), optionsFor({}));
    ASSERT_TRUE(result.isComplete) << result.message;
    EXPECT_EQ(result.wavPath, dir.path() / "K-Midi.wav");
    // The listing has to match exactly, so a temporary file left beside the finished WAV fails the
    // test too.
    EXPECT_EQ(folderNames(dir.path()), (std::vector<std::string>{"K-Midi.mid", "K-Midi.wav"}));

    const Recording recording = readRecording(result.wavPath);
    EXPECT_EQ(recording.info.channels, 2);
    EXPECT_EQ(recording.info.sampleRate, 44100);
    EXPECT_EQ(recording.info.bitsPerSample, 16);
    EXPECT_FALSE(recording.info.isFloat);
    EXPECT_EQ(recording.info.dataOffsetBytes, 44);  // the canonical header the cutter copies
    EXPECT_NEAR(result.audioSeconds, recording.seconds(), 1e-9);

    // The file plays to its end-of-track event; the release tail after it is bounded.
    const std::vector<double> starts = noteOnSeconds(kFourPianoNotes, gap);
    // Ticks become seconds as ticks * microseconds per quarter / 1e6 / 96. Each of the two terms
    // is 192 * 0.5 / 96 = 1 second, so the expected end lies two seconds after the last note-on.
    const double endSeconds = starts.back() + 192 * 500000 / 1e6 / 96 + gap * 500000 / 1e6 / 96;
    EXPECT_GE(recording.seconds(), endSeconds);
    EXPECT_LE(recording.seconds(), endSeconds + kMaxTailSeconds + 0.05);

    // Silence until the first note-on, one gap after tick 0; then every keysound sounds.
    EXPECT_LT(recording.peak(0, starts[0]), 1e-4f);
    // The first 50 ms after each note-on must rise above 0.02, which shows the note sounds on
    // time, and stay below 0.99, which shows the mix does not reach full scale and clip.
    for (size_t i = 0; i < starts.size(); ++i) {
        EXPECT_GT(recording.peak(starts[i], starts[i] + 0.05), 0.02f) << "keysound " << i + 1;
        EXPECT_LT(recording.peak(starts[i], starts[i] + 0.05), 0.99f) << "keysound " << i + 1;
    }

    // The same file renders to the same bytes.
    const auto again = dir.path() / "again.wav";
    // A second render to another name must match the first in every byte, so nothing that varies
    // between runs, such as a time stamp or unseeded noise, may enter the file. Other tests here
    // compare renders the same way and depend on this.
    ASSERT_TRUE(renderKeysoundMidi(midi, again, optionsFor({})).isComplete);
    EXPECT_EQ(readText(again), readText(result.wavPath));
}

TEST(KeysoundRenderer, LoadsASoundFontFromAChineseFolder) {
    SORIVANTA_REQUIRE_RENDER();
    TempDir dir("音色 库");
    const auto soundFont = dir.path() / "钢琴.sf2";
    // The link keeps the SoundFont from being copied. Its target must be absolute, because a
    // relative one would be resolved from the temporary folder and not from the working directory.
    std::filesystem::create_symlink(std::filesystem::absolute(SORIVANTA_TEST_SOUNDFONT), soundFont);
    const auto midi = dir.path() / "K-Midi.mid";
    writeFile(midi, keysoundMidi(kFourPianoNotes, 96));

    RenderOptions options = optionsFor({});
    options.soundFontPath = soundFont;
    const RenderResult result = renderKeysoundMidi(midi, dir.path() / "K-Midi.wav", options);
    ASSERT_TRUE(result.isComplete) << result.message;
    const Recording recording = readRecording(result.wavPath);
    EXPECT_GT(recording.peak(0, recording.seconds()), 0.02f);
}

// Needs no synthesizer, as it only exercises the size arithmetic, and so runs on machines without
// FluidSynth as well.
TEST(KeysoundRenderer, PlainWavUpToTheRiffLimitRf64Beyond) {
    // The switch at its threshold, without writing 4 GiB: the bound covers the play time, the
    // tail and the rounding to blocks.
    for (const double seconds : {0.0, 1.5, 600.0}) {
        // 176400 is the bytes in one second of sound: 44100 frames * 2 channels * 2 bytes. A limit
        // equal to the bound still gives a plain WAV, and one byte less gives RF64, so the
        // comparison inside must be a strict one.
        const int64_t bound = renderSoundBytesBound(seconds);
        EXPECT_GE(bound, static_cast<int64_t>((seconds + kMaxTailSeconds) * 176400)) << seconds;
        EXPECT_FALSE(shouldRenderRf64(seconds, bound)) << seconds;
        EXPECT_TRUE(shouldRenderRf64(seconds, bound - 1)) << seconds;
    }
    // Two hours of keysounds stay a plain WAV; 300 keysounds 20000 ticks apart at 120 BPM (8.7
    // hours, 5.5 GB) do not.
    EXPECT_FALSE(shouldRenderRf64(7200.0));
    // 300 * 20000 * 0.5 / 96 is 31250 seconds, and times 176400 that is about 5.51e9 bytes, past
    // the 4294967295 a 32-bit size can hold. The two hours above come to about 1.27e9 bytes and
    // fit.
    EXPECT_TRUE(shouldRenderRf64(300 * 20000 * 0.5 / 96));
}

TEST(KeysoundRenderer, RenderPastTheLimitIsRf64WithTheSameSound) {
    SORIVANTA_REQUIRE_RENDER();
    TempDir dir("render-rf64");
    const auto midi = dir.path() / "K-Midi.mid";
    writeFile(midi, keysoundMidi(kFourPianoNotes, 96));
    const RenderResult plain = renderKeysoundMidi(midi, dir.path() / "plain.wav", optionsFor({}));
    ASSERT_TRUE(plain.isComplete) << plain.message;
    RenderOptions small = optionsFor({});
    // Lowering the limit sends a file of a few seconds down the RF64 path, so the container can be
    // checked without gigabytes of sound.
    small.maxRiffSoundBytes = renderSoundBytesBound(1.0);  // far below this file's length
    const RenderResult wide = renderKeysoundMidi(midi, dir.path() / "wide.wav", small);
    ASSERT_TRUE(wide.isComplete) << wide.message;
    EXPECT_EQ(folderNames(dir.path()), (std::vector<std::string>{"K-Midi.mid", "plain.wav", "wide.wav"}));

    const std::string plainBytes = readText(plain.wavPath);
    const std::string bytes = readText(wide.wavPath);
    // Stops the test before the 40-byte copy below could run past the end of a short file. With a
    // 28-byte ds64 body and a 16-byte fmt body the headers alone take 12 + 36 + 24 + 8 = 80 bytes.
    ASSERT_GT(bytes.size(), 80u);
    const WavBytes head(bytes.begin(), bytes.begin() + 40);
    EXPECT_EQ(bytes.substr(0, 4), "RF64");
    // In RF64 the old 32-bit size field holds all ones, which tells a reader to take the real size
    // from the ds64 chunk.
    EXPECT_EQ(readLe32(head, 4), 0xFFFFFFFFu);
    EXPECT_EQ(bytes.substr(8, 8), "WAVEds64");
    // The ds64 chunk's 64-bit RIFF and data sizes agree with the file.
    const auto le64 = [&head](size_t at) {
        // The high half is widened before the shift, since shifting a 32-bit value by 32 is
        // undefined. The shift binds tighter than the |, so the low half is merged in last.
        return readLe32(head, at) | uint64_t{readLe32(head, at + 4)} << 32;
    };
    // The ds64 body starts at byte 20, after the 12-byte file header and the chunk's own id and
    // size. The RIFF size comes first and leaves out the 8 bytes of the file's id and size field;
    // the data size follows at byte 28.
    EXPECT_EQ(le64(20), bytes.size() - 8);
    const Recording recording = readRecording(wide.wavPath);
    EXPECT_EQ(le64(28), static_cast<uint64_t>(recording.info.dataBytes));
    // The sound must end exactly where the file ends, so no chunk or padding may follow it.
    EXPECT_EQ(recording.info.dataOffsetBytes + recording.info.dataBytes, static_cast<int64_t>(bytes.size()));
    // The same sound as the plain WAV's, which stays the canonical 44-byte file.
    EXPECT_EQ(plainBytes.substr(0, 4), "RIFF");
    // The two headers differ in length, so each file is cut at its own data offset before the
    // sound is compared.
    EXPECT_EQ(bytes.substr(static_cast<size_t>(recording.info.dataOffsetBytes)), plainBytes.substr(44));
    EXPECT_EQ(recording.info.sampleRate, 44100);
    EXPECT_EQ(recording.info.channels, 2);
}

// The player rounds its clock to whole ticks; no keysound may start before its note-on, which
// would cut its attack off, at slow tempos (long ticks) least of all.
class KeysoundRendererTempo : public ::testing::TestWithParam<uint32_t> {};

TEST_P(KeysoundRendererTempo, NoKeysoundSoundsBeforeItsNoteOn) {
    SORIVANTA_REQUIRE_RENDER();
    TempDir dir("render-tempo");
    const uint32_t tempo = GetParam();
    std::vector<KeysoundFixture> keysounds;
    // The lengths grow by 37 from 480 to 665 and the gap is 101 ticks, so the note-ons are
    // unevenly spaced and a rounding error cannot hide behind a regular beat.
    for (int32_t i = 0; i < 6; ++i) keysounds.push_back({static_cast<uint8_t>(60 + i), 120, 480 + 37 * i});
    const int32_t gap = 101;
    const auto midi = dir.path() / "K-Midi.mid";
    writeFile(midi, keysoundMidi(keysounds, gap, tempo));

    const RenderResult result = renderKeysoundMidi(midi, dir.path() / "K-Midi.wav", optionsFor({115, false}));
    ASSERT_TRUE(result.isComplete) << result.message;
    const Recording recording = readRecording(result.wavPath);
    // Two windows meet at each note-on: the 8 ms before it must be nearly silent and the 20 ms
    // after it must sound. The first holds only if the previous keysound has died away by then, so
    // a longer-ringing instrument or a much smaller gap would fail here even with exact timing.
    for (const double start : noteOnSeconds(keysounds, gap, tempo)) {
        EXPECT_LT(recording.peak(start - 0.008, start), 1e-3f) << "note-on at " << start << " s";
        EXPECT_GT(recording.peak(start, start + 0.02), 0.02f) << "note-on at " << start << " s";
    }
}

// The names come out as 30Bpm, 120Bpm and 240Bpm. GoogleTest accepts only letters, digits and
// underscores in them, and each must be unique within the suite.
INSTANTIATE_TEST_SUITE_P(Tempos, KeysoundRendererTempo, ::testing::Values(2000000u, 500000u, 250000u),
                         [](const auto& param) { return std::to_string(60000000 / param.param) + "Bpm"; });

// Pairs a requested instrument with the bank and program the keysound channel must report after
// the render. The two can differ, as the row with the kit the SoundFont lacks shows.
struct InstrumentCase {
    const char* label;
    RenderInstrument instrument;
    int32_t expectedBank;
    int32_t expectedProgram;
};

class KeysoundRendererInstrument : public ::testing::TestWithParam<InstrumentCase> {};

TEST_P(KeysoundRendererInstrument, PlaysTheKeysoundChannelWithIt) {
    SORIVANTA_REQUIRE_RENDER();
    const InstrumentCase& c = GetParam();
    TempDir dir("render-instrument");
    const auto midi = dir.path() / "K-Midi.mid";
    // One pair of notes serves melodic programs and drum kits alike. Both lie within General
    // MIDI's drum range of 35 to 81, so they name a drum in a kit as well.
    writeFile(midi, keysoundMidi({{38, 100, 480}, {45, 100, 480}}, 96));
    const RenderResult result = renderKeysoundMidi(midi, dir.path() / "K-Midi.wav", optionsFor(c.instrument));
    ASSERT_TRUE(result.isComplete) << result.message;
    // These read the channel's state and do not listen to the sound; that the sound really changes
    // with the instrument is checked by DifferentInstrumentsSoundDifferent.
    EXPECT_EQ(result.channelBank, c.expectedBank);
    EXPECT_EQ(result.channelProgram, c.expectedProgram);
}

INSTANTIATE_TEST_SUITE_P(Programs, KeysoundRendererInstrument,
                         ::testing::Values(InstrumentCase{"Piano", {0, false}, 0, 0},
                                           InstrumentCase{"Flute", {73, false}, 0, 73},
                                           InstrumentCase{"Gunshot", {127, false}, 0, 127},
                                           InstrumentCase{"StandardKit", {0, true}, 128, 0},
                                           InstrumentCase{"Tr808Kit", {25, true}, 128, 25},
                                           // A kit the SoundFont lacks falls back to the standard kit.
                                           InstrumentCase{"MissingKit", {99, true}, 128, 0}),
                         [](const auto& param) { return std::string(param.param.label); });

// Root-mean-square difference of two recordings relative to the first one's level.
double relativeDifference(const Recording& a, const Recording& b) {
    // Equal recordings give 0 and a silent second one gives 1. For a = {0.5, 0.5} and b = {0.5,
    // -0.5} the sums are 1 and 0.5, so the result is sqrt(2), about 1.41.
    double difference = 0;
    double level = 0;
    // Recordings may differ in length, for example by their release tails, so only the part both
    // have is compared.
    const size_t count = std::min(a.samples.size(), b.samples.size());
    for (size_t i = 0; i < count; ++i) {
        difference += (a.samples[i] - b.samples[i]) * (a.samples[i] - b.samples[i]);
        level += a.samples[i] * a.samples[i];
    }
    // A silent or empty first recording would divide by zero. Returning 0 makes it count as no
    // difference, so the caller's check above 0.5 fails on silence instead of passing.
    return level > 0 ? std::sqrt(difference / level) : 0;
}

TEST(KeysoundRenderer, DifferentInstrumentsSoundDifferent) {
    SORIVANTA_REQUIRE_RENDER();
    TempDir dir("render-difference");
    const auto midi = dir.path() / "K-Midi.mid";
    writeFile(midi, keysoundMidi({{38, 100, 480}, {50, 100, 480}}, 96));
    const std::vector<RenderInstrument> instruments = {{0, false}, {73, false}, {0, true}};
    std::vector<Recording> recordings;
    for (size_t i = 0; i < instruments.size(); ++i) {
        const auto wav = dir.path() / ("take" + std::to_string(i) + ".wav");
        const RenderResult result = renderKeysoundMidi(midi, wav, optionsFor(instruments[i]));
        ASSERT_TRUE(result.isComplete) << result.message;
        recordings.push_back(readRecording(wav));
    }
    for (size_t i = 0; i < recordings.size(); ++i) {
        // Starting at i + 1 compares each pair once: 0 with 1, 0 with 2 and 1 with 2.
        for (size_t j = i + 1; j < recordings.size(); ++j) {
            EXPECT_GT(relativeDifference(recordings[i], recordings[j]), 0.5) << i << " vs " << j;
        }
    }
}

TEST(KeysoundRenderer, ProgramChangesInTheFileDoNotReplaceTheChosenInstrument) {
    SORIVANTA_REQUIRE_RENDER();
    TempDir dir("render-keeper");
    // The same notes on the keysound channel, once with bank and program changes aimed at it.
    auto notes = [](bool withChanges) {
        TrackBuilder track;
        track.tempo(0, 500000);
        // The raw bytes are a delta of 0, then a control change (0xB1) setting controller 0, bank
        // select, to 1. All the added events have a delta of 0, so the notes keep their ticks and
        // the two files differ in nothing but the changes.
        if (withChanges) track.raw({0x00, 0xB1, 0x00, 0x01}).program(0, 30, kKeysoundChannel);
        track.noteOn(96, 60, 100, kKeysoundChannel).noteOff(96, 60, 0, kKeysoundChannel);
        // A second change between the notes shows the chosen instrument is held throughout the
        // file and not only set at the start.
        if (withChanges) track.program(0, 56, kKeysoundChannel);
        track.noteOn(96, 64, 100, kKeysoundChannel).noteOff(96, 64, 0, kKeysoundChannel).end(96);
        return midiFile({track}, 96);
    };
    writeFile(dir.path() / "plain.mid", notes(false));
    writeFile(dir.path() / "changes.mid", notes(true));
    const RenderOptions options = optionsFor({73, false});
    const RenderResult plain =
        renderKeysoundMidi(dir.path() / "plain.mid", dir.path() / "plain.wav", options);
    const RenderResult changes =
        renderKeysoundMidi(dir.path() / "changes.mid", dir.path() / "changes.wav", options);
    ASSERT_TRUE(plain.isComplete) << plain.message;
    ASSERT_TRUE(changes.isComplete) << changes.message;
    EXPECT_EQ(changes.channelBank, 0);
    EXPECT_EQ(changes.channelProgram, 73);
    // Byte equality covers the sound of both notes, where the bank and program above only tell the
    // channel's state.
    EXPECT_EQ(readText(dir.path() / "changes.wav"), readText(dir.path() / "plain.wav"));
}

struct FailureCase {
    const char* label;
    // Receives the test's own temporary folder, so each row creates its inputs there only when it
    // runs.
    std::function<RenderResult(const std::filesystem::path& folder)> run;
    const char* messagePart;
};

std::vector<FailureCase> failureCases() {
    auto writeKeysounds = [](const std::filesystem::path& folder) {
        writeFile(folder / "K-Midi.mid", keysoundMidi(kFourPianoNotes, 96));
        return folder / "K-Midi.mid";
    };
    // Turns a small edit into a full run: write a good MIDI file, fill in working options, let the
    // edit spoil one of them, then render. Both lambdas capture by value because the returned
    // closures outlive this function's locals.
    auto renderWith = [writeKeysounds](auto change) {
        return [writeKeysounds, change](const std::filesystem::path& folder) {
            auto midi = writeKeysounds(folder);
            RenderOptions options = optionsFor({});
            std::filesystem::path wav = folder / "K-Midi.wav";
            // The MIDI path, WAV path and options go in by reference, so the edit must come after
            // their defaults are set and before the render reads them.
            change(folder, midi, wav, options);
            return renderKeysoundMidi(midi, wav, options);
        };
    };
    using Path = std::filesystem::path;
    return {
        {"MissingSoundFont", renderWith([](const Path& folder, Path&, Path&, RenderOptions& o) {
             o.soundFontPath = folder / "无.sf2";
         }),
         "找不到音色库文件"},
        {"UnreadableSoundFont", renderWith([](const Path& folder, Path&, Path&, RenderOptions& o) {
             // A RIFF header whose size of 4 covers just the sfbk form type: it starts like a
             // SoundFont but holds no chunks, so the failure has to come from loading it and not
             // from a missing file.
             writeFile(folder / "broken.sf2", Bytes{'R', 'I', 'F', 'F', 4, 0, 0, 0, 's', 'f', 'b', 'k'});
             o.soundFontPath = folder / "broken.sf2";
         }),
         "无法读取音色库文件"},
        {"SoundFontIsAFolder",
         renderWith([](const Path& folder, Path&, Path&, RenderOptions& o) { o.soundFontPath = folder; }),
         "是一个目录，不是 .sf2/.sf3 音色库文件"},
        {"MissingMidi", renderWith([](const Path& folder, Path& midi, Path&, RenderOptions&) {
             midi = folder / "none.mid";
         }),
         "无法打开文件"},
        {"NotMidi", renderWith([](const Path& folder, Path& midi, Path&, RenderOptions&) {
             midi = folder / "text.mid";
             writeFile(midi, Bytes{'h', 'e', 'l', 'l', 'o'});
         }),
         "不是可以播放的 MIDI 文件"},
        {"ZeroTempo", renderWith([](const Path& folder, Path& midi, Path&, RenderOptions&) {
             midi = folder / "zero.mid";
             TrackBuilder track;
             track.tempo(0, 0)
                 .noteOn(96, 60, 100, kKeysoundChannel)
                 .noteOff(96, 60, 0, kKeysoundChannel)
                 .end(96);
             // Apart from the tempo of 0 microseconds per quarter the track is an ordinary one,
             // with a note on the keysound channel and an end event, so the tempo is the only
             // thing to object to.
             writeFile(midi, midiFile({track}, 96));
         }),
         "速度为 0"},
        {"MissingOutputFolder", renderWith([](const Path& folder, Path&, Path& wav, RenderOptions&) {
             // The renderer must not create the missing folder: the test's listing would show it
             // as something left behind.
             wav = folder / "missing" / "K-Midi.wav";
         }),
         "无法写入"},
        {"ProgramOutOfRange", renderWith([](const Path&, Path&, Path&, RenderOptions& o) {
             // One past 127, the highest program number MIDI has.
             o.instrument = {128, false};
         }),
         "音色号 128"},
    };
}

class KeysoundRendererFailure : public ::testing::TestWithParam<FailureCase> {};

TEST_P(KeysoundRendererFailure, SaysWhyAndWritesNothing) {
    SORIVANTA_REQUIRE_RENDER();
    TempDir dir("render-failure");
    const RenderResult result = GetParam().run(dir.path());
    EXPECT_FALSE(result.isComplete);
    // A failure and a cancellation are told apart by this flag, as both leave isComplete false.
    EXPECT_FALSE(result.isCancelled);
    EXPECT_NE(result.message.find(GetParam().messagePart), std::string::npos) << result.message;
    // The rows write their own .mid and .sf2 inputs, so those names are allowed. Anything else,
    // such as a WAV or a temporary file, means the failed render did not clean up.
    for (const auto& name : folderNames(dir.path())) {
        EXPECT_TRUE(name.ends_with(".mid") || name.ends_with(".sf2")) << "left behind: " << name;
    }
}

INSTANTIATE_TEST_SUITE_P(Inputs, KeysoundRendererFailure, ::testing::ValuesIn(failureCases()),
                         [](const auto& param) { return std::string(param.param.label); });

// Both renderers share FluidSynth's log: the library's reason reaches the message of each, whichever
// ran first.
TEST(KeysoundRenderer, FluidSynthsReasonReachesEitherRenderersMessage) {
    SORIVANTA_REQUIRE_RENDER();
    TempDir dir("render-log");
    const auto broken = dir.path() / "broken.sf2";
    writeFile(broken, Bytes{'R', 'I', 'F', 'F', 4, 0, 0, 0, 's', 'f', 'b', 'k'});
    const auto midi = dir.path() / "K-Midi.mid";
    writeFile(midi, keysoundMidi(kFourPianoNotes, 96));
    RenderOptions keysoundMidi = optionsFor({});
    keysoundMidi.soundFontPath = broken;
    IsolatedRenderOptions isolated;
    isolated.soundFontPath = broken;
    for (int round = 0; round < 2; ++round) {
        const RenderResult whole = renderKeysoundMidi(midi, dir.path() / "K-Midi.wav", keysoundMidi);
        EXPECT_NE(whole.message.find("（FluidSynth："), std::string::npos) << whole.message;
        const StraightRenderResult straight = renderTrackStraight(TrackPerformance{}, RenderInstrument{}, isolated);
        EXPECT_NE(straight.message.find("（FluidSynth："), std::string::npos) << straight.message;
    }
}

TEST(KeysoundRenderer, CancellingKeepsTheOldRecordingAndLeavesNoPartialFile) {
    SORIVANTA_REQUIRE_RENDER();
    TempDir dir("render-cancel");
    const auto midi = dir.path() / "K-Midi.mid";
    writeFile(midi, keysoundMidi(kFourPianoNotes, 192));
    const auto wav = dir.path() / "K-Midi.wav";
    // Stands in for an earlier recording under the same name. It must survive, so the render may
    // replace the target only once it has finished.
    writeFile(wav, Bytes{'o', 'l', 'd'});

    RenderOptions options = optionsFor({});
    std::vector<double> fractions;
    options.onProgress = [&](double fraction) { fractions.push_back(fraction); };
    // Both callbacks share the fractions vector: the third progress report makes this return true,
    // so the render is stopped midway and not before it starts.
    options.isCancelled = [&] { return fractions.size() >= 3; };
    const RenderResult result = renderKeysoundMidi(midi, wav, options);
    EXPECT_FALSE(result.isComplete);
    EXPECT_TRUE(result.isCancelled);
    EXPECT_FALSE(result.message.empty());
    EXPECT_EQ(readText(wav), "old");
    EXPECT_EQ(folderNames(dir.path()), (std::vector<std::string>{"K-Midi.mid", "K-Midi.wav"}));
}

TEST(KeysoundRenderer, ReportsProgressUpToTheWholeFile) {
    SORIVANTA_REQUIRE_RENDER();
    TempDir dir("render-progress");
    const auto midi = dir.path() / "K-Midi.mid";
    writeFile(midi, keysoundMidi(kFourPianoNotes, 96));
    RenderOptions options = optionsFor({});
    std::vector<double> fractions;
    options.onProgress = [&](double fraction) { fractions.push_back(fraction); };
    ASSERT_TRUE(renderKeysoundMidi(midi, dir.path() / "K-Midi.wav", options).isComplete);
    // Fewer than three reports would also mean that a cancellation waiting for the third, as in
    // the test above, might never happen.
    ASSERT_GE(fractions.size(), 3u);
    // Equal neighbours pass, so a fraction may be reported twice but may never go back.
    EXPECT_TRUE(std::is_sorted(fractions.begin(), fractions.end()));
    EXPECT_GE(fractions.front(), 0.0);
    EXPECT_DOUBLE_EQ(fractions.back(), 1.0);
}

// The counterpart of the other render tests: it skips wherever FluidSynth is available and checks
// the refusal where it is not.
TEST(KeysoundRenderer, WithoutFluidSynthSaysWhy) {
    if (isRenderAvailable()) GTEST_SKIP() << "FluidSynth is available";
    TempDir dir("render-unavailable");
    writeFile(dir.path() / "K-Midi.mid", keysoundMidi(kFourPianoNotes, 96));
    // No options are passed, so no SoundFont is named, yet the message must be the unavailability
    // reason itself and not a complaint about the SoundFont.
    const RenderResult result = renderKeysoundMidi(dir.path() / "K-Midi.mid", dir.path() / "K-Midi.wav");
    EXPECT_FALSE(result.isComplete);
    EXPECT_EQ(result.message, renderUnavailableReason());
    EXPECT_FALSE(result.message.empty());
    EXPECT_EQ(folderNames(dir.path()), (std::vector<std::string>{"K-Midi.mid"}));
}

}  // namespace
