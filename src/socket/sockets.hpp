#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <unordered_map>

#include "socket/mailbox.hpp"

namespace parvel::socket {

// The open WebSockets: socket id to the command queue of that socket's task.
class Sockets {
public:
    // Registers a new queue under `id`; a queue already there is ended (its socket closes).
    std::shared_ptr<CommandQueue> open(std::uint32_t id, asio::any_io_executor executor);
    // Queues a command for the socket; false when there is no such socket.
    bool send(std::uint32_t id, SocketCommand command);
    // A task is done: its entry goes, unless a later open already put another one there.
    void finished(std::uint32_t id, const std::shared_ptr<CommandQueue>& queue);
    // Ends every socket (page load).
    void clear();
    std::size_t size() const;

private:
    mutable std::mutex mutex_;
    std::unordered_map<std::uint32_t, std::shared_ptr<CommandQueue>> entries_;
};

} // namespace parvel::socket
