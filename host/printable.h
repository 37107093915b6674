// Text from outside (a module, a file, the command line) made safe to print in one line.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace kiv::host {

// `text` with every byte that is not printable, or not part of valid UTF-8, escaped (\n, \t,
// \0, \xNN), and characters that print as nothing named (\u{FEFF}), shortened to about `most`
// bytes with a note of the full length.
std::string Printable(std::string_view text, std::size_t most = 80);

// The NUL-terminated text at `p` when it ends within `most` bytes; nullopt otherwise. Reads at
// most `most` + 1 bytes.
std::optional<std::string_view> BoundedText(const char* p, std::size_t most);

}  // namespace kiv::host
