// Tells from outside whether a named mutex exists, and how many dialogs
// with a given caption are open: lets a scenario look at a running
// Pelvane while it waits on its dialog.
//
//   mutex_probe.exe <mutex name> [<dialog caption>]
// Prints "mutex=0|1 dialogs=N"; exits 0 when the mutex exists, 1 when not.
#include <cstdio>
#include <cstring>

#include <windows.h>

namespace {

const char* g_caption = nullptr;
int g_dialogs = 0;

BOOL CALLBACK CountDialogs(HWND window, LPARAM) {
  char class_name[64] = {0};
  char caption[256] = {0};
  GetClassNameA(window, class_name, sizeof class_name);
  GetWindowTextA(window, caption, sizeof caption);
  if (std::strcmp(class_name, "#32770") == 0 && g_caption && std::strcmp(caption, g_caption) == 0) {
    ++g_dialogs;
  }
  return TRUE;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) return 2;
  HANDLE mutex = OpenMutexA(SYNCHRONIZE, FALSE, argv[1]);
  const bool exists = mutex != nullptr;
  if (mutex) CloseHandle(mutex);
  if (argc > 2) {
    g_caption = argv[2];
    EnumWindows(CountDialogs, 0);
  }
  std::printf("mutex=%d dialogs=%d\n", exists ? 1 : 0, g_dialogs);
  return exists ? 0 : 1;
}
