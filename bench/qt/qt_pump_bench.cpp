// The Start sequence on a generated track of 1,000,000 notes, once through the window
// operations of the real Qt windows (offscreen unless a display is asked for) and once through
// the headless ones: the cost of pumping window events after every MIDI event, and of the
// window's preview of the chart written. Prints the desktop's Start against the headless one,
// and the preview built from what the conversion held against the chart read back from its file.

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QDockWidget>
#include <chrono>
#include <cstdio>
#include <filesystem>

#include "ScriptedPlatformServices.h"
#include "chart/StartSequence.h"
#include "keysound/KeysoundMidi.h"
#include "midi/MidiFile.h"
#include "song/TrackTable.h"
#include "support/MidiBuilder.h"
#include "ui/headless/HeadlessWindowOps.h"
#include "ui/preview/ChartPreview.h"
#include "ui/qt/ListView.h"
#include "ui/qt/MIANFORM.h"
#include "ui/qt/QtWindowOps.h"
#include "ui/workflow/MainWindowLogic.h"

namespace {

using namespace sorivanta;

constexpr int kNoteCount = 1000000;

// Seconds of one run of each, measured in this run.
double g_headlessSeconds = 0;
double g_desktopSeconds = 0;
double g_heldPreviewSeconds = 0;
double g_readPreviewSeconds = 0;

double secondsSince(std::chrono::steady_clock::time_point begin) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - begin).count();
}

struct Song {
    test::TempDir dir{"sorivanta-pump-bench"};
    std::filesystem::path path;

    Song() {
        // Four-note chords every 32nd note over 24 pitches and 4 velocities: 7813 measures,
        // inside what a chart can number.
        test::TrackBuilder tempo;
        tempo.tempo(0, 500000).end(0);
        test::TrackBuilder melody;
        for (int chord = 0; chord < kNoteCount / 4; ++chord) {
            uint8_t pitches[4];
            for (int k = 0; k < 4; ++k) {
                pitches[k] = static_cast<uint8_t>(48 + (chord * 5 + k * 6) % 24);
                melody.noteOn(0, pitches[k], static_cast<uint8_t>(64 + 16 * ((chord + k) % 4)));
            }
            for (int k = 0; k < 4; ++k) melody.noteOff(k == 0 ? 60 : 0, pitches[k]);
        }
        melody.end(0);
        path = dir.path() / "Long.mid";
        test::writeFile(path, test::midiFile({tempo, melody}, 480));
    }
};

Song& song() {
    static Song instance;
    return instance;
}

// Opens the song as the Open command does and selects its melody row.
void openSong(MIDIREAD& state, WindowOps& ops) {
    LoadMidiFile(state, ops, song().path);
    state.UserMidiPath = song().path;
    state.MidiPath = song().path;
    state.BmsName = BmsFileName(song().path.string());
}

void BM_StartHeadless(benchmark::State& run) {
    double seconds = 0;
    test::TempDir output{"sorivanta-pump-headless"};
    MIDIREAD state;
    state.OutputFolder = output.path();
    HeadlessWindowOps ops;
    for (auto _ : run) {
        run.PauseTiming();
        openSong(state, ops);
        ops.setSelectionMark(ListId::TrackTable, 1);
        run.ResumeTiming();
        const auto begin = std::chrono::steady_clock::now();
        if (runStart(state, ops) != ConversionOutcome::Converted) {
            run.SkipWithError(ops.messages().empty() ? "conversion failed" : ops.messages().front().c_str());
            break;
        }
        seconds += secondsSince(begin);
    }
    g_headlessSeconds = seconds / static_cast<double>(run.iterations());
    run.counters["notes"] = kNoteCount;
}

