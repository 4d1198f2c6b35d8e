#include "chart/ChartWriter.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <numeric>
#include <unordered_map>

#include "chart/Base36.h"
#include "midi/FileIo.h"
#include "midi/MidiPrimitives.h"
#include "song/KeysoundName.h"

namespace sorivanta {

namespace {

constexpr std::string_view kCrLf = "\r\n";

// The tempo is in microseconds per beat and BPM is found by dividing by it, so zero has no BPM.
// Such entries get no code and no line.
bool hasBpm(const TempoEntry& entry) {
    return entry.tempo > 0;
}

// A header text on one line: control characters (line breaks included) become blanks.
std::string singleLine(std::string_view text) {
    // A line break kept in a title would end the header and let the rest be read as a line of its
    // own. Bytes of multi-byte UTF-8 characters lie above 0x7F and are not touched.
    std::string line(text);
    for (char& c : line) {
        const auto code = static_cast<unsigned char>(c);
        if (code < 0x20 || code == 0x7F) c = ' ';
    }
    return line;
}

// Removes only a lower-case suffix: "song.bms" gives "song", while "song.BMS" is kept whole.
std::string titleFromChartName(const std::string& bmsName) {
    constexpr std::string_view kSuffix = ".bms";
    if (bmsName.size() >= kSuffix.size() &&
        bmsName.compare(bmsName.size() - kSuffix.size(), kSuffix.size(), kSuffix) == 0) {
        return bmsName.substr(0, bmsName.size() - kSuffix.size());
    }
    return bmsName;
}

// "#NAME text" CR LF, or nothing when the text is empty or blank: players take a header line
// without a value as a fault, or show an empty field.
bool isBlank(std::string_view text) {
    return singleLine(text).find_first_not_of(' ') == std::string::npos;
}

void appendTextHeader(std::string& out, std::string_view name, std::string_view text) {
    if (isBlank(text)) return;
    const std::string line = singleLine(text);
    out += '#';
    out += name;
    out += ' ';
    out += line;
    out += kCrLf;
}

void appendPlayerLine(std::string& out, int32_t player) {
    out += "#PLAYER ";
    out += std::to_string(player);
    out += kCrLf;
}

void appendPlayerHeaders(std::string& out, const MIDIREAD& state, const PlayerHeaders& headers) {
    appendPlayerLine(out, headers.player);
    appendTextHeader(out, "TITLE", chartTitle(state, headers));
    appendTextHeader(out, "ARTIST", headers.artist);
    out += "#BPM ";
    out += startBpmText(state);
    out += kCrLf;
    appendTextHeader(out, "PREVIEW", headers.preview);
    appendTextHeader(out, "GENRE", headers.genre);
    if (headers.rank >= 0) {
        out += "#RANK ";
        out += std::to_string(headers.rank);
        out += kCrLf;
    }
    if (headers.playLevel > 0) {
        appendTextHeader(out, "SUBTITLE", headers.subtitle);
        out += "#DIFFICULTY ";
        out += std::to_string(headers.difficulty);
        out += kCrLf;
        out += "#PLAYLEVEL ";
        out += std::to_string(headers.playLevel);
        out += kCrLf;
        char total[32];
        std::snprintf(total, sizeof total, "%.2f", headers.total);
        out += "#TOTAL ";
        out += total;
        out += kCrLf;
    }
}

}  // namespace

std::string chartTitle(const MIDIREAD& state, const PlayerHeaders& headers) {
    return isBlank(headers.title) ? titleFromChartName(state.BmsName) : singleLine(headers.title);
}

// Three digits are the least, not the most: 7 gives "007" and 1234 gives "1234".
std::string formatMeasure(int32_t measure) {
    char buffer[16];
    std::snprintf(buffer, sizeof buffer, "%03d", measure);
    return buffer;
}

namespace {

// The objects of a line's slot characters, in slot order: every slot that is not 00.
void readObjects(std::string_view slots, std::vector<LineObject>& objects) {
    objects.clear();
    const size_t slotCount = slots.size() / 2;
    size_t slot = 0;
    // Eight characters at a time: most of a line is 0.
    for (; slot + 4 <= slotCount; slot += 4) {
        uint64_t chars;
        std::memcpy(&chars, slots.data() + slot * 2, sizeof chars);
        if (chars == 0x3030303030303030ull) continue;
        for (size_t k = slot; k < slot + 4; ++k) {
            if (slots[k * 2] != '0' || slots[k * 2 + 1] != '0')
                objects.push_back({static_cast<uint8_t>(k), {slots[k * 2], slots[k * 2 + 1]}});
        }
    }
    for (; slot < slotCount; ++slot) {
        if (slots[slot * 2] != '0' || slots[slot * 2 + 1] != '0')
            objects.push_back({static_cast<uint8_t>(slot), {slots[slot * 2], slots[slot * 2 + 1]}});
    }
}

// Slots of the smallest grid of a line of slotCount slots that holds every object at its place:
// objects at slots 0 and 96 of 192 alone give two slots, an empty line one.
int32_t smallestSlotCount(const LineObject* objects, size_t count, int32_t slotCount) {
    int32_t step = slotCount;  // the largest step that every object's slot is a multiple of
    for (size_t i = 0; i < count && step > 1; ++i) {
        if (objects[i].slot != 0) step = std::gcd(step, static_cast<int32_t>(objects[i].slot));
    }
    return slotCount / step;
}

// The slot characters of a line of slotCount slots (of the 192 the objects' slots count).
char* putSlots(char* to, const LineObject* objects, size_t count, int32_t slotCount) {
    const auto size = static_cast<size_t>(slotCount) * 2;
    std::memset(to, '0', size);
    const int32_t step = kSlotsPerMeasure / slotCount;
    for (size_t i = 0; i < count; ++i) {
        char* at = to + static_cast<size_t>(objects[i].slot / step) * 2;
        at[0] = objects[i].code[0];
        at[1] = objects[i].code[1];
    }
    return to + size;
}

// "#" and the measure as formatMeasure writes it, without a formatted print per line: a chart
// can have millions of lines.
char* putMeasure(char* to, int32_t measure) {
    char digits[12];
    char* end = digits + sizeof digits;
    char* first = end;
    const bool isNegative = measure < 0;
    auto rest = static_cast<uint32_t>(isNegative ? -int64_t{measure} : int64_t{measure});
    do {
        *--first = static_cast<char>('0' + rest % 10);
        rest /= 10;
    } while (rest != 0);
    const auto width = static_cast<size_t>(end - first) + (isNegative ? 1 : 0);
    *to++ = '#';
    if (isNegative) *to++ = '-';
    for (size_t pad = width; pad < 3; ++pad) *to++ = '0';
    return std::copy(first, end, to);
}

// Characters of the measure as putMeasure writes it, after the "#".
size_t measureChars(int32_t measure) {
    size_t chars = measure < 0 ? 2 : 1;
    for (auto rest = static_cast<uint32_t>(measure < 0 ? -int64_t{measure} : int64_t{measure}); rest >= 10;
         rest /= 10)
        ++chars;
    return std::max<size_t>(chars, 3);
}

// The longest line: "#", a measure of eleven characters, the channel, ":", 384 slot characters
// and two line ends.
constexpr size_t kLongestLine = 1 + 11 + 2 + 1 + 2 * kSlotsPerMeasure + 4;

}  // namespace

void appendAtSmallestGrid(std::string& out, std::string_view slots) {
    std::vector<LineObject> objects;
    readObjects(slots, objects);
    const int32_t slotCount = smallestSlotCount(objects.data(), objects.size(), kSlotsPerMeasure);
    const size_t first = out.size();
    out.resize(first + static_cast<size_t>(slotCount) * 2);
    putSlots(out.data() + first, objects.data(), objects.size(), slotCount);
}

std::string atSmallestGrid(std::string_view bodyText) {
    std::string out;
    out.reserve(bodyText.size() / 4);
    size_t lineStart = 0;
    while (lineStart < bodyText.size()) {
        size_t lineEnd = bodyText.find('\n', lineStart);
        lineEnd = lineEnd == std::string_view::npos ? bodyText.size() : lineEnd + 1;
        const std::string_view line = bodyText.substr(lineStart, lineEnd - lineStart);
        lineStart = lineEnd;
        const size_t colon = line.find(':');
        const size_t slotsEnd = line.size() - (line.ends_with("\r\n") ? 2 : line.ends_with('\n') ? 1 : 0);
        if (line.empty() || line[0] != '#' || colon == std::string_view::npos ||
            slotsEnd - colon - 1 != LaneBuffer::kChars) {
            out += line;
            continue;
        }
        out += line.substr(0, colon + 1);
        appendAtSmallestGrid(out, line.substr(colon + 1, LaneBuffer::kChars));
        out += line.substr(slotsEnd);
    }
    return out;
}

int64_t ChartBody::bytesOf(const Line& line) {
    return static_cast<int64_t>(1 + measureChars(line.measure) + 2 + 1 + size_t{line.slotCount} * 2 +
                                (line.isGroupEnd ? 4 : 2));
}

void ChartBody::appendSlots(int32_t measure, std::string_view channel, bool isGroupEnd,
                            const std::vector<LineObject>& objects, int32_t slotCount) {
    const Line line{measure,
                    static_cast<uint32_t>(m_objects.size()),
                    static_cast<uint8_t>(objects.size()),
                    static_cast<uint8_t>(slotCount),
                    {channel[0], channel[1]},
                    isGroupEnd};
    m_objects.insert(m_objects.end(), objects.begin(), objects.end());
    m_bytes += bytesOf(line);
    m_lines.push_back(line);
    if (measure > largestMeasure) largestMeasure = measure;
}

void ChartBody::appendLine(int32_t measure, std::string_view channel, const LaneBuffer& slots,
                           bool isGroupEnd, bool isAtSmallestGrid) {
    m_scratch.clear();
    slots.forEachObject([this](int32_t slot, char first, char second) {
        m_scratch.push_back({static_cast<uint8_t>(slot), {first, second}});
    });
    const int32_t slotCount = isAtSmallestGrid || isSmallestGrid
                                  ? smallestSlotCount(m_scratch.data(), m_scratch.size(), kSlotsPerMeasure)
                                  : kSlotsPerMeasure;
    appendSlots(measure, channel, isGroupEnd, m_scratch, slotCount);
}

void ChartBody::appendObjects(int32_t measure, std::string_view channel,
                              const std::vector<LineObject>& objects, bool isGroupEnd) {
    appendSlots(measure, channel, isGroupEnd, objects,
                smallestSlotCount(objects.data(), objects.size(), kSlotsPerMeasure));
}

void ChartBody::moveMeasures(int32_t measures) {
    if (measures == 0) return;
    m_bytes = 0;
    for (Line& line : m_lines) {
        line.measure += measures;
        m_bytes += bytesOf(line);
    }
    largestMeasure += measures;
}

void ChartBody::reserve(size_t lines, size_t objects) {
    m_lines.reserve(lines);
    m_objects.reserve(objects);
}

void ChartBody::write(const std::function<void(std::string_view)>& put) const {
    // A quarter of a megabyte at a time: large enough for few writes, small enough to stay in cache.
    constexpr size_t kBufferBytes = size_t{1} << 18;
    std::vector<char> buffer(kBufferBytes);
    char* const begin = buffer.data();
    char* to = begin;
    for (const Line& line : m_lines) {
        if (static_cast<size_t>(begin + kBufferBytes - to) < kLongestLine) {
            put({begin, static_cast<size_t>(to - begin)});
            to = begin;
        }
        to = putMeasure(to, line.measure);
        *to++ = line.channel[0];
        *to++ = line.channel[1];
        *to++ = ':';
        to = putSlots(to, m_objects.data() + line.firstObject, line.objectCount, line.slotCount);
        to = std::copy_n(line.isGroupEnd ? "\r\n\r\n" : "\r\n", line.isGroupEnd ? 4 : 2, to);
    }
    if (to != begin) put({begin, static_cast<size_t>(to - begin)});
}

std::string ChartBody::text() const {
    std::string out;
    out.reserve(static_cast<size_t>(m_bytes));
    write([&out](std::string_view piece) { out += piece; });
    return out;
}

namespace {

std::string bpmText(double micros, bool isExact) {
    return isExact ? formatExactBpm(micros) : formatBpm(micros);
}

TempoDefinitions tempoDefinitionsOf(const MIDIREAD& state, bool isExact) {
    TempoDefinitions definitions;
    const size_t count = state.TempoList.size();
    definitions.codeOfEntry.resize(count);
    // Tempo i has code i while the codes reach; past ZZ one code serves every tempo of one BPM text.
    const int32_t largestCode = largestCodeOfBase(state.codeBase);
    const bool isShared = count > static_cast<size_t>(largestCode);
    std::unordered_map<std::string, std::string> codeOfText;
    int32_t nextCode = 1;
    for (size_t i = 0; i < count; ++i) {
        const TempoEntry& entry = state.TempoList[i];
        if (!hasBpm(entry)) continue;
        std::string text = bpmText(entry.tempo, isExact);
        if (!isShared) {
            definitions.codeOfEntry[i] = codeOfRank(static_cast<int32_t>(i + 1), state.codeBase);
            definitions.lines.push_back({definitions.codeOfEntry[i], std::move(text)});
            continue;
        }
        const auto found = codeOfText.find(text);
        if (found != codeOfText.end()) {
            definitions.codeOfEntry[i] = found->second;
            continue;
        }
        ++definitions.codesNeeded;
        if (nextCode > largestCode) continue;
        const std::string code = codeOfRank(nextCode++, state.codeBase);
        codeOfText.emplace(text, code);
        definitions.codeOfEntry[i] = code;
        definitions.lines.push_back({code, std::move(text)});
    }
    if (!isShared) definitions.codesNeeded = static_cast<int32_t>(definitions.lines.size());
    return definitions;
}

}  // namespace

TempoDefinitions tempoDefinitions(const MIDIREAD& state) {
    TempoDefinitions definitions = tempoDefinitionsOf(state, state.hasExactBpm);
    // Exact texts that are too many to share the codes fall back to the two decimals.
    if (state.hasExactBpm && definitions.codesNeeded > largestCodeOfBase(state.codeBase))
        return tempoDefinitionsOf(state, false);
    return definitions;
}

std::string tempoCodeProblem(const MIDIREAD& state) {
    const TempoDefinitions definitions = tempoDefinitions(state);
    const int32_t largestCode = largestCodeOfBase(state.codeBase);
    if (definitions.codesNeeded <= largestCode) return {};
    return "这个文件有" + std::to_string(state.TempoList.size()) + "个速度变化，共" +
           std::to_string(definitions.codesNeeded) + "种不同的BPM，而谱面的#BPM编号只到" +
           codeOfRank(largestCode, state.codeBase) + "（" + std::to_string(largestCode) +
           "种），没有写入任何文件";
}

// Expects body text only. A head line such as a title with a colon could pass the test below, and
// std::stoi throws where it finds no number.
std::string shiftMeasures(std::string_view bodyText, int32_t measures) {
    std::string out;
    out.reserve(bodyText.size() + bodyText.size() / 64);
    size_t lineStart = 0;
    while (lineStart < bodyText.size()) {
        size_t lineEnd = bodyText.find('\n', lineStart);
        // The line break stays part of its line, so it is copied unchanged; a last line without
        // one works too.
        lineEnd = lineEnd == std::string_view::npos ? bodyText.size() : lineEnd + 1;
        const std::string_view line = bodyText.substr(lineStart, lineEnd - lineStart);
        const size_t colon = line.find(':');
        // In "#00111:" the colon is at index 6, the smallest possible. The three characters after
        // "#" are the measure, so shifting by 2 gives "#00311:". A fourth measure digit moves the
        // colon to 7 and is taken along.
        if (!line.empty() && line[0] == '#' && colon != std::string_view::npos && colon >= 6) {
            // "#" measure (three digits or more) channel (two) ":".
            const std::string_view digits = line.substr(1, colon - 3);
            out += '#';
            out += formatMeasure(std::stoi(std::string(digits)) + measures);
            out += line.substr(colon - 2);
        } else {
            out += line;
        }
        lineStart = lineEnd;
    }
    return out;
}

void AppendTempoLines(const MIDIREAD& state, ChartBody& body) {
    const TempoDefinitions definitions = tempoDefinitions(state);
    // A slot holds one tempo object: of the tempos that fall into one slot the one in force at
    // its end, the latest, and of several at one tick the last read. Players would otherwise
    // choose between them by their own rules.
    std::unordered_map<int64_t, size_t> keptInSlot;
    auto slotKey = [&state](const TempoEntry& entry) {
        return int64_t{measureOfTick(entry.tick, state.TicksPerMeasure)} * 192 +
               slotOfTick(entry.tick, state.TicksPerMeasure);
    };
    for (size_t i = 0; i < state.TempoList.size(); ++i) {
        if (definitions.codeOfEntry[i].empty()) continue;
        const auto [kept, isFirst] = keptInSlot.try_emplace(slotKey(state.TempoList[i]), i);
        if (!isFirst && state.TempoList[i].tick >= state.TempoList[kept->second].tick) kept->second = i;
    }
    LaneBuffer line;
    for (size_t i = 0; i < state.TempoList.size(); ++i) {
        const TempoEntry& entry = state.TempoList[i];
        if (definitions.codeOfEntry[i].empty() || keptInSlot.at(slotKey(entry)) != i) continue;
        line.clear();
        line.setSlot(slotOfTick(entry.tick, state.TicksPerMeasure), definitions.codeOfEntry[i]);
        body.appendLine(measureOfTick(entry.tick, state.TicksPerMeasure), kTempoChannel, line, true);
    }
}

namespace {

// Of the tempo events within the chart's first slot the latest, and of several at one tick the
// last read: the tempo the chart plays from its start. None when the song sets none there.
const TempoEntry* firstSlotTempo(const MIDIREAD& state) {
    const TempoEntry* found = nullptr;
    for (const auto& entry : state.TempoList) {
        const bool isInFirstSlot =
            entry.tick == 0 || (entry.tick > 0 && state.TicksPerMeasure > 0 &&
                                measureOfTick(entry.tick, state.TicksPerMeasure) == 0 &&
                                slotOfTick(entry.tick, state.TicksPerMeasure) == 0);
        if (isInFirstSlot && hasBpm(entry) && (found == nullptr || entry.tick >= found->tick)) found = &entry;
    }
    return found;
}

}  // namespace

bool setsStartTempo(const MIDIREAD& state) {
    return firstSlotTempo(state) != nullptr;
}

double startBpm(const MIDIREAD& state) {
    const TempoEntry* first = firstSlotTempo(state);
    // Without one the song plays at the MIDI default, 120 beats per minute.
    return 60000000.0 / (first != nullptr ? first->tempo : 500000.0);
}

std::string startBpmText(const MIDIREAD& state) {
    if (state.hasExactBpm) {
        // "119.046831" without the leading zeros of the definitions' pattern, as "120.00" is written.
        std::string text = formatExactBpm(60000000.0 / startBpm(state));
        while (text.size() > 4 && text[0] == '0' && text[1] != '.') text.erase(0, 1);
        return text;
    }
    const double hundredths = std::nearbyint(startBpm(state) * 100.0);
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, "%.0f.%02d", std::floor(hundredths / 100.0),
                  static_cast<int>(std::fmod(hundredths, 100.0)));
    return buffer;
}

