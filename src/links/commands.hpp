#pragma once

#include "bridge/command_table.hpp"
#include "links/external.hpp"

namespace parvel::links {

// open_external, take_links and take_opened.
void register_commands(bridge::CommandTable& table, const External& external);

} // namespace parvel::links
