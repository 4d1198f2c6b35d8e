#pragma once
// The preview command's drawing, loaded from the preview plugin on first use, so that no other
// command of sorivanta-cli loads Qt.

#include <cstdint>
#include <filesystem>
#include <string>

#include "ui/preview/ChartPreview.h"

namespace sorivanta::cli {

// writePreviewPicture of the plugin (ui/preview/PreviewPlugin.h). The plugin is looked for beside
// the program (the build tree), then in the installed library folder; a plugin that is missing,
// cannot be loaded or belongs to another build gives false and says so in message.
bool writePreviewPictureThroughPlugin(const ChartPreview& preview, int32_t firstMeasure, int32_t lastMeasure,
                                      const std::filesystem::path& png, std::string& message);

}  // namespace sorivanta::cli
