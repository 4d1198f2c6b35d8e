#pragma once
// The chart preview as a PNG file, for the command line: Qt stays behind this header, which is
// standard C++ only. Drawn on Qt's offscreen platform, so no display is needed.

#include <cstdint>
#include <filesystem>
#include <string>

#include "ui/preview/ChartPreview.h"

namespace sorivanta {

// Draws the measures first to last (both included) of the preview and writes them to png under
// a temporary name, renamed into place. False with the reason (Simplified Chinese) when the
// range is too tall for one picture or the file cannot be written.
bool writePreviewPicture(const ChartPreview& preview, int32_t firstMeasure, int32_t lastMeasure,
                         const std::filesystem::path& png, std::string& message);

}  // namespace sorivanta
