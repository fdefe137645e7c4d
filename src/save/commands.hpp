#pragma once

#include <memory>
#include <string>

#include <boost/asio/any_io_executor.hpp>

#include "bridge/command_table.hpp"
#include "save/drafts.hpp"
#include "shell/shell.hpp"

namespace parvel::save {

// What the save commands reach.
struct Deps {
    std::shared_ptr<Drafts> drafts;
    // Shows the save dialog on the main thread.
    shell::Shell& shell;
    // The page's origin, recorded on every kept file as where it came from.
    std::string web_origin;
    // The pool for blocking work: every file operation runs there.
    boost::asio::any_io_executor blocking;
};

// save_begin, save_write and save_finish.
void register_commands(bridge::CommandTable& table, const Deps& deps);

} // namespace parvel::save
