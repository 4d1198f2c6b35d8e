#include "chart/ChartCheck.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <map>
#include <set>

#include "chart/ChartWriter.h"
#include "chart/KeyLayout.h"
#include "chart/KeysoundFiles.h"
#include "keysound/SoundFileProbe.h"
#include "midi/FileIo.h"

namespace sorivanta {

namespace {

constexpr const char* kOutsideFolderText = "在谱面所在的文件夹之外（用了 .. 或绝对路径），没有读取";

std::string inQuotes(std::string_view text) {
    return "“" + std::string(text) + "”";
}

std::string fixed1(double value) {
    char buffer[32];
    std::snprintf(buffer, sizeof buffer, "%.1f", value);
    return buffer;
}

std::string shortNumber(double value) {
    char buffer[32];
    std::snprintf(buffer, sizeof buffer, "%.10g", value);
    return buffer;
}

// Divides by 1024 * 1024, the unit of kLargestKeysoundTotalBytes, so exactly that limit reads as
// "40.0 MB".
std::string megabytes(int64_t bytes) {
    return fixed1(static_cast<double>(bytes) / (1024.0 * 1024.0)) + " MB";
}

// Lines may divide a measure differently, so the fractions are compared by cross-multiplying,
// without rounding: slot 1 of 4 and slot 2 of 8 give 1 * 8 == 2 * 4. The casts keep the products
// in 64 bits.
bool samePlace(const BmsObject& a, const BmsObject& b) {
    return a.measure == b.measure &&
           static_cast<int64_t>(a.slot) * b.slotCount == static_cast<int64_t>(b.slot) * a.slotCount;
}

std::string placeText(const BmsObject& object) {
    return "第" + std::to_string(object.measure) + "小节通道" + object.channel;
}

class Checker {
  public:
    Checker(const BmsChart& chart, const std::filesystem::path& folder, const ChartTextShown& shownText,
            const SoundFileDecodeCheck& decodes)
        : m_chart(chart), m_folders(folder), m_shownText(shownText), m_decodes(decodes) {}

    ChartCheckReport run() {
        checkText();
        checkHeaders();
        takeReaderWarnings();
        checkTempos();
        checkKeysoundFiles();
        checkPreviewFile();
        checkMeasures();
        const auto channels = objectsByChannel();
        checkDoubledSlots(channels);
        checkLongNotes(channels);
        checkNotesInLongNotes(channels);
        checkUndefinedKeysounds(channels);
        checkCaseOnlyCodes("WAV", m_chart.keysounds);
        checkCaseOnlyCodes("BPM", m_chart.tempos);
        checkCaseOnlyCodes("STOP", m_chart.stops);
        std::stable_sort(m_report.faults.begin(), m_report.faults.end(),
                         [](const ChartFault& a, const ChartFault& b) { return a.line < b.line; });
        return std::move(m_report);
    }

  private:
    using Channels = std::map<std::string, std::vector<const BmsObject*>>;

    void fault(std::string rule, int32_t line, std::string message) {
        m_report.faults.push_back({std::move(rule), line, std::move(message)});
    }

    // A file that is no chart text says what it is, before the faults that follow from it.
    void checkText() {
        if (!m_chart.textProblem.empty()) fault("not-chart-text", 0, "这个文件" + m_chart.textProblem);
    }

    // Tempos and stops no player plays sanely: a tempo that freezes the chart for ages or
    // races past every frame, a stop that never ends.
    void checkTempos() {
        auto isPlayableBpm = [](double bpm) {
            return std::isfinite(bpm) && bpm >= kSlowestPlayableBpm && bpm <= kFastestPlayableBpm;
        };
        const std::string range = "（播放器能正常播放的是 " + shortNumber(kSlowestPlayableBpm) + " 到 " +
                                  shortNumber(kFastestPlayableBpm) + "）";
        if (const BmsHeader* bpm = m_chart.header("BPM");
            bpm && m_chart.hasStartBpm && !isPlayableBpm(m_chart.startBpm))
            fault("unplayable-tempo", bpm->line,
                  "#BPM " + bpm->value + " 不是播放器能正常播放的速度" + range);
        for (const auto& [value, definition] : m_chart.tempos) {
            const double bpm = std::strtod(definition.text.c_str(), nullptr);
            if (!isPlayableBpm(bpm))
                fault(
                    "unplayable-tempo", definition.line,
                    "#BPM" + definition.code + " " + definition.text + " 不是播放器能正常播放的速度" + range);
        }
        for (const auto& [value, definition] : m_chart.stops) {
            const double stop = std::strtod(definition.text.c_str(), nullptr);
            if (!(std::isfinite(stop) && stop <= kLongestPlayableStop192nds))
                fault("unplayable-stop", definition.line,
                      "#STOP" + definition.code + " " + definition.text + " 太长（超过 " +
                          shortNumber(kLongestPlayableStop192nds) + "，即 " +
                          shortNumber(kLongestPlayableStop192nds / 192) + " 个小节），播放器会停在那里");
        }
    }

