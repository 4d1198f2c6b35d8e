// sorivanta-cli batch: every MIDI file of a folder the one-step way, each song into a folder of
// its own, songs side by side within one budget of threads; a song finished before is skipped.

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <map>
#include <memory>
#include <mutex>
#include <sstream>

#include "app/cli/CliCommon.h"
#include "app/cli/ConvertRun.h"
#include "chart/KeysoundFiles.h"
#include "chart/StartSequence.h"
#include "keysound/KeysoundMidi.h"
#include "midi/FileIo.h"
#include "midi/FolderLock.h"
#include "platform/CpuCount.h"
#include "platform/Terminal.h"
#include "platform/WorkerPool.h"

namespace sorivanta::cli {

namespace {

namespace fs = std::filesystem;

// The mark a finished song leaves in its folder, written after its last file.
constexpr const char* kFinishedMarkName = ".sorivanta-batch.json";
// A mark is a few hundred bytes and a list of names; anything much larger is no mark of ours.
constexpr std::uintmax_t kLargestMarkBytes = 16u << 20;

struct BatchOptions {
    std::string folder;
    std::string outputFolder;
    std::optional<int32_t> track;
    int32_t jobs = 0;
    bool isJson = false;
    ConvertOptions convert;
    // The conversion's settings as the parser holds them; a song is skipped only under the same.
    std::string settingsText;
};

enum class SongResult { Waiting, Converted, Skipped, Failed, Stopped };

// One MIDI file of the folder and what became of it.
struct BatchSong {
    fs::path midiPath;
    std::string name;  // the path below the folder, with "/", as the table shows it
    fs::path folder;   // its own folder under --out
    uintmax_t midiBytes = 0;
    int64_t midiTime = 0;  // the MIDI file's last write, in the file system's clock
    SongResult result = SongResult::Waiting;
    int32_t track = 0;
    int32_t notes = 0;
    int32_t keysounds = 0;
    double audioSeconds = 0;
    double elapsedSeconds = 0;
    int32_t checkFaults = 0;
    std::string reason;  // why it failed or stopped, one line or more
    // While it runs: its step and how far the step is.
    std::string stepLabel;
    double stepFraction = 0;
};

// "a.mid", "x/b.MIDI", whatever the letter case.
bool isMidiFileName(const fs::path& path) {
    const std::string extension = lowerExtension(path);
    return extension == ".mid" || extension == ".midi";
}

std::string lowerAscii(std::string text) {
    for (char& c : text)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return text;
}

// The MIDI files below folder, in the order of their paths. The output folder is not searched
// when it lies inside, and a K-Midi.mid is a keysound list, no song.
std::vector<fs::path> findMidiFiles(const fs::path& folder, const fs::path& outputFolder) {
    std::vector<fs::path> found;
    std::error_code error;
    fs::recursive_directory_iterator it(folder, fs::directory_options::skip_permission_denied, error);
    for (const fs::recursive_directory_iterator end; !error && it != end; it.increment(error)) {
        std::error_code ignored;
        if (it->is_directory(ignored)) {
            if (fs::equivalent(it->path(), outputFolder, ignored)) it.disable_recursion_pending();
            continue;
        }
        if (!it->is_regular_file(ignored) || !isMidiFileName(it->path())) continue;
        if (lowerAscii(pathToUtf8(it->path().filename())) == lowerAscii(kKeysoundMidiName)) continue;
        found.push_back(it->path());
    }
    std::sort(found.begin(), found.end());
    return found;
}

// Each song's folder: its path below the folder without the extension ("x/b.mid" into OUT/x/b);
// when two would meet (b.mid and b.midi, or names that differ only in letter case) the later
// one keeps its extension after a dash, "b-midi", then a number.
void nameSongFolders(std::vector<BatchSong>& songs, const fs::path& folder, const fs::path& outputFolder) {
    std::map<std::string, int> taken;
    for (BatchSong& song : songs) {
        const fs::path relative = song.midiPath.lexically_relative(folder);
        song.name = pathToUtf8(relative);
#ifdef _WIN32
        std::replace(song.name.begin(), song.name.end(), '\\', '/');
#endif
        const fs::path parent = outputFolder / relative.parent_path();
        const std::string stem = pathToUtf8(relative.stem());
        std::string extension = pathToUtf8(relative.extension());
        if (!extension.empty()) extension.erase(0, 1);
        std::string candidate = stem;
        for (int n = 1; taken.count(lowerAscii(pathToUtf8(parent / pathFromUtf8(candidate)))) > 0; ++n)
            candidate = stem + "-" + extension + (n > 1 ? "-" + std::to_string(n) : "");
        taken[lowerAscii(pathToUtf8(parent / pathFromUtf8(candidate)))] = 1;
        song.folder = parent / pathFromUtf8(candidate);
    }
}

// What the mark of a finished song says about the song.
nlohmann::json finishedMark(const BatchOptions& options, const BatchSong& song,
                            const std::vector<std::string>& files) {
    return {{"midi", song.name},
            {"midi_bytes", song.midiBytes},
            {"midi_time", song.midiTime},
            {"settings", options.settingsText},
            {"track", song.track},
            {"notes", song.notes},
            {"keysounds", song.keysounds},
            {"audio_seconds", song.audioSeconds},
            {"files", files}};
}

// A song is finished when its folder holds the mark of a run on the same MIDI file (its size and
// last write as they are now) with the same settings, and every file the mark lists is there.
// Then the song takes the mark's figures.
bool isFinished(const BatchOptions& options, BatchSong& song) {
    const fs::path markPath = song.folder / kFinishedMarkName;
    std::error_code error;
    const uintmax_t size = fs::file_size(markPath, error);
    if (error || size > kLargestMarkBytes) return false;
    std::ifstream in(markPath, std::ios::binary);
    const nlohmann::json mark = nlohmann::json::parse(in, nullptr, false);
    if (!mark.is_object() || mark.value("midi", "") != song.name ||
        mark.value("midi_bytes", uintmax_t{0}) != song.midiBytes ||
        mark.value("midi_time", int64_t{0}) != song.midiTime ||
        mark.value("settings", "") != options.settingsText || !mark.contains("files") ||
        !mark["files"].is_array())
        return false;
    for (const nlohmann::json& file : mark["files"]) {
        if (!file.is_string() ||
            !fs::is_regular_file(song.folder / pathFromUtf8(file.get<std::string>()), error))
            return false;
    }
    song.track = mark.value("track", 0);
    song.notes = mark.value("notes", 0);
    song.keysounds = mark.value("keysounds", 0);
    song.audioSeconds = mark.value("audio_seconds", 0.0);
    return true;
}

// The files the run left for players: the charts (BMS and bmson), K-Midi.mid, the keysounds and
// the preview.
std::vector<std::string> filesOf(const ConvertRun& run) {
    std::vector<std::string> files = run.state.chartNames;
    if (files.empty()) files.push_back(run.state.BmsName);
    for (const std::string& name : run.state.bmsonNames) {
        if (std::find(files.begin(), files.end(), name) == files.end()) files.push_back(name);
    }
    files.emplace_back(kKeysoundMidiName);
    if (const auto& rendered = run.keysounds.rendered) {
        for (const std::string& name : rendered->oggFiles) files.push_back(name);
        for (const std::string& name : rendered->cutFiles) {
            if (std::find(rendered->removedFiles.begin(), rendered->removedFiles.end(), name) ==
                rendered->removedFiles.end())
                files.push_back(name);
        }
        if (!rendered->previewFile.empty()) files.push_back(rendered->previewFile);
    }
    return files;
}

int32_t checkFaultsOf(const ChartChecks& checks) {
    auto count = static_cast<int32_t>(checks.checked ? checks.checked->faults.size() : 0);
    for (const auto& ladder : checks.ladderChecks) count += static_cast<int32_t>(ladder.second.faults.size());
    return count;
}

// What every song's run shows: its step, for the progress line.
class Board;

class SongOps : public ConvertRunOps {
  public:
    SongOps(Board& board, BatchSong& song) : m_board(board), m_song(song) {}
    void show(const std::string& label, double fraction) override;

