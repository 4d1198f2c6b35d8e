// The shared file helpers: system errors in words that say what went wrong.

#include "midi/FileIo.h"

#include <gtest/gtest.h>

using namespace sorivanta;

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
