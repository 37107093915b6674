/*
 * Reads "group.key = value" text into a Configuration and hands the values to setting groups as
 * they register. FromFile loads a bounded amount of a regular file and passes it to FromText,
 * which splits it into lines and uses SplitAssignment, as the command-line form of Set does.
 * SettingsRegistry owns the merged result and, in Register, picks a group's keys, checks and
 * parses them all, and only then applies them and notifies. One mutex guards the registry's lists,
 * and groups_ and group_names_ must stay parallel. A value check has to be set before its group
 * registers, because only Register consults it.
 */
#include "host/settings_registry.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>

#if !defined(_WIN32)
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

#include <fmt/format.h>

#include "base/text.h"
#include "host/messages.h"
#include "host/module_loader.h"
#include "host/printable.h"

namespace kiv::host {
namespace {

std::string_view Trim(std::string_view s) {
  const auto first = s.find_first_not_of(" \t");
  if (first == std::string_view::npos) return {};
  const auto last = s.find_last_not_of(" \t");
  return s.substr(first, last - first + 1);
}

Error Invalid(std::string message) { return Fail(ErrorCode::InvalidArgument, std::move(message)); }

// Why a value cannot be a setting's text, or empty when it can.
std::string ValueProblem(std::string_view value) {
  // NUL is itself valid UTF-8, so the check below would let it through.
  if (value.find('\0') != std::string_view::npos) return messages::kValueHasNul;
  if (!string::IsValidUTF8(value)) return messages::kValueNotUTF8;
  return {};
}

// The value with a '#' comment after a space or tab taken off.
std::string_view WithoutComment(std::string_view value) {
  // Starts at 1 because a '#' counts only after a blank. SplitAssignment passes the value
  // untrimmed, so "a.b=#fff" keeps "#fff", while in "a.b = #fff" the '#' follows a space and the
  // value becomes empty.
  for (std::size_t i = 1; i < value.size(); ++i) {
    if (value[i] == '#' && (value[i - 1] == ' ' || value[i - 1] == '\t')) return value.substr(0, i);
  }
  return value;
}

// Both members are views into the text given to SplitAssignment, so that text must outlive them.
struct Assignment {
  std::string_view key;
  std::string_view value;
};

// "key = value", trimmed, or why it is not one.
Result<Assignment> SplitAssignment(std::string_view text, bool comments) {
  if (text.find('\0') != std::string_view::npos) return Invalid(messages::kTextHasNul);
  if (!string::IsValidUTF8(text)) return Invalid(messages::kTextNotUTF8);
  // The first '=' separates, so a value may contain more of them: "a.b=c=d" gives key "a.b" and
  // value "c=d". An empty value is accepted; a key without a dot is not.
  const auto eq = text.find('=');
  if (eq == std::string_view::npos) return Invalid(messages::kExpectedKeyValue);
  Assignment a{Trim(text.substr(0, eq)), text.substr(eq + 1)};
  a.value = Trim(comments ? WithoutComment(a.value) : a.value);
  if (a.key.empty() || a.key.find('.') == std::string_view::npos) return Invalid(messages::kExpectedKeyValue);
  return a;
}

struct FileCloser {
  void operator()(std::FILE* f) const { std::fclose(f); }
};

// Opens a regular file for reading, or says why not. A FIFO without a writer would block the
// open for ever and a device may never end: only a regular file is opened, and what was
// opened is checked again, in case the path changed in between.
Result<std::unique_ptr<std::FILE, FileCloser>> OpenRegular(const std::filesystem::path& file) {
  std::error_code ec;
  const std::filesystem::file_status status = std::filesystem::status(file, ec);
  // Tested before ec, since a missing file may set ec as well and would then get the system's
  // message instead of this one.
  if (status.type() == std::filesystem::file_type::not_found) return Fail(ErrorCode::NotFound, messages::kNoSuchFile);
  if (ec) return Fail(ErrorCode::PlatformFailure, ec.message());
  if (std::filesystem::is_directory(status)) return Fail(ErrorCode::InvalidArgument, messages::kIsDirectory);
  if (!std::filesystem::is_regular_file(status)) return Fail(ErrorCode::InvalidArgument, messages::kNotRegular);
#if defined(_WIN32)
  std::FILE* f = _wfopen(file.c_str(), L"rb");
  if (f == nullptr) return Fail(ErrorCode::PlatformFailure, std::strerror(errno));
#else
  // O_NONBLOCK lets the open return even if the path has become a FIFO since the check above, and
  // O_NOCTTY keeps a terminal from becoming the controlling one.
  const int fd = open(file.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
  if (fd < 0) return Fail(ErrorCode::PlatformFailure, std::strerror(errno));
  struct stat st {};
  // fstat describes the file actually opened, whatever the path names by now. Until fdopen
  // succeeds nothing owns fd, so each failure from here on closes it by hand.
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    close(fd);
    return Fail(ErrorCode::InvalidArgument, messages::kNotRegular);
  }
  // Non-blocking mode was needed only for the open; reads go back to normal blocking.
  fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK);
  std::FILE* f = fdopen(fd, "rb");
  if (f == nullptr) {
    close(fd);
    return Fail(ErrorCode::PlatformFailure, std::strerror(errno));
  }
#endif
  return std::unique_ptr<std::FILE, FileCloser>(f);
}

}  // namespace

