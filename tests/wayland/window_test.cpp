// The window on a real Wayland compositor: sway resizes, focuses, closes, rescales and
// fullscreens it, and its native handles are the ones sway shows. Sizes in pixels: at scale 2
// twice the compositor's logical size. The SdlPicks cases run on the desktop's Xwayland with the
// video driver left to SDL (x11 there): sizes in X pixels, an X window's handles.
#include <dlfcn.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>
#include <wayland-client-core.h>

#include "tests/support/sanitizer_hooks.h"
#include "tests/support/x_tools.h"
#include "tests/wayland/wayland_support.h"

// Xlib's, for the name of the server an X11 handle is connected to (SDL has loaded libX11).
extern "C" char* XDisplayString(struct _XDisplay* display);

const char* const kiv::test::kKnownSdlLeaks = kiv::ui::sdl3::wayland_test::kLibdecorPluginLeaks;

namespace kiv::ui::sdl3 {
namespace {

using namespace wayland_test;

class WaylandWindow : public ::testing::TestWithParam<int> {
 protected:
  void SetUp() override { ASSERT_TRUE(d_.Start(GetParam())); }
  int scale() const { return GetParam(); }
  RecordingSink& sink() { return d_.sink(); }
  bool PixelSizeIs(int w, int h) {
    const DrawableSize s = d_.driver().GetDrawableSize();
    return s.width == w && s.height == h;
  }
  // The whole output shows the window's colour (the desktop pumps and draws it meanwhile).
  bool ScreenIsAllWindow() {
    return d_.PumpUntil([&] {
      const std::optional<test::Image> shot = d_.sway().Capture();
      if (!shot) return false;
      return shot->at(0, 0) == kWindowColour && shot->at(shot->width - 1, shot->height - 1) == kWindowColour &&
             shot->at(shot->width / 2, shot->height / 2) == kWindowColour;
    });
  }
  // Floated by sway and given a logical size (odd on purpose), and drawn at that size.
  ::testing::AssertionResult Float(int w, int h) {
    if (auto r = d_.sway().Command(d_.Criteria() + " floating enable, resize set " + std::to_string(w) + " " +
                                   std::to_string(h));
        !r) {
      return r;
    }
    if (!d_.PumpUntil([&] { return PixelSizeIs(w * scale(), h * scale()); })) {
      const DrawableSize s = d_.driver().GetDrawableSize();
      return ::testing::AssertionFailure() << "pixel size " << s.width << "x" << s.height;
    }
    return ::testing::AssertionSuccess();
  }