    void checkHeaders() {
        for (const char* name : {"PLAYER", "TITLE", "BPM"}) {
            if (!m_chart.header(name)) {
                fault("missing-header", 0, std::string("缺少 #") + name + "，播放器需要它才能开始这张谱面");
            }
        }
    }

    // Gives the reader's warnings the fixed rule names of this report. A kind without a case here
    // would add nothing.
    void takeReaderWarnings() {
        for (const auto& warning : m_chart.warnings) {
            switch (warning.kind) {
                case BmsWarningKind::BadLine:
                    fault("bad-line", warning.line, warning.message);
                    break;
                case BmsWarningKind::CodeOutsideBase:
                    fault("code-outside-base", warning.line, warning.message);
                    break;
                case BmsWarningKind::DoubledDefinition:
                    fault("doubled-definition", warning.line, warning.message);
                    break;
                case BmsWarningKind::Random:
                    // Notes have no line field, so the line goes into the text.
                    m_report.notes.push_back("第" + std::to_string(warning.line) + "行：" + warning.message);
                    break;
            }
        }
    }

    void checkKeysoundFiles() {
        int64_t totalBytes = 0;
        int32_t unmeasured = 0;
        std::set<std::string> counted;  // a file two #WAV lines name counts once
        for (const auto& [value, definition] : m_chart.keysounds) {
            const std::string name = inQuotes(m_shownText ? m_shownText(definition.text) : definition.text);
            const KeysoundFileMatch match = m_folders.find(definition.text);
            const auto& path = match.path;
            if (match.isOutsideFolder) {
                fault("keysound-outside-folder", definition.line,
                      "#WAV" + definition.code + " 的K音文件 " + name + " " + kOutsideFolderText);
                continue;
            }
            if (!path) {
                fault(
                    "missing-keysound", definition.line,
                    "#WAV" + definition.code + " 的K音文件 " + name + " 不存在（也没有同名的 .wav 或 .ogg）");
                continue;
            }
            const SoundFileProbe probe = probeSoundFile(*path);
            if (const std::string problem = soundProblem(*path, probe); !problem.empty()) {
                fault("unreadable-keysound", definition.line,
                      "#WAV" + definition.code + " 的K音文件 " + fileName(*path) + " " + problem);
                continue;
            }
            if (counted.insert(pathToUtf8(*path)).second) totalBytes += probe.bytes;
            if (!probe.seconds) {
                ++unmeasured;
            } else if (*probe.seconds > kLongestKeysoundSeconds) {
                fault("long-keysound", definition.line,
                      "#WAV" + definition.code + " 的K音文件 " + fileName(*path) + " 长 " +
                          fixed1(*probe.seconds) + " 秒，超过 60 秒");
            }
        }
        // Players load such a set, only slowly: worth saying, but no fault in the chart.
        if (totalBytes > kLargestKeysoundTotalBytes) {
            m_report.notes.push_back("K音文件共 " + megabytes(totalBytes) +
                                     "，超过 40 MB，有的播放器载入会很慢；编码为 OGG 可以小很多");
        }
        if (unmeasured > 0) {
            m_report.notes.push_back(
                std::to_string(unmeasured) +
                " 个K音文件的长度无法从文件头读出（不是 PCM WAV、Ogg Vorbis 或 Opus），未检查 60 秒上限");
        }
    }

    // Under #BASE 62 "0a" and "0A" are two codes; players that read every code in base 36 fold
    // them into one, and play one definition for both. One fault for each kind of definition.
    void checkCaseOnlyCodes(const char* kind, const std::map<int32_t, BmsDefinition>& definitions) {
        if (m_chart.base != 62) return;
        std::map<std::string, const BmsDefinition*> firstOfFolded;
        const BmsDefinition* first = nullptr;
        const BmsDefinition* later = nullptr;
        int32_t count = 0;
        std::vector<const BmsDefinition*> inLineOrder;
        for (const auto& [value, definition] : definitions) inLineOrder.push_back(&definition);
        std::stable_sort(inLineOrder.begin(), inLineOrder.end(),
                         [](const BmsDefinition* a, const BmsDefinition* b) { return a->line < b->line; });
        for (const BmsDefinition* definition : inLineOrder) {
            std::string folded = definition->code;
            for (char& c : folded) {
                if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
            }
            const auto [found, isNew] = firstOfFolded.try_emplace(folded, definition);
            if (isNew) continue;
            if (count++ == 0) {
                first = found->second;
                later = definition;
            }
        }
        if (count == 0) return;
        const std::string name = std::string("#") + kind;
        fault("case-only-codes", later->line,
              std::to_string(count) + " 个 " + name + " 编号与另一个只差大小写（如第" + std::to_string(later->line) +
                  "行 " + name + later->code + " 与第" + std::to_string(first->line) + "行 " + name +
                  first->code + "）：只按 36 进制读编号的播放器把它们当成同一个编号");
    }