  private:
    Board& m_board;
    BatchSong& m_song;
};

// The songs and the one progress line, drawn on stdout when it is a terminal.
class Board {
  public:
    explicit Board(std::vector<BatchSong>& songs)
        : m_songs(songs), m_isTerminal(isTerminal(stdout)) {}

    std::mutex& mutex() { return m_mutex; }

    // The line: the share done of the songs to convert, how many are done, and the ones running.
    void draw() {
        if (!m_isTerminal) return;
        std::string line;
        {
            std::lock_guard lock(m_mutex);
            double done = 0;
            int32_t total = 0;
            int32_t finished = 0;
            int32_t failed = 0;
            std::vector<const BatchSong*> running;
            for (const BatchSong& song : m_songs) {
                if (song.result == SongResult::Skipped) continue;
                ++total;
                if (song.result == SongResult::Waiting) {
                    if (!song.stepLabel.empty()) {
                        done += stepShare(song.stepLabel, song.stepFraction);
                        running.push_back(&song);
                    }
                    continue;
                }
                done += 1;
                ++finished;
                if (song.result == SongResult::Failed) ++failed;
            }
            const double fraction = total > 0 ? done / total : 1.0;
            constexpr int kWidth = 20;
            const int filled = static_cast<int>(fraction * kWidth);
            char head[160];
            std::snprintf(head, sizeof head, "批量转换 [%s%s] %3d%%  %d/%d 首",
                          std::string(filled, '#').c_str(), std::string(kWidth - filled, ' ').c_str(),
                          static_cast<int>(fraction * 100), finished, total);
            line = head;
            if (failed > 0) line += "（失败 " + std::to_string(failed) + "）";
            if (!running.empty()) {
                line += "  正在转换：" + shortName(running.front()->name) + " " + running.front()->stepLabel;
                if (running.size() > 1) line += " 等 " + std::to_string(running.size()) + " 首";
            }
        }
        if (line == m_line) return;
        const size_t width = displayWidth(line);
        std::fputs(("\r" + line + std::string(m_width > width ? m_width - width : 0, ' ')).c_str(), stdout);
        std::fflush(stdout);
        m_line = line;
        m_width = width;
    }

