// sorivanta-cli convert --render: the one-step command gives a folder a player opens.

#include <gtest/gtest.h>

#include <algorithm>
#include <thread>
#include <csignal>
#include <nlohmann/json.hpp>

#include "cli_test_runner.h"
#include "render/KeysoundRenderer.h"
#include "render/OggEncoder.h"
#include "support/FileFingerprint.h"
#include "support/MidiBuilder.h"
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
    EXPECT_EQ(chart.rfind("#LNTYPE 01\r\n#PLAYER 1\r\n#TITLE Sorivanta Demo\r\n#BPM 120.00\r\n", 0), 0u)
        << chart.substr(0, 80);
    // One chart, no ladder: still its difficulty, level and gauge, and no step's name.
    for (const char* line : {"\r\n#DIFFICULTY 4\r\n", "\r\n#PLAYLEVEL ", "\r\n#TOTAL "})
        EXPECT_NE(chart.find(line), std::string::npos) << line;
    EXPECT_EQ(chart.find("#SUBTITLE"), std::string::npos);
    EXPECT_EQ(json["charts"].size(), 1u);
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
    // The check it ran on its own folder found faults: the run says so by its exit code.
    ASSERT_EQ(noHeaders.exitCode, 1) << noHeaders.err;
    EXPECT_EQ(readText(plain.path() / "demo.bms").rfind("#LNTYPE 01\r\n\r\n\r\n#BPM01 ", 0), 0u);
    EXPECT_NE(noHeaders.out.find("秒音频"), std::string::npos) << noHeaders.out;
    // Without the headers the check says what players miss, after the summary.
    EXPECT_NE(noHeaders.out.find("：发现 3 个问题\n  [missing-header] 缺少 #PLAYER"), std::string::npos)
        << noHeaders.out;
}

// The chart's own mix, as the mix command plays the folder, keeps the -1 dBFS peak the summary
// promises, whether the keysounds are rendered alone or cut from the K-Midi.mid render: the gain
// is chosen on the final mix, repeat codes and all.
TEST(CliRender, TheChartsMixPeaksAtOrBelowOneDecibelUnderFullScale) {
    if (!isRenderAvailable() || !std::filesystem::exists(defaultSoundFontPath())) {
        GTEST_SKIP() << "FluidSynth or the default SoundFont is missing";
    }
    for (const std::vector<std::string>& method : {std::vector<std::string>{}, {"--via-kmidi"}}) {
        for (const char* track : {"2", "5"}) {
            SCOPED_TRACE(std::string(method.empty() ? "alone" : "via K-Midi") + ", track " + track);
            TempDir out("sorivanta-cli-peak");
            std::vector<std::string> arguments = {"convert", SORIVANTA_TEST_DEMO_MIDI, track,
                                                  "--out",   out.path().string(),      "--render",
                                                  "--json"};
            arguments.insert(arguments.end(), method.begin(), method.end());
            const CliOutput run = runCliWithArguments(arguments);
            ASSERT_EQ(run.exitCode, 0) << run.err;
            const auto json = nlohmann::json::parse(run.out);
            EXPECT_LE(json["render"]["peak_dbfs"].get<double>(), -1.0);
            const CliOutput mix = runCliWithArguments({"mix", json["chart"].get<std::string>(), "--out",
                                                       (out.path() / "mix.wav").string(), "--json"});
            ASSERT_EQ(mix.exitCode, 0) << mix.err;
            const auto mixed = nlohmann::json::parse(mix.out);
            EXPECT_LE(mixed["peak_dbfs"].get<double>(), -1.0);
            EXPECT_GT(mixed["peak_dbfs"].get<double>(), -1.1) << "brought up to the peak, not far below";
            EXPECT_FALSE(mixed["clipped"].get<bool>());
        }
    }
}

