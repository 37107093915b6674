/*
 * Captures log lines, counts registry calls and copies UI events so that driver tests can check
 * them afterwards. LogCapture puts its own sink in place of the current one while it lives, and a
 * mutex guards its lines because logging may come from other threads. TestRegistry counts and then
 * forwards to a real registry, while RecordingSink flattens each event into a plain record.
 */
#include "tests/support/driver_fixture.h"

#include <algorithm>

namespace kiv::test {

LogCapture::LogCapture() {
  // The text is only a view, so it is copied.
  previous_ = log::SetSink([this](const log::LogCategory& c, log::Level l, std::string_view text) {
    std::lock_guard guard(lock_);
    lines_.push_back({c.name, l, std::string(text)});
  });
}

// Captures that overlap must end in reverse order, or an outdated sink is put back.
LogCapture::~LogCapture() { log::SetSink(std::move(previous_)); }

std::vector<LogCapture::Line> LogCapture::Lines() const {
  std::lock_guard guard(lock_);
  return lines_;
}

std::vector<std::string> LogCapture::Texts(log::Level level) const {
  std::lock_guard guard(lock_);
  std::vector<std::string> out;
  for (const Line& l : lines_) {
    if (l.level == level) out.push_back(l.text);
  }
  return out;
}

// Takes no lock itself: Lines() does, and the mutex is not recursive.
std::vector<LogCapture::Line> LogCapture::LinesNotFromWayland() const {
  std::vector<Line> out = Lines();
  std::erase_if(out, [](const Line& l) { return l.text.rfind("Wayland client library: ", 0) == 0; });
  return out;
}

std::size_t LogCapture::Count(log::Level level, const std::string& text) const {
  std::lock_guard guard(lock_);
  return static_cast<std::size_t>(
      std::count_if(lines_.begin(), lines_.end(), [&](const Line& l) { return l.level == level && l.text == text; }));
}

void LogCapture::Clear() {
  std::lock_guard guard(lock_);
  lines_.clear();
}

Result<void> TestRegistry::Register(SettingOwner& group) {
  ++register_calls;
  // A refused call is counted but never reaches the real registry.
  if (refuse) return *refuse;
  return real_.Register(group);
}

bool TestRegistry::Unregister(SettingOwner& group) {
  ++unregister_calls;
  return real_.Unregister(group);
}

host::Configuration TestHost::VideoDriver(const std::string& name) {
  host::Configuration c;
  c.Set("ui.sdl.video_driver", name);
  return c;
}

void RecordingSink::OnEvent(const ui::UIEvent& event) {
  RecordedEvent r;
  r.kind = event.kind;
  if (const auto* setup = dynamic_cast<const ui::UISetupEvent*>(&event)) {
    r.is_setup = true;
    r.setup_flag = setup->setup_flag;
  }
  if (const auto* monitor = dynamic_cast<const ui::MonitorUpdateEvent*>(&event)) {
    r.is_monitor = true;
    r.update_flag = monitor->update_flag;
  }
  if (const auto* drop = dynamic_cast<const ui::FileDropEvent*>(&event)) {
    r.is_drop = true;
    r.path = drop->path;
  }
  // Asked during the call, since focus may change afterwards.
  if (driver_ != nullptr) r.has_focus_then = driver_->HasFocus();
  events.push_back(std::move(r));
}

std::size_t RecordingSink::CountEvents(ui::UIEventKind kind) const {
  return static_cast<std::size_t>(
      std::count_if(events.begin(), events.end(), [&](const RecordedEvent& e) { return e.kind == kind; }));
}

}  // namespace kiv::test
