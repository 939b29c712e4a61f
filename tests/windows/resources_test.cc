// What Windows reads from the two programs before either runs: the version
// Explorer shows in their properties, read as Explorer reads it, and the
// manifest that sets up each process, read through an activation context
// made from the program file, so that a manifest Windows would refuse fails
// here too.

#include <windows.h>

#include <gtest/gtest.h>

#include <cstddef>
#include <cstring>
#include <ostream>
#include <string>
#include <vector>

#include "system/utf16.h"

namespace {

using zezoreduz::Utf8;

// Each test runs once per entry of one table of programs, against the built file that lies in the
// test program's own folder. The version tests load a file's version resource into a buffer and
// query it there, first the fixed numbers, then the translation, then the strings stored under
// that translation. The manifest tests share a fixture that opens an activation context before
// each test and releases it after, and they only query that context. Neither program is started.
struct Program {
  const wchar_t* file;
  const wchar_t* internal_name;
  const wchar_t* description;
  const wchar_t* code_page;  // the activeCodePage it asks for, empty for none
};

// GoogleTest finds this by argument-dependent lookup when it prints a parameter; without it a
// failure would show the struct's raw bytes.
void PrintTo(const Program& program, std::ostream* out) { *out << Utf8(program.file); }

const Program kPrograms[] = {
    {L"razi.exe", L"razi", L"razi: makes and checks RAZI discs from the command line", L"UTF-8"},
    {L"zezoreduz.exe", L"zezoreduz", L"ZEZoreduz: builds the track files of a RAZI disc", L""},
};

// The program beside this test program.
std::wstring PathOf(const wchar_t* file) {
  wchar_t path[MAX_PATH * 4] = {};
  const DWORD length = ::GetModuleFileNameW(nullptr, path, MAX_PATH * 4);
  std::wstring folder(path, length);
  // The cut keeps the last separator: "C:\out\tests.exe" gives "C:\out\" and then the file name.
  // With no separator, npos + 1 wraps to 0 and the bare file name is left.
  return folder.substr(0, folder.find_last_of(L"\\/") + 1) + file;
}

class VersionTest : public ::testing::TestWithParam<Program> {};

TEST_P(VersionTest, IsTheProjectsVersionWithTheProgramsNames) {
  const Program& program = GetParam();
  const std::wstring path = PathOf(program.file);
  DWORD unused = 0;
  const DWORD size = ::GetFileVersionInfoSizeW(path.c_str(), &unused);
  ASSERT_GT(size, 0u) << Utf8(path) << " has no version resource";
  // VerQueryValueW hands out pointers into this block, so it must outlive fixed, translation and
  // each value below.
  std::vector<char> block(size);
  ASSERT_TRUE(::GetFileVersionInfoW(path.c_str(), 0, size, block.data()));

  VS_FIXEDFILEINFO* fixed = nullptr;
  UINT length = 0;
  ASSERT_TRUE(::VerQueryValueW(block.data(), L"\\", reinterpret_cast<void**>(&fixed), &length));
  ASSERT_EQ(length, sizeof(VS_FIXEDFILEINFO));
  EXPECT_EQ(fixed->dwSignature, 0xFEEF04BDu);
  // The major number fills the high 16 bits and the minor the low 16, so 2.5 would be 0x00020005.
  // The low half of the version, checked next, must stay zero.
  EXPECT_EQ(fixed->dwFileVersionMS, DWORD{ZEZOREDUZ_VERSION_MAJOR} << 16 | ZEZOREDUZ_VERSION_MINOR);
  EXPECT_EQ(fixed->dwFileVersionLS, 0u);
  EXPECT_EQ(fixed->dwProductVersionMS, fixed->dwFileVersionMS);
  EXPECT_EQ(fixed->dwFileType, DWORD{VFT_APP});

  // US English, Unicode: the one translation both hold.
  struct Translation {
    WORD language, code_page;
  }* translation = nullptr;
  ASSERT_TRUE(::VerQueryValueW(block.data(), L"\\VarFileInfo\\Translation",
                               reinterpret_cast<void**>(&translation), &length));
  // One language and code page pair takes four bytes; a second translation would make this eight
  // and fail here.
  ASSERT_EQ(length, sizeof(Translation));
  EXPECT_EQ(translation->language, 0x409);
  EXPECT_EQ(translation->code_page, 1200);

  struct Field {
    const wchar_t* name;
    std::wstring expected;
  };
  // The L"" before a version macro joins with its narrow literal to make a wide one, so the macro
  // must expand to a string literal.
  const Field kFields[] = {
      {L"FileDescription", program.description},
      {L"FileVersion", L"" ZEZOREDUZ_VERSION},
      {L"ProductVersion", L"" ZEZOREDUZ_VERSION},
      {L"ProductName", L"ZEZoreduz"},
      {L"OriginalFilename", program.file},
      {L"InternalName", program.internal_name},
      {L"LegalCopyright", L"Copyright (c) 2026 The ZEZoreduz developers. MIT licence: see LICENSE.txt."},
  };
  for (const Field& field : kFields) {
    // The key is the translation checked above in hexadecimal: language 0x0409, then code page
    // 1200, which is 0x04B0.
    const std::wstring query = std::wstring(L"\\StringFileInfo\\040904B0\\") + field.name;
    wchar_t* value = nullptr;
    if (!::VerQueryValueW(block.data(), query.c_str(), reinterpret_cast<void**>(&value), &length)) {
      // A missing string is recorded without ending the test, so the remaining fields are still
      // compared.
      ADD_FAILURE() << Utf8(field.name) << " is missing";
      continue;
    }
    EXPECT_EQ(Utf8(value), Utf8(field.expected)) << Utf8(field.name);
  }
}

// The activation context Windows makes from a program's manifest when it
// starts it.
class ManifestTest : public ::testing::TestWithParam<Program> {
 protected:
  void SetUp() override {
    path_ = PathOf(GetParam().file);
    ACTCTXW request{};
    request.cbSize = sizeof request;
    request.dwFlags = ACTCTX_FLAG_RESOURCE_NAME_VALID;
    request.lpSource = path_.c_str();
    request.lpResourceName = CREATEPROCESS_MANIFEST_RESOURCE_ID;
    context_ = ::CreateActCtxW(&request);
    // A fatal failure here keeps the test body from running, but TearDown still runs, hence its
    // check of the handle.
    ASSERT_NE(context_, INVALID_HANDLE_VALUE)
        << "no manifest Windows can read in " << Utf8(path_) << ", error " << ::GetLastError();
  }
  void TearDown() override {
    if (context_ != INVALID_HANDLE_VALUE) ::ReleaseActCtx(context_);
  }

