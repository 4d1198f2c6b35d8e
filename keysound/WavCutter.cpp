#include "keysound/WavCutter.h"

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdio>
#include <fstream>
#include <mutex>
#include <optional>
#include <system_error>

#include "keysound/WavFormat.h"
#include "midi/FileIo.h"
#include "midi/FolderLock.h"
#include "platform/FileHandle.h"
#include "platform/WorkerPool.h"
#include "song/KeysoundName.h"
#include "song/MeasureGrid.h"

namespace sorivanta {

namespace {

// The last stretch of the lead-in left out of the silence test: synthesisers start notes on
// the boundaries of their processing blocks, a little before the exact time.
constexpr double kLeadInGuardSeconds = 0.005;
// Peak below -60 dBFS counts as silence.
constexpr double kSilencePeak = 0.001;
// Bytes a copy step moves: a stop is seen between steps.
constexpr size_t kCopyBufferBytes = size_t{1} << 20;
// Threads that write keysounds at most: the copies scale to a few, then wait on the file system.
constexpr int32_t kMaxCutWorkers = 4;
// Keysounds a worker may have written ahead of the one put in place next: each holds a file open.
constexpr size_t kAheadPerWorker = 4;
// Largest sound chunk whose RIFF sizes still fit in 32 bits.
constexpr int64_t kMaxRiffBytes = 0xFFFFFFFFll;

double ticksToSecondsWide(const MIDIREAD& state, int64_t ticks) {
    return static_cast<double>(ticks) * state.CurrentTempo / 1000000.0 / state.Division;
}

std::string quoted(const std::filesystem::path& path) {
    return "“" + pathToUtf8(path) + "”";
}

// Tells whether an output name would land on the chosen recording. The canonical paths are
// made once; a target that exists is also compared by identity (hard links, case-insensitive
// file systems).
class SourceGuard {
  public:
    SourceGuard(const std::filesystem::path& source, const std::filesystem::path& folder) : m_source(source) {
        std::error_code error;
        m_canonicalSource = std::filesystem::weakly_canonical(source, error);
        if (error) m_canonicalSource = std::filesystem::absolute(source, error);
        m_canonicalFolder = std::filesystem::weakly_canonical(folder, error);
        if (error) m_canonicalFolder = std::filesystem::absolute(folder, error);
    }

    bool isSource(const std::filesystem::path& name) const {
        const std::filesystem::path target = m_canonicalFolder / name;
        if (target == m_canonicalSource) return true;
        // False, without an error, when nothing is at target.
        std::error_code error;
        return std::filesystem::equivalent(target, m_source, error) && !error;
    }

