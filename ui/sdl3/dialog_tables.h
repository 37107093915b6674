// What each file dialog mode asks of SDL, as a table a test can walk row by row.
#pragma once

#include <SDL3/SDL_dialog.h>

#include "ui/dialogs.h"

namespace kiv::ui::sdl3 {

struct FileDialogModeRow {
  FileDialogMode mode;
  SDL_FileDialogType type;
  bool many;
};

inline constexpr FileDialogModeRow kFileDialogModes[] = {
    {FileDialogMode::OpenFile, SDL_FILEDIALOG_OPENFILE, false},
    {FileDialogMode::OpenFiles, SDL_FILEDIALOG_OPENFILE, true},
    {FileDialogMode::OpenFolder, SDL_FILEDIALOG_OPENFOLDER, false},
    {FileDialogMode::SaveFile, SDL_FILEDIALOG_SAVEFILE, false},
};

// An unknown mode opens one file.
constexpr const FileDialogModeRow& ModeRow(FileDialogMode mode) {
  for (const FileDialogModeRow& row : kFileDialogModes) {
    if (row.mode == mode) return row;
  }
  return kFileDialogModes[0];
}

}  // namespace kiv::ui::sdl3
