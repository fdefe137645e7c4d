#include "runtime/runtime.hpp"

#include <algorithm>

namespace parvel {

unsigned Runtime::default_workers() {
    return std::clamp(std::thread::hardware_concurrency(), 2u, 4u);
}

Runtime::Runtime(unsigned workers, unsigned blocking)
    : guard_(asio::make_work_guard(io_)), blocking_(blocking) {
    threads_.reserve(workers);
    for (unsigned i = 0; i < workers; ++i) {
        threads_.emplace_back([this] { io_.run(); });
    }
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
    io_.stop();
    for (auto& t : threads_) {
        t.join();
    }
    blocking_.stop();
    blocking_.join();
}

} // namespace parvel
