#include "chart/DifficultyLadder.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <map>
#include <string_view>

#include "chart/ChartWriter.h"
#include "chart/KeyLayout.h"
#include "chart/LaneBuffer.h"

namespace sorivanta {

namespace {

// The easiest chart: at most this many keys at once and this many notes in one second.
constexpr int32_t kEasyKeysAtOnce = 2;
constexpr int32_t kEasyNotesPerSecond = 4;
// Share of the full chart's busiest second that the easiest chart may keep.
constexpr double kEasyShare = 0.4;
constexpr double kSecondTolerance = 1e-6;
// Each chart plays at most this share of the next one's notes.
constexpr double kShareOfNext = 0.85;
// The level estimate: the busiest stretch it looks at, how soon a lane struck again is a jack,
// and how much chords and jacks add to the density's strain.
constexpr double kBusyWindowSeconds = 4;
constexpr double kJackSeconds = 0.3;
constexpr double kChordWeight = 0.4;
constexpr double kJackWeight = 0.6;
// The top of the scale players agree on; past it the levels step half as fast.
constexpr double kHighestEvenLevel = 12;
// Two digits; no chart of notes a player can read comes near it.
constexpr int32_t kLargestPlayLevel = 99;

constexpr const char* kDifficultyNames[] = {"", "BEGINNER", "NORMAL", "HYPER", "ANOTHER", "INSANE"};

// One note of the full chart and where its objects lie in the body text.
struct LadderNote {
    int64_t startSlot = 0;  // absolute: measure x 192 + slot
    int64_t endSlot = 0;    // the start for a short note
    size_t startOffset = 0;
    size_t endOffset = std::string::npos;
    std::string channel;
    std::string code;
};

// Metric weight of a slot: beats first, then eighths, then sixteenths, then the rest.
int32_t weightOf(int64_t slot) {
    const int64_t inMeasure = slot % kSlotsPerMeasure;
    if (inMeasure % 48 == 0) return 3;
    if (inMeasure % 24 == 0) return 2;
    if (inMeasure % 12 == 0) return 1;
    return 0;
}

std::vector<LadderNote> readNotes(const std::string& body) {
    std::vector<LadderNote> notes;
    struct Placed {
        int64_t slot;
        size_t offset;
        std::string code;
    };
    std::map<std::string, std::vector<Placed>> longObjects;  // by channel
    size_t lineStart = 0;
    while (lineStart < body.size()) {
        size_t lineEnd = body.find("\r\n", lineStart);
        if (lineEnd == std::string::npos) lineEnd = body.size();
        const size_t colon = body.find(':', lineStart);
        if (body[lineStart] == '#' && colon != std::string::npos && colon < lineEnd &&
            colon >= lineStart + 6 && lineEnd - colon - 1 == LaneBuffer::kChars) {
            const std::string channel = body.substr(colon - 2, 2);
            const int64_t measure = std::stoll(body.substr(lineStart + 1, colon - 3 - lineStart));
            const bool isKey = isKeyChannel(channel);
            if (isKey || isLongNoteChannel(channel)) {
                for (int32_t slot = 0; slot < kSlotsPerMeasure; ++slot) {
                    const size_t at = colon + 1 + static_cast<size_t>(slot) * 2;
                    if (body[at] == '0' && body[at + 1] == '0') continue;
                    const int64_t absolute = measure * kSlotsPerMeasure + slot;
                    if (isKey) {
                        notes.push_back(
                            {absolute, absolute, at, std::string::npos, channel, body.substr(at, 2)});
                    } else {
                        longObjects[channel].push_back({absolute, at, body.substr(at, 2)});
                    }
                }
            }
        }
        lineStart = lineEnd + 2;
    }
    // Long notes pair start and end in time order on their channel.
    for (auto& [channel, objects] : longObjects) {
        std::stable_sort(objects.begin(), objects.end(),
                         [](const Placed& a, const Placed& b) { return a.slot < b.slot; });
        for (size_t i = 0; i + 1 < objects.size(); i += 2) {
            notes.push_back({objects[i].slot, objects[i + 1].slot, objects[i].offset, objects[i + 1].offset,
                             channel, objects[i].code});
        }
    }
    return notes;
}

// Which notes a chart keeps under its limits, grown from the easier chart's notes.
class LadderSelection {
  public:
    LadderSelection(const std::vector<LadderNote>& notes, const std::vector<int64_t>& seconds)
        : m_notes(notes), m_seconds(seconds), m_isKept(notes.size(), false) {
        for (const LadderNote& note : notes) m_keysAt[note.startSlot] = 0;
    }