TEST(CliRender, TheBmsonChartMixesAsTheBmsChartDoes) {
    if (!isRenderAvailable() || !std::filesystem::exists(defaultSoundFontPath())) {
        GTEST_SKIP() << "FluidSynth or the default SoundFont is missing";
    }
    // Through K-Midi.mid the render gives no repeat a second code, so both charts hold the same.
    TempDir out("sorivanta-cli-bmson");
    const CliOutput run = runCliWithArguments({"convert", SORIVANTA_TEST_DEMO_MIDI, "2", "--out",
                                               out.path().string(), "--render", "--via-kmidi", "--long-notes",
                                               "--format", "both", "--json"});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    const auto json = nlohmann::json::parse(run.out);
    ASSERT_EQ(json["bmson"].size(), 1u);
    std::vector<std::string> mixes;
    for (const std::string& chart : {json["chart"].get<std::string>(), json["bmson"][0].get<std::string>()}) {
        const auto wav = out.path() / (std::to_string(mixes.size()) + ".wav");
        const CliOutput mix = runCliWithArguments({"mix", chart, "--out", wav.string()});
        ASSERT_EQ(mix.exitCode, 0) << chart << mix.err;
        mixes.push_back(readText(wav));
        const CliOutput check = runCliWithArguments({"check", chart});
        EXPECT_EQ(check.exitCode, 0) << check.out;
    }
    EXPECT_EQ(mixes[0], mixes[1]);
}

// The render takes as many workers as the CPUs the process may run on, or --jobs: under
// taskset to one CPU it says one thread.
TEST(CliRender, WorkersFollowTheCpusTheProcessMayUseOrJobs) {
    if (!isRenderAvailable() || !std::filesystem::exists(defaultSoundFontPath())) {
        GTEST_SKIP() << "FluidSynth or the default SoundFont is missing";
    }
    if (std::system("taskset -c 0 true 2>/dev/null") != 0) GTEST_SKIP() << "no taskset";
    const struct {
        const char* prefix;
        std::vector<std::string> options;
        int workers;
    } cases[] = {{"taskset -c 0 ", {}, 1}, {"taskset -c 0,1 ", {}, 2}, {"taskset -c 0 ", {"--jobs", "3"}, 3}};
    for (const auto& c : cases) {
        TempDir out("sorivanta-cli-jobs");
        std::vector<std::string> arguments = {"convert", SORIVANTA_TEST_DEMO_MIDI, "2",
                                              "--out",   out.path().string(),      "--render"};
        arguments.insert(arguments.end(), c.options.begin(), c.options.end());
        const CliOutput run = runCliWithArguments(arguments, c.prefix);
        ASSERT_EQ(run.exitCode, 0) << run.err;
        EXPECT_NE(run.out.find("（" + std::to_string(c.workers) + " 个线程）"), std::string::npos)
            << c.prefix << run.out;
    }
}

// Every layout's ladder, rendered in one step, is a folder the check finds nothing wrong with,
// and on the demo the levels climb from the easiest chart to the full one.
TEST(CliRender, EveryLayoutsLadderPassesTheCheck) {
    if (!isRenderAvailable() || !std::filesystem::exists(defaultSoundFontPath())) {
        GTEST_SKIP() << "FluidSynth or the default SoundFont is missing";
    }
    for (const char* layout : {"parts", "7k", "7k+scratch", "5k", "9k", "14k"}) {
        SCOPED_TRACE(layout);
        // Made anew for each layout and removed at the end of the pass, so one layout's charts
        // cannot stand in for those of the next.
        TempDir out("sorivanta-cli-ladder");
        const CliOutput run = runCliWithArguments({"convert", SORIVANTA_TEST_DEMO_MIDI, "2", "--out",
                                                   out.path().string(), "--render", "--layout", layout,
                                                   "--difficulties", "5", "--long-notes", "--json"});
        ASSERT_EQ(run.exitCode, 0) << run.err;
        const auto json = nlohmann::json::parse(run.out);
        EXPECT_EQ(json["check"]["clean"], true) << json["check"].dump();
        // Five difficulties give five charts: one verdict is in "check" and the other four are
        // here. A change to the number after --difficulties has to change this count and the five
        // expected below.
        ASSERT_EQ(json["ladder_checks"].size(), 4u);
        for (const auto& check : json["ladder_checks"]) EXPECT_EQ(check["clean"], true) << check.dump();
        std::vector<int> levels;
        for (const auto& chart : json["charts"]) {
            const std::string text = readText(chart.get<std::string>());
            const size_t at = text.find("#PLAYLEVEL ");
            // Must stop the test when the header is absent: npos + 11 wraps round to 10, and the
            // number would be read from unrelated text.
            ASSERT_NE(at, std::string::npos);
            // "#PLAYLEVEL " is 11 characters long with its space, so for "#PLAYLEVEL 7\r\n" the
            // text handed to stoi starts at "7", and stoi stops at the carriage return.
            levels.push_back(std::stoi(text.substr(at + 11)));
        }
        // Also guards the uses of levels[4], front() and back() below, which need a filled vector.
        ASSERT_EQ(levels.size(), 5u);
        EXPECT_TRUE(std::is_sorted(levels.begin(), levels.end())) << levels[0] << " " << levels[4];
        // is_sorted accepts equal neighbours, so a flat ladder such as 3 3 3 3 3 would pass it.
        // This line demands a real climb, while 1 1 2 2 3 is still fine.
        EXPECT_LT(levels.front(), levels.back());
    }
}

