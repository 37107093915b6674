// SDL's video subsystem, counted. SDL's subsystem counts are plain counters, and message boxes
// and file dialogs start video from any thread, so every start and stop the module makes goes
// through one process-wide lock (VideoReference).
#pragma once

#include <string>
#include <utility>

namespace kiv::ui::sdl3 {

struct DriverState;

// One counted start of SDL's video subsystem, stopped (counted down) exactly once.
class VideoReference {
 public:
  VideoReference() = default;
  // Empty, with SDL's text in `error`, when the subsystem cannot be started. `pin_driver`: also
  // make later starts in the process pick the driver this one got.
  static VideoReference Start(std::string& error, bool pin_driver = false);
  // Inline so that a scope which borrowed (and holds nothing) costs no call when it ends.
  ~VideoReference() {
    if (held_) Stop();
  }
  VideoReference(VideoReference&& other) noexcept : held_(std::exchange(other.held_, false)) {}
  VideoReference& operator=(VideoReference&& other) noexcept {
    if (this != &other) {
      Stop();
      held_ = std::exchange(other.held_, false);
    }
    return *this;
  }
  VideoReference(const VideoReference&) = delete;
  VideoReference& operator=(const VideoReference&) = delete;

  explicit operator bool() const { return held_; }
  void Stop();

 private:
  bool held_ = false;
};

// Holds SDL's video subsystem for one call, also when the driver itself runs headless.
class VideoScope {
 public:
  VideoScope() : VideoScope(nullptr) {}
  // On the UI thread of a driver that holds its own reference the scope takes none: only that
  // thread can stop the driver's, and not while this call runs on it.
  explicit VideoScope(const DriverState& driver) : VideoScope(&driver) {}
  ~VideoScope() = default;
  VideoScope(const VideoScope&) = delete;
  VideoScope& operator=(const VideoScope&) = delete;

  bool initialized = false;  // video is there for this call (counted up by this scope, or the driver's)
  std::string error;         // SDL's text when starting failed

 private:
  explicit VideoScope(const DriverState* driver);
  VideoReference reference_;
};

}  // namespace kiv::ui::sdl3