    // Adds, in the order of the priority list, every note that keeps within the limits.
    void grow(const std::vector<size_t>& priority, int32_t keysAtOnce, int32_t notesPerSecond) {
        for (size_t index : priority) {
            if (m_isKept[index]) continue;
            const LadderNote& note = m_notes[index];
            if (m_notesInSecond[m_seconds[index]] >= notesPerSecond) continue;
            const auto first = m_keysAt.lower_bound(note.startSlot);
            const auto last = m_keysAt.upper_bound(note.endSlot);
            // Every start within the note's span already has its keys at once counted, holds included.
            if (std::any_of(first, last, [&](const auto& at) { return at.second >= keysAtOnce; })) continue;
            for (auto at = first; at != last; ++at) ++at->second;
            ++m_notesInSecond[m_seconds[index]];
            m_isKept[index] = true;
        }
    }
    bool isKept(size_t index) const { return m_isKept[index]; }

  private:
    const std::vector<LadderNote>& m_notes;
    const std::vector<int64_t>& m_seconds;  // whole second each note starts in
    std::vector<bool> m_isKept;
    std::map<int64_t, int32_t> m_keysAt;  // keys pressed or held at each note start
    std::map<int64_t, int32_t> m_notesInSecond;
};

// The body with the notes a chart leaves out moved to the background channel.
std::string bodyWithout(const std::string& body, const std::vector<LadderNote>& notes,
                        const std::vector<bool>& isKept) {
    std::string text = body;
    std::map<int64_t, std::vector<LaneBuffer>> background;  // by measure
    for (size_t i = 0; i < notes.size(); ++i) {
        if (isKept[i]) continue;
        const LadderNote& note = notes[i];
        text.replace(note.startOffset, 2, "00");
        if (note.endOffset != std::string::npos) text.replace(note.endOffset, 2, "00");
        setInFirstFreeLine(background[note.startSlot / kSlotsPerMeasure],
                           static_cast<int32_t>(note.startSlot % kSlotsPerMeasure), note.code);
    }
    ChartBody added;
    for (const auto& [measure, lines] : background) {
        for (const LaneBuffer& line : lines)
            added.appendLine(static_cast<int32_t>(measure), kBackgroundChannel, line, false);
    }
    return text + added.text();
}

// The order in which a chart gives notes back to the next one: the weakest beats first, and within
// one strength spread over the song (every other note, then every fourth ...), not from its end.
std::vector<size_t> givingBackOrder(const std::vector<size_t>& priority, const std::vector<LadderNote>& notes) {
    std::map<int32_t, std::vector<size_t>> byWeight;  // in time order, as the priority lists them
    for (size_t index : priority) byWeight[weightOf(notes[index].startSlot)].push_back(index);
    std::vector<size_t> order;
    order.reserve(priority.size());
    for (auto& [weight, indexes] : byWeight) {
        std::vector<size_t> positions(indexes.size());
        for (size_t j = 0; j < positions.size(); ++j) positions[j] = j;
        std::stable_sort(positions.begin(), positions.end(), [](size_t a, size_t b) {
            return std::countr_zero(a + 1) < std::countr_zero(b + 1);
        });
        for (size_t j : positions) order.push_back(indexes[j]);
    }
    return order;
}

// Top down, each chart keeps at most kShareOfNext of the next one's notes: past that, the notes
// that came into it last (from the chart itself before those of the charts below it) move up
// to the next chart, so every chart still holds the one below it. entry is the first chart
// (1-based) that plays each note.
void keepShareOfNext(std::vector<int32_t>& entry, const std::vector<size_t>& givingBack, int32_t count) {
    auto notesOf = [&entry](int32_t chart) {
        return static_cast<int64_t>(std::count_if(entry.begin(), entry.end(), [chart](int32_t e) { return e <= chart; }));
    };
    for (int32_t k = count - 1; k >= 1; --k) {
        const auto limit = static_cast<int64_t>(std::floor(kShareOfNext * static_cast<double>(notesOf(k + 1))));
        int64_t over = notesOf(k) - limit;
        for (int32_t from = k; from >= 1 && over > 0; --from) {
            for (size_t index : givingBack) {
                if (entry[index] != from) continue;
                entry[index] = k + 1;
                if (--over == 0) break;
            }
        }
    }
}

// The lane a note is played on: a long-note channel is its key's lane.
std::string laneOf(const LadderNote& note) {
    std::string lane = note.channel;
    if (lane[0] == '5') lane[0] = '1';
    if (lane[0] == '6') lane[0] = '2';
    return lane;
}

// What the level estimate reads from the notes one chart plays.
LevelFeatures featuresOf(const std::vector<LadderNote>& notes, const std::vector<double>& secondsOf,
                         const std::vector<bool>& isKept, double spanSeconds) {
    LevelFeatures features;
    features.spanSeconds = spanSeconds;
    std::vector<size_t> kept;
    for (size_t i = 0; i < notes.size(); ++i) {
        if (isKept[i]) kept.push_back(i);
    }
    features.noteCount = static_cast<int32_t>(kept.size());
    if (kept.empty()) return features;
    std::stable_sort(kept.begin(), kept.end(), [&notes](size_t a, size_t b) {
        return notes[a].startSlot < notes[b].startSlot;
    });
    // The busiest window of kBusyWindowSeconds, counted from each note's start.
    size_t windowEnd = 0;
    int32_t busiest = 0;
    for (size_t first = 0; first < kept.size(); ++first) {
        while (windowEnd < kept.size() &&
               secondsOf[kept[windowEnd]] < secondsOf[kept[first]] + kBusyWindowSeconds - kSecondTolerance)
            ++windowEnd;
        busiest = std::max(busiest, static_cast<int32_t>(windowEnd - first));
    }
    features.busiestNotesPerSecond = busiest / kBusyWindowSeconds;
    // Chords: notes that start at a slot with another; jacks: a lane struck again at the next
    // start, soon after.
    int32_t chordNotes = 0;
    int32_t jackNotes = 0;
    std::vector<std::string> previousLanes;
    double previousSeconds = 0;
    for (size_t first = 0; first < kept.size();) {
        size_t last = first;
        while (last < kept.size() && notes[kept[last]].startSlot == notes[kept[first]].startSlot) ++last;
        const double seconds = secondsOf[kept[first]];
        std::vector<std::string> lanes;
        for (size_t k = first; k < last; ++k) {
            lanes.push_back(laneOf(notes[kept[k]]));
            if (last - first > 1) ++chordNotes;
            const bool isSoon = !previousLanes.empty() && seconds - previousSeconds < kJackSeconds;
            if (isSoon && std::find(previousLanes.begin(), previousLanes.end(), lanes.back()) != previousLanes.end())
                ++jackNotes;
        }
        previousLanes = std::move(lanes);
        previousSeconds = seconds;
        first = last;
    }
    features.chordShare = static_cast<double>(chordNotes) / static_cast<double>(kept.size());
    features.jackShare = static_cast<double>(jackNotes) / static_cast<double>(kept.size());
    return features;
}

}  // namespace

int32_t estimatePlayLevel(const LevelFeatures& features) {
    const double span = features.spanSeconds < 1 ? 1 : features.spanSeconds;
    const double density = (features.noteCount / span + features.busiestNotesPerSecond) / 2;
    const double strain = density * (1 + kChordWeight * features.chordShare + kJackWeight * features.jackShare);
    double level = 1 + std::floor(1.5 * strain);
    // Past 12 a level takes twice the strain, as the steps of the lists of hardest charts widen.
    if (level > kHighestEvenLevel) level = kHighestEvenLevel + std::floor((level - kHighestEvenLevel) / 2);
    return static_cast<int32_t>(std::min<double>(level, kLargestPlayLevel));
}

double gaugeTotal(int32_t noteCount) {
    const double total = 7.605 * noteCount / (0.01 * noteCount + 6.5);
    return total < 260 ? 260 : total;
}

std::vector<LadderChart> buildLadder(const std::string& bodyText, const LadderOptions& options) {
    const int32_t count = std::clamp(options.chartCount, 1, kLargestLadder);
    const std::vector<LadderNote> notes = readNotes(bodyText);
    std::vector<int64_t> secondOf(notes.size());
    std::vector<double> secondsOf(notes.size());
    std::map<int64_t, int32_t> notesInSecond;
    double firstSeconds = 0;
    double lastSeconds = 0;
    for (size_t i = 0; i < notes.size(); ++i) {
        const double seconds = options.secondsAtSlot ? options.secondsAtSlot(notes[i].startSlot) : 0;
        secondsOf[i] = seconds;
        // A note on a whole second belongs to the second it starts, whatever the rounding.
        secondOf[i] = static_cast<int64_t>(std::floor(seconds + kSecondTolerance));
        ++notesInSecond[secondOf[i]];
        if (i == 0 || seconds < firstSeconds) firstSeconds = seconds;
        if (i == 0 || seconds > lastSeconds) lastSeconds = seconds;
    }
    int32_t busiestSecond = 0;
    for (const auto& [second, inSecond] : notesInSecond) busiestSecond = std::max(busiestSecond, inSecond);

    // Strong beats first, then the earlier note, then the right-hand channel, as a fixed order.
    std::vector<size_t> priority(notes.size());
    for (size_t i = 0; i < priority.size(); ++i) priority[i] = i;
    std::stable_sort(priority.begin(), priority.end(), [&](size_t a, size_t b) {
        const int32_t wa = weightOf(notes[a].startSlot);
        const int32_t wb = weightOf(notes[b].startSlot);
        if (wa != wb) return wa > wb;
        if (notes[a].startSlot != notes[b].startSlot) return notes[a].startSlot < notes[b].startSlot;
        return notes[a].channel > notes[b].channel;
    });

    // Bottom up, each chart keeps what fits its limits, grown from the easier chart's notes.
    std::vector<int32_t> entry(notes.size(), count);
    LadderSelection selection(notes, secondOf);
    int32_t notesPerSecond = 1;
    for (int32_t k = 1; k < count; ++k) {
        // From the easiest chart's limits towards the full chart's, in even steps.
        const double step = static_cast<double>(k - 1) / (count - 1);
        const auto keysAtOnce =
            static_cast<int32_t>(std::lround(kEasyKeysAtOnce + step * (options.laneCount - kEasyKeysAtOnce)));
        int32_t cap = static_cast<int32_t>(std::floor(busiestSecond * (kEasyShare + (1 - kEasyShare) * step)));
        if (k == 1) cap = std::min(cap, kEasyNotesPerSecond);
        notesPerSecond = std::max({notesPerSecond, cap, 1});
        selection.grow(priority, keysAtOnce, notesPerSecond);
        for (size_t i = 0; i < notes.size(); ++i) {
            if (selection.isKept(i) && entry[i] == count) entry[i] = k;
        }
    }
    keepShareOfNext(entry, givingBackOrder(priority, notes), count);

    std::vector<LadderChart> charts(static_cast<size_t>(count));
    const int32_t topDifficulty = count == kLargestLadder ? 5 : 4;
    const double span = lastSeconds - firstSeconds;
    std::vector<bool> isKept(notes.size());
    for (int32_t k = 1; k <= count; ++k) {
        LadderChart& chart = charts[static_cast<size_t>(k - 1)];
        chart.difficulty = topDifficulty - (count - k);
        chart.name = kDifficultyNames[chart.difficulty];
        for (size_t i = 0; i < notes.size(); ++i) isKept[i] = entry[i] <= k;
        chart.bodyText = k == count ? bodyText : bodyWithout(bodyText, notes, isKept);
        chart.noteCount = static_cast<int32_t>(std::count(isKept.begin(), isKept.end(), true));
        chart.playLevel = estimatePlayLevel(featuresOf(notes, secondsOf, isKept, span));
        // A harder chart is at least one level above the one below it.
        if (k > 1) chart.playLevel = std::max(chart.playLevel, charts[static_cast<size_t>(k - 2)].playLevel + 1);
        chart.total = gaugeTotal(chart.noteCount);
    }
    return charts;
}

}  // namespace sorivanta
