#include "chart/BmsChart.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>

#include "chart/Base36.h"
#include "chart/BmsonReader.h"
#include "midi/FileIo.h"

namespace sorivanta {

namespace {

// Measure numbers beyond this are not read (no chart holds that many; the number is a typo).
constexpr int64_t kLargestReadMeasure = 999999;
// Longest measure read, in 4/4 measures (longer ones are typos; they would push every time away).
constexpr double kLongestMeasureLength = 1000.0;
// Codes named in one warning; the rest are counted.
constexpr size_t kCodesNamedPerWarning = 4;

bool isBlank(char c) {
    return c == ' ' || c == '\t';
}

std::string_view trimmed(std::string_view text) {
    while (!text.empty() && isBlank(text.front())) text.remove_prefix(1);
    while (!text.empty() && isBlank(text.back())) text.remove_suffix(1);
    return text;
}

std::string upperAscii(std::string_view text) {
    std::string out(text);
    for (char& c : out) {
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    }
    return out;
}

bool isAsciiDigit(char c) {
    return c >= '0' && c <= '9';
}

bool isAsciiAlnum(char c) {
    return isAsciiDigit(c) || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}

std::optional<double> parseNumber(std::string_view text) {
    text = trimmed(text);
    if (!text.empty() && text.front() == '+') text.remove_prefix(1);
    double value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc() || end != text.data() + text.size() || !std::isfinite(value))
        return std::nullopt;
    return value;
}

std::optional<int64_t> parseInteger(std::string_view text) {
    text = trimmed(text);
    int64_t value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
    return value;
}

int32_t hexValue(std::string_view code) {
    int32_t value = 0;
    for (char c : code) {
        int32_t digit = -1;
        if (isAsciiDigit(c)) digit = c - '0';
        if (c >= 'A' && c <= 'F') digit = c - 'A' + 10;
        if (c >= 'a' && c <= 'f') digit = c - 'a' + 10;
        if (digit < 0) return -1;
        value = value * 16 + digit;
    }
    return value;
}

std::vector<std::string_view> splitLines(std::string_view text) {
    if (text.substr(0, 3) == "\xEF\xBB\xBF") text.remove_prefix(3);  // a UTF-8 byte-order mark
    std::vector<std::string_view> lines;
    size_t start = 0;
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '\r' && text[i] != '\n') continue;
        lines.push_back(text.substr(start, i - start));
        if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ++i;
        start = i + 1;
    }
    if (start < text.size()) lines.push_back(text.substr(start));
    return lines;
}

// #RANDOM / #SWITCH blocks, read as one play of the chart in which every draw gives 1 (and
// #SETRANDOM / #SETSWITCH their value): only the lines of the chosen branches count.
class Branches {
  public:
    // True when the command is one of the block commands; it has then been applied.
    bool apply(const std::string& word, std::optional<int64_t> value, int32_t line) {
        const int64_t number = value.value_or(0);
        if (word == "RANDOM" || word == "SETRANDOM" || word == "SWITCH" || word == "SETSWITCH") {
            const bool isSwitch = word.ends_with("SWITCH");
            const int64_t drawn = word.starts_with("SET") ? number : (number >= 1 ? 1 : 0);
            if (!isSwitch && !m_frames.empty() && m_frames.back().kind == Kind::Random) {
                m_frames.back().value = drawn;  // a second #RANDOM without #ENDRANDOM replaces the first
            } else {
                m_frames.push_back({isSwitch ? Kind::Switch : Kind::Random, drawn, isActive() && !isSwitch});
            }
            if (!word.starts_with("SET")) m_hasDrawn = true;
        } else if (word == "ENDRANDOM") {
            popTo(Kind::Random);
        } else if (word == "IF") {
            const Frame* random = nearest(Kind::Random);
            const bool isChosen = random && random->value == number;
            m_frames.push_back(
                {Kind::If, random ? random->value : 0, isActive() && isChosen, isChosen, false, line});
        } else if (word == "ELSEIF" || word == "ELSE") {
            if (m_frames.empty() || m_frames.back().kind != Kind::If) return true;
            Frame& frame = m_frames.back();
            const bool isChosen = !frame.hasMatched && (word == "ELSE" || frame.value == number);
            frame.isActive = parentActive() && isChosen;
            frame.hasMatched = frame.hasMatched || isChosen;
        } else if (word == "ENDIF") {
            if (!m_frames.empty() && m_frames.back().kind == Kind::If) m_frames.pop_back();
        } else if (word == "CASE" || word == "DEF" || word == "SKIP") {
            Frame* frame =
                m_frames.empty() || m_frames.back().kind != Kind::Switch ? nullptr : &m_frames.back();
            if (!frame) return true;
            if (word == "SKIP") {
                frame->isActive = false;
                frame->isDone = frame->isDone || frame->hasMatched;
            } else if (!frame->isDone && !frame->isActive &&
                       (word == "DEF" ? !frame->hasMatched : frame->value == number)) {
                frame->isActive = parentActive();  // falls through the cases below until #SKIP
                frame->hasMatched = true;
            }
        } else if (word == "ENDSW") {
            popTo(Kind::Switch);
        } else {
            return false;
        }
        return true;
    }

