// Owners of SDL objects: each SDL object the driver makes is released in exactly one place.
#pragma once

#include <memory>

#include <SDL3/SDL.h>

namespace kiv::ui::sdl3 {

struct WindowDeleter {
  void operator()(SDL_Window* w) const { SDL_DestroyWindow(w); }
};
struct CursorDeleter {
  void operator()(SDL_Cursor* c) const { SDL_DestroyCursor(c); }
};
struct SdlFreeDeleter {
  void operator()(void* p) const { SDL_free(p); }
};

using WindowHandle = std::unique_ptr<SDL_Window, WindowDeleter>;
using CursorHandle = std::unique_ptr<SDL_Cursor, CursorDeleter>;
// Memory SDL hands out for the caller to SDL_free (display lists, clipboard text, locales).
template <class T>
using SdlArray = std::unique_ptr<T, SdlFreeDeleter>;

// An SDL property set, destroyed when the owner goes.
class Properties {
 public:
  Properties() : id_(SDL_CreateProperties()) {}
  ~Properties() {
    if (id_ != 0) SDL_DestroyProperties(id_);
  }
  Properties(const Properties&) = delete;
  Properties& operator=(const Properties&) = delete;
  [[nodiscard]] SDL_PropertiesID id() const { return id_; }
  explicit operator bool() const { return id_ != 0; }
  // Destroys the set now rather than at the end of the scope.
  void Reset() {
    if (id_ != 0) SDL_DestroyProperties(id_);
    id_ = 0;
  }

 private:
  SDL_PropertiesID id_;
};

}  // namespace kiv::ui::sdl3
