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

std::string describeError(const std::error_code& error) {
    if (error == std::errc::no_such_file_or_directory) return "文件或目录不存在";
    if (error == std::errc::permission_denied || error == std::errc::read_only_file_system)
        return "没有写入权限";
    if (error == std::errc::no_space_on_device) return "磁盘空间不足";
    if (error == std::errc::is_a_directory) return "这是一个目录";
    return error.message();
}

}  // namespace sorivanta
