// The application manifest as Windows reads it from each shipped program: loaded as a
// data file, resource 1 of type RT_MANIFEST, the way the loader finds it.
#include <windows.h>

#include <gtest/gtest.h>

#include <string>

namespace {

// The programs sit in the build tree at fixed places from this test.
std::wstring FromTests(const wchar_t* relative)
{
    std::wstring self(MAX_PATH, L'\0');
    self.resize(::GetModuleFileNameW(nullptr, self.data(), MAX_PATH));
    return self.substr(0, self.find_last_of(L"\\/") + 1) + relative;
}

std::string ManifestOf(const std::wstring& program)
{
    HMODULE module = ::LoadLibraryExW(program.c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE);
    if (!module) {
        ADD_FAILURE() << "cannot load as data: error " << ::GetLastError();
        return {};
    }
    std::string text;
    if (HRSRC found = ::FindResourceW(module, CREATEPROCESS_MANIFEST_RESOURCE_ID, RT_MANIFEST)) {
        const auto* bytes = static_cast<const char*>(::LockResource(::LoadResource(module, found)));
        text.assign(bytes, ::SizeofResource(module, found));
    }
    ::FreeLibrary(module);
    return text;
}

struct Shipped {
    const wchar_t* program;
    // The viewer draws its list in the system's look, with the header's sort arrows;
    // the joining window and the command line keep the classic controls.
    bool themed;
};

class Manifest : public testing::TestWithParam<Shipped> {};

TEST_P(Manifest, AsksForNoElevationNamesWindows7To11AndPerMonitorDpiAndTheControlsOfItsLook)
{
    const std::string manifest = ManifestOf(FromTests(GetParam().program));
    ASSERT_FALSE(manifest.empty()) << "no RT_MANIFEST resource 1";

    EXPECT_NE(manifest.find(R"(level="asInvoker")"), std::string::npos);
    for (const char* os : {"{35138b9a-5d96-4fbd-8e2d-a2440225f93a}", "{4a2f28e3-53b9-4441-ba9c-d69d4a4a6e38}",
                           "{1f676c76-80e1-4239-95bb-83d0f6d0da78}", "{8e0f7a12-bfb3-4fe8-b9a5-48fd50a15a9a}"})
        EXPECT_NE(manifest.find(os), std::string::npos) << "supportedOS " << os;
    EXPECT_NE(manifest.find(">PerMonitorV2, PerMonitor</dpiAwareness>"), std::string::npos);
    EXPECT_NE(manifest.find(">true/pm</dpiAware>"), std::string::npos);

    // Names stay in the system's ANSI code page (Windows-1251 on a Russian system).
    EXPECT_EQ(manifest.find("<activeCodePage"), std::string::npos);
    const bool controls6 = manifest.find(R"(name="Microsoft.Windows.Common-Controls" version="6.0.0.0")") !=
                           std::string::npos;
    EXPECT_EQ(controls6, GetParam().themed);
}

INSTANTIATE_TEST_SUITE_P(ShippedPrograms, Manifest,
                         testing::Values(Shipped{VARNEL_WINDOW_FROM_TESTS, false}, Shipped{VARNEL_VIEWER_FROM_TESTS, true},
                                         Shipped{VARNEL_CLI_FROM_TESTS, false}));

}  // namespace
