#include "chart/SongFolder.h"

#include <algorithm>
#include <set>
#include <vector>

#include "chart/KeysoundFiles.h"
#include "keysound/KeysoundMidi.h"
#include "midi/FileIo.h"
#include "song/KeysoundName.h"

namespace sorivanta {

namespace {

constexpr size_t kNamesShown = 3;

bool isChartFile(const std::filesystem::path& path) {
    const std::string extension = lowerExtension(path);
    return extension == ".bms" || extension == ".bme" || extension == ".bml" || extension == ".pms";
}

std::string listed(const std::vector<std::string>& names) {
    std::string text;
    for (size_t i = 0; i < names.size() && i < kNamesShown; ++i) text += (i == 0 ? "" : "、") + names[i];
    if (names.size() > kNamesShown) text += " 等 " + std::to_string(names.size()) + " 个文件";
    return text;
}

}  // namespace

std::string songOfChartName(const std::string& chartName) {
    const size_t dot = chartName.rfind('.');
    std::string stem = chartName.substr(0, dot);
    // "Song [HYPER]" is the ladder's chart of "Song".
    if (!stem.empty() && stem.back() == ']') {
        const size_t open = stem.rfind(" [");
        if (open != std::string::npos) stem.resize(open);
    }
    return stem;
}

std::string otherSongProblem(const MIDIREAD& state) {
    return otherSongProblem(state, state.OutputFolder);
}

std::string otherSongProblem(const MIDIREAD& state, const std::filesystem::path& landingFolder) {
    const std::string song = songOfChartName(state.BmsName);
    const std::filesystem::path folder = landingFolder.empty() ? "." : landingFolder;
    std::vector<std::string> otherCharts;
    std::error_code error;
    for (std::filesystem::directory_iterator entry(folder, error), end; !error && entry != end;
         entry.increment(error)) {
        if (!entry->is_regular_file(error) || !isChartFile(entry->path())) continue;
        const std::string name = pathToUtf8(entry->path().filename());
        if (songOfChartName(name) != song) otherCharts.push_back(name);
    }
    if (otherCharts.empty()) return {};
    std::sort(otherCharts.begin(), otherCharts.end());
    // The files this run writes or will write that are there already, found as players find them.
    KeysoundFileFinder finder(folder);
    std::set<std::string> replaced;
    for (const char* name : {kKeysoundMidiName, kPreviewFileName}) {
        if (const auto found = finder.find(name).path;
            found && lowerExtension(*found) == lowerExtension(name))
            replaced.insert(pathToUtf8(found->filename()));
    }
    for (const KeysoundEntry& entry : state.KeysoundTable) {
        const std::string stem = keysoundFileStem(state.keysoundPrefix, entry, state.TicksPerMeasure);
        if (const auto found = finder.find(stem + std::string(kChartSoundExtension)).path)
            replaced.insert(pathToUtf8(found->filename()));
    }
    if (replaced.empty()) return {};
    const std::vector<std::string> replacedNames(replaced.begin(), replaced.end());
    return "输出目录 " + pathToUtf8(landingFolder) + " 中已有另一首歌的谱面 " + listed(otherCharts) +
           "；这次转换会替换它的 " + listed(replacedNames) +
           "，没有写入任何文件。一首歌请用一个文件夹：请换一个输出目录（窗口中：设置(S) > "
           "改变输出目录；命令行：--out），例如 " +
           pathToUtf8(landingFolder / pathFromUtf8(song)) + "。";
}

}  // namespace sorivanta