// Tells whether a test that both synthesises and encodes can run. For the SoundFont it asks only
// whether the file exists, not whether it loads.
bool canRenderAndEncode() {
    return isRenderAvailable() && isOggAvailable() && std::filesystem::exists(defaultSoundFontPath());
}

// Lists the folder's own entries, subfolders included but not entered. directory_iterator promises
// no order, hence the sort. It goes by byte value, which puts "K-Midi.mid" before "demo.bms", so
// an expected list has to be sorted by the same rule before the two are compared. A folder that
// does not exist throws.
std::vector<std::string> namesIn(const std::filesystem::path& folder) {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder))
        names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

// With OGG the folder holds what a player reads: the chart, K-Midi.mid to cut again, the OGG
// keysounds and the preview the chart names; --keep-wav keeps the WAV files as well.
TEST(CliRender, WithOggTheFolderKeepsWhatAPlayerReads) {
    if (!canRenderAndEncode()) GTEST_SKIP() << "FluidSynth, libvorbis or the default SoundFont is missing";
    TempDir out("sorivanta-cli-clean");
    const CliOutput run = runCliWithArguments({"convert", SORIVANTA_TEST_DEMO_MIDI, "5", "--out",
                                               out.path().string(), "--render", "--ogg", "--json"});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    const auto json = nlohmann::json::parse(run.out);
    std::vector<std::string> expected = {"K-Midi.mid", "demo.bms", "preview.ogg"};
    for (const auto& ogg : json["oggs"]) expected.push_back(ogg.get<std::string>());
    std::sort(expected.begin(), expected.end());
    // Compares the whole folder, so a leftover file fails the test just as a missing one does.
    EXPECT_EQ(namesIn(out.path()), expected);
    EXPECT_EQ(json["removed"].size(), json["keysounds"].size());
    EXPECT_EQ(json["preview"], "preview.ogg");
    EXPECT_EQ(readText(out.path() / "preview.ogg").substr(0, 4), "OggS");
    const std::string chart = readText(out.path() / "demo.bms");
    EXPECT_NE(chart.find("#BPM 120.00\r\n#PREVIEW preview.ogg\r\n"), std::string::npos)
        << chart.substr(0, 120);
    EXPECT_EQ(json["render"]["method"], "isolated");
    EXPECT_NEAR(json["render"]["peak_dbfs"].get<double>(), -1.0, 0.3);
    EXPECT_GT(json["mix_check"]["envelope_correlation"].get<double>(), 0.99);
    EXPECT_EQ(json["check"]["clean"], true) << json["check"].dump();

    // The chart mix from the OGG files peaks where the one-step render put it.
    const auto mixPath = out.path() / "mix.wav";
    // Has to come after the folder was compared with the expected names: this run writes mix.wav
    // into the same folder, where it would count as an extra file.
    const CliOutput mix =
        runCliWithArguments({"mix", (out.path() / "demo.bms").string(), "--out", mixPath.string(), "--json"});
    ASSERT_EQ(mix.exitCode, 0) << mix.err;
    const auto mixJson = nlohmann::json::parse(mix.out);
    EXPECT_TRUE(mixJson["problems"].empty()) << mix.out;
    EXPECT_EQ(mixJson["objects_silent"], 0);
    // Vorbis is lossy, so decoded peaks move a little. The mix may lie between -1.5 and -0.5 dBFS,
    // where the render itself was held to 0.3 dB either way.
    EXPECT_NEAR(mixJson["peak_dbfs"].get<double>(), -1.0, 0.5);
    EXPECT_NEAR(mixJson["seconds"].get<double>(), json["mix_check"]["mix_seconds"].get<double>(), 0.05);
    EXPECT_EQ(readText(mixPath).substr(0, 4), "RIFF");

    TempDir kept("sorivanta-cli-clean");
    // The loudness value starts with a dash, so this run also relies on the parser taking "-20" as
    // the value of --loudness and not as another option.
    const CliOutput keep =
        runCliWithArguments({"convert", SORIVANTA_TEST_DEMO_MIDI, "5", "--out", kept.path().string(),
                             "--render", "--ogg", "--keep-wav", "--loudness", "-20", "--json"});
    ASSERT_EQ(keep.exitCode, 0) << keep.err;
    const auto keepJson = nlohmann::json::parse(keep.out);
    for (const auto& cut : keepJson["cuts"])
        EXPECT_TRUE(std::filesystem::exists(kept.path() / cut.get<std::string>()));
    EXPECT_TRUE(keepJson["removed"].empty());
    // The drums meet a loudness target below the peak limit.
    EXPECT_FALSE(keepJson["render"]["loudness_limited"].get<bool>());
    EXPECT_NEAR(keepJson["render"]["loudness_lufs"].get<double>(), -20.0, 0.1);
    // -1.0 dBFS is where the run without a loudness target peaked. Staying under it shows that the
    // target, not the peak, set the gain.
    EXPECT_LT(keepJson["render"]["peak_dbfs"].get<double>(), -1.0);
}

