#pragma once

#include "bridge/command_table.hpp"
#include "links/arrivals.hpp"

namespace parvel::links {

// take_links and take_opened.
void register_commands(bridge::CommandTable& table, Arrivals& arrivals);

} // namespace parvel::links