Result<Configuration> Configuration::FromFile(const std::filesystem::path& file) {
  const std::string name = PathText(file);
  auto cannot = [&](ErrorCode code, const std::string& why) {
    return Fail(code, fmt::format(messages::kCannotReadConfiguration, Printable(name, 300), why));
  };
  auto opened = OpenRegular(file);
  if (!opened) return cannot(opened.error().code, opened.error().message);
  std::unique_ptr<std::FILE, FileCloser> in = std::move(opened.value());
  // Read at most one byte more than a file may hold: a larger file (or one that grows as it is
  // read, like a file under /proc) is refused without being held in memory.
  std::string text(kMostFileBytes + 1, '\0');
  std::size_t got = 0;
  // fread may return less than asked, so it repeats until the buffer is full or nothing more
  // comes. Zero means either end of file or an error, which ferror then tells apart.
  while (got < text.size()) {
    const std::size_t n = std::fread(text.data() + got, 1, text.size() - got, in.get());
    if (n == 0) break;
    got += n;
  }
  if (std::ferror(in.get())) return cannot(ErrorCode::PlatformFailure, std::strerror(errno));
  // The extra byte is filled only when the file is over the limit: exactly 1048576 bytes pass,
  // 1048577 do not.
  if (got > kMostFileBytes) {
    return cannot(ErrorCode::InvalidArgument, fmt::format(messages::kFileTooLarge, kMostFileBytes));
  }
  text.resize(got);
  return FromText(text, name);
}

Result<Configuration> Configuration::FromText(std::string_view text, std::string_view name) {
  if (text.starts_with("\xEF\xBB\xBF")) text.remove_prefix(3);
  Configuration config;
  // Maps each full key to the line that set it, so that a duplicate's error can name the first
  // place.
  std::map<std::string, std::size_t> set_on;
  std::string section;
  std::size_t number = 0;
  const std::string where = Printable(name, 300);
  while (!text.empty()) {
    ++number;
    const std::size_t end = text.find_first_of("\r\n");
    const std::string_view line = text.substr(0, end);
    text.remove_prefix(end == std::string_view::npos ? text.size() : end);
    // CR LF is removed as one ending, or each such line would be followed by an empty one and the
    // line numbers in errors would be wrong.
    if (text.starts_with("\r\n")) text.remove_prefix(2);
    else if (!text.empty()) text.remove_prefix(1);

    if (line.size() > kMostLineBytes) {
      return Invalid(fmt::format(messages::kLineTooLong, where, number, kMostLineBytes));
    }
    const std::string_view t = Trim(line);
    if (t.empty() || t.front() == '#' || t.front() == ';') continue;
    // The header is never empty here: t has a first character that is not '#', and WithoutComment
    // always keeps it. A lone "[" fails the back() test, so a match has at least two characters
    // and size() - 2 cannot wrap.
    if (const std::string_view header = Trim(WithoutComment(t)); header.front() == '[' && header.back() == ']') {
      section = std::string(Trim(header.substr(1, header.size() - 2)));
      if (section.empty() || !ValueProblem(section).empty()) {
        return Invalid(fmt::format(messages::kBadSection, where, number, Printable(header)));
      }
      continue;
    }
    const std::size_t eq = t.find('=');
    // The section is added only to a line with a real key. Otherwise "= x" under [ui] would turn
    // into "ui.= x" and pass as the key "ui."; left alone, it is refused by SplitAssignment.
    const bool sectioned_key = !section.empty() && eq != std::string_view::npos && !Trim(t.substr(0, eq)).empty();
    const std::string full = sectioned_key ? fmt::format("{}.{}", section, t) : std::string(t);
    Result<Assignment> a = SplitAssignment(full, true);
    if (!a) return Invalid(fmt::format(messages::kLineError, where, number, a.error().message, Printable(t)));
    std::string key(a->key);
    // Compares full keys, so "ui.x = 1" and a later "x = 2" under [ui] count as the same key.
    if (const auto first = set_on.find(key); first != set_on.end()) {
      return Invalid(fmt::format(messages::kSetAgain, where, number, Printable(key), first->second));
    }
    set_on.emplace(key, number);
    config.Set(std::move(key), std::string(a->value));
  }
  return config;
}

