#include "chart/KeysoundFiles.h"

#include <algorithm>
#include <vector>

#include "midi/FileIo.h"

namespace sorivanta {

namespace {

std::string lowerAscii(std::string_view text) {
    std::string out(text);
    for (char& c : out) {
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    return out;
}

// The names a #WAV name may be found under, in the order players try them.
std::vector<std::string> candidateNames(const std::string& file) {
    std::vector<std::string> names = {file};
    const size_t dot = file.rfind('.');
    const std::string extension = dot == std::string::npos ? "" : lowerAscii(file.substr(dot));
    if (extension == ".wav" || extension == ".ogg") {
        const std::string stem = file.substr(0, dot);
        names.push_back(stem + (extension == ".wav" ? ".ogg" : ".wav"));
    }
    return names;
}

}  // namespace

std::string lowerExtension(const std::filesystem::path& path) {
    return lowerAscii(pathToUtf8(path.extension()));
}

bool reachesOutsideFolder(std::string_view name) {
    if (name.empty()) return false;
    if (name.front() == '/' || name.front() == '\\') return true;
    if (name.size() >= 2 && name[1] == ':') return true;  // C:, on Windows a drive
    size_t start = 0;
    while (start <= name.size()) {
        size_t end = name.find_first_of("/\\", start);
        if (end == std::string_view::npos) end = name.size();
        if (name.substr(start, end - start) == "..") return true;
        start = end + 1;
    }
    return false;
}

KeysoundFileFinder::KeysoundFileFinder(const std::filesystem::path& chartFolder)
    : m_folder(chartFolder.empty() ? std::filesystem::path(".") : chartFolder) {}

KeysoundFileMatch KeysoundFileFinder::find(std::string_view name) {
    if (reachesOutsideFolder(name)) return {std::nullopt, true};
    try {
        return {findInside(name), false};
    } catch (const std::exception&) {
        return {};  // bytes that are no path here (Windows refuses invalid UTF-8)
    }
}

std::optional<std::filesystem::path> KeysoundFileFinder::findInside(std::string_view name) {
    std::string relative(name);
    std::replace(relative.begin(), relative.end(), '\\', '/');
    const std::filesystem::path path = pathFromUtf8(relative);
    const std::string file = pathToUtf8(path.filename());
    if (file.empty()) return std::nullopt;
    const std::filesystem::path folder = m_folder / path.parent_path();
    const auto names = candidateNames(file);
    std::error_code error;
    for (const auto& candidate : names) {
        if (std::filesystem::is_regular_file(folder / pathFromUtf8(candidate), error)) {
            return folder / pathFromUtf8(candidate);
        }
    }
    const auto& listing = filesOf(folder);
    for (const auto& candidate : names) {
        const auto found = listing.find(lowerAscii(candidate));
        if (found != listing.end()) return found->second;
    }
    return std::nullopt;
}

const std::map<std::string, std::filesystem::path>& KeysoundFileFinder::filesOf(
    const std::filesystem::path& folder) {
    const std::string key = pathToUtf8(folder);
    auto [it, isNew] = m_listings.try_emplace(key);
    if (!isNew) return it->second;
    std::error_code error;
    for (std::filesystem::directory_iterator entry(folder, error), end; !error && entry != end;
         entry.increment(error)) {
        if (!entry->is_regular_file(error)) continue;
        it->second.try_emplace(lowerAscii(pathToUtf8(entry->path().filename())), entry->path());
    }
    return it->second;
}

std::optional<std::filesystem::path> findKeysoundFile(const std::filesystem::path& folder,
                                                      std::string_view name) {
    return KeysoundFileFinder(folder).find(name).path;
}

}  // namespace sorivanta