  private:
    std::filesystem::path m_source;
    std::filesystem::path m_canonicalSource;
    std::filesystem::path m_canonicalFolder;
};

// Two decimals with a point whatever the user's locale (the desktop application sets one).
std::string formatSeconds(double seconds) {
    char text[32];
    const auto result = std::to_chars(text, text + sizeof text, seconds, std::chars_format::fixed, 2);
    return std::string(text, result.ptr);
}

std::string progressText(int32_t count, int32_t done) {
    return "K音总数 " + std::to_string(count) + "个  以切K音 " + std::to_string(done) + "个";
}

// Why the state cannot be cut, or nothing when it can.
std::optional<std::string> stateProblem(const MIDIREAD& state) {
    if (state.KeysoundCount() == 0 || state.CutCount() == 0) {
        return "还没有可切割的K音：请先打开 MIDI 文件并转换一个音轨，再切割渲染好的 WAV。";
    }
    if (state.CutCount() != state.KeysoundCount()) {
        return "K-Midi.mid 中的K音位置（" + std::to_string(state.CutCount()) + "个）与转换得到的K音（" +
               std::to_string(state.KeysoundCount()) + "个）不一致，请重新转换后再切割。";
    }
    if (state.SourceTicksPerMeasure <= 0)
        return "转换结果不完整（缺少原文件的小节长度），请重新转换后再切割。";
    if (state.Division <= 0 || state.CurrentTempo <= 0) {
        return "K-Midi.mid 的速度为 0，无法计算K音在录音中的位置：请在设置中勾选自定义 BPM 后重新转换。";
    }
    return std::nullopt;
}

enum class CutStatus { Written, WriteFailed, ReadFailed, Stopped };

struct CutOutcome {
    CutStatus status = CutStatus::Written;
    std::error_code error;
};

// What the command does with one keysound: cut it, leave it out (the recording ends before its
// note does), or stop there (a cut too long for a WAV file).
enum class CutPlan { Cut, PastEnd, TooLong };

// One keysound of the command: where its bytes lie and, once they are written, the complete file
// that waits to be put in place under the keysound's name.
struct CutJob {
    CutPlan plan = CutPlan::Cut;
    std::filesystem::path target;
    int64_t firstByte = 0;
    int64_t byteCount = 0;
    CutOutcome outcome;
    std::filesystem::path tempPath;  // the temporary name, when the folder takes no unnamed files
    TemporaryFileGuard tempGuard;    // removes the temporary name unless the file was put in place
    // An unnamed file, open until it is named, or the temporary one; declared after the guard so
    // that it is closed before the guard removes it (Windows removes no open file).
    FileHandle file;
    FileHandle previous;  // a hold on the file the cut replaces: a worker frees it later
};

// Puts a complete cut in place under its name. A regular file (or a link) already there is
// removed first: a folder, device or FIFO is refused and stays. An unnamed file is named by a
// link, which never replaces anything; a temporary one is renamed, and not over the old file:
// ext4 writes a file renamed over another out to the disk at once, which made a second cut of
// thousands of keysounds wait on the disk.
void putInPlace(CutJob& job, std::error_code& error) {
    error.clear();
    if (job.tempPath.empty()) {
        // A file the worker found there is removed without trying the link first.
        if (job.previous.isOpen() ||
            (!job.file.linkAs(job.target, error) && error == std::errc::file_exists)) {
            if (!mayReplaceByRename(job.target, error)) return;
            if (!removeFileName(job.target, error) && error != std::errc::no_such_file_or_directory) return;
            job.file.linkAs(job.target, error);
        }
        if (error) return;
        // A write the system reports only at the close takes its name away again.
        if (!job.file.close(error)) {
            std::error_code ignored;
            removeFileName(job.target, ignored);
        }
        return;
    }
    std::error_code status;
    if (std::filesystem::is_regular_file(std::filesystem::symlink_status(job.target, status)))
        removeFileName(job.target, status);
    if (placeFile(job.tempPath, job.target, error)) job.tempGuard.letGo();
}

// One rendered WAV opened once for the whole command; every cut copies its own bytes, from any
// thread.
class RenderedWav {
  public:
    RenderedWav(const std::filesystem::path& path, WindowOps& ops) : m_path(path), m_ops(ops) {}

    // Opens the file and reads its layout and header; shows a message and returns false when
    // it cannot be cut.
    bool open() {
        std::error_code error;
        std::ifstream in;  // the layout's walk and the header
        const auto fileBytes = std::filesystem::file_size(m_path, error);
        if (!error) m_file = FileHandle::openForReading(m_path, error);
        if (!error) {
            in.open(m_path, std::ios::binary);
            if (!in) error = std::error_code(errno ? errno : ENOENT, std::generic_category());
        }
        if (error) {
            m_ops.messageBox("无法打开录音 " + quoted(m_path) + "：" +
                             describeError(error, FileAccess::Read));
            return false;
        }
        const WavReadResult result = readWavLayout(in, static_cast<int64_t>(fileBytes));
        if (result.problem != WavProblem::None) {
            m_ops.messageBox("无法切割 " + quoted(m_path) + "：它" + describeWavProblem(result) + "。");
            return false;
        }
        m_layout = result.layout;
        m_header.resize(static_cast<size_t>(cutHeaderSourceBytes(m_layout)));
        in.clear();
        in.seekg(0);
        in.read(reinterpret_cast<char*>(m_header.data()), static_cast<std::streamsize>(m_header.size()));
        if (static_cast<size_t>(in.gcount()) != m_header.size()) {
            m_ops.messageBox("无法切割 " + quoted(m_path) + "：读取失败。");
            return false;
        }
        m_buffer.resize(kCopyBufferBytes);
        return true;
    }

