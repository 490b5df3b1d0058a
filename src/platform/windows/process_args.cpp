#include "platform/process_args.h"

#include "platform/command_line.h"
#include "platform/windows/win.h"

namespace ravlet::platform {

// Split as the C runtime splits it for `main`, so the words match what a child's runtime sees.
std::vector<std::string> process_arguments() {
  return split_windows_command_line(windows::narrow(::GetCommandLineW()));
}

}  // namespace ravlet::platform
