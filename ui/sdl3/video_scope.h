// SDL's process-wide pieces the module shares between threads and drivers: the video
// subsystem, counted (SDL's subsystem counts are plain counters, and message boxes and file
// dialogs start video from any thread, so every start and stop the module makes goes through one
// process-wide lock: VideoReference), and the event pump (PumpGate).
#pragma once

#include <atomic>
#include <cstdint>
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

// SDL's event pump belongs to the process, not to a driver: a driver's PumpEvents and a dialog's
// wait both run it, so every pump the module makes goes through this gate and no two threads
// are ever inside it at once. Nobody waits at the gate: a pump that finds it taken is skipped
// (whoever holds it moves SDL's queue meanwhile, and the events stay queued). Each pump is
// counted, so that a waiting dialog can see whether anyone else keeps SDL's queue moving.
//
// A driver's pump passes it for every event it takes, so its side costs two locked additions
// and a load; the rare side (a dialog's pump, under a lock, or a message box) announces itself
// first. Each side writes its mark, then reads the other's (all sequentially consistent), so of
// two that come at once at least one sees the other and stands back.
class PumpGate {
 public:
  // A driver's pump: false when a dialog's pump or a message box holds the gate.
  [[nodiscard]] static bool TryEnter() noexcept {
    state_.fetch_add(kPumpInside);
    if (aside_.load() == 0) return true;
    state_.fetch_sub(kInside);
    return false;
  }
  static void Leave() noexcept { state_.fetch_sub(kInside, std::memory_order_release); }
  // A dialog's pump, only when no other pump is inside; LeaveAside after it.
  [[nodiscard]] static bool TryEnterAside();
  static void LeaveAside();
  // Pumps started so far, by any thread.
  [[nodiscard]] static uint32_t Started() noexcept {
    return static_cast<uint32_t>(state_.load(std::memory_order_relaxed) >> 32);
  }

 private:
  friend class PumpPause;
  static constexpr uint64_t kInside = 1;                              // low half: driver pumps inside
  static constexpr uint64_t kPumpInside = (uint64_t{1} << 32) | kInside;  // high half: pumps started
  [[nodiscard]] static bool DriverPumpInside() noexcept { return (state_.load() & 0xffffffffu) != 0; }
  static inline std::atomic<uint64_t> state_{0};
  static inline std::atomic<int> aside_{0};  // dialog pumps and boxes holding the gate
  static inline std::atomic<int> boxes_{0};  // boxes up
  static inline std::atomic<bool> dialog_inside_{false};  // a dialog's pump is inside
};

// SDL_ShowMessageBox changes SDL's shared input state on the calling thread: before the box it
// turns mouse look off, shows the cursor and lets go of every held key; after it, it raises the
// window that had the focus, hides the cursor again and turns look back on. On a worker that
// would run beside the UI thread's pump, so a box holds SDL's pump still for its whole call:
// the UI thread's PumpEvents takes no events meanwhile (it sleeps out its time-out, so the
// host's frames go on), as when the UI thread shows the box itself. A UI thread waiting in its
// pump is woken so that the box need not wait for its time-out. Boxes on several threads at
// once keep one another's company, as they always did: the pump stays still until the last.
class PumpPause {
 public:
  PumpPause();
  ~PumpPause();
  PumpPause(const PumpPause&) = delete;
  PumpPause& operator=(const PumpPause&) = delete;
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
