#include "app/cli/CliCommon.h"

#include <iostream>

#include "midi/FileIo.h"
#include "midi/MidiFile.h"
#include "ui/headless/DisplayText.h"

namespace sorivanta::cli {

bool openMidiFile(MIDIREAD& state, HeadlessWindowOps& ops, const std::string& midiPath) {
    state.UserMidiPath = state.MidiPath = pathFromUtf8(midiPath);
    state.BmsName = BmsFileName(midiPath);
    if (LoadMidiFile(state, ops, state.MidiPath)) return true;
    printMessages(ops);
    if (ops.messages().empty()) std::cerr << "不是可读取的 MIDI 文件：" << midiPath << '\n';
    return false;
}

std::string cellText(const std::vector<std::string>& row, size_t column) {
    return column < row.size() ? displayText(row[column]) : std::string();
}

nlohmann::json messagesJson(const HeadlessWindowOps& ops) {
    nlohmann::json list = nlohmann::json::array();
    for (const auto& message : ops.messages()) list.push_back(displayText(message));
    return list;
}

void printMessages(const HeadlessWindowOps& ops) {
    for (const auto& message : ops.messages()) std::cerr << displayText(message) << '\n';
}

void printJson(const nlohmann::json& value) {
    std::cout << value.dump(2, ' ', false, nlohmann::json::error_handler_t::replace) << '\n';
}

}  // namespace sorivanta::cli
