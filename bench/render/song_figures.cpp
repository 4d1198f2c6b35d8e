// Four songs converted the one-step way (the whole song, keysounds rendered with the default
// effects) by the command line, each counted from outside: the note-ons of the MIDI file walked
// here byte by byte, the chart's sounding objects as the chart reader reads them, the chart mix
// against the song rendered straight through as the run's summary gives it, and the peak of
// the chart's mix as `mix` finds it. Three songs are generated (drums; pads with reverb and
// chorus sends over a dry bass; a piano that strikes pitches again while they still sound); the
// fourth is the bundled demo.

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <vector>

#include "chart/BmsChart.h"
#include "midi/FileIo.h"
#include "render/ChartMix.h"
#include "support/MidiBuilder.h"

extern char** environ;

namespace {

using namespace sorivanta;
using namespace sorivanta::test;

// Note-ons of velocity above 0 in every MTrk chunk, with running status, meta and sysex events
// passed over: counted without the program's own reader.
int64_t countNoteOns(const Bytes& file) {
    int64_t count = 0;
    size_t at = 14;
    auto big = [&file](size_t from, int bytes) {
        uint32_t value = 0;
        for (int i = 0; i < bytes; ++i) value = value << 8 | file[from + static_cast<size_t>(i)];
        return value;
    };
    while (at + 8 <= file.size()) {
        const bool isTrack = std::string(file.begin() + static_cast<std::ptrdiff_t>(at),
                                         file.begin() + static_cast<std::ptrdiff_t>(at + 4)) == "MTrk";
        const size_t length = big(at + 4, 4);
        const size_t end = std::min(file.size(), at + 8 + length);
        size_t p = at + 8;
        uint8_t status = 0;
        auto varLength = [&] {
            uint32_t value = 0;
            while (p < end) {
                const uint8_t byte = file[p++];
                value = value << 7 | (byte & 0x7F);
                if ((byte & 0x80) == 0) break;
            }
            return value;
        };
        while (isTrack && p < end) {
            varLength();  // the delta
            if (p >= end) break;
            if (file[p] & 0x80) status = file[p++];
            if (status == 0xFF) {
                ++p;  // the meta type
                p += varLength();
                status = 0;
            } else if (status == 0xF0 || status == 0xF7) {
                p += varLength();
                status = 0;
            } else {
                const uint8_t kind = status & 0xF0;
                const int dataBytes = kind == 0xC0 || kind == 0xD0 ? 1 : 2;
                if (kind == 0x90 && p + 1 < end && file[p + 1] > 0) ++count;
                p += static_cast<size_t>(dataBytes);
            }
        }
        at = at + 8 + length;
    }
    return count;
}

// Objects that sound when the chart plays: every object of the background and key channels,
// and each long note once.
int64_t countSoundingObjects(const BmsChart& chart) {
    int64_t count = 0;
    int64_t longNoteEnds = 0;
    for (const BmsObject& object : chart.objects) {
        if (!isSoundingChannel(object.channel)) continue;
        if (object.channel[0] == '5' || object.channel[0] == '6')
            ++longNoteEnds;
        else
            ++count;
    }
    return count + longNoteEnds / 2;
}

// Runs the command line with arguments, its standard output into outPath; its exit code.
int runCli(const std::vector<std::string>& arguments, const std::filesystem::path& outPath) {
    std::vector<char*> argv;
    std::string program = SORIVANTA_CLI_PATH;
    argv.push_back(program.data());
    std::vector<std::string> copies = arguments;
    for (auto& argument : copies) argv.push_back(argument.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    pid_t pid = 0;
    const int spawned = posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0) return -1;
    int status = 0;
    if (waitpid(pid, &status, 0) != pid || !WIFEXITED(status)) return -1;
    return WEXITSTATUS(status);
}

nlohmann::json readJson(const std::filesystem::path& path) {
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return nlohmann::json::parse(text.str(), nullptr, false);
}

// Drums on channel 10: kick, snare and hats in sixteenths, a crash every fourth bar.
Bytes drumSong() {
    TrackBuilder conductor;
    conductor.tempo(0, 500000).end(0);
    TrackBuilder drums;
    drums.name(0, "Drums");
    uint32_t wait = 0;  // ticks since the last event, for the next one
    for (int bar = 0; bar < 16; ++bar) {
        for (int step = 0; step < 16; ++step) {
            std::vector<uint8_t> hits = {42};
            if (step % 8 == 0) hits.push_back(36);
            if (step % 8 == 4) hits.push_back(38);
            if (step == 0 && bar % 4 == 0) hits.push_back(49);
            for (const uint8_t pitch : hits) {
                drums.noteOn(wait, pitch, static_cast<uint8_t>(step % 4 == 0 ? 110 : 75), 9);
                wait = 0;
            }
            for (size_t k = 0; k < hits.size(); ++k) drums.noteOff(k == 0 ? 60 : 0, hits[k], 0, 9);
            wait = 60;
        }
    }
    drums.end(wait);
    return midiFile({conductor, drums}, 480);
}

// Pads with reverb and chorus sends holding whole-note chords, over a dry finger bass.
Bytes padSong() {
    TrackBuilder conductor;
    conductor.tempo(0, 500000).end(0);
    TrackBuilder pads;
    pads.name(0, "Pads").program(0, 89).raw({0x00, 0xB0, 91, 110, 0x00, 0xB0, 93, 70});
    TrackBuilder bass;
    bass.name(0, "Bass").program(0, 33, 1);
    const uint8_t roots[] = {48, 45, 41, 43};
    uint32_t bassWait = 0;
    for (int bar = 0; bar < 16; ++bar) {
        const uint8_t root = roots[bar % 4];
        const uint8_t chord[] = {root, static_cast<uint8_t>(root + 4), static_cast<uint8_t>(root + 7),
                                 static_cast<uint8_t>(root + 12)};
        for (const uint8_t pitch : chord) pads.noteOn(0, static_cast<uint8_t>(pitch + 12), 85);
        for (size_t k = 0; k < 4; ++k)
            pads.noteOff(k == 0 ? 1920 : 0, static_cast<uint8_t>(chord[k] + 12), 0);
        for (int beat = 0; beat < 4; ++beat) {
            bass.noteOn(bassWait, static_cast<uint8_t>(root - 12), 100, 1)
                .noteOff(420, static_cast<uint8_t>(root - 12), 0, 1);
            bassWait = 60;
        }
    }
    pads.end(0);
    bass.end(bassWait);
    return midiFile({conductor, pads, bass}, 480);
}

// A piano that strikes a pitch again while it still sounds: a melody of repeated notes, each
// held until the end of its bar while the next strikes come, and a chord struck again on its own
// pitches before it ends.
Bytes pianoSong() {
    TrackBuilder conductor;
    conductor.tempo(0, 500000).end(0);
    TrackBuilder piano;
    piano.name(0, "Piano").program(0, 0);
    const uint8_t melody[] = {64, 64, 67, 67, 69, 69, 67, 65};
    uint32_t wait = 0;
    for (int bar = 0; bar < 8; ++bar) {
        for (int step = 0; step < 8; ++step) {
            piano.noteOn(wait, melody[(bar + step) % 8], static_cast<uint8_t>(70 + 5 * (step % 4)));
            wait = 240;
        }
        // The ends of the notes, after their re-strikes.
        for (const uint8_t pitch : melody) {
            piano.noteOff(wait, pitch, 0);
            wait = 0;
        }
        for (const int pitch : {48, 52, 55}) piano.noteOn(0, static_cast<uint8_t>(pitch), 90);
        wait = 480;
        for (const int pitch : {48, 52, 55}) {
            piano.noteOn(wait, static_cast<uint8_t>(pitch), 80);
            wait = 0;
        }
        wait = 480;
        for (const int pitch : {48, 52, 55}) {
            piano.noteOff(wait, static_cast<uint8_t>(pitch), 0).noteOff(0, static_cast<uint8_t>(pitch), 0);
            wait = 0;
        }
    }
    piano.end(0);
    return midiFile({conductor, piano}, 480);
}

struct Song {
    std::string name;
    Bytes bytes;
    int32_t track;
};

}  // namespace

