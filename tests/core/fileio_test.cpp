// The shared file helpers: system errors in words that say what went wrong.

#include "midi/FileIo.h"

#include <gtest/gtest.h>

#include "support/FileFingerprint.h"
#include "support/MidiBuilder.h"

using namespace sorivanta;
using namespace sorivanta::test;

namespace {

TEST(DescribeError, NamesTheRealReasonInChinese) {
    struct Case {
        std::errc condition;
        FileAccess access;
        std::string text;
    };
    const std::vector<Case> cases = {
        {std::errc::permission_denied, FileAccess::Read, "没有读取权限"},
        {std::errc::permission_denied, FileAccess::Write, "没有写入权限"},
        {std::errc::no_such_file_or_directory, FileAccess::Read, "文件或目录不存在"},
        {std::errc::filename_too_long, FileAccess::Write, "文件名太长"},
        {std::errc::not_a_directory, FileAccess::Write, "路径中有一部分不是目录"},
        {std::errc::io_error, FileAccess::Read, "读写出错"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(describeError(std::make_error_code(c.condition), c.access), c.text) << c.text;
    // An error without words of its own is named by its code, never in the system's English.
    const std::error_code other(EDOM, std::generic_category());
    EXPECT_EQ(describeError(other), "系统错误（代码 " + std::to_string(EDOM) + "）");
}

}  // namespace

namespace {

// A write that lands by rename puts a regular file in place or creates one, and nothing else:
// a device, FIFO, socket or folder at the path (or a link to one) keeps its type, and nothing
// temporary stays beside it. Writing several files together stops before the first lands.
TEST(WriteFileAtomically, ReplacesOnlyRegularFiles) {
    TempDir dir("fileio-nodes");
    std::vector<SpecialNode> nodes = makeSpecialNodes(dir.path());
    const auto link = dir.path() / "link-to-node";
    std::filesystem::create_symlink(nodes.front().path, link);
    nodes.push_back({"link to " + nodes.front().kind, link, S_IFLNK});
    const auto regular = dir.path() / "regular.bms";
    writeFile(regular, Bytes{'o', 'l', 'd'});
    const std::string regularBefore = sha256Of(regular);
    for (const SpecialNode& node : nodes) {
        SCOPED_TRACE(node.kind);
        std::error_code error;
        EXPECT_FALSE(writeFileAtomically(node.path, "new", error));
        EXPECT_TRUE(error == std::errc::not_supported || error == std::errc::is_a_directory)
            << error.message();
        EXPECT_EQ(fileTypeOf(node.path), node.type);
        EXPECT_FALSE(describeError(error).empty());
        std::filesystem::path failed;
        EXPECT_FALSE(writeFilesTogether({{regular, {"new"}}, {node.path, {"new"}}}, failed, error));
        EXPECT_EQ(failed, node.path);
        EXPECT_EQ(fileTypeOf(node.path), node.type);
        EXPECT_EQ(sha256Of(regular), regularBefore);
    }
    EXPECT_EQ(describeError(std::make_error_code(std::errc::not_supported)),
              "这不是普通文件（是设备、管道或套接字），不会用新文件替换它");
    // Nothing but the nodes, the link and the regular file: no temporary file was left.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()), {}),
              static_cast<std::ptrdiff_t>(nodes.size() + 1));
    // A regular file, or a link to one, is replaced.
    std::error_code error;
    ASSERT_TRUE(writeFileAtomically(regular, "new", error)) << error.message();
    EXPECT_EQ(readText(regular), "new");
    EXPECT_TRUE(isSameFile(regular, dir.path() / "." / "regular.bms"));
    EXPECT_FALSE(isSameFile(regular, dir.path() / "none"));
}

}  // namespace

namespace {

// A file whose content is made as it is written lands whole after its pieces; when the making
// fails, no file of the set changes and nothing temporary stays.
TEST(WriteFilesTogether, WritesWhatIsMadeAsItGoes) {
    TempDir dir("fileio-made");
    const auto chart = dir.path() / "song.bms";
    const auto other = dir.path() / "K-Midi.mid";
    writeFile(chart, Bytes{'o', 'l', 'd'});
    std::filesystem::path failed;
    std::error_code error;
    const auto failing = [](const PieceSink& put) {
        put("half");
        throw std::runtime_error("out of memory");
    };
    EXPECT_THROW(writeFilesTogether({{other, {"midi"}}, {chart, {"head"}, failing}}, failed, error),
                 std::runtime_error);
    EXPECT_EQ(readText(chart), "old");
    EXPECT_FALSE(std::filesystem::exists(other));
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()), {}), 1);
    const auto making = [](const PieceSink& put) {
        for (int i = 0; i < 3; ++i) put(std::to_string(i));
        put("\r\n");
    };
    ASSERT_TRUE(writeFilesTogether({{chart, {"head", ":"}, making}, {other, {"midi"}}}, failed, error))
        << error.message();
    EXPECT_EQ(readText(chart), "head:012\r\n");
    EXPECT_EQ(readText(other), "midi");
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()), {}), 2);
}

}  // namespace
