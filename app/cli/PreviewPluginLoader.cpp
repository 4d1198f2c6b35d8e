#include "app/cli/PreviewPluginLoader.h"

#include <array>
#include <memory>
#include <vector>

#include "app/version/ProgramVersion.h"
#include "midi/FileIo.h"
#include "platform/SharedLibrary.h"
#include "ui/preview/PreviewPlugin.h"

namespace sorivanta::cli {

namespace {

std::string pluginFileName() {
#ifdef _WIN32
    return std::string(kPreviewPluginName) + ".dll";
#else
    return "lib" + std::string(kPreviewPluginName) + ".so";
#endif
}

struct LoadedPlugin {
    std::unique_ptr<SharedLibrary> library;  // never unloaded: the drawing's code outlives every call
    PreviewPluginWriteFunction write = nullptr;
    std::string problem;
};

LoadedPlugin loadPlugin() {
    const std::filesystem::path programFolder = runningProgramFolder();
    const std::vector<std::filesystem::path> candidates = {
        programFolder / pluginFileName(),
        (programFolder / SORIVANTA_PREVIEW_PLUGIN_FOLDER / pluginFileName()).lexically_normal()};
    for (const auto& candidate : candidates) {
        std::error_code error;
        if (!std::filesystem::is_regular_file(candidate, error)) continue;
        auto library = std::make_unique<SharedLibrary>(candidate);
        if (!library->isLoaded())
            return {nullptr, nullptr, "无法载入谱面预览的绘图插件 " + pathToUtf8(candidate) + "：" + library->problem()};
        const auto build = reinterpret_cast<PreviewPluginBuildFunction>(library->symbol(kPreviewPluginBuildSymbol));
        const auto write = reinterpret_cast<PreviewPluginWriteFunction>(library->symbol(kPreviewPluginWriteSymbol));
        if (build == nullptr || write == nullptr)
            return {nullptr, nullptr, "文件 " + pathToUtf8(candidate) + " 不是谱面预览的绘图插件"};
        if (std::string_view(build()) != programVersion())
            return {nullptr, nullptr, "谱面预览的绘图插件 " + pathToUtf8(candidate) + " 属于版本 " + build() +
                                 "，而本程序是 " + std::string(programVersion()) + "；请重新安装"};
        return {std::move(library), write, {}};
    }
    return {nullptr, nullptr, "找不到谱面预览的绘图插件 " + pluginFileName() + "（应在 " + pathToUtf8(candidates[0].parent_path()) +
                         " 或 " + pathToUtf8(candidates[1].parent_path()) + "）；请重新安装"};
}

}  // namespace

bool writePreviewPictureThroughPlugin(const ChartPreview& preview, int32_t firstMeasure, int32_t lastMeasure,
                                      const std::filesystem::path& png, std::string& message) {
    static const LoadedPlugin plugin = loadPlugin();
    if (plugin.write == nullptr) {
        message = plugin.problem;
        return false;
    }
    std::array<char, 4096> reason{};
    if (plugin.write(&preview, firstMeasure, lastMeasure, pathToUtf8(png).c_str(), reason.data(), reason.size()))
        return true;
    message = reason.data();
    return false;
}

}  // namespace sorivanta::cli
