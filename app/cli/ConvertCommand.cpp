// sorivanta-cli convert: placeholder registration until the conversions land.
#include "app/cli/CliCommon.h"
namespace sorivanta::cli {
void registerConvertCommand(CLI::App&, CommandResult&) {}
}  // namespace sorivanta::cli
