#pragma once

namespace parvel {

class CommandTable;

// socket_open, socket_send and socket_close.
void add_socket_commands(CommandTable& table);

} // namespace parvel
