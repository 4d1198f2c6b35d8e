// The main window's logic on window operations without windows, as the desktop runs it: what the
// user reads during and after a one-step 渲染并切割 (the status line, every progress label, every
// message and the folder 打开输出目录 opens) names the output folder, never the hidden folder the
// run writes into before its files land.

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include "RenderTestSupport.h"
#include "midi/FileIo.h"
#include "ui/ScriptedPlatformServices.h"
#include "ui/headless/HeadlessWindowOps.h"
#include "ui/workflow/MainWindowLogic.h"

using namespace sorivanta;
using namespace sorivanta::test;

namespace {

// Window operations that keep every progress label, not only the last one.
class RecordingWindowOps : public HeadlessWindowOps {
  public:
    void setProgressLabel(const std::string& text) override {
        HeadlessWindowOps::setProgressLabel(text);
        labels.push_back(text);
    }
    std::vector<std::string> labels;
};

// The main window's own side, keeping every status line and every chart shown in the preview.
class RecordingView : public MainWindowView {
  public:
    void setBusy(bool) override {}
    void placeAndShowConfigfrm() override {}
    void showAbout() override {}
    void unloadOtherWindows() override {}
    void closeMainWindowLater() override {}
    void showKeysoundSettings(const KeysoundToolSettings&) override {}
    void showRecentFiles(const std::vector<std::filesystem::path>&) override {}
    void showChartChoices(const ChartChoices&) override {}
    DialogTexts dialogTexts() override { return texts; }
    std::pair<int32_t, int32_t> windowSize() const override { return {0, 0}; }
    void restoreWindowSize(int32_t, int32_t) override {}
    void focusRefusedField(RefusedField) override {}
    void showOutputFolder(const std::filesystem::path&) override {}
    void showOpenFile(const std::filesystem::path&) override {}
    void showOutcome(const std::string& text) override { outcomes.push_back(text); }
    void showChartPreview(const std::filesystem::path& chart, int32_t track) override {
        showChartPreview(chart.empty() ? std::vector<std::filesystem::path>{} : std::vector{chart}, track);
    }
    void showChartPreview(const std::vector<std::filesystem::path>& charts, int32_t) override {
        previews.push_back(charts);
    }

    DialogTexts texts;
    std::vector<std::string> outcomes;
    std::vector<std::vector<std::filesystem::path>> previews;
};

// A short melody and a bass, so the one-step run plays the second along as background.
Bytes twoTrackSong() {
    TrackBuilder tempo;
    tempo.tempo(0, 500000).end(0);
    TrackBuilder melody;
    melody.name(0, "Melody").program(0, 40);
    for (const uint8_t pitch : std::vector<uint8_t>{60, 62, 64, 65, 67, 69, 71, 72}) melody.noteOn(0, pitch, 100).noteOff(240, pitch);
    melody.end(0);
    TrackBuilder bass;
    bass.name(0, "Bass").program(0, 33, 1);
    for (const uint8_t pitch : std::vector<uint8_t>{36, 43, 36, 43}) bass.noteOn(0, pitch, 90, 1).noteOff(480, pitch, 64, 1);
    bass.end(0);
    return midiFile({tempo, melody, bass}, 480);
}

struct Desktop {
    Desktop() : logic(state, ops, view, services) {
        logic.loadMainWindow();
        services.queueFolder(output.path());
        logic.askOutputFolder();
        const auto song = input.path() / "Song.mid";
        writeFile(song, twoTrackSong());
        logic.openPath(song);
        ops.setSelectionMark(ListId::TrackTable, 1);
        logic.rowClicked(1);
    }

    // Every text the user was shown that names the run's hidden folder.
    std::vector<std::string> textsNamingTheHiddenFolder() const {
        std::vector<std::string> found;
        auto look = [&found](const std::vector<std::string>& texts) {
            for (const std::string& text : texts)
                if (text.find(".sorivanta-run") != std::string::npos) found.push_back(text);
        };
        look(ops.labels);
        look(ops.messages());
        look(services.messages);
        look(view.outcomes);
        return found;
    }

