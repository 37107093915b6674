// File dialogs: SDL answers through a callback, possibly later and on another thread; the
// caller waits for it, keeping SDL's event queue moving on its own thread meanwhile.
#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "base/text.h"
#include "ui/sdl3/dialog_tables.h"
#include "ui/sdl3/driver.h"
#include "ui/sdl3/log.h"
#include "ui/sdl3/thread_memory.h"
#include "ui/sdl3/video_scope.h"

namespace kiv::ui::sdl3 {
namespace {

using Paths = std::vector<std::filesystem::path>;

// Shared between the waiting caller and SDL's callback.
struct DialogCompletion {
  std::atomic<int64_t> done{1};  // one-shot latch: the callback counts it down once
  Paths paths;
  std::string error;  // non-empty: the dialog failed
};

void CollectPaths(DialogCompletion& completion, const char* const* filelist) {
  for (const char* const* name = filelist; *name != nullptr; ++name) {
    // zenity reports a cancel as one empty name; an empty name is never a chosen path. SDL
    // 3.2.10 hands that name on as it comes (the file dialog tests see it); the check costs
    // nothing and stays, since no back end promises never to do it.
    if (**name == '\0') continue;
    completion.paths.push_back(string::to_path(*name));
  }
}

void SDLCALL OnFileDialogResult(void* userdata, const char* const* filelist, int /*filter*/) {
  auto& completion = *static_cast<DialogCompletion*>(userdata);
  // Nothing may be thrown through SDL's C frames, and the waiter must be released whatever
  // happens here.
  try {
    if (filelist == nullptr) completion.error = SdlErrorOr(messages::kFileDialogFailed);
    else CollectPaths(completion, filelist);
  } catch (...) {
    completion.paths.clear();
    completion.error = messages::kFileDialogFailed;
  }
  // The writes above become visible to the waiter with the count. Nothing may touch
  // `completion` after this: the waiter polls, sees zero and ends the object's life.
  completion.done.fetch_sub(1);
}

void SetDialogProperties(SDL_PropertiesID props, const FileDialogRequest& request, const std::string& location,
                         std::vector<SDL_DialogFileFilter>& filters, SDL_Window* parent) {
  SDL_SetStringProperty(props, SDL_PROP_FILE_DIALOG_TITLE_STRING, request.title.c_str());
  SDL_SetBooleanProperty(props, SDL_PROP_FILE_DIALOG_MANY_BOOLEAN, ModeRow(request.mode).many);
  if (!location.empty()) SDL_SetStringProperty(props, SDL_PROP_FILE_DIALOG_LOCATION_STRING, location.c_str());
  if (!filters.empty()) {
    SDL_SetPointerProperty(props, SDL_PROP_FILE_DIALOG_FILTERS_POINTER, filters.data());
    SDL_SetNumberProperty(props, SDL_PROP_FILE_DIALOG_NFILTERS_NUMBER, static_cast<Sint64>(filters.size()));
  }
  if (parent != nullptr) SDL_SetPointerProperty(props, SDL_PROP_FILE_DIALOG_WINDOW_POINTER, parent);
}

// A wait pumps SDL itself only when nobody else does. SDL wants its pump on the thread that runs
// video, and while a driver runs its UI thread pumps: a worker then only waits (zenity calls back
// on SDL's own thread; the portal's answer is read by whoever pumps). But a UI thread that is
// busy, or waits for the worker, pumps nothing, and the portal's answer would never be read: so
// once no pump at all has started for kIdlePasses passes, the waiting thread pumps, through the
// gate, so never beside another pump. On the UI thread the wait pumps from its first pass: it
// is that thread's pump. Nothing of the driver is read here, so the driver may go meanwhile.
constexpr int kIdlePasses = 5;  // 50 ms without a pump: nobody is pumping

// One pass's pump, if nobody else is inside SDL's pump.
void PumpOnce() {
  if (!PumpGate::TryEnterAside()) return;
  SDL_PumpEvents();
  PumpGate::LeaveAside();
}

void WaitFor(const DialogCompletion& completion, bool ui_thread) {
  const int idle_passes = ui_thread ? 0 : kIdlePasses;
  uint32_t seen = PumpGate::Started();
  int idle = 0;
  while (completion.done.load() > 0) {
    if (const uint32_t started = PumpGate::Started(); started != seen) {
      seen = started;  // someone pumped since the last pass
      idle = 0;
    } else if (++idle > idle_passes) {
      PumpOnce();
      seen = PumpGate::Started();  // this thread's own pump is not someone else's
    }
    SDL_Delay(10);
  }
}

Result<Paths> RunFileDialog(const DriverState& driver, const FileDialogRequest& request, SDL_Window* parent) {
  const bool ui_thread = std::this_thread::get_id() == driver.ui_thread;
  VideoScope video(driver);
  if (!video.initialized) return Fail(ErrorCode::PlatformFailure, video.error);

  // SDL reads these until it calls back, so they live until the wait is over.
  const std::string location = string::PathToUTF8(request.location);
  std::vector<SDL_DialogFileFilter> filters;
  filters.reserve(request.filters.size());
  for (const FileFilter& filter : request.filters) filters.push_back({filter.name.c_str(), filter.pattern.c_str()});

  DialogCompletion completion;
  {
    Properties props;
    if (!props) {
      completion.error = SdlErrorOr(messages::kCreatePropertiesFailed);
      completion.done.fetch_sub(1);
    } else {
      SetDialogProperties(props.id(), request, location, filters, parent);
      SDL_ShowFileDialogWithProperties(ModeRow(request.mode).type, OnFileDialogResult, &completion, props.id());
    }
  }
  WaitFor(completion, ui_thread);

  if (!completion.error.empty()) return Fail(ErrorCode::PlatformFailure, std::move(completion.error));
  return std::move(completion.paths);
}

}  // namespace

Result<Paths> SDL3UIDriver::ShowFileDialog(const FileDialogRequest& request) {
  // Only the UI thread may hand its window to SDL as the dialog's parent.
  SDL_Window* parent = std::this_thread::get_id() == state->ui_thread ? state->Window() : nullptr;
  ThreadMemory::FreeAtThreadExit(state->ui_thread);
  return RunFileDialog(*state, request, parent);
}

}  // namespace kiv::ui::sdl3
