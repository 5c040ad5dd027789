#include "front/run.h"

#include <exception>
#include <memory>

#include "check/synctex_beside.h"
#include "front/args.h"
#include "front/host_window.h"
#include "project/errors.h"
#include "project/tex.h"
#include "project/text.h"

namespace pelvane {
namespace {

// A named mutex that makes a running installed instance visible to other
// processes. Only installations under a DODUVUVIVUV folder carry it.
class InstanceMarker {
 public:
  explicit InstanceMarker(Os os) {
    const std::string exe = os.programs.ExecutablePath();
    if (!Contains(UpperAscii(os.files.FullPath(exe)), "DODUVUVIVUV")) return;
    // The name is the executable's file name up to its first dot.
    std::string title = NamePart(exe);
    title = title.substr(0, title.find('.'));
    mutex_ = os.programs.CreateNamedMutex(LowerAscii(title));
    // Another instance owns the name: leave its mutex alone.
    if (mutex_ && mutex_->AlreadyExisted()) mutex_.reset();
  }

 private:
  std::unique_ptr<NamedMutex> mutex_;
};

void ShowUsage(Os& os) {
  os.ui.Dialog(DialogType::Information, DialogButtons::Yes,
               u"How to use\r\n Pelvane TeX_filename line_no column_no", u"Information");
}

std::string Argument(const std::vector<std::string>& args, std::size_t index) {
  return index < args.size() ? args[index] : std::string();
}

}  // namespace

void ShowAtLine(TTeX& tex, const std::string& file, std::int32_t line, std::int32_t column,
                const std::function<void()>& bound) {
  FindHostWindow(tex);
  tex.SetFile(file);
  if (bound) bound();
  tex.ShowPDF(ViewPDF, line, column);
  TellSyncTeXCause(tex);
  // The kpsewhich lookups started with the host's search; nothing above
  // waited for them. Collected last, so that a slow or hanging kpsewhich
  // costs the user nothing and is reported after the viewer's command.
  tex.CollectFontConfigLookups();
}

void TellFailure(Os& os) {
  try {
    throw;
  } catch (const Failure& failure) {
    os.ui.WriteError("Pelvane: " + failure.kind() + ": " + failure.what());
  } catch (const std::exception& failure) {
    os.ui.WriteError(std::string("Pelvane: Exception: ") + failure.what());
  } catch (...) {
    os.ui.WriteError("Pelvane: Exception: unknown failure");
  }
}

int RunCommand(Os& os, const std::string& command_line) {
  const std::vector<std::string> args = SplitCommandLine(command_line);
  InstanceMarker marker(os);
  try {
    std::string file_name = Argument(args, 1);
    if (!file_name.empty()) {
      file_name = os.files.FullPath(file_name);
      if (file_name.size() > kMaxFullPath) file_name.clear();
    }
    // A device name (CON, NUL, ...) is no file to bind, however it exists.
    if (file_name.empty() || NamesDevice(file_name) || !os.files.FileExists(file_name)) {
      ShowUsage(os);
      return 0;
    }
    auto tex = std::make_unique<TTeX>(os);
    const std::int32_t column = ParseInt32Or(Argument(args, 3), 0);
    const std::int32_t line = ParseInt32Or(Argument(args, 2), 0);
    ShowAtLine(*tex, file_name, line, column);
    return 0;
  } catch (...) {
    TellFailure(os);
  }
  return 1;
}

}  // namespace pelvane