std::string chartHeadText(const MIDIREAD& state, const PlayerHeaders& headers) {
    std::string out;
    out.reserve(64 * static_cast<size_t>(state.KeysoundCount() + state.TempoCount()) + 256);
    out += "#LNTYPE 01";
    out += kCrLf;
    if (state.codeBase == 62) {
        out += "#BASE 62";
        out += kCrLf;
    }
    if (headers.isEnabled) {
        appendPlayerHeaders(out, state, headers);
    } else {
        // A player that finds no #PLAYER plays one side: a chart for both sides always says so.
        if (headers.player != 1) appendPlayerLine(out, headers.player);
        // A player that finds no #BPM plays at 130 until the first tempo object.
        if (headers.namesStartTempo) {
            out += "#BPM ";
            out += startBpmText(state);
            out += kCrLf;
        }
    }
    out += kCrLf;
    out += kCrLf;
    for (const auto& [code, bpm] : tempoDefinitions(state).lines) {
        out += "#BPM";
        out += code;
        out += ' ';
        out += bpm;
        out += kCrLf;
    }
    out += kCrLf;
    out += kCrLf;
    for (const KeysoundEntry& entry : state.KeysoundTable) {
        out += "#WAV";
        out += entry.code;
        out += ' ';
        out += keysoundFileStem(state.keysoundPrefix, entry, state.TicksPerMeasure);
        out += kChartSoundExtension;
        out += kCrLf;
    }
    out += kCrLf;
    out += kCrLf;
    return out;
}