Result<void> Configuration::Set(std::string_view assignment) {
  auto fail = [&](const std::string& why) {
    return Invalid(fmt::format(messages::kSetError, why, Printable(assignment)));
  };
  if (assignment.size() > kMostLineBytes) {
    return Invalid(fmt::format(messages::kSetTooLong, kMostLineBytes));
  }
  // Comments are not stripped here: a '#' in a command-line value is part of the value.
  Result<Assignment> a = SplitAssignment(assignment, false);
  if (!a)
    return fail(a.error().message == messages::kExpectedKeyValue ? messages::kExpectedAssignment : a.error().message);
  // Looks at everything this object already holds, including keys read from a file. Overrides
  // therefore need a Configuration of their own, joined to the file's with Merge.
  if (values_.count(std::string(a->key)) != 0) {
    return Invalid(fmt::format(messages::kSetTwice, Printable(a->key)));
  }
  Set(std::string(a->key), std::string(a->value));
  return Ok();
}

void Configuration::Merge(const Configuration& later) {
  // The later configuration wins for a key in both; keys found only here stay.
  for (const auto& [k, v] : later.values_) values_[k] = v;
}

SettingsRegistry::SettingsRegistry(Configuration config) : config_(std::move(config)) {}

// Works in stages under the lock: refuse a duplicate name or address, collect the group's keys,
// refuse unknown ones, parse all values, then apply and record the group. Each refusal returns
// before the group is added to the lists.
Result<void> SettingsRegistry::Register(SettingOwner& group) {
  std::unique_lock guard(lock_);
  const std::string name = group.Name();
  for (std::size_t i = 0; i < groups_.size(); ++i) {
    if (group_names_[i] == name) {
      return Fail(ErrorCode::InvalidState, fmt::format(messages::kGroupRegistered, name));
    }
    if (groups_[i] == &group) {
      return Fail(ErrorCode::InvalidState, fmt::format(messages::kGroupAtAddress, name, group_names_[i]));
    }
  }
  // A key belongs to the longest group name that prefixes it.
  auto longer_group_has = [&](const std::string& key) {
    return std::any_of(group_names_.begin(), group_names_.end(), [&](const std::string& g) {
      // The dot after g makes the match end at a whole name part: "ui.sd" does not take
      // "ui.sdl.x", but "ui.sdl" does. Only groups registered at this moment are considered.
      return g.size() > name.size() && key.size() > g.size() && key.compare(0, g.size(), g) == 0 &&
             key[g.size()] == '.';
    });
  };
  const std::string prefix = name + ".";
  // The pointers lead into config_, which no method changes after construction, and into the
  // group, which must stay alive until Register returns.
  struct Pending {
    SettingBase* setting;
    const std::string* key;
    const std::string* value;
  };
  std::vector<Pending> assignments;
  std::vector<std::string> unknown;
  for (const auto& [key, value] : config_.Values()) {
    if (key.compare(0, prefix.size(), prefix) != 0 || longer_group_has(key)) continue;
    const std::string_view rest = std::string_view(key).substr(prefix.size());
    // The group is asked first, even for a dotted remainder. For group "ui", an unmatched "ui.foo"
    // is an error, while an unmatched "ui.sdl.x" is skipped and stays among the unclaimed keys.
    if (SettingBase* setting = group.Find(rest)) {
      assignments.push_back({setting, &key, &value});
    } else if (rest.find('.') == std::string_view::npos) {
      unknown.push_back(key);
    }  // else: the key of a group "name.x" that may register later
  }
  if (!unknown.empty()) {
    std::string list;
    for (const std::string& k : unknown) list += (list.empty() ? "'" : ", '") + Printable(k) + "'";
    return Invalid(unknown.size() == 1 ? fmt::format(messages::kUnknownSetting, list)
                                       : fmt::format(messages::kUnknownSettings, list));
  }
  // Parse every value before any is applied; when one is rejected, the others get back the
  // pending value they had, so a refused registration changes nothing.
  std::vector<std::string> before;
  before.reserve(assignments.size());
  for (const Pending& a : assignments) before.push_back(a.setting->Render());
  std::string rejected;
  std::vector<bool> parsed(assignments.size(), false);
  for (std::size_t i = 0; i < assignments.size(); ++i) {
    const Pending& a = assignments[i];
    const auto check = checks_.find(*a.key);
    std::string why = check != checks_.end() ? check->second(*a.value) : std::string();
    // Parse is skipped when the check already gave a reason, so parsed[i] marks exactly the
    // settings whose pending value was replaced. The loop goes on after a rejection so that the
    // error can name every bad value.
    parsed[i] = why.empty() && a.setting->Parse(*a.value);
    if (parsed[i]) continue;
    // Parse gives no reason of its own. The two-argument Configuration::Set does not validate its
    // text, so NUL or malformed UTF-8 can still turn up here.
    if (why.empty()) why = ValueProblem(*a.value);
    rejected +=
        (rejected.empty() ? "" : "; ") + fmt::format(messages::kInvalidValue, Printable(*a.value, 60),
                                                     Printable(*a.key), why.empty() ? messages::kValueRefused : why);
  }
  if (!rejected.empty()) {
    for (std::size_t i = 0; i < assignments.size(); ++i) {
      // Undoing relies on Parse accepting the text that Render produced.
      if (parsed[i]) assignments[i].setting->Parse(before[i]);
    }
    return Invalid(rejected);
  }
  for (const Pending& a : assignments) a.setting->Apply();
  groups_.push_back(&group);
  group_names_.push_back(name);
  // Claims outlive Unregister, so the keys of a group that has come and gone are not reported as
  // unclaimed.
  for (const Pending& a : assignments) claimed_keys_.push_back(*a.key);
  // Observers run without the registry's lock: they may use the registry.
  guard.unlock();
  // Runs once the whole group is applied, so an observer of one setting already finds the others'
  // new values.
  for (const Pending& a : assignments) a.setting->NotifyObservers();
  return Ok();
}

