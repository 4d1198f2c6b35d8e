// Drawing one screenful of the chart preview of a chart of over 100,000 notes (eight lanes, long
// notes, background keysounds and tempo changes among them), at the default zoom and zoomed out, at the
// chart's middle: what every scroll step of the window costs.

#include <benchmark/benchmark.h>

#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <cstdio>
#include <string>

#include "ui/qt/ChartPainter.h"
#include "ui/preview/ChartPreview.h"

namespace {

using namespace sorivanta;

constexpr int kMeasures = 900;  // 16th notes in the seven keys, quarter notes on the scratch
constexpr int kScreenWidthPixels = 420;
constexpr int kScreenHeightPixels = 900;

// Two-character base-36 code of 1 to 1295.
std::string code(int value) {
    const char* digits = "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ";
    return {digits[value / 36 % 36], digits[value % 36]};
}

const ChartPreview& chart() {
    static const ChartPreview preview = [] {
        std::string text = "#BPM 150\r\n#LNTYPE 1\r\n";
        for (int k = 1; k < 1296; ++k)
            text += "#WAV" + code(k) + " A" + std::to_string(k) + "-48-100.OGG\r\n";
        const char* keys[] = {"11", "12", "13", "14", "15", "18", "19"};
        for (int measure = 0; measure < kMeasures; ++measure) {
            char number[4];
            std::snprintf(number, sizeof number, "%03d", measure);
            for (int lane = 0; lane < 7; ++lane) {
                // One lane in eight measures holds long notes: 8 of them, start and end paired.
                const bool isHeld = lane == 4 && measure % 8 == 0;
                std::string line = std::string("#") + number + (isHeld ? "55" : keys[lane]) + ":";
                for (int slot = 0; slot < 16; ++slot) line += code(1 + (measure * 16 + slot + lane) % 1295);
                text += line + "\r\n";
            }
            text += std::string("#") + number + "16:" + code(3) + code(4) + code(5) + code(6) + "\r\n";
            if (measure % 4 == 0)
                text += std::string("#") + number + "01:" + code(7) + "00" + code(8) + "00\r\n";
            if (measure % 16 == 0)
                text += std::string("#") + number + "03:" + (measure % 32 ? "96" : "A0") + "\r\n";
        }
        return buildChartPreview(readBmsChart(text));
    }();
    return preview;
}

void drawScreenful(benchmark::State& state, double pixelsPerBeat) {
    const ChartPreview& preview = chart();
    PreviewGeometry geometry;
    geometry.pixelsPerBeat = pixelsPerBeat;
    geometry.heightPixels = kScreenHeightPixels;
    geometry.bottomBeat = preview.endBeat() / 2;
    QImage screen(kScreenWidthPixels, kScreenHeightPixels, QImage::Format_RGB32);
    size_t drawn = 0;
    for (auto _ : state) {
        QPainter painter(&screen);
        paintChartPreview(painter, preview, geometry, screen.rect());
        painter.end();
        benchmark::DoNotOptimize(screen.constBits());
    }
    for (const auto& lane : preview.lanes) {
        const auto [first, last] =
            visibleNotes(lane, geometry.lowestVisibleBeat(), geometry.highestVisibleBeat());
        drawn += last - first;
    }
    state.counters["notes"] = static_cast<double>(preview.noteCount());
    state.counters["drawn"] = static_cast<double>(drawn);
}

void BM_PreviewScreenful(benchmark::State& state) {
    drawScreenful(state, PreviewGeometry::kDefaultPixelsPerBeat);
}
BENCHMARK(BM_PreviewScreenful)->Unit(benchmark::kMillisecond);

void BM_PreviewScreenfulZoomedOut(benchmark::State& state) {
    drawScreenful(state, 6);  // about 37 measures on the screen
}
BENCHMARK(BM_PreviewScreenfulZoomedOut)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    // Painting text needs a GUI application; offscreen unless a platform is asked for.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