std::string buildChartText(const MIDIREAD& state, const ChartBody& body, const PlayerHeaders& headers) {
    std::string text = chartHeadText(state, headers);
    text.reserve(text.size() + static_cast<size_t>(body.bytes()) + kCrLf.size());
    text += body.text();
    text += kCrLf;
    return text;
}

bool WriteChartFile(const MIDIREAD& state, WindowOps& ops, const ChartBody& body,
                    const PlayerHeaders& headers) {
    // The body's text is made as it is written, behind the head.
    const std::string head = chartHeadText(state, headers);
    const auto path = state.OutputFolder / pathFromUtf8(state.BmsName);
    const std::vector<FileToWrite> files{{path, {head}, [&body](const PieceSink& put) {
                                              body.write(put);
                                              put(kCrLf);
                                          }}};
    std::filesystem::path failed;
    std::error_code error;
    if (!writeFilesTogether(files, failed, error)) {
        ops.messageBox("无法写入谱面文件 " + pathToUtf8(path) + "：" + describeError(error));
        return false;
    }
    return true;
}

std::string playabilityWarning(const MIDIREAD& state, const ChartBody& body, bool hasStartBpm) {
    std::string parts;
    auto add = [&parts](const std::string& part) {
        if (!parts.empty()) parts += "；";
        parts += part;
    };
    if (!hasStartBpm && !setsStartTempo(state)) {
        add("开头的速度（歌曲在第一个速度变化之前按 MIDI 默认的 120 BPM 播放，谱面没有 #BPM 行，"
            "播放器会按 130 BPM 播放这一段；写入头部行即可）");
    }
    if (body.largestMeasure > kLargestPlayableMeasure) {
        add("第1000小节及以后的内容（谱面写到第" + std::to_string(body.largestMeasure) +
            "小节，播放器只读三位数的小节号）");
    }
    int32_t tempoWithoutBpm = 0;
    for (const TempoEntry& entry : state.TempoList) {
        if (!hasBpm(entry)) ++tempoWithoutBpm;
    }
    if (tempoWithoutBpm > 0)
        add("速度为0的速度变化" + std::to_string(tempoWithoutBpm) + "个（没有BPM，未写入谱面）");
    if (parts.empty()) return {};
    return "谱面已写入，但BMS播放器会漏掉以下内容：" + parts + "。";
}

}  // namespace sorivanta
