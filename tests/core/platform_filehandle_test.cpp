// The file handle under the cutter: a range copied file to file holds the source's bytes at the
// target's position, a source that ends first is reported as short, and an unnamed file appears
// under its name only once it is named, never over anything there.

#include <gtest/gtest.h>

#include <numeric>

#include "midi/FileIo.h"
#include "platform/FileHandle.h"
#include "support/MidiBuilder.h"

using namespace sorivanta;
using namespace sorivanta::test;

namespace {

struct RangeCase {
    const char* name;
    int64_t offset;
    int64_t count;
    bool isShort;  // the source ends before count bytes
};

void PrintTo(const RangeCase& c, std::ostream* os) {
    *os << c.name;
}

class CopyRangeTest : public testing::TestWithParam<RangeCase> {
  protected:
    static constexpr size_t kSourceBytes = 3 * 1024 * 1024 + 77;  // past the buffered copy's megabyte

    CopyRangeTest() {
        m_source.resize(kSourceBytes);
        for (size_t i = 0; i < kSourceBytes; ++i) m_source[i] = static_cast<uint8_t>((i * 131 + i / 4093) & 0xFF);
        writeFile(sourcePath(), m_source);
    }
    std::filesystem::path sourcePath() const { return m_dir.path() / "源.wav"; }
    std::filesystem::path targetPath() const { return m_dir.path() / "目标.wav"; }

    std::vector<uint8_t> m_source;
    TempDir m_dir{"filehandle"};
};

TEST_P(CopyRangeTest, TargetHoldsItsHeadThenTheRange) {
    const RangeCase& c = GetParam();
    std::error_code error;
    const FileHandle source = FileHandle::openForReading(sourcePath(), error);
    ASSERT_TRUE(source.isOpen()) << error.message();
    FileHandle target = FileHandle::createForWriting(targetPath(), error);
    ASSERT_TRUE(target.isOpen()) << error.message();
    const std::string head = "head";
    ASSERT_TRUE(target.write(head.data(), head.size(), error));
    bool isShort = false;
    EXPECT_EQ(copyFileRange(source, c.offset, target, c.count, isShort, error), !c.isShort);
    EXPECT_EQ(isShort, c.isShort);
    ASSERT_TRUE(target.close(error)) << error.message();

    const auto end = static_cast<size_t>(std::min<int64_t>(c.offset + c.count, kSourceBytes));
    std::string expected = head;
    expected.append(m_source.begin() + c.offset, m_source.begin() + static_cast<std::ptrdiff_t>(end));
    EXPECT_EQ(readText(targetPath()), expected);
}

INSTANTIATE_TEST_SUITE_P(Ranges, CopyRangeTest,
                         testing::Values(RangeCase{"Nothing", 100, 0, false},
                                         RangeCase{"OneByteAtTheStart", 0, 1, false},
                                         RangeCase{"OddOffsetAcrossPages", 4095, 70000, false},
                                         RangeCase{"SeveralMegabytesToTheLastByte", 77,
                                                   static_cast<int64_t>(3 * 1024 * 1024), false},
                                         RangeCase{"PastTheEnd", 3 * 1024 * 1024, 1000, true}),
                         [](const auto& param) { return std::string(param.param.name); });

TEST(FileHandleTest, ReadAtGivesTheBytesThereAndFewerAtTheEnd) {
    TempDir dir("filehandle");
    const auto path = dir.path() / "bytes";
    std::vector<uint8_t> bytes(1000);
    std::iota(bytes.begin(), bytes.end(), uint8_t{0});
    writeFile(path, bytes);
    std::error_code error;
    const FileHandle file = FileHandle::openForReading(path, error);
    ASSERT_TRUE(file.isOpen());
    uint8_t buffer[16] = {};
    size_t got = 0;
    ASSERT_TRUE(file.readAt(250, buffer, sizeof buffer, got, error));
    EXPECT_EQ(got, sizeof buffer);
    EXPECT_EQ(buffer[0], static_cast<uint8_t>(250));
    ASSERT_TRUE(file.readAt(990, buffer, sizeof buffer, got, error));
    EXPECT_EQ(got, 10u);
    EXPECT_EQ(buffer[9], static_cast<uint8_t>(999));
}

TEST(FileHandleTest, OpeningSaysWhyItFailed) {
    TempDir dir("filehandle");
    std::error_code error;
    EXPECT_FALSE(FileHandle::openForReading(dir.path() / "missing", error).isOpen());
    EXPECT_EQ(error, std::errc::no_such_file_or_directory);
    EXPECT_FALSE(FileHandle::createForWriting(dir.path() / "missing" / "file", error).isOpen());
    EXPECT_EQ(error, std::errc::no_such_file_or_directory);
}

TEST(FileHandleTest, UnnamedFileAppearsOnlyWhenNamedAndNeverOverAnotherFile) {
    TempDir dir("filehandle");
    std::error_code error;
    FileHandle file = FileHandle::createUnnamedIn(dir.path(), error);
    if (!file.isOpen() && error == std::errc::not_supported) GTEST_SKIP() << "no unnamed files here";
    ASSERT_TRUE(file.isOpen()) << error.message();
    const std::string text = "keysound";
    ASSERT_TRUE(file.write(text.data(), text.size(), error));
    EXPECT_TRUE(std::filesystem::is_empty(dir.path()));

    const auto taken = dir.path() / "taken.wav";
    writeFile(taken, std::vector<uint8_t>{1, 2, 3});
    EXPECT_FALSE(file.linkAs(taken, error));
    EXPECT_EQ(error, std::errc::file_exists);
    EXPECT_EQ(readText(taken), std::string("\1\2\3"));
    const auto named = dir.path() / "名字.wav";
    ASSERT_TRUE(file.linkAs(named, error)) << error.message();
    ASSERT_TRUE(file.close(error));
    EXPECT_EQ(readText(named), text);

    // Closed without a name, it leaves nothing; and a missing folder says so.
    FileHandle dropped = FileHandle::createUnnamedIn(dir.path(), error);
    ASSERT_TRUE(dropped.isOpen());
    ASSERT_TRUE(dropped.close(error));
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()), {}), 2);
    EXPECT_FALSE(FileHandle::createUnnamedIn(dir.path() / "missing", error).isOpen());
    EXPECT_EQ(error, std::errc::no_such_file_or_directory);
}

TEST(FileHandleTest, RemovingAFileNameNeverRemovesAFolder) {
    TempDir dir("filehandle");
    const auto folder = dir.path() / "folder.wav";
    std::filesystem::create_directory(folder);
    std::error_code error;
    EXPECT_FALSE(removeFileName(folder, error));
    EXPECT_EQ(error, std::errc::is_a_directory);
    EXPECT_TRUE(std::filesystem::is_directory(folder));
    const auto file = dir.path() / "file.wav";
    writeFile(file, std::vector<uint8_t>{1});
    const FileHandle held = FileHandle::holdExisting(file);
    EXPECT_TRUE(removeFileName(file, error)) << error.message();
    EXPECT_FALSE(std::filesystem::exists(file));
    EXPECT_FALSE(FileHandle::holdExisting(file).isOpen());
}

}  // namespace
