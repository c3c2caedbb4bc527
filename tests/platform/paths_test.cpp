/*
 * Checks path joining and folder boundaries through pathSeparator() rather than a fixed character,
 * so the expectations hold for either separator, and checks local time by converting it back.
 */
#include "platform/paths.h"

#include <gtest/gtest.h>

#include <ctime>
#include <string>

namespace terv::platform {
namespace {

TEST(JoinPath, PutsExactlyOneSeparatorBetweenFolderAndName) {
    const std::string s(1, pathSeparator());
    const struct {
        std::string folder, name, joined;
    } cases[] = {
        {"", "Errors.txt", "Errors.txt"},
        {"forms", "Errors.txt", "forms" + s + "Errors.txt"},
        {"forms" + s + "2024", "Форма 1.xlsx", "forms" + s + "2024" + s + "Форма 1.xlsx"},
        {"forms" + s, "Errors.txt", "forms" + s + "Errors.txt"},
        {s, "Errors.txt", s + "Errors.txt"},
    };
    for (const auto& c : cases) EXPECT_EQ(joinPath(c.folder, c.name), c.joined) << '"' << c.folder << '"';
}

TEST(FolderBoundaries, IncludeTheSeparator) {
    EXPECT_NE(folderBoundaries().find(pathSeparator()), std::string_view::npos) << folderBoundaries();
}

TEST(LocalCalendarTime, IsTheMomentOnTheComputersClock) {
    const std::time_t moment = 1718900000;  // 20 June 2024, in summer time where a zone has it
    std::tm parts = localCalendarTime(moment);
    // tm_year counts from 1900 and tm_mon from 0, so 2024 is 124 and June is 5; the 20th is far
    // enough from the month's ends for any time zone.
    EXPECT_EQ(parts.tm_year, 124);
    EXPECT_EQ(parts.tm_mon, 5);
    EXPECT_EQ(std::mktime(&parts), moment) << "mktime reads the calendar time in the same zone";
}

}  // namespace
}  // namespace terv::platform
