/*
 * Runs shellExecute against an installed handler instead of the desktop, then checks how Windows
 * result codes are classified. A handler stays in force for later calls, so each handler test ends
 * by passing nullptr to setShellHandler. The six values reach the handler as one ShellCall, and
 * its answer goes to the caller's done, here a ResultCatcher, before shellExecute returns.
 */
#include "platform/shell.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "tests/platform/result_catcher.h"

namespace {

using terv::platform::ShellCall;
using terv::platform::ShellResult;
using terv::platform::ShellStatus;
using terv::platform::setShellHandler;
using terv::platform::shellExecute;
using terv::platform::shelltest::ResultCatcher;

// The owner is compared by address and the other five by value, so parameters and folder that
// trade places are noticed.
bool sameCall(const ShellCall& a, const ShellCall& b) {
    return a.owner == b.owner && a.operation == b.operation && a.file == b.file && a.parameters == b.parameters &&
           a.directory == b.directory && a.showCommand == b.showCommand;
}

TEST(ShellHandler, ReceivesTheSixValuesInPlaceOfTheSystem) {
    // Only its address is used, as an owner that is not null.
    int windowStandIn = 0;
    const std::vector<ShellCall> calls{
        {&windowStandIn, "open", "/data/Отчёт 1.xls", std::nullopt, std::nullopt, terv::platform::kShowNormal},
        {nullptr, "open", "/opt/terv/Руководство пользователя.doc", std::nullopt, std::nullopt,
         terv::platform::kShowRestore},
        // Parameters and folder are never passed by the program; they must still not trade places.
        {&windowStandIn, "print", "C:\\a b\\c.xlsx", std::string("-p"), std::string("C:\\work"), 3},
    };
    std::vector<ShellCall> received;
    setShellHandler([&](const ShellCall& call) { received.push_back(call); });
    for (const ShellCall& c : calls) shellExecute(c.owner, c.operation, c.file, c.parameters, c.directory, c.showCommand);
    // The handler holds received by reference, so it must be gone before that vector is.
    setShellHandler(nullptr);

    ASSERT_EQ(received.size(), calls.size());
    for (std::size_t i = 0; i < calls.size(); ++i) EXPECT_TRUE(sameCall(received[i], calls[i])) << "call " << i;
}

TEST(ShellHandler, DecidesWhatTheCallComesTo) {
    // A handler that only records stands for a document that opened.
    ResultCatcher opened;
    setShellHandler([](const ShellCall&) {});
    shellExecute(nullptr, "open", "/a.xls", std::nullopt, std::nullopt, terv::platform::kShowNormal, opened.done());
    ASSERT_TRUE(opened.arrived()) << "a handler's result is there before the call returns";
    EXPECT_EQ(opened.wait()->status, ShellStatus::Opened);

    ResultCatcher refused;
    setShellHandler([](const ShellCall&) { return ShellResult{ShellStatus::NoApplication, 31}; });
    shellExecute(nullptr, "open", "/a.xls", std::nullopt, std::nullopt, terv::platform::kShowNormal, refused.done());
    setShellHandler(nullptr);
    ASSERT_TRUE(refused.arrived());
    // wait() empties the catcher's future, so the result is copied once for both checks.
    const ShellResult result = *refused.wait();
    EXPECT_EQ(result.status, ShellStatus::NoApplication);
    EXPECT_EQ(result.code, 31);
    EXPECT_EQ(refused.calls(), 1);
}

TEST(ShellResults, WindowsCodesAboveThirtyTwoAreSuccessTheRestSayWhatFailed) {
    // The pair 32 and 33 marks the boundary. Codes that share a status, such as 27 and 31 or 0 and
    // 8, keep their own number in result.code. Codes such as 11 and 29 have no status of their own
    // and become Failed.
    const struct {
        long long code;
        ShellStatus status;
    } cases[] = {
        {33, ShellStatus::Opened},          {42, ShellStatus::Opened},          {32, ShellStatus::Failed},
        {0, ShellStatus::OutOfMemory},      {8, ShellStatus::OutOfMemory},      {2, ShellStatus::FileNotFound},
        {3, ShellStatus::PathNotFound},     {5, ShellStatus::AccessDenied},     {26, ShellStatus::SharingViolation},
        {27, ShellStatus::NoApplication},   {31, ShellStatus::NoApplication},   {11, ShellStatus::Failed},
        {29, ShellStatus::Failed},
    };
    for (const auto& c : cases) {
        const ShellResult result = terv::platform::shellResultFromWindowsCode(c.code);
        EXPECT_EQ(result.status, c.status) << c.code;
        EXPECT_EQ(result.code, c.code);
    }
}

}  // namespace
