#include "render/RenderSettings.h"

#include <system_error>

#include "midi/FileIo.h"

namespace sorivanta {

std::filesystem::path chosenSoundFont(const std::filesystem::path& requested) {
    return requested.empty() ? defaultSoundFontPath() : requested;
}

std::string renderSettingsProblem(const std::filesystem::path& requestedSoundFont, double gain,
                                  const RenderInstrument* instrument) {
    if (!isRenderAvailable()) return renderUnavailableReason();
    const std::filesystem::path soundFont = chosenSoundFont(requestedSoundFont);
    std::error_code error;
    if (std::filesystem::is_directory(soundFont, error))
        return "音色库 " + pathToUtf8(soundFont) + " 是一个目录，不是 .sf2/.sf3 音色库文件";
    if (!std::filesystem::is_regular_file(soundFont, error)) {
        std::string message =
            std::filesystem::exists(soundFont, error)
                ? "音色库 " + pathToUtf8(soundFont) + " 不是普通文件，不是 .sf2/.sf3 音色库文件"
                : "找不到音色库文件 " + pathToUtf8(soundFont);
        if (requestedSoundFont.empty())
            message += "（请安装 fluid-soundfont-gm，或选择其他 .sf2/.sf3 音色库）";
        return message;
    }
    if (instrument != nullptr) {
        if (std::string problem = instrumentProblem(*instrument); !problem.empty()) return problem;
    }
    if (!(gain > 0 && gain <= 10)) return "渲染音量无效，应大于 0 且不超过 10";
    return {};
}

std::string instrumentProblem(const RenderInstrument& instrument) {
    if (instrument.program >= 0 && instrument.program <= 127) return {};
    return "音色号 " + std::to_string(instrument.program) + " 无效，应在 0 到 127 之间";
}

std::string unreadableSoundFontMessage(const std::filesystem::path& soundFont) {
    return "无法读取音色库文件 " + pathToUtf8(soundFont) + "：它不是有效的 SF2/SF3 音色库";
}

std::string missingInstrumentMessage(const std::filesystem::path& soundFont,
                                     const RenderInstrument& instrument) {
    return "音色库 " + pathToUtf8(soundFont) + " 中没有" +
           (instrument.isDrumKit ? std::string("鼓组 ") : std::string("音色 ")) +
           std::to_string(instrument.program) + "（bank " + std::to_string(instrument.isDrumKit ? 128 : 0) +
           "）";
}

}  // namespace sorivanta