// A recording made elsewhere, cut and encoded, leaves the same kind of folder.
TEST(CliRender, ARecordingFromElsewhereCutToOggKeepsWhatAPlayerReads) {
    if (!isOggAvailable()) GTEST_SKIP() << oggUnavailableReason();
    TempDir dir("sorivanta-cli-wav-ogg");
    const auto out = dir.path() / "out";
    // The output goes into a subfolder, so the recording beside it does not show up when namesIn
    // lists the result.
    std::filesystem::create_directories(out);
    const WavFixtureFormat format{};  // 44.1 kHz, 16-bit stereo
    // One minute of sound: 44100 frames of 4 bytes are 176400 bytes per second, times 60 is
    // 10584000 bytes. The cast comes before the multiplication, so the product is worked out in
    // size_t.
    const WavBytes bytes =
        canonicalWav(format, patternBytes(static_cast<size_t>(format.bytesPerSecond()) * 60));
    writeFile(dir.path() / "render.wav", Bytes(bytes.begin(), bytes.end()));
    const CliOutput run =
        runCliWithArguments({"convert", SORIVANTA_TEST_DEMO_MIDI, "2", "--out", out.string(), "--wav",
                             (dir.path() / "render.wav").string(), "--ogg", "--headers", "--json"});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    const auto json = nlohmann::json::parse(run.out);
    std::vector<std::string> expected = {"K-Midi.mid", "demo.bms", "preview.ogg"};
    for (const auto& ogg : json["oggs"]) expected.push_back(ogg.get<std::string>());
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(namesIn(out), expected);
    EXPECT_NE(readText(out / "demo.bms").find("#PREVIEW preview.ogg\r\n"), std::string::npos);
    EXPECT_TRUE(std::filesystem::exists(dir.path() / "render.wav"));  // the user's recording stays

    // A recording too short for the song: the keysounds it holds are cut and kept as WAV, and the
    // run says that no OGG was made.
    const auto shortOut = dir.path() / "short";
    std::filesystem::create_directories(shortOut);
    const WavBytes shortBytes =
        canonicalWav(format, patternBytes(static_cast<size_t>(format.bytesPerSecond())));
    writeFile(dir.path() / "short.wav", Bytes(shortBytes.begin(), shortBytes.end()));
    const CliOutput cutShort =
        runCliWithArguments({"convert", SORIVANTA_TEST_DEMO_MIDI, "2", "--out", shortOut.string(), "--wav",
                             (dir.path() / "short.wav").string(), "--ogg"});
    // Exit code 1 does not mean an empty folder here: the checks below expect WAV cuts to be left
    // behind.
    EXPECT_EQ(cutShort.exitCode, 1);
    EXPECT_NE(cutShort.err.find("没有编码 OGG"), std::string::npos) << cutShort.err;
    const auto shortNames = namesIn(shortOut);
    EXPECT_TRUE(std::none_of(shortNames.begin(), shortNames.end(),
                             [](const std::string& name) { return name.ends_with(".OGG"); }));
    EXPECT_TRUE(std::any_of(shortNames.begin(), shortNames.end(),
                            [](const std::string& name) { return name.ends_with(".wav"); }));
}

