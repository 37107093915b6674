// GLFW in the latency benchmark (bench/latency.py): the library a user would pick instead, with
// the same window and loop as the raw SDL program (wait with a time-out, callbacks stamping
// each key, button and motion event). x11 only: Debian's GLFW has no Wayland back end.
#define GLFW_INCLUDE_NONE
#define GLFW_EXPOSE_NATIVE_X11
#include <GLFW/glfw3.h>
#include <GLFW/glfw3native.h>

#include <cstdio>

#include "bench/latency_probe.h"

namespace {

using kiv::bench::Input;
using kiv::bench::LatencyProbe;

constexpr double kWaitSeconds = 0.25;  // bench/latency_window.h's kWaitMs

LatencyProbe& ProbeOf(GLFWwindow* window) { return *static_cast<LatencyProbe*>(glfwGetWindowUserPointer(window)); }

void OnKey(GLFWwindow* window, int /*key*/, int /*scancode*/, int action, int /*mods*/) {
  ProbeOf(window).Record(action == GLFW_RELEASE ? Input::KeyUp : Input::KeyDown);
}
void OnButton(GLFWwindow* window, int /*button*/, int action, int /*mods*/) {
  ProbeOf(window).Record(action == GLFW_RELEASE ? Input::ButtonUp : Input::ButtonDown);
}
void OnMotion(GLFWwindow* window, double /*x*/, double /*y*/) { ProbeOf(window).Record(Input::Motion); }
void OnFocus(GLFWwindow* window, int focused) { ProbeOf(window).Focused(focused == GLFW_TRUE); }

}  // namespace

int main() {
  if (glfwInit() != GLFW_TRUE) {
    std::fprintf(stderr, "glfwInit failed\n");
    return 1;
  }
  glfwWindowHint(GLFW_CLIENT_API, GLFW_NO_API);  // nothing is drawn: an X window needs no buffer
  GLFWwindow* window = glfwCreateWindow(640, 480, "latency GLFW", nullptr, nullptr);
  if (window == nullptr) {
    std::fprintf(stderr, "glfwCreateWindow failed\n");
    glfwTerminate();
    return 1;
  }
  int code = 0;
  {
    LatencyProbe probe;
    glfwSetWindowUserPointer(window, &probe);
    glfwSetKeyCallback(window, OnKey);
    glfwSetMouseButtonCallback(window, OnButton);
    glfwSetCursorPosCallback(window, OnMotion);
    glfwSetWindowFocusCallback(window, OnFocus);
    probe.Focused(glfwGetWindowAttrib(window, GLFW_FOCUSED) == GLFW_TRUE);
    int major = 0, minor = 0, patch = 0;
    glfwGetVersion(&major, &minor, &patch);
    probe.Ready(static_cast<uint64_t>(glfwGetX11Window(window)),
                static_cast<uint32_t>(major * 1000000 + minor * 1000 + patch));
    while (!probe.Quit() && glfwWindowShouldClose(window) == GLFW_FALSE) glfwWaitEventsTimeout(kWaitSeconds);
    code = probe.active() ? 0 : 1;
    glfwSetWindowUserPointer(window, nullptr);
  }
  glfwDestroyWindow(window);
  glfwTerminate();
  return code;
}
