// Holds SDL's video subsystem for one call, also when the driver itself runs headless.
#pragma once

#include <string>

namespace kiv::ui::sdl3 {

class VideoScope {
 public:
  VideoScope();
  ~VideoScope();
  VideoScope(const VideoScope&) = delete;
  VideoScope& operator=(const VideoScope&) = delete;

  bool initialized = false;  // this scope counted the subsystem up
  std::string error;         // SDL's text when starting failed
};

}  // namespace kiv::ui::sdl3
