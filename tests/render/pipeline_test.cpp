// Render, cut and encode in one step, on the bundled demo song converted as the Start button
// converts it: every cut begins at its own attack and ends in silence, the files are named as
// the chart names them, and failures leave the cutter usable with a recording made elsewhere.

#include <gtest/gtest.h>

#include <regex>

#include "RenderTestSupport.h"
#include "chart/StartSequence.h"
#include "midi/FileIo.h"
#include "midi/MidiFile.h"
#include "render/KeysoundPipeline.h"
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

    ConvertedDemo(int32_t track, const std::string& gapTicks) {
        const auto midi = dir.path() / "demo.mid";
        std::filesystem::copy_file(SORIVANTA_TEST_DEMO_MIDI, midi);
        state.OutputFolder = dir.path() / "out";
        std::filesystem::create_directories(state.OutputFolder);
        state.UserMidiPath = state.MidiPath = midi;
        state.BmsName = BmsFileName(pathToUtf8(midi));
        if (!LoadMidiFile(state, ops, midi)) return;
        ops.setSettingsText(SettingsText::Text2, gapTicks);
        ops.setSelectionMark(ListId::TrackTable, track - 1);
        isConverted = runStart(state, ops) == ConversionOutcome::Converted;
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