    bool isActive() const {
        for (auto it = m_frames.rbegin(); it != m_frames.rend(); ++it) {
            if (it->kind != Kind::Random) return it->isActive;
        }
        return true;
    }
    bool hasDrawn() const { return m_hasDrawn; }

    // Lines of the #IF blocks no #ENDIF closed (an #ENDRANDOM or the file's end did), in order.
    std::vector<int32_t> unclosedIfLines() const {
        std::vector<int32_t> lines = m_unclosedIfLines;
        for (const Frame& frame : m_frames) {
            if (frame.kind == Kind::If) lines.push_back(frame.line);
        }
        std::sort(lines.begin(), lines.end());
        return lines;
    }

  private:
    enum class Kind { Random, If, Switch };
    struct Frame {
        Kind kind;
        int64_t value;  // the draw (Random, Switch) or the draw the #IF compares with
        bool isActive;  // lines inside are read
        bool hasMatched = false;
        bool isDone = false;  // a #SKIP after a matched case: no later case or #DEF applies
        int32_t line = 0;     // where the block starts
    };

    // Whether the lines around the top block are read.
    bool parentActive() const {
        for (size_t i = m_frames.empty() ? 0 : m_frames.size() - 1; i-- > 0;) {
            if (m_frames[i].kind != Kind::Random) return m_frames[i].isActive;
        }
        return true;
    }
    const Frame* nearest(Kind kind) const {
        for (auto it = m_frames.rbegin(); it != m_frames.rend(); ++it) {
            if (it->kind == kind) return &*it;
        }
        return nullptr;
    }
    // Closes the block and any #IF left open inside it.
    void popTo(Kind kind) {
        if (!nearest(kind)) return;
        while (m_frames.back().kind != kind) {
            if (m_frames.back().kind == Kind::If) m_unclosedIfLines.push_back(m_frames.back().line);
            m_frames.pop_back();
        }
        m_frames.pop_back();
    }

    std::vector<Frame> m_frames;
    std::vector<int32_t> m_unclosedIfLines;
    bool m_hasDrawn = false;
};

// A piece of a line for a message: bytes outside printable ASCII are shown as \xNN, since a
// line that cannot be read may hold any bytes.
std::string shown(std::string_view text) {
    std::string out;
    for (char c : text) {
        const auto code = static_cast<unsigned char>(c);
        if (code >= 0x20 && code < 0x7F) {
            out += c;
            continue;
        }
        char escape[8];
        std::snprintf(escape, sizeof escape, "\\x%02X", code);
        out += escape;
    }
    return out;
}

std::string quoted(std::string_view text) {
    return "“" + shown(text) + "”";
}

class Reader {
  public:
    explicit Reader(BmsChart& chart) : m_chart(chart) {}

    void readBase(std::string_view line) {
        std::string_view rest = trimmed(line);
        if (rest.size() < 5 || rest.front() != '#' || upperAscii(rest.substr(1, 4)) != "BASE") return;
        rest.remove_prefix(5);
        if (!rest.empty() && !isBlank(rest.front())) return;
        const auto base = parseInteger(rest);
        if (base == 62 || base == 36) m_chart.base = static_cast<int32_t>(*base);
    }