  // A setting of <windowsSettings> in `schema`'s namespace, empty when absent.
  std::wstring Setting(const wchar_t* schema, const wchar_t* name) const {
    wchar_t value[256] = {};
    SIZE_T written = 0;
    // A failed query also counts as absent, including one for a value too long for the buffer.
    if (!::QueryActCtxSettingsW(0, context_, schema, name, value, 256, &written)) return L"";
    return value;
  }

  std::wstring path_;
  HANDLE context_ = INVALID_HANDLE_VALUE;
};

TEST_P(ManifestTest, AsksForLongPathsAndTheCodePage) {
  EXPECT_EQ(Utf8(Setting(L"http://schemas.microsoft.com/SMI/2016/WindowsSettings", L"longPathAware")),
            "true");
  EXPECT_EQ(Utf8(Setting(L"http://schemas.microsoft.com/SMI/2019/WindowsSettings", L"activeCodePage")),
            Utf8(GetParam().code_page));
}

// The compatibility information as the system gives it since Windows 10,
// each element with the version it was tested on; MinGW-w64's headers have
// the older layout without it.
struct CompatibilityElement {
  GUID id;
  ACTCTX_COMPATIBILITY_ELEMENT_TYPE type;
  ULONGLONG max_version_tested;
};
struct CompatibilityInformation {
  DWORD count;
  // Stands for `count` elements. The ULONGLONG in each aligns them to eight bytes, so they start
  // at offset 8, not 4.
  CompatibilityElement elements[1];
};

TEST_P(ManifestTest, NamesWindows10And11AsSupported) {
  // Windows 10's identifier, which Windows 11 shares.
  const GUID kWindows10 = {0x8e0f7a12, 0xbfb3, 0x4fe8, {0xb9, 0xa5, 0x48, 0xfd, 0x50, 0xa1, 0x5a, 0x9a}};
  // With no buffer this call can only report the size needed, so its result is ignored and the
  // size is checked instead.
  SIZE_T size = 0;
  ::QueryActCtxW(0, context_, nullptr, CompatibilityInformationInActivationContext, nullptr, 0,
                 &size);
  ASSERT_GE(size, offsetof(CompatibilityInformation, elements));
  // Whole ULONGLONGs keep the buffer aligned for the structure; the extra one covers a size that
  // is no multiple of eight.
  std::vector<ULONGLONG> buffer(size / sizeof(ULONGLONG) + 1);
  ASSERT_TRUE(::QueryActCtxW(0, context_, nullptr, CompatibilityInformationInActivationContext,
                             buffer.data(), size, &size));
  const auto* bytes = reinterpret_cast<const BYTE*>(buffer.data());
  DWORD count = 0;
  std::memcpy(&count, bytes, sizeof count);
  const std::size_t first = offsetof(CompatibilityInformation, elements);
  // Proves the layout declared above before any element is read: each takes 32 bytes, so two
  // elements make 8 + 2 * 32 = 72.
  ASSERT_EQ(size, first + count * sizeof(CompatibilityElement));
  std::vector<std::string> systems;
  for (DWORD k = 0; k < count; ++k) {
    CompatibilityElement element;
    std::memcpy(&element, bytes + first + k * sizeof element, sizeof element);
    if (element.type != ACTCTX_COMPATIBILITY_ELEMENT_TYPE_OS) continue;
    // Any other system stays in the list under a different name, so an extra entry fails the
    // comparison just as a missing or repeated one does.
    systems.push_back(element.id == kWindows10 ? "Windows 10 and 11" : "another");
  }
  EXPECT_EQ(systems, std::vector<std::string>{"Windows 10 and 11"});
}

TEST_P(ManifestTest, RunsAsTheUserWhoStartsIt) {
  ACTIVATION_CONTEXT_RUN_LEVEL_INFORMATION level{};
  ASSERT_TRUE(::QueryActCtxW(0, context_, nullptr, RunlevelInformationInActivationContext, &level,
                             sizeof level, nullptr));
  EXPECT_EQ(level.RunLevel, ACTCTX_RUN_LEVEL_AS_INVOKER);
  EXPECT_EQ(level.UiAccess, 0u);
}

// Becomes the last part of each test's name, which GoogleTest requires to be unique and made of
// letters, digits or underscores.
std::string NameOf(const ::testing::TestParamInfo<Program>& info) {
  return Utf8(info.param.internal_name);
}

INSTANTIATE_TEST_SUITE_P(Programs, VersionTest, ::testing::ValuesIn(kPrograms), NameOf);
INSTANTIATE_TEST_SUITE_P(Programs, ManifestTest, ::testing::ValuesIn(kPrograms), NameOf);

}  // namespace
