// sorivanta-cli.exe started as Windows starts a program, with its arguments in UTF-16: Chinese
// folder and file names are opened, a Chinese title reaches the chart as UTF-8, and messages
// name Chinese paths in UTF-8.

#include <gtest/gtest.h>
#include <windows.h>

#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "platform/SharedLibrary.h"
#include "support/MidiBuilder.h"

using namespace sorivanta;
using namespace sorivanta::test;

namespace {

struct CliRun {
    DWORD exitCode = 0;
    std::string out;
    std::string err;
};

// One argument quoted as CommandLineToArgvW reads it back: backslashes are doubled only where
// a quote follows them.
std::wstring quoted(const std::wstring& argument) {
    std::wstring text = L"\"";
    size_t backslashes = 0;
    for (wchar_t c : argument) {
        if (c == L'\\') {
            ++backslashes;
            continue;
        }
        text.append(c == L'"' ? backslashes * 2 + 1 : backslashes, L'\\');
        backslashes = 0;
        text += c;
    }
    text.append(backslashes * 2, L'\\');
    return text + L"\"";
}

std::wstring wide(const std::u8string& text) {
    return std::filesystem::path(text).wstring();
}

HANDLE inheritableFile(const std::filesystem::path& path) {
    SECURITY_ATTRIBUTES attributes{sizeof attributes, nullptr, TRUE};
    return CreateFileW(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ, &attributes, CREATE_ALWAYS,
                       FILE_ATTRIBUTE_NORMAL, nullptr);
}

// Runs the command line beside this test's build (app/sorivanta-cli.exe) with CreateProcessW.
CliRun runCli(const std::vector<std::wstring>& arguments) {
    const std::filesystem::path cli = runningProgramFolder() / L".." / L".." / L"app" / L"sorivanta-cli.exe";
    std::wstring commandLine = quoted(cli.wstring());
    for (const auto& argument : arguments) commandLine += L" " + quoted(argument);
    TempDir scratch("windows-cli");
    const auto outPath = scratch.path() / L"stdout";
    const auto errPath = scratch.path() / L"stderr";
    CliRun run;
    HANDLE out = inheritableFile(outPath);
    HANDLE err = inheritableFile(errPath);
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
    startup.hStdOutput = out;
    startup.hStdError = err;
    PROCESS_INFORMATION process{};
    const BOOL started = CreateProcessW(cli.c_str(), commandLine.data(), nullptr, nullptr, TRUE, 0, nullptr,
                                        nullptr, &startup, &process);
    CloseHandle(out);
    CloseHandle(err);
    if (!started) {
        ADD_FAILURE() << "CreateProcessW failed: " << GetLastError();
        return run;
    }
    WaitForSingleObject(process.hProcess, INFINITE);
    GetExitCodeProcess(process.hProcess, &run.exitCode);
    CloseHandle(process.hProcess);
    CloseHandle(process.hThread);
    run.out = readText(outPath);
    run.err = readText(errPath);
    return run;
}

std::string utf8(const std::u8string& text) {
    return std::string(text.begin(), text.end());
}

// A conductor track and a melody whose name is Chinese, in UTF-8.
Bytes melody() {
    return midiFile({TrackBuilder().tempo(0, 500000).end(),
                     TrackBuilder()
                         .name(0, utf8(u8"主旋律"))
                         .noteOn(0, 60, 100)
                         .noteOff(480, 60)
                         .noteOn(0, 64, 90)
                         .noteOff(480, 64)
                         .end()});
}

TEST(WindowsCommandLine, ChineseFolderFileAndTitleReachTheChart) {
    TempDir dir("windows-chinese");
    const auto folder = dir.path() / u8"歌曲 文件夹";
    std::filesystem::create_directories(folder);
    const auto midi = folder / u8"旋律.mid";
    writeFile(midi, melody());
    const auto out = dir.path() / u8"输出 谱面";

    const CliRun run = runCli({L"convert", midi.wstring(), L"2", L"--out", out.wstring(), L"--headers",
                               L"--title", wide(u8"中文标题")});
    ASSERT_EQ(run.exitCode, 0u) << run.err;
    const auto chart = out / u8"旋律.bms";
    ASSERT_TRUE(std::filesystem::is_regular_file(chart)) << run.out << run.err;
    EXPECT_TRUE(std::filesystem::is_regular_file(out / "K-Midi.mid"));
    const std::string text = readText(chart);
    EXPECT_NE(text.find(utf8(u8"#TITLE 中文标题\r\n")), std::string::npos) << text.substr(0, 400);
}

TEST(WindowsCommandLine, TrackTableAndMessagesSpeakUtf8) {
    TempDir dir("windows-tracks");
    const auto midi = dir.path() / u8"中文 歌曲.mid";
    writeFile(midi, melody());
    const CliRun tracks = runCli({L"tracks", midi.wstring(), L"--json"});
    ASSERT_EQ(tracks.exitCode, 0u) << tracks.err;
    const auto json = nlohmann::json::parse(tracks.out);
    ASSERT_EQ(json["rows"].size(), 2u);
    EXPECT_EQ(json["rows"][1][2].get<std::string>(), utf8(u8"主旋律"));

    // A missing file is named as the user typed it, in UTF-8.
    const auto missing = dir.path() / u8"没有这个文件.mid";
    const CliRun refused = runCli({L"tracks", missing.wstring()});
    EXPECT_EQ(refused.exitCode, 1u);
    EXPECT_NE(refused.err.find(utf8(u8"没有这个文件.mid")), std::string::npos) << refused.err;
}

}  // namespace
