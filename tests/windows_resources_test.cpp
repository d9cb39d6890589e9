// The resources of quorvel.exe, read back the way Windows reads them: the version information
// shown in the file's properties, and the manifest read when the program starts.
#include <windows.h>

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

namespace {

// The program lies next to the test program.
std::wstring program_path() {
    // Everything after the last separator is replaced: C:\t\tests.exe gives C:\t\quorvel.exe. The
    // resize cuts the buffer to the length returned, which leaves out the terminator.
    std::wstring own(MAX_PATH, L'\0');
    own.resize(GetModuleFileNameW(nullptr, own.data(), static_cast<DWORD>(own.size())));
    return own.substr(0, own.find_last_of(L"\\/") + 1) + L"quorvel.exe";
}

// Widens each char by itself with no code page conversion, which suits ASCII text.
std::wstring wide(const char* text) { return {text, text + std::char_traits<char>::length(text)}; }

// Loads the version block afresh for each test. A failed assertion in SetUp keeps the test's body
// from running, so the bodies can rely on a filled block.
class VersionInfo : public ::testing::Test {
protected:
    void SetUp() override {
        const std::wstring path = program_path();
        DWORD ignored = 0;
        const DWORD size = GetFileVersionInfoSizeW(path.c_str(), &ignored);
        ASSERT_GT(size, 0U) << "quorvel.exe has no version information";
        block_.resize(size);
        ASSERT_NE(GetFileVersionInfoW(path.c_str(), 0, size, block_.data()), 0);
    }

    // A value of the block, or null when there is none.
    void* value(const std::wstring& name, UINT& length) {
        // The pointer returned leads into block_, so it must not be freed and holds only while the
        // block is unchanged. The length counts characters for the strings and bytes for the other
        // values.
        void* found = nullptr;
        length = 0;
        return VerQueryValueW(block_.data(), name.c_str(), &found, &length) != 0 ? found : nullptr;
    }

    std::wstring text(const std::wstring& name) {
        UINT length = 0;
        // The key joins language and code page in hexadecimal: 0409 is US English and 04B0 is
        // 1200, the same pair the Translation value must hold.
        const auto* found =
            static_cast<const wchar_t*>(value(L"\\StringFileInfo\\040904B0\\" + name, length));
        // The length includes the terminator, so "Quorvel" comes with 8 and 7 characters are kept.
        // A missing string turns into a text that fails the comparison and shows in its message.
        return found != nullptr && length > 0 ? std::wstring(found, length - 1) : L"(none)";
    }

    // The raw version resource, which value() searches and its results point into.
    std::vector<unsigned char> block_;
};

TEST_F(VersionInfo, NumbersAreTheProjectVersion) {
    UINT length = 0;
    const auto* fixed = static_cast<const VS_FIXEDFILEINFO*>(value(L"\\", length));
    ASSERT_NE(fixed, nullptr);
    ASSERT_EQ(length, sizeof(VS_FIXEDFILEINFO));
    EXPECT_EQ(fixed->dwSignature, 0xFEEF04BDU);
    // MAKELONG takes the low word first, so version 1.2.3 gives 0x00010002 here and 0x00030000
    // below, with the fourth number fixed at 0.
    const DWORD high = MAKELONG(QUORVEL_VERSION_MINOR, QUORVEL_VERSION_MAJOR);
    const DWORD low = MAKELONG(0, QUORVEL_VERSION_PATCH);
    EXPECT_EQ(fixed->dwFileVersionMS, high);
    EXPECT_EQ(fixed->dwFileVersionLS, low);
    EXPECT_EQ(fixed->dwProductVersionMS, high);
    EXPECT_EQ(fixed->dwProductVersionLS, low);
    EXPECT_EQ(fixed->dwFileType, 1U);  // VFT_APP, an application
}

TEST_F(VersionInfo, NamesTheProductInUSEnglish) {
    UINT length = 0;
    const auto* translation = static_cast<const WORD*>(value(L"\\VarFileInfo\\Translation", length));
    ASSERT_NE(translation, nullptr);
    // Exactly one pair of language and code page is expected, 4 bytes; a second translation would
    // fail here.
    ASSERT_EQ(length, 2 * sizeof(WORD));
    EXPECT_EQ(translation[0], 0x0409);  // US English
    EXPECT_EQ(translation[1], 1200);    // Unicode

    EXPECT_EQ(text(L"ProductName"), L"Quorvel");
    EXPECT_EQ(text(L"FileDescription"), wide(QUORVEL_DESCRIPTION));
    EXPECT_EQ(text(L"FileVersion"), wide(QUORVEL_VERSION));
    EXPECT_EQ(text(L"ProductVersion"), wide(QUORVEL_VERSION));
    EXPECT_EQ(text(L"OriginalFilename"), L"quorvel.exe");
    EXPECT_EQ(text(L"LegalCopyright"), L"Copyright (c) 2026 The Quorvel developers, MIT License");
}

TEST(Manifest, DeclaresLongPathsWindows10And11AndTheUsersOwnRights) {
    // Loaded as data, the program is not run and its entry point is not called, yet its resources
    // can be found.
    const HMODULE program = LoadLibraryExW(program_path().c_str(), nullptr,
                                           LOAD_LIBRARY_AS_DATAFILE | LOAD_LIBRARY_AS_IMAGE_RESOURCE);
    ASSERT_NE(program, nullptr);
    // Windows looks for a program's own manifest under id 1.
    HRSRC found = FindResourceW(program, MAKEINTRESOURCEW(1), MAKEINTRESOURCEW(24));  // RT_MANIFEST
    ASSERT_NE(found, nullptr) << "quorvel.exe has no manifest";
    const HGLOBAL loaded = LoadResource(program, found);
    // The view needs the size because the resource has no terminator. It points into the loaded
    // module, so the checks come before FreeLibrary.
    const std::string_view manifest(static_cast<const char*>(LockResource(loaded)),
                                    SizeofResource(program, found));
    // Compared as plain text, not parsed as XML: a different prefix, spacing or attribute order in
    // the manifest fails even where the meaning is the same.
    for (const std::string_view declared :
         {R"(<ws2:longPathAware>true</ws2:longPathAware>)",
          R"(<supportedOS Id="{8e0f7a12-bfb3-4fe8-b9a5-48fd50a15a9a}"/>)",
          R"(<requestedExecutionLevel level="asInvoker" uiAccess="false"/>)",
          R"(xmlns:ws2="http://schemas.microsoft.com/SMI/2016/WindowsSettings")"}) {
        EXPECT_NE(manifest.find(declared), std::string_view::npos) << "the manifest lacks " << declared;
    }
    FreeLibrary(program);
}

}  // namespace
