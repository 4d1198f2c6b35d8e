#include "chart/BmsonReader.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <map>
#include <memory>
#include <numeric>
#include <set>
#include <vector>

#include "chart/Base36.h"

namespace sorivanta {

namespace {

// A JSON value: what a bmson chart is made of.
struct JsonValue {
    enum class Kind { Null, Boolean, Number, String, Array, Object } kind = Kind::Null;
    bool boolean = false;
    double number = 0;
    std::string text;
    std::vector<JsonValue> items;
    std::vector<std::pair<std::string, JsonValue>> members;

    // Declared here, defined below: a pair of JsonValue inside JsonValue needs its special
    // members outside the class (clang's library checks the pair whole).
    JsonValue() = default;
    ~JsonValue();
    JsonValue(const JsonValue&);
    JsonValue(JsonValue&&) noexcept;
    JsonValue& operator=(const JsonValue&);
    JsonValue& operator=(JsonValue&&) noexcept;

    const JsonValue* member(std::string_view name) const;
    double numberOr(std::string_view name, double fallback) const;
    std::string textOr(std::string_view name) const;
    const std::vector<JsonValue>& arrayOf(std::string_view name) const;
};

JsonValue::~JsonValue() = default;
JsonValue::JsonValue(const JsonValue&) = default;
JsonValue::JsonValue(JsonValue&&) noexcept = default;
JsonValue& JsonValue::operator=(const JsonValue&) = default;
JsonValue& JsonValue::operator=(JsonValue&&) noexcept = default;

const JsonValue* JsonValue::member(std::string_view name) const {
    for (const auto& [key, value] : members) {
        if (key == name) return &value;
    }
    return nullptr;
}
double JsonValue::numberOr(std::string_view name, double fallback) const {
    const JsonValue* value = member(name);
    return value != nullptr && value->kind == Kind::Number ? value->number : fallback;
}
std::string JsonValue::textOr(std::string_view name) const {
    const JsonValue* value = member(name);
    return value != nullptr && value->kind == Kind::String ? value->text : std::string();
}
const std::vector<JsonValue>& JsonValue::arrayOf(std::string_view name) const {
    static const std::vector<JsonValue> kNone;
    const JsonValue* value = member(name);
    return value != nullptr && value->kind == Kind::Array ? value->items : kNone;
}

// Recursive descent over the text; depth-limited, so no file can exhaust the stack.
class JsonParser {
  public:
    explicit JsonParser(std::string_view text) : m_text(text) {}

    bool parse(JsonValue& value) {
        if (!parseValue(value, 0)) return false;
        skipBlanks();
        return m_at == m_text.size();
    }

  private:
    static constexpr int kDeepest = 64;

