#pragma once
// The chart preview's drawing as a plugin: a shared library on Qt GUI that the command line loads
// only when it draws, so its other commands start without Qt. This header, standard C++ only, is
// what the plugin exports and the program looks up; both sides are built from the same sources.

#include <cstddef>
#include <cstdint>

#include "ui/preview/ChartPreview.h"

namespace sorivanta {

// The plugin's file name, without the system's prefix and suffix ("libNAME.so", "NAME.dll").
inline constexpr const char* kPreviewPluginName = "sorivanta-preview";

// The build the plugin belongs to (the program's version text); the program takes only its own,
// since the preview crosses the boundary as a C++ object.
using PreviewPluginBuildFunction = const char* (*)();
inline constexpr const char* kPreviewPluginBuildSymbol = "sorivantaPreviewPluginBuild";

// writePreviewPicture of ui/qt/PreviewPicture.h: png is UTF-8; on failure the reason (UTF-8,
// cut to fit) is in message and the result is false.
using PreviewPluginWriteFunction = bool (*)(const ChartPreview* preview, int32_t firstMeasure,
                                            int32_t lastMeasure, const char* pngUtf8, char* message,
                                            size_t messageCapacity);
inline constexpr const char* kPreviewPluginWriteSymbol = "sorivantaWritePreviewPicture";

}  // namespace sorivanta
