// Records of the cursor and mouse-mode operations.
#pragma once

#include <cstddef>
#include <cstdint>

namespace kiv::ui {

// System cursor shapes; values above 8 name no shape.
enum class CursorShape : uint8_t {
  Arrow = 0,
  IBeam = 1,
  Move = 2,
  ResizeNS = 3,
  ResizeEW = 4,
  ResizeNESW = 5,
  ResizeNWSE = 6,
  Hand = 7,
  NotAllowed = 8,
};
// How many shapes there are: a table by shape has this many rows.
inline constexpr std::size_t kCursorShapeCount = static_cast<std::size_t>(CursorShape::NotAllowed) + 1;

// Normal and mouse look; any other value is kept like Normal.
enum class MouseMode : uint8_t { Normal = 0, Look = 2 };

static_assert(sizeof(CursorShape) == 1 && sizeof(MouseMode) == 1);

}  // namespace kiv::ui
