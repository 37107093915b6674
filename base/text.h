// Text and path conversion.
//
// Malformed UTF-8 never throws and is never read past its end. On POSIX a path is bytes, so
// to_path and PathToUTF8 keep bytes as they are (a malformed name survives a round trip). Where
// text becomes UTF-16 (ToUTF16, and paths on Windows) each maximal malformed sequence becomes
// one U+FFFD, as Unicode recommends.
#pragma once

#include <filesystem>
#include <string>

#include "base/export.h"
#include "base/views.h"

namespace kiv::string {

KIVBASE_API std::filesystem::path to_path(StringView utf8);
KIVBASE_API std::string PathToUTF8(const std::filesystem::path& path);
KIVBASE_API std::u16string ToUTF16(StringView utf8);

// Decodes one code point at `text[pos]`, advancing `pos` past it; U+FFFD for a malformed
// sequence (which consumes its maximal malformed subpart).
KIVBASE_API char32_t DecodeUTF8(std::string_view text, std::size_t& pos);
KIVBASE_API bool IsValidUTF8(std::string_view text);

}  // namespace kiv::string