    void skipBlanks() {
        while (m_at < m_text.size() && (m_text[m_at] == ' ' || m_text[m_at] == '\t' || m_text[m_at] == '\n' ||
                                        m_text[m_at] == '\r'))
            ++m_at;
    }
    bool take(char c) {
        skipBlanks();
        if (m_at < m_text.size() && m_text[m_at] == c) {
            ++m_at;
            return true;
        }
        return false;
    }
    bool takeWord(std::string_view word) {
        if (m_text.substr(m_at, word.size()) != word) return false;
        m_at += word.size();
        return true;
    }
    static void appendUtf8(std::string& out, uint32_t code) {
        if (code < 0x80) {
            out += static_cast<char>(code);
        } else if (code < 0x800) {
            out += static_cast<char>(0xC0 | (code >> 6));
            out += static_cast<char>(0x80 | (code & 0x3F));
        } else if (code < 0x10000) {
            out += static_cast<char>(0xE0 | (code >> 12));
            out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (code & 0x3F));
        } else {
            out += static_cast<char>(0xF0 | (code >> 18));
            out += static_cast<char>(0x80 | ((code >> 12) & 0x3F));
            out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (code & 0x3F));
        }
    }
    bool hex4(uint32_t& code) {
        if (m_at + 4 > m_text.size()) return false;
        code = 0;
        for (int i = 0; i < 4; ++i) {
            const char c = m_text[m_at++];
            const int digit = c >= '0' && c <= '9'   ? c - '0'
                              : c >= 'a' && c <= 'f' ? c - 'a' + 10
                              : c >= 'A' && c <= 'F' ? c - 'A' + 10
                                                     : -1;
            if (digit < 0) return false;
            code = code * 16 + static_cast<uint32_t>(digit);
        }
        return true;
    }
    bool parseString(std::string& out) {
        if (!take('"')) return false;
        while (m_at < m_text.size()) {
            const char c = m_text[m_at++];
            if (c == '"') return true;
            if (c != '\\') {
                out += c;
                continue;
            }
            if (m_at >= m_text.size()) return false;
            const char escaped = m_text[m_at++];
            switch (escaped) {
                case '"': case '\\': case '/': out += escaped; break;
                case 'b': out += '\b'; break;
                case 'f': out += '\f'; break;
                case 'n': out += '\n'; break;
                case 'r': out += '\r'; break;
                case 't': out += '\t'; break;
                case 'u': {
                    uint32_t code = 0;
                    if (!hex4(code)) return false;
                    if (code >= 0xD800 && code < 0xDC00 && takeWord("\\u")) {
                        uint32_t low = 0;
                        if (!hex4(low) || low < 0xDC00 || low > 0xDFFF) return false;
                        code = 0x10000 + ((code - 0xD800) << 10) + (low - 0xDC00);
                    }
                    appendUtf8(out, code);
                    break;
                }
                default: return false;
            }
        }
        return false;
    }
    bool parseValue(JsonValue& value, int depth) {
        if (depth > kDeepest) return false;
        skipBlanks();
        if (m_at >= m_text.size()) return false;
        const char c = m_text[m_at];
        if (c == '{') {
            ++m_at;
            value.kind = JsonValue::Kind::Object;
            if (take('}')) return true;
            do {
                std::string key;
                JsonValue member;
                if (!parseString(key) || !take(':') || !parseValue(member, depth + 1)) return false;
                value.members.emplace_back(std::move(key), std::move(member));
            } while (take(','));
            return take('}');
        }
        if (c == '[') {
            ++m_at;
            value.kind = JsonValue::Kind::Array;
            if (take(']')) return true;
            do {
                value.items.emplace_back();
                if (!parseValue(value.items.back(), depth + 1)) return false;
            } while (take(','));
            return take(']');
        }
        if (c == '"') {
            value.kind = JsonValue::Kind::String;
            return parseString(value.text);
        }
        if (takeWord("true") || takeWord("false")) {
            value.kind = JsonValue::Kind::Boolean;
            value.boolean = m_text[m_at - 1] == 'e' && m_text[m_at - 2] == 'u';
            return true;
        }
        if (takeWord("null")) return true;
        const size_t start = m_at;
        while (m_at < m_text.size() && std::string_view("+-0123456789.eE").find(m_text[m_at]) != std::string_view::npos)
            ++m_at;
        if (m_at == start) return false;
        try {
            size_t used = 0;
            value.number = std::stod(std::string(m_text.substr(start, m_at - start)), &used);
            value.kind = JsonValue::Kind::Number;
            return used == m_at - start;
        } catch (const std::exception&) {
            return false;
        }
    }

    std::string_view m_text;
    size_t m_at = 0;
};

// The BMS channel of a lane: keys 1 to 5 on x1 to x5, 6 and 7 on x8 and x9, the turntable on x6;
// the second side on 2x. popn-9k: buttons 1 to 5 on 11 to 15, 6 to 9 on 22 to 25.
std::string channelOfLane(int64_t lane, bool isPopn) {
    if (lane <= 0) return "01";
    if (isPopn) {
        if (lane <= 5) return "1" + std::to_string(lane);
        if (lane <= 9) return "2" + std::to_string(lane - 4);
        return {};
    }
    static constexpr const char* kDigits[] = {"", "1", "2", "3", "4", "5", "8", "9", "6"};
    if (lane <= 8) return std::string("1") + kDigits[lane];
    if (lane <= 16) return std::string("2") + kDigits[lane - 8];
    return {};
}

std::string fixedText(double value) {
    char text[64];
    std::snprintf(text, sizeof text, "%.6f", value);
    std::string out = text;
    while (out.back() == '0') out.pop_back();
    if (out.back() == '.') out.pop_back();
    return out;
}

// An object of the chart before it becomes part of a channel line.
struct PlacedObject {
    std::string channel;
    int64_t pulse;
    std::string code;
};

}  // namespace

