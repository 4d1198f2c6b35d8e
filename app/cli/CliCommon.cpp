#include "app/cli/CliCommon.h"

#include <iostream>

#include "ui/DisplayText.h"

namespace sorivanta::cli {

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
