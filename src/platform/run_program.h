// Running another program: found on the PATH, either detached (the desktop's
// settings tools) or waited for with its output read (gsettings).
#pragma once

#include <chrono>
#include <cstddef>
#include <string>
#include <vector>

namespace orvik::platform {

// The program's full path on the PATH, when it is an executable file there;
// empty otherwise, and for a name with a "/" in it.
std::string FindOnPath(const std::string& program);

struct ProgramOutput {
  enum class Status {
    Exited,       // the program ended by itself; exitCode holds its code
    Signalled,    // a signal ended it (not ours)
    TimedOut,     // it was still running at the time limit and was killed
    CannotStart,  // it could not be started (error holds the errno)
  };
  Status status = Status::CannotStart;
  int exitCode = -1;
  int error = 0;
  std::string output;  // what it wrote on its standard output, up to the cap
  bool cut = false;    // it wrote more than the cap; the rest was dropped
};

// Runs file (a full path) with the arguments, in this program's environment,
// and waits for it: standard input and error go to /dev/null, standard
// output is read up to maxOutput bytes. A program still running after
// timeLimit, or one that writes more than maxOutput bytes, is killed; the
// call never waits longer than timeLimit plus the moment a kill takes.
// Safe to call from any thread: the child runs only exec after the fork.
ProgramOutput RunProgram(const std::string& file, const std::vector<std::string>& arguments,
                         std::chrono::milliseconds timeLimit, size_t maxOutput);

}  // namespace orvik::platform