    void readLine(std::string_view line, int32_t number) {
        line = trimmed(line);
        if (line.empty() || line.front() != '#') return;  // a comment
        line.remove_prefix(1);
        const size_t colon = line.find(':');
        if (!line.empty() && isAsciiDigit(line.front()) && colon != std::string_view::npos) {
            if (m_branches.isActive()) readChannelLine(line.substr(0, colon), line.substr(colon + 1), number);
            return;
        }
        size_t wordEnd = 0;
        while (wordEnd < line.size() && !isBlank(line[wordEnd])) ++wordEnd;
        const std::string word = upperAscii(line.substr(0, wordEnd));
        const std::string_view value = trimmed(line.substr(wordEnd));
        if (m_branches.apply(word, parseInteger(value), number)) {
            if (m_branches.hasDrawn() && !m_hasNotedBranches) {
                warn(number, BmsWarningKind::Random,
                     "谱面含 #" + word + " 随机分支：按每次抽取都得1的一种玩法读取");
                m_hasNotedBranches = true;
            }
            return;
        }
        if (!m_branches.isActive()) return;
        if (word.empty()) {
            warn(number, BmsWarningKind::BadLine, "无法读取的命令行：“#”后没有命令名");
            return;
        }
        if (readDefinition(word, line.substr(0, wordEnd), value, number)) return;
        readHeader(word, value, number);
    }

    // Players read the lines after an #IF no #ENDIF closes as they see fit: some skip the rest of
    // the chart, some read it all.
    void warnUnclosedBranches() {
        for (const int32_t line : m_branches.unclosedIfLines())
            warn(line, BmsWarningKind::BadLine, "#IF 没有对应的 #ENDIF，播放器对其后各行的处理各不相同");
    }

    void placeObjects() {
        const MeasureBeats beats(m_chart.measureLengths);
        for (auto& object : m_chart.objects)
            object.beat = beats.measure(object.measure).beatAt(object.slot, object.slotCount);
        timeObjects();
    }

  private:
    void warn(int32_t line, BmsWarningKind kind, std::string message) {
        m_chart.warnings.push_back({line, kind, std::move(message)});
    }

    void readChannelLine(std::string_view key, std::string_view data, int32_t number) {
        key = trimmed(key);
        const bool hasShape =
            key.size() >= 5 && isAsciiAlnum(key[key.size() - 2]) && isAsciiAlnum(key.back());
        const std::string_view measureText = key.substr(0, key.size() >= 2 ? key.size() - 2 : 0);
        const auto measure = hasShape && std::all_of(measureText.begin(), measureText.end(), isAsciiDigit)
                                 ? parseInteger(measureText)
                                 : std::nullopt;
        if (!measure || *measure > kLargestReadMeasure) {
            warn(number, BmsWarningKind::BadLine,
                 "无法读取的通道行：" + quoted(key) + " 不是三位以上的小节号加两个字符的通道号");
            return;
        }
        const std::string channel = upperAscii(key.substr(key.size() - 2));
        data = trimmed(data);
        const auto measureNumber = static_cast<int32_t>(*measure);
        m_chart.channelLines.push_back({measureNumber, channel, number});
        if (channel == "02") {
            const auto length = parseNumber(data);
            if (!length || *length <= 0 || *length > kLongestMeasureLength) {
                warn(number, BmsWarningKind::BadLine,
                     "小节长度 " + quoted(data) + " 不是大于0、不超过1000的数");
                return;
            }
            m_chart.measureLengths[measureNumber] = *length;
            return;
        }
        if (data.size() % 2 != 0) {
            warn(number, BmsWarningKind::BadLine, "通道数据的字符数为奇数，最后一个字符未读");
            data.remove_suffix(1);
        }
        const auto slotCount = static_cast<int32_t>(data.size() / 2);
        std::vector<std::string_view> outside;
        for (int32_t slot = 0; slot < slotCount; ++slot) {
            const std::string_view code = data.substr(static_cast<size_t>(slot) * 2, 2);
            if (code == "00") continue;
            BmsObject object;
            object.measure = measureNumber;
            object.channel = channel;
            object.slot = slot;
            object.slotCount = slotCount;
            object.code = std::string(code);
            object.value = channel == "03" ? hexValue(code) : chartCodeValue(code, m_chart.base);
            object.line = number;
            if (object.value < 0) outside.push_back(code);
            m_chart.objects.push_back(std::move(object));
        }
        if (!outside.empty()) warnOutside(number, channel == "03" ? 16 : m_chart.base, outside);
    }

