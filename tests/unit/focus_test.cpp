/*
 * Checks how a program's identity is derived from its executable path, how windows are filtered
 * and merged into a sorted list of running programs, and how FocusTracker reports only changes of
 * the front program.
 */
#include <gtest/gtest.h>

#include "focus.hpp"

namespace kestrova::focus {
namespace {

using protocol::AppInfo;

TEST(FocusApp, NamedAfterTheImageFileWithoutALowerCaseExeEnding) {
  struct Case {
    std::string_view path;
    std::optional<AppInfo> app;
  };
  // The name keeps the file's own case and drops the ending only when it is exactly lower-case
  // ".exe", so "App.EXE" stays whole. The bundle is the whole path lower-cased, non-ASCII letters
  // included. An empty stem, a trailing separator or an empty path gives no app.
  const Case cases[] = {
      {"C:\\Windows\\System32\\notepad.exe", AppInfo{"notepad", "c:\\windows\\system32\\notepad.exe"}},
      {"C:\\Program Files\\App\\App.EXE", AppInfo{"App.EXE", "c:\\program files\\app\\app.exe"}},
      {"D:\\tools\\tool.exe", AppInfo{"tool", "d:\\tools\\tool.exe"}},
      {"tool.exe", AppInfo{"tool", "tool.exe"}},
      {"C:\\Apps\\Stra\xc3\x9f" "e\\\xc3\x84rger.exe", AppInfo{"\xc3\x84rger", "c:\\apps\\stra\xc3\x9f" "e\\\xc3\xa4rger.exe"}},
      {"C:\\x\\.exe", std::nullopt},
      {"C:\\x\\", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(app_from_image_path(c.path), c.app) << c.path;
}

// Per the expectations below, ASCII capitals and capitals from several European alphabets are
// folded, while other characters pass through byte for byte.
TEST(FocusApp, LowerCaseCoversTheCommonAlphabets) {
  EXPECT_EQ(to_lower("ABC xyz 09"), "abc xyz 09");
  EXPECT_EQ(to_lower("\xc3\x80\xc3\x89\xc3\x97\xc3\x9e"), "\xc3\xa0\xc3\xa9\xc3\x97\xc3\xbe");  // ÀÉ×Þ -> àé×þ
  EXPECT_EQ(to_lower("\xc5\x81\xc5\xb8\xc4\xb0"), "\xc5\x82\xc3\xbf" "i");                      // ŁŸİ -> łÿi
  EXPECT_EQ(to_lower("\xce\xa3\xce\x86\xd0\x96\xd0\x81"), "\xcf\x83\xce\xac\xd0\xb6\xd1\x91");  // ΣΆЖЁ -> σάжё
  EXPECT_EQ(to_lower("\xe4\xb8\xad\xf0\x9f\x98\x80"), "\xe4\xb8\xad\xf0\x9f\x98\x80");          // others unchanged
}

// Defaults to a visible window with a nonzero title value, so a case changes only the one property
// it tests.
WindowRecord window(std::string path, bool visible = true, int title = 5) {
  return {visible, title, std::move(path)};
}

// Keeps just the names, in order, so whole lists can be compared at once.
std::vector<std::string> names(const std::vector<AppInfo>& apps) {
  std::vector<std::string> out;
  for (const auto& a : apps) out.push_back(a.name);
  return out;
}

TEST(RunningApps, OnlyVisibleTitledIdentifiableWindowsCount) {
  // Each of the first four windows fails exactly one requirement: it is hidden, has a zero title,
  // has no readable path, or has an empty program name.
  const std::vector<WindowRecord> windows{
      window("C:\\a\\hidden.exe", false),
      window("C:\\a\\untitled.exe", true, 0),
      {true, 4, std::nullopt},  // process not accessible
      window("C:\\a\\.exe"),
      window("C:\\a\\shown.exe"),
  };
  EXPECT_EQ(names(apps_from_windows(windows)), std::vector<std::string>{"shown"});
}

// Paths that differ only in case merge into one entry, and the first window supplies the name
// shown (beta, not BETA). The sort by lower-case name is stable, so the three setup programs keep
// their window order; Alpha comes before alpha2 because "alpha" sorts before "alpha2".
TEST(RunningApps, OneEntryPerProgramPathSortedStablyByLowerCaseName) {
  const std::vector<WindowRecord> windows{
      window("C:\\b\\beta.exe"),
      window("C:\\one\\setup.exe"),
      window("C:\\a\\Alpha.exe"),
      window("C:\\B\\BETA.exe"),  // the same program as the first window
      window("C:\\two\\setup.exe"),
      window("C:\\a\\alpha2.exe"),
      window("C:\\c\\SETUP.exe"),
  };
  const auto apps = apps_from_windows(windows);
  EXPECT_EQ(names(apps), (std::vector<std::string>{"Alpha", "alpha2", "beta", "setup", "setup", "SETUP"}));
  EXPECT_EQ(apps[2].bundle, "c:\\b\\beta.exe");
  EXPECT_EQ(apps[3].bundle, "c:\\one\\setup.exe");
  EXPECT_EQ(apps[4].bundle, "c:\\two\\setup.exe");
}

TEST(FocusTracker, ReportsEachChangeOfProgramOnceByNameOnly) {
  const AppInfo notepad{"notepad", "c:\\windows\\notepad.exe"};
  const AppInfo browser{"browser", "c:\\b\\browser.exe"};
  // Each pair is the front program passed to update and what update must return: the name alone
  // when the program differs from the last one reported, otherwise nullopt. A moment with nothing
  // in front does not reset it, so coming back to notepad reports nothing.
  const std::pair<std::optional<AppInfo>, std::optional<AppInfo>> steps[] = {
      {std::nullopt, std::nullopt},
      {notepad, AppInfo{"notepad", std::nullopt}},
      {notepad, std::nullopt},                             // another notepad window
      {std::nullopt, std::nullopt},                        // nothing in front for a moment
      {notepad, std::nullopt},                             // back to the same program
      {browser, AppInfo{"browser", std::nullopt}},
      {notepad, AppInfo{"notepad", std::nullopt}},
  };
  FocusTracker tracker;
  int step = 0;
  for (const auto& [front, published] : steps) EXPECT_EQ(tracker.update(front), published) << "step " << step++;
}

}  // namespace
}  // namespace kestrova::focus
