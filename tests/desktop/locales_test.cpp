// The preferred locales: from the environment SDL starts with (each test is its own process,
// and SDL reads LANG and LANGUAGE once), and from lists SDL's environment cannot produce,
// injected at the SDL boundary in the layout SDL uses.
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "tests/support/display.h"
#include "tests/support/driver_fixture.h"
#include "tests/support/sdl_seam.h"
#include "ui/sdl3/driver.h"

namespace kiv::ui::sdl3 {
namespace {

namespace seam = test::seam;

using Pairs = std::vector<std::pair<std::string, std::string>>;

// Reduces each locale to a plain pair so that a whole list compares in one EXPECT_EQ; order and
// duplicates are kept, so a wrong order fails too.
Pairs AsPairs(const std::vector<LocaleInfo>& locales) {
  Pairs out;
  for (const LocaleInfo& l : locales) out.emplace_back(l.language, l.country);
  return out;
}

struct EnvCase {
  const char* name;
  std::optional<std::string> lang;
  std::optional<std::string> language;
  Pairs expected;
  // gtest prints a failing parameter through this operator, so the case shows up by its name.
  friend std::ostream& operator<<(std::ostream& os, const EnvCase& c) { return os << c.name; }
};

class LocalesFromEnvironment : public ::testing::TestWithParam<EnvCase> {};

TEST_P(LocalesFromEnvironment, AreListedMostPreferredFirst) {
  const EnvCase& c = GetParam();
  // LC_ALL is part of the list so that a value from the developer's shell cannot influence a case;
  // only LANG and LANGUAGE differ between the cases.
  const test::ScopedEnv env({{"LANG", c.lang}, {"LANGUAGE", c.language}, {"LC_ALL", std::nullopt}});
  test::LogCapture log;
  SDL3UIDriver driver;  // never initialised: the query needs no video
  EXPECT_EQ(AsPairs(driver.GetPreferredLocales()), c.expected);
  for (const LocaleInfo& l : driver.GetPreferredLocales()) EXPECT_FALSE(l.language.empty());
  EXPECT_TRUE(log.Lines().empty());
  // Asking for the locales must not start SDL's video subsystem as a side effect.
  EXPECT_FALSE(SDL_WasInit(SDL_INIT_VIDEO));
}

// LANG comes before the entries of LANGUAGE, which are split at the colon: "de_DE.UTF-8" with
// "fr_CA:en" gives de/DE, fr/CA, then en with an empty country. The encoding is dropped, and "C"
// names no language, so its list is empty.
INSTANTIATE_TEST_SUITE_P(
    Env, LocalesFromEnvironment,
    ::testing::Values(EnvCase{"Lang", "de_DE.UTF-8", std::nullopt, {{"de", "DE"}}},
                      EnvCase{"LangAndLanguage", "de_DE.UTF-8", "fr_CA:en", {{"de", "DE"}, {"fr", "CA"}, {"en", ""}}},
                      EnvCase{"NoCountry", "pt.UTF-8", std::nullopt, {{"pt", ""}}}, EnvCase{"C", "C", std::nullopt, {}},
                      EnvCase{"None", std::nullopt, std::nullopt, {}}),
    [](const ::testing::TestParamInfo<EnvCase>& info) { return std::string(info.param.name); });

// An SDL_malloc'd block as SDL lays it out: the pointer array (ended by a null), then the
// records, then their texts. Null texts stay null.
struct Entry {
  const char* language;
  const char* country;
  // Puts a null in the entry's slot of the pointer array; the entry still counts towards the
  // total.
  bool null_entry = false;
};
// The caller owns the block and releases it with a single SDL_free of the returned pointer.
SDL_Locale** BuildLocales(const std::vector<Entry>& entries, int* count) {
  const std::size_t n = entries.size();
  std::size_t texts = 0;
  for (const Entry& e : entries) {
    texts += (e.language != nullptr ? std::strlen(e.language) + 1 : 0) +
             (e.country != nullptr ? std::strlen(e.country) + 1 : 0);
  }
  // The sum must match what is written below. With 8-byte pointers, {"en", "US"} and {"sv",
  // nullptr} need 3 * 8 + 2 * 16 + 9 = 65 bytes. The texts come last because they need no
  // alignment.
  const std::size_t size = (n + 1) * sizeof(SDL_Locale*) + n * sizeof(SDL_Locale) + texts;
  auto* block = static_cast<char*>(SDL_malloc(size));
  auto** list = reinterpret_cast<SDL_Locale**>(block);
  auto* records = reinterpret_cast<SDL_Locale*>(block + (n + 1) * sizeof(SDL_Locale*));
  char* text = reinterpret_cast<char*>(records + n);
  // Copies a text with its terminator to the write position, moves that position past it and
  // returns where the copy starts.
  auto place = [&](const char* s) -> const char* {
    if (s == nullptr) return nullptr;
    const std::size_t len = std::strlen(s) + 1;
    std::memcpy(text, s, len);
    text += len;
    return text - len;
  };
  for (std::size_t i = 0; i < n; ++i) {
    records[i].language = place(entries[i].language);
    records[i].country = place(entries[i].country);
    list[i] = entries[i].null_entry ? nullptr : &records[i];
  }
  list[n] = nullptr;
  *count = static_cast<int>(n);
  return list;
}

struct FakeLocales {
  explicit FakeLocales(std::vector<Entry> entries) : entries_(std::move(entries)) {}
  std::vector<Entry> entries_;
  void* handed_out = nullptr;
  std::vector<void*> freed;
  // The guards are declared after the data their lambdas reach through this, so they are destroyed
  // first.
  seam::OverrideGuard locales =
      seam::Override<decltype(SDL_GetPreferredLocales)>("SDL_GetPreferredLocales", [this](int* count) {
        SDL_Locale** list = BuildLocales(entries_, count);
        handed_out = list;
        return list;
      });
  seam::OverrideGuard free = seam::Override<decltype(SDL_free)>("SDL_free", [this](void* p) {
    freed.push_back(p);
    __real_SDL_free(p);
  });
  // Exactly 1 rules out both a leak and a double free of the last list handed out.
  [[nodiscard]] long FreedOnce() const { return std::count(freed.begin(), freed.end(), handed_out); }
};

TEST(Locales, AnEntryWithoutALanguageIsLeftOutAndTheRestKeepTheirOrder) {
  SDL3UIDriver driver;
  // The count is 5 with a null in slot 2, so a reader that stopped at the first null would lose
  // "sv" and "fr".
  FakeLocales fake({{"en", "US"}, {nullptr, "DE"}, {"x", nullptr, true}, {"sv", nullptr}, {"fr", "CA"}});
  EXPECT_EQ(AsPairs(driver.GetPreferredLocales()), (Pairs{{"en", "US"}, {"sv", ""}, {"fr", "CA"}}));
  EXPECT_EQ(fake.FreedOnce(), 1);
  EXPECT_EQ(fake.freed.size(), 1u) << "one call frees the whole block";
}

TEST(Locales, NoListIsAnEmptyList) {
  SDL3UIDriver driver;
  auto none = seam::Override<decltype(SDL_GetPreferredLocales)>("SDL_GetPreferredLocales", [](int* count) {
    *count = 0;
    SDL_SetError("no locales");
    return static_cast<SDL_Locale**>(nullptr);
  });
  EXPECT_TRUE(driver.GetPreferredLocales().empty());
}

}  // namespace
}  // namespace kiv::ui::sdl3