    void warnOutside(int32_t number, int32_t base, const std::vector<std::string_view>& codes) {
        std::string list;
        for (size_t i = 0; i < codes.size() && i < kCodesNamedPerWarning; ++i) {
            if (!list.empty()) list += "、";
            list += shown(codes[i]);
        }
        if (codes.size() > kCodesNamedPerWarning) list += " 等" + std::to_string(codes.size()) + "个";
        warn(number, BmsWarningKind::CodeOutsideBase,
             "编号 " + list + " 不是" + std::to_string(base) + "进制的两位数，播放器不会读取");
    }

    // #WAVxx, #BPMxx, #EXBPMxx, #STOPxx; false for any other command.
    bool readDefinition(const std::string& word, std::string_view written, std::string_view value,
                        int32_t number) {
        std::map<int32_t, BmsDefinition>* table = nullptr;
        size_t nameLength = 0;
        if (word.size() == 5 && word.starts_with("WAV")) {
            table = &m_chart.keysounds;
            nameLength = 3;
        } else if (word.size() == 5 && word.starts_with("BPM")) {
            table = &m_chart.tempos;
            nameLength = 3;
        } else if (word.size() == 7 && word.starts_with("EXBPM")) {
            table = &m_chart.tempos;
            nameLength = 5;
        } else if (word.size() == 6 && word.starts_with("STOP")) {
            table = &m_chart.stops;
            nameLength = 4;
        } else {
            return false;
        }
        const std::string_view code = written.substr(nameLength);
        const std::string name = "#" + word.substr(0, nameLength);
        const int32_t codeValue = chartCodeValue(code, m_chart.base);
        if (codeValue < 0) {
            warnOutside(number, m_chart.base, {code});
            return true;
        }
        if (value.empty()) {
            warn(number, BmsWarningKind::BadLine, name + std::string(code) + " 后没有内容");
            return true;
        }
        if (table != &m_chart.keysounds) {
            const auto amount = parseNumber(value);
            const bool isTempo = table == &m_chart.tempos;
            if (!amount || (isTempo ? *amount <= 0 : *amount < 0)) {
                warn(number, BmsWarningKind::BadLine,
                     name + std::string(code) + " 的值 " + quoted(value) +
                         (isTempo ? " 不是大于0的数" : " 不是数"));
                return true;
            }
        }
        auto [it, isNew] = table->try_emplace(codeValue);
        if (!isNew) {
            warn(number, BmsWarningKind::DoubledDefinition,
                 name + std::string(code) + " 与第" + std::to_string(it->second.line) + "行的 " + name +
                     it->second.code + " 是同一个编号" +
                     (m_chart.base == 36 && code != it->second.code ? "（36进制不分大小写）" : "") +
                     "，播放器只用本行");
        }
        it->second = BmsDefinition{std::string(code), std::string(value), number};
        return true;
    }

    void readHeader(const std::string& word, std::string_view value, int32_t number) {
        m_chart.headers.push_back({word, std::string(value), number});
        auto badValue = [&](std::string_view expected) {
            warn(number, BmsWarningKind::BadLine,
                 "#" + word + " 的值 " + quoted(value) + " 不是" + std::string(expected));
        };
        if (word == "BPM") {
            const auto bpm = parseNumber(value);
            if (!bpm || *bpm <= 0) return badValue("大于0的数");
            m_chart.startBpm = *bpm;
            m_chart.hasStartBpm = true;
        } else if (word == "BASE") {
            const auto base = parseInteger(value);
            if (base != 36 && base != 62) return badValue("36或62");
        } else if (word == "PLAYER") {
            const auto player = parseInteger(value);
            if (!player || *player < 1 || *player > 4) return badValue("1到4的整数");
        } else if (word == "LNTYPE") {
            const auto type = parseInteger(value);
            if (type != 1 && type != 2) return badValue("1或2");
            m_chart.lnType = static_cast<int32_t>(*type);
        } else if (word == "LNOBJ") {
            const int32_t code = chartCodeValue(value, m_chart.base);
            if (code < 0) return badValue(std::to_string(m_chart.base) + "进制的两位编号");
            m_chart.lnObjValues.push_back(code);
        } else if (word == "RANK" || word == "DIFFICULTY") {
            if (!parseInteger(value)) return badValue("整数");
        } else if (word == "TOTAL") {
            const auto total = parseNumber(value);
            if (!total || *total <= 0) return badValue("大于0的数");
        }
    }

