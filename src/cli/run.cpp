#include "cli/run.h"

#include <string_view>

#include "platform/console.h"

namespace ravlet::cli {

int main_entry(int argc, char** argv) {
  platform::ignore_broken_pipe_signal();
  if (argc == 2 && std::string_view(argv[1]) == "--version") {
    (void)platform::write_stdout("ravlet 0.3.1\n");
    return 0;
  }
  platform::write_stderr("error: not built yet\n");
  return 2;
}

}  // namespace ravlet::cli
