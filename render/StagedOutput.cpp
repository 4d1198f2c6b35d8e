#include "render/StagedOutput.h"

#include <vector>

#include "midi/FileIo.h"
#include "midi/FolderLock.h"

namespace sorivanta {

StagedOutput::~StagedOutput() {
    std::error_code ignored;
    if (!m_staging.empty()) std::filesystem::remove_all(m_staging, ignored);
}

bool StagedOutput::begin(MIDIREAD& state, std::string& message) {
    m_landing = state.OutputFolder;
    const std::filesystem::path staging = temporaryPathFor(m_landing / ".sorivanta-run");
    std::error_code error;
    if (!std::filesystem::create_directory(staging, error)) {
        if (!error) error = std::make_error_code(std::errc::file_exists);
        message = "无法在输出目录 " + pathToUtf8(m_landing) + " 中写入：" + describeError(error);
        return false;
    }
    m_staging = staging;
    state.OutputFolder = m_staging;
    return true;
}

std::string StagedOutput::unlandedMessage(const std::string& message) const {
    std::string text = message;
    if (!m_staging.empty()) {
        const std::string staging = pathToUtf8(m_staging);
        const std::string landing = pathToUtf8(m_landing);
        for (size_t at = text.find(staging); at != std::string::npos;
             at = text.find(staging, at + landing.size()))
            text.replace(at, staging.size(), landing);
    }
    // What a stage kept stays in the run's own folder, which goes.
    for (const std::string kept : {"。已写好的K音文件保留。", "已写好的K音文件保留。"}) {
        if (const size_t at = text.find(kept); at != std::string::npos) text.replace(at, kept.size(), "。");
    }
    return text;
}

void StagedOutput::abandon(MIDIREAD& state) {
    if (m_staging.empty()) return;
    if (state.MidiPath.parent_path() == m_staging) state.MidiPath = m_landing / state.MidiPath.filename();
    state.OutputFolder = m_landing;
    std::error_code ignored;
    std::filesystem::remove_all(m_staging, ignored);
    m_staging.clear();
}

bool StagedOutput::land(MIDIREAD& state, std::string& message) {
    std::vector<FileMove> moves;
    std::error_code error;
    for (std::filesystem::directory_iterator entry(m_staging, error), end; !error && entry != end;
         entry.increment(error)) {
        if (!entry->is_regular_file() || entry->path().filename() == kFolderLockName) continue;
        moves.push_back({entry->path(), m_landing / entry->path().filename()});
    }
    std::filesystem::path failed;
    if (error || !placeFilesTogether(moves, failed, error)) {
        message = "无法把写好的文件放进输出目录 " + pathToUtf8(m_landing) + "（" +
                  pathToUtf8(failed.filename()) + "）：" + describeError(error) +
                  "。输出目录中的文件都没有改变。";
        return false;
    }
    if (state.MidiPath.parent_path() == m_staging) state.MidiPath = m_landing / state.MidiPath.filename();
    state.OutputFolder = m_landing;
    std::filesystem::remove_all(m_staging, error);
    m_staging.clear();
    return true;
}

}  // namespace sorivanta
