// Render, cut and encode in one step, on the bundled demo song converted as the Start button
// converts it: every cut begins at its own attack and ends in silence, the files are named as
// the chart names them, and failures leave the cutter usable with a recording made elsewhere.

#include <gtest/gtest.h>

#include <functional>
#include <limits>
#include <regex>

#include "RenderTestSupport.h"
#include "chart/StartSequence.h"
#include "midi/FileIo.h"
#include "midi/MidiFile.h"
#include "render/KeysoundPipeline.h"
#include "song/TrackTable.h"
#include "ui/headless/HeadlessWindowOps.h"

using namespace sorivanta;
using namespace sorivanta::test;

namespace {

// The demo song converted: a folder with the chart and K-Midi.mid, the state switched to it.
struct ConvertedDemo {
    TempDir dir{"pipeline 键音"};
    MIDIREAD state;
    HeadlessWindowOps ops;
    bool isConverted = false;

    ConvertedDemo(int32_t track, const std::string& gapTicks, const Bytes& song = {}) {
        const auto midi = dir.path() / "demo.mid";
        if (song.empty()) {
            std::filesystem::copy_file(SORIVANTA_TEST_DEMO_MIDI, midi);
        } else {
            writeFile(midi, song);
        }
        state.OutputFolder = dir.path() / "out";
        std::filesystem::create_directories(state.OutputFolder);
        state.UserMidiPath = state.MidiPath = midi;
        state.BmsName = BmsFileName(pathToUtf8(midi));
        if (!LoadMidiFile(state, ops, midi)) return;
        DialogTexts texts;
        texts.gap = gapTicks;
        const Outcome<ConversionRequest> request = readConversionRequest(texts);
        if (!request) return;
        ops.setSelectionMark(ListId::TrackTable, track - 1);
        isConverted = runStart(state, ops, *request) == ConversionOutcome::Converted;
    }

    std::filesystem::path out(const std::string& name) const {
        return state.OutputFolder / pathFromUtf8(name);
    }

