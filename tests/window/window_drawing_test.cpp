// A host draws into the driver's window through SDL_Window, each way SDL offers, right after
// OpenWindow: the window keeps its native handle, and the host gets no window events it did not
// cause (no focus lost and regained, no minimise and restore from a recreated window). On x11
// (Xvfb with openbox) and on sway, at scale 1 and 2.
#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include <SDL3/SDL.h>
#include <gtest/gtest.h>

#include "tests/support/sway.h"
#include "tests/window/window_test_support.h"

namespace kiv::ui::sdl3 {
namespace {

using namespace std::chrono_literals;
using window_test::Started;

// One way to draw: makes what draws, draws and presents one frame, and keeps it alive until the
// host lets go. Empty `why` on success.
struct Drawing {
  virtual ~Drawing() = default;
  virtual std::string Frame() = 0;
  // The size it draws at, in pixels; 0x0 when it does not say.
  virtual std::pair<int, int> OutputSize() = 0;
};

class RendererDrawing final : public Drawing {
 public:
  RendererDrawing(SDL_Window* window, const char* name) : renderer_(SDL_CreateRenderer(window, name)) {}
  ~RendererDrawing() override {
    if (renderer_ != nullptr) SDL_DestroyRenderer(renderer_);
  }
  std::string Frame() override {
    if (renderer_ == nullptr) return std::string("SDL_CreateRenderer: ") + SDL_GetError();
    SDL_SetRenderDrawColor(renderer_, 30, 60, 90, 255);
    SDL_RenderClear(renderer_);
    SDL_SetRenderDrawColor(renderer_, 255, 255, 255, 255);
    SDL_RenderDebugText(renderer_, 8, 8, "frame");
    return SDL_RenderPresent(renderer_) ? "" : std::string("SDL_RenderPresent: ") + SDL_GetError();
  }
  std::pair<int, int> OutputSize() override {
    int w = 0, h = 0;
    if (renderer_ != nullptr) SDL_GetCurrentRenderOutputSize(renderer_, &w, &h);
    return {w, h};
  }

 private:
  SDL_Renderer* renderer_;
};

class GLDrawing final : public Drawing {
 public:
  explicit GLDrawing(SDL_Window* window) : window_(window), context_(SDL_GL_CreateContext(window)) {}
  ~GLDrawing() override {
    if (context_ != nullptr) SDL_GL_DestroyContext(context_);
  }
  std::string Frame() override {
    if (context_ == nullptr) return std::string("SDL_GL_CreateContext: ") + SDL_GetError();
    using ClearColor = void (*)(float, float, float, float);
    using Clear = void (*)(unsigned);
    auto clear_color = reinterpret_cast<ClearColor>(SDL_GL_GetProcAddress("glClearColor"));
    auto clear = reinterpret_cast<Clear>(SDL_GL_GetProcAddress("glClear"));
    if (clear_color == nullptr || clear == nullptr) return "no glClear";
    clear_color(0.1f, 0.2f, 0.3f, 1.0f);
    clear(0x4000);  // GL_COLOR_BUFFER_BIT
    return SDL_GL_SwapWindow(window_) ? "" : std::string("SDL_GL_SwapWindow: ") + SDL_GetError();
  }
  std::pair<int, int> OutputSize() override { return {0, 0}; }

