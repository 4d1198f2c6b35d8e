// sorivanta-cli events: the event listing of one track, as the track information window shows it.

#include <algorithm>
#include <charconv>
#include <iostream>

#include "app/cli/CliCommon.h"
#include "song/MIDIREAD.h"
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
    explicit StreamingListOps(bool isJson) : m_isJson(isJson), m_cells(3) {}

    void DeleteAllItems(ListId list) override {
        if (list != ListId::EventList) return HeadlessWindowOps::DeleteAllItems(list);
        m_hasPending = false;
        m_count = 0;
        m_deltas.clear();
    }
    int32_t GetItemCount(ListId list) override {
        return list == ListId::EventList ? m_count : HeadlessWindowOps::GetItemCount(list);
    }
    void InsertItem(ListId list, int32_t row, const std::string& text) override {
        if (list != ListId::EventList) return HeadlessWindowOps::InsertItem(list, row, text);
        writePending();
        m_cells[0] = text;
        m_cells[1].clear();
        m_cells[2].clear();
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
            m_out += m_hasWrittenRow ? "\n  ],\n" : "],\n";
            flushOutput();
            writeTicks();
            m_out += "  \"messages\": " + messagesJson(*this).dump() + "\n}\n";
        }
        flushOutput();
        std::cout.flush();
    }

  private:
    void writeHeading() {
        if (m_hasWrittenHeading) return;
        m_hasWrittenHeading = true;
        m_out += m_isJson ? "{\n  \"rows\": [" : "Delta-Time\tEvent\tDescription\n";
    }
    // Texts of printable ASCII, as nearly every cell of a listing is, read the same in every
    // form: they go out as they are, without the conversions below.
    static bool isPlainAscii(const std::string& text) {
        return std::all_of(text.begin(), text.end(),
                           [](char c) { return c >= 0x20 && c < 0x7F && c != '"' && c != '\\'; });
    }
    void appendCell(size_t column) {
        const std::string& cell = m_cells[column];
        if (isPlainAscii(cell)) {
            if (m_isJson) m_out += '"';
            m_out += cell;
            if (m_isJson) m_out += '"';
        } else if (m_isJson) {
            m_out += nlohmann::json(cellText(m_cells, column))
                         .dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
        } else {
            m_out += terminalCellText(m_cells, column);
        }
    }
    // The rows' delta times typed, in the rows' order: "delta_ticks" as the rows give them and
    // "ticks" from the track's start (null where a row's delta is no number).
    void writeTicks() {
        for (const bool isAbsolute : {false, true}) {
            m_out += isAbsolute ? "  \"ticks\": [" : "  \"delta_ticks\": [";
            int64_t tick = 0;
            for (size_t i = 0; i < m_deltas.size(); ++i) {
                if (i > 0) m_out += ',';
                if (m_deltas[i] < 0) {
                    m_out += "null";
                    continue;
                }
                tick += m_deltas[i];
                m_out += std::to_string(isAbsolute ? tick : m_deltas[i]);
                if (m_out.size() >= kOutputChunkBytes) flushOutput();
            }
            m_out += "],\n";
        }
    }
    void writePending() {
        if (!m_hasPending) return;
        m_hasPending = false;
        writeHeading();
        if (m_isJson) {
            const std::string& delta = m_cells[0];
            int64_t value = -1;
            const auto parsed = std::from_chars(delta.data(), delta.data() + delta.size(), value);
            m_deltas.push_back(parsed.ec == std::errc{} && parsed.ptr == delta.data() + delta.size() ? value : -1);
            m_out += m_hasWrittenRow ? ",\n    [" : "\n    [";
            for (size_t c = 0; c < 3; ++c) {
                if (c > 0) m_out += ',';
                appendCell(c);
            }
            m_out += ']';
        } else {
            for (size_t c = 0; c < 3; ++c) {
                appendCell(c);
                m_out += c < 2 ? '\t' : '\n';
            }
        }
        m_hasWrittenRow = true;
        if (m_out.size() >= kOutputChunkBytes) flushOutput();
    }
    // Rows go out in chunks of about this size: one write for many rows.
    static constexpr size_t kOutputChunkBytes = 1 << 16;
    void flushOutput() {
        std::cout.write(m_out.data(), static_cast<std::streamsize>(m_out.size()));
        m_out.clear();
    }

    bool m_isJson;
    std::vector<std::string> m_cells;
    std::string m_out;  // rows written but not yet sent
    std::vector<int64_t> m_deltas;  // each row's delta time, -1 where it is no number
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
    command->add_option("MIDI", options->midiPath, kMidiArgumentHelp)->required();
    command->add_option("TRACK", options->track, kTrackArgumentHelp)->required();
    command->add_flag("--json", options->isJson,
                      "以 JSON 输出：{\"rows\": [[delta, event, description], ...], \"messages\": [...]}");
    command->callback([options, &result] { result.exitCode = runEvents(*options); });
}

}  // namespace sorivanta::cli
