// Keysounds rendered alone: each one as FluidSynth plays that one note from silence, opening on
// its own attack and ending in silence, the same for any number of workers.

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>

#include "RenderTestSupport.h"
#include "keysound/TrackPerformance.h"
#include "render/IsolatedRenderer.h"

using namespace sorivanta;
using namespace sorivanta::test;

namespace {

IsolatedRenderOptions isolatedOptions(int32_t workers = 0) {
    IsolatedRenderOptions options;
    options.soundFontPath = SORIVANTA_TEST_SOUNDFONT;
    options.workerCount = workers;
    return options;
}

float peakBetween(const std::vector<float>& stereo, size_t fromFrame, size_t toFrame) {
    float peak = 0;
    for (size_t i = fromFrame * 2; i < std::min(stereo.size(), toFrame * 2); ++i)
        peak = std::max(peak, std::fabs(stereo[i]));
    return peak;
}

struct OneNote {
    const char* label;
    RenderInstrument instrument;
    uint8_t pitch;
    uint8_t velocity;
    int32_t lengthTicks;  // at 480 per quarter note and 120 BPM
    std::vector<ChordTone> chord{};  // the notes sounding with pitch, at once
};

class IsolatedOneNote : public ::testing::TestWithParam<OneNote> {};

// The keysound is FluidSynth's own render of a MIDI file holding that note alone: sample for
// sample (within the recording's 16-bit steps) while the note is held, and closely after.
TEST_P(IsolatedOneNote, MatchesFluidSynthPlayingTheNoteAlone) {
    SORIVANTA_REQUIRE_RENDER();
    const OneNote& c = GetParam();
    TempDir dir("isolated 单音");
    const auto midi = dir.path() / "one.mid";
    if (c.chord.empty()) {
        writeFile(midi, keysoundMidi({{c.pitch, c.velocity, c.lengthTicks}}, 0));
    } else {
        // A chord: every note on at once and off at once, on the keysound channel.
        TrackBuilder track;
        track.tempo(0, 500000).noteOn(0, c.pitch, c.velocity, 1);
        for (const ChordTone& tone : c.chord) track.noteOn(0, tone.pitch, tone.velocity, 1);
        track.noteOff(static_cast<uint32_t>(c.lengthTicks), c.pitch, 64, 1);
        for (const ChordTone& tone : c.chord) track.noteOff(0, tone.pitch, 64, 1);
        writeFile(midi, midiFile({track.end()}, 480));
    }
    RenderOptions reference;
    reference.soundFontPath = SORIVANTA_TEST_SOUNDFONT;
    reference.instrument = c.instrument;
    ASSERT_TRUE(renderKeysoundMidi(midi, dir.path() / "one.wav", reference).isComplete);
    const Recording alone = readRecording(dir.path() / "one.wav");

    KeysoundJob job;
    job.instrument = c.instrument;
    job.pitch = c.pitch;
    job.velocity = c.velocity;
    job.chordTones = c.chord;
    job.noteSeconds = c.lengthTicks / 960.0;
    const IsolatedRenderResult result = renderKeysoundsIsolated({job}, isolatedOptions(1));
    ASSERT_TRUE(result.isComplete) << result.message;
    const std::vector<float>& ours = result.keysounds[0].samples;

    // Both from their attack on: the file render starts the note one synthesiser block in.
    const auto heldFrames = static_cast<size_t>(job.noteSeconds * 44100) - 256;
    const OnsetComparison compared = compareFromOnsets(ours, alone.samples, heldFrames);
    ASSERT_TRUE(compared.hasOnsets);
    EXPECT_LT(compared.largest, 3.0 / 32768) << "while the note is held";
    EXPECT_GT(compared.correlation, 0.999) << "over the whole keysound";
}

INSTANTIATE_TEST_SUITE_P(
    Instruments, IsolatedOneNote,
    ::testing::Values(OneNote{"Piano", {0, false}, 60, 100, 480},
                      OneNote{"Strings", {48, false}, 55, 90, 960}, OneNote{"Pad", {89, false}, 64, 100, 960},
                      OneNote{"Kick", {0, true}, 36, 110, 120}, OneNote{"Crash", {0, true}, 49, 100, 120},
                      OneNote{"StringsChord", {48, false}, 48, 90, 960, {{52, 80}, {55, 70}}},
                      OneNote{"KickAndHat", {0, true}, 36, 110, 120, {{42, 90}}}),
    [](const auto& param) { return std::string(param.param.label); });

// The release goes on until it stays quiet, at most the cap; the lead before the attack is
// fixed; whatever sounded first, each job starts from silence, on any worker.
TEST(IsolatedRender, TheCapEndsALongReleaseAndEveryJobStartsFromSilence) {
    SORIVANTA_REQUIRE_RENDER();
    KeysoundJob crash;
    crash.instrument = {0, true};
    crash.pitch = 49;
    crash.noteSeconds = 0.1;
    KeysoundJob hat = crash;
    hat.pitch = 42;
    IsolatedRenderOptions options = isolatedOptions(1);
    const IsolatedRenderResult free = renderKeysoundsIsolated({crash, hat}, options);
    options.tailCapSeconds = 0.5;
    const IsolatedRenderResult capped = renderKeysoundsIsolated({crash, hat}, options);
    ASSERT_TRUE(free.isComplete && capped.isComplete) << free.message << capped.message;

    // The crash rings for seconds; capped, it stops within a block of its cap.
    EXPECT_FALSE(free.keysounds[0].isTailCapped);
    EXPECT_GT(free.keysounds[0].frames(), 2 * 44100);
    EXPECT_TRUE(capped.keysounds[0].isTailCapped);
    EXPECT_LE(capped.keysounds[0].frames(),
              static_cast<int64_t>((0.1 + 0.5) * 44100) + 512 + kKeysoundLeadFrames);
    EXPECT_GT(peakBetween(capped.keysounds[0].samples, 0, 24255), 0.01f);

    // The hat after the crash on the same synthesiser is the hat alone.
    const IsolatedRenderResult hatAlone = renderKeysoundsIsolated({hat}, options);
    ASSERT_TRUE(hatAlone.isComplete);
    EXPECT_EQ(capped.keysounds[1].samples, hatAlone.keysounds[0].samples);
    EXPECT_EQ(free.keysounds[1].samples, hatAlone.keysounds[0].samples);
    const std::vector<float>& samples = hatAlone.keysounds[0].samples;
    EXPECT_EQ(firstFrameAbove(samples, 1e-4f), static_cast<size_t>(kKeysoundLeadFrames));
    EXPECT_FALSE(hatAlone.keysounds[0].isTailCapped);
}

// Workers that change instrument from one keysound to the next load and drop the same samples
// at the same time; each keysound is still the one a single worker plays, sample for sample.
// Samples freed under a worker's feet showed here as differing keysounds or a crash.
TEST(IsolatedRender, ManyWorkersChangingInstrumentsPlayWhatOneWorkerPlays) {
    SORIVANTA_REQUIRE_RENDER();
    const RenderInstrument instruments[] = {{0, false}, {48, false}, {33, false},
                                            {0, true},  {73, false}, {25, false}};
    std::vector<KeysoundJob> jobs;
    for (int i = 0; i < 48; ++i) {
        KeysoundJob job;
        job.instrument = instruments[i % 6];
        job.pitch = static_cast<uint8_t>(40 + i * 7 % 40);
        job.noteSeconds = 0.05 + 0.01 * (i % 5);
        jobs.push_back(job);
    }
    IsolatedRenderOptions options = isolatedOptions(1);
    options.tailCapSeconds = 0.5;
    const IsolatedRenderResult one = renderKeysoundsIsolated(jobs, options);
    ASSERT_TRUE(one.isComplete) << one.message;
    options.workerCount = kMaxRenderWorkers;
    for (int round = 0; round < 5; ++round) {
        const IsolatedRenderResult many = renderKeysoundsIsolated(jobs, options);
        ASSERT_TRUE(many.isComplete) << many.message;
        EXPECT_EQ(many.workersUsed, kMaxRenderWorkers);
        for (size_t i = 0; i < jobs.size(); ++i)
            EXPECT_EQ(many.keysounds[i].samples, one.keysounds[i].samples)
                << "round " << round << ", keysound " << i;
    }
}

// A worker's synthesiser plays keysound after keysound with a reset between: whatever it played
// before (a cymbal cut at the cap while it rings, a pad, another kit's pans), the files written
// are the same bytes on one worker, two, four or every CPU.
TEST(IsolatedRender, EveryWorkerCountWritesTheSameBytes) {
    SORIVANTA_REQUIRE_RENDER();
    const RenderInstrument instruments[] = {{0, true}, {89, false}, {0, false}, {25, true}, {48, false}};
    const uint8_t pitches[] = {49, 64, 60, 38, 55, 57, 71, 42, 36, 67};
    std::vector<KeysoundJob> jobs;
    for (int i = 0; i < 40; ++i) {
        KeysoundJob job;
        job.instrument = instruments[i % 5];
        job.pitch = pitches[i % 10];
        job.velocity = static_cast<uint8_t>(60 + i * 13 % 67);
        job.noteSeconds = 0.05 + 0.03 * (i % 4);
        job.levels.volume = static_cast<uint8_t>(70 + i % 3 * 25);
        jobs.push_back(job);
    }
    TempDir dir("isolated 线程数");
    std::vector<std::vector<std::string>> bytes;
    for (const int32_t workers : {1, 2, 4, 0}) {
        IsolatedRenderOptions options = isolatedOptions(workers);
        options.tailCapSeconds = 0.3;
        const IsolatedRenderResult rendered = renderKeysoundsIsolated(jobs, options);
        ASSERT_TRUE(rendered.isComplete) << rendered.message;
        const auto folder = dir.path() / std::to_string(workers);
        std::filesystem::create_directory(folder);
        std::vector<std::filesystem::path> paths;
        for (size_t i = 0; i < jobs.size(); ++i) paths.push_back(folder / (std::to_string(i) + ".wav"));
        ASSERT_TRUE(writeFinishedKeysounds(rendered.keysounds, paths, 2.0, workers).isComplete);
        bytes.emplace_back();
        for (const auto& path : paths) bytes.back().push_back(readText(path));
    }
    for (size_t run = 1; run < bytes.size(); ++run)
        for (size_t i = 0; i < jobs.size(); ++i)
            EXPECT_EQ(bytes[run][i], bytes[0][i]) << "run " << run << ", keysound " << i;
}

// The fluidsynth program playing the MIDI file as the render's settings do (rate, gain), with its
// reverb and chorus or without; an empty recording when it fails.
Recording playedByFluidsynthProgram(const std::filesystem::path& folder, const Bytes& file, bool hasEffects) {
    const auto midi = folder / "played.mid";
    writeFile(midi, file);
    const auto wav = folder / "played.wav";
    const char* effects = hasEffects ? "-R 1 -C 1" : "-R 0 -C 0";
    const std::string command = std::string("fluidsynth -ni -q ") + effects + " -r 44100 -g 0.7 -F '" +
                                wav.string() + "' '" + std::string(SORIVANTA_TEST_SOUNDFONT) + "' '" +
                                midi.string() + "' >/dev/null 2>&1";
    if (std::system(command.c_str()) != 0) return {};
    return readRecording(wav);
}

// Normalised correlation of two stereo sounds over frames, each from its own onset.
double correlationFrom(const std::vector<float>& a, size_t onsetA, const std::vector<float>& b, size_t onsetB,
                       size_t frames) {
    double cross = 0, energyA = 0, energyB = 0;
    for (size_t f = 0; f < frames && (onsetA + f) * 2 + 1 < a.size() && (onsetB + f) * 2 + 1 < b.size(); ++f)
        for (size_t c = 0; c < 2; ++c) {
            const double x = a[(onsetA + f) * 2 + c];
            const double y = b[(onsetB + f) * 2 + c];
            cross += x * y;
            energyA += x * x;
            energyB += y * y;
        }
    return energyA > 0 && energyB > 0 ? cross / std::sqrt(energyA * energyB) : 0;
}

// A keysound whose channel sends to the reverb rings on in it as the fluidsynth program plays that
// note alone from a MIDI file, its effects on: the same attack, the same tail, louder than the dry
// keysound's.
TEST(IsolatedRender, AReverbSendGivesTheTailTheFluidsynthProgramPlays) {
    SORIVANTA_REQUIRE_RENDER();
    if (std::system("fluidsynth --version >/dev/null 2>&1") != 0) GTEST_SKIP() << "no fluidsynth program";
    TempDir dir("isolated 混响");
    // 120 BPM at 480 a quarter note: the note lasts half a second, the file four more.
    TrackBuilder track;
    track.tempo(0, 500000).raw({0x00, 0xB0, 91, 100, 0x00, 0xB0, 93, 0}).noteOn(0, 60, 100).noteOff(480, 60);
    track.raw({0x83, 0x60, 0xB0, 7, 100}).raw({0x83, 0x60, 0xB0, 7, 100}).raw({0x83, 0x60, 0xB0, 7, 100});
    track.raw({0x83, 0x60, 0xB0, 7, 100}).end(0);
    const Recording program = playedByFluidsynthProgram(dir.path(), midiFile({track}, 480), true);
    ASSERT_FALSE(program.samples.empty());

    KeysoundJob job;
    job.pitch = 60;
    job.velocity = 100;
    job.noteSeconds = 0.5;
    job.levels.reverbSend = 100;
    IsolatedRenderOptions options = isolatedOptions(1);
    options.hasEffects = true;
    const IsolatedRenderResult wet = renderKeysoundsIsolated({job}, options);
    options.hasEffects = false;
    const IsolatedRenderResult dry = renderKeysoundsIsolated({job}, options);
    ASSERT_TRUE(wet.isComplete && dry.isComplete) << wet.message << dry.message;
    const std::vector<float>& ours = wet.keysounds[0].samples;

    const size_t ourOnset = firstFrameAbove(ours, 1e-3f);
    const size_t theirOnset = firstFrameAbove(program.samples, 1e-3f);
    ASSERT_LT(theirOnset, program.samples.size() / 2);
    // Energy from the note-off on, over stretches of the tail: within 1 dB of the program's.
    auto energy = [](const std::vector<float>& stereo, size_t onset, double from, double to) {
        double sum = 0;
        for (auto f = onset + static_cast<size_t>(from * 44100); f < onset + static_cast<size_t>(to * 44100);
             ++f)
            if (f * 2 + 1 < stereo.size())
                sum += double{stereo[f * 2]} * stereo[f * 2] + double{stereo[f * 2 + 1]} * stereo[f * 2 + 1];
        return sum;
    };
    // From the note-off on, the stretches where the tail stands above -80 dBFS: within 1 dB of the
    // program's; in the last, where the reverb carries the sound, the dry keysound falls short.
    for (const auto& [from, to] : {std::pair{0.0, 0.5}, {0.5, 0.8}, {0.8, 1.1}}) {
        const double theirs = energy(program.samples, theirOnset, from, to);
        EXPECT_NEAR(10 * std::log10(energy(ours, ourOnset, from, to) / theirs), 0.0, 1.0)
            << from << " s to " << to << " s after the attack";
        if (from >= 0.8) {
            const double dryEnergy =
                energy(dry.keysounds[0].samples, firstFrameAbove(dry.keysounds[0].samples, 1e-3f), from, to);
            EXPECT_LT(10 * std::log10(dryEnergy / theirs), -3.0) << from << " s to " << to << " s, dry";
        }
    }
    EXPECT_GT(correlationFrom(ours, ourOnset, program.samples, theirOnset, ours.size()), 0.99);
}

// Energy of stereo sound from seconds from to to after frame onset.
double energyAfter(const std::vector<float>& stereo, size_t onset, double from, double to) {
    double sum = 0;
    for (auto f = onset + static_cast<size_t>(from * 44100); f < onset + static_cast<size_t>(to * 44100); ++f)
        if (f * 2 + 1 < stereo.size())
            sum += double{stereo[f * 2]} * stereo[f * 2] + double{stereo[f * 2 + 1]} * stereo[f * 2 + 1];
    return sum;
}

struct ChannelFromElsewhere {
    const char* label;
    int32_t setterTrack;        // 1: the conductor, 3: a track after the notes
    std::vector<uint8_t> send;  // the controller changes that track makes on the notes' channel
};

class StraightChannel : public ::testing::TestWithParam<ChannelFromElsewhere> {};

// A track played straight through takes its channel's controllers from every track of the file,
// as the fluidsynth program playing the whole file (effects on) does: the note and its tail hold
// the same energy, within 1 dB.
TEST_P(StraightChannel, TakesTheChannelsControllersFromEveryTrack) {
    SORIVANTA_REQUIRE_RENDER();
    if (std::system("fluidsynth --version >/dev/null 2>&1") != 0) GTEST_SKIP() << "no fluidsynth program";
    const ChannelFromElsewhere& c = GetParam();
    TempDir dir("straight 声道");
    // 120 BPM at 480 a quarter note: the note lasts half a second; channel 16, which nothing plays,
    // keeps the file going four more.
    TrackBuilder conductor;
    conductor.tempo(0, 500000);
    TrackBuilder notes;
    notes.noteOn(0, 60, 100).noteOff(480, 60);
    TrackBuilder later;
    (c.setterTrack == 1 ? conductor : later).raw(c.send);
    for (int step = 0; step < 4; ++step) conductor.raw({0x83, 0x60, 0xBF, 7, 100});
    conductor.end(0);
    notes.end(0);
    later.end(0);
    const Bytes file = midiFile({conductor, notes, later}, 480);
    const Recording program = playedByFluidsynthProgram(dir.path(), file, true);
    ASSERT_FALSE(program.samples.empty());

    IsolatedRenderOptions options = isolatedOptions(1);
    options.hasEffects = true;
    const StraightRenderResult straight = renderTrackStraight(readTrackPerformance(file, 2), RenderInstrument{}, options);
    ASSERT_TRUE(straight.isComplete) << straight.message;
    const size_t ourOnset = firstFrameAbove(straight.samples, 1e-3f);
    const size_t theirOnset = firstFrameAbove(program.samples, 1e-3f);
    ASSERT_LT(ourOnset, straight.samples.size() / 2);
    ASSERT_LT(theirOnset, program.samples.size() / 2);
    for (const auto& [from, to] : {std::pair{0.0, 0.5}, {0.5, 0.8}, {0.8, 1.1}}) {
        EXPECT_NEAR(10 * std::log10(energyAfter(straight.samples, ourOnset, from, to) /
                                    energyAfter(program.samples, theirOnset, from, to)),
                    0.0, 1.0)
            << from << " s to " << to << " s after the attack";
    }
}

INSTANTIATE_TEST_SUITE_P(
    Sends, StraightChannel,
    ::testing::Values(ChannelFromElsewhere{"ReverbFromTheConductor", 1, {0x00, 0xB0, 91, 127}},
                      ChannelFromElsewhere{
                          "ChorusAndReverbFromALaterTrack", 3, {0x00, 0xB0, 91, 90, 0x00, 0xB0, 93, 127}},
                      ChannelFromElsewhere{"VolumeFromALaterTrack", 3, {0x00, 0xB0, 7, 40}}),
    [](const auto& param) { return std::string(param.param.label); });

// First frame at or after from whose level passes the threshold.
size_t onsetAfter(const std::vector<float>& stereo, size_t from, float threshold = 1e-3f) {
    size_t f = from;
    while (f < stereo.size() / 2 && std::max(std::abs(stereo[f * 2]), std::abs(stereo[f * 2 + 1])) < threshold) ++f;
    return f;
}

// A track played straight through on its own instruments takes each note's program where the
// note starts: a change inside the track, and a program another track sets on a channel. Each note
// plays the waveform the fluidsynth program plays for the whole file; one instrument for the
// whole track (the control) does not.
TEST(StraightRender, PlaysEachNoteOnTheProgramItsChannelHoldsThere) {
    SORIVANTA_REQUIRE_RENDER();
    if (std::system("fluidsynth --version >/dev/null 2>&1") != 0) GTEST_SKIP() << "no fluidsynth program";
    TempDir dir("straight 音色");
    // 120 BPM at 480 a quarter note: notes start at 0, 1 and 2 seconds, half a second each.
    TrackBuilder conductor;
    conductor.tempo(0, 500000).program(0, 40, 1);  // violin on channel 2, set by the conductor
    for (int step = 0; step < 8; ++step) conductor.raw({0x83, 0x60, 0xBF, 7, 100});
    conductor.end(0);
    TrackBuilder notes;
    notes.program(0, 0).noteOn(0, 60, 100).noteOff(480, 60);
    notes.program(480, 73).noteOn(0, 60, 100).noteOff(480, 60);  // flute from the second note
    notes.noteOn(480, 60, 100, 1).noteOff(480, 60, 64, 1).end(0);
    const Bytes file = midiFile({conductor, notes}, 480);
    const Recording program = playedByFluidsynthProgram(dir.path(), file, false);
    ASSERT_FALSE(program.samples.empty());

    const IsolatedRenderOptions options = isolatedOptions(1);
    const StraightRenderResult own = renderTrackStraight(readTrackPerformance(file, 2), std::nullopt, options);
    ASSERT_TRUE(own.isComplete) << own.message;
    const StraightRenderResult piano = renderTrackStraight(readTrackPerformance(file, 2), RenderInstrument{}, options);
    ASSERT_TRUE(piano.isComplete) << piano.message;
    const size_t window = kRenderSampleRate * 3 / 10;
    for (const int second : {0, 1, 2}) {
        const size_t from = static_cast<size_t>(second) * kRenderSampleRate - (second > 0 ? 2000 : 0);
        const size_t theirs = onsetAfter(program.samples, from);
        const size_t ours = onsetAfter(own.samples, from);
        EXPECT_GT(correlationFrom(own.samples, ours, program.samples, theirs, window), 0.95) << "note " << second;
        const double control =
            correlationFrom(piano.samples, onsetAfter(piano.samples, from), program.samples, theirs, window);
        if (second > 0) {
            EXPECT_LT(control, 0.5) << "note " << second << " on one piano";
        }
    }
}

TEST(IsolatedRender, FinishingScalesEndsInSilenceAndFades) {
    RenderedKeysound keysound;
    // The lead, a loud stretch of 100 ms, then a decay far below -60 dBFS.
    keysound.samples.assign(kKeysoundLeadFrames * 2, 0.0f);
    for (int f = 0; f < 4410; ++f) keysound.samples.insert(keysound.samples.end(), {0.25f, -0.25f});
    for (int f = 0; f < 44100; ++f) {
        const auto level = static_cast<float>(0.25 * std::exp(-f / 2000.0));
        keysound.samples.insert(keysound.samples.end(), {level, level});
    }
    const std::vector<float> finished = finishKeysound(keysound, 2.0);
    const size_t frames = finished.size() / 2;
    EXPECT_FLOAT_EQ(finished[kKeysoundLeadFrames * 2], 0.5f);  // the gain applies throughout
    // It ends where the doubled decay falls below -60 dBFS: 0.5 exp(-f/2000) = 0.001.
    const auto silentAt = static_cast<size_t>(kKeysoundLeadFrames + 4410 + 2000 * std::log(500.0));
    EXPECT_NEAR(static_cast<double>(frames), static_cast<double>(silentAt), 2.0);
    EXPECT_FLOAT_EQ(finished[(frames - 1) * 2], 0.0f);                 // the fade reaches zero
    EXPECT_LT(peakBetween(finished, frames - 441, frames), 0.00316f);  // last 10 ms below -50 dBFS
    // A keysound that never sounds still gives a playable file.
    EXPECT_EQ(finishKeysound(RenderedKeysound{}, 1.0).size(),
              static_cast<size_t>(kKeysoundLeadFrames + 1) * 2);
}

TEST(IsolatedRender, WritesACanonical16BitStereoWav) {
    TempDir dir("isolated 写出");
    std::string message;
    ASSERT_TRUE(writeStereoWav(dir.path() / "两帧.wav", {0.5f, -0.5f, 1.5f, -1.0f}, message)) << message;
    const std::string bytes = readText(dir.path() / "两帧.wav");
    const std::string header(
        "RIFF\x2c\0\0\0WAVEfmt \x10\0\0\0\x01\0\x02\0\x44\xac\0\0\x10\xb1\x02\0\x04\0\x10\0data\x08\0\0\0",
        44);
    EXPECT_EQ(bytes.substr(0, 44), header);
    // Rounded to the nearest step of 1/32767, clamped to full scale.
    EXPECT_EQ(bytes.substr(44), std::string("\x00\x40\x00\xc0\xff\x7f\x01\x80", 8));
    EXPECT_FALSE(writeStereoWav(dir.path() / "没有" / "a.wav", {0.0f, 0.0f}, message));
    EXPECT_NE(message.find("没有"), std::string::npos) << message;
}

TEST(IsolatedRender, WritingStopsAtAFileThatCannotBeWrittenAndKeepsWhatWasWritten) {
    TempDir dir("isolated 写出多个");
    const std::vector<RenderedKeysound> keysounds(12);
    std::vector<std::filesystem::path> paths;
    for (int i = 0; i < 12; ++i) paths.push_back(dir.path() / (std::to_string(i) + ".wav"));
    double lastProgress = 0;
    const KeysoundWriteResult whole =
        writeFinishedKeysounds(keysounds, paths, 1.0, 4, [&](double fraction) { lastProgress = fraction; });
    EXPECT_TRUE(whole.isComplete) << whole.message;
    EXPECT_EQ(lastProgress, 1.0);
    EXPECT_EQ(std::count(whole.isWritten.begin(), whole.isWritten.end(), 1), 12);

    paths[5] = dir.path() / "没有的文件夹" / "5.wav";
    const KeysoundWriteResult failed = writeFinishedKeysounds(keysounds, paths, 1.0, 4);
    EXPECT_FALSE(failed.isComplete);
    EXPECT_FALSE(failed.isCancelled);
    EXPECT_NE(failed.message.find("没有的文件夹"), std::string::npos) << failed.message;
    EXPECT_EQ(failed.isWritten[5], 0);
    for (size_t i = 0; i < paths.size(); ++i)
        if (failed.isWritten[i]) {
            EXPECT_TRUE(std::filesystem::exists(paths[i])) << i;
        }

    // A second of sound each, so the writing lasts well past the first look at the cancellation.
    RenderedKeysound loud;
    loud.samples.assign(kRenderSampleRate * 2, 0.5f);
    const KeysoundWriteResult cancelled = writeFinishedKeysounds(
        std::vector(200, loud), std::vector(200, paths[0]), 1.0, 1, {}, [] { return true; });
    EXPECT_TRUE(cancelled.isCancelled);
    EXPECT_EQ(cancelled.message, "渲染已取消");
}

// One check of the SoundFont for both renders: a folder, a pipe, a missing file or one that is no
// SoundFont get the same message from the keysounds rendered alone as from the K-Midi.mid render.
TEST(IsolatedRender, RefusesABadSoundFontWithTheKeysoundMidiRendersMessage) {
    SORIVANTA_REQUIRE_RENDER();
    TempDir dir("isolated 音色库");
    writeFile(dir.path() / "K-Midi.mid", keysoundMidi({{60, 100, 480}}, 96));
    writeFile(dir.path() / "坏.sf2", Bytes{'R', 'I', 'F', 'F', 4, 0, 0, 0, 's', 'f', 'b', 'k'});
    std::filesystem::create_directory(dir.path() / "目录.sf2");
    ASSERT_EQ(mkfifo((dir.path() / "管道.sf2").c_str(), 0600), 0);
    const struct {
        const char* name;
        const char* words;
    } cases[] = {{"目录.sf2", "是一个目录"},
                 {"管道.sf2", "不是普通文件"},
                 {"没有.sf2", "找不到音色库文件"},
                 {"坏.sf2", "无法读取音色库文件"}};
    for (const auto& c : cases) {
        RenderOptions whole;
        whole.soundFontPath = dir.path() / c.name;
        const RenderResult kmidi =
            renderKeysoundMidi(dir.path() / "K-Midi.mid", dir.path() / "K-Midi.wav", whole);
        IsolatedRenderOptions alone = isolatedOptions(1);
        alone.soundFontPath = whole.soundFontPath;
        const IsolatedRenderResult isolated = renderKeysoundsIsolated({KeysoundJob{}}, alone);
        EXPECT_FALSE(kmidi.isComplete || isolated.isComplete) << c.name;
        EXPECT_NE(isolated.message.find(c.words), std::string::npos) << isolated.message;
        EXPECT_EQ(isolated.message, kmidi.message) << c.name;
    }
}

TEST(IsolatedRender, RefusesWhatCannotRender) {
    SORIVANTA_REQUIRE_RENDER();
    IsolatedRenderOptions options = isolatedOptions();
    options.tailCapSeconds = 0;
    EXPECT_FALSE(renderKeysoundsIsolated({KeysoundJob{}}, options).isComplete);
    options = isolatedOptions();
    options.soundFontPath = "没有.sf2";
    const IsolatedRenderResult missing = renderKeysoundsIsolated({KeysoundJob{}}, options);
    EXPECT_FALSE(missing.isComplete);
    EXPECT_NE(missing.message.find("找不到音色库文件"), std::string::npos) << missing.message;
    KeysoundJob bad;
    bad.instrument.program = 128;
    EXPECT_FALSE(renderKeysoundsIsolated({bad}, isolatedOptions()).isComplete);
    KeysoundJob endless;
    endless.noteSeconds = kMaxKeysoundNoteSeconds + 1;
    const IsolatedRenderResult tooLong = renderKeysoundsIsolated({endless}, isolatedOptions());
    EXPECT_FALSE(tooLong.isComplete);
    EXPECT_NE(tooLong.message.find("超过单独渲染的上限 600 秒"), std::string::npos) << tooLong.message;
    int32_t polls = 0;
    options = isolatedOptions(1);
    options.isCancelled = [&] { return ++polls > 0; };
    const IsolatedRenderResult cancelled = renderKeysoundsIsolated(std::vector<KeysoundJob>(200), options);
    EXPECT_TRUE(cancelled.isCancelled);
    EXPECT_TRUE(cancelled.keysounds.empty());
}

}  // namespace