    // Clears the line before the summary.
    void clear() {
        if (!m_isTerminal || m_width == 0) return;
        std::fputs(("\r" + std::string(m_width, ' ') + "\r").c_str(), stdout);
        std::fflush(stdout);
        m_width = 0;
        m_line.clear();
    }

  private:
    // A running song's share of its whole run: the conversion a tenth, the render most, the
    // cut and the encoding the rest.
    static double stepShare(const std::string& label, double fraction) {
        if (label == "转换") return 0.1 * fraction;
        if (label == "渲染") return 0.1 + 0.65 * fraction;
        if (label == "切割") return 0.75 + 0.05 * fraction;
        return 0.8 + 0.2 * fraction;
    }
    // Terminal columns of UTF-8 text: two for East Asian wide characters, one for the rest.
    static size_t displayWidth(const std::string& text) {
        size_t width = 0;
        for (size_t i = 0; i < text.size(); ++i) {
            const auto c = static_cast<unsigned char>(text[i]);
            if ((c & 0xC0) == 0x80) continue;
            width += c >= 0xE1 ? 2 : 1;
        }
        return width;
    }
    // At most 24 characters of a song's name, its end kept, where the file name is.
    static std::string shortName(const std::string& name) {
        std::vector<size_t> starts;
        for (size_t i = 0; i < name.size(); ++i)
            if ((static_cast<unsigned char>(name[i]) & 0xC0) != 0x80) starts.push_back(i);
        constexpr size_t kLongest = 24;
        if (starts.size() <= kLongest) return terminalCellText({name}, 0);
        return "…" + terminalCellText({name.substr(starts[starts.size() - kLongest + 1])}, 0);
    }

