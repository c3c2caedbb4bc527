// A special file named like a workbook is refused before anything reads from it: opening a
// FIFO for reading would wait for a writer that never comes.
#include "tests/support/temp_dir.h"
#include "workbookdb/formats/format_error.h"
#include "workbookdb/formats/workbook.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

namespace terv::formats {
namespace {

TEST(NotAWorkbookPosix, APipeIsRefusedWithItsKindAndTheFileName) {
    testsupport::TempDir dir;
    ASSERT_EQ(::mkfifo(dir.file("канал.xlsx").c_str(), 0600), 0);
    const std::string path = dir.utf8("канал.xlsx");
    try {
        openWorkbook(path);
        FAIL() << "opened";
    } catch (const FormatError& error) {
        EXPECT_EQ(error.kind(), FormatError::Kind::NotAFile);
        const std::string message = error.what();
        EXPECT_NE(message.find(path), std::string::npos) << message;
        EXPECT_NE(message.find("не обычный файл"), std::string::npos) << message;
    }
}

}  // namespace
}  // namespace terv::formats
