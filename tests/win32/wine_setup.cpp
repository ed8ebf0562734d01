#include "wine_setup.h"

#include <windows.h>

#include <initializer_list>

namespace navul::test {

namespace {

bool UnderWine() {
  HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
  return ntdll && GetProcAddress(ntdll, "wine_get_version");
}

void SetValue(const wchar_t* key, const wchar_t* name, const wchar_t* value) {
  HKEY handle = nullptr;
  if (RegCreateKeyExW(HKEY_CURRENT_USER, key, 0, nullptr, 0, KEY_SET_VALUE, nullptr, &handle, nullptr) !=
      ERROR_SUCCESS) {
    return;
  }
  RegSetValueExW(handle, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(value),
                 static_cast<DWORD>((lstrlenW(value) + 1) * sizeof(wchar_t)));
  RegCloseKey(handle);
}

}  // namespace

void PrepareWineDesktop() {
  if (!UnderWine()) return;
  const wchar_t* replacements = L"Software\\Wine\\Fonts\\Replacements";
  for (const wchar_t* gothic : {L"MS UI Gothic", L"ＭＳ Ｐゴシック", L"MS PGothic"}) {
    SetValue(replacements, gothic, L"IPAPGothic");
  }
  for (const wchar_t* mincho : {L"ＭＳ Ｐ明朝", L"MS PMincho"}) SetValue(replacements, mincho, L"IPAPMincho");
  // No window manager runs on the test display: Wine draws the captions itself, and hiding a window
  // does not wait for a manager that never answers.
  SetValue(L"Software\\Wine\\X11 Driver", L"Decorated", L"N");
  SetValue(L"Software\\Wine\\X11 Driver", L"Managed", L"N");
}

}  // namespace navul::test
