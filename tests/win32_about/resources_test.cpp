// The resources that res/navul.rc puts into the program (this test program carries the same):
// icons of the stated sizes and colours, the banner, the version information and the manifest.
#include <windows.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "resource.h"

namespace {

#pragma pack(push, 2)
// Reads the resources back out of the running test program and compares them with fixed
// expectations. The packed structs mirror the stored icon group: a header, then one entry per
// image, whose id leads to a separate RT_ICON resource. IconImages follows that path for sizes and
// colours, while Resource hands out raw bytes for the other checks. The last tests go through the
// system instead, asking for version strings and for the effect of the manifest on the process.
struct GroupIconEntry {
  BYTE width, height, colours, reserved;
  WORD planes, bitCount;
  DWORD bytes;
  WORD id;
};
// Takes 6 bytes, with the entries right behind it. The 2-byte packing keeps an entry at 14 bytes;
// natural alignment would pad it to 16, and the second entry would be read 2 bytes too late.
struct GroupIconHeader {
  WORD reserved, type, count;
};
#pragma pack(pop)

struct IconImage {
  int width, height, bitCount;
};

// Gives the images in the order of the group. A missing group gives an empty list and a missing
// image is left out, so either shows up as a wrong count in the test.
std::vector<IconImage> IconImages(int id) {
  std::vector<IconImage> images;
  HMODULE module = GetModuleHandleW(nullptr);
  HRSRC group = FindResourceW(module, MAKEINTRESOURCEW(id), RT_GROUP_ICON);
  if (!group) return images;
  // Resource memory belongs to the loaded module: it stays valid while the module does and needs
  // no release.
  const auto* header = static_cast<const GroupIconHeader*>(LockResource(LoadResource(module, group)));
  const auto* entries = reinterpret_cast<const GroupIconEntry*>(header + 1);
  for (WORD i = 0; i < header->count; ++i) {
    // The image itself: its own header says what it holds.
    HRSRC icon = FindResourceW(module, MAKEINTRESOURCEW(entries[i].id), RT_ICON);
    if (!icon) continue;
    const auto* info = static_cast<const BITMAPINFOHEADER*>(LockResource(LoadResource(module, icon)));
    // The stored height of an icon covers the colour picture and the mask below it, so a 32 pixel
    // icon says 64.
    images.push_back({info->biWidth, info->biHeight / 2, info->biBitCount});
  }
  return images;
}

// Returns a copy with the exact resource size, zero bytes included, or an empty string if the
// resource is not found.
std::string Resource(const wchar_t* type, int id) {
  HMODULE module = GetModuleHandleW(nullptr);
  HRSRC found = FindResourceW(module, MAKEINTRESOURCEW(id), type);
  if (!found) return {};
  const auto* data = static_cast<const char*>(LockResource(LoadResource(module, found)));
  return std::string(data, SizeofResource(module, found));
}

// The sizes must stand in the same order as in the icon group, since they are compared index by
// index.
struct IconCase {
  int id;
  std::vector<int> sizes;
};

TEST(Resources, IconsHaveTheirSizesInSixteenColours) {
  const IconCase icons[] = {{IDI_NAVUL_MAIN, {32}}, {IDI_NAVUL_ERROR, {32, 16}}, {IDI_NAVUL_ABOUT, {32, 16}}};
  for (const IconCase& c : icons) {
    SCOPED_TRACE(testing::Message() << "icon " << c.id);
    const std::vector<IconImage> images = IconImages(c.id);
    // Must stop the test on a mismatch, because the loop indexes both lists with the same i.
    ASSERT_EQ(images.size(), c.sizes.size());
    for (std::size_t i = 0; i < images.size(); ++i) {
      EXPECT_EQ(images[i].width, c.sizes[i]);
      EXPECT_EQ(images[i].height, c.sizes[i]);
      EXPECT_EQ(images[i].bitCount, 4);
    }
  }
}

TEST(Resources, TheThreeIconsAreDifferentPictures) {
  // Compares only the first image of each group, by its raw bytes.
  auto image = [](int id) {
    HMODULE module = GetModuleHandleW(nullptr);
    const std::string group = Resource(RT_GROUP_ICON, id);
    const auto* entry = reinterpret_cast<const GroupIconEntry*>(group.data() + sizeof(GroupIconHeader));
    HRSRC icon = FindResourceW(module, MAKEINTRESOURCEW(entry->id), RT_ICON);
    return std::string(static_cast<const char*>(LockResource(LoadResource(module, icon))),
                       SizeofResource(module, icon));
  };
  const std::string main = image(IDI_NAVUL_MAIN), error = image(IDI_NAVUL_ERROR), about = image(IDI_NAVUL_ABOUT);
  ASSERT_FALSE(main.empty());
  EXPECT_NE(main, error);
  EXPECT_NE(main, about);
  EXPECT_NE(error, about);
}

// A resource name is either a small integer or a pointer to a string; a string name is noted as 0.
// Returning FALSE ends the enumeration after the first group.
BOOL CALLBACK NoteFirstName(HMODULE, LPCWSTR, LPWSTR name, LONG_PTR found) {
  *reinterpret_cast<int*>(found) = IS_INTRESOURCE(name) ? static_cast<int>(reinterpret_cast<ULONG_PTR>(name)) : 0;
  return FALSE;
}

TEST(Resources, TheShellShowsTheMainIcon) {
  // The shell takes the first icon group of the program.
  int first = -1;
  EnumResourceNamesW(GetModuleHandleW(nullptr), RT_GROUP_ICON, &NoteFirstName, reinterpret_cast<LONG_PTR>(&first));
  EXPECT_EQ(first, IDI_NAVUL_MAIN);
}

TEST(Resources, BannerIs240By53InTrueColour) {
  const std::string bitmap = Resource(RT_BITMAP, IDB_NAVUL_BANNER);
  // A bitmap resource has no file header, so it starts directly with the info header read below.
  ASSERT_GE(bitmap.size(), sizeof(BITMAPINFOHEADER));
  const auto* info = reinterpret_cast<const BITMAPINFOHEADER*>(bitmap.data());
  EXPECT_EQ(info->biWidth, 240);
  EXPECT_EQ(info->biHeight, 53);
  EXPECT_EQ(info->biBitCount, 24);
  EXPECT_EQ(info->biCompression, static_cast<DWORD>(BI_RGB));
}

std::wstring VersionString(const std::vector<char>& block, const wchar_t* name) {
  void* value = nullptr;
  UINT length = 0;
  // The block is keyed by language and code page in hex: 0411 is Japanese, 04b0 is 1200, Unicode.
  const std::wstring path = std::wstring(L"\\StringFileInfo\\041104b0\\") + name;
  if (!VerQueryValueW(block.data(), path.c_str(), &value, &length) || length == 0) return {};
  return std::wstring(static_cast<const wchar_t*>(value));
}

TEST(Resources, VersionInformationSays310) {
  wchar_t self[MAX_PATH];
  ASSERT_GT(GetModuleFileNameW(nullptr, self, MAX_PATH), 0u);
  DWORD ignored = 0;
  const DWORD size = GetFileVersionInfoSizeW(self, &ignored);
  ASSERT_GT(size, 0u);
  std::vector<char> block(size);
  ASSERT_TRUE(GetFileVersionInfoW(self, 0, size, block.data()));
  // Will point into block rather than to memory of its own, so block must stay alive and unchanged
  // while it is used.
  VS_FIXEDFILEINFO* fixed = nullptr;
  UINT length = 0;
  ASSERT_TRUE(VerQueryValueW(block.data(), L"\\", reinterpret_cast<void**>(&fixed), &length));
  // MAKELONG takes the low word first: 10 is the minor and 3 the major number, giving 0x0003000A
  // for 3.10.
  EXPECT_EQ(fixed->dwFileVersionMS, MAKELONG(10, 3));
  EXPECT_EQ(fixed->dwProductVersionMS, MAKELONG(10, 3));
  EXPECT_EQ(fixed->dwFileType, static_cast<DWORD>(VFT_APP));
  EXPECT_EQ(VersionString(block, L"FileVersion"), L"3.10");
  EXPECT_EQ(VersionString(block, L"OriginalFilename"), L"navul.exe");
  EXPECT_EQ(VersionString(block, L"FileDescription"), L"瞬間解凍ツール NAVUL");
}

TEST(Resources, ManifestAsksForCommonControls6AndPerMonitorDpi) {
  // Windows looks for the manifest of an executable under resource id 1.
  const std::string manifest = Resource(RT_MANIFEST, 1);
  ASSERT_FALSE(manifest.empty());
  EXPECT_NE(manifest.find("name=\"Microsoft.Windows.Common-Controls\" version=\"6.0.0.0\""), std::string::npos);
  EXPECT_NE(manifest.find(">PerMonitorV2, PerMonitor<"), std::string::npos);
  EXPECT_NE(manifest.find(">true/pm<"), std::string::npos);
  // The manifest is in force: the common controls come from their version 6 assembly, and the
  // process is per-monitor DPI aware.
  HMODULE comctl = LoadLibraryW(L"comctl32.dll");
  ASSERT_NE(comctl, nullptr);
  wchar_t path[MAX_PATH] = {};
  GetModuleFileNameW(comctl, path, MAX_PATH);
  // The search below is case-sensitive, while the spelling of the system's folder names can vary.
  CharLowerW(path);
  // The text ends at "_6.", so any build of version 6 matches. The plain system folder, where
  // version 5 lives, does not.
  EXPECT_NE(std::wstring(path).find(L"microsoft.windows.common-controls_6595b64144ccf1df_6."), std::wstring::npos)
      << "comctl32 loaded from " << testing::PrintToString(std::wstring(path));
  HMODULE user = GetModuleHandleW(L"user32.dll");
  using ContextFn = DPI_AWARENESS_CONTEXT(WINAPI*)();
  using AwarenessFn = DPI_AWARENESS(WINAPI*)(DPI_AWARENESS_CONTEXT);
  // Looked up at run time because older Windows versions lack these functions; the check is then
  // skipped. The cast by way of a plain function pointer avoids a compiler warning about
  // mismatched function types.
  auto context =
      reinterpret_cast<ContextFn>(reinterpret_cast<void (*)()>(GetProcAddress(user, "GetThreadDpiAwarenessContext")));
  auto awareness = reinterpret_cast<AwarenessFn>(
      reinterpret_cast<void (*)()>(GetProcAddress(user, "GetAwarenessFromDpiAwarenessContext")));
  if (context && awareness) {
    EXPECT_EQ(awareness(context()), DPI_AWARENESS_PER_MONITOR_AWARE);
  }
}

}  // namespace