// The K-Midi.mid render and cut stays one option away, and makes what it made before.
TEST(CliRender, ViaKeysoundMidiRendersAndCutsTheRecording) {
    if (!canRenderAndEncode()) GTEST_SKIP() << "FluidSynth, libvorbis or the default SoundFont is missing";
    TempDir out("sorivanta-cli-kmidi");
    const CliOutput run = runCliWithArguments({"convert", SORIVANTA_TEST_DEMO_MIDI, "2", "--out",
                                               out.path().string(), "--render", "--via-kmidi", "--json"});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    const auto json = nlohmann::json::parse(run.out);
    EXPECT_EQ(json["render"]["method"], "kmidi");
    EXPECT_TRUE(std::filesystem::exists(out.path() / "K-Midi.wav"));
    EXPECT_NE(json["alignment"].get<std::string>().find("tick 0"), std::string::npos);
    for (const auto& cut : json["cuts"])
        EXPECT_TRUE(std::filesystem::exists(out.path() / cut.get<std::string>()));
    // A refused tail cap exits with 2, while the failed runs elsewhere in these tests, a bad
    // --program value among them, exit with 1. The folder still holds the first run's files, so
    // only the exit code says anything here.
    EXPECT_EQ(runCliWithArguments({"convert", SORIVANTA_TEST_DEMO_MIDI, "2", "--out", out.path().string(),
                                   "--render", "--tail-cap", "0"})
                  .exitCode,
              2);  // a refused option
}

TEST(CliRender, MissingSoundFontIsRefusedWithItsMessage) {
    if (!isRenderAvailable()) GTEST_SKIP() << "FluidSynth is missing";
    TempDir out("sorivanta-cli-render");
    const CliOutput run =
        runCliWithArguments({"convert", SORIVANTA_TEST_DEMO_MIDI, "2", "--out", out.path().string(),
                             "--render", "--soundfont", (out.path() / "none.sf2").string()});
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_FALSE(run.err.empty());
    // The refusal must leave no recording behind, not even an unfinished one.
    EXPECT_FALSE(std::filesystem::exists(out.path() / "K-Midi.wav"));
}

// A file that is no SoundFont: the one message says why, in Chinese, with FluidSynth's and its
// libraries' reasons in it; none of them prints English lines of its own before it.
TEST(CliRender, AGarbageSoundFontSaysWhyInOneMessage) {
    if (!isRenderAvailable()) GTEST_SKIP() << "FluidSynth is missing";
    TempDir out("sorivanta-cli-render");
    const auto garbage = out.path() / "坏.sf2";
    writeFile(garbage, Bytes{'R', 'I', 'F', 'F', 4, 0, 0, 0, 's', 'f', 'b', 'k'});
    for (const char* method : {"--render", "--via-kmidi"}) {
        std::vector<std::string> arguments = {"convert",     SORIVANTA_TEST_DEMO_MIDI, "2",
                                              "--out",       out.path().string(),      "--render",
                                              "--soundfont", garbage.string()};
        if (std::string(method) == "--via-kmidi") arguments.push_back(method);
        const CliOutput run = runCliWithArguments(arguments);
        EXPECT_EQ(run.exitCode, 1) << method;
        EXPECT_EQ(run.err.rfind("无法读取音色库文件 ", 0), 0u) << method << ": " << run.err;
        EXPECT_NE(run.err.find("（FluidSynth："), std::string::npos) << method << ": " << run.err;
        EXPECT_EQ(run.err.find("CRITICAL"), std::string::npos) << method << ": " << run.err;
    }
}