    // Seconds by one walk in time order: at one beat, tempo changes first, then the objects
    // that sound there, then stops (which hold what follows, not what lies on the beat).
    void timeObjects() {
        auto order = [](const BmsObject& object) {
            if (object.channel == "03" || object.channel == "08") return 0;
            return object.channel == "09" ? 2 : 1;
        };
        const auto isEarlier = [&order](const BmsObject* a, const BmsObject* b) {
            if (a->beat != b->beat) return a->beat < b->beat;
            return order(*a) < order(*b);
        };
        // Every object of a measure lies before those of the next: the objects go into their
        // measures in the order read, and only a measure whose objects are out of order is sorted.
        int32_t lastMeasure = 0;
        for (const auto& object : m_chart.objects) lastMeasure = std::max(lastMeasure, object.measure);
        std::vector<size_t> measureStarts(static_cast<size_t>(lastMeasure) + 2, 0);
        for (const auto& object : m_chart.objects) ++measureStarts[static_cast<size_t>(object.measure) + 1];
        for (size_t m = 1; m < measureStarts.size(); ++m) measureStarts[m] += measureStarts[m - 1];
        std::vector<BmsObject*> sorted(m_chart.objects.size());
        std::vector<size_t> next(measureStarts.begin(), measureStarts.end() - 1);
        for (auto& object : m_chart.objects) sorted[next[static_cast<size_t>(object.measure)]++] = &object;
        for (size_t m = 0; m + 1 < measureStarts.size(); ++m) {
            const auto first = sorted.begin() + static_cast<std::ptrdiff_t>(measureStarts[m]);
            const auto last = sorted.begin() + static_cast<std::ptrdiff_t>(measureStarts[m + 1]);
            if (!std::is_sorted(first, last, isEarlier)) std::stable_sort(first, last, isEarlier);
        }
        double bpm = m_chart.startBpm;
        double beat = 0;
        double seconds = 0;
        for (BmsObject* object : sorted) {
            if (object->beat > beat) seconds += (object->beat - beat) * 60.0 / bpm;
            beat = object->beat;
            object->seconds = seconds;
            if (object->value < 0) continue;
            if (object->channel == "03" && object->value > 0) {
                bpm = object->value;
            } else if (object->channel == "08") {
                if (const auto* definition = find(m_chart.tempos, object->value, *object, "#BPM")) {
                    bpm = *parseNumber(definition->text);
                }
            } else if (object->channel == "09") {
                if (const auto* definition = find(m_chart.stops, object->value, *object, "#STOP")) {
                    seconds += *parseNumber(definition->text) / 48.0 * 60.0 / bpm;  // 192nds of 4 beats
                }
            }
        }
        std::stable_sort(m_chart.warnings.begin(), m_chart.warnings.end(),
                         [](const BmsWarning& a, const BmsWarning& b) { return a.line < b.line; });
    }

    const BmsDefinition* find(const std::map<int32_t, BmsDefinition>& table, int32_t value,
                              const BmsObject& object, std::string_view name) {
        const auto it = table.find(value);
        if (it != table.end()) return &it->second;
        warn(object.line, BmsWarningKind::BadLine,
             "通道" + object.channel + "的编号 " + object.code + " 没有 " + std::string(name) + object.code +
                 " 定义");
        return nullptr;
    }

    BmsChart& m_chart;
    Branches m_branches;
    bool m_hasNotedBranches = false;
};

}  // namespace

