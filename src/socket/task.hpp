#pragma once

#include <functional>

#include "shell/shell.hpp"
#include "socket/client.hpp"
#include "socket/sockets.hpp"

namespace parvel::socket {

// Where a socket's events go: the page channel given to socket_open.
using SocketEventSink = std::function<void(shell::ChannelMessage)>;

struct SocketTask {
    std::uint32_t id = 0;
    url::Url url;
    std::vector<std::string> protocols;
    SocketEventSink events;
    std::shared_ptr<CommandQueue> queue;
    std::shared_ptr<Sockets> sockets;
    std::shared_ptr<SocketClient> client;
};

// One WebSocket from handshake to its single "close" event.
asio::awaitable<void> run_socket(SocketTask task);

} // namespace parvel::socket