// A one-step run that fails (no SoundFont, a SoundFont that is a folder, the disk full in the
// middle of the render) leaves the folder of a finished run exactly as it was: every file, by
// its SHA-256, and nothing else.
TEST(CliRender, AFailedRunLeavesTheFinishedRunsFiles) {
    if (!isRenderAvailable() || !std::filesystem::exists(defaultSoundFontPath()))
        GTEST_SKIP() << "FluidSynth or the default SoundFont is missing";
    TempDir out("sorivanta-cli-staged");
    const std::string folder = out.path().string();
    ASSERT_EQ(
        runCliWithArguments({"convert", SORIVANTA_TEST_DEMO_MIDI, "2", "--out", folder, "--render"}).exitCode,
        0);
    const auto finished = folderFingerprint(out.path());
    ASSERT_GT(finished.size(), 3u);
    TempDir other("sorivanta-cli-staged-other");
    struct Case {
        std::vector<std::string> extra;
        std::string shellPrefix;
        std::string says;
    };
    const std::vector<Case> cases = {
        {{"--soundfont", (other.path() / "none.sf2").string()}, "", "没有写入任何文件"},
        {{"--soundfont", other.path().string()}, "", "没有写入任何文件"},
        // Files past 100 KiB cannot be written: the chart and K-Midi.mid can, the keysounds cannot.
        {{},
         "trap '' XFSZ; ulimit -f 100; exec ",
         "渲染没有完成：输出目录 " + folder + " 中的文件都没有改变。"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.says);
        // Another layout: the chart this run would write differs from the finished one.
        std::vector<std::string> arguments = {
            "convert", SORIVANTA_TEST_DEMO_MIDI, "2", "--out", folder, "--render", "--layout", "7k"};
        arguments.insert(arguments.end(), c.extra.begin(), c.extra.end());
        const CliOutput run = runCliWithArguments(arguments, c.shellPrefix);
        EXPECT_EQ(run.exitCode, 1) << run.out;
        EXPECT_NE(run.err.find(c.says), std::string::npos) << run.err;
        EXPECT_EQ(run.err.find(".sorivanta-run"), std::string::npos)
            << run.err;  // files named where they land
        EXPECT_EQ(folderFingerprint(out.path()), finished);
        EXPECT_EQ(std::distance(std::filesystem::directory_iterator(out.path()), {}),
                  static_cast<std::ptrdiff_t>(finished.size()));  // no staging folder left behind
    }
    // A run that finishes replaces the finished run's files as a whole.
    const CliOutput again = runCliWithArguments(
        {"convert", SORIVANTA_TEST_DEMO_MIDI, "2", "--out", folder, "--render", "--layout", "7k", "--json"});
    ASSERT_EQ(again.exitCode, 0) << again.err;
    const auto json = nlohmann::json::parse(again.out);
    EXPECT_EQ(std::filesystem::path(json["chart"].get<std::string>()).parent_path(), out.path());
    EXPECT_NE(folderFingerprint(out.path()), finished);
    EXPECT_EQ(json["check"]["clean"], true) << json["check"].dump();
}

