// The desktop services for hosts: font families, running programs, text metrics, opening files.
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>

#include "platform/lwEncoding.h"
#include "rendering/PlatformExtensions.h"

using namespace orvane;

namespace {

// The first family name of every line of `fc-list : family`, unescaped, once each.
std::set<std::string> FcListFamilies() {
  std::set<std::string> out;
  FILE* p = popen("fc-list : family", "r");
  // An empty set stands for failure here. The test that calls this asserts that the set is not
  // empty, so a `popen` that fails or a command that prints nothing stops the test instead of
  // passing for a machine without fonts.
  if (!p) return out;
  char line[4096];
  while (fgets(line, sizeof line, p)) {
    std::string s(line);
    while (!s.empty() && (s.back() == '\n' || s.back() == '\r')) s.pop_back();
    std::string name;
    for (size_t i = 0; i < s.size(); ++i) {
      // A backslash makes the next character literal, so an escaped comma does not end the name:
      // `Foo\, Bar,Baz` gives "Foo, Bar". A lone backslash at the end of the line is kept as it
      // is.
      if (s[i] == '\\' && i + 1 < s.size()) {
        name += s[++i];
      } else if (s[i] == ',') {
        break;
      } else {
        name += s[i];
      }
    }
    if (!name.empty()) out.insert(name);
  }
  pclose(p);
  return out;
}

}  // namespace

TEST(PlatformExtensions, SystemFontsAreTheInstalledFamiliesOnce) {
  std::vector<std::string> fonts{"DejaVu Sans"};  // appended to, never listed twice
  PlatformExtensions().GetSystemFonts(fonts);
  std::set<std::string> folded;
  for (const std::string& f : fonts) EXPECT_TRUE(folded.insert(CaseFold(f)).second) << "twice: " << f;
  const std::set<std::string> want = FcListFamilies();
  ASSERT_FALSE(want.empty()) << "fc-list gave nothing";
  // The comparison is exact and goes both ways. The seeded "DejaVu Sans" stays in the list, so
  // that family must itself be installed.
  EXPECT_EQ(std::set<std::string>(fonts.begin(), fonts.end()), want);
}

TEST(PlatformExtensions, RunningApplicationsIncludeThisProgram) {
  std::vector<std::string> apps{"first"};
  PlatformExtensions().GetRunningAplications(apps);
  ASSERT_GT(apps.size(), 2u);
  EXPECT_EQ(apps.front(), "first");
  EXPECT_NE(std::find(apps.begin(), apps.end(), std::string(program_invocation_short_name)), apps.end());
}

TEST(PlatformExtensions, TextMetricsOfAKnownFontAreOrdered) {
  TBitmap bmp(10, 10);
  TCairoCanvas canvas(bmp);
  canvas.Font.Family = "DejaVu Sans";
  TRectF small, big;
  for (float size : {12.0f, 40.0f}) {
    canvas.Font.Size = size;
    // Starts away from the origin, so the zeros checked below for Left and Top can only come from
    // the call.
    TRectF r{5, 5, 6, 6};
    float ascent = 0, descent = 0, cap = 0, x = 0;
    PlatformExtensions().GetTextMetrics("Hxgy", canvas, r, ascent, descent, cap, x);
    EXPECT_EQ(r.Left, 0);
    EXPECT_EQ(r.Top, 0);
    EXPECT_GT(r.Right, 0);
    EXPECT_GT(descent, 0) << size;
    EXPECT_LT(descent, x) << size;
    EXPECT_LT(x, cap) << size;
    EXPECT_LT(cap, ascent) << size;
    EXPECT_LT(ascent, size * 1.5f) << size;
    (size < 20 ? small : big) = r;
  }
  // The size grows by 40 / 12, about 3.3 times; asking only for more than twice leaves room for
  // rounding of the metrics.
  EXPECT_GT(big.Right, 2 * small.Right);
  EXPECT_GT(big.Bottom, 2 * small.Bottom);

  TRectF r{1, 2, 3, 4};
  float a = -1, d = -2, c = -3, x = -4;
  PlatformExtensions().GetTextMetrics("", canvas, r, a, d, c, x);
  EXPECT_EQ(r, (TRectF{1, 2, 3, 4}));
  EXPECT_EQ(a + d + c + x, -10);
}

TEST(PlatformExtensions, ShellOpenPassesThePathAsOneArgument) {
  namespace fs = std::filesystem;
  // The process id keeps test runs going on at the same time out of each other's folder.
  const fs::path dir = fs::temp_directory_path() / ("orvane-open-" + std::to_string(getpid()));
  fs::create_directories(dir);
  const fs::path stub = dir / "xdg-open";
  {
    std::ofstream s(stub);
    // The stub writes its argument count on one line and then its first argument without a
    // newline. A path split at its spaces would therefore show a count above 1.
    s << "#!/bin/sh\nprintf '%s\\n' \"$#\" > \"" << (dir / "args").string() << "\"\n"
      << "printf '%s' \"$1\" >> \"" << (dir / "args").string() << "\"\n";
  }
  fs::permissions(stub, fs::perms::owner_all);
  // Copied into a string before `setenv`, which may invalidate the pointer that `getenv` returns.
  const std::string oldPath = getenv("PATH") ? getenv("PATH") : "";
  setenv("PATH", (dir.string() + ":" + oldPath).c_str(), 1);

  const std::string tricky = (dir / "a doc; touch pwned $(touch pwned2) `touch pwned3` & | 'q' \"d\" *.txt").string();
  PlatformExtensions().ShellOpen(tricky);
  setenv("PATH", oldPath.c_str(), 1);

  // Read straight after the call without waiting, so the comparison relies on the stub having
  // ended when `ShellOpen` returns.
  std::ifstream in(dir / "args");
  std::stringstream got;
  got << in.rdbuf();
  EXPECT_EQ(got.str(), "1\n" + tricky);
  for (const char* f : {"pwned", "pwned2", "pwned3"}) {
    EXPECT_FALSE(fs::exists(dir / f));
    // The `touch` commands name relative files, so a shell that ran them would leave the files in
    // its working directory; both likely folders are checked.
    EXPECT_FALSE(fs::exists(fs::current_path() / f));
  }
  fs::remove_all(dir);

  // Without any opener on the path nothing happens and nothing is reported.
  setenv("PATH", "/nonexistent", 1);
  PlatformExtensions().ShellOpen("/tmp/x");
  setenv("PATH", oldPath.c_str(), 1);
}

TEST(PlatformExtensions, TheBaseClassProvidesNothing) {
  TPlatformExtensions base;
  std::vector<std::string> list;
  EXPECT_THROW(base.GetSystemFonts(list), EAbstractError);
  EXPECT_THROW(base.ShellOpen("x"), EAbstractError);
}
