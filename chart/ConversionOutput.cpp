#include "chart/ConversionOutput.h"

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <system_error>
#include <utility>

#include "chart/Base36.h"
#include "chart/BmsChart.h"
#include "chart/BmsonWriter.h"
#include "chart/ChartEncoding.h"
#include "chart/ChartWriter.h"
#include "chart/DifficultyLadder.h"
#include "chart/KeysoundBudget.h"
#include "chart/SongFolder.h"
#include "chart/WrittenCharts.h"
#include "keysound/KeysoundMidi.h"
#include "keysound/KeysoundPositions.h"
#include "midi/FileIo.h"
#include "midi/FolderLock.h"
#include "midi/SongTexts.h"
#include "midi/TempoMap.h"
#include "song/KeysoundLookup.h"
#include "song/KeysoundName.h"

namespace sorivanta::conversion {

namespace {

// What the summary says of a title that went out as UTF-8: players that read only Shift_JIS show
// nothing readable for a character outside ASCII. Empty for an ASCII title.
std::string titleEncodingNote(const std::string& title) {
    const bool isAscii =
        std::all_of(title.begin(), title.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
    if (isAscii) return {};
    if (fitsShiftJis(title)) {
        return "标题 “" + title + "” 以 UTF-8 写出，只读 Shift_JIS 的播放器显示不了它（改用 Shift_JIS 编码即可）";
    }
    return "标题 “" + title +
           "” 含 Shift_JIS 没有的字，谱面以带 BOM 的 UTF-8 写出：只读 Shift_JIS 的播放器显示不了这个标题";
}

// Why the outputs of a finished conversion cannot be written, before anything is: a file name
// too long for the file system (the chart, or the longest keysound name the cut and the OGG step
// will write), or an output that is the MIDI file being converted.
std::string outputProblem(const MIDIREAD& state) {
    const auto chartName = state.BmsName;
    if (chartName.size() > kMaxFileNameBytes) {
        return "谱面文件名 “" + chartName + "” 有 " + std::to_string(chartName.size()) +
               " 个字节，超过文件名最多的 " + std::to_string(kMaxFileNameBytes) +
               " 个字节，没有写入任何文件。请给 MIDI 文件改个短一些的名字。";
    }
    std::string longest;
    for (const KeysoundEntry& entry : state.KeysoundTable) {
        // The name of the #WAV line; the cut's ".wav" and the OGG step's ".OGG" are as long.
        std::string name = keysoundFileStem(state.keysoundPrefix, entry, state.TicksPerMeasure);
        name += kCutSoundExtension;
        if (name.size() > longest.size()) longest = std::move(name);
    }
    if (longest.size() > kMaxFileNameBytes) {
        return "K音文件名 “" + longest + "” 有 " + std::to_string(longest.size()) +
               " 个字节，超过文件名最多的 " + std::to_string(kMaxFileNameBytes) +
               " 个字节，没有写入任何文件。请把K音名缩短 " +
               std::to_string(longest.size() - kMaxFileNameBytes) + " 个字节以上。";
    }
    const std::filesystem::path outputs[] = {state.OutputFolder / pathFromUtf8(state.BmsName),
                                             state.OutputFolder / kKeysoundMidiName};
    for (const auto& output : outputs) {
        for (const auto& source : {state.MidiPath, state.UserMidiPath}) {
            std::error_code error;
            if (!source.empty() && std::filesystem::equivalent(output, source, error) && !error) {
                return "不能写入 " + pathToUtf8(output) +
                       "：它就是正在转换的 MIDI 文件，写入会覆盖它。请选择别的输出文件夹，或先给 MIDI "
                       "文件改名。没有写入任何文件。";
            }
        }
    }
    return {};
}

}  // namespace

std::string chartSizeProblem(const std::string& chartName, int64_t bytes) {
    if (bytes <= kLargestChartBytes) return {};
    char megabytes[32];
    std::snprintf(megabytes, sizeof megabytes, "%.1f", static_cast<double>(bytes) / (1 << 20));
    return "谱面 " + chartName + " 有 " + megabytes + " MB，超过谱面文件最大的 " +
           std::to_string(kLargestChartBytes >> 20) +
           " MB（更大的谱面本程序的检查、混音和预览都不读）。没有写入任何文件。请少用一些背景音轨，或把乐曲分"
           "段转换。";
}

namespace {

// Writes the charts and K-Midi.mid together: all land, or none changes. Returns false after a
// message naming the file that could not be written and why.
bool writeChartsAndKeysoundMidi(MIDIREAD& state, WindowOps& ops, const std::vector<ChartOutput>& charts) {
    for (const ChartOutput& chart : charts) {
        const std::string tooLarge = chartSizeProblem(chart.name, chart.bytes());
        if (!tooLarge.empty()) {
            ops.messageBox(tooLarge);
            return false;
        }
    }
    const std::string keysoundMidi = buildKeysoundMidi(state);
    std::vector<FileToWrite> files;
    for (const ChartOutput& chart : charts) {
        const auto path = state.OutputFolder / pathFromUtf8(chart.name);
        if (chart.lines == nullptr) {
            files.push_back({path, {chart.head, chart.body, chart.ending}});
            continue;
        }
        files.push_back({path, {chart.head}, [&chart](const PieceSink& put) {
                             chart.lines->write(put);
                             put(chart.ending);
                         }});
    }
    files.push_back({state.OutputFolder / kKeysoundMidiName, {keysoundMidi}});
    std::filesystem::path failed;
    std::error_code error;
    if (writeFilesTogether(files, failed, error)) return true;
    const bool isChart = failed != state.OutputFolder / kKeysoundMidiName;
    ops.messageBox((isChart ? "无法写入谱面文件 " : "无法写入 ") + pathToUtf8(failed) + "：" +
                   describeError(error) + "。谱面和 K-Midi.mid 都没有改变。");
    return false;
}

// The chart's name with the ladder step's name before its extension: "Song [HYPER].bms".
std::string ladderChartName(const std::string& chartName, const std::string& stepName) {
    const size_t dot = chartName.rfind('.');
    const size_t stem = dot == std::string::npos ? chartName.size() : dot;
    return chartName.substr(0, stem) + " [" + stepName + "]" + chartName.substr(stem);
}

}  // namespace

// Keysounds the chart may declare: the codes from the one after the first code to the last of
// the base, or fewer when the user asks.
int32_t ConversionOutput::keysoundBudget() const {
    int32_t budget = largestCodeOfBase(m_state.codeBase) - m_keysounds.base;
    if (m_options.maxKeysounds > 0 && m_options.maxKeysounds < budget) budget = m_options.maxKeysounds;
    return budget < 0 ? 0 : budget;
}

std::string ConversionOutput::budgetProblem(int32_t budget, const BudgetPlan& plan) const {
    const int32_t largestCode = largestCodeOfBase(m_state.codeBase);
    std::string text = "这些音轨的音符需要" + std::to_string(m_keysounds.table.size()) + "个K音，";
    if (budget < 1) {
        text += "而从K列表开始位置" + codeOfRank(m_keysounds.base, m_state.codeBase) +
                "数起已没有编号（编号只到" + codeOfRank(largestCode, m_state.codeBase) + "）";
    } else {
        // The remedies that apply: the user's own limit, the background tracks, the base's codes.
        const bool userLimit = m_options.maxKeysounds > 0 && m_options.maxKeysounds == budget;
        text += "把同一乐器、同一音高的相近K音合并后仍有" + std::to_string(plan.kept.size()) + "个，超过" +
                (userLimit ? "K音上限" : "谱面能容纳的") + std::to_string(budget) +
                "个（不同乐器或不同音高的K音不会合并）";
        std::vector<std::string> remedies;
        if (userLimit) remedies.emplace_back("调高K音上限");
        if (!m_background.objects().empty()) remedies.emplace_back("少选几个背景音轨");
        if (!userLimit && m_state.codeBase != 62) remedies.emplace_back("改用 62 进制编号");
        for (size_t i = 0; i < remedies.size(); ++i) text += (i == 0 ? "；请" : "，或") + remedies[i];
    }
    return text + "，没有写入任何文件";
}

ConversionOutcome ConversionOutput::finish(int32_t track, int32_t ticksPerMeasure) {
    m_ticksPerMeasure = ticksPerMeasure;
    if (m_options.placement == PlacementId::Contour) m_placement.placeDeferred();
    if (m_problem.has()) {
        m_ops.messageBox(m_problem.message);
        return ConversionOutcome::Refused;
    }
    const int32_t budget = keysoundBudget();
    if (m_merged == nullptr && static_cast<int32_t>(m_keysounds.table.size()) > budget) {
        std::vector<BudgetItem> items;
        items.reserve(m_keysounds.table.size());
        // Chords of the same pitches share a number, and merge only with each other.
        std::map<std::string, uint32_t> chordOfPitches;
        std::string pitches;  // one character a pitch
        for (size_t i = 0; i < m_keysounds.table.size(); ++i) {
            const KeysoundEntry& entry = m_keysounds.table[i];
            BudgetItem item{instrumentKey(entry.instrument), entry.pitch,
                            lengthIn192nds(entry.length, m_ticksPerMeasure), entry.velocity,
                            m_keysounds.uses[i]};
            if (entry.isChord()) {
                pitches.clear();
                for (const ChordTone& tone : entry.chordTones) {
                    pitches.push_back(static_cast<char>(tone.pitch));
                    item.velocity = std::max(item.velocity, tone.velocity);
                }
                item.chord =
                    chordOfPitches.try_emplace(pitches, static_cast<uint32_t>(chordOfPitches.size()) + 1)
                        .first->second;
            }
            items.push_back(item);
        }
        BudgetPlan plan = budget > 0 ? planKeysoundBudget(items, budget) : BudgetPlan{};
        if (!plan.fits) {
            m_ops.messageBox(budgetProblem(budget, plan));
            return ConversionOutcome::Refused;
        }
        // The keysounds left take the codes in the order of their first note; another run places
        // the notes with them.
        MergedKeysounds merged;
        for (const int32_t kept : plan.kept) {
            merged.table.push_back(m_keysounds.table[static_cast<size_t>(kept)]);
            merged.table.back().code =
                codeOfRank(m_keysounds.base + static_cast<int32_t>(merged.table.size()), m_state.codeBase);
        }
        for (const int32_t keptIndex : plan.keptIndex)
            merged.codeOfAsked.push_back(merged.table[static_cast<size_t>(keptIndex)].code);
        merged.plan = std::move(plan);
        merged.backgroundObjects = std::move(m_background.objects());
        merged.bodyLines = m_body.lineCount();
        merged.bodyObjects = m_body.objectCount();
        m_mergeNeeded = std::move(merged);
        return ConversionOutcome::Refused;
    }
    m_placement.appendFinalGroup();
    m_background.appendTrackLines(m_body, m_state.TempoList.size(), m_keysounds.table, m_merged);
    for (const TempoEntry& tempo : m_state.TempoList) {
        if (tempo.tick < 0 || measureOfTick(tempo.tick, m_ticksPerMeasure) > kLargestMeasure) {
            m_ops.messageBox(positionProblem(tempo.tick, m_ticksPerMeasure));
            return ConversionOutcome::Refused;
        }
    }
    const std::string tempoCodes = tempoCodeProblem(m_state);
    if (!tempoCodes.empty()) {
        m_ops.messageBox(tempoCodes);
        return ConversionOutcome::Refused;
    }
    AppendTempoLines(m_state, m_body);

    m_state.KeysoundTable = m_merged != nullptr ? m_merged->table : std::move(m_keysounds.table);
    nameKeysoundsByInstrument(m_state.KeysoundTable);
    m_state.mergedKeysoundCount = m_merged != nullptr ? m_merged->plan.mergedCount : 0;
    m_state.largestVelocityChange = m_merged != nullptr ? m_merged->plan.largestVelocityChange : 0;
    m_state.largestLength192Change =
        m_merged != nullptr ? static_cast<int32_t>(m_merged->plan.largestLength192Change) : 0;
    m_state.backgroundTracks.clear();
    for (const int32_t background : m_options.backgroundTracks) {
        if (background != track && m_state.hasTrack(background))
            m_state.backgroundTracks.push_back(background);
    }
    // A chord's object stands for each of its notes.
    m_state.backgroundTrackNoteCount = 0;
    m_state.backgroundChordCount = 0;
    m_state.backgroundChordNoteCount = 0;
    for (const BackgroundObject& object : m_background.objects()) {
        const auto asked = static_cast<size_t>(object.keysound);
        const KeysoundEntry& entry =
            m_merged != nullptr ? m_state.KeysoundTable[static_cast<size_t>(m_merged->plan.keptIndex[asked])]
                                : m_state.KeysoundTable[asked];
        const auto notes = static_cast<int32_t>(entry.chordTones.size()) + 1;
        m_state.backgroundTrackNoteCount += notes;
        if (entry.isChord()) {
            ++m_state.backgroundChordCount;
            m_state.backgroundChordNoteCount += notes;
        }
    }
    m_state.largestCodeValue = m_keysounds.base + budget;
    m_state.keysoundPrefix = m_keysounds.prefix;
    m_state.BmsName = chartNameFor(m_state.BmsName, m_layout);
    m_state.convertedTrack = track;
    m_state.convertedFileBytes = m_state.fileBytes;
    m_state.convertedTrackEntry = m_state.track(track);
    m_state.backgroundNoteCount = m_background.overflowCount();
    const std::string keysoundProblem = keysoundMidiProblem(m_state);
    if (!keysoundProblem.empty()) {
        m_ops.messageBox(keysoundProblem + "，没有写入任何文件");
        return ConversionOutcome::Refused;
    }
    if (const std::string problem = outputProblem(m_state); !problem.empty()) {
        m_ops.messageBox(problem);
        return ConversionOutcome::Refused;
    }
    if (const std::string problem = otherSongProblem(m_state); !problem.empty()) {
        m_ops.messageBox(problem);
        return ConversionOutcome::Refused;
    }
    FolderLock lock;
    if (const std::string busy = holdOutputFolder(lock, m_state.OutputFolder); !busy.empty()) {
        m_ops.messageBox(busy);
        return ConversionOutcome::Refused;
    }
    std::vector<ChartOutput> charts;
    if (!prepareCharts(charts)) return ConversionOutcome::Refused;
    // A chart set of bmson alone always names its start tempo.
    const std::string warning =
        playabilityWarning(m_state, m_body, m_hasStartBpm || m_options.format == ChartFormat::Bmson);
    if (!writeChartsAndKeysoundMidi(m_state, m_ops, charts)) return ConversionOutcome::Failed;
    m_state.chartNames.clear();
    m_state.bmsonNames.clear();
    for (const ChartOutput& chart : charts)
        (chart.isBmson ? m_state.bmsonNames : m_state.chartNames).push_back(chart.name);
    // Without a BMS chart the bmson one is the chart the summary names.
    const bool isBmsonOnly = m_options.format == ChartFormat::Bmson && !m_state.bmsonNames.empty();
    if (isBmsonOnly) {
        m_state.BmsName = m_state.bmsonNames.back();
        m_state.chartNames = m_state.bmsonNames;
    }
    keepWrittenCharts(charts, isBmsonOnly);
    if (!warning.empty()) m_ops.messageBox(warning);

    m_ops.hideConfigfrm();
    SwitchToKeysoundMidi(m_state, m_ops);
    return ConversionOutcome::Converted;
}

// The charts of chartNames as written: their names and levels and, when asked, their bodies
// (moved: the files are written) and the definitions of their heads, from the tables that wrote
// them.
void ConversionOutput::keepWrittenCharts(std::vector<ChartOutput>& charts, bool isBmsonOnly) {
    auto written = std::make_shared<WrittenCharts>();
    const bool shouldKeep = m_options.shouldKeepCharts;
    written->codeBase = m_state.codeBase;
    if (shouldKeep) {
        if (m_hasStartBpm) written->startBpmText = startBpmText(m_state);
        for (auto& [code, text] : tempoDefinitions(m_state).lines)
            written->tempoTexts.emplace_back(code, std::move(text));
        written->keysoundNames.reserve(m_state.KeysoundTable.size());
        for (const KeysoundEntry& entry : m_state.KeysoundTable) {
            written->keysoundNames.emplace_back(
                entry.code, keysoundFileStem(m_state.keysoundPrefix, entry, m_state.TicksPerMeasure) +
                                std::string(kChartSoundExtension));
        }
    }
    for (ChartOutput& chart : charts) {
        if (chart.isBmson != isBmsonOnly) continue;
        WrittenChart kept{chart.name, chart.subtitle, chart.playLevel, nullptr, nullptr, 1};
        if (shouldKeep && !chart.isBmson) {
            kept.bodyFirstLine =
                static_cast<int32_t>(std::count(chart.head.begin(), chart.head.end(), '\n')) + 1;
            if (chart.lines == &m_body) {
                kept.lines = std::make_shared<const ChartBody>(std::move(m_body));
                chart.lines = kept.lines.get();
            } else if (chart.lines == nullptr) {
                kept.text = std::make_shared<const std::string>(std::move(chart.body));
            }
        }
        written->charts.push_back(std::move(kept));
    }
    m_state.writtenCharts = std::move(written);
}

// The chart files of the run: one, or a ladder from the easiest to the full chart, each moved by
// the lead-in and its head in the chart's encoding. False after a message when they cannot be.
bool ConversionOutput::prepareCharts(std::vector<ChartOutput>& charts) {
    const int32_t leadIn = m_options.leadInMeasures;
    if (leadIn < 0 || int64_t{m_body.largestMeasure} + leadIn > kLargestMeasure) {
        m_ops.messageBox("加上 " + std::to_string(leadIn) + " 小节的前奏后谱面写到第" +
                         std::to_string(int64_t{m_body.largestMeasure} + leadIn) +
                         "小节，超出可转换的范围（最多" + std::to_string(kLargestMeasure) +
                         "小节），没有写入任何文件");
        return false;
    }
    PlayerHeaders headers = m_options.headers;
    headers.player = m_layout.player;
    if (m_options.difficulties > 0) headers.isEnabled = true;
    // Only the dialog's own lanes keep the chart as the dialog always wrote it.
    headers.namesStartTempo =
        !headers.isEnabled && m_layout.id != KeyLayoutId::Parts && !setsStartTempo(m_state);
    m_hasStartBpm = headers.isEnabled || headers.namesStartTempo;
    // The lead-in plays at the chart's first tempo; without a #BPM line players take 130.
    const double leadInBpm = m_hasStartBpm ? startBpm(m_state) : kDefaultBmsBpm;
    m_state.leadInSeconds = leadIn * 4 * 60.0 / leadInBpm;
    if (headers.isEnabled && (headers.title.empty() || headers.artist.empty())) {
        const SongTexts texts = readSongTexts(m_state);
        if (headers.title.empty()) headers.title = texts.sequenceName;
        if (headers.artist.empty()) headers.artist = texts.copyright;
    }
    m_state.titleEncodingNote.clear();
    // The song's measures, when the chart follows its time signatures: the objects keep their
    // times, the measures their lengths.
    MeterPlan meters;
    int32_t largestBarredMeasure = 0;
    if (m_options.meter == MeterMode::Midi) {
        meters = meterPlanOf(m_state.MeterList, m_ticksPerMeasure,
                             (int64_t{m_body.largestMeasure} + 1) * kSlotsPerMeasure);
    }
    // The head in the chart's encoding, or false after a message when the encoding cannot hold it.
    auto encodeHead = [&](const PlayerHeaders& chartHeaders, std::string& bytes) {
        EncodedText head = encodeChartText(chartHeadText(m_state, chartHeaders), m_options.encoding);
        if (chartHeaders.isEnabled && !head.isShiftJis && m_state.titleEncodingNote.empty())
            m_state.titleEncodingNote = titleEncodingNote(chartTitle(m_state, chartHeaders));
        if (!head.unwritable.empty()) {
            m_ops.messageBox("谱面要用 Shift_JIS 写出，但字符 “" + head.unwritable +
                             "” 不在 Shift_JIS 里（它在标题、艺术家、类型或K音名中），没有写入任何文件。"
                             "请改用 UTF-8 或换掉这个字符。");
            return false;
        }
        bytes = std::move(head.bytes);
        return true;
    };
    // The last chart's #SUBTITLE and #PLAYLEVEL, as its head holds them.
    auto nameLevel = [&charts](const PlayerHeaders& chartHeaders) {
        const bool hasLevel = chartHeaders.isEnabled && chartHeaders.playLevel > 0;
        charts.back().subtitle = hasLevel ? chartHeaders.subtitle : std::string();
        charts.back().playLevel = hasLevel ? chartHeaders.playLevel : 0;
    };
    // The bmson chart reads the BMS chart as a player would, its text still in UTF-8 and its
    // header lines on: a bmson chart always names its title and start tempo.
    auto addBmson = [&](const std::string& name, const PlayerHeaders& chartHeaders,
                        const std::string& movedBody) {
        if (m_options.format == ChartFormat::Bms) return;
        PlayerHeaders bmsonHeaders = chartHeaders;
        bmsonHeaders.isEnabled = true;
        const BmsChart read = readBmsChart(chartHeadText(m_state, bmsonHeaders) + movedBody + "\r\n");
        charts.push_back({bmsonNameFor(name), bmsonText(read, bmsonModeHint(m_layout)), {}, {}});
        charts.back().isBmson = true;
        nameLevel(chartHeaders);
    };
    auto add = [&](const std::string& name, const PlayerHeaders& chartHeaders, std::string&& body) {
        std::string head;
        if (!encodeHead(chartHeaders, head)) return false;
        std::string movedBody;
        if (m_options.meter == MeterMode::Midi) {
            BarredBody barred = placeOnMeters(body, meters, leadIn);
            largestBarredMeasure = std::max(largestBarredMeasure, barred.largestMeasure);
            movedBody = std::move(barred.text);
        } else {
            movedBody = leadIn > 0 ? shiftMeasures(body, leadIn) : std::move(body);
        }
        addBmson(name, chartHeaders, movedBody);
        if (m_options.format != ChartFormat::Bmson) {
            charts.push_back({name, std::move(head), std::move(movedBody)});
            nameLevel(chartHeaders);
        }
        return true;
    };
    if (m_options.difficulties <= 0 && m_options.meter != MeterMode::Midi) {
        // The lines themselves move by the lead-in, and the chart's text is made from them as it
        // is written.
        m_body.moveMeasures(leadIn);
        std::string head;
        if (!encodeHead(headers, head)) return false;
        if (m_options.format != ChartFormat::Bms) addBmson(m_state.BmsName, headers, m_body.text());
        if (m_options.format != ChartFormat::Bmson) {
            charts.push_back({m_state.BmsName, std::move(head), {}, "\r\n", &m_body});
            nameLevel(headers);
        }
        return true;
    }
    if (m_options.difficulties <= 0) {
        m_body.largestMeasure += leadIn;
        if (!add(m_state.BmsName, headers, m_body.text())) return false;
        return largestMeasureFits(largestBarredMeasure);
    }
    LadderOptions ladder;
    ladder.chartCount = m_options.difficulties;
    ladder.laneCount = m_layout.laneCount;
    const TempoMap clock(m_state.TempoList, m_ticksPerMeasure / 4);
    ladder.secondsAtSlot = [&clock, this](int64_t slot) {
        return clock.secondsAtTick(static_cast<double>(slot) * m_ticksPerMeasure / kSlotsPerMeasure);
    };
    std::vector<LadderChart> steps = buildLadder(m_body.text(), ladder);
    m_body.largestMeasure += leadIn;
    for (size_t k = 0; k < steps.size(); ++k) {
        LadderChart& step = steps[k];
        PlayerHeaders stepHeaders = headers;
        // A lone chart is no step of a ladder: no #SUBTITLE names one.
        stepHeaders.subtitle = steps.size() > 1 ? step.name : std::string();
        stepHeaders.difficulty = step.difficulty;
        stepHeaders.playLevel = step.playLevel;
        stepHeaders.total = step.total;
        const bool isTop = k + 1 == steps.size();
        if (!add(isTop ? m_state.BmsName : ladderChartName(m_state.BmsName, step.name), stepHeaders,
                 atSmallestGrid(step.bodyText)))
            return false;
    }
    return largestMeasureFits(largestBarredMeasure);
}

// The charts cut into the song's measures may name more measures than four-quarter ones: the
// largest is what players read, and what the conversions can count.
bool ConversionOutput::largestMeasureFits(int32_t largestBarredMeasure) {
    if (m_options.meter != MeterMode::Midi) return true;
    m_body.largestMeasure = largestBarredMeasure;
    if (largestBarredMeasure <= kLargestMeasure) return true;
    m_ops.messageBox("按 MIDI 的拍号分小节后谱面写到第" + std::to_string(largestBarredMeasure) +
                     "小节，超出可转换的范围（最多" + std::to_string(kLargestMeasure) + "小节），没有写入任何文件");
    return false;
}

}  // namespace sorivanta::conversion