// Ctrl+C while the one-step run renders: it stops, says the folder did not change, and the
// finished run's files are as they were.
TEST(CliRender, StoppedRunLandsNothing) {
    if (!isRenderAvailable() || !std::filesystem::exists(defaultSoundFontPath()))
        GTEST_SKIP() << "FluidSynth or the default SoundFont is missing";
    TempDir out("sorivanta-cli-staged-stop");
    const std::string folder = out.path().string();
    ASSERT_EQ(
        runCliWithArguments({"convert", SORIVANTA_TEST_DEMO_MIDI, "2", "--out", folder, "--render"}).exitCode,
        0);
    const auto finished = folderFingerprint(out.path());
    const pid_t pid = startCli({"convert", SORIVANTA_TEST_DEMO_MIDI, "2", "--out", folder, "--render", "--layout",
                                "7k", "--jobs", "1"},
                               out.path() / ".." / (out.path().filename().string() + ".stdout"),
                               out.path() / ".." / (out.path().filename().string() + ".stderr"));
    ASSERT_GT(pid, 0);
    // Stopped once the run writes into its own folder.
    auto isStaging = [&] {
        for (const auto& entry : std::filesystem::directory_iterator(out.path()))
            if (entry.path().filename().string().find(".sorivanta-run") != std::string::npos) return true;
        return false;
    };
    for (int i = 0; i < 1200 && !isStaging(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    kill(pid, SIGINT);
    const int exitCode = waitForCli(pid);
    const std::string err = readText(out.path() / ".." / (out.path().filename().string() + ".stderr"));
    std::filesystem::remove(out.path() / ".." / (out.path().filename().string() + ".stdout"));
    std::filesystem::remove(out.path() / ".." / (out.path().filename().string() + ".stderr"));
    if (exitCode == 0) GTEST_SKIP() << "the run finished before the signal";
    EXPECT_EQ(exitCode, 130) << err;
    EXPECT_NE(err.find("收到停止信号，已停止：输出目录 " + folder + " 中的文件都没有改变"), std::string::npos) << err;
    EXPECT_EQ(err.find("写完的文件保留"), std::string::npos) << err;
    EXPECT_EQ(folderFingerprint(out.path()), finished);
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(out.path()), {}),
              static_cast<std::ptrdiff_t>(finished.size()));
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
    // "鼓组 0" means "drum kit 0". A 99 here would mean that the report repeats the request instead
    // of naming what sounded.
    EXPECT_EQ(nlohmann::json::parse(run.out)["render"]["instrument"], "鼓组 0");
}

TEST(CliRender, ProgramMustBeANumberOrADrumKit) {
    TempDir out("sorivanta-cli-render");
    for (const char* program : {"128", "x", "drums:200", "-1"}) {
        const CliOutput run = runCliWithArguments({"convert", SORIVANTA_TEST_DEMO_MIDI, "2", "--out",
                                                   out.path().string(), "--render", "--program", program});
        EXPECT_EQ(run.exitCode, 2) << program;
    }
}

TEST(CliMix, WhatIsNoChartIsRefusedAndNoMixIsWritten) {
    // A folder, a missing file and a MIDI file given by mistake: each says why, and no WAV appears.
    TempDir dir("sorivanta-cli-mix");
    const auto midi = dir.path() / "song.mid";
    // Readable, but not chart text, so this case gets past opening the file and fails because no
    // objects are found in it.
    writeFile(midi, Bytes{'M', 'T', 'h', 'd', 0, 0, 0, 6, 0, 1, 0, 1, 1, 0xE0});
    struct Case {
        std::filesystem::path chart;
        std::string says;
    };
    // The first two messages are given up to their colon, so the reason that follows it is not
    // compared.
    const std::vector<Case> cases = {
        {dir.path(), "无法读取谱面文件 " + dir.path().string() + "："},
        {dir.path() / "none.bms", "无法读取谱面文件 " + (dir.path() / "none.bms").string() + "："},
        {midi, "谱面 " + midi.string() + " 中没有任何物件"},
    };
    for (const Case& c : cases) {
        // The three cases share one output path, so a mix left behind by one of them would fail
        // the later ones too.
        const auto mixPath = dir.path() / "mix.wav";
        const CliOutput run = runCliWithArguments({"mix", c.chart.string(), "--out", mixPath.string()});
        EXPECT_EQ(run.exitCode, 1) << c.chart;
        EXPECT_NE(run.err.find(c.says), std::string::npos) << run.err;
        EXPECT_FALSE(std::filesystem::exists(mixPath)) << c.chart;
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
    // Other files may be in the folder; what counts is that no WAV cut is among them.
    for (const auto& entry : std::filesystem::directory_iterator(out))
        EXPECT_NE(entry.path().extension(), ".wav") << entry.path();
    // Without --ogg the same recording is cut.
    EXPECT_EQ(runCliWithArguments(
                  {"convert", SORIVANTA_TEST_DEMO_MIDI, "2", "--out", out.string(), "--wav", wav.string()})
                  .exitCode,
              0);
}

}  // namespace