void BM_StartQtWindows(benchmark::State& run) {
    double seconds = 0;
    test::TempDir output{"sorivanta-pump-qt"};
    MIDIREAD state;
    state.OutputFolder = output.path();
    test::ScriptedPlatformServices services;
    QtWindowOps windows(services);
    MainWindowLogic logic(state, windows, windows, services);
    windows.attach(logic);
    logic.loadMainWindow();
    windows.mainWindow().show();
    for (auto _ : run) {
        run.PauseTiming();
        openSong(state, logic.ops());
        windows.mainWindow().listView2()->SetSelectionMark(1);
        QCoreApplication::processEvents();
        run.ResumeTiming();
        const auto begin = std::chrono::steady_clock::now();
        // The Start button's own path: busy state, guarded operations, the real windows, until
        // the window has drawn what it shows (the table, the status line, the preview).
        logic.start();
        QCoreApplication::processEvents();
        seconds += secondsSince(begin);
        // A converted run ends showing K-Midi.mid (a warning about the chart's length may come).
        if (state.MidiPath.filename() != kKeysoundMidiName ||
            !windows.mainWindow().chartPreviewDock()->isVisible()) {
            run.SkipWithError(services.messages.empty() ? "conversion failed"
                                                        : services.messages.back().c_str());
            break;
        }
    }
    g_desktopSeconds = seconds / static_cast<double>(run.iterations());
    run.counters["notes"] = kNoteCount;
    run.counters["pumps"] =
        benchmark::Counter(static_cast<double>(windows.eventPumps()), benchmark::Counter::kAvgIterations);
}

// The same windows driven without the main window's command logic in between.
void BM_StartQtWindowOpsDirect(benchmark::State& run) {
    test::TempDir output{"sorivanta-pump-qt-direct"};
    MIDIREAD state;
    state.OutputFolder = output.path();
    test::ScriptedPlatformServices services;
    QtWindowOps windows(services);
    windows.mainWindow().show();
    for (auto _ : run) {
        run.PauseTiming();
        openSong(state, windows);
        windows.mainWindow().listView2()->SetSelectionMark(1);
        QCoreApplication::processEvents();
        run.ResumeTiming();
        if (runStart(state, windows) != ConversionOutcome::Converted) {
            run.SkipWithError(services.messages.empty() ? "conversion failed"
                                                        : services.messages.back().c_str());
            break;
        }
    }
    run.counters["notes"] = kNoteCount;
}

// The preview of the converted chart: from what the conversion held, and read back from its file.
void BM_PreviewOfChart(benchmark::State& run, bool isReadBack) {
    test::TempDir output{"sorivanta-pump-preview"};
    MIDIREAD state;
    state.OutputFolder = output.path();
    HeadlessWindowOps ops;
    openSong(state, ops);
    ops.setSelectionMark(ListId::TrackTable, 1);
    ConversionRequest request;
    request.chart.shouldKeepCharts = true;
    if (runStart(state, ops, request) != ConversionOutcome::Converted || !state.writtenCharts) {
        run.SkipWithError("conversion failed");
        return;
    }
    const WrittenChart& chart = state.writtenCharts->charts.back();
    double seconds = 0;
    size_t notes = 0;
    for (auto _ : run) {
        const auto begin = std::chrono::steady_clock::now();
        if (isReadBack) {
            std::string message;
            const auto read = readBmsChartFile(output.path() / chart.name, message);
            if (!read) {
                run.SkipWithError(message.c_str());
                break;
            }
            notes = buildChartPreview(*read).noteCount();
        } else {
            notes = buildChartPreview(*state.writtenCharts, chart).noteCount();
        }
        seconds += secondsSince(begin);
    }
    (isReadBack ? g_readPreviewSeconds : g_heldPreviewSeconds) =
        seconds / static_cast<double>(run.iterations());
    run.counters["notes"] = static_cast<double>(notes);
}

void BM_PreviewHeld(benchmark::State& run) {
    BM_PreviewOfChart(run, false);
}
void BM_PreviewReadBack(benchmark::State& run) {
    BM_PreviewOfChart(run, true);
}

BENCHMARK(BM_StartHeadless)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_StartQtWindows)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_StartQtWindowOpsDirect)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_PreviewHeld)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_PreviewReadBack)->Unit(benchmark::kMillisecond)->Iterations(5);

}  // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    song();  // generated before any timing
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    if (g_headlessSeconds > 0 && g_desktopSeconds > 0) {
        std::printf("desktop Start / headless Start of the same track: %.2f (%.1f ms / %.1f ms per run)\n",
                    g_desktopSeconds / g_headlessSeconds, g_desktopSeconds * 1000, g_headlessSeconds * 1000);
    }
    if (g_heldPreviewSeconds > 0 && g_readPreviewSeconds > 0) {
        std::printf("preview held / read back of the same chart: %.2f (%.1f ms / %.1f ms per run)\n",
                    g_heldPreviewSeconds / g_readPreviewSeconds, g_heldPreviewSeconds * 1000,
                    g_readPreviewSeconds * 1000);
    }
    return 0;
}