 private:
  SDL_Window* window_;
  SDL_GLContext context_;
};

enum class Path { SoftwareRenderer, DefaultRenderer, VulkanRenderer, OpenGL };

struct PathRow {
  Path path;
  const char* name;
};

constexpr PathRow kPaths[] = {
    {Path::SoftwareRenderer, "SoftwareRenderer"},
    {Path::DefaultRenderer, "DefaultRenderer"},
    {Path::VulkanRenderer, "VulkanRenderer"},
    {Path::OpenGL, "OpenGL"},
};

std::unique_ptr<Drawing> MakeDrawing(Path path, SDL_Window* window) {
  switch (path) {
    case Path::SoftwareRenderer: return std::make_unique<RendererDrawing>(window, SDL_SOFTWARE_RENDERER);
    case Path::DefaultRenderer: return std::make_unique<RendererDrawing>(window, nullptr);
    case Path::VulkanRenderer: return std::make_unique<RendererDrawing>(window, "vulkan");
    case Path::OpenGL: return std::make_unique<GLDrawing>(window);
  }
  return nullptr;
}

// The events of `duration` of pumping, as the host's listener gets them.
std::vector<test::RecordedEvent> Pump(SDL3UIDriver& driver, std::chrono::milliseconds duration) {
  test::RecordingSink sink(&driver);
  const auto end = std::chrono::steady_clock::now() + duration;
  while (std::chrono::steady_clock::now() < end) driver.PumpEvents(sink, 10);
  return sink.events;
}

std::string Names(const std::vector<test::RecordedEvent>& events) {
  std::string out;
  for (const test::RecordedEvent& e : events) {
    out += e.kind == UIEventKind::FocusChanged ? (e.has_focus_then ? "FocusChanged(on) " : "FocusChanged(off) ")
                                               : std::to_string(static_cast<int>(e.kind)) + " ";
  }
  return out.empty() ? "none" : out;
}

// Window events a drawing host did not cause: a lost focus, a minimise or a restore. A first
// focus is the desktop's answer to a window that has just been shown or first drawn.
std::vector<test::RecordedEvent> Spurious(const std::vector<test::RecordedEvent>& events) {
  std::vector<test::RecordedEvent> out;
  for (const test::RecordedEvent& e : events) {
    const bool lost_focus = e.kind == UIEventKind::FocusChanged && !e.has_focus_then;
    if (lost_focus || e.kind == UIEventKind::Minimized || e.kind == UIEventKind::Restored) out.push_back(e);
  }
  return out;
}

struct Case {
  PathRow path;
  const char* desktop;  // "x11", "sway1", "sway2" (the scale)
  friend void PrintTo(const Case& c, std::ostream* os) { *os << c.desktop << " " << c.path.name; }
};

std::vector<Case> Cases() {
  std::vector<Case> out;
  for (const char* desktop : {"x11", "sway1", "sway2"})
    for (const PathRow& row : kPaths) out.push_back({row, desktop});
  return out;
}

class Drawing_ : public ::testing::TestWithParam<Case> {
 protected:
  void SetUp() override {
    std::string why;
    const std::string desktop = GetParam().desktop;
    // Vulkan through Mesa's software driver alone: no GPU driver is probed.
    vulkan_ = std::make_unique<test::ScopedEnv>(
        test::EnvChanges{{"VK_ICD_FILENAMES", "/usr/share/vulkan/icd.d/lvp_icd.x86_64.json"}});
    if (desktop == "x11") {
      test::XServerOptions options;
      options.window_manager = true;
      x_ = test::XServer::Start(options, &why);
      ASSERT_TRUE(x_) << why;
      env_ = std::make_unique<test::ScopedDisplayEnv>(x_->display());
    } else {
      test::SwayOptions options;
      options.scale = desktop == "sway2" ? 2 : 1;
      scale_ = options.scale;
      sway_ = test::SwayDesktop::Start(options, &why);
      ASSERT_TRUE(sway_) << why;
      test::EnvChanges changes = {{"DISPLAY", std::nullopt}, {"SDL_VIDEO_DRIVER", std::nullopt}};
      for (const auto& [name, value] : sway_->WaylandEnv()) changes.emplace_back(name, value);
      env_ = std::make_unique<test::ScopedEnv>(changes);
    }
    started_ = std::make_unique<Started>(desktop == "x11" ? "x11" : "wayland");
    ASSERT_TRUE(started_->initialized);
  }
  void TearDown() override {
    started_.reset();
    env_.reset();
    sway_.reset();
    x_.reset();
    vulkan_.reset();
  }
  SDL3UIDriver& driver() { return started_->driver; }

  std::unique_ptr<test::ScopedEnv> vulkan_;
  std::unique_ptr<test::XServer> x_;
  std::unique_ptr<test::SwayDesktop> sway_;
  std::unique_ptr<test::ScopedEnv> env_;
  std::unique_ptr<Started> started_;
  int scale_ = 1;
};

TEST_P(Drawing_, DrawsRightAfterOpenWindowWithoutWindowChurn) {
  // A title beyond ASCII, an odd size: the world's sizes, not ours.
  WindowDesc desc = test::TestWindow("kiv dessin \xC3\xA9t\xC3\xA9", 331, 207);
  ASSERT_TRUE(driver().OpenWindow(desc).has_value());
  Result<NativeWindow> before = driver().GetNativeWindow();
  ASSERT_TRUE(before.has_value());
  SDL_Window* window = before->sdl_window;

  std::unique_ptr<Drawing> drawing = MakeDrawing(GetParam().path.path, window);
  ASSERT_EQ(drawing->Frame(), "");
  std::vector<test::RecordedEvent> events = Pump(driver(), 700ms);
  ASSERT_EQ(drawing->Frame(), "");
  const std::vector<test::RecordedEvent> more = Pump(driver(), 500ms);
  events.insert(events.end(), more.begin(), more.end());

  EXPECT_TRUE(Spurious(events).empty()) << "events after drawing: " << Names(events);
  Result<NativeWindow> after = driver().GetNativeWindow();
  ASSERT_TRUE(after.has_value());
  EXPECT_EQ(after->window, before->window) << "the native window changed under the host";
  EXPECT_EQ(after->display, before->display);
  EXPECT_EQ(after->sdl_window, window);

  // What it draws at is the window's size in pixels: at scale 2 twice the logical size.
  const DrawableSize pixels = driver().GetDrawableSize();
  const auto [w, h] = drawing->OutputSize();
  if (w != 0) {
    EXPECT_EQ(w, pixels.width);
    EXPECT_EQ(h, pixels.height);
  }
  if (sway_) {
    EXPECT_FLOAT_EQ(driver().GetDisplayScale(), static_cast<float>(scale_));
    // A window that has committed a buffer is mapped, and given the focus.
    auto shown = sway_->WaitForWindow([&](const test::SwayWindow& s) { return s.visible && s.focused; });
    EXPECT_TRUE(shown) << "the drawn window never appeared on sway";
  }
}

INSTANTIATE_TEST_SUITE_P(Paths, Drawing_, ::testing::ValuesIn(Cases()),
                         [](const auto& info) { return std::string(info.param.desktop) + "_" + info.param.path.name; });

}  // namespace
}  // namespace kiv::ui::sdl3