    // The clip players play while the chart is selected.
    void checkPreviewFile() {
        const BmsHeader* preview = m_chart.header("PREVIEW");
        if (!preview || preview->value.empty()) return;
        const KeysoundFileMatch match = m_folders.find(preview->value);
        const auto& path = match.path;
        if (match.isOutsideFolder) {
            const std::string name = m_shownText ? m_shownText(preview->value) : preview->value;
            fault("preview-outside-folder", preview->line,
                  "#PREVIEW 的文件 " + inQuotes(name) + " " + kOutsideFolderText);
            return;
        }
        if (!path) {
            const std::string name = m_shownText ? m_shownText(preview->value) : preview->value;
            fault("missing-preview", preview->line, "#PREVIEW 的文件 " + inQuotes(name) + " 不存在");
            return;
        }
        const SoundFileProbe probe = probeSoundFile(*path);
        if (const std::string problem = soundProblem(*path, probe); !problem.empty()) {
            fault("unreadable-preview", preview->line, "#PREVIEW 的文件 " + fileName(*path) + " " + problem);
        }
    }

    // Gives one fault for all such lines, placed at the first of them in channelLines, with their
    // number in the message.
    void checkMeasures() {
        int32_t count = 0;
        int32_t first = 0;
        for (const auto& line : m_chart.channelLines) {
            if (line.measure <= kLargestPlayableMeasure) continue;
            if (count++ == 0) first = line.line;
        }
        if (count > 0) {
            fault("measure-past-999", first,
                  std::to_string(count) + " 行的小节号超过999，播放器只读三位数的小节号");
        }
    }

    // Each channel's objects in time order, and in file order at one place. A chart lists its
    // lines measure by measure, so objects are bucketed by measure (stable) and only a measure
    // whose objects are out of order is sorted, by slot.
    Channels objectsByChannel() const {
        Channels channels;
        const std::string* lastChannel = nullptr;
        std::vector<const BmsObject*>* lastObjects = nullptr;
        for (const auto& object : m_chart.objects) {
            if (object.value < 0) continue;  // players skip it
            if (!lastChannel || object.channel != *lastChannel) {
                lastChannel = &object.channel;
                lastObjects = &channels[object.channel];
            }
            lastObjects->push_back(&object);
        }
        for (auto& [channel, objects] : channels) {
            bucketByMeasure(objects);
            sortEachMeasureBySlot(objects);
        }
        return channels;
    }

    static void bucketByMeasure(std::vector<const BmsObject*>& objects) {
        const auto byMeasure = [](const BmsObject* a, const BmsObject* b) { return a->measure < b->measure; };
        if (std::is_sorted(objects.begin(), objects.end(), byMeasure)) return;
        const auto [lowest, highest] = std::minmax_element(objects.begin(), objects.end(), byMeasure);
        const int64_t span = int64_t{(*highest)->measure} - (*lowest)->measure + 1;
        if (span > 4 * static_cast<int64_t>(objects.size()) + 1024) {
            std::stable_sort(objects.begin(), objects.end(), byMeasure);  // a few objects far apart
            return;
        }
        // Counting sort: each measure's objects keep their file order.
        const int32_t first = (*lowest)->measure;
        std::vector<size_t> starts(static_cast<size_t>(span) + 1, 0);
        for (const BmsObject* object : objects) ++starts[static_cast<size_t>(object->measure - first) + 1];
        for (size_t i = 1; i < starts.size(); ++i) starts[i] += starts[i - 1];
        std::vector<const BmsObject*> bucketed(objects.size());
        for (const BmsObject* object : objects)
            bucketed[starts[static_cast<size_t>(object->measure - first)]++] = object;
        objects.swap(bucketed);
    }

