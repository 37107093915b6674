// What driver tests share: a host with a real settings registry, a listener that records
// what it is given, and a capture of the "ui" log lines.
#pragma once

#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "base/log.h"
#include "host/settings_registry.h"
#include "ui/driver.h"

namespace kiv::test {

// Log lines written while it lives (all categories), in order.
class LogCapture {
 public:
  struct Line {
    std::string category;
    log::Level level;
    std::string text;
  };
  LogCapture();
  ~LogCapture();
  LogCapture(const LogCapture&) = delete;
  LogCapture& operator=(const LogCapture&) = delete;

  [[nodiscard]] std::vector<Line> Lines() const;
  [[nodiscard]] std::vector<std::string> Texts(log::Level level) const;
  // The same without libwayland-client's own lines: once any driver of the process has routed
  // them into the log, its complaints about the environment reach every later test as well.
  [[nodiscard]] std::vector<Line> LinesNotFromWayland() const;
  // Lines of `level` equal to `text`.
  [[nodiscard]] std::size_t Count(log::Level level, const std::string& text) const;
  void Clear();

 private:
  mutable std::mutex lock_;
  std::vector<Line> lines_;
  log::Sink previous_;
};

// A registry that counts the driver's calls, can refuse, and otherwise behaves as the host's.
class TestRegistry final : public ui::ISettingsRegistry {
 public:
  explicit TestRegistry(host::Configuration config = {}) : real_(std::move(config)) {}
  Result<void> Register(SettingOwner& group) override;
  bool Unregister(SettingOwner& group) override;

  std::optional<Error> refuse;  // when set, Register returns it
  int register_calls = 0;
  int unregister_calls = 0;
  host::SettingsRegistry real_;
};

class TestHost final : public ui::IUIHost {
 public:
  explicit TestHost(host::Configuration config = {}) : registry(std::move(config)) {}
  // A host whose registry sets ui.sdl.video_driver.
  static host::Configuration VideoDriver(const std::string& name);
  ui::ISettingsRegistry* GetSettingsRegistry() override {
    ++registry_calls;
    return &registry;
  }
  TestRegistry registry;
  int registry_calls = 0;
};

// A copy of one UI event.
struct RecordedEvent {
  ui::UIEventKind kind{};
  bool is_setup = false;    // a UISetupEvent (or derived)
  bool is_monitor = false;  // a MonitorUpdateEvent
  bool is_drop = false;     // a FileDropEvent
  uint8_t setup_flag = 0;
  uint8_t update_flag = 0;
  std::filesystem::path path;   // for drops
  bool has_focus_then = false;  // HasFocus() of `driver` during the call, when given
};

class RecordingSink final : public ui::IUIEventSink {
 public:
  explicit RecordingSink(const ui::IUIDriver* driver = nullptr) : driver_(driver) {}
  void OnEvent(const ui::UIEvent& event) override;
  void OnInput(const ui::InputEvent& event) override { inputs.push_back(event); }

  std::vector<RecordedEvent> events;
  std::vector<ui::InputEvent> inputs;
  [[nodiscard]] std::size_t CountEvents(ui::UIEventKind kind) const;
  void Clear() {
    events.clear();
    inputs.clear();
  }

 private:
  const ui::IUIDriver* driver_;
};

}  // namespace kiv::test