    std::vector<BatchSong>& m_songs;
    std::mutex m_mutex;
    bool m_isTerminal;
    std::string m_line;
    size_t m_width = 0;
};

void SongOps::show(const std::string& label, double fraction) {
    std::lock_guard lock(m_board.mutex());
    m_song.stepLabel = label;
    m_song.stepFraction = fraction;
}

// One song the one-step way into its folder, its mark written once everything else is.
void convertSong(const BatchOptions& options, const std::optional<RenderInstrument>& instrument,
                 int32_t workers, Board& board, BatchSong& song) {
    const auto started = std::chrono::steady_clock::now();
    ConvertOptions convert = options.convert;
    convert.midiPath = pathToUtf8(song.midiPath);
    convert.outputFolder = pathToUtf8(song.folder);
    convert.jobs = workers;
    convert.shouldChooseTrack = !options.track.has_value();
    convert.track = options.track.value_or(0);
    std::ostringstream err;
    SongOps ops(board, song);
    ConvertRun run;
    std::error_code ignored;
    // A mark left from an earlier run says nothing once this one has begun.
    fs::remove(song.folder / kFinishedMarkName, ignored);
    int exitCode = 1;
    try {
        exitCode = runConversion(convert, instrument, ops, err, run);
    } catch (const fs::filesystem_error& error) {
        err << "无法访问 " << pathToUtf8(error.path1()) << "：" << describeError(error.code()) << '\n';
    } catch (const std::bad_alloc&) {
        err << kOutOfMemoryMessage << '\n';
    }
    SongResult result = exitCode == 0 ? SongResult::Converted : SongResult::Failed;
    if (stopSignal() != 0 && exitCode != 0) result = SongResult::Stopped;
    // A folder the check finds faults in is no song to play, as convert --render says with exit 1.
    const int32_t faults = exitCode == 0 ? checkFaultsOf(run.checks) : 0;
    if (result == SongResult::Converted && checkedExitCode(run.checks, true) != 0) {
        result = SongResult::Failed;
        err << "写出的谱面检查没有通过（" << faults << " 处问题），见 sorivanta-cli check "
            << pathToUtf8(run.checks.chartPath) << '\n';
    }
    std::lock_guard lock(board.mutex());
    song.track = run.track;
    song.notes = run.trackNotes;
    song.keysounds = static_cast<int32_t>(run.state.KeysoundTable.size());
    if (run.keysounds.rendered) song.audioSeconds = run.keysounds.rendered->audioSeconds;
    song.checkFaults = faults;
    song.elapsedSeconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    if (result == SongResult::Converted) {
        const std::string mark = finishedMark(options, song, filesOf(run)).dump(2) + "\n";
        std::error_code error;
        if (!writeFileAtomically(song.folder / kFinishedMarkName, mark, error)) {
            result = SongResult::Failed;
            err << "无法写入 " << pathToUtf8(song.folder / kFinishedMarkName) << "：" << describeError(error)
                << '\n';
        }
    }
    song.reason = err.str();
    while (!song.reason.empty() && song.reason.back() == '\n') song.reason.pop_back();
    song.result = result;
    song.stepLabel.clear();
}

const char* resultText(SongResult result) {
    switch (result) {
        case SongResult::Converted:
            return "已转换";
        case SongResult::Skipped:
            return "已跳过";
        case SongResult::Failed:
            return "失败";
        case SongResult::Stopped:
            return "已停止";
        case SongResult::Waiting:
            break;
    }
    return "未开始";
}

const char* resultName(SongResult result) {
    switch (result) {
        case SongResult::Converted:
            return "converted";
        case SongResult::Skipped:
            return "skipped";
        case SongResult::Failed:
            return "failed";
        case SongResult::Stopped:
            return "stopped";
        case SongResult::Waiting:
            break;
    }
    return "not_started";
}

// How the threads are shared out: songs side by side, and the render workers of each.
struct JobPlan {
    int32_t jobs = 1;
    int32_t songsAtOnce = 1;
    int32_t workersPerSong = 1;
    int32_t songsWithOneMore = 0;  // the threads left over: one more worker for this many songs

