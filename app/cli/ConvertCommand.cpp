// sorivanta-cli convert: the settings dialog's Start on one track, with the texts a user would
// type, then optionally the cut of a WAV rendered from K-Midi.mid.

#include <iostream>
#include <optional>

#include "app/cli/CliCommon.h"
#include "chart/MIDIREAD.h"
#include "chart/StartSequence.h"
#include "keysound/KeysoundMidi.h"
#include "keysound/WavCutter.h"
#include "midi/FileIo.h"
#include "midi/MidiFile.h"
#include "ui/DisplayText.h"

namespace sorivanta::cli {

namespace {

struct ConvertOptions {
    std::string midiPath;
    int32_t track = 0;
    std::string outputFolder;
    std::optional<std::string> prefix;
    std::optional<std::string> firstCode;
    std::optional<std::string> gap;
    std::optional<std::string> bpm;
    std::optional<std::string> minLength;
    bool isLongNotes = false;
    bool isPercussion = false;
    bool hasHeaders = false;
    std::string title;
    std::string artist;
    std::string wavPath;
    std::string alignment = "auto";
    bool isJson = false;
};

CutAlignment alignmentOf(const std::string& text) {
    if (text == "first-note") return CutAlignment::FirstNote;
    if (text == "tick0") return CutAlignment::Tick0;
    return CutAlignment::Auto;
}

nlohmann::json keysoundsJson(const MIDIREAD& state) {
    nlohmann::json list = nlohmann::json::array();
    for (const auto& entry : state.KeysoundTable) {
        list.push_back({{"code", entry.code},
                        {"pitch", entry.pitch},
                        {"length", entry.length},
                        {"velocity", entry.velocity},
                        {"start", entry.startTick}});
    }
    return list;
}

nlohmann::json cutTableJson(const MIDIREAD& state) {
    nlohmann::json list = nlohmann::json::array();
    for (const auto& cut : state.CutTable) {
        list.push_back({{"pitch", cut.pitch}, {"start", cut.startTick}, {"length", cut.length}});
    }
    return list;
}

int runConvert(const ConvertOptions& options) {
    MIDIREAD state;
    HeadlessWindowOps ops;
    state.UserMidiPath = state.MidiPath = pathFromUtf8(options.midiPath);
    state.BmsName = BmsFileName(options.midiPath);
    state.OutputFolder = pathFromUtf8(options.outputFolder);
    if (!LoadMidiFile(state, ops, state.MidiPath)) {
        printMessages(ops);
        if (ops.messages().empty()) std::cerr << "不是可读取的 MIDI 文件：" << options.midiPath << '\n';
        return 1;
    }

    // The dialog as the user left it: defaults unless an option gives the text.
    if (options.prefix) ops.setSettingsText(SettingsText::Text5, *options.prefix);
    if (options.firstCode) ops.setSettingsText(SettingsText::Text4, *options.firstCode);
    if (options.gap) ops.setSettingsText(SettingsText::Text2, *options.gap);
    if (options.minLength) ops.setSettingsText(SettingsText::Text1, *options.minLength);
    if (options.bpm) {
        ops.setSettingsText(SettingsText::TxtTempo, *options.bpm);
        ops.setSettingsChecked(SettingsCheck::Check2, true);
    }
    ops.setSettingsChecked(SettingsCheck::Check1, options.isLongNotes);
    ops.setSettingsChecked(SettingsCheck::Check3, options.isPercussion);
    ops.setSelectionMark(ListId::TrackTable, options.track - 1);

    StartOptions start;
    start.headers.isEnabled = options.hasHeaders;
    start.headers.title = options.title;
    start.headers.artist = options.artist;
    if (runStart(state, ops, start) != ConversionOutcome::Converted) {
        printMessages(ops);
        return 1;
    }

    std::optional<CutReport> cut;
    if (!options.wavPath.empty()) {
        cut = cutRenderedWav(state, ops, pathFromUtf8(options.wavPath),
                             CutOptions{alignmentOf(options.alignment)});
        if (!cut->isComplete) {
            printMessages(ops);
            return 1;
        }
    }

    const auto chartPath = state.OutputFolder / pathFromUtf8(state.BmsName);
    const auto keysoundMidiPath = state.OutputFolder / kKeysoundMidiName;
    if (options.isJson) {
        nlohmann::json out;
        out["chart"] = pathToUtf8(chartPath);
        out["kmidi"] = pathToUtf8(keysoundMidiPath);
        out["keysounds"] = keysoundsJson(state);
        out["cut_table"] = cutTableJson(state);
        if (cut) {
            out["cuts"] = nlohmann::json::array();
            for (const auto& name : cut->files) out["cuts"].push_back(name);
            out["alignment"] = cut->alignmentText;
        }
        out["messages"] = messagesJson(ops);
        printJson(out);
        return 0;
    }
    printMessages(ops);  // warnings about what players cannot read
    std::cout << "已转换音轨 " << options.track << "：" << state.KeysoundCount() << " 个K音；谱面 "
              << pathToUtf8(chartPath) << "；K音MIDI " << pathToUtf8(keysoundMidiPath);
    if (cut) std::cout << "；已切割 " << cut->files.size() << " 个K音文件（" << cut->alignmentText << "）";
    std::cout << '\n';
    return 0;
}

}  // namespace

void registerConvertCommand(CLI::App& app, CommandResult& result) {
    auto options = std::make_shared<ConvertOptions>();
    CLI::App* command = app.add_subcommand(
        "convert",
        "把一个音轨转换成 BMS 谱面并写出 K-Midi.mid（与设置窗口的“开始”相同，选项即窗口中填写的文字）");
    command->add_option("MIDI", options->midiPath, "MIDI 文件（格式1）")->required();
    command->add_option("TRACK", options->track, "音轨号，从1开始，与音轨表相同")->required();
    command->add_option("--out", options->outputFolder, "输出目录（须已存在）")->required();
    command->add_option("--prefix", options->prefix, "K音名（默认 \"A\"）");
    command->add_option("--first-code", options->firstCode, "K列表开始位置，两个字符 0-9/A-Z（默认 \"00\"）");
    command->add_option("--gap", options->gap, "K音间空隙，K-Midi.mid 的 tick 数（默认 \"100\"）");
    command->add_option("--bpm", options->bpm, "自定义 K-Midi.mid 的 BPM（勾选“自定义”）");
    CLI::Option* longNotes = command->add_flag("--long-notes", options->isLongNotes, "生成面条（长音符）");
    command->add_option("--min-length", options->minLength, "面条最小长度，以 1/192 小节计（默认 \"24\"）")
        ->needs(longNotes);
    command->add_flag("--percussion", options->isPercussion,
                      "打击乐器：每个音符开始处一个物件，K音按音高和力度区分");
    command->add_flag("--headers,!--no-headers", options->hasHeaders,
                      "写入播放器需要的 #PLAYER、#TITLE、#ARTIST、#BPM（默认不写）");
    command->add_option("--title", options->title, "#TITLE 的文字（默认为 MIDI 文件名）");
    command->add_option("--artist", options->artist, "#ARTIST 的文字（默认为空）");
    CLI::Option* wav =
        command->add_option("--wav", options->wavPath, "转换后切割这个由 K-Midi.mid 渲染的 WAV 文件");
    command->add_option("--align", options->alignment, "录音从哪里开始：first-note、tick0 或 auto（默认）")
        ->check(CLI::IsMember({"first-note", "tick0", "auto"}))
        ->needs(wav);
    command->add_flag("--json", options->isJson, "以 JSON 输出谱面、K-Midi.mid、K音表和切割表");
    command->callback([options, &result] { result.exitCode = runConvert(*options); });
}

}  // namespace sorivanta::cli
