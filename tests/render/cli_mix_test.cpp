// sorivanta-cli mix and check on the same charts: what the check passes, the mix plays; the mix
// never writes over what it reads or over anything but a regular file.

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <set>

#include "RenderTestSupport.h"
#include "cli_test_runner.h"
#include "render/ChartMix.h"
#include "render/OggEncoder.h"
#include "support/FileFingerprint.h"

using namespace sorivanta;
using namespace sorivanta::test;

namespace {

// One background object for each #WAV line, one a beat apart at 120 BPM.
std::string backgroundChart(const std::vector<std::string>& names) {
    std::string chart = "#PLAYER 1\r\n#TITLE t\r\n#BPM 120\r\n";
    std::string objects;
    for (size_t i = 0; i < names.size(); ++i) {
        char code[24];
        std::snprintf(code, sizeof code, "%02zu", i + 1);
        chart += "#WAV" + std::string(code) + " " + names[i] + "\r\n";
        objects += code;
    }
    return chart + "#00101:" + objects + "\r\n";
}

Bytes tone(double seconds) {
    return wavFile({2, 44100, 16}, toneSamples(2, 44100, seconds, 440));
}

// The lines (in the chart) of the keysounds the check faults and of those the mix cannot play.
std::set<int> checkedLines(const nlohmann::json& check) {
    std::set<int> lines;
    for (const auto& fault : check["faults"]) {
        const std::string rule = fault["rule"];
        if (rule.find("keysound") != std::string::npos && rule != "undefined-keysound")
            lines.insert(fault["line"].get<int>());
    }
    return lines;
}
std::set<int> mixedProblemLines(const nlohmann::json& mix) {
    std::set<int> lines;
    for (const auto& problem : mix["problems"]) {
        int line = 0;
        if (std::sscanf(problem.get<std::string>().c_str(), "第 %d 行", &line) == 1) lines.insert(line);
    }
    return lines;
}

// A table of keysound files that are broken in the ways players meet: check and mix find the
// same ones, named as players name them, whether the chart is given as song.bms or ./song.bms
// from its own folder.
TEST(CliMixAndCheck, AgreeOnEveryBrokenKeysound) {
    if (!isOggAvailable() || !isOggDecodingAvailable())
        GTEST_SKIP() << "libvorbis or libvorbisfile is missing";
    TempDir dir("sorivanta-mix-check");
    const auto song = dir.path() / "曲";
    std::filesystem::create_directory(song);
    writeFile(song / "good.wav", tone(0.5));
    std::string message;
    ASSERT_TRUE(encodeWavToOgg(song / "good.wav", song / "good.ogg", 0.4f, message)) << message;
    const std::string ogg = readText(song / "good.ogg");
    writeFile(dir.path() / "outside.wav", tone(0.2));
    writeFile(song / "silent.wav", wavFile({2, 44100, 16}, {}));
    ASSERT_TRUE(encodeWavToOgg(song / "silent.wav", song / "silent.ogg", 0.4f, message)) << message;
    struct Case {
        std::string name;       // as the #WAV line names it
        std::string fileBytes;  // written under the name in lower case; empty: nothing written
        bool plays;
    };
    const std::vector<Case> cases = {
        {"good.ogg", "", true},
        {"GOOD.WAV", "", true},                               // the case of the file differs
        {"Cut.ogg", ogg.substr(0, ogg.size() / 8), false},    // cut inside its headers
        {"renamed.ogg", readText(song / "good.wav"), false},  // WAV bytes under an OGG name
        {"empty.wav", std::string(), false},
        {"silent.ogg", "", false},  // an OGG of 0 seconds
        {"../outside.wav", "", false},
        {"none.ogg", "", false},
    };
    std::vector<std::string> names;
    for (const Case& c : cases) {
        names.push_back(c.name);
        if (c.name == "empty.wav") writeFile(song / "empty.wav", {});
        if (!c.fileBytes.empty()) {
            std::string lower = c.name;
            for (char& ch : lower) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
            writeFile(song / lower, Bytes(c.fileBytes.begin(), c.fileBytes.end()));
        }
    }
    writeFile(song / "song.bms", Bytes{});
    const std::string chart = backgroundChart(names);
    writeFile(song / "song.bms", Bytes(chart.begin(), chart.end()));
    const std::set<int> broken = {6, 7, 8, 9, 10, 11};  // the lines of the cases that do not play
    const auto before = folderFingerprint(song);
    for (const std::string chartArgument : {"song.bms", "./song.bms"}) {
        SCOPED_TRACE(chartArgument);
        const std::string inFolder = "cd '" + song.string() + "' && ";
        const CliOutput check = runCliWithArguments({"check", chartArgument, "--json"}, inFolder);
        ASSERT_EQ(check.exitCode, 1) << check.err;
        const auto mixPath = dir.path() / "mix.wav";
        const CliOutput mix =
            runCliWithArguments({"mix", chartArgument, "--out", mixPath.string(), "--json"}, inFolder);
        ASSERT_EQ(mix.exitCode, 0) << mix.err;
        const auto checked = nlohmann::json::parse(check.out);
        const auto mixed = nlohmann::json::parse(mix.out);
        EXPECT_EQ(checkedLines(checked), broken) << check.out;
        EXPECT_EQ(mixedProblemLines(mixed), broken) << mix.out;
        EXPECT_EQ(mixed["objects_played"], 2);
    }
    EXPECT_EQ(folderFingerprint(song), before);
}

// mix --out and preview --png never replace their own inputs (by the file, whatever its name)
// nor anything that is not a regular file: each is refused, and every file stays as it was.
TEST(CliMix, NeverWritesOverItsInputsOrANode) {
    TempDir dir("sorivanta-mix-inputs");
    writeFile(dir.path() / "kick.wav", tone(0.2));
    const std::string chart = backgroundChart({"kick.wav"});
    writeFile(dir.path() / "song.bms", Bytes(chart.begin(), chart.end()));
    std::filesystem::create_hard_link(dir.path() / "kick.wav", dir.path() / "same-kick.wav");
    std::filesystem::create_symlink(dir.path() / "song.bms", dir.path() / "link.bms");
    struct Case {
        std::filesystem::path out;
        std::string says;
        mode_t type;
    };
    std::vector<Case> cases = {
        {dir.path() / "song.bms", "它就是要混音的谱面文件", S_IFREG},
        {dir.path() / "link.bms", "它就是要混音的谱面文件", S_IFLNK},
        {dir.path() / "kick.wav", "它是谱面第 4 行 #WAV01 的K音文件", S_IFREG},
        {dir.path() / "same-kick.wav", "它是谱面第 4 行 #WAV01 的K音文件", S_IFREG},
    };
    TempDir nodes("sorivanta-mix-nodes");
    const std::vector<SpecialNode> made = makeSpecialNodes(nodes.path());
    for (const SpecialNode& node : made)
        cases.push_back({node.path, node.type == S_IFDIR ? "这是一个目录" : "这不是普通文件", node.type});
    const auto before = folderFingerprint(dir.path());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.out.string());
        const CliOutput run =
            runCliWithArguments({"mix", (dir.path() / "song.bms").string(), "--out", c.out.string()});
        EXPECT_EQ(run.exitCode, 1);
        EXPECT_NE(run.err.find(c.says), std::string::npos) << run.err;
        EXPECT_EQ(fileTypeOf(c.out), c.type);
        EXPECT_EQ(folderFingerprint(dir.path()), before);
    }
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(nodes.path()), {}),
              static_cast<std::ptrdiff_t>(made.size()));  // no temporary file beside them
}

