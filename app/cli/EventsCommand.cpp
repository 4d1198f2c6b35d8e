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

// Window operations whose event list writes each row out as soon as the walk has given all its
// cells, and keeps none: the listing's memory stays the same whatever the track holds.
class StreamingListOps : public HeadlessWindowOps {
  public:
    explicit StreamingListOps(bool isJson) : m_isJson(isJson) {}

    void DeleteAllItems(ListId list) override {
        if (list != ListId::EventList) return HeadlessWindowOps::DeleteAllItems(list);
        m_hasPending = false;
        m_count = 0;
    }
    int32_t GetItemCount(ListId list) override {
        return list == ListId::EventList ? m_count : HeadlessWindowOps::GetItemCount(list);
    }
    void InsertItem(ListId list, int32_t row, const std::string& text) override {
        if (list != ListId::EventList) return HeadlessWindowOps::InsertItem(list, row, text);
        writePending();
        m_cells = {text, std::string(), std::string()};
        m_hasPending = true;
        ++m_count;
    }
    void SetItemText(ListId list, int32_t row, int32_t column, const std::string& text) override {
        if (list != ListId::EventList) return HeadlessWindowOps::SetItemText(list, row, column, text);
        if (m_hasPending && row == m_count - 1 && column >= 0 && column < 3)
            m_cells[static_cast<size_t>(column)] = text;
    }

    // Writes the last row and closes the listing; an empty listing still prints its heading.
    void finish() {
        writePending();
        writeHeading();
        if (m_isJson) {
            std::cout << (m_hasWrittenRow ? "\n  ],\n" : "],\n")
                      << "  \"messages\": " << messagesJson(*this).dump() << "\n}\n";
        }
        std::cout.flush();
    }

  private:
    void writeHeading() {
        if (m_hasWrittenHeading) return;
        m_hasWrittenHeading = true;
        std::cout << (m_isJson ? "{\n  \"rows\": [" : "Delta-Time\tEvent\tDescription\n");
    }
    void writePending() {
        if (!m_hasPending) return;
        m_hasPending = false;
        writeHeading();
        if (m_isJson) {
            const nlohmann::json row = {cellText(m_cells, 0), cellText(m_cells, 1), cellText(m_cells, 2)};
            std::cout << (m_hasWrittenRow ? ",\n    " : "\n    ")
                      << row.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
        } else {
            std::cout << terminalCellText(m_cells, 0) << '\t' << terminalCellText(m_cells, 1) << '\t'
                      << terminalCellText(m_cells, 2) << '\n';
        }
        m_hasWrittenRow = true;
    }

    bool m_isJson;
    std::vector<std::string> m_cells;
    bool m_hasPending = false;
    bool m_hasWrittenHeading = false;
    bool m_hasWrittenRow = false;
    int32_t m_count = 0;
};

int runEvents(const EventsOptions& options) {
    MIDIREAD state;
    StreamingListOps ops(options.isJson);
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
    // A listing of an existing track shows no message unless it was refused, before any row.
    if (!ops.messages().empty() && ops.GetItemCount(ListId::EventList) == 0) {
        printMessages(ops);
        return 1;
    }
    ops.finish();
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
