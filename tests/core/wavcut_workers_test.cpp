// The cutter with several workers: the same files whatever their number, and what the keysounds
// put in place one after another in keysound order keep of a stop, a node or a link at a name.

#include <gtest/gtest.h>

#include <algorithm>
#include <map>

#include "keysound/WavCutter.h"
#include "midi/FileIo.h"
#include "song/MIDIREAD.h"
#include "support/FileFingerprint.h"
#include "support/MidiBuilder.h"
#include "support/WavBuilder.h"
#include "ui/headless/HeadlessWindowOps.h"

using namespace sorivanta;
using namespace sorivanta::test;

namespace fs = std::filesystem;

namespace {

constexpr int32_t kKeysounds = 40;

class CutWorkersTest : public testing::Test {
  protected:
    CutWorkersTest() {
        fs::create_directories(out());
        state.OutputFolder = out();
        state.Division = 96;
        state.CurrentTempo = 500000;
        state.SourceTicksPerMeasure = 1920;
        state.keysoundPrefix = "A";
        state.FirstNoteTick = 4;
        int32_t tick = 0;
        for (int32_t i = 0; i < kKeysounds; ++i) {
            KeysoundEntry entry;
            entry.pitch = static_cast<uint8_t>(30 + i);
            entry.length = 10 * (1 + i % 7);
            entry.velocity = 100;
            state.KeysoundTable.push_back(entry);
            KeysoundEntry cut = entry;
            cut.startTick = tick;
            cut.length = 1 + i % 7 + state.FirstNoteTick;  // lengths of their own: starts between frames
            state.CutTable.push_back(cut);
            tick += cut.length;
        }
        // The recording ends inside the last keysound's gap: its end is silence made up.
        const auto ticks = static_cast<size_t>(tick - 2);
        const WavBytes wav = canonicalWav(WavFixtureFormat{}, patternBytes(ticks * 919));
        writeFile(wavPath(), Bytes(wav.begin(), wav.end()));
    }

    fs::path out() const { return m_dir.path() / "out"; }
    fs::path wavPath() const { return m_dir.path() / "render.wav"; }
    fs::path target(int32_t keysound) const { return out() / pathFromUtf8(cutFileName(state, keysound)); }
    std::vector<std::string> namesUpTo(int32_t last) const {
        std::vector<std::string> names;
        for (int32_t i = 1; i <= last; ++i) names.push_back(cutFileName(state, i));
        return names;
    }
    std::map<std::string, std::string> folderText() const {
        std::map<std::string, std::string> files;
        for (const std::string& name : folderNames(out())) files[name] = readText(out() / pathFromUtf8(name));
        return files;
    }

    CutReport cutWith(int32_t workers, HeadlessWindowOps& ops) {
        CutOptions options;
        options.workers = workers;
        return cutRenderedWav(state, ops, wavPath(), options);
    }

    MIDIREAD state;

  private:
    TempDir m_dir{"wavcut-workers"};
};

TEST_F(CutWorkersTest, EveryWorkerCountWritesAndReplacesTheSameFiles) {
    HeadlessWindowOps serialOps;
    const CutReport serial = cutWith(1, serialOps);
    ASSERT_TRUE(serial.isComplete);
    EXPECT_EQ(serial.files, namesUpTo(kKeysounds));
    const std::map<std::string, std::string> expected = folderText();
    ASSERT_EQ(expected.size(), static_cast<size_t>(kKeysounds));  // nothing temporary left
    for (const int32_t workers : {2, 3, 4, 0}) {
        // A first cut into an empty folder, then a second one over its files.
        fs::remove_all(out());
        fs::create_directories(out());
        for (int pass = 0; pass < 2; ++pass) {
            HeadlessWindowOps ops;
            const CutReport report = cutWith(workers, ops);
            ASSERT_TRUE(report.isComplete) << workers;
            EXPECT_EQ(report.files, serial.files) << workers;
            EXPECT_TRUE(ops.messages().empty()) << workers;
            EXPECT_EQ(ops.bar(ProgressBarId::Cut).pos, kKeysounds) << workers;
            EXPECT_TRUE(folderText() == expected) << workers << " workers, pass " << pass;
        }
    }
}

TEST_F(CutWorkersTest, StopWhileWorkersAreAheadKeepsTheFilesBeforeIt) {
    HeadlessWindowOps ops;
    int32_t landed = 0;
    ops.setOnEvents([&] {
        if (++landed == 5) ops.requestStop();
    });
    const CutReport report = cutWith(4, ops);
    EXPECT_FALSE(report.isComplete);
    EXPECT_EQ(report.files, namesUpTo(5));
    EXPECT_EQ(folderNames(out()), namesUpTo(5));  // the cuts written ahead are gone
    EXPECT_TRUE(ops.messages().empty());
    EXPECT_FALSE(ops.isProgressfrmShown());
}

// A node at a keysound's name stops the cut there: it stays as it was, the keysounds before it
// are in place (a link among them replaced, the file it names untouched) and none after it.
TEST_F(CutWorkersTest, NodeAtANameStaysAndStopsTheCutThere) {
    const fs::path nodes = out().parent_path() / "nodes";
    fs::create_directories(nodes);
    const fs::path linked = out().parent_path() / "linked.bin";
    const std::string linkedText = "kept";
    for (const SpecialNode& node : makeSpecialNodes(nodes)) {
        SCOPED_TRACE(node.kind);
        fs::remove_all(out());
        fs::create_directories(out());
        writeFile(linked, Bytes(linkedText.begin(), linkedText.end()));
        fs::create_symlink(linked, target(3));
        fs::rename(node.path, target(12));
        HeadlessWindowOps ops;
        const CutReport report = cutWith(4, ops);
        EXPECT_FALSE(report.isComplete);
        EXPECT_EQ(report.files, namesUpTo(11));
        ASSERT_EQ(ops.messages().size(), 1u);
        EXPECT_NE(ops.messages()[0].find(cutFileName(state, 12)), std::string::npos) << ops.messages()[0];
        EXPECT_EQ(fileTypeOf(target(12)), node.type);
        EXPECT_EQ(fileTypeOf(target(3)), static_cast<mode_t>(S_IFREG));
        EXPECT_EQ(readText(linked), linkedText);
        std::vector<std::string> expected = namesUpTo(12);
        std::sort(expected.begin(), expected.end());
        EXPECT_EQ(folderNames(out()), expected);
        fs::rename(target(12), node.path);  // the node goes back for the next round's clean folder
    }
}

}  // namespace