bool SettingsRegistry::Unregister(SettingOwner& group) {
  std::lock_guard guard(lock_);
  const auto it = std::find(groups_.begin(), groups_.end(), &group);
  if (it == groups_.end()) return false;
  // The name goes first because its index is computed from it, which the erase below invalidates.
  // The group is compared by address only.
  group_names_.erase(group_names_.begin() + (it - groups_.begin()));
  groups_.erase(it);
  return true;
}

void SettingsRegistry::SetValueCheck(std::string key, ValueCheck check) {
  std::lock_guard guard(lock_);
  // Replaces an earlier check for the same key; groups already registered are not checked again.
  checks_[std::move(key)] = std::move(check);
}

bool SettingsRegistry::IsRegistered(const SettingOwner& group) const {
  std::lock_guard guard(lock_);
  return std::find(groups_.begin(), groups_.end(), &group) != groups_.end();
}

std::vector<std::string> SettingsRegistry::UnclaimedKeys() const {
  std::lock_guard guard(lock_);
  std::vector<std::string> keys;
  // Only meaningful once the expected groups have registered: before that, their keys are listed
  // too.
  for (const auto& [key, value] : config_.Values()) {
    if (std::find(claimed_keys_.begin(), claimed_keys_.end(), key) == claimed_keys_.end()) keys.push_back(key);
  }
  return keys;
}

std::vector<SettingOwner*> SettingsRegistry::Groups() const {
  std::lock_guard guard(lock_);
  // A copy, so the caller can walk it without the lock; the pointers in it are not owned.
  return groups_;
}

}  // namespace kiv::host