    const WavLayout& layout() const { return m_layout; }

    // Bytes of every cut's header.
    int64_t cutHeaderBytes() const { return static_cast<int64_t>(cutHeader(m_layout, m_header, 0).size()); }

    // True when the first bytes of the sound (whole frames) stay below the silence peak; false
    // when the recording is shorter or cannot be read.
    bool isSilentFor(int64_t byteCount) {
        if (byteCount > m_layout.dataBytes) return false;
        const int64_t chunkBytes =
            static_cast<int64_t>(m_buffer.size()) / m_layout.frameBytes * m_layout.frameBytes;
        for (int64_t done = 0; done < byteCount;) {
            const int64_t count = std::min(chunkBytes, byteCount - done);
            if (!readSound(done, count)) return false;
            if (peakLevel(m_layout, m_buffer.data(), static_cast<size_t>(count)) >= kSilencePeak)
                return false;
            done += count;
        }
        return true;
    }

    // Writes the job's cut into a new file of folder, unnamed or under a temporary name: the
    // header up to the "data" tag with both sizes patched, then byteCount bytes from firstByte of
    // the sound, silence where the sound has none. silence is the caller's buffer for that;
    // isStopping is asked between steps of a buffer's length.
    void writeCut(CutJob& job, const std::filesystem::path& folder, bool isUnnamed,
                  std::vector<uint8_t>& silence, const std::function<bool()>& isStopping) const {
        CutOutcome& outcome = job.outcome;
        const auto fail = [&outcome](CutStatus status) {
            outcome.status = status;
            if (!outcome.error) outcome.error = std::make_error_code(std::errc::io_error);
        };
        if (isUnnamed) {
            job.file = FileHandle::createUnnamedIn(folder, outcome.error);
        } else {
            job.tempPath = temporaryPathFor(job.target);
            job.tempGuard.watch(job.tempPath);
            job.file = FileHandle::createForWriting(job.tempPath, outcome.error);
        }
        if (!job.file.isOpen()) return fail(CutStatus::WriteFailed);
        FileHandle& out = job.file;
        const std::vector<uint8_t> header = cutHeader(m_layout, m_header, job.byteCount);
        if (!out.write(header.data(), header.size(), outcome.error)) return fail(CutStatus::WriteFailed);

        // The sound is copied file to file, a buffer's length at a time so that a stop is seen.
        const int64_t endByte = job.firstByte + job.byteCount;
        for (int64_t at = job.firstByte; at < endByte;) {
            if (isStopping()) {
                outcome.status = CutStatus::Stopped;
                return;
            }
            int64_t count = std::min<int64_t>(endByte - at, static_cast<int64_t>(kCopyBufferBytes));
            if (at >= 0 && at < m_layout.dataBytes) {
                count = std::min(count, m_layout.dataBytes - at);
                bool isShort = false;
                if (!copyFileRange(m_file, m_layout.dataStartOffset + at, out, count, isShort, outcome.error))
                    return fail(isShort ? CutStatus::ReadFailed : CutStatus::WriteFailed);
            } else {
                // Before the sound or past its end (a recording that stops early): silence.
                if (at < 0) count = std::min(count, -at);
                silence.assign(static_cast<size_t>(count), m_layout.silenceByte());
                if (!out.write(silence.data(), silence.size(), outcome.error))
                    return fail(CutStatus::WriteFailed);
            }
            at += count;
        }
        constexpr uint8_t kPad = 0;  // RIFF chunks end on an even offset
        if ((job.byteCount & 1) != 0 && !out.write(&kPad, 1, outcome.error))
            return fail(CutStatus::WriteFailed);
        // A temporary file is closed before its rename; an unnamed one stays open until it is named.
        if (!isUnnamed && !out.close(outcome.error)) return fail(CutStatus::WriteFailed);
    }

  private:
    bool readSound(int64_t offset, int64_t count) {
        size_t got = 0;
        std::error_code error;
        return m_file.readAt(m_layout.dataStartOffset + offset, m_buffer.data(), static_cast<size_t>(count),
                             got, error) &&
               got == static_cast<size_t>(count);
    }

