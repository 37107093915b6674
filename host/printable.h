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

// A path escaped like Printable and, when longer than about `most` bytes, shortened in the
// middle ("/a/b/.../name.so"): the file name and the start of the path stay, and a message
// that names a path keeps room for its reason.
std::string PrintablePath(std::string_view path, std::size_t most = 120);

// Code points that print as nothing or act on the terminal or the text around them: C1 controls,
// the byte-order mark, zero-width and direction marks, line and paragraph separators.
bool IsInvisible(char32_t cp);

// The NUL-terminated text at `p` when it ends within `most` bytes; nullopt otherwise. Reads at
// most `most` + 1 bytes.
std::optional<std::string_view> BoundedText(const char* p, std::size_t most);

}  // namespace kiv::host
