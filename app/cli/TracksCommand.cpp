// sorivanta-cli tracks: the track table, division, tempo list and first-note tick of a file.

#include <iostream>

#include "app/cli/CliCommon.h"
#include "song/MIDIREAD.h"

namespace sorivanta::cli {

namespace {

// Lists what opening a MIDI file finds out: its tracks, timing figures and tempo changes, as text
// or as one JSON object. A single open call fills both sources of the output, the reader's state
// and the track table of a window without a display. The run only reads from these two afterwards,
// so both must live until the printing is done.
struct TracksOptions {
    std::string midiPath;
    bool isJson = false;
};

int runTracks(const TracksOptions& options) {
    MIDIREAD state;
    HeadlessWindowOps ops;
    if (!openMidiFile(state, ops, options.midiPath)) return 1;
    const auto& rows = ops.list(ListId::TrackTable).rows;
    if (options.isJson) {
        nlohmann::json out;
        out["rows"] = nlohmann::json::array();
        for (const auto& row : rows) {
            nlohmann::json cells = nlohmann::json::array();
            for (size_t c = 0; c < 5; ++c) cells.push_back(cellText(row, c));
            out["rows"].push_back(cells);
        }
        // The same table typed: the track's 1-based number and its note count as numbers, the
        // texts without the table's padding.
        out["tracks"] = nlohmann::json::array();
        for (size_t t = 0; t < rows.size(); ++t) {
            const auto trimmed = [&](size_t column) {
                std::string text = cellText(rows[t], column);
                while (!text.empty() && text.back() == ' ') text.pop_back();
                return text;
            };
            out["tracks"].push_back({{"track", static_cast<int32_t>(t + 1)},
                                     {"notes", t < state.trackNoteCounts.size() ? state.trackNoteCounts[t] : 0},
                                     {"name", cellText(rows[t], 2)},
                                     {"family", trimmed(3)},
                                     {"instrument", trimmed(4)}});
        }
        out["division"] = state.Division;
        out["ticks_per_measure"] = state.TicksPerMeasure;
        out["tempos"] = nlohmann::json::array();
        for (const auto& tempo : state.TempoList) out["tempos"].push_back({tempo.tempo, tempo.tick});
        out["first_note_tick"] = state.FirstNoteTick;
        out["messages"] = messagesJson(ops);
        printJson(out);
        return 0;
    }
    printMessages(ops);
    std::cout << "音轨\t音符数\t音轨名\t乐器种类\t乐器\n";
    for (const auto& row : rows) {
        for (size_t c = 0; c < 5; ++c) {
            std::cout << terminalCellText(row, c) << (c < 4 ? '\t' : '\n');
        }
    }
    std::cout << "分辨率（每四分音符tick数）: " << state.Division
              << "\n每小节tick数: " << state.TicksPerMeasure << '\n';
    std::cout << "速度变化: " << state.TempoList.size() << '\n';
    for (const auto& tempo : state.TempoList) {
        std::cout << "  tick " << tempo.tick << ": " << static_cast<int64_t>(tempo.tempo)
                  << " 微秒/四分音符\n";
    }
    std::cout << "第一个音符的tick: " << state.FirstNoteTick << '\n';
    return 0;
}

}  // namespace

void registerTracksCommand(CLI::App& app, CommandResult& result) {
    auto options = std::make_shared<TracksOptions>();
    CLI::App* command =
        app.add_subcommand("tracks", "列出 MIDI 文件的音轨表、分辨率、速度表和第一个音符的位置");
    command->add_option("MIDI", options->midiPath, kMidiArgumentHelp)->required();
    command->add_flag("--json", options->isJson, "以 JSON 输出");
    // The parse returns no value of the command, so the exit code travels through `result`, which
    // `main` reads once the parse is over.
    command->callback([options, &result] { result.exitCode = runTracks(*options); });
}

}  // namespace sorivanta::cli