  WaylandDesktop d_;
};

// The cases that run on each desktop: sway, GNOME's mutter and KDE's kwin.
class WaylandWindowOnEachDesktop : public ::testing::TestWithParam<DesktopCase> {
 protected:
  void SetUp() override { ASSERT_TRUE(d_.Start(GetParam())); }
  RecordingSink& sink() { return d_.sink(); }
  bool PixelSizeIs(int w, int h) {
    const DrawableSize s = d_.driver().GetDrawableSize();
    return s.width == w && s.height == h;
  }
  // On XWayland: the X11 window number and the connection to the desktop's own Xwayland, which
  // knows that window as this process's, mapped, at the window's size in X pixels.
  void ExpectTheXWindowTheDesktopShows(const NativeWindow& native) {
    EXPECT_EQ(native.kind, NativeWindowKind::X11);
    EXPECT_EQ(native.sdl_window, d_.window());
    ASSERT_NE(native.window, 0u);
    ASSERT_NE(native.display, nullptr);
    const std::string x_display = d_.OnSway() ? d_.sway().x_display() : d_.compositor().x_display();
    EXPECT_EQ(std::string(XDisplayString(static_cast<_XDisplay*>(native.display))), x_display);
    const SDL_PropertiesID props = SDL_GetWindowProperties(d_.window());
    EXPECT_EQ(SDL_GetPointerProperty(props, SDL_PROP_WINDOW_X11_DISPLAY_POINTER, nullptr), native.display);
    const auto xid = static_cast<test::Xid>(native.window);
    EXPECT_EQ(static_cast<test::Xid>(SDL_GetNumberProperty(props, SDL_PROP_WINDOW_X11_WINDOW_NUMBER, 0)), xid);
    // Asked on another connection, as another X client would.
    std::optional<test::WindowInfo> found;
    ASSERT_TRUE(d_.PumpUntil([&] {
      for (const test::WindowInfo& w : test::FindWindows(x_display)) {
        if (w.xid == xid) found = w;
      }
      return found.has_value();
    })) << "Xwayland has no top-level window " << xid;
    EXPECT_EQ(found->pid, getpid());
    EXPECT_EQ(found->name, "kiv events test");
    EXPECT_TRUE(found->viewable);
    const test::Geometry g = test::WindowGeometry(x_display, xid);
    ASSERT_TRUE(g.known);
    const DrawableSize s = d_.driver().GetDrawableSize();
    EXPECT_EQ(g.w, s.width);
    EXPECT_EQ(g.h, s.height);
  }
  WaylandDesktop d_;
};

TEST_P(WaylandWindowOnEachDesktop, ResizeByTheCompositorGivesPixelSizes) {
  // Window pixels per logical unit: the scale for a Wayland window, 1 for an X window on sway
  // and kwin. At a fractional scale (kwin's 1.5) a size is rounded to pixels, half up: 301 is 452
  // (pointer positions are truncated instead).
  const double scale = d_.pixels_per_unit();
  auto pixels = [&](int logical) { return static_cast<int>(std::lround(logical * scale)); };
  auto size_text = [&] {
    const DrawableSize s = d_.driver().GetDrawableSize();
    return std::to_string(s.width) + "x" + std::to_string(s.height);
  };
  // Tiled by sway, the window has the whole output.
  if (d_.OnSway()) {
    EXPECT_TRUE(PixelSizeIs(static_cast<int>(1280 / d_.window_pixel()), static_cast<int>(800 / d_.window_pixel())))
        << size_text();
  }
  // Logical sizes, odd on purpose. mutter takes none: its left half and its whole output, as
  // wide as those and as high as the output less the title bar libdecor draws (height 0).
  const bool mutter = GetParam().desktop == Desktop::Mutter;
  struct Size {
    int width, height;
  };
  const Size sizes[2] = {mutter ? Size{640, 0} : Size{301, 199}, mutter ? Size{1280, 0} : Size{420, 260}};
  for (int step = 0; step < 2; ++step) {
    const Size want = sizes[step];
    SCOPED_TRACE(std::to_string(want.width) + "x" + std::to_string(want.height));
    sink().Clear();
    ASSERT_TRUE(d_.ResizeByDesktop(step, want.width, want.height));
    ASSERT_TRUE(d_.PumpUntil([&] {
      const DrawableSize s = d_.driver().GetDrawableSize();
      return s.width == pixels(want.width) && (want.height == 0 || s.height == pixels(want.height));
    })) << size_text();
    d_.PumpFor(200ms);
    const DrawableSize s = d_.driver().GetDrawableSize();
    EXPECT_EQ(s.width, pixels(want.width));
    if (want.height != 0) {
      EXPECT_EQ(s.height, pixels(want.height));
    }
    // The first resize may come in more than one configure (sway floats the window first).
    if (step == 0) {
      ASSERT_GE(sink().CountEvents(UIEventKind::Resized), 1u);
    } else {
      EXPECT_EQ(sink().CountEvents(UIEventKind::Resized), 1u) << "one size, one record";
    }
    for (const auto& e : sink().events) {
      if (e.kind != UIEventKind::Resized) continue;
      EXPECT_TRUE(e.is_setup);
      EXPECT_FALSE(e.is_monitor);
      EXPECT_EQ(e.setup_flag, 0);
    }
    if (d_.OnSway()) {
      auto mine =
          d_.WaitForMine([&](const test::SwayWindow& w) { return w.rect.w == want.width && w.rect.h == want.height; });
      EXPECT_TRUE(mine) << "sway shows the logical size";
    }
    if (want.height == 0) {
      // At the output's left and bottom edges, the pointer says, and a title bar high above.
      const std::optional<test::Point> origin = d_.Origin();
      ASSERT_TRUE(origin);
      const int output_height = pixels(d_.compositor().height());
      EXPECT_EQ(origin->x, 0);
      EXPECT_EQ(origin->y + s.height, output_height) << size_text();
      EXPECT_GT(origin->y, 0);
    }
  }
}

TEST_P(WaylandWindowOnEachDesktop, CloseRequestFromTheCompositorKeepsThePumpRunning) {
  ASSERT_TRUE(d_.RequestClose());
  ASSERT_TRUE(d_.PumpUntilEvent(UIEventKind::CloseRequested));
  d_.PumpFor(200ms);
  EXPECT_EQ(sink().CountEvents(UIEventKind::CloseRequested), 1u);
  EXPECT_FALSE(d_.driver().State().quit_requested);
  EXPECT_TRUE(d_.driver().PumpEvents(sink(), 0));
  EXPECT_NE(d_.driver().State().Window(), nullptr) << "closing is the host's decision";
  if (d_.OnSway()) {
    EXPECT_TRUE(d_.Mine()) << "the window is still on the desktop";
  }
  // Still there: the pointer still finds it.
  const std::optional<test::Point> origin = d_.Origin();
  EXPECT_TRUE(origin) << "the window no longer takes the pointer";
}

TEST_P(WaylandWindowOnEachDesktop, FocusLostToAnotherWindowAndRegained) {
  // Where this window is, found before another one may cover part of it.
  const std::optional<test::Point> origin = d_.Origin();
  ASSERT_TRUE(origin) << "the window's place on the output";
  RecordingSink with_focus(&d_.driver());
  SDL_Window* other = SDL_CreateWindow("another window", 200, 150, 0);
  ASSERT_NE(other, nullptr) << SDL_GetError();
  SDL_Renderer* other_renderer = SDL_CreateRenderer(other, nullptr);
  ASSERT_NE(other_renderer, nullptr) << SDL_GetError();
  auto draw_other = [&] {
    SDL_RenderClear(other_renderer);
    SDL_RenderPresent(other_renderer);
  };
  draw_other();
  // The desktop focuses a window that appears.
  ASSERT_TRUE(d_.PumpUntil(with_focus, [&] {
    draw_other();
    return !d_.driver().HasFocus() && (SDL_GetWindowFlags(other) & SDL_WINDOW_INPUT_FOCUS) != 0;
  }));
  d_.PumpFor(with_focus, 100ms);
  EXPECT_FALSE(d_.driver().HasFocus());
  ASSERT_FALSE(with_focus.events.empty());
  EXPECT_EQ(with_focus.events.back().kind, UIEventKind::FocusChanged);
  EXPECT_FALSE(with_focus.events.back().has_focus_then);
  if (d_.OnSway()) {
    auto mine = d_.Mine();
    ASSERT_TRUE(mine);
    EXPECT_FALSE(mine->focused);
  }

  // Keys typed into the other window reach nobody.
  with_focus.Clear();
  ASSERT_TRUE(d_.Type({"-k", "b"}));
  d_.PumpFor(with_focus, 300ms);
  EXPECT_TRUE(with_focus.inputs.empty());
  EXPECT_FALSE(d_.driver().HasFocus()) << "the other window's focus events change nothing";

  with_focus.Clear();
  // sway focuses on command; GNOME and KDE on a click, here near this window's corner, which the
  // smaller window (centred, like this one) leaves free.
  if (d_.OnSway()) {
    ASSERT_TRUE(d_.sway().Command(d_.Criteria() + " focus"));
  } else {
    const int step = static_cast<int>(4 * GetParam().scale);
    ASSERT_TRUE(d_.PointerTo(origin->x + step, origin->y + step));
    ASSERT_TRUE(d_.Click(kBtnLeft));
  }
  ASSERT_TRUE(d_.PumpUntil(with_focus, [&] { return d_.driver().HasFocus(); }));
  d_.PumpFor(with_focus, 100ms);
  ASSERT_EQ(with_focus.CountEvents(UIEventKind::FocusChanged), 1u);
  EXPECT_TRUE(with_focus.events.back().has_focus_then);
  if (d_.OnSway()) {
    EXPECT_TRUE(d_.WaitForMine([](const test::SwayWindow& w) { return w.focused; }));
  }
  SDL_DestroyRenderer(other_renderer);
  SDL_DestroyWindow(other);
}

TEST_P(WaylandWindowOnEachDesktop, NativeHandlesAreTheSurfaceTheDesktopShows) {
  // Asked after the renderer was made: SDL may recreate the surface for it.
  Result<NativeWindow> native = d_.driver().GetNativeWindow();
  ASSERT_TRUE(native.has_value());
  if (d_.OnXwayland()) {
    ExpectTheXWindowTheDesktopShows(*native);
    return;
  }
  EXPECT_EQ(native->kind, NativeWindowKind::Wayland);
  EXPECT_EQ(native->sdl_window, d_.window());
  ASSERT_NE(native->window, 0u);
  ASSERT_NE(native->display, nullptr);
  auto* surface = reinterpret_cast<wl_proxy*>(native->window);
  EXPECT_STREQ(wl_proxy_get_class(surface), "wl_surface");
  auto* display = static_cast<wl_display*>(native->display);
  EXPECT_STREQ(wl_proxy_get_class(reinterpret_cast<wl_proxy*>(display)), "wl_display");
  // The display is the connection to this desktop: a round trip on it is answered.
  EXPECT_GE(wl_display_roundtrip(display), 0);
  // sway's view of the window: this process, and the surface's size in pixels.
  if (d_.OnSway()) {
    auto mine = d_.Mine();
    ASSERT_TRUE(mine);
    EXPECT_EQ(mine->pid, getpid());
    EXPECT_TRUE(mine->visible);
    const DrawableSize s = d_.driver().GetDrawableSize();
    const int scale = static_cast<int>(GetParam().scale);
    EXPECT_EQ(mine->rect.w * scale, s.width);
    EXPECT_EQ(mine->rect.h * scale, s.height);
  }
  // The surface SDL reports for its window is the one the handle names.
  EXPECT_EQ(
      SDL_GetPointerProperty(SDL_GetWindowProperties(d_.window()), SDL_PROP_WINDOW_WAYLAND_SURFACE_POINTER, nullptr),
      static_cast<void*>(surface));
}

// The scale the window's output has, as the desktop was started with it (fractional on kwin).
// X has no scale: on XWayland 1 at any output scale (sway and kwin scale the X window up, mutter
// shows it pixel for pixel).
TEST_P(WaylandWindowOnEachDesktop, DisplayScaleIsTheOutputsScale) {
  EXPECT_EQ(d_.driver().GetDisplayScale(), d_.OnXwayland() ? 1.0f : static_cast<float>(GetParam().scale));
}

// The monitors an X window sees on XWayland: the desktop's one output, in X pixels, from the
// root's origin.
class XwaylandMonitors : public WaylandWindowOnEachDesktop {};

TEST_P(XwaylandMonitors, OneMonitorOfTheOutputsXPixels) {
  const std::vector<MonitorInfo> monitors = d_.driver().EnumerateMonitors();
  ASSERT_EQ(monitors.size(), 1u);
  const MonitorInfo& m = monitors[0];
  std::printf("monitor '%s' %d,%d %dx%d %.2f Hz content scale %.2f; display scale %.2f\n", m.name.c_str(), m.x, m.y,
              m.width, m.height, m.refresh_rate, m.content_scale, d_.driver().GetDisplayScale());
  EXPECT_EQ(m.index, 1);
  EXPECT_EQ(m.x, 0);
  EXPECT_EQ(m.y, 0);
  EXPECT_EQ(m.width, static_cast<int>(d_.OutputPixels().x / d_.window_pixel()));
  EXPECT_EQ(m.height, static_cast<int>(d_.OutputPixels().y / d_.window_pixel()));
  EXPECT_GT(m.refresh_rate, 0.0f);
  EXPECT_EQ(m.content_scale, 1.0f);
}

INSTANTIATE_TEST_SUITE_P(SdlPicks, XwaylandMonitors,
                         ::testing::Values(DesktopCase{Desktop::Sway, 2, true}, DesktopCase{Desktop::Mutter, 2, true},
                                           DesktopCase{Desktop::Kwin, 2, true}),
                         CaseParamName);

// What Xwayland shows as the pointer's image while the pointer is over the window: XFixes's
// cursor image (its name is the cursor theme's, set by libXcursor), read on the driver's own
// connection through the libXfixes SDL loaded.
struct FixesCursorImage {
  short x, y;
  unsigned short width, height, xhot, yhot;
  unsigned long cursor_serial;
  unsigned long* pixels;
  unsigned long atom;
  const char* name;
};
// The image's name, and whether every pixel of it is transparent (a hidden pointer).
struct FixesImage {
  std::string name;
  bool transparent = false;
};
std::optional<FixesImage> PointerImage(void* display) {
  void* fixes = dlopen("libXfixes.so.3", RTLD_NOW | RTLD_NOLOAD);
  void* x11 = dlopen("libX11.so.6", RTLD_NOW | RTLD_NOLOAD);
  if (fixes == nullptr || x11 == nullptr) return std::nullopt;
  using GetImage = FixesCursorImage* (*)(void*);
  using Free = int (*)(void*);
  const auto get = reinterpret_cast<GetImage>(dlsym(fixes, "XFixesGetCursorImage"));
  const auto free_image = reinterpret_cast<Free>(dlsym(x11, "XFree"));
  if (get == nullptr || free_image == nullptr) return std::nullopt;
  FixesCursorImage* image = get(display);
  if (image == nullptr) return std::nullopt;
  FixesImage out;
  out.name = image->name != nullptr ? image->name : "";
  const std::size_t count = static_cast<std::size_t>(image->width) * image->height;
  out.transparent = std::all_of(image->pixels, image->pixels + count, [](unsigned long argb) { return (argb >> 24) == 0; });
  free_image(image);
  return out;
}

class XwaylandCursor : public WaylandWindowOnEachDesktop {};

// Each shape by the name SDL's x11 driver loads it under from the cursor theme (its CSS name;
// SDL's for the move cursor is "all-scroll"), in an order where each differs from the one before;
// hidden, the image is all transparent.
TEST_P(XwaylandCursor, EachShapeIsTheImageXwaylandShowsOverTheWindowAndHiddenIsBlank) {
  const std::optional<test::Point> origin = d_.Origin();
  ASSERT_TRUE(origin) << "the window's place on the output";
  // Over the window, moved until the window reports it: a spot the pointer already stands on
  // gives no motion (once on kwin, SDL 3.4, with the whole suite running).
  bool over = false;
  for (int attempt = 0; attempt < 5 && !over; ++attempt) {
    ASSERT_TRUE(d_.PointerTo(origin->x + static_cast<int>((100 + attempt) * d_.window_pixel()),
                             origin->y + static_cast<int>(80 * d_.window_pixel())));
    over = d_.PumpUntilInput([](const InputEvent& e) { return e.kind == InputEventKind::MouseMove; }, 2s);
  }
  ASSERT_TRUE(over) << "no motion over the window";
  Result<NativeWindow> native = d_.driver().GetNativeWindow();
  ASSERT_TRUE(native.has_value());
  struct Shown {
    CursorShape shape;
    const char* name;
  };
  constexpr Shown kShapes[] = {{CursorShape::Hand, "pointer"},         {CursorShape::IBeam, "text"},
                               {CursorShape::Move, "all-scroll"},            {CursorShape::ResizeNS, "ns-resize"},
                               {CursorShape::ResizeEW, "ew-resize"},   {CursorShape::ResizeNESW, "nesw-resize"},
                               {CursorShape::ResizeNWSE, "nwse-resize"}, {CursorShape::NotAllowed, "not-allowed"},
                               {CursorShape::Arrow, "default"}};
  for (const Shown& want : kShapes) {
    SCOPED_TRACE(want.name);
    d_.driver().SetCursor(true, want.shape);
    std::optional<FixesImage> image;
    EXPECT_TRUE(d_.PumpUntil([&] {
      image = PointerImage(native->display);
      return image && image->name == want.name;
    }, 2s)) << (image ? "'" + image->name + "'" : "no image");
  }
  d_.driver().SetCursor(false, CursorShape::Arrow);
  std::optional<FixesImage> hidden;
  EXPECT_TRUE(d_.PumpUntil([&] {
    hidden = PointerImage(native->display);
    return hidden && hidden->transparent;
  }, 2s)) << "a visible pointer image: '" << (hidden ? hidden->name : "none") << "'";
  d_.driver().SetCursor(true, CursorShape::Hand);
  EXPECT_TRUE(d_.PumpUntil([&] {
    hidden = PointerImage(native->display);
    return hidden && !hidden->transparent && hidden->name == "pointer";
  }, 2s)) << "shown again";
}

INSTANTIATE_TEST_SUITE_P(SdlPicks, XwaylandCursor,
                         ::testing::Values(DesktopCase{Desktop::Sway, 1, true}, DesktopCase{Desktop::Kwin, 2, true}),
                         CaseParamName);

// Borderless fullscreen and back on GNOME and KDE (sway's own case above also checks its tree),
// and on XWayland on all three:
// the output's pixels while fullscreen, the window's own size again after.
class WaylandFullscreen : public WaylandWindowOnEachDesktop {};

TEST_P(WaylandFullscreen, BorderlessFullscreenTakesTheOutputsPixelsAndBackTheWindowsSize) {
  if (d_.OnSway()) {
    // Tiled, the window has the whole output already: floated at a size of its own first. Asked
    // for fullscreen before sway's tree shows the floating size, sway 1.7 keeps showing the
    // floating window (its tree says fullscreen): a toggle at once is sway's to resolve.
    ASSERT_TRUE(d_.sway().Command(d_.Criteria() + " floating enable, resize set 301 199"));
    ASSERT_TRUE(d_.WaitForMine([](const test::SwayWindow& w) { return w.floating && w.rect.w == 301 && w.rect.h == 199; }));
    const int w = static_cast<int>(301 * d_.pixels_per_unit()), h = static_cast<int>(199 * d_.pixels_per_unit());
    ASSERT_TRUE(d_.PumpUntil([&] {
      const DrawableSize s = d_.driver().GetDrawableSize();
      return s.width == w && s.height == h;
    })) << d_.driver().GetDrawableSize().width;
    sink().Clear();
  }
  const DrawableSize before = d_.driver().GetDrawableSize();
  // In window pixels: an X window on XWayland may have fewer than the output.
  const int width = static_cast<int>(d_.OutputPixels().x / d_.window_pixel());
  const int height = static_cast<int>(d_.OutputPixels().y / d_.window_pixel());
  auto size_is = [&](int w, int h) {
    const DrawableSize s = d_.driver().GetDrawableSize();
    return s.width == w && s.height == h;
  };
  d_.driver().SetFullscreen(true, false, 0, 0, 0);
  ASSERT_TRUE(d_.PumpUntil([&] { return size_is(width, height); })) << d_.driver().GetDrawableSize().width;
  d_.PumpFor(300ms);
  EXPECT_GE(sink().CountEvents(UIEventKind::Resized), 1u);
  d_.driver().SetFullscreen(false, false, 0, 0, 0);
  ASSERT_TRUE(d_.PumpUntil([&] { return size_is(before.width, before.height); }))
      << d_.driver().GetDrawableSize().width << " for " << before.width;
  EXPECT_TRUE(d_.driver().HasFocus());
}

INSTANTIATE_TEST_SUITE_P(Desktops, WaylandFullscreen,
                         ::testing::Values(DesktopCase{Desktop::Mutter, 1}, DesktopCase{Desktop::Mutter, 2},
                                           DesktopCase{Desktop::Kwin, 2}, DesktopCase{Desktop::Kwin, 1.5}),
                         CaseParamName);

// The same on what SDL picks by itself, x11 on XWayland, at scale 2 (where a window of high
// pixel density could see its fullscreen request ignored; an X window there has a density of 1).
INSTANTIATE_TEST_SUITE_P(SdlPicks, WaylandFullscreen,
                         ::testing::Values(DesktopCase{Desktop::Sway, 2, true}, DesktopCase{Desktop::Mutter, 2, true},
                                           DesktopCase{Desktop::Kwin, 2, true}),
                         CaseParamName);

// kwin sends the pointer's enter again when the pointer comes back; if that enter is still
// queued when the window goes, SDL 3.2 handles it inside the window's destruction and keeps the
// freed window as its pointer focus. Shutdown's cursor work (the cursors freed, a hidden pointer
// shown again, as SDL's own stop does) must not redraw the pointer through it.
TEST(WaylandOnKwin, ShutdownRightAfterThePointerCameBackWithACursorSetAndHidden) {
  WaylandDesktop d;
  ASSERT_TRUE(d.Start(DesktopCase{Desktop::Kwin, 2}));
  const std::optional<test::Point> origin = d.Origin();
  ASSERT_TRUE(origin);
  d.driver().SetCursor(true, CursorShape::Hand);
  d.driver().SetCursor(false, CursorShape::IBeam);
  d.PumpFor(100ms);
  // Out and back in, with no pump between: the leave and the enter wait in the queue.
  ASSERT_TRUE(d.compositor().PointerAt(1, 1));
  ASSERT_TRUE(d.PointerTo(origin->x + 40, origin->y + 40));
  std::this_thread::sleep_for(100ms);
  d.driver().Shutdown();
  EXPECT_FALSE(d.driver().HasDisplay());
  for (const CursorHandle& c : d.driver().State().cursors) EXPECT_EQ(c, nullptr);
}

// The same enter, queued when the host closes the window with the pointer over it: no cursor
// call the host makes afterwards (nor Shutdown, which frees the cursors) may redraw the pointer
// through a freed window. Each row runs in a child process of the test (a crash is the child's,
// and fails the row), on a kwin of the row's own, some rounds of open, cursor, pointer out and
// back in, close, the row's calls (which take effect as with a window); then Shutdown.
struct AfterClose {
  const char* name;
  bool shown_before;  // the pointer shown, or hidden, while the window is open (with Hand)
  std::function<void(SDL3UIDriver&)> calls;
  CursorShape shape_after;  // SDL's current cursor after the calls
  bool shown_after;
};

const AfterClose kAfterClose[] = {
    {"NewShape", true, [](SDL3UIDriver& d) { d.SetCursor(true, CursorShape::IBeam); }, CursorShape::IBeam, true},
    {"HiddenWithANewShape", true, [](SDL3UIDriver& d) { d.SetCursor(false, CursorShape::Move); }, CursorShape::Move,
     false},
    {"HiddenPointerShown", false, [](SDL3UIDriver& d) { d.SetCursor(true, CursorShape::Hand); }, CursorShape::Hand,
     true},
    {"SameShapeShownAndHidden", true,
     [](SDL3UIDriver& d) {
       d.SetCursor(true, CursorShape::Hand);
       d.SetCursor(false, CursorShape::Hand);
       d.SetCursor(true, CursorShape::Hand);
     },
     CursorShape::Hand, true},
    {"MouseLookAndCapture", true,
     [](SDL3UIDriver& d) {
       d.SetMouseMode(MouseMode::Look);
       d.SetMouseMode(MouseMode::Normal);
       d.CaptureMouse(true);
       d.CaptureMouse(false);
     },
     CursorShape::Hand, true},
    {"ShutdownShown", true, [](SDL3UIDriver&) {}, CursorShape::Hand, true},
    {"ShutdownHidden", false, [](SDL3UIDriver&) {}, CursorShape::Hand, false},
};

void PrintTo(const AfterClose& row, std::ostream* os) { *os << row.name; }

class WaylandOnKwinAfterClose : public ::testing::TestWithParam<AfterClose> {};

constexpr int kRoundsPerChild = 4;
constexpr int kChildren = kUnderAddressSanitizer ? 1 : 2;

// One child's rounds; false (with the cause on stderr) when a step of the desktop failed.
bool RoundsAfterClose(WaylandDesktop& d, const AfterClose& row) {
  auto failed = [](const char* step, const ::testing::AssertionResult& r) {
    std::fprintf(stderr, "%s: %s\n", step, r.message());
    return false;
  };
  if (auto r = d.StartDriver(); !r) return failed("start", r);
  for (int round = 0; round < kRoundsPerChild; ++round) {
    if (round > 0) {
      if (auto r = d.OpenWindow(); !r) return failed("reopen", r);
    }
    const std::optional<test::Point> origin = d.Origin();
    if (!origin) return failed("origin", ::testing::AssertionFailure() << "the window takes no pointer");
    d.driver().SetCursor(true, CursorShape::Hand);
    if (!row.shown_before) d.driver().SetCursor(false, CursorShape::Hand);
    d.PumpFor(100ms);
    // Out and back in, with no pump between: the leave and the enter wait in the queue.
    if (auto r = d.compositor().PointerAt(1, 1); !r) return failed("pointer out", r);
    if (auto r = d.PointerTo(origin->x + 40, origin->y + 40); !r) return failed("pointer in", r);
    std::this_thread::sleep_for(100ms);
    // Where a crash happened, in the row's failure.
    std::fprintf(stderr, "round %d: closing\n", round);
    d.CloseWindow();
    std::fprintf(stderr, "round %d: closed, the row's calls\n", round);
    row.calls(d.driver());
    const CursorHandle& current = d.driver().State().cursors[static_cast<std::size_t>(row.shape_after)];
    if (current == nullptr || SDL_GetCursor() != current.get() || SDL_CursorVisible() != row.shown_after) {
      return failed("after the calls", ::testing::AssertionFailure()
                                           << "SDL's cursor " << SDL_GetCursor() << ", shown " << SDL_CursorVisible());
    }
    std::fprintf(stderr, "round %d: calls made, pumping\n", round);
    d.PumpFor(50ms);
  }
  std::fprintf(stderr, "shutting down\n");
  d.driver().Shutdown();
  return true;
}

TEST_P(WaylandOnKwinAfterClose, CursorCallsAfterTheWindowClosedUnderThePointer) {
  for (int child = 0; child < kChildren; ++child) {
    SCOPED_TRACE(child);
    WaylandDesktop d;
    ASSERT_TRUE(d.StartDesktop(DesktopCase{Desktop::Kwin, 2}));
    EXPECT_EXIT(std::_Exit(RoundsAfterClose(d, GetParam()) ? 0 : 1), ::testing::ExitedWithCode(0), "");
  }
}

INSTANTIATE_TEST_SUITE_P(Calls, WaylandOnKwinAfterClose, ::testing::ValuesIn(kAfterClose),
                         [](const ::testing::TestParamInfo<AfterClose>& info) { return std::string(info.param.name); });

// A window raised, or only just opened, and closed before the next pump: SDL asks the desktop
// for an activation token for each, and sends the activation once it reads the answer, which a
// close reads in its own round trips, after the window's shell surface has gone. sway 1.7 takes
// an activation of a surface without its shell surface for a live window, and crashes. The
// token is a valid one when SDL names no click (SDL 3.4 before any) or a click the window had
// (SDL 3.2 names the last one, or none it was ever given).
class WaylandCloseRightAfter : public WaylandWindowOnEachDesktop {
 protected:
  ::testing::AssertionResult ClickInside() {
    const std::optional<test::Point> origin = d_.Origin();
    if (!origin) return ::testing::AssertionFailure() << "the window's place on the output";
    // Moved within it each time: a window opened under a pointer that stands still has no
    // pointer focus, and one just opened may not take the pointer yet.
    for (int attempt = 0; attempt < 5; ++attempt) {
      if (auto r = d_.PointerTo(origin->x + 10 + attempt, origin->y + 10); !r) return r;
      if (auto r = d_.PointerTo(origin->x + 30, origin->y + 20); !r) return r;
      if (auto r = d_.Click(kBtnLeft); !r) return r;
      if (d_.PumpUntilInput([](const InputEvent& e) { return e.kind == InputEventKind::MouseUp; }, 1s))
        return ::testing::AssertionSuccess();
    }
    return ::testing::AssertionFailure() << "the click never came";
  }
};

struct CloseCase {
  const char* name;
  bool click;   // a click on the window first
  bool reopen;  // closed right after it opened; otherwise raised, then closed
};

TEST_P(WaylandCloseRightAfter, ARaiseOrAnOpenTheDesktopOutlives) {
  constexpr CloseCase kCases[] = {{"raised", false, false},
                                  {"opened", false, true},
                                  {"clicked, then raised", true, false},
                                  {"clicked, then opened", true, true}};
  for (int round = 0; round < (kUnderAddressSanitizer ? 1 : 3); ++round) {
    for (const CloseCase& c : kCases) {
      SCOPED_TRACE(std::string(c.name) + ", then closed, round " + std::to_string(round + 1));
      if (c.click) {
        ASSERT_TRUE(ClickInside());
      }
      if (c.reopen) {
        d_.CloseWindow();
        ASSERT_TRUE(d_.driver().OpenWindow(test::TestWindow("kiv events test")).has_value());
      } else {
        d_.driver().RaiseWindow();
      }
      d_.CloseWindow();
      // The close's last requests leave with the next open's.
      ASSERT_TRUE(d_.OpenWindow());
      ASSERT_TRUE(d_.DesktopAlive()) << "the desktop crashed: " << d_.DesktopLogTail();
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Desktops, WaylandCloseRightAfter,
                         ::testing::Values(DesktopCase{Desktop::Sway, 2}, DesktopCase{Desktop::Mutter, 1},
                                           DesktopCase{Desktop::Kwin, 2}),
                         CaseParamName);

INSTANTIATE_TEST_SUITE_P(Desktops, WaylandWindowOnEachDesktop,
                         ::testing::Values(DesktopCase{Desktop::Sway, 1}, DesktopCase{Desktop::Sway, 2},
                                           DesktopCase{Desktop::Mutter, 1}, DesktopCase{Desktop::Mutter, 2},
                                           DesktopCase{Desktop::Kwin, 2}, DesktopCase{Desktop::Kwin, 1.5}),
                         CaseParamName);
// The same on what SDL picks by itself, x11 on XWayland: sizes in X pixels, the handles an X
// window's.
INSTANTIATE_TEST_SUITE_P(SdlPicks, WaylandWindowOnEachDesktop,
                         ::testing::Values(DesktopCase{Desktop::Sway, 1, true}, DesktopCase{Desktop::Mutter, 2, true},
                                           DesktopCase{Desktop::Kwin, 2, true}),
                         CaseParamName);

TEST_P(WaylandWindow, BorderlessFullscreenAndBack) {
  ASSERT_TRUE(Float(301, 199));
  d_.driver().SetFullscreen(true, false, 0, 0, 0);
  ASSERT_TRUE(d_.PumpUntil([&] { return PixelSizeIs(1280, 800); })) << d_.driver().GetDrawableSize().width;
  auto full = d_.WaitForMine([](const test::SwayWindow& w) { return w.fullscreen; });
  ASSERT_TRUE(full) << "sway has it fullscreen";
  EXPECT_EQ(full->rect, (test::Rect{0, 0, 1280 / scale(), 800 / scale()}));
  EXPECT_TRUE(d_.driver().State().fullscreen);
  // sway's tree shows fullscreen as soon as it is asked for, but sway 1.7 puts it on screen only
  // once the client has drawn at the new size (or its 200 ms transaction time-out has passed).
  // Left before that, it restores the floating window at the fullscreen size: a quick toggle is
  // sway's to resolve, so wait until the output shows the window corner to corner.
  ASSERT_TRUE(ScreenIsAllWindow()) << "fullscreen never reached the screen";

  d_.driver().SetFullscreen(false, false, 0, 0, 0);
  ASSERT_TRUE(d_.PumpUntil([&] { return PixelSizeIs(301 * scale(), 199 * scale()); }))
      << d_.driver().GetDrawableSize().width;
  EXPECT_TRUE(d_.WaitForMine([](const test::SwayWindow& w) { return !w.fullscreen && w.floating; }));
}

TEST_P(WaylandWindow, MinimumSizeHoldsWhenSwayResizesTheWindow) {
  ASSERT_TRUE(Float(400, 300));
  d_.driver().SetSizeLimits(250, 180, AspectRatio::Free);
  d_.PumpFor(100ms);
  // sway clamps a floating window to the toplevel's minimum size (in logical units).
  ASSERT_TRUE(d_.sway().Command(d_.Criteria() + " resize set 100 80"));
  auto mine = d_.WaitForMine([](const test::SwayWindow& w) { return w.rect.w != 400 || w.rect.h != 300; }, 3s);
  d_.PumpFor(200ms);
  mine = d_.Mine();
  ASSERT_TRUE(mine);
  EXPECT_EQ(mine->rect.w, 250);
  EXPECT_EQ(mine->rect.h, 180);
  EXPECT_TRUE(PixelSizeIs(250 * scale(), 180 * scale())) << d_.driver().GetDrawableSize().width;
}

TEST_P(WaylandWindow, AspectLockHoldsWhenSwayResizesTheWindow) {
  ASSERT_TRUE(Float(400, 300));
  d_.driver().SetSizeLimits(100, 100, AspectRatio::Ratio16x9);
  d_.PumpFor(100ms);
  // Wayland has no aspect protocol: SDL fits the size sway offers to the ratio and tells sway
  // the geometry it took.
  ASSERT_TRUE(d_.sway().Command(d_.Criteria() + " resize set 480 480"));
  ASSERT_TRUE(d_.PumpUntil([&] {
    const DrawableSize s = d_.driver().GetDrawableSize();
    return s.width != 400 * scale();
  }));
  d_.PumpFor(300ms);
  const DrawableSize s = d_.driver().GetDrawableSize();
  EXPECT_NEAR(static_cast<double>(s.width) / s.height, 16.0 / 9.0, 0.02) << s.width << "x" << s.height;
  auto mine = d_.Mine();
  ASSERT_TRUE(mine);
  EXPECT_EQ(mine->rect.w * scale(), s.width);
  EXPECT_EQ(mine->rect.h * scale(), s.height);
}

INSTANTIATE_TEST_SUITE_P(Scale, WaylandWindow, ::testing::Values(1, 2),
                         [](const ::testing::TestParamInfo<int>& info) { return "x" + std::to_string(info.param); });

// The window moves to an output of another scale: sway sends the surface leave and enter, and
// SDL takes the scale of the output it entered. (An output whose scale changes in place is not
// seen: sway 1.7 has no preferred-buffer-scale event and SDL reads the scale on enter only.)
TEST(WaylandScale, MovingToAnOutputOfScale2ChangesTheDisplayScale) {
  WaylandDesktop d;
  ASSERT_TRUE(d.Start(1));
  EXPECT_EQ(d.driver().GetDisplayScale(), 1.0f);
  EXPECT_EQ(d.driver().GetDrawableSize().width, 1280);
  ASSERT_TRUE(d.sway().Command("create_output"));
  ASSERT_TRUE(d.sway().Command("output HEADLESS-2 resolution 1280x800 position 1280 0 scale 2"));
  d.PumpFor(200ms);
  d.sink().Clear();
  ASSERT_TRUE(d.sway().Command(d.Criteria() + " move container to output HEADLESS-2"));
  ASSERT_TRUE(d.PumpUntil([&] { return d.sink().CountEvents(UIEventKind::DisplayScaleChanged) > 0; }));
  EXPECT_EQ(d.sink().CountEvents(UIEventKind::MonitorChanged), 1u) << "and it is on another display";
  EXPECT_EQ(d.driver().GetDisplayScale(), 2.0f);
  ASSERT_TRUE(d.PumpUntil([&] {
    const DrawableSize s = d.driver().GetDrawableSize();
    return s.width == 1280 && s.height == 800;
  }));
  auto mine = d.WaitForMine([](const test::SwayWindow& w) { return w.rect.x == 1280 && w.rect.w == 640; });
  EXPECT_TRUE(mine) << "sway has it on the second output, 640 wide";
  for (const auto& e : d.sink().events) {
    if (e.kind == UIEventKind::DisplayScaleChanged) {
      EXPECT_TRUE(e.is_setup);
    }
  }
}

}  // namespace
}  // namespace kiv::ui::sdl3
