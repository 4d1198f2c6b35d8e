#include "midi/FileIo.h"

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <fstream>

namespace sorivanta {

bool readFileBytes(const std::filesystem::path& path, std::vector<uint8_t>& bytes, std::error_code& error) {
    error.clear();
    if (std::filesystem::is_directory(path, error)) {
        error = std::make_error_code(std::errc::is_a_directory);
        return false;
    }
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        error = std::error_code(errno ? errno : ENOENT, std::generic_category());
        return false;
    }
    in.seekg(0, std::ios::end);
    const std::streamoff size = in.tellg();
    if (size < 0) {
        error = std::make_error_code(std::errc::io_error);
        return false;
    }
    in.seekg(0, std::ios::beg);
    bytes.resize(static_cast<size_t>(size));
    if (size > 0 && !in.read(reinterpret_cast<char*>(bytes.data()), size)) {
        error = std::make_error_code(std::errc::io_error);
        bytes.clear();
        return false;
    }
    return true;
}

std::filesystem::path temporaryPathFor(const std::filesystem::path& path) {
    static std::atomic<unsigned> counter{0};
    const auto stamp = std::chrono::steady_clock::now().time_since_epoch().count();
    std::filesystem::path temp = path;
    temp += ".tmp" + std::to_string(stamp) + "-" + std::to_string(counter++);
    return temp;
}

bool writeFileAtomically(const std::filesystem::path& path, std::initializer_list<std::string_view> pieces,
                         std::error_code& error) {
    error.clear();
    const std::filesystem::path temp = temporaryPathFor(path);
    std::ofstream out(temp, std::ios::binary | std::ios::trunc);
    if (!out) {
        error = std::error_code(errno ? errno : EACCES, std::generic_category());
        return false;
    }
    for (std::string_view piece : pieces) out.write(piece.data(), static_cast<std::streamsize>(piece.size()));
    out.close();
    if (out.fail()) {
        error = std::error_code(errno ? errno : EIO, std::generic_category());
    } else {
        std::filesystem::rename(temp, path, error);
    }
    if (error) {
        std::error_code ignored;
        std::filesystem::remove(temp, ignored);
        return false;
    }
    return true;
}

bool writeFileAtomically(const std::filesystem::path& path, std::string_view bytes, std::error_code& error) {
    return writeFileAtomically(path, {bytes}, error);
}

bool hasOnlyFileNameCharacters(std::string_view text) {
    constexpr std::string_view kForbidden = "/\\:*?\"<>|";
    for (const char c : text) {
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
    return std::filesystem::path(std::u8string(text.begin(), text.end()));
}

std::string describeError(const std::error_code& error, FileAccess access) {
    if (error == std::errc::permission_denied || error == std::errc::operation_not_permitted)
        return access == FileAccess::Read ? "没有读取权限" : "没有写入权限";
    if (error == std::errc::read_only_file_system) return "没有写入权限（文件系统只读）";
    struct Words {
        std::errc condition;
        const char* text;
    };
    static constexpr Words kWords[] = {
        {std::errc::no_such_file_or_directory, "文件或目录不存在"},
        {std::errc::no_space_on_device, "磁盘空间不足"},
        {std::errc::is_a_directory, "这是一个目录"},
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