    static void sortEachMeasureBySlot(std::vector<const BmsObject*>& objects) {
        const auto bySlot = [](const BmsObject* a, const BmsObject* b) {
            return static_cast<int64_t>(a->slot) * b->slotCount <
                   static_cast<int64_t>(b->slot) * a->slotCount;
        };
        for (auto begin = objects.begin(); begin != objects.end();) {
            const int32_t measure = (*begin)->measure;
            const auto end = std::find_if(begin, objects.end(), [measure](const BmsObject* object) {
                return object->measure != measure;
            });
            if (!std::is_sorted(begin, end, bySlot)) std::stable_sort(begin, end, bySlot);
            begin = end;
        }
    }

    // Channel 01 stacks background sounds on purpose; any other channel holds one object a slot.
    // One fault for each later line that meets an earlier one, however many slots they share.
    void checkDoubledSlots(const Channels& channels) {
        for (const auto& [channel, objects] : channels) {
            if (channel == "01") continue;
            std::map<std::pair<int32_t, int32_t>, std::vector<const BmsObject*>>
                meetings;  // later, earlier line
            for (size_t i = 1; i < objects.size(); ++i) {
                // Walks back over all neighbours at the same place, so three objects there give
                // three pairs. The test runs before the decrement, so the index stops at 0 and is
                // never used wrapped.
                for (size_t j = i; j-- > 0 && samePlace(*objects[j], *objects[i]);) {
                    // Time order does not tell which line came first in the file, so the line
                    // numbers are compared.
                    const auto* earlier = objects[j]->line < objects[i]->line ? objects[j] : objects[i];
                    const auto* later = earlier == objects[j] ? objects[i] : objects[j];
                    meetings[{later->line, earlier->line}].push_back(later);
                }
            }
            for (const auto& [lines, laterObjects] : meetings) {
                const BmsObject& first = *laterObjects.front();
                std::string message = placeText(first) + "的物件 " + first.code + " 与第" +
                                      std::to_string(lines.second) + "行的物件落在同一位置";
                if (laterObjects.size() > 1) message += "（共" + std::to_string(laterObjects.size()) + "处）";
                fault("doubled-slot", lines.first, message + "，播放器只会留下其中一个");
            }
        }
    }

    // #LNTYPE 1: on 51-59 and 61-69 objects pair in time order, start then end. #LNOBJ: an
    // object of that code on a note channel ends the note before it.
    void checkLongNotes(const Channels& channels) {
        for (const auto& [channel, objects] : channels) {
            if (isLongNoteChannel(channel)) {
                if (m_chart.lnType != 1) continue;
                const BmsObject* open = nullptr;
                const BmsObject* previous = nullptr;
                for (const BmsObject* object : objects) {
                    // Taking a doubled object as the next one in the pairing would close a long
                    // note at its own start and swap start and end for the rest of the channel.
                    if (previous && samePlace(*previous, *object)) continue;  // a doubled slot, told once
                    previous = object;
                    if (!open) {
                        open = object;
                        m_longNoteStarts.insert(object);
                    } else {
                        // Pairs are added in time order and do not overlap; the binary search in
                        // checkNotesInLongNotes depends on that.
                        m_longNoteSpans[channel].push_back({open, object});
                        open = nullptr;
                    }
                }
                // An odd number of objects leaves the last one open. It stays in m_longNoteStarts,
                // so its sound is still checked, but it has no span.
                if (open) {
                    fault("unpaired-long-note", open->line,
                          placeText(*open) + "的长音符 " + open->code + " 只有起点，没有终点");
                }
            } else if (isKeyChannel(channel) && !m_chart.lnObjValues.empty()) {
                // One flag is enough, as an end uses up the note before it: note, note, end is
                // fine, while in note, end, end the second end is reported.
                bool hasStart = false;
                const BmsObject* previous = nullptr;
                for (const BmsObject* object : objects) {
                    if (previous && samePlace(*previous, *object)) continue;
                    previous = object;
                    if (!isLongNoteEnd(*object)) {
                        hasStart = true;
                        continue;
                    }
                    if (!hasStart) {
                        fault("unpaired-long-note", object->line,
                              placeText(*object) + "的 #LNOBJ 终点 " + object->code +
                                  " 前面没有可作为起点的物件");
                    }
                    hasStart = false;
                }
            }
        }
        if (m_chart.lnType != 1) {
            m_report.notes.push_back("#LNTYPE " + std::to_string(m_chart.lnType) +
                                     " 的长音符未检查配对（只检查 #LNTYPE 1 和 #LNOBJ）");
        }
    }

