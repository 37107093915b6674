/*
 * Defines the wrappers that stand in front of SDL functions, and the shared state they consult. A
 * wrapped call is recorded if a recorder lives, then goes to its override if one is set, else to
 * the real function. Names and overrides sit behind one mutex; two atomic counters mirror them so
 * that idle calls skip the lock.
 */
#include "tests/support/sdl_seam.h"

#include <algorithm>
#include <atomic>

namespace kiv::test::seam {
namespace {

struct SeamState {
  std::mutex lock;
  std::vector<std::string> calls;
  int recorders = 0;
  std::map<std::string, std::shared_ptr<void>> overrides;
};

SeamState& State() {
  static SeamState s;
  return s;
}

std::atomic<int> g_recording{0};
std::atomic<int> g_overrides{0};

}  // namespace

namespace detail {

void Record(const char* name) {
  if (g_recording.load(std::memory_order_relaxed) == 0) return;
  SeamState& s = State();
  std::lock_guard guard(s.lock);
  // Checked again under the lock, since the last recorder may have gone after the unlocked test.
  if (s.recorders > 0) s.calls.emplace_back(name);
}

bool AnyOverride() { return g_overrides.load(std::memory_order_relaxed) != 0; }

std::shared_ptr<void> FindOverride(const char* name) {
  SeamState& s = State();
  std::lock_guard guard(s.lock);
  const auto it = s.overrides.find(name);
  // The returned shared_ptr keeps the function alive through the call, even if its override is
  // cleared meanwhile.
  return it == s.overrides.end() ? nullptr : it->second;
}

void SetOverride(const std::string& name, std::shared_ptr<void> fn) {
  SeamState& s = State();
  std::lock_guard guard(s.lock);
  s.overrides[name] = std::move(fn);
  // Stores the table's size rather than adding one, because setting a name again replaces its
  // entry.
  g_overrides.store(static_cast<int>(s.overrides.size()));
}

void ClearOverride(const std::string& name) {
  SeamState& s = State();
  std::lock_guard guard(s.lock);
  s.overrides.erase(name);
  g_overrides.store(static_cast<int>(s.overrides.size()));
}

}  // namespace detail

Recorder::Recorder() {
  SeamState& s = State();
  std::lock_guard guard(s.lock);
  // Only the first of overlapping recorders empties the list; a nested one also sees the calls
  // made before it.
  if (s.recorders++ == 0) s.calls.clear();
  g_recording.store(s.recorders);
}

Recorder::~Recorder() {
  SeamState& s = State();
  std::lock_guard guard(s.lock);
  --s.recorders;
  g_recording.store(s.recorders);
}

std::vector<std::string> Recorder::Calls() const {
  SeamState& s = State();
  std::lock_guard guard(s.lock);
  return s.calls;
}

std::size_t Recorder::Count(const std::string& name) const {
  SeamState& s = State();
  std::lock_guard guard(s.lock);
  return static_cast<std::size_t>(std::count(s.calls.begin(), s.calls.end(), name));
}

std::size_t Recorder::Total() const {
  SeamState& s = State();
  std::lock_guard guard(s.lock);
  return s.calls.size();
}

void Recorder::Clear() {
  SeamState& s = State();
  std::lock_guard guard(s.lock);
  s.calls.clear();
}

}  // namespace kiv::test::seam

// The wrappers the linker puts in front of SDL.
#define KIV_SEAM(R, NAME, PARAMS, ARGS) \
  extern "C" R __wrap_##NAME PARAMS { return ::kiv::test::seam::detail::Invoke(#NAME, &__real_##NAME) ARGS; }
#include "tests/support/sdl_seam_functions.inc"
#undef KIV_SEAM
