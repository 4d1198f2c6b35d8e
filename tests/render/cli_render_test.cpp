// sorivanta-cli convert --render: the one-step command gives a folder a player opens.

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "cli_test_runner.h"
#include "render/KeysoundRenderer.h"
#include "render/OggEncoder.h"
#include "support/WavBuilder.h"

using namespace sorivanta;
using namespace sorivanta::test;

namespace {

TEST(CliRender, DemoMelodyBecomesAPlayableFolder) {
    if (!isRenderAvailable() || !isOggAvailable() || !std::filesystem::exists(defaultSoundFontPath())) {
        GTEST_SKIP() << "FluidSynth, libvorbis or the default SoundFont is missing";
    }
    TempDir out("sorivanta-cli-render");
    const CliOutput run = runCliWithArguments({"convert", SORIVANTA_TEST_DEMO_MIDI, "2", "--out",
                                               out.path().string(), "--render", "--ogg", "--json"});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    const auto json = nlohmann::json::parse(run.out);
    const auto& keysounds = json["keysounds"];
    ASSERT_FALSE(keysounds.empty());
    ASSERT_EQ(json["cuts"].size(), keysounds.size());
    ASSERT_EQ(json["oggs"].size(), keysounds.size());
    EXPECT_GT(json["render"]["seconds"].get<double>(), 1.0);
    const std::string chart = readText(json["chart"].get<std::string>());
    // Player-ready headers are on by default in the one-step command.
    EXPECT_EQ(chart.rfind("#LNTYPE 01\r\n#PLAYER 1\r\n#TITLE demo\r\n#ARTIST \r\n#BPM 120.00\r\n", 0), 0u)
        << chart.substr(0, 80);
    // Every #WAV line names a file that exists, letter case and all.
    for (const auto& ogg : json["oggs"]) {
        const std::string name = ogg.get<std::string>();
        EXPECT_NE(chart.find(" " + name + "\r\n"), std::string::npos) << name;
        EXPECT_EQ(readText(out.path() / name).substr(0, 4), "OggS") << name;
    }
    // The command checks the folder it wrote: players find nothing to stumble on.
    EXPECT_EQ(json["check"]["clean"], true) << json["check"].dump();
    EXPECT_TRUE(json["check"]["notes"].empty()) << json["check"].dump();

    TempDir plain("sorivanta-cli-render");
    const CliOutput noHeaders = runCliWithArguments({"convert", SORIVANTA_TEST_DEMO_MIDI, "2", "--out",
                                                     plain.path().string(), "--render", "--no-headers"});
    ASSERT_EQ(noHeaders.exitCode, 0) << noHeaders.err;
    EXPECT_EQ(readText(plain.path() / "demo.bms").rfind("#LNTYPE 01\r\n\r\n\r\n#BPM01 ", 0), 0u);
    EXPECT_NE(noHeaders.out.find("秒音频"), std::string::npos) << noHeaders.out;
    // Without the headers the check says what players miss, after the summary.
    EXPECT_NE(noHeaders.out.find("：发现 3 个问题\n  [missing-header] 缺少 #PLAYER"), std::string::npos)
        << noHeaders.out;
}

TEST(CliRender, MissingSoundFontIsRefusedWithItsMessage) {
    if (!isRenderAvailable()) GTEST_SKIP() << "FluidSynth is missing";
    TempDir out("sorivanta-cli-render");
    const CliOutput run =
        runCliWithArguments({"convert", SORIVANTA_TEST_DEMO_MIDI, "2", "--out", out.path().string(),
                             "--render", "--soundfont", (out.path() / "none.sf2").string()});
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_FALSE(run.err.empty());
    EXPECT_FALSE(std::filesystem::exists(out.path() / "K-Midi.wav"));
}

TEST(CliRender, ReportsTheDrumKitThatPlayed) {
    if (!isRenderAvailable() || !std::filesystem::exists(defaultSoundFontPath())) {
        GTEST_SKIP() << "FluidSynth or the default SoundFont is missing";
    }
    // The default SoundFont has no kit 99: its standard kit plays, and the report says so.
    TempDir out("sorivanta-cli-render");
    const CliOutput run =
        runCliWithArguments({"convert", SORIVANTA_TEST_DEMO_MIDI, "2", "--out", out.path().string(),
                             "--render", "--program", "drums:99", "--json"});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    EXPECT_EQ(nlohmann::json::parse(run.out)["render"]["instrument"], "鼓组 0");
}

TEST(CliRender, ProgramMustBeANumberOrADrumKit) {
    TempDir out("sorivanta-cli-render");
    for (const char* program : {"128", "x", "drums:200", "-1"}) {
        const CliOutput run = runCliWithArguments({"convert", SORIVANTA_TEST_DEMO_MIDI, "2", "--out",
                                                   out.path().string(), "--render", "--program", program});
        EXPECT_EQ(run.exitCode, 1) << program;
    }
}

TEST(CliRender, RecordingTheEncoderRefusesIsRefusedBeforeTheFirstCut) {
    if (!isOggAvailable()) GTEST_SKIP() << oggUnavailableReason();
    TempDir dir("sorivanta-cli-ogg-format");
    const auto out = dir.path() / "out";
    std::filesystem::create_directories(out);
    const WavFixtureFormat format{1, 1, 384000, 8, false};  // more than Vorbis encodes
    const auto wav = dir.path() / "render.wav";
    const WavBytes bytes =
        canonicalWav(format, patternBytes(static_cast<size_t>(format.bytesPerSecond()) * 30));
    writeFile(wav, Bytes(bytes.begin(), bytes.end()));
    const CliOutput run = runCliWithArguments(
        {"convert", SORIVANTA_TEST_DEMO_MIDI, "2", "--out", out.string(), "--wav", wav.string(), "--ogg"});
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_NE(run.err.find("无法编码为 OGG，没有切割任何K音"), std::string::npos) << run.err;
    for (const auto& entry : std::filesystem::directory_iterator(out))
        EXPECT_NE(entry.path().extension(), ".wav") << entry.path();
    // Without --ogg the same recording is cut.
    EXPECT_EQ(runCliWithArguments(
                  {"convert", SORIVANTA_TEST_DEMO_MIDI, "2", "--out", out.string(), "--wav", wav.string()})
                  .exitCode,
              0);
}

}  // namespace
