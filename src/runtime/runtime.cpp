#include "runtime/runtime.hpp"

#include <algorithm>

namespace parvel {

unsigned Runtime::default_workers() {
    return std::clamp(std::thread::hardware_concurrency(), 2u, 4u);
}

Runtime::Runtime(unsigned workers, unsigned blocking)
    : guard_(asio::make_work_guard(io_)), serial_guard_(asio::make_work_guard(serial_)),
      blocking_(blocking) {
    threads_.reserve(workers + 1);
    for (unsigned i = 0; i < workers; ++i) {
        threads_.emplace_back([this] { io_.run(); });
    }
    threads_.emplace_back([this] { serial_.run(); });
}

Runtime::~Runtime() {
    stop();
}

void Runtime::stop() {
    if (stopped_) {
        return;
    }
    stopped_ = true;
    guard_.reset();
    serial_guard_.reset();
    io_.stop();
    serial_.stop();
    for (auto& t : threads_) {
        t.join();
    }
    blocking_.stop();
    blocking_.join();
}

void Runtime::drop_pending() {
    stop();
    // Blocking work and the serial context first: what they unwind may be posted to the main
    // pool's context, which goes last.
    blocking_.drop_pending();
    serial_.drop_pending();
    io_.drop_pending();
}

} // namespace parvel