int main() {
    Bytes demo;
    {
        std::ifstream in(SORIVANTA_DEMO_MIDI, std::ios::binary);
        demo.assign(std::istreambuf_iterator<char>(in), {});
    }
    const std::vector<Song> songs = {{"drums", drumSong(), 2},
                                     {"pads (reverb, chorus)", padSong(), 2},
                                     {"piano (re-strikes)", pianoSong(), 2},
                                     {"demo", demo, 2}};
    TempDir dir("song-figures");
    std::printf("%-22s %10s %10s %12s %12s %10s\n", "song", "note-ons", "objects", "correlation", "offset ms",
                "peak dBFS");
    for (size_t i = 0; i < songs.size(); ++i) {
        const Song& song = songs[i];
        const auto folder = dir.path() / std::to_string(i);
        const auto midi = dir.path() / (std::to_string(i) + ".mid");
        writeFile(midi, song.bytes);
        const auto report = dir.path() / (std::to_string(i) + ".json");
        const int converted = runCli({"convert", midi.string(), std::to_string(song.track), "--out",
                                      folder.string(), "--render", "--json"},
                                     report);
        const nlohmann::json run = readJson(report);
        if (converted < 0 || run.is_discarded() || !run.contains("chart")) {
            std::printf("%-22s conversion failed (exit %d)\n", song.name.c_str(), converted);
            continue;
        }
        std::string message;
        const auto chart = readBmsChartFile(pathFromUtf8(run["chart"].get<std::string>()), message);
        const auto mixReport = dir.path() / (std::to_string(i) + "-mix.json");
        runCli({"mix", run["chart"].get<std::string>(), "--out",
                (dir.path() / (std::to_string(i) + "-mix.wav")).string(), "--json"},
               mixReport);
        const nlohmann::json mixed = readJson(mixReport);
        const bool hasCheck = run.contains("mix_check");
        std::printf(
            "%-22s %10lld %10lld %12.3f %12.0f %10.2f%s\n", song.name.c_str(),
            static_cast<long long>(countNoteOns(song.bytes)),
            static_cast<long long>(chart ? countSoundingObjects(*chart) : -1),
            hasCheck ? run["mix_check"]["envelope_correlation"].get<double>() : 0.0,
            hasCheck ? run["mix_check"]["largest_offset_ms"].get<double>() : 0.0,
            !mixed.is_discarded() && mixed["peak_dbfs"].is_number() ? mixed["peak_dbfs"].get<double>() : 0.0,
            converted == 0 ? "" : "  (convert exit 1)");
    }
    return 0;
}
