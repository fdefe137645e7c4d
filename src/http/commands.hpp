#pragma once

namespace parvel {
class CommandTable;
}

namespace parvel::http {

// http_request, http_open, http_write, http_read and http_abort.
void register_http_commands(CommandTable& table);

} // namespace parvel::http
