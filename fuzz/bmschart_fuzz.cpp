// Arbitrary bytes as chart text: every object and warning names a line of the text, and every
// time is a number that does not go back as the beats go on.

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

#include "chart/BmsChart.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace sorivanta;
    const BmsChart chart = readBmsChart({reinterpret_cast<const char*>(data), size});
    for (const auto& warning : chart.warnings) {
        if (warning.line < 1 || warning.line > chart.lineCount || warning.message.empty()) __builtin_trap();
    }
    std::vector<const BmsObject*> byBeat;
    for (const auto& object : chart.objects) {
        if (object.line < 1 || object.line > chart.lineCount) __builtin_trap();
        if (object.slot < 0 || object.slot >= object.slotCount || object.code.size() != 2) __builtin_trap();
        if (std::isnan(object.beat) || std::isnan(object.seconds) || object.seconds < 0) __builtin_trap();
        byBeat.push_back(&object);
    }
    std::stable_sort(byBeat.begin(), byBeat.end(),
                     [](const BmsObject* a, const BmsObject* b) { return a->beat < b->beat; });
    for (size_t i = 1; i < byBeat.size(); ++i) {
        if (byBeat[i]->beat > byBeat[i - 1]->beat && byBeat[i]->seconds < byBeat[i - 1]->seconds)
            __builtin_trap();
    }
    return 0;
}