    // The sound files the chart's #WAV lines name, in their order.
    std::vector<std::string> chartSoundNames() const {
        const std::string chart = readText(state.OutputFolder / state.BmsName);
        const std::regex line("#WAV[0-9A-Z]{2} ([^\r\n]+)\r\n");
        std::vector<std::string> names;
        for (auto it = std::sregex_iterator(chart.begin(), chart.end(), line); it != std::sregex_iterator();
             ++it) {
            names.push_back((*it)[1]);
        }
        return names;
    }
};

// The K-Midi.mid render and cut, the way recordings made elsewhere are cut.
PipelineOptions pipelineOptions() {
    PipelineOptions options;
    options.method = RenderMethod::KeysoundMidiCut;
    options.soundFontPath = SORIVANTA_TEST_SOUNDFONT;
    options.shouldEncodeOgg = isOggAvailable();
    return options;
}

struct DemoTrack {
    const char* label;
    int32_t track;
    RenderInstrument expected;
    const char* gapTicks;  // long enough for the instrument's release tail
};

class PipelineDemoTrack : public ::testing::TestWithParam<DemoTrack> {};

// The gaps outlast every release tail on the default SoundFont: 384 ticks (about 1.8 s at the
// song's last tempo) for the pitched instruments, whose tails fade within about 1 s; 768 for
// the drums, whose crash cymbal rings on for about 3 s whatever the note's end.
TEST_P(PipelineDemoTrack, EveryCutStartsAtItsAttackAndEndsInSilence) {
    SORIVANTA_REQUIRE_RENDER();
    const DemoTrack& c = GetParam();
    ConvertedDemo demo(c.track, c.gapTicks);
    ASSERT_TRUE(demo.isConverted);
    ASSERT_GT(demo.state.CutCount(), 3);

    std::vector<std::pair<PipelineStage, double>> progress;
    PipelineOptions options = pipelineOptions();
    options.onProgress = [&](PipelineStage stage, double fraction) {
        progress.emplace_back(stage, fraction);
    };
    const PipelineReport report = renderCutEncode(demo.state, demo.ops, options);
    ASSERT_TRUE(report.isComplete) << report.message;
    EXPECT_TRUE(demo.ops.messages().empty());
    EXPECT_FALSE(demo.ops.isProgressfrmShown());
    EXPECT_EQ(report.instrument.program, c.expected.program);
    EXPECT_EQ(report.instrument.isDrumKit, c.expected.isDrumKit);
    EXPECT_EQ(report.wavPath, demo.state.OutputFolder / "K-Midi.wav");
    EXPECT_EQ(report.alignmentUsed, CutAlignment::Tick0);
    EXPECT_GT(report.audioSeconds, 1.0);
    ASSERT_FALSE(progress.empty());
    EXPECT_EQ(progress.back().first,
              options.shouldEncodeOgg ? PipelineStage::Encoding : PipelineStage::Cutting);
    EXPECT_DOUBLE_EQ(progress.back().second, 1.0);

    // The files are those the chart names: .wav for each cut, .OGG as the chart writes it.
    const std::vector<std::string> chartNames = demo.chartSoundNames();
    ASSERT_EQ(static_cast<int32_t>(chartNames.size()), demo.state.KeysoundCount());
    ASSERT_EQ(report.cutFiles.size(), chartNames.size());
    for (size_t i = 0; i < chartNames.size(); ++i) {
        ASSERT_TRUE(chartNames[i].ends_with(".OGG")) << chartNames[i];
        EXPECT_EQ(report.cutFiles[i], chartNames[i].substr(0, chartNames[i].size() - 4) + ".wav");
        if (options.shouldEncodeOgg) {
            ASSERT_LT(i, report.oggFiles.size());
            EXPECT_EQ(report.oggFiles[i], chartNames[i]);
            EXPECT_EQ(readText(demo.out(chartNames[i])).substr(0, 4), "OggS") << chartNames[i];
        }
    }

    // Every cut opens on its own attack: silent for its first millisecond (no earlier sound, no
    // attack cut off), sounding within 8 ms and loud within 100 ms (low bass notes take a few
    // cycles of their wave to rise); near silence at its end, before the next keysound's onset.
    for (const auto& name : report.cutFiles) {
        const Recording cut = readRecording(demo.out(name));
        ASSERT_GT(cut.seconds(), 0.2) << name;
        EXPECT_LT(cut.peak(0, 0.001), 1e-3f) << name << ": starts inside a sound";
        EXPECT_GT(cut.peak(0, 0.008), 1e-4f) << name << ": no attack at the start";
        EXPECT_GT(cut.peak(0, 0.100), 0.01f) << name << ": no attack at the start";
        EXPECT_LT(cut.peak(cut.seconds() - 0.05, cut.seconds()), 1e-3f)
            << name << ": still sounding at the end";
    }
}

INSTANTIATE_TEST_SUITE_P(Demo, PipelineDemoTrack,
                         ::testing::Values(DemoTrack{"MelodyPiano", 2, {0, false}, "384"},
                                           DemoTrack{"ChordsStrings", 3, {48, false}, "384"},
                                           DemoTrack{"BassFinger", 4, {33, false}, "384"},
                                           DemoTrack{"DrumsOnChannel10", 5, {0, true}, "768"}),
                         [](const auto& param) { return std::string(param.param.label); });

TEST(KeysoundPipeline, AutoAlignmentFindsTheRenderStartsAtTickZero) {
    SORIVANTA_REQUIRE_RENDER();
    ConvertedDemo demo(2, "100");
    ASSERT_TRUE(demo.isConverted);
    PipelineOptions options = pipelineOptions();
    options.alignment = CutAlignment::Auto;
    options.shouldEncodeOgg = false;
    const PipelineReport report = renderCutEncode(demo.state, demo.ops, options);
    ASSERT_TRUE(report.isComplete) << report.message;
    EXPECT_EQ(report.alignmentUsed, CutAlignment::Tick0);
    EXPECT_FALSE(report.alignmentText.empty());
    EXPECT_TRUE(report.oggFiles.empty());
}

TEST(KeysoundPipeline, AChosenProgramReplacesTheTracksOwn) {
    SORIVANTA_REQUIRE_RENDER();
    ConvertedDemo demo(5, "100");
    ASSERT_TRUE(demo.isConverted);
    PipelineOptions options = pipelineOptions();
    options.instrument = RenderInstrument{73, false};
    options.shouldEncodeOgg = false;
    const PipelineReport report = renderCutEncode(demo.state, demo.ops, options);
    ASSERT_TRUE(report.isComplete) << report.message;
    EXPECT_EQ(report.instrument.program, 73);
    EXPECT_FALSE(report.instrument.isDrumKit);
    EXPECT_EQ(instrumentDescription(report.instrument), "Flute 长笛");
    EXPECT_EQ(instrumentDescription({0, true}), "鼓组 0");
}

TEST(KeysoundPipeline, AMissingSoundFontSaysSoAndTheCutterStillTakesARecordingFromElsewhere) {
    SORIVANTA_REQUIRE_RENDER();
    ConvertedDemo demo(2, "100");
    ASSERT_TRUE(demo.isConverted);
    const auto before = folderNames(demo.state.OutputFolder);
    PipelineOptions options = pipelineOptions();
    options.soundFontPath = demo.dir.path() / "没有.sf2";
    const PipelineReport report = renderCutEncode(demo.state, demo.ops, options);
    EXPECT_FALSE(report.isComplete);
    EXPECT_FALSE(report.isCancelled);
    EXPECT_NE(report.message.find("找不到音色库文件"), std::string::npos) << report.message;
    EXPECT_EQ(demo.ops.messages(), std::vector<std::string>{report.message});
    EXPECT_FALSE(demo.ops.isProgressfrmShown());
    EXPECT_EQ(folderNames(demo.state.OutputFolder), before);

    // A recording made by another synthesiser, outside the output folder, cuts as before.
    const auto elsewhere = demo.dir.path() / "rendered elsewhere.wav";
    RenderOptions render;
    render.soundFontPath = SORIVANTA_TEST_SOUNDFONT;
    ASSERT_TRUE(renderKeysoundMidi(demo.state.OutputFolder / "K-Midi.mid", elsewhere, render).isComplete);
    const CutReport cut = cutRenderedWav(demo.state, demo.ops, elsewhere, {CutAlignment::Auto});
    EXPECT_TRUE(cut.isComplete);
    EXPECT_EQ(static_cast<int32_t>(cut.files.size()), demo.state.KeysoundCount());
}

TEST(KeysoundPipeline, CancellingTheRenderLeavesTheFolderAsItWas) {
    SORIVANTA_REQUIRE_RENDER();
    ConvertedDemo demo(3, "100");
    ASSERT_TRUE(demo.isConverted);
    const auto before = folderNames(demo.state.OutputFolder);
    PipelineOptions options = pipelineOptions();
    int32_t calls = 0;
    options.isCancelled = [&] { return ++calls > 2; };
    const PipelineReport report = renderCutEncode(demo.state, demo.ops, options);
    EXPECT_FALSE(report.isComplete);
    EXPECT_TRUE(report.isCancelled);
    EXPECT_TRUE(demo.ops.messages().empty());
    EXPECT_FALSE(demo.ops.isProgressfrmShown());
    EXPECT_EQ(folderNames(demo.state.OutputFolder), before);
}

// Generated tracks of the kinds whose cuts of one long recording carry earlier sounds: drums
// (a crash ringing on into the hats), pads and strings (long releases), with level changes.
Bytes generatedSong(const std::string& kind) {
    TrackBuilder conductor;
    conductor.tempo(0, 500000).end();
    TrackBuilder notes;
    if (kind == "drums") {
        const uint8_t kit[] = {49, 42, 36, 42, 38, 46, 36, 42};
        // Each hit lasts 120 ticks, 120 ticks of rest before the next.
        uint32_t rest = 0;
        for (int bar = 0; bar < 2; ++bar) {
            for (const uint8_t pitch : kit) {
                notes.noteOn(rest, pitch, static_cast<uint8_t>(80 + 10 * bar), 9).noteOff(120, pitch, 0, 9);
                rest = 120;
            }
        }
    } else {
        const bool isPad = kind == "pads";
        notes.program(0, isPad ? 89 : 48);
        notes.raw({0x00, 0xB0, 7, 127});
        const uint8_t chord[] = {60, 64, 67};
        for (int step = 0; step < 4; ++step) {
            if (step == 2) notes.raw({0x00, 0xB0, 7, 60});  // quieter from the third step on
            if (isPad) {
                for (const uint8_t pitch : chord) notes.noteOn(0, static_cast<uint8_t>(pitch + step), 90);
                notes.noteOff(960, static_cast<uint8_t>(chord[0] + step), 0);
                notes.noteOff(0, static_cast<uint8_t>(chord[1] + step), 0);
                notes.noteOff(0, static_cast<uint8_t>(chord[2] + step), 0);
            } else {
                // The same pitch and velocity each step; the lengths keep them apart.
                notes.noteOn(0, 60, 100).noteOff(static_cast<uint32_t>(240 * (step + 1)), 60, 0);
            }
        }
    }
    notes.end();
    return midiFile({conductor, notes}, 480);
}

struct CleanSource {
    const char* label;
    int32_t track;
    const char* kind;       // empty: the demo song
    double minCorrelation;  // of the chart mix with the track played straight through
};

class CleanKeysounds : public ::testing::TestWithParam<CleanSource> {};

// Rendered alone, every keysound opens on its own attack after a silent lead of 0.5 ms, ends
// below -50 dBFS over its last 10 ms, and the chart at one gain peaks at -1 dBFS. The chart's
// mix follows the track rendered straight through; measured on the default SoundFont: loudness
// envelopes in 50 ms windows correlate 0.999 (demo piano), 0.984 (strings), 0.981 (bass),
// 1.000 (drums), with no timing offset in any 10 s stretch (5 ms steps). The generated tracks
// give 0.972 (drums, 5 ms), 0.957 (pads) and 0.960 (strings): there the volume drops while an
// earlier note still rings, which the straight render applies to that note's release too and a
// keysound, keeping the volume its note started at, does not.
TEST_P(CleanKeysounds, EachOpensOnItsAttackEndsInSilenceAndTheMixFollowsTheTrack) {
    SORIVANTA_REQUIRE_RENDER();
    const CleanSource& c = GetParam();
    const std::string kind = c.kind;
    ConvertedDemo demo(c.track, "100", kind.empty() ? Bytes{} : generatedSong(kind));
    ASSERT_TRUE(demo.isConverted);
    PipelineOptions options;
    options.soundFontPath = SORIVANTA_TEST_SOUNDFONT;
    const PipelineReport report = renderCutEncode(demo.state, demo.ops, options);
    ASSERT_TRUE(report.isComplete) << report.message;
    EXPECT_TRUE(demo.ops.messages().empty());
    EXPECT_EQ(report.methodUsed, RenderMethod::Isolated);
    EXPECT_TRUE(report.wavPath.empty());
    EXPECT_FALSE(std::filesystem::exists(demo.out("K-Midi.wav")));

    std::vector<std::string> chartNames = demo.chartSoundNames();
    // A keysound that repeats while it still rings has a second #WAV line, after the others,
    // naming its file again.
    ASSERT_EQ(chartNames.size(), report.cutFiles.size() + static_cast<size_t>(report.repeatCodes));
    for (size_t i = report.cutFiles.size(); i < chartNames.size(); ++i) {
        EXPECT_NE(std::find(chartNames.begin(),
                            chartNames.begin() + static_cast<std::ptrdiff_t>(report.cutFiles.size()),
                            chartNames[i]),
                  chartNames.begin() + static_cast<std::ptrdiff_t>(report.cutFiles.size()))
            << chartNames[i];
    }
    chartNames.resize(report.cutFiles.size());
    const auto lead = static_cast<double>(kKeysoundLeadFrames) / 44100;
    const float leadLevel = static_cast<float>(1e-4 * report.chartGain);  // the onset level after the gain
    float loudest = 0;
    for (size_t i = 0; i < chartNames.size(); ++i) {
        const std::string& name = report.cutFiles[i];
        EXPECT_EQ(name, chartNames[i].substr(0, chartNames[i].size() - 4) + ".wav");
        const Recording cut = readRecording(demo.out(name));
        ASSERT_GT(cut.seconds(), 0.01) << name;
        EXPECT_LT(cut.peak(0, lead), leadLevel + 2e-5f) << name << ": sounds before its attack";
        EXPECT_GE(cut.peak(lead, 0.001), leadLevel * 0.5f) << name << ": no attack in its first ms";
        EXPECT_GT(cut.peak(0, cut.seconds()), 0.01f) << name;
        EXPECT_LT(cut.peak(cut.seconds() - 0.01, cut.seconds()), 0.00316f) << name << ": loud at its end";
        loudest = std::max(loudest, cut.peak(0, cut.seconds()));
    }
    EXPECT_LE(report.mixPeakDbfs, -1.0 + 0.01);
    EXPECT_NEAR(std::max(report.mixPeakDbfs, 20 * std::log10(static_cast<double>(loudest))), -1.0, 0.05);

    ASSERT_TRUE(report.check.isDone) << report.check.message;
    EXPECT_GE(report.check.envelopeCorrelation, c.minCorrelation);
    EXPECT_LE(std::fabs(report.check.largestOffsetSeconds), 0.010);
}

INSTANTIATE_TEST_SUITE_P(
    Tracks, CleanKeysounds,
    ::testing::Values(CleanSource{"DemoPiano", 2, "", 0.99}, CleanSource{"DemoStrings", 3, "", 0.97},
                      CleanSource{"DemoBass", 4, "", 0.97}, CleanSource{"DemoDrums", 5, "", 0.99},
                      CleanSource{"Drums", 2, "drums", 0.96}, CleanSource{"Pads", 2, "pads", 0.95},
                      CleanSource{"Strings", 2, "strings", 0.95}),
    [](const auto& param) { return std::string(param.param.label); });

TEST(CleanKeysounds, OneWorkerOrManyWriteTheSameBytes) {
    SORIVANTA_REQUIRE_RENDER();
    for (const int32_t track : {3, 5}) {
        std::vector<std::string> bytes[2];
        const int32_t workers[2] = {1, 4};
        for (int run = 0; run < 2; ++run) {
            ConvertedDemo demo(track, "100");
            ASSERT_TRUE(demo.isConverted);
            PipelineOptions options;
            options.soundFontPath = SORIVANTA_TEST_SOUNDFONT;
            options.renderWorkers = workers[run];
            options.shouldCheckMix = false;
            const PipelineReport report = renderCutEncode(demo.state, demo.ops, options);
            ASSERT_TRUE(report.isComplete) << report.message;
            EXPECT_EQ(report.workersUsed, workers[run]);
            for (const auto& name : report.cutFiles) bytes[run].push_back(readText(demo.out(name)));
        }
        EXPECT_EQ(bytes[0], bytes[1]) << "track " << track;
    }
}

struct HeldOrSpilled {
    const char* label;
    RenderMethod method;
    int32_t track;
};

class KeysoundsInFiles : public ::testing::TestWithParam<HeldOrSpilled> {};

// Keysounds that wait in files while the chart's gain is found are written byte for byte as those
// held in memory, and their files are gone once the run ends.
TEST_P(KeysoundsInFiles, WriteWhatKeysoundsHeldInMemoryWrite) {
    SORIVANTA_REQUIRE_RENDER();
    const HeldOrSpilled& c = GetParam();
    std::vector<std::string> bytes[2];
    const int64_t held[2] = {std::numeric_limits<int64_t>::max(), 0};
    for (int run = 0; run < 2; ++run) {
        ConvertedDemo demo(c.track, "384");
        ASSERT_TRUE(demo.isConverted);
        PipelineOptions options;
        options.soundFontPath = SORIVANTA_TEST_SOUNDFONT;
        options.method = c.method;
        options.heldKeysoundBytes = held[run];
        options.renderWorkers = 3;
        // While the files are written, the keysounds waiting in files lie in a folder of their own.
        size_t waiting = 0;
        options.onProgress = [&](PipelineStage stage, double) {
            if (stage != PipelineStage::Cutting) return;
            for (const auto& entry : std::filesystem::directory_iterator(demo.state.OutputFolder))
                if (entry.is_directory())
                    waiting = std::max<size_t>(waiting, static_cast<size_t>(std::distance(
                                                            std::filesystem::directory_iterator(entry.path()),
                                                            std::filesystem::directory_iterator())));
        };
        const PipelineReport report = renderCutEncode(demo.state, demo.ops, options);
        ASSERT_TRUE(report.isComplete) << report.message;
        EXPECT_EQ(waiting, run == 0 ? 0 : report.cutFiles.size());
        for (const auto& entry : std::filesystem::directory_iterator(demo.state.OutputFolder))
            EXPECT_FALSE(entry.is_directory()) << entry.path();
        for (const auto& name : report.cutFiles) bytes[run].push_back(readText(demo.out(name)));
        EXPECT_FALSE(bytes[run].empty());
    }
    EXPECT_EQ(bytes[0], bytes[1]);
}

INSTANTIATE_TEST_SUITE_P(Methods, KeysoundsInFiles,
                         ::testing::Values(HeldOrSpilled{"RenderedAlone", RenderMethod::Isolated, 3},
                                           HeldOrSpilled{"CutFromTheRecording", RenderMethod::KeysoundMidiCut,
                                                         5}),
                         [](const auto& param) { return std::string(param.param.label); });

// Each keysound keeps the volume in force where its note starts: 60 after 127 is 13 dB down
// on the General MIDI volume curve.
TEST(CleanKeysounds, AKeysoundTakesTheChannelVolumeWhereItsNoteStarts) {
    SORIVANTA_REQUIRE_RENDER();
    ConvertedDemo demo(2, "100", generatedSong("strings"));
    ASSERT_TRUE(demo.isConverted);
    ASSERT_EQ(demo.state.KeysoundCount(), 4);
    PipelineOptions options;
    options.soundFontPath = SORIVANTA_TEST_SOUNDFONT;
    options.shouldCheckMix = false;
    const PipelineReport report = renderCutEncode(demo.state, demo.ops, options);
    ASSERT_TRUE(report.isComplete) << report.message;
    // Keysounds 2 and 3 differ only in length and in the volume they start at.
    const Recording loud = readRecording(demo.out(report.cutFiles[1]));
    const Recording quiet = readRecording(demo.out(report.cutFiles[2]));
    EXPECT_NEAR(20 * std::log10(quiet.peak(0, 0.2) / loud.peak(0, 0.2)), 40 * std::log10(60.0 / 127), 1.5);
}

// One track whose notes sound on more than one instrument, and what each of its pitches
// plays: the instrument on the note's channel at its note-on, and the one a single instrument
// for the whole track would wrongly give it.
struct HeardPitch {
    uint8_t pitch;
    RenderInstrument right;
    RenderInstrument wrong;
};

struct MixedTrack {
    const char* label;
    std::function<void(TrackBuilder&)> notes;  // each note 480 ticks, at velocity 100
    std::vector<HeardPitch> heard;
    const char* instrumentsText;  // what the summary says the keysounds played
};

class OwnInstruments : public ::testing::TestWithParam<MixedTrack> {};

// Every keysound of the track, rendered alone, is FluidSynth playing that note alone on the
// instrument its note was played on, and not the other instrument of the track.
TEST_P(OwnInstruments, EveryKeysoundPlaysTheInstrumentOfItsNote) {
    SORIVANTA_REQUIRE_RENDER();
    const MixedTrack& c = GetParam();
    TrackBuilder conductor;
    conductor.tempo(0, 500000).end();
    TrackBuilder notes;
    c.notes(notes);
    notes.end();
    ConvertedDemo demo(2, "100", midiFile({conductor, notes}, 480));
    ASSERT_TRUE(demo.isConverted);
    PipelineOptions options;
    options.soundFontPath = SORIVANTA_TEST_SOUNDFONT;
    options.isDry = true;  // as the note alone is played
    options.shouldCheckMix = false;
    const PipelineReport report = renderCutEncode(demo.state, demo.ops, options);
    ASSERT_TRUE(report.isComplete) << report.message;
    ASSERT_EQ(report.cutFiles.size(), c.heard.size());
    EXPECT_EQ(renderedInstrumentText(report), c.instrumentsText);

    // The note alone from a MIDI file, as FluidSynth plays it on an instrument.
    auto alone = [&](const KeysoundEntry& entry, const RenderInstrument& instrument) {
        const auto midi = demo.dir.path() / "alone.mid";
        writeFile(midi, keysoundMidi({{entry.pitch, entry.velocity, 480}}, 0));
        RenderOptions render;
        render.soundFontPath = SORIVANTA_TEST_SOUNDFONT;
        render.instrument = instrument;
        EXPECT_TRUE(renderKeysoundMidi(midi, demo.dir.path() / "alone.wav", render).isComplete);
        return readRecording(demo.dir.path() / "alone.wav").samples;
    };
    // Held for 0.5 s, up to the fade that ends the written keysound; 16-bit at the chart's gain.
    const double tolerance = 3.0 / 32768 + 1.0 / (32768 * report.chartGain);
    for (size_t i = 0; i < report.cutFiles.size(); ++i) {
        const KeysoundEntry& entry = demo.state.KeysoundTable[i];
        const auto heard = std::find_if(c.heard.begin(), c.heard.end(),
                                        [&](const HeardPitch& h) { return h.pitch == entry.pitch; });
        ASSERT_NE(heard, c.heard.end()) << int{entry.pitch};
        const Recording cut = readRecording(demo.out(report.cutFiles[i]));
        const auto heldFrames = static_cast<size_t>(
            std::min<int64_t>(22050 - 256, cut.info.frames() - kKeysoundLeadFrames - kKeysoundFadeFrames));
        const OnsetComparison right =
            compareFromOnsets(cut.samples, alone(entry, heard->right), heldFrames, 1.0 / report.chartGain);
        const OnsetComparison wrong =
            compareFromOnsets(cut.samples, alone(entry, heard->wrong), heldFrames, 1.0 / report.chartGain);
        ASSERT_TRUE(right.hasOnsets) << report.cutFiles[i];
        EXPECT_LT(right.largest, tolerance) << report.cutFiles[i];
        EXPECT_GT(right.correlation, 0.999) << report.cutFiles[i];
        EXPECT_GT(wrong.largest, 100 * tolerance) << report.cutFiles[i];
        EXPECT_LT(wrong.correlation, 0.9) << report.cutFiles[i];
    }
}

INSTANTIATE_TEST_SUITE_P(
    Tracks, OwnInstruments,
    ::testing::Values(
        MixedTrack{"ProgramChangeMidTrack",
                   [](TrackBuilder& track) {
                       track.program(0, 0).noteOn(0, 60, 100).noteOff(480, 60, 0);
                       track.program(480, 73).noteOn(0, 67, 100).noteOff(480, 67, 0);
                   },
                   {{60, {0, false}, {73, false}}, {67, {73, false}, {0, false}}},
                   "Acoustic Grand Piano 大钢琴（声学钢琴）、Flute 长笛（2 种乐器）"},
        MixedTrack{"TwoChannelsTwoPrograms",
                   [](TrackBuilder& track) {
                       track.program(0, 0, 0).program(0, 73, 1);
                       track.noteOn(0, 60, 100, 0).noteOff(480, 60, 0, 0);
                       track.noteOn(480, 67, 100, 1).noteOff(480, 67, 0, 1);
                   },
                   {{60, {0, false}, {73, false}}, {67, {73, false}, {0, false}}},
                   "Acoustic Grand Piano 大钢琴（声学钢琴）、Flute 长笛（2 种乐器）"},
        MixedTrack{"KitOnChannel10",
                   [](TrackBuilder& track) {
                       track.program(0, 48, 0);
                       track.noteOn(0, 60, 100, 0).noteOff(480, 60, 0, 0);
                       track.noteOn(480, 36, 100, 9).noteOff(480, 36, 0, 9);
                   },
                   {{60, {48, false}, {0, true}}, {36, {0, true}, {48, false}}},
                   "String Ensemble 1 弦乐合奏音色1、鼓组 0（2 种乐器）"}),
    [](const auto& param) { return std::string(param.param.label); });

TEST(KeysoundPipeline, RefusesBeforeAnyConversion) {
    MIDIREAD state;
    HeadlessWindowOps ops;
    TempDir dir("pipeline-empty");
    state.OutputFolder = dir.path();
    const PipelineReport report = renderCutEncode(state, ops, pipelineOptions());
    EXPECT_FALSE(report.isComplete);
    EXPECT_FALSE(report.message.empty());
    EXPECT_EQ(ops.messages(), std::vector<std::string>{report.message});
    EXPECT_TRUE(folderNames(dir.path()).empty());
}

}  // namespace
