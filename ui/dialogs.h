// Records of message boxes and file dialogs.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace kiv::ui {

// The icon of a message box; any other value shows Info.
enum class MessageBoxKind : uint8_t { Info = 0, Warning = 1, Error = 2 };

// Any other value acts as OpenFile.
enum class FileDialogMode : uint8_t { OpenFile = 0, OpenFiles = 1, OpenFolder = 2, SaveFile = 3 };

struct FileFilter {
  std::string name;     // UTF-8 label
  std::string pattern;  // SDL's pattern format, e.g. "png;jpg" or "*"
};

struct FileDialogRequest {
  FileDialogMode mode = FileDialogMode::OpenFile;
  std::string title;                // UTF-8, may be empty
  std::vector<FileFilter> filters;  // in the order offered, may be empty
  std::filesystem::path location;   // starting folder or file, may be empty
};

static_assert(sizeof(MessageBoxKind) == 1 && sizeof(FileDialogMode) == 1);

}  // namespace kiv::ui