bool isBmsonFileName(std::string_view name) {
    constexpr std::string_view kExtension = ".bmson";
    if (name.size() < kExtension.size()) return false;
    const std::string_view end = name.substr(name.size() - kExtension.size());
    return std::equal(end.begin(), end.end(), kExtension.begin(), [](char a, char b) {
        return (a >= 'A' && a <= 'Z' ? static_cast<char>(a - 'A' + 'a') : a) == b;
    });
}

std::optional<std::string> bmsonAsBmsText(std::string_view json, std::string& message) {
    if (json.starts_with("\xEF\xBB\xBF")) json.remove_prefix(3);
    JsonValue root;
    if (!JsonParser(json).parse(root) || root.kind != JsonValue::Kind::Object) {
        message = "不是有效的 bmson 谱面（JSON 无法读取）";
        return std::nullopt;
    }
    const JsonValue* info = root.member("info");
    if (info == nullptr || info->kind != JsonValue::Kind::Object) {
        message = "不是有效的 bmson 谱面（没有 info）";
        return std::nullopt;
    }
    const double resolution = info->numberOr("resolution", 240);
    if (!(resolution >= 1 && resolution <= 1e6)) {
        message = "不是有效的 bmson 谱面（resolution 不可用）";
        return std::nullopt;
    }
    const std::string mode = info->textOr("mode_hint");
    const bool isPopn = mode.starts_with("popn");
    const auto measurePulses = static_cast<int64_t>(std::llround(4 * resolution));

    // Measures from the bar lines; past the last, measures of four beats.
    std::vector<int64_t> lineStarts;
    for (const JsonValue& line : root.arrayOf("lines")) lineStarts.push_back(std::llround(line.numberOr("y", 0)));
    std::sort(lineStarts.begin(), lineStarts.end());
    lineStarts.erase(std::unique(lineStarts.begin(), lineStarts.end()), lineStarts.end());
    if (lineStarts.empty() || lineStarts.front() != 0) lineStarts.insert(lineStarts.begin(), 0);
    auto measureOf = [&](int64_t pulse) {
        const auto after = std::upper_bound(lineStarts.begin(), lineStarts.end(), pulse);
        const auto index = static_cast<int64_t>(after - lineStarts.begin()) - 1;
        if (after != lineStarts.end()) return std::pair<int64_t, int64_t>(index, pulse - lineStarts[static_cast<size_t>(index)]);
        const int64_t past = pulse - lineStarts.back();
        return std::pair<int64_t, int64_t>(index + past / measurePulses, past % measurePulses);
    };
    auto lengthOf = [&](int64_t measure) {
        const auto m = static_cast<size_t>(measure);
        return m + 1 < lineStarts.size() ? lineStarts[m + 1] - lineStarts[m] : measurePulses;
    };

    const std::vector<JsonValue>& channels = root.arrayOf("sound_channels");
    const std::vector<JsonValue>& bpmEvents = root.arrayOf("bpm_events");
    const std::vector<JsonValue>& stopEvents = root.arrayOf("stop_events");
    const bool isBase62 = channels.size() > static_cast<size_t>(kLargestPlayableCode) ||
                          bpmEvents.size() > static_cast<size_t>(kLargestPlayableCode) ||
                          stopEvents.size() > static_cast<size_t>(kLargestPlayableCode);
    const int32_t base = isBase62 ? 62 : 36;
    const int32_t largest = largestCodeOfBase(base);

    std::string head = "#PLAYER " + std::string(mode == "beat-14k" || mode == "beat-10k" ? "3" : "1") + "\r\n";
    auto header = [&head](std::string_view name, const std::string& value) {
        if (value.empty()) return;
        std::string line(value);
        std::replace(line.begin(), line.end(), '\n', ' ');
        std::replace(line.begin(), line.end(), '\r', ' ');
        head += "#" + std::string(name) + " " + line + "\r\n";
    };
    header("TITLE", info->textOr("title"));
    header("SUBTITLE", info->textOr("subtitle").empty() ? info->textOr("chart_name") : info->textOr("subtitle"));
    header("ARTIST", info->textOr("artist"));
    header("GENRE", info->textOr("genre"));
    header("BPM", fixedText(info->numberOr("init_bpm", 130)));
    if (info->member("level") != nullptr) header("PLAYLEVEL", fixedText(info->numberOr("level", 0)));
    header("PREVIEW", info->textOr("preview_music"));
    if (isBase62) head += "#BASE 62\r\n";

    std::string definitions;
    std::vector<PlacedObject> objects;
    for (size_t c = 0; c < channels.size() && c < static_cast<size_t>(largest); ++c) {
        const std::string code = codeOfRank(static_cast<int32_t>(c + 1), base);
        definitions += "#WAV" + code + " " + channels[c].textOr("name") + "\r\n";
        for (const JsonValue& note : channels[c].arrayOf("notes")) {
            const int64_t pulse = std::llround(note.numberOr("y", 0));
            const int64_t length = std::llround(note.numberOr("l", 0));
            std::string channel = channelOfLane(std::llround(note.numberOr("x", 0)), isPopn);
            if (channel.empty() || pulse < 0) continue;
            if (length > 0 && channel != "01") {
                channel[0] = static_cast<char>(channel[0] + 4);  // 1x to 5x, 2x to 6x
                objects.push_back({channel, pulse, code});
                objects.push_back({channel, pulse + length, code});
            } else {
                objects.push_back({channel, pulse, code});
            }
        }
    }
    std::map<std::string, std::string> bpmCodes;
    for (const JsonValue& event : bpmEvents) {
        const std::string bpm = fixedText(event.numberOr("bpm", 0));
        if (!(event.numberOr("bpm", 0) > 0)) continue;
        auto [found, isNew] = bpmCodes.try_emplace(bpm, codeOfRank(static_cast<int32_t>(bpmCodes.size() + 1), base));
        if (isNew) definitions += "#BPM" + found->second + " " + bpm + "\r\n";
        objects.push_back({"08", std::llround(event.numberOr("y", 0)), found->second});
    }
    std::map<std::string, std::string> stopCodes;
    for (const JsonValue& event : stopEvents) {
        // #STOP counts 192nds of a four-beat measure.
        const std::string slots = fixedText(event.numberOr("duration", 0) / resolution * 48);
        auto [found, isNew] = stopCodes.try_emplace(slots, codeOfRank(static_cast<int32_t>(stopCodes.size() + 1), base));
        if (isNew) definitions += "#STOP" + found->second + " " + slots + "\r\n";
        objects.push_back({"09", std::llround(event.numberOr("y", 0)), found->second});
    }

    // Channel lines: per measure and channel, as many lines as objects share a slot, each with
    // the slots that the measure's object positions need.
    std::map<std::pair<int64_t, std::string>, std::vector<std::pair<int64_t, std::string>>> byLine;
    int64_t lastMeasure = static_cast<int64_t>(lineStarts.size()) - 2;
    for (const PlacedObject& object : objects) {
        const auto [measure, offset] = measureOf(object.pulse);
        lastMeasure = std::max(lastMeasure, measure);
        byLine[{measure, object.channel}].push_back({offset, object.code});
    }
    std::string body;
    for (int64_t measure = 0; measure <= lastMeasure; ++measure) {
        const int64_t length = lengthOf(measure);
        if (length != measurePulses && length > 0) {
            char line[64];
            std::snprintf(line, sizeof line, "#%03lld02:", static_cast<long long>(measure));
            body += line + fixedText(static_cast<double>(length) / static_cast<double>(measurePulses)) + "\r\n";
        }
    }
    for (auto& [where, placed] : byLine) {
        const auto& [measure, channel] = where;
        const int64_t length = std::max<int64_t>(lengthOf(measure), 1);
        int64_t step = length;
        for (const auto& [offset, code] : placed) step = std::gcd(step, offset);
        step = std::max<int64_t>(step, 1);
        const int64_t slots = length / step;
        std::vector<std::string> lines;
        for (const auto& [offset, code] : placed) {
            const auto at = static_cast<size_t>(offset / step) * 2;
            size_t l = 0;
            while (l < lines.size() && lines[l].compare(at, 2, "00") != 0) ++l;
            if (l == lines.size()) lines.emplace_back(static_cast<size_t>(slots) * 2, '0');
            lines[l].replace(at, 2, code);
        }
        char prefix[32];
        std::snprintf(prefix, sizeof prefix, "#%03lld", static_cast<long long>(measure));
        for (const std::string& line : lines) body += prefix + channel + ":" + line + "\r\n";
    }
    return head + definitions + body;
}

}  // namespace sorivanta
