// sorivanta-cli events: placeholder registration until the listing lands.
#include "app/cli/CliCommon.h"
namespace sorivanta::cli {
void registerEventsCommand(CLI::App&, CommandResult&) {}
}  // namespace sorivanta::cli