// A mix in which nothing sounds writes nothing and fails; one that cannot hold every object
// says how many it left out and fails; a whole mix passes.
TEST(CliMix, FailsWhenNothingSoundsOrObjectsAreLeftOut) {
    TempDir dir("sorivanta-mix-exit");
    writeFile(dir.path() / "kick.wav", tone(0.2));
    struct Case {
        std::string chart;
        int exitCode;
        bool isWritten;
        std::string says;
    };
    const std::vector<Case> cases = {
        {backgroundChart({"gone.wav", "lost.ogg"}), 1, false,
         "没有一个物件发出声音（2 个物件的K音文件缺少或无法读取）"},
        // At 0.001 BPM the second measure starts 66 hours in.
        {"#BPM 0.001\r\n#WAV01 kick.wav\r\n#00001:01\r\n#00101:01\r\n", 1, true, "1 个物件在 6 小时之后"},
        {backgroundChart({"kick.wav", "gone.wav"}), 0, true, "第 5 行的K音文件 gone.wav 不存在"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.says);
        writeFile(dir.path() / "song.bms", Bytes(c.chart.begin(), c.chart.end()));
        const auto mixPath = dir.path() / "mix.wav";
        std::filesystem::remove(mixPath);
        const CliOutput run =
            runCliWithArguments({"mix", (dir.path() / "song.bms").string(), "--out", mixPath.string()});
        EXPECT_EQ(run.exitCode, c.exitCode) << run.err;
        EXPECT_NE(run.err.find(c.says), std::string::npos) << run.err;
        EXPECT_EQ(std::filesystem::exists(mixPath), c.isWritten);
    }
}

}  // namespace