    std::filesystem::path m_path;
    WindowOps& m_ops;
    FileHandle m_file;  // the sound's reads and copies
    WavLayout m_layout;
    std::vector<uint8_t> m_header;  // the source's bytes the cut headers are made from
    std::vector<uint8_t> m_buffer;  // the silence test's reads
};

// True when folder takes unnamed files and gives them names: one is made, named beside
// nameInFolder and removed again.
bool takesUnnamedFiles(const std::filesystem::path& folder, const std::filesystem::path& nameInFolder) {
    std::error_code error;
    const FileHandle probe = FileHandle::createUnnamedIn(folder, error);
    if (!probe.isOpen()) return false;
    const std::filesystem::path name = temporaryPathFor(nameInFolder);
    if (!probe.linkAs(name, error)) return false;
    removeFileName(name, error);
    return true;
}

// The cuts written by workers, a few ahead of the one put in place next, which the caller's
// thread puts in place in keysound order.
class CutWorkers {
  public:
    CutWorkers(const RenderedWav& wav, std::vector<CutJob>& jobs, std::filesystem::path folder,
               bool isUnnamed, size_t ahead)
        : m_wav(wav),
          m_jobs(jobs),
          m_isReady(jobs.size(), false),
          m_folder(std::move(folder)),
          m_isUnnamed(isUnnamed),
          m_ahead(ahead) {}

    // Writes job i on the caller's thread.
    void writeHere(size_t i, std::vector<uint8_t>& silence, const std::function<bool()>& isStopping) {
        if (m_jobs[i].plan == CutPlan::Cut)
            m_wav.writeCut(m_jobs[i], m_folder, m_isUnnamed, silence, isStopping);
    }

    // A worker's loop: writes the jobs the pool hands out, waiting while it is too far ahead, and
    // frees the files that the cuts put in place have replaced.
    void work(WorkerPool& pool) {
        std::vector<uint8_t> silence;
        std::vector<FileHandle> replaced;
        const std::function<bool()> isStopping = [&pool] { return pool.isStopping(); };
        for (size_t i = 0; pool.next(i);) {
            {
                std::unique_lock lock(m_mutex);
                for (;;) {
                    for (; m_released < m_landed; ++m_released) {
                        FileHandle& previous = m_jobs[m_released].previous;
                        if (previous.isOpen()) replaced.push_back(std::move(previous));
                    }
                    if (i < m_landed + m_ahead || pool.isStopping()) break;
                    m_windowMoved.wait_for(lock, kWaitStep);
                }
            }
            replaced.clear();  // closed outside the lock
            if (pool.isStopping()) break;
            writeHere(i, silence, isStopping);
            CutJob& job = m_jobs[i];
            // Removing the old file's name on the caller's thread then leaves its content to this one.
            if (job.plan == CutPlan::Cut && job.outcome.status == CutStatus::Written)
                job.previous = FileHandle::holdExisting(job.target);
            {
                std::lock_guard lock(m_mutex);
                m_isReady[i] = true;
            }
            m_cutReady.notify_one();
        }
    }

    // Waits until job i is written; false when isStopRequested says stop first.
    bool waitFor(size_t i, const std::function<bool()>& isStopRequested) {
        std::unique_lock lock(m_mutex);
        while (!m_cutReady.wait_for(lock, kWaitStep, [&] { return m_isReady[i]; })) {
            lock.unlock();
            const bool isStopping = isStopRequested();
            lock.lock();
            if (isStopping) return false;
        }
        return true;
    }

    // Jobs before count are in place (or left out): the workers may go further.
    void setLanded(size_t count) {
        {
            std::lock_guard lock(m_mutex);
            m_landed = count;
        }
        m_windowMoved.notify_all();
    }

    // Wakes the workers that wait, for a pool that stops.
    void wake() { m_windowMoved.notify_all(); }

  private:
    // How long a wait lasts before the one waiting looks for a stop again.
    static constexpr std::chrono::milliseconds kWaitStep{10};

