// kiv_wlinputmethod: kwin's input method, for text beyond any keymap. kwin starts it itself
// (kwin_wayland --inputmethod PATH) and gives it zwp_input_method_v1, which no other client can
// bind; when a window turns its text input on, kwin activates a context here, and the text
// committed on it reaches that window through its text-input protocol as an input method's text.
//
// kwin owns this process's standard streams, so the test talks to it through two FIFOs, named
// in KIV_IM_COMMANDS and KIV_IM_ANSWERS (made by the test before kwin starts). One command a
// line, each answered "ok" (or "error: ...") once kwin has handled it (a round trip):
//   commit TEXT      TEXT (UTF-8, to the end of the line) committed on the active context; waits
//                    up to 5 s for a window to turn its text input on
// It answers "ready" once it has bound the input method.
#include <fcntl.h>
#include <poll.h>
#include <unistd.h>
#include <wayland-client.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "input-method-unstable-v1-client-protocol.h"

namespace {

struct State {
  zwp_input_method_v1* method = nullptr;
  zwp_input_method_context_v1* context = nullptr;
  uint32_t serial = 0;  // the context's last commit_state: a commit names it
};

void OnSurroundingText(void*, zwp_input_method_context_v1*, const char*, uint32_t, uint32_t) {}
void OnReset(void*, zwp_input_method_context_v1*) {}
void OnContentType(void*, zwp_input_method_context_v1*, uint32_t, uint32_t) {}
void OnInvokeAction(void*, zwp_input_method_context_v1*, uint32_t, uint32_t) {}
void OnCommitState(void* data, zwp_input_method_context_v1*, uint32_t serial) {
  static_cast<State*>(data)->serial = serial;
}
void OnPreferredLanguage(void*, zwp_input_method_context_v1*, const char*) {}
const zwp_input_method_context_v1_listener kContextListener = {OnSurroundingText, OnReset,       OnContentType,
                                                               OnInvokeAction,    OnCommitState, OnPreferredLanguage};

void OnActivate(void* data, zwp_input_method_v1*, zwp_input_method_context_v1* context) {
  auto* s = static_cast<State*>(data);
  if (s->context != nullptr) zwp_input_method_context_v1_destroy(s->context);
  s->context = context;
  s->serial = 0;
  zwp_input_method_context_v1_add_listener(context, &kContextListener, s);
}
void OnDeactivate(void* data, zwp_input_method_v1*, zwp_input_method_context_v1* context) {
  auto* s = static_cast<State*>(data);
  if (s->context == context) s->context = nullptr;
  zwp_input_method_context_v1_destroy(context);
}
const zwp_input_method_v1_listener kMethodListener = {OnActivate, OnDeactivate};

void OnGlobal(void* data, wl_registry* registry, uint32_t name, const char* interface, uint32_t) {
  auto* s = static_cast<State*>(data);
  if (std::strcmp(interface, zwp_input_method_v1_interface.name) == 0 && s->method == nullptr) {
    s->method = static_cast<zwp_input_method_v1*>(wl_registry_bind(registry, name, &zwp_input_method_v1_interface, 1));
    zwp_input_method_v1_add_listener(s->method, &kMethodListener, s);
  }
}
void OnGlobalRemove(void*, wl_registry*, uint32_t) {}
const wl_registry_listener kRegistryListener = {OnGlobal, OnGlobalRemove};

void Answer(int fd, const std::string& text) {
  const std::string line = text + "\n";
  if (write(fd, line.data(), line.size()) != static_cast<ssize_t>(line.size())) std::perror("kiv_wlinputmethod");
}

// Dispatches kwin's events for up to `ms`; false once the connection broke.
bool DispatchFor(wl_display* display, int ms) {
  if (wl_display_flush(display) < 0) return false;
  pollfd p{wl_display_get_fd(display), POLLIN, 0};
  if (poll(&p, 1, ms) > 0 && wl_display_dispatch(display) < 0) return false;
  return wl_display_dispatch_pending(display) >= 0;
}

std::string Commit(wl_display* display, State& s, const std::string& text) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  while (s.context == nullptr) {
    if (std::chrono::steady_clock::now() >= deadline) return "error: no window has its text input on";
    if (!DispatchFor(display, 20)) return "error: the connection to kwin broke";
  }
  zwp_input_method_context_v1_commit_string(s.context, s.serial, text.c_str());
  if (wl_display_roundtrip(display) < 0) return "error: the connection to kwin broke";
  return "ok";
}

}  // namespace

int main() {
  const char* commands_path = std::getenv("KIV_IM_COMMANDS");
  const char* answers_path = std::getenv("KIV_IM_ANSWERS");
  if (commands_path == nullptr || answers_path == nullptr) {
    std::fprintf(stderr, "kiv_wlinputmethod: KIV_IM_COMMANDS and KIV_IM_ANSWERS name its FIFOs\n");
    return 2;
  }
  // Read and write: neither open waits for the other end, and the commands never see an end.
  const int commands = open(commands_path, O_RDWR | O_CLOEXEC);
  const int answers = open(answers_path, O_RDWR | O_CLOEXEC);
  if (commands < 0 || answers < 0) {
    std::perror("kiv_wlinputmethod: the FIFOs");
    return 2;
  }
  wl_display* display = wl_display_connect(nullptr);  // WAYLAND_SOCKET, from kwin
  if (display == nullptr) {
    Answer(answers, "error: cannot connect to kwin");
    return 2;
  }
  State s;
  wl_registry* registry = wl_display_get_registry(display);
  wl_registry_add_listener(registry, &kRegistryListener, &s);
  wl_display_roundtrip(display);
  if (s.method == nullptr) {
    Answer(answers, "error: kwin offers no zwp_input_method_v1");
    return 3;
  }
  wl_display_roundtrip(display);
  Answer(answers, "ready");
  std::string pending;
  while (true) {
    if (wl_display_flush(display) < 0) return 5;
    pollfd p[2] = {{wl_display_get_fd(display), POLLIN, 0}, {commands, POLLIN, 0}};
    if (poll(p, 2, -1) < 0) continue;
    if ((p[0].revents & POLLIN) != 0 && wl_display_dispatch(display) < 0) return 5;
    if ((p[0].revents & (POLLHUP | POLLERR)) != 0) return 5;  // kwin ended
    if ((p[1].revents & POLLIN) == 0) continue;
    char buf[512];
    const ssize_t got = read(commands, buf, sizeof buf);
    if (got <= 0) continue;
    pending.append(buf, static_cast<std::size_t>(got));
    for (std::size_t nl; (nl = pending.find('\n')) != std::string::npos;) {
      const std::string line = pending.substr(0, nl);
      pending.erase(0, nl + 1);
      if (line.rfind("commit ", 0) == 0) {
        Answer(answers, Commit(display, s, line.substr(7)));
      } else if (!line.empty()) {
        Answer(answers, "error: unknown command '" + line + "'");
      }
    }
  }
}
