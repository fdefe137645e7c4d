#pragma once

#include <string_view>

namespace parvel::shell {

// The Content-Type the asset scheme sends for a file, chosen by its extension.
std::string_view mime_type_for(std::string_view path);

// Files whose content is a script of the web client (each gets a hash source in the policy).
bool is_script_file(std::string_view path);

} // namespace parvel::shell
