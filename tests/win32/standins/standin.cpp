// A stand-in for one archiver library, for tests only: it logs every call and returns the code that the
// test asks for. Built once per library name; the compile definitions say which entries it has.
//   STANDIN_LIBRARY_NAME  unlha32           STANDIN_ENTRY  Unlha
//   STANDIN_VERSION       UnlhaGetVersion   (absent: the library has no version query)
//   STANDIN_VERSION_TYPE  WORD              (the query's result type; int for the ISH library)
//   STANDIN_NO_OWNER                        (the command entry takes no window)
// Environment: NAVUL_STANDIN_LOG names the log file (one line a call, tab-separated key=value);
// NAVUL_STANDIN_RESULT_<library>, else NAVUL_STANDIN_RESULT, is the result code (default 0). On a
// result below 0x8000 it leaves a file, extracted.txt, in the command's folder (its last quoted
// text), as a library that extracted something does.

#include <windows.h>

#include <cstdlib>
#include <string>

#define STANDIN_TEXT2(x) #x
#define STANDIN_TEXT(x) STANDIN_TEXT2(x)
#define STANDIN_EXPORT extern "C" __declspec(dllexport)

namespace {

std::wstring Variable(const std::wstring& name) {
  wchar_t value[1024];
  const DWORD length = GetEnvironmentVariableW(name.c_str(), value, 1024);
  return length > 0 && length < 1024 ? std::wstring(value, length) : std::wstring();
}

std::string Utf8(const std::wstring& text) {
  if (text.empty()) return {};
  const int size =
      WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0, nullptr, nullptr);
  std::string bytes(static_cast<std::size_t>(size > 0 ? size : 0), '\0');
  if (size > 0) {
    WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), bytes.data(), size, nullptr, nullptr);
  }
  return bytes;
}

std::string Hex(const void* data, std::size_t size) {
  static const char digits[] = "0123456789abcdef";
  const auto* bytes = static_cast<const unsigned char*>(data);
  std::string text;
  for (std::size_t i = 0; i < size; ++i) {
    text += digits[bytes[i] >> 4];
    text += digits[bytes[i] & 15];
  }
  return text;
}

std::string Pointer(const void* pointer) {
  char text[32];
  wsprintfA(text, "0x%08lx", static_cast<unsigned long>(reinterpret_cast<UINT_PTR>(pointer)));
  return text;
}

std::wstring ModulePath() {
  HMODULE self = nullptr;
  GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                     reinterpret_cast<LPCWSTR>(&ModulePath), &self);
  wchar_t path[MAX_PATH * 4];
  const DWORD length = GetModuleFileNameW(self, path, MAX_PATH * 4);
  return std::wstring(path, length);
}

void Log(const std::string& line) {
  const std::wstring path = Variable(L"NAVUL_STANDIN_LOG");
  if (path.empty()) return;
  HANDLE file = CreateFileW(path.c_str(), FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_ALWAYS,
                            FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return;
  const std::string text = line + "\tmodule=" + Utf8(ModulePath()) + "\n";
  DWORD wrote = 0;
  WriteFile(file, text.data(), static_cast<DWORD>(text.size()), &wrote, nullptr);
  CloseHandle(file);
}

int Result() {
  std::wstring value = Variable(L"NAVUL_STANDIN_RESULT_" STANDIN_TEXT(STANDIN_LIBRARY_NAME));
  if (value.empty()) value = Variable(L"NAVUL_STANDIN_RESULT");
  return value.empty() ? 0 : static_cast<int>(std::wcstoul(value.c_str(), nullptr, 0));
}

int Command(const std::string& owner, LPCSTR command, LPSTR output, DWORD size) {
  std::string line = "library=" STANDIN_TEXT(STANDIN_LIBRARY_NAME) "\tentry=" STANDIN_TEXT(STANDIN_ENTRY);
  line += "\towner=" + owner;
  line += "\tcommand=" + (command ? Hex(command, lstrlenA(command)) : std::string("null"));
  line += "\tsize=" + std::to_string(size);
  line += "\toutput=" + (output ? Pointer(output) : std::string("null"));
  Log(line);
  // Fill the whole buffer, as a talkative library may: a short buffer would be overrun here.
  if (output && size > 0) {
    FillMemory(output, size - 1, 'x');
    output[size - 1] = '\0';
  }
  const int result = Result();
  const std::string text = command ? command : "";
  const std::size_t close = text.rfind('"');
  const std::size_t open = close == std::string::npos || close == 0 ? std::string::npos : text.rfind('"', close - 1);
  if (result < 0x8000 && open != std::string::npos) {
    const std::string file = text.substr(open + 1, close - open - 1) + "extracted.txt";
    HANDLE made = CreateFileA(file.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (made != INVALID_HANDLE_VALUE) CloseHandle(made);
  }
  return result;
}

}  // namespace

#ifdef STANDIN_NO_OWNER
STANDIN_EXPORT int WINAPI STANDIN_ENTRY(LPCSTR command, LPSTR output, DWORD size) {
  return Command("none", command, output, size);
}
#else
STANDIN_EXPORT int WINAPI STANDIN_ENTRY(HWND owner, LPCSTR command, LPSTR output, DWORD size) {
  return Command(Pointer(owner), command, output, size);
}
#endif

#ifdef STANDIN_VERSION
#ifndef STANDIN_VERSION_TYPE
#define STANDIN_VERSION_TYPE WORD
#endif
STANDIN_EXPORT STANDIN_VERSION_TYPE WINAPI STANDIN_VERSION(void) {
  Log("library=" STANDIN_TEXT(STANDIN_LIBRARY_NAME) "\tentry=" STANDIN_TEXT(STANDIN_VERSION));
  return 100;
}
#endif