    const RenderedWav& m_wav;
    std::vector<CutJob>& m_jobs;
    std::mutex m_mutex;
    std::condition_variable m_cutReady;     // the caller's thread waits on it
    std::condition_variable m_windowMoved;  // the workers wait on it
    std::vector<bool> m_isReady;            // guarded by m_mutex, like m_landed and m_released
    size_t m_landed = 0;
    size_t m_released = 0;  // jobs whose holds are closed
    const std::filesystem::path m_folder;
    const bool m_isUnnamed;
    const size_t m_ahead;
};

// Byte range of keysound i (1-based) in the recording, shifted by the lead-in for a recording
// that starts at tick 0: its whole cut, or only its note (the cut less the gap after it, which
// is the lead-in's length).
CutRange keysoundRange(const MIDIREAD& state, const WavLayout& layout, int32_t keysound, int64_t shiftTicks,
                       bool isNoteOnly = false) {
    const KeysoundEntry& cut = state.CutTable[static_cast<size_t>(keysound - 1)];
    const int64_t startTick = static_cast<int64_t>(cut.startTick) + shiftTicks;
    const int64_t gapTicks = std::clamp<int64_t>(state.FirstNoteTick, 0, std::max(cut.length, 0));
    const int64_t endTick = startTick + cut.length - (isNoteOnly ? gapTicks : 0);
    return cutRange(ticksToSecondsWide(state, startTick), ticksToSecondsWide(state, endTick),
                    layout.bytesPerSecond, layout.frameBytes);
}

// True when the recording ends before keysound i's note does: its cut would be silence made up
// where the sound is missing. The gap's silence after the note may be missing at the end.
bool isPastTheEnd(const MIDIREAD& state, const WavLayout& layout, int32_t keysound, int64_t shiftTicks) {
    const CutRange note = keysoundRange(state, layout, keysound, shiftTicks, true);
    return note.isValid && note.firstByte + std::max<int64_t>(note.byteCount, 0) > layout.dataBytes;
}

std::string pastEndText(const std::filesystem::path& wavPath, const WavLayout& layout, int32_t count,
                        int32_t pastEnd, size_t written) {
    const double seconds = static_cast<double>(layout.dataBytes) /
                           static_cast<double>(std::max<int64_t>(layout.bytesPerSecond, 1));
    return "录音 " + quoted(wavPath) + " 比K音短：共 " + std::to_string(count) + " 个K音，其中 " +
           std::to_string(pastEnd) + " 个位于录音结束（" + formatSeconds(seconds) +
           " 秒）之后，没有切割；已切割 " + std::to_string(written) +
           " 个。请检查录音是否完整（或重新渲染）后再切割。";
}

// Where the recording starts, as asked or as its opening shows: a recording from tick 0 holds
// the lead-in's silence and runs (nearly) one lead-in longer than one from the first note.
CutAlignment chooseAlignment(const MIDIREAD& state, RenderedWav& wav, CutAlignment asked) {
    if (asked != CutAlignment::Auto) return asked;
    if (state.FirstNoteTick <= 0 || state.FirstNoteTick == kNoNoteTick) return CutAlignment::FirstNote;
    const WavLayout& layout = wav.layout();
    const double leadInSeconds = ticksToSecondsWide(state, state.FirstNoteTick);
    if (leadInSeconds <= kLeadInGuardSeconds) return CutAlignment::FirstNote;
    const CutRange test =
        cutRange(0.0, leadInSeconds - kLeadInGuardSeconds, layout.bytesPerSecond, layout.frameBytes);
    const CutRange leadIn = cutRange(0.0, leadInSeconds, layout.bytesPerSecond, layout.frameBytes);
    const CutRange last = keysoundRange(state, layout, state.KeysoundCount(), state.FirstNoteTick);
    if (!test.isValid || !leadIn.isValid || !last.isValid || test.byteCount <= 0)
        return CutAlignment::FirstNote;
    // Half a lead-in of slack: renderers round their length to processing blocks, and one
    // from the first note ends a whole lead-in earlier.
    const bool isLongEnough = layout.dataBytes >= last.firstByte + last.byteCount - leadIn.byteCount / 2;
    return isLongEnough && wav.isSilentFor(test.byteCount) ? CutAlignment::Tick0 : CutAlignment::FirstNote;
}

std::string alignmentDescription(const MIDIREAD& state, CutAlignment alignment) {
    if (alignment == CutAlignment::Tick0) {
        return "录音从 tick 0 开始（已跳过开头的空隙 " +
               formatSeconds(ticksToSecondsWide(state, state.FirstNoteTick)) + " 秒）";
    }
    return "录音从第一个音符开始";
}

}  // namespace

double TicksToSeconds(const MIDIREAD& state, int32_t ticks) {
    return ticksToSecondsWide(state, ticks);
}

std::string cutFileName(const MIDIREAD& state, int32_t keysound) {
    if (keysound < 1 || keysound > state.KeysoundCount()) return "";
    const KeysoundEntry& entry = state.KeysoundTable[static_cast<size_t>(keysound - 1)];
    // The length field as the chart's #WAV line writes it, in 192nds of a source measure.
    return keysoundFileStem(state.keysoundPrefix, entry, state.SourceTicksPerMeasure) +
           std::string(kCutSoundExtension);
}

CutReport cutRenderedWav(MIDIREAD& state, WindowOps& ops, const std::filesystem::path& wavPath,
                         const CutOptions& options) {
    CutReport report;
    if (const auto problem = stateProblem(state)) {
        ops.messageBox(*problem);
        return report;
    }
    const int32_t count = state.KeysoundCount();
    FolderLock lock;
    if (const std::string busy = holdOutputFolder(lock, state.OutputFolder); !busy.empty()) {
        ops.messageBox(busy);
        return report;
    }

    // Every name is checked before anything is written, so a refusal leaves the folder as it was.
    std::vector<std::string> names;
    names.reserve(static_cast<size_t>(count));
    const SourceGuard guard(wavPath, state.OutputFolder);
    for (int32_t i = 1; i <= count; ++i) {
        names.push_back(cutFileName(state, i));
        const std::string& name = names.back();
        if (name.empty() || !hasOnlyFileNameCharacters(name)) {
            ops.messageBox("K音文件名 “" + name + "” 含有文件名不允许的字符，请修改K音名后重新转换。");
            return report;
        }
        if (guard.isSource(pathFromUtf8(name))) {
            ops.messageBox("K音文件 " + quoted(state.OutputFolder / pathFromUtf8(name)) +
                           " 就是所选的录音，切割会覆盖它。请把录音改名或移出输出文件夹后再切割。");
            return report;
        }
    }

    RenderedWav wav(wavPath, ops);
    if (!wav.open()) return report;
    const WavLayout& layout = wav.layout();
    if (options.formatProblem) {
        const std::string problem = options.formatProblem(layout);
        if (!problem.empty()) {
            ops.messageBox("录音 " + quoted(wavPath) + " " + problem + "，没有切割任何K音。");
            return report;
        }
    }
    const int64_t cutHeaderBytes = wav.cutHeaderBytes();
    report.alignmentUsed = chooseAlignment(state, wav, options.alignment);
    report.alignmentText = alignmentDescription(state, report.alignmentUsed);
    const int64_t shiftTicks = report.alignmentUsed == CutAlignment::Tick0 ? state.FirstNoteTick : 0;

    // Every keysound's bytes, before anything is written.
    std::vector<CutJob> jobs(static_cast<size_t>(count));
    for (int32_t i = 1; i <= count; ++i) {
        CutJob& job = jobs[static_cast<size_t>(i - 1)];
        job.target = state.OutputFolder / pathFromUtf8(names[static_cast<size_t>(i - 1)]);
        if (isPastTheEnd(state, layout, i, shiftTicks)) {
            job.plan = CutPlan::PastEnd;
            continue;
        }
        CutRange range = keysoundRange(state, layout, i, shiftTicks);
        if (range.isValid && range.byteCount <= 0) {
            // Nothing to cut: one silent frame keeps the file a playable sound the chart finds.
            range.firstByte = -static_cast<int64_t>(layout.frameBytes);
            range.byteCount = layout.frameBytes;
        }
        if (!range.isValid || cutHeaderBytes - 8 + range.byteCount + 1 > kMaxRiffBytes) {
            job.plan = CutPlan::TooLong;
            continue;
        }
        job.firstByte = range.firstByte;
        job.byteCount = range.byteCount;
    }

    // Workers write the cuts a few keysounds ahead; this thread puts each in place in keysound
    // order, so a stop or a failure keeps exactly the files before it. With one worker this
    // thread writes each cut itself, just before putting it in place.
    const std::filesystem::path folder = state.OutputFolder.empty() ? "." : state.OutputFolder;
    const bool isUnnamed = takesUnnamedFiles(folder, jobs.front().target);
    const int32_t workers = workerCountFor(options.workers, jobs.size(), kMaxCutWorkers);
    CutWorkers cuts(wav, jobs, folder, isUnnamed, kAheadPerWorker * static_cast<size_t>(workers));
    WorkerPool pool(jobs.size());
    if (workers > 1) pool.start(workers, [&cuts](WorkerPool& work) { cuts.work(work); });
    const std::function<bool()> isStopRequested = [&ops] { return ops.isStopRequested(); };
    std::vector<uint8_t> silence;

    ops.showProgressfrm();
    ops.setProgressMax(ProgressBarId::Cut, count);
    ops.setProgressMin(ProgressBarId::Cut, 0);
    bool isStopped = false;
    for (int32_t i = 1; i <= count && !isStopped; ++i) {
        if (ops.isStopRequested()) {
            isStopped = true;
            break;
        }
        CutJob& job = jobs[static_cast<size_t>(i - 1)];
        if (job.plan == CutPlan::PastEnd) {
            ++report.pastEndCount;
            cuts.setLanded(static_cast<size_t>(i));
            continue;
        }
        if (job.plan == CutPlan::TooLong) {
            ops.messageBox("K音文件 " + quoted(job.target) +
                           " 太长，超出了 WAV 文件能容纳的大小。切割已停止。");
            isStopped = true;
            break;
        }
        if (workers == 1) {
            cuts.writeHere(static_cast<size_t>(i - 1), silence, isStopRequested);
        } else if (!cuts.waitFor(static_cast<size_t>(i - 1), isStopRequested)) {
            isStopped = true;
            break;
        }
        CutOutcome& outcome = job.outcome;
        if (outcome.status == CutStatus::Written) {
            putInPlace(job, outcome.error);
            if (outcome.error) outcome.status = CutStatus::WriteFailed;
        }
        switch (outcome.status) {
            case CutStatus::Written:
                report.files.push_back(names[static_cast<size_t>(i - 1)]);
                break;
            case CutStatus::WriteFailed:
                ops.messageBox("无法写入K音文件 " + quoted(job.target) + "：" + describeError(outcome.error) +
                               "。切割已停止，已写好的文件保留。");
                isStopped = true;
                break;
            case CutStatus::ReadFailed:
                ops.messageBox("读取录音 " + quoted(wavPath) + " 失败，切割已停止，已写好的文件保留。");
                isStopped = true;
                break;
            case CutStatus::Stopped:
                isStopped = true;
                break;
        }
        if (isStopped) break;
        cuts.setLanded(static_cast<size_t>(i));
        ops.setProgressPos(ProgressBarId::Cut, i);
        ops.setProgressLabel(progressText(count, i));
        ops.doEvents();
    }
    // Cuts written but not put in place are dropped with the jobs: unnamed ones vanish as they
    // close, temporary names are removed.
    pool.stop();
    cuts.wake();
    pool.join();
    if (!isStopped && report.pastEndCount > 0) {
        ops.messageBox(pastEndText(wavPath, layout, count, report.pastEndCount, report.files.size()));
    } else if (!isStopped) {
        report.isComplete = true;
        ops.setProgressLabel(progressText(count, count) + "  " + report.alignmentText);
        ops.doEvents();
    }
    ops.hideProgressfrm();
    return report;
}

std::optional<std::filesystem::path> askRecording(const MIDIREAD& state, WindowOps& ops) {
    if (const auto problem = stateProblem(state)) {
        ops.messageBox(*problem);
        return std::nullopt;
    }
    return ops.openFileDialog("WAVE(*.wav)", "*.wav");
}

CutReport WavCut(MIDIREAD& state, WindowOps& ops, const CutOptions& options) {
    const auto path = askRecording(state, ops);
    if (!path) return {};
    return cutRenderedWav(state, ops, *path, options);
}

}  // namespace sorivanta