    // The render workers of the songs converted by the slot-th of the songs side by side.
    int32_t workersOfSlot(int32_t slot) const { return workersPerSong + (slot < songsWithOneMore ? 1 : 0); }
};

// As many songs at once as there are threads (a song's conversion runs on one), the threads left
// over shared among their renders, so the workers of the songs side by side add up to the budget.
JobPlan planJobs(int32_t jobs, size_t songsToConvert) {
    JobPlan plan;
    plan.jobs = jobs > 0 ? jobs : availableCpuCount();
    plan.songsAtOnce = workerCountFor(plan.jobs, songsToConvert, plan.jobs);
    plan.workersPerSong = std::max(1, plan.jobs / plan.songsAtOnce);
    plan.songsWithOneMore = plan.jobs > plan.songsAtOnce ? plan.jobs % plan.songsAtOnce : 0;
    return plan;
}

std::string secondsText(double seconds) {
    char text[32];
    std::snprintf(text, sizeof text, "%.1f", seconds);
    return text;
}

// The first line of a reason, for the table.
std::string firstLine(const std::string& text) {
    return text.substr(0, text.find('\n'));
}

struct Tally {
    int32_t converted = 0;
    int32_t skipped = 0;
    int32_t failed = 0;
    int32_t stopped = 0;
    int32_t notStarted = 0;
};

Tally tallyOf(const std::vector<BatchSong>& songs) {
    Tally tally;
    for (const BatchSong& song : songs) {
        switch (song.result) {
            case SongResult::Converted:
                ++tally.converted;
                break;
            case SongResult::Skipped:
                ++tally.skipped;
                break;
            case SongResult::Failed:
                ++tally.failed;
                break;
            case SongResult::Stopped:
                ++tally.stopped;
                break;
            case SongResult::Waiting:
                ++tally.notStarted;
                break;
        }
    }
    return tally;
}

void printTable(const std::vector<BatchSong>& songs, const JobPlan& plan, double seconds) {
    std::cout << "歌曲\t结果\t音轨\t音符\tK音\t音频秒数\t用时秒数\t文件夹或原因\n";
    for (const BatchSong& song : songs) {
        const bool hasFigures = song.result == SongResult::Converted || song.result == SongResult::Skipped;
        std::cout << terminalCellText({song.name}, 0) << '\t' << resultText(song.result) << '\t';
        if (hasFigures) {
            std::cout << song.track << '\t' << song.notes << '\t' << song.keysounds << '\t'
                      << secondsText(song.audioSeconds) << '\t';
        } else {
            std::cout << "-\t-\t-\t-\t";
        }
        const bool hasRun = song.result != SongResult::Skipped && song.result != SongResult::Waiting;
        std::cout << (hasRun ? secondsText(song.elapsedSeconds) : "-") << '\t'
                  << terminalCellText({hasFigures ? pathToUtf8(song.folder) : firstLine(song.reason)}, 0)
                  << '\n';
    }
    const Tally tally = tallyOf(songs);
    std::cout << "共 " << songs.size() << " 首：已转换 " << tally.converted << " 首，已跳过 " << tally.skipped
              << " 首，失败 " << tally.failed << " 首";
    if (tally.stopped + tally.notStarted > 0)
        std::cout << "，停止时未完成 " << tally.stopped + tally.notStarted << " 首";
    std::cout << "；" << plan.songsAtOnce << " 首同时转换，每首 " << plan.workersPerSong;
    if (plan.songsWithOneMore > 0) std::cout << " 或 " << plan.workersPerSong + 1;
    std::cout << " 个渲染线程；用时 " << secondsText(seconds) << " 秒\n";
}

nlohmann::json batchJson(const BatchOptions& options, const std::vector<BatchSong>& songs,
                         const JobPlan& plan, double seconds) {
    const Tally tally = tallyOf(songs);
    nlohmann::json out = {{"folder", options.folder},
                          {"out", options.outputFolder},
                          {"jobs", plan.jobs},
                          {"songs_at_once", plan.songsAtOnce},
                          {"workers_per_song", plan.workersPerSong},
                          {"songs_with_one_more_worker", plan.songsWithOneMore},
                          {"converted", tally.converted},
                          {"skipped", tally.skipped},
                          {"failed", tally.failed},
                          {"stopped", tally.stopped},
                          {"not_started", tally.notStarted},
                          {"seconds", seconds}};
    out["songs"] = nlohmann::json::array();
    for (const BatchSong& song : songs) {
        nlohmann::json item = {
            {"midi", song.name}, {"folder", pathToUtf8(song.folder)}, {"result", resultName(song.result)}};
        if (song.result == SongResult::Converted || song.result == SongResult::Skipped) {
            item["track"] = song.track;
            item["notes"] = song.notes;
            item["keysounds"] = song.keysounds;
            item["audio_seconds"] = song.audioSeconds;
        }
        if (song.result != SongResult::Skipped && song.result != SongResult::Waiting)
            item["seconds"] = song.elapsedSeconds;
        if (!song.reason.empty()) item["reason"] = song.reason;
        out["songs"].push_back(std::move(item));
    }
    return out;
}

// The folder the songs come from; its refusal with the exit code.
std::optional<int> refuseFolder(const BatchOptions& options) {
    const fs::path folder = pathFromUtf8(options.folder);
    std::error_code error;
    const fs::file_status status = fs::status(folder, error);
    if (!fs::exists(status)) {
        std::cerr << "无法读取文件夹 " << options.folder << "："
                  << (error ? describeError(error, FileAccess::Read) : std::string("它不存在")) << '\n';
        return 1;
    }
    if (!fs::is_directory(status)) {
        std::cerr << commandLineErrorText("batch",
                                          "参数 FOLDER 须为文件夹：" + options.folder + " 不是文件夹")
                  << '\n';
        return kCommandLineErrorExitCode;
    }
    return std::nullopt;
}

// batch: check the options once, find the songs, skip the finished ones, convert the others
// side by side, report.
int runBatch(const BatchOptions& options) {
    installStopSignals();
    const auto started = std::chrono::steady_clock::now();
    if (const auto refused = refuseFolder(options)) return *refused;
    std::optional<RenderInstrument> instrument;
    ConvertOptions convert = options.convert;
    convert.outputFolder = options.outputFolder;
    if (const auto refused = refuseOptions(convert, instrument)) return *refused;
    // The settings are the same for every song: refused once, before any song.
    if (const Outcome<ConversionRequest> request = readConversionRequest(dialogTextsOf(options.convert));
        !request) {
        std::cerr << refusedSettingText("batch", request.refusal()) << '\n';
        return request.exitCode();
    }
    const fs::path folder = pathFromUtf8(options.folder);
    const fs::path outputFolder = pathFromUtf8(options.outputFolder);
    std::error_code error;
    if (!fs::create_directories(outputFolder, error) && error) {
        std::cerr << "无法创建输出目录 " << options.outputFolder << "：" << describeError(error) << '\n';
        return 1;
    }
    // One batch into one folder at a time.
    FolderLock lock;
    if (const std::string busy = holdOutputFolder(lock, outputFolder); !busy.empty()) {
        std::cerr << busy << '\n';
        return 1;
    }
    std::vector<BatchSong> songs;
    for (const fs::path& path : findMidiFiles(folder, outputFolder)) {
        BatchSong song;
        song.midiPath = path;
        song.midiBytes = fs::file_size(path, error);
        song.midiTime = static_cast<int64_t>(fs::last_write_time(path, error).time_since_epoch().count());
        songs.push_back(std::move(song));
    }
    if (songs.empty()) {
        std::cerr << "文件夹 " << options.folder << " 中没有 MIDI 文件（.mid、.midi）\n";
        return 1;
    }
    nameSongFolders(songs, folder, outputFolder);
    std::vector<BatchSong*> toConvert;
    for (BatchSong& song : songs) {
        if (isFinished(options, song))
            song.result = SongResult::Skipped;
        else
            toConvert.push_back(&song);
    }
    const JobPlan plan = planJobs(options.jobs, toConvert.size());
    // The folders above the songs' own are made here, so that no song's run takes away a folder
    // another song is about to write into.
    for (const BatchSong* song : toConvert) fs::create_directories(song->folder.parent_path(), error);
    Board board(songs);
    if (!toConvert.empty()) {
        WorkerPool pool(toConvert.size());
        std::atomic<int32_t> nextSlot{0};
        pool.run(
            plan.songsAtOnce,
            [&](WorkerPool& workers) {
                // Each of the songs side by side keeps its share of the budget for every song it takes.
                const int32_t renderWorkers = plan.workersOfSlot(nextSlot++);
                for (size_t index = 0; workers.next(index); workers.finished())
                    convertSong(options, instrument, renderWorkers, board, *toConvert[index]);
            },
            [&board](double) { board.draw(); }, [] { return stopSignal() != 0; });
    }
    board.clear();
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    if (options.isJson) {
        printJson(batchJson(options, songs, plan, seconds));
    } else {
        printTable(songs, plan, seconds);
    }
    for (const BatchSong& song : songs) {
        if (song.result == SongResult::Failed)
            std::cerr << "“" << song.name << "” 没有转换：" << song.reason << '\n';
    }
    if (stopSignal() != 0) {
        std::cerr << "收到停止信号，已停止：转换完的歌曲保留，没转换完的歌曲没有留下写了一半的文件\n";
        return stoppedExitCode(stopSignal());
    }
    return tallyOf(songs).failed > 0 ? 1 : 0;
}

}  // namespace

void registerBatchCommand(CLI::App& app, CommandResult& result) {
    auto options = std::make_shared<BatchOptions>();
    options->convert.command = "batch";
    options->convert.isRender = true;
    CLI::App* command =
        app.add_subcommand("batch",
                           "把文件夹（含子文件夹）中的每个 MIDI 文件一步转换成可玩的文件夹（与 convert "
                           "--render 相同），每首歌一个文件夹");
    // The folder, the output folder and how the run is shown or shared out say nothing about a
    // song's files: they stay out of the settings a finished song is compared by.
    command->add_option("FOLDER", options->folder, "存放 MIDI 文件（.mid、.midi）的文件夹")
        ->required()
        ->configurable(false);
    command->add_option("--out", options->outputFolder, "输出目录：每首歌在其中一个文件夹（不存在时创建）")
        ->required()
        ->configurable(false);
    command
        ->add_option("--track", options->track,
                     "每首歌都转换这个音轨（默认：音符最多、不在第 10 通道（鼓）的音轨）")
        ->check(CLI::Range(1, 65535));
    addConversionOptions(*command, options->convert, nullptr);
    command
        ->add_option(
            "--jobs", options->jobs,
            "一共同时用的线程数：几首歌同时转换，每首的渲染线程分这些（默认为本进程可以使用的 CPU 数）")
        ->check(CLI::Range(1, 1024))
        ->configurable(false);
    command->add_flag("--json", options->isJson, "以 JSON 输出每首歌的结果和总计")->configurable(false);
    command->callback([options, command, &result] {
        options->settingsText = command->config_to_str(true, false);
        result.exitCode = runBatch(*options);
    });
}

}  // namespace sorivanta::cli
