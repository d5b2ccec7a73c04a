// The desktop's registered programs on the system the tests run on (Linux, or Windows under
// wine): a scheme nothing is registered for has no handler, and one the test registers has.
// Linux asks the real xdg-mime under a private home; Windows asks the shell's association, with
// the scheme registered as an installer registers it.

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "helpers.h"
#include "services.h"

#if defined(_WIN32)
#include <windows.h>
#endif

namespace {

constexpr int kBound = 3000;
// Schemes of the test's own, which no desktop registers.
constexpr const char* kUnknownScheme = "x-tovri-no-such-scheme";
constexpr const char* kRegisteredScheme = "x-tovri-test-scheme";

#if defined(_WIN32)

// A protocol registered in the classes every user sees, as a program's installer registers one
// (which takes an administrator's rights on Windows; wine gives them to every program). The
// current user's own classes would do on Windows, but wine 8 does not merge them into these.
class SchemeHandlerTest : public ::testing::Test {
 protected:
  void SetUp() override { TearDown(); }  // what a run cut short left
  void TearDown() override { ::RegDeleteTreeW(HKEY_CLASSES_ROOT, Wide(kRegisteredScheme).c_str()); }

  static std::wstring Wide(const std::string& ascii) {
    return std::wstring(ascii.begin(), ascii.end());
  }

  void Register(const std::string& scheme) {
    const std::wstring key = Wide(scheme);
    const std::wstring program = L"C:\\windows\\notepad.exe";
    const std::wstring command = L"\"" + program + L"\" \"%1\"";
    ASSERT_EQ(::RegSetKeyValueW(HKEY_CLASSES_ROOT, key.c_str(), L"URL Protocol", REG_SZ, L"",
                                sizeof(wchar_t)),
              ERROR_SUCCESS);
    ASSERT_EQ(::RegSetKeyValueW(HKEY_CLASSES_ROOT, (key + L"\\shell\\open\\command").c_str(),
                                nullptr, REG_SZ, command.c_str(),
                                static_cast<DWORD>((command.size() + 1) * sizeof(wchar_t))),
              ERROR_SUCCESS);
  }
};

#else

// A desktop with no program registered but the test's own, under a private home; DISPLAY is set
// as on a desktop (xdg-mime looks at it to tell the desktop), and no display is opened.
class SchemeHandlerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    desktop = std::make_unique<PrivateDesktop>("tovri-handler");
    ASSERT_FALSE(desktop->folder().empty());
    desktop->Set("PATH", "/usr/bin:/bin");
  }
  void TearDown() override { desktop.reset(); }

  void Register(const std::string& scheme) {
    ASSERT_TRUE(desktop->RegisterSchemeHandler("tovri-test-handler", "/bin/true", scheme));
  }

  std::unique_ptr<PrivateDesktop> desktop;
};

#endif

TEST_F(SchemeHandlerTest, OnlyARegisteredSchemeHasAHandler) {
  EXPECT_FALSE(platform::SchemeHandlerExists(kUnknownScheme, kBound));
  EXPECT_FALSE(platform::SchemeHandlerExists(kRegisteredScheme, kBound));
  Register(kRegisteredScheme);
  EXPECT_TRUE(platform::SchemeHandlerExists(kRegisteredScheme, kBound));
  EXPECT_FALSE(platform::SchemeHandlerExists(kUnknownScheme, kBound));
}

}  // namespace
