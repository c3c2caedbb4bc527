#pragma once
// Catches what a shell call hands to its `done`, for the shell tests of every system.

#include <atomic>
#include <chrono>
#include <future>
#include <optional>

#include "platform/shell.h"

namespace terv::platform::shelltest {

// The result a call hands to its `done`, once it has come (or nothing after `limit`).
class ResultCatcher {
public:
    terv::platform::ShellDone done() {
        return [this](const ShellResult& result) {
            ++calls_;
            promise_.set_value(result);
        };
    }
    std::optional<ShellResult> wait(std::chrono::seconds limit = std::chrono::seconds(20)) {
        if (future_.wait_for(limit) != std::future_status::ready) return std::nullopt;
        return future_.get();
    }
    bool arrived() const { return future_.wait_for(std::chrono::seconds(0)) == std::future_status::ready; }
    int calls() const { return calls_; }

private:
    std::promise<ShellResult> promise_;
    std::future<ShellResult> future_ = promise_.get_future();
    std::atomic<int> calls_{0};
};

}  // namespace terv::platform::shelltest
