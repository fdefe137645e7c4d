/*
 * Routes commands by socket id to the queue that socket's task reads. The map and the task share
 * each queue, so removing an entry leaves the task able to drain it and see its end.
 */
#include "socket/sockets.hpp"

#include <vector>

namespace parvel::socket {

std::shared_ptr<CommandQueue> Sockets::open(std::uint32_t id, asio::any_io_executor executor) {
    auto queue = std::make_shared<CommandQueue>(std::move(executor));
    std::shared_ptr<CommandQueue> replaced;
    {
        std::lock_guard lock(mutex_);
        auto& slot = entries_[id];
        replaced = std::move(slot);
        slot = queue;
    }
    // The slot already holds the new queue, so no later send can reach the ended one.
    if (replaced) {
        replaced->end();
    }
    return queue;
}

bool Sockets::send(std::uint32_t id, SocketCommand command) {
    std::lock_guard lock(mutex_);
    auto it = entries_.find(id);
    if (it == entries_.end()) {
        return false;
    }
    // Pushing never blocks: the queue is unbounded.
    it->second->push(std::move(command));
    return true;
}

void Sockets::finished(std::uint32_t id, const std::shared_ptr<CommandQueue>& queue) {
    std::lock_guard lock(mutex_);
    auto it = entries_.find(id);
    // A replaced task finishing late holds the old queue, so the pointers differ and its
    // successor's entry stays. After a clear there is no entry and nothing happens.
    if (it != entries_.end() && it->second == queue) {
        entries_.erase(it);
    }
}

void Sockets::clear() {
    decltype(entries_) taken;
    {
        std::lock_guard lock(mutex_);
        taken.swap(entries_);
    }
    for (auto& [id, queue] : taken) {
        queue->end();
    }
}

std::size_t Sockets::size() const {
    std::lock_guard lock(mutex_);
    return entries_.size();
}

} // namespace parvel::socket
