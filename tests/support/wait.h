// Waiting for something a test cannot be told about: it asks again every `step` until it holds
// or the time is up, and asks once more at the end.
#pragma once

#include <chrono>
#include <thread>

namespace zv::test {

template <typename Done>
bool wait_until(Done done, std::chrono::milliseconds within,
                std::chrono::milliseconds step = std::chrono::milliseconds(20)) {
    const auto end = std::chrono::steady_clock::now() + within;
    while (std::chrono::steady_clock::now() < end) {
        if (done()) return true;
        std::this_thread::sleep_for(step);
    }
    return done();
}

}  // namespace zv::test
