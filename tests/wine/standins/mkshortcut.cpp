// Makes a shortcut (.lnk) for the scenarios, as the shell makes one:
//
//   mkshortcut.exe <shortcut.lnk> <target program> [arguments]
//
// Exit code 0 when the shortcut was saved, 1 otherwise (with the reason on
// standard error), so that a scenario never takes a missing one for made.
#include <windows.h>
#include <objbase.h>
#include <objidl.h>
#include <shlobj.h>

#include <cstdio>

int wmain(int argc, wchar_t** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: mkshortcut <shortcut.lnk> <target> [arguments]\n");
    return 2;
  }
  if (FAILED(CoInitialize(nullptr))) {
    std::fprintf(stderr, "mkshortcut: CoInitialize failed\n");
    return 1;
  }
  int code = 1;
  IShellLinkW* link = nullptr;
  HRESULT hr = CoCreateInstance(CLSID_ShellLink, nullptr, CLSCTX_INPROC_SERVER, IID_IShellLinkW,
                                reinterpret_cast<void**>(&link));
  if (SUCCEEDED(hr)) {
    link->SetPath(argv[2]);
    if (argc > 3) link->SetArguments(argv[3]);
    IPersistFile* file = nullptr;
    hr = link->QueryInterface(IID_IPersistFile, reinterpret_cast<void**>(&file));
    if (SUCCEEDED(hr)) {
      hr = file->Save(argv[1], TRUE);
      file->Release();
    }
    link->Release();
  }
  if (SUCCEEDED(hr)) code = 0;
  else
    std::fprintf(stderr, "mkshortcut: failed, HRESULT 0x%08lx\n", static_cast<unsigned long>(hr));
  CoUninitialize();
  return code;
}