    TempDir output{"window-logic 输出"};
    TempDir input{"window-logic-in"};
    MIDIREAD state;
    RecordingWindowOps ops;
    RecordingView view;
    ScriptedPlatformServices services;
    MainWindowLogic logic;
};

struct OneStepCase {
    const char* name;
    int32_t difficulties;      // the dialog's ladder: 0 one chart
    const char* cancelDuring;  // the progress label at whose first showing 取消 is pressed; "" none
    bool hasOtherSong = false;  // the output folder holds another song's chart
};

void PrintTo(const OneStepCase& run, std::ostream* out) {
    *out << run.name;
}

class OneStepTexts : public testing::TestWithParam<OneStepCase> {};

TEST_P(OneStepTexts, nameTheOutputFolderNeverTheHiddenOne) {
    SORIVANTA_REQUIRE_RENDER();
    const OneStepCase& run = GetParam();
    Desktop desktop;
    desktop.view.texts.difficulties = run.difficulties;
    // Another song's chart and the K-Midi.mid this run would replace.
    if (run.hasOtherSong) {
        writeFile(desktop.output.path() / "Other.bms", Bytes{'#', 'W', 'A', 'V', '0', '1'});
        writeFile(desktop.output.path() / kKeysoundMidiName, twoTrackSong());
    }
    const std::string cancelDuring = run.cancelDuring;
    bool isCancelPressed = false;
    bool hasOpenedFolder = false;
    desktop.ops.setOnEvents([&] {
        if (!desktop.logic.isBusy()) return;
        // 打开输出目录 while the run goes on opens the folder the files land in.
        if (!hasOpenedFolder) {
            hasOpenedFolder = true;
            desktop.logic.openOutputFolder();
        }
        if (!cancelDuring.empty() && !isCancelPressed && !desktop.ops.labels.empty() &&
            desktop.ops.labels.back().starts_with(cancelDuring)) {
            isCancelPressed = true;
            desktop.logic.cancelRun();
        }
    });
    desktop.logic.renderAndCut();

    EXPECT_EQ(desktop.textsNamingTheHiddenFolder(), std::vector<std::string>{});
    ASSERT_TRUE(hasOpenedFolder);
    EXPECT_EQ(desktop.services.openedFolders, std::vector<std::filesystem::path>{desktop.output.path()});
    ASSERT_FALSE(desktop.view.outcomes.empty());
    const std::string& last = desktop.view.outcomes.back();
    if (!cancelDuring.empty()) {
        ASSERT_TRUE(isCancelPressed) << "never shown: " << cancelDuring;
    }
    // The conversion is told once its files are in the output folder, not while they wait.
    const auto conversionsTold = std::count_if(desktop.view.outcomes.begin(), desktop.view.outcomes.end(),
                                               [](const std::string& text) { return text.starts_with("已转换音轨"); });
    const bool isLanded = cancelDuring.empty() && !run.hasOtherSong;
    EXPECT_EQ(conversionsTold, isLanded ? 1 : 0);
    if (!isLanded) {
        // Back at the song: the track the user chose to play is not shown as a background one.
        EXPECT_EQ(desktop.ops.list(ListId::TrackTable).rows.at(1).at(kTrackRoleColumn), "");
        EXPECT_EQ(desktop.ops.list(ListId::TrackTable).rows.at(2).at(kTrackRoleColumn), kBackgroundRoleText);
    }
    if (run.hasOtherSong) {
        EXPECT_EQ(last, "渲染并切割没有开始：输出目录中已有另一首歌，没有写入任何文件。");
        ASSERT_EQ(desktop.ops.messages().size(), size_t{1});
        EXPECT_NE(desktop.ops.messages().front().find("一首歌请用一个文件夹"), std::string::npos)
            << desktop.ops.messages().front();
        EXPECT_EQ(std::distance(std::filesystem::directory_iterator(desktop.output.path()), {}), 2);
        return;
    }
    if (!cancelDuring.empty()) {
        EXPECT_EQ(last, "已取消渲染并切割：输出目录中的文件都没有改变。");
        EXPECT_TRUE(std::filesystem::is_empty(desktop.output.path()));
        // The preview never showed the charts of a run that did not land.
        EXPECT_TRUE(desktop.view.previews.empty() || desktop.view.previews.back().empty());
        return;
    }
    EXPECT_NE(last.find("谱面 " + pathToUtf8(desktop.output.path() / "Song.bms")), std::string::npos) << last;
    EXPECT_NE(last.find("K音MIDI " + pathToUtf8(desktop.output.path() / kKeysoundMidiName)), std::string::npos)
        << last;
    // The preview shows the charts where they landed, each one there.
    ASSERT_FALSE(desktop.view.previews.empty());
    for (const auto& charts : desktop.view.previews) {
        for (const auto& chart : charts) {
            EXPECT_EQ(chart.parent_path(), desktop.output.path());
            EXPECT_TRUE(std::filesystem::is_regular_file(chart)) << pathToUtf8(chart);
        }
    }
    EXPECT_EQ(desktop.view.previews.back().size(), static_cast<size_t>(std::max(1, run.difficulties)));
    EXPECT_EQ(desktop.ops.messages().size(), size_t{1}) << desktop.ops.messages().front();  // the summary
}

INSTANTIATE_TEST_SUITE_P(Runs, OneStepTexts,
                         testing::Values(OneStepCase{"finished", 0, ""}, OneStepCase{"ladder", 3, ""},
                                         OneStepCase{"cancelledRendering", 0, "正在逐个渲染"},
                                         OneStepCase{"cancelledWriting", 0, "正在写出K音"},
                                         OneStepCase{"anotherSongInTheFolder", 0, "", true}),
                         [](const testing::TestParamInfo<OneStepCase>& each) { return each.param.name; });

}  // namespace
