// Shared by the sources of format_settings.h, not for its callers.
#pragma once

#include <string>

namespace platform::format_internal {

// The characters of a format outside its quoted texts ("..." or '...'), the quotes dropped.
std::string Unquoted(const std::string& format);

}  // namespace platform::format_internal
