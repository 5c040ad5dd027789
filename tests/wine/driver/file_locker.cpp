// Holds a file open for writing (others may still read and write it), the
// way an editor that keeps its file open does, until it is killed. With
// --exclusive nobody else may open it at all: it exists but cannot be read.
//
//   file_locker.exe <file> <ready file> [--exclusive]
#include <cstring>

#include <windows.h>

int main(int argc, char** argv) {
  if (argc < 3) return 2;
  const bool exclusive = argc > 3 && std::strcmp(argv[3], "--exclusive") == 0;
  HANDLE file =
      CreateFileA(argv[1], GENERIC_WRITE, exclusive ? 0 : FILE_SHARE_READ | FILE_SHARE_WRITE, NULL,
                  OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, NULL);
  if (file == INVALID_HANDLE_VALUE) return 1;
  HANDLE ready =
      CreateFileA(argv[2], GENERIC_WRITE, 0, NULL, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, NULL);
  if (ready != INVALID_HANDLE_VALUE) CloseHandle(ready);
  for (;;) Sleep(1000);
}