    // A note of a lane from the start to the end of a long note of the same lane (11 with 51,
    // 21 with 61): players cannot judge both.
    void checkNotesInLongNotes(const Channels& channels) {
        for (const auto& [longChannel, spans] : m_longNoteSpans) {
            // Taking 4 from the first digit gives the lane's note channel: "51" becomes "11" and
            // "69" becomes "29".
            const std::string noteChannel{static_cast<char>(longChannel[0] - 4), longChannel[1]};
            const auto notes = channels.find(noteChannel);
            if (notes == channels.end()) continue;
            for (const BmsObject* note : notes->second) {
                // Finds the first span that starts after the note; the one before it is the only
                // span that can hold the note. With spans 0-4 and 8-12, a note at beat 6 is tested
                // against 0-4 and passes, one at beat 8 against 8-12 and is a fault. Both ends
                // count as inside.
                auto after =
                    std::upper_bound(spans.begin(), spans.end(), note->beat,
                                     [](double beat, const auto& span) { return beat < span.first->beat; });
                if (after == spans.begin()) continue;
                const auto& [start, end] = *std::prev(after);
                if (note->beat > end->beat) continue;
                fault("note-in-long-note", note->line,
                      placeText(*note) + "的物件 " + note->code + " 落在通道" + longChannel + "从第" +
                          std::to_string(start->line) + "行开始的长音符之内，播放器无法同时判定");
            }
        }
    }

    // Looks at the code alone; the callers make sure the object is on a note channel, where such a
    // code ends a note.
    bool isLongNoteEnd(const BmsObject& object) const {
        return std::find(m_chart.lnObjValues.begin(), m_chart.lnObjValues.end(), object.value) !=
               m_chart.lnObjValues.end();
    }

    // Objects that sound (background, notes, long-note starts) without a #WAV: silent in play.
    // One fault per code, at its first line.
    void checkUndefinedKeysounds(const Channels& channels) {
        std::map<int32_t, const BmsObject*> firstUse;
        // The defined codes by value, looked up once per object.
        std::vector<bool> isDefined(
            m_chart.keysounds.empty() ? 0 : size_t(m_chart.keysounds.rbegin()->first) + 1);
        for (const auto& [value, definition] : m_chart.keysounds)
            isDefined[static_cast<size_t>(value)] = true;
        for (const auto& [channel, objects] : channels) {
            const bool isLongNote = isLongNoteChannel(channel) && m_chart.lnType == 1;
            if (channel != "01" && !isKeyChannel(channel) && !isLongNote) continue;
            for (const BmsObject* object : objects) {
                if (object->value < 0 || (static_cast<size_t>(object->value) < isDefined.size() &&
                                          isDefined[static_cast<size_t>(object->value)]))
                    continue;
                if (isLongNote && m_longNoteStarts.count(object) == 0) continue;
                if (isKeyChannel(channel) && isLongNoteEnd(*object)) continue;
                auto [it, isNew] = firstUse.try_emplace(object->value, object);
                if (!isNew && object->line < it->second->line) it->second = object;
            }
        }
        for (const auto& [value, object] : firstUse) {
            fault("undefined-keysound", object->line,
                  placeText(*object) + "的物件 " + object->code + " 没有 #WAV" + object->code +
                      " 定义，播放时无声");
        }
    }

    // Why players could not play the file: its headers, then, when the caller can decode, its sound.
    std::string soundProblem(const std::filesystem::path& path, const SoundFileProbe& probe) const {
        if (probe.kind == SoundFileKind::Unreadable) return probe.problem;
        // A file named .wav or .ogg is decoded (when the caller can) by that name, as players
        // choose the decoder; FLAC and MP3 are left to the players that read them.
        const std::string extension = lowerExtension(path);
        const bool isDecoded = extension == ".wav" || extension == ".ogg";
        return m_decodes && isDecoded ? m_decodes(path) : std::string();
    }

    // Shows the file that was found, whose extension may differ from the chart's: "kick.wav" found
    // as "kick.ogg" is shown as "kick.ogg".
    std::string fileName(const std::filesystem::path& path) const {
        const std::string name = pathToUtf8(path.filename());
        return inQuotes(m_shownText ? m_shownText(name) : name);
    }

    const BmsChart& m_chart;
    KeysoundFileFinder m_folders;
    const ChartTextShown& m_shownText;
    const SoundFileDecodeCheck& m_decodes;
    ChartCheckReport m_report;
    std::set<const BmsObject*> m_longNoteStarts;
    std::map<std::string, std::vector<std::pair<const BmsObject*, const BmsObject*>>> m_longNoteSpans;
};

}  // namespace

ChartCheckReport checkBmsChart(const BmsChart& chart, const std::filesystem::path& folder,
                               const ChartTextShown& shownText, const SoundFileDecodeCheck& decodes) {
    return Checker(chart, folder, shownText, decodes).run();
}

}  // namespace sorivanta
