// The preview plugin's two exported functions (ui/preview/PreviewPlugin.h), over the Qt drawing
// of ui/qt/PreviewPicture.

#include "ui/preview/PreviewPlugin.h"

#include <algorithm>
#include <cstring>
#include <string>

#include "app/version/ProgramVersion.h"
#include "midi/FileIo.h"
#include "ui/qt/PreviewPicture.h"

#if defined(_WIN32)
#define SORIVANTA_PLUGIN_EXPORT extern "C" __declspec(dllexport)
#else
#define SORIVANTA_PLUGIN_EXPORT extern "C" __attribute__((visibility("default")))
#endif

SORIVANTA_PLUGIN_EXPORT const char* sorivantaPreviewPluginBuild() {
    static const std::string build(sorivanta::programVersion());
    return build.c_str();
}

SORIVANTA_PLUGIN_EXPORT bool sorivantaWritePreviewPicture(const sorivanta::ChartPreview* preview,
                                                          int32_t firstMeasure, int32_t lastMeasure,
                                                          const char* pngUtf8, char* message,
                                                          size_t messageCapacity) {
    std::string reason;
    bool isWritten = false;
    try {
        isWritten = sorivanta::writePreviewPicture(*preview, firstMeasure, lastMeasure,
                                                   sorivanta::pathFromUtf8(pngUtf8), reason);
    } catch (const std::exception& error) {
        reason = error.what();
    }
    if (!isWritten && messageCapacity > 0) {
        const size_t length = std::min(reason.size(), messageCapacity - 1);
        std::memcpy(message, reason.data(), length);
        message[length] = '\0';
    }
    return isWritten;
}
