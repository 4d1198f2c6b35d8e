#include "midi/FileIo.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <fstream>

namespace sorivanta {

std::filesystem::path temporaryPathFor(const std::filesystem::path& path) {
    // The counter keeps two names apart when threads ask within the same clock tick.
    static std::atomic<unsigned> counter{0};
    const auto stamp = std::chrono::steady_clock::now().time_since_epoch().count();
    const std::string suffix = ".tmp" + std::to_string(stamp) + "-" + std::to_string(counter++);
    std::string name = pathToUtf8(path.filename());
    // name[keep] is the first byte dropped. With a 20-byte suffix keep starts at 235; if that is
    // the third byte of a three-byte character, keep goes back to 233 and the whole character is
    // dropped.
    if (name.size() + suffix.size() > kMaxFileNameBytes) {
        // A long name is cut at a character boundary so that the temporary name still fits.
        size_t keep = kMaxFileNameBytes > suffix.size() ? kMaxFileNameBytes - suffix.size() : 0;
        while (keep > 0 && (static_cast<unsigned char>(name[keep]) & 0xC0) == 0x80) --keep;
        name.resize(keep);
    }
    return path.parent_path() / pathFromUtf8(name + suffix);
}

namespace {

// For clean-up whose own failure must not replace the result already decided.
void removeQuietly(const std::filesystem::path& path) {
    std::error_code ignored;
    std::filesystem::remove(path, ignored);
}

// Writes the pieces, then what rest makes, into a new file at temp; on failure removes it and
// sets error.
template <typename Pieces>
bool writeTemporary(const std::filesystem::path& temp, const Pieces& pieces, std::error_code& error,
                    const std::function<void(const PieceSink&)>& rest = {}) {
    error.clear();
    std::ofstream out(temp, std::ios::binary | std::ios::trunc);
    if (!out) {
        error = std::error_code(errno ? errno : EACCES, std::generic_category());
        return false;
    }
    const PieceSink put = [&out](std::string_view piece) {
        // After a failed write the rest is not tried: the file is removed anyway.
        if (out) out.write(piece.data(), static_cast<std::streamsize>(piece.size()));
    };
    try {
        for (std::string_view piece : pieces) put(piece);
        if (rest) rest(put);
    } catch (...) {
        out.close();
        removeQuietly(temp);
        throw;
    }
    out.close();
    if (out.fail()) {
        error = std::error_code(errno ? errno : EIO, std::generic_category());
        removeQuietly(temp);
        return false;
    }
    return true;
}

}  // namespace

bool mayReplaceByRename(const std::filesystem::path& path, std::error_code& error) {
    namespace fs = std::filesystem;
    std::error_code status;
    fs::file_status existing = fs::symlink_status(path, status);
    if (fs::is_symlink(existing)) existing = fs::status(path, status);
    if (!fs::exists(existing) || fs::is_regular_file(existing)) return true;
    error = std::make_error_code(fs::is_directory(existing) ? std::errc::is_a_directory
                                                            : std::errc::not_supported);
    return false;
}

bool placeFile(const std::filesystem::path& temp, const std::filesystem::path& path, std::error_code& error) {
    error.clear();
    if (!mayReplaceByRename(path, error)) return false;
    std::filesystem::rename(temp, path, error);
    return !error;
}

bool isSameFile(const std::filesystem::path& a, const std::filesystem::path& b) {
    std::error_code error;
    const bool isSame = std::filesystem::equivalent(a, b, error);
    return !error && isSame;
}

bool writeFileAtomically(const std::filesystem::path& path, std::initializer_list<std::string_view> pieces,
                         std::error_code& error) {
    const std::filesystem::path temp = temporaryPathFor(path);
    TemporaryFileGuard guard(temp);
    if (!writeTemporary(temp, pieces, error)) return false;
    if (!placeFile(temp, path, error)) return false;
    guard.letGo();
    return true;
}

bool placeFilesTogether(const std::vector<FileMove>& moves, std::filesystem::path& failedPath,
                        std::error_code& error) {
    namespace fs = std::filesystem;
    struct Step {
        fs::path temp;    // the new content until it is renamed into place
        fs::path backup;  // a copy of the file it replaces, empty when there was none
        bool isPlaced = false;
    };
    std::vector<Step> steps(moves.size());
    for (size_t i = 0; i < moves.size(); ++i) steps[i].temp = moves[i].from;
    // Undoes every step: old files back, new ones removed, temporary names gone.
    const auto rollBack = [&steps, &moves] {
        for (size_t i = steps.size(); i-- > 0;) {
            Step& step = steps[i];
            std::error_code ignored;
            if (!step.temp.empty()) fs::remove(step.temp, ignored);
            if (!step.isPlaced) {
                if (!step.backup.empty()) fs::remove(step.backup, ignored);
            } else if (step.backup.empty()) {
                fs::remove(moves[i].to, ignored);
            } else {
                // Should the old file not go back, its copy stays rather than being lost.
                fs::rename(step.backup, moves[i].to, ignored);
            }
        }
    };
    const auto fail = [&](size_t i, std::error_code why) {
        rollBack();
        failedPath = moves[i].to;
        error = why;
        return false;
    };
    try {
        error.clear();
        for (size_t i = 0; i < moves.size(); ++i) {
            const fs::path& path = moves[i].to;
            Step& step = steps[i];
            std::error_code status;
            if (!mayReplaceByRename(path, error)) return fail(i, error);
            if (fs::exists(fs::symlink_status(path, status))) {
                // The old content stays reachable under a second name until every file is in place.
                const fs::path backup = temporaryPathFor(path);
                std::error_code linkError;
                fs::create_hard_link(path, backup, linkError);
                if (linkError && !fs::copy_file(path, backup, linkError)) return fail(i, linkError);
                step.backup = backup;
            }
            if (!placeFile(step.temp, path, error)) return fail(i, error);
            step.temp.clear();
            step.isPlaced = true;
        }
    } catch (...) {
        rollBack();
        throw;
    }
    for (const Step& step : steps) {
        if (!step.backup.empty()) removeQuietly(step.backup);
    }
    return true;
}

bool writeFilesTogether(const std::vector<FileToWrite>& files, std::filesystem::path& failedPath,
                        std::error_code& error) {
    std::vector<FileMove> moves;
    const auto removeTemporaries = [&moves] {
        for (const FileMove& move : moves) removeQuietly(move.from);
    };
    try {
        error.clear();
        for (const FileToWrite& file : files) {
            const std::filesystem::path temp = temporaryPathFor(file.path);
            if (!writeTemporary(temp, file.pieces, error, file.rest)) {
                removeTemporaries();
                failedPath = file.path;
                return false;
            }
            moves.push_back({temp, file.path});
        }
    } catch (...) {
        removeTemporaries();
        throw;
    }
    return placeFilesTogether(moves, failedPath, error);
}

bool writeFileAtomically(const std::filesystem::path& path, std::string_view bytes, std::error_code& error) {
    // The braces choose the overload that takes pieces; plain bytes would call this function
    // again.
    return writeFileAtomically(path, {bytes}, error);
}

bool hasOnlyFileNameCharacters(std::string_view text) {
    constexpr std::string_view kForbidden = "/\\:*?\"<>|";
    for (const char c : text) {
        // As a signed char, a byte of 0x80 or more would be negative and count as a control
        // character. Unsigned, the bytes of multi-byte UTF-8 characters pass; so does an empty
        // text.
        const auto code = static_cast<unsigned char>(c);
        if (code < 0x20 || code == 0x7F || kForbidden.find(c) != std::string_view::npos) return false;
    }
    return true;
}

std::string pathToUtf8(const std::filesystem::path& path) {
    const std::u8string text = path.u8string();
    return std::string(text.begin(), text.end());
}

std::filesystem::path pathFromUtf8(const std::string& text) {
    // The char8_t string tells path that the text is UTF-8; a plain std::string would be read in
    // the system's native encoding, which on Windows may differ.
    return std::filesystem::path(std::u8string(text.begin(), text.end()));
}

std::string describeError(const std::error_code& error, FileAccess access) {
    if (error == std::errc::permission_denied || error == std::errc::operation_not_permitted)
        return access == FileAccess::Read ? "没有读取权限" : "没有写入权限";
    if (error == std::errc::read_only_file_system) return "没有写入权限（文件系统只读）";
    // A write lands by rename, which would put a regular file where the device or pipe was.
    if (error == std::errc::not_supported && access == FileAccess::Write)
        return "这不是普通文件（是设备、管道或套接字），不会用新文件替换它";
    struct Words {
        std::errc condition;
        const char* text;
    };
    static constexpr Words kWords[] = {
        {std::errc::no_such_file_or_directory, "文件或目录不存在"},
        {std::errc::no_space_on_device, "磁盘空间不足"},
        {std::errc::is_a_directory, "这是一个目录"},
        {std::errc::not_supported, "这不是普通文件"},  // for a write, see above
        {std::errc::not_a_directory, "路径中有一部分不是目录"},
        {std::errc::filename_too_long, "文件名太长"},
        {std::errc::file_too_large, "文件太大"},
        {std::errc::file_exists, "文件已存在"},
        {std::errc::directory_not_empty, "目录不是空的"},
        {std::errc::device_or_resource_busy, "文件正被占用"},
        {std::errc::text_file_busy, "文件正被占用"},
        {std::errc::too_many_files_open, "打开的文件太多"},
        {std::errc::too_many_files_open_in_system, "打开的文件太多"},
        {std::errc::too_many_symbolic_link_levels, "符号链接的层数太多"},
        {std::errc::io_error, "读写出错"},
        {std::errc::not_enough_memory, "内存不足"},
        {std::errc::invalid_argument, "文件名或参数无效"},
        {std::errc::cross_device_link, "不能跨磁盘移动文件"},
        {std::errc::no_such_device, "设备不存在"},
        {std::errc::interrupted, "操作被中断"},
        {std::errc::resource_unavailable_try_again, "资源暂时不可用"},
    };
    for (const Words& words : kWords) {
        if (error == words.condition) return words.text;
    }
    return "系统错误（代码 " + std::to_string(error.value()) + "）";
}

}  // namespace sorivanta
