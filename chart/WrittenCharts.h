#pragma once
// The charts a conversion wrote, as the conversion held them when it wrote them: the window's
// preview shows them from these without reading the files back.

#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "chart/ChartWriter.h"

namespace sorivanta {

struct WrittenChart {
    std::string name;       // its file name in the output folder
    std::string subtitle;   // the ladder step ("HYPER") its #SUBTITLE names; empty for a lone chart
    int32_t playLevel = 0;  // its #PLAYLEVEL; 0 when it has none
    // Its channel lines as written after the head: as the conversion's lines, or as their text
    // where the ladder or the meters made a text of them. Both null for a bmson chart.
    std::shared_ptr<const ChartBody> lines;
    std::shared_ptr<const std::string> text;
    int32_t bodyFirstLine = 1;  // the file's line (1-based) of the body's first line

    bool hasBody() const { return lines != nullptr || text != nullptr; }
};

// What every chart of one conversion declares in its head, as written.
struct WrittenCharts {
    std::vector<WrittenChart> charts;  // in the order of chartNames
    int32_t codeBase = 36;
    std::string startBpmText;  // the #BPM header's value; empty when the charts have none
    std::vector<std::pair<std::string, std::string>> tempoTexts;     // #BPMxx: code and BPM text
    std::vector<std::pair<std::string, std::string>> keysoundNames;  // #WAVxx: code and file name
};

}  // namespace sorivanta
