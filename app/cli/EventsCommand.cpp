// sorivanta-cli events: the event listing of one track, as the track information window shows it.

#include <iostream>

#include "app/cli/CliCommon.h"
#include "chart/MIDIREAD.h"
#include "chart/StartSequence.h"

namespace sorivanta::cli {

namespace {

struct EventsOptions {
    std::string midiPath;
    int32_t track = 0;
    bool isJson = false;
};

int runEvents(const EventsOptions& options) {
    MIDIREAD state;
    HeadlessWindowOps ops;
    if (!openMidiFile(state, ops, options.midiPath)) return 1;
    // What the open warned of (a file read only in part) is said, and the listing goes on.
    printMessages(ops);
    ops.clearMessages();
    if (!state.hasTrack(options.track)) {
        std::cerr << "MIDI文件中没有第" << options.track << "音轨\n";
        return 1;
    }
    // The row the user double-clicked is the selected one.
    ops.setSelectionMark(ListId::TrackTable, options.track - 1);
    ListTrack(state, ops, options.track - 1);
    // A listing of an existing track shows no message unless it was refused.
    if (!ops.messages().empty()) {
        printMessages(ops);
        return 1;
    }

    const auto& rows = ops.list(ListId::EventList).rows;
    if (options.isJson) {
        nlohmann::json out;
        out["rows"] = nlohmann::json::array();
        for (const auto& row : rows)
            out["rows"].push_back({cellText(row, 0), cellText(row, 1), cellText(row, 2)});
        out["messages"] = messagesJson(ops);
        printJson(out);
        return 0;
    }
    std::cout << "Delta-Time\tEvent\tDescription\n";
    for (const auto& row : rows)
        std::cout << terminalCellText(row, 0) << '\t' << terminalCellText(row, 1) << '\t'
                  << terminalCellText(row, 2) << '\n';
    return 0;
}

}  // namespace

void registerEventsCommand(CLI::App& app, CommandResult& result) {
    auto options = std::make_shared<EventsOptions>();
    CLI::App* command = app.add_subcommand("events", "列出一个音轨的全部事件（与双击音轨时的音轨信息相同）");
    command->add_option("MIDI", options->midiPath, "MIDI 文件（格式1）")->required();
    command->add_option("TRACK", options->track, "音轨号，从1开始，与音轨表相同")->required();
    command->add_flag("--json", options->isJson,
                      "以 JSON 输出：{\"rows\": [[delta, event, description], ...], \"messages\": [...]}");
    command->callback([options, &result] { result.exitCode = runEvents(*options); });
}

}  // namespace sorivanta::cli