MeasureBeats::MeasureBeats(const std::map<int32_t, double>& measureLengths) : m_lengths(measureLengths) {
    // Measure starts from the length table, once, for every object.
    double extra = 0;
    for (const auto& [measure, length] : measureLengths) {
        extra += 4.0 * (length - 1.0);
        m_extraBeats.emplace_back(measure + 1, extra);
    }
}

MeasureBeats::Measure MeasureBeats::measure(int32_t measure) const {
    const auto it = std::upper_bound(m_extraBeats.begin(), m_extraBeats.end(), measure,
                                     [](int32_t m, const auto& entry) { return m < entry.first; });
    const auto length = m_lengths.find(measure);
    return {4.0 * measure + (it == m_extraBeats.begin() ? 0.0 : std::prev(it)->second),
            4.0 * (length == m_lengths.end() ? 1.0 : length->second)};
}

const BmsHeader* BmsChart::header(std::string_view name) const {
    for (auto it = headers.rbegin(); it != headers.rend(); ++it) {
        if (it->name == name) return &*it;
    }
    return nullptr;
}

double BmsChart::measureStartBeat(int32_t measure) const {
    double beats = 4.0 * measure;
    for (const auto& [m, length] : measureLengths) {
        if (m >= measure) break;
        beats += 4.0 * (length - 1.0);
    }
    return beats;
}

std::string chartTextProblem(std::string_view text) {
    if (text.empty()) return "是空文件";
    // A byte-order mark, or a zero byte beside most ASCII characters: two bytes a character.
    const bool hasUtf16Mark = text.starts_with("\xFF\xFE") || text.starts_with("\xFE\xFF");
    const std::string_view head = text.substr(0, 512);
    const auto zeros = std::count(head.begin(), head.end(), '\0');
    if (hasUtf16Mark || (head.size() >= 4 && zeros * 4 >= static_cast<std::ptrdiff_t>(head.size())))
        return "是 UTF-16 编码的文本，播放器只读 Shift_JIS 或 UTF-8 的谱面；请把它另存为 UTF-8";
    bool isLineStart = true;  // only blanks so far on this line
    for (const char c : text) {
        if (isLineStart && c == '#') return {};
        if (c == '\r' || c == '\n') {
            isLineStart = true;
        } else if (c != ' ' && c != '\t') {
            isLineStart = false;
        }
    }
    return "不是BMS谱面：没有一行以 # 开头的命令";
}

BmsChart readBmsChart(std::string_view text) {
    BmsChart chart;
    chart.textProblem = chartTextProblem(text);
    const auto lines = splitLines(text);
    chart.lineCount = static_cast<int32_t>(lines.size());
    Reader reader(chart);
    for (const auto line : lines) reader.readBase(line);  // the base decides every code, wherever it stands
    for (size_t i = 0; i < lines.size(); ++i) reader.readLine(lines[i], static_cast<int32_t>(i + 1));
    reader.warnUnclosedBranches();
    reader.placeObjects();
    return chart;
}

std::optional<BmsChart> readBmsChartFile(const std::filesystem::path& path, std::string& message) {
    std::error_code error;
    const auto size = std::filesystem::file_size(path, error);
    if (!error && size > static_cast<uintmax_t>(kLargestChartBytes)) {
        message = "谱面文件 " + pathToUtf8(path) + " 太大（超过 " + std::to_string(kLargestChartBytes >> 20) +
                  " MB），不是BMS谱面";
        return std::nullopt;
    }
    std::vector<uint8_t> bytes;
    if (!readFileBytes(path, bytes, error, kLargestChartBytes)) {
        message = "无法读取谱面文件 " + pathToUtf8(path) + "：" + describeError(error, FileAccess::Read);
        return std::nullopt;
    }
    const std::string_view text(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    // A bmson chart is read as the BMS chart it stands for.
    if (isBmsonFileName(pathToUtf8(path.filename()))) {
        std::string problem;
        const auto bms = bmsonAsBmsText(text, problem);
        if (!bms) {
            message = "谱面文件 " + pathToUtf8(path) + " " + problem;
            return std::nullopt;
        }
        return readBmsChart(*bms);
    }
    return readBmsChart(text);
}

}  // namespace sorivanta
