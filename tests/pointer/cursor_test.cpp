// Cursor shapes and pointer visibility, on a real X server (SDL's x11 driver makes every system
// cursor there), with the SDL calls counted at the seam.
#include <cstdint>
#include <vector>

#include <gtest/gtest.h>

#include "tests/pointer/pointer_support.h"
#include "tests/support/sdl_seam.h"

namespace kiv::ui::sdl3 {
namespace {

namespace seam = test::seam;
using pointer_test::OnX11;

// Checks the shape-to-cursor mapping on its own, with no driver or X server: shapes 0 to 8 have a
// system cursor, and a higher number makes SystemCursorFor return false.
TEST(CursorTable, EachShapeShowsItsSystemCursor) {
  struct Row {
    uint8_t shape;
    bool named;
    SDL_SystemCursor cursor;
  };
  const Row rows[] = {
      {0, true, SDL_SYSTEM_CURSOR_DEFAULT},     {1, true, SDL_SYSTEM_CURSOR_TEXT},
      {2, true, SDL_SYSTEM_CURSOR_MOVE},        {3, true, SDL_SYSTEM_CURSOR_NS_RESIZE},
      {4, true, SDL_SYSTEM_CURSOR_EW_RESIZE},   {5, true, SDL_SYSTEM_CURSOR_NESW_RESIZE},
      {6, true, SDL_SYSTEM_CURSOR_NWSE_RESIZE}, {7, true, SDL_SYSTEM_CURSOR_POINTER},
      {8, true, SDL_SYSTEM_CURSOR_NOT_ALLOWED}, {9, false, SDL_SYSTEM_CURSOR_COUNT},
      {100, false, SDL_SYSTEM_CURSOR_COUNT},    {255, false, SDL_SYSTEM_CURSOR_COUNT},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(int{row.shape});
    // Starts at the COUNT sentinel, which the unnamed rows also expect, so a call that returns
    // false must not leave a real cursor in the output.
    SDL_SystemCursor got = SDL_SYSTEM_CURSOR_COUNT;
    EXPECT_EQ(SystemCursorFor(static_cast<CursorShape>(row.shape), got), row.named);
    EXPECT_EQ(got, row.cursor);
  }
  // The numbers SDL gives those cursors, as the host's documentation lists them.
  const int numbers[] = {0, 1, 9, 8, 7, 6, 5, 11, 10};
  // The index into numbers is the shape, so shape 2 (move) must give 9 and shape 7 (pointer) must
  // give 11. This pins the numeric values as well as the enumerator names.
  for (uint8_t shape = 0; shape < 9; ++shape) {
    SDL_SystemCursor got{};
    ASSERT_TRUE(SystemCursorFor(static_cast<CursorShape>(shape), got));
    EXPECT_EQ(static_cast<int>(got), numbers[shape]) << int{shape};
  }
}

TEST(Cursor, EachShapeIsMadeOnceSelectedEveryTimeAndReleasedAtShutdown) {
  OnX11 x;
  ASSERT_TRUE(x.Ready());
  ASSERT_TRUE(x.Open());
  DriverState& s = x.driver.State();
  // Recording starts after the window is open, so the exact counts below cover the SetCursor calls
  // alone.
  seam::Recorder calls;
  for (int round = 0; round < 3; ++round) {
    for (uint8_t shape = 0; shape < 9; ++shape) {
      x.driver.SetCursor(true, static_cast<CursorShape>(shape));
      ASSERT_NE(s.cursors[shape], nullptr) << int{shape};
      EXPECT_EQ(SDL_GetCursor(), s.cursors[shape].get()) << int{shape};
    }
  }
  // Three rounds of nine shapes make 27 SetCursor calls. Each one selects and shows, but only the
  // first round creates, because later rounds find the handle already in s.cursors.
  EXPECT_EQ(calls.Count("SDL_CreateSystemCursor"), 9u);
  EXPECT_EQ(calls.Count("SDL_SetCursor"), 27u);
  EXPECT_EQ(calls.Count("SDL_ShowCursor"), 27u);
  EXPECT_EQ(calls.Count("SDL_HideCursor"), 0u);
  EXPECT_TRUE(SDL_CursorVisible());

  // Closing the window keeps them; Shutdown releases each one.
  x.driver.CloseWindow();
  for (const CursorHandle& c : s.cursors) EXPECT_NE(c, nullptr);
  // Cleared so that the nine destroy calls counted next can come only from Shutdown.
  calls.Clear();
  x.driver.Shutdown();
  EXPECT_EQ(calls.Count("SDL_DestroyCursor"), 9u);
  for (const CursorHandle& c : s.cursors) EXPECT_EQ(c, nullptr);
}

// On a compositor that sends the pointer's enter during the window's destruction (kwin, SDL
// 3.2), SDL's pointer focus is left on the freed window, and freeing the current cursor, or
// showing a hidden pointer (SDL's stop of its mouse does), then redraws the pointer through it:
// both happen while the window is still there.
TEST(Cursor, ShutdownReleasesTheCursorsAndShowsThePointerBeforeTheWindow) {
  OnX11 x;
  ASSERT_TRUE(x.Ready());
  ASSERT_TRUE(x.Open());
  // Two different shapes fill two slots, hence the two destroy calls expected below. The second
  // call also hides the pointer, which gives Shutdown a hidden pointer to show again.
  x.driver.SetCursor(true, CursorShape::ResizeEW);
  x.driver.SetCursor(false, CursorShape::IBeam);
  seam::Recorder calls;
  x.driver.Shutdown();
  std::vector<std::string> order;
  for (const std::string& call : calls.Calls()) {
    // Other SDL calls made during shutdown are dropped, so the comparison fixes only the relative
    // order of these three.
    if (call == "SDL_DestroyCursor" || call == "SDL_DestroyWindow" || call == "SDL_ShowCursor") order.push_back(call);
  }
  EXPECT_EQ(order, (std::vector<std::string>{"SDL_DestroyCursor", "SDL_DestroyCursor", "SDL_ShowCursor",
                                             "SDL_DestroyWindow"}));
}

TEST(Cursor, HiddenStillMakesAndSelectsTheShapeAndNoShapeOnlyShowsOrHides) {
  OnX11 x;
  ASSERT_TRUE(x.Ready());
  ASSERT_TRUE(x.Open());
  DriverState& s = x.driver.State();

  // Fills slot 1 and no other. The rest of the test relies on that, both for the current cursor
  // and for the slots that must stay empty.
  x.driver.SetCursor(false, CursorShape::IBeam);
  ASSERT_NE(s.cursors[1], nullptr);
  EXPECT_EQ(SDL_GetCursor(), s.cursors[1].get());
  EXPECT_FALSE(SDL_CursorVisible());

  seam::Recorder calls;
  struct Row {
    uint8_t shape;
    bool visible;
  };
  // 9 is the first number past the last shape. The pointer starts hidden and the rows go shown,
  // hidden, shown, so each row really changes the visibility.
  for (const Row row : {Row{9, true}, Row{200, false}, Row{255, true}}) {
    SCOPED_TRACE(int{row.shape});
    calls.Clear();
    x.driver.SetCursor(row.visible, static_cast<CursorShape>(row.shape));
    EXPECT_EQ(SDL_GetCursor(), s.cursors[1].get()) << "the current cursor stays";
    EXPECT_EQ(SDL_CursorVisible(), row.visible);
    // Comparing the whole call list also proves that no cursor was created or selected for these
    // shapes.
    EXPECT_EQ(calls.Calls(), std::vector<std::string>{row.visible ? "SDL_ShowCursor" : "SDL_HideCursor"});
  }
  // An unknown shape must not leave a handle in another shape's slot.
  for (std::size_t i = 0; i < s.cursors.size(); ++i) {
    if (i != 1) {
      EXPECT_EQ(s.cursors[i], nullptr) << i;
    }
  }
}

// The driver is ready but Open is never called: making and selecting a cursor must not depend on a
// window.
TEST(Cursor, WorksWithoutAWindow) {
  OnX11 x;
  ASSERT_TRUE(x.Ready());
  x.driver.SetCursor(true, CursorShape::Move);
  ASSERT_NE(x.driver.State().cursors[2], nullptr);
  EXPECT_EQ(SDL_GetCursor(), x.driver.State().cursors[2].get());
}

TEST(Cursor, AFailedCreationIsTriedAgainOnTheNextCall) {
  OnX11 x;
  ASSERT_TRUE(x.Ready());
  ASSERT_TRUE(x.Open());
  DriverState& s = x.driver.State();
  // Gives the pointer a known cursor, so the failed call can be shown to leave it in place.
  x.driver.SetCursor(true, CursorShape::Arrow);
  SDL_Cursor* const before = SDL_GetCursor();
  ASSERT_EQ(before, s.cursors[0].get());

  seam::Recorder calls;
  {
    // The refusal lasts only for this block; the later call with the same shape reaches the real
    // SDL function again.
    auto refuse = seam::Override<decltype(SDL_CreateSystemCursor)>("SDL_CreateSystemCursor", [](SDL_SystemCursor) {
      SDL_SetError("no cursor today");
      return static_cast<SDL_Cursor*>(nullptr);
    });
    x.driver.SetCursor(false, CursorShape::Hand);
  }
  // The slot stays empty after a failure, so the next call for this shape tries to create the
  // cursor again.
  EXPECT_EQ(s.cursors[7], nullptr);
  EXPECT_EQ(SDL_GetCursor(), before) << "the pointer keeps its cursor";
  EXPECT_FALSE(SDL_CursorVisible()) << "the visibility is applied all the same";
  // The refused creation is still recorded, and no SDL_SetCursor follows it: without a new cursor
  // only the visibility changes.
  EXPECT_EQ(calls.Calls(), (std::vector<std::string>{"SDL_CreateSystemCursor", "SDL_HideCursor"}));

  calls.Clear();
  // Same shape as the refused call, now with creation working: one new attempt fills slot 7,
  // selects the cursor and shows the pointer.
  x.driver.SetCursor(true, CursorShape::Hand);
  ASSERT_NE(s.cursors[7], nullptr);
  EXPECT_EQ(SDL_GetCursor(), s.cursors[7].get());
  EXPECT_TRUE(SDL_CursorVisible());
  EXPECT_EQ(calls.Count("SDL_CreateSystemCursor"), 1u);
}

}  // namespace
}  // namespace kiv::ui::sdl3
