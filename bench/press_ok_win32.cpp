// Presses OK in a running navul.exe's main window and times the run: from posting the click to
// the end of the process (the run, hiding the window, saving the settings and ending).
// usage: press_ok.exe [timeout seconds]    prints "run_ms exit_code"

#include <windows.h>

#include <cstdio>
#include <cwchar>
#include <string>

namespace {

// Finds the main window by its whole title, so the trailing space here must stay, then its OK
// button by class and text. The process is opened before the click is posted, so the wait has a
// handle even if the program ends at once. A failure before the click returns 2, a timeout 1.
const wchar_t kCaption[] = L"解凍ツールNAVUL ";

struct Search {
  HWND found = nullptr;
};

// Returning FALSE ends the enumeration at the first match. The 16-character buffers cut off longer
// texts, which still cannot equal OK.
BOOL CALLBACK FindOk(HWND child, LPARAM data) {
  wchar_t className[16] = {};
  wchar_t text[16] = {};
  GetClassNameW(child, className, 16);
  GetWindowTextW(child, text, 16);
  if (_wcsicmp(className, L"Button") == 0 && std::wcscmp(text, L"OK") == 0) {
    reinterpret_cast<Search*>(data)->found = child;
    return FALSE;
  }
  return TRUE;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  const DWORD timeoutMs = argc > 1 ? static_cast<DWORD>(std::wcstoul(argv[1], nullptr, 10) * 1000) : 120000;
  HWND main = FindWindowW(nullptr, kCaption);
  if (main == nullptr || !IsWindowVisible(main)) {
    std::fprintf(stderr, "press_ok: no visible main window\n");
    return 2;
  }
  Search search;
  EnumChildWindows(main, FindOk, reinterpret_cast<LPARAM>(&search));
  if (search.found == nullptr) {
    std::fprintf(stderr, "press_ok: no OK button\n");
    return 2;
  }
  DWORD processId = 0;
  GetWindowThreadProcessId(main, &processId);
  HANDLE process = OpenProcess(SYNCHRONIZE | PROCESS_QUERY_LIMITED_INFORMATION, FALSE, processId);
  if (process == nullptr) {
    std::fprintf(stderr, "press_ok: cannot open the process\n");
    return 2;
  }
  LARGE_INTEGER frequency, start, end;
  QueryPerformanceFrequency(&frequency);
  QueryPerformanceCounter(&start);
  // Posting returns at once. SendMessageW would block until the click had been handled, outside
  // the reach of the timeout.
  PostMessageW(search.found, BM_CLICK, 0, 0);
  const DWORD waited = WaitForSingleObject(process, timeoutMs);
  QueryPerformanceCounter(&end);
  if (waited != WAIT_OBJECT_0) {
    std::fprintf(stderr, "press_ok: the program did not end in time\n");
    TerminateProcess(process, 3);
    return 1;
  }
  DWORD code = 0;
  GetExitCodeProcess(process, &code);
  CloseHandle(process);
  // At 10,000,000 ticks a second, 2,500,000 ticks give 250 ms.
  const double ms =
      static_cast<double>(end.QuadPart - start.QuadPart) * 1000.0 / static_cast<double>(frequency.QuadPart);
  std::printf("%.3f %lu\n", ms, static_cast<unsigned long>(code));
  return 0;
}
