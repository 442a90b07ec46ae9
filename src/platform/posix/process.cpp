// Starting programs on POSIX: a double fork, so that no child is left to be
// reaped, with a close-on-exec pipe that reports a failed exec back.
#include "platform/process.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <string>
#include <vector>

#include "platform/codepage.h"
#include "platform/test_seams.h"

namespace brevlin::platform {

namespace {

bool isExecutable(const std::string& p) {
  struct stat st;
  return stat(p.c_str(), &st) == 0 && S_ISREG(st.st_mode) && access(p.c_str(), X_OK) == 0;
}

// The program's path: as given when it names a folder, else looked up in PATH.
std::string resolveProgram(const std::string& program) {
  if (program.empty()) return {};
  if (program.find('/') != std::string::npos) return isExecutable(program) ? program : std::string();
  const char* env = std::getenv("PATH");
  const std::string path = env && *env ? env : "/usr/local/bin:/usr/bin:/bin";
  size_t pos = 0;
  while (pos <= path.size()) {
    size_t end = path.find(':', pos);
    if (end == std::string::npos) end = path.size();
    // An empty entry means the current folder.
    std::string candidate = end > pos ? path.substr(pos, end - pos) : std::string(1, '.');
    candidate += '/';
    candidate += program;
    if (isExecutable(candidate)) return candidate;
    pos = end + 1;
  }
  return {};
}

bool spawnDetached(const std::string& program, const std::vector<std::string>& args,
                   const std::string& workingFolder) {
  const std::string path = resolveProgram(program);
  if (path.empty()) return false;
  // Everything the children need is prepared before fork: after it only
  // async-signal-safe calls are made.
  std::vector<char*> argv;
  argv.push_back(const_cast<char*>(program.c_str()));
  for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  int pipeFds[2];
  if (pipe2(pipeFds, O_CLOEXEC) != 0) return false;
  const pid_t child = fork();
  if (child < 0) {
    close(pipeFds[0]);
    close(pipeFds[1]);
    return false;
  }
  if (child == 0) {
    close(pipeFds[0]);
    const pid_t grandchild = fork();
    if (grandchild != 0) _exit(grandchild < 0 ? 1 : 0);
    setsid();
    int err = 0;
    if (!workingFolder.empty() && chdir(workingFolder.c_str()) != 0) {
      err = errno;
    } else {
      execv(path.c_str(), argv.data());
      err = errno;
    }
    ssize_t ignored = write(pipeFds[1], &err, sizeof err);
    (void)ignored;
    _exit(127);
  }
  close(pipeFds[1]);
  int status = 0;
  while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
  }
  bool ok = WIFEXITED(status) && WEXITSTATUS(status) == 0;
  // The write end closes at a successful exec: no bytes means it started.
  int err = 0;
  ssize_t r;
  do r = read(pipeFds[0], &err, sizeof err);
  while (r < 0 && errno == EINTR);
  close(pipeFds[0]);
  if (r != 0) ok = false;
  return ok;
}

}  // namespace

bool startProgram(const std::u16string& program, const std::u16string& parameters,
                  const std::u16string& workingFolder) {
  std::vector<std::string> args;
  const std::string params = toAnsi(parameters);
  size_t pos = 0;
  while (pos < params.size()) {
    const size_t end = std::min(params.find(' ', pos), params.size());
    if (end > pos) args.push_back(params.substr(pos, end - pos));
    pos = end + 1;
  }
  return spawnDetached(toAnsi(program), args, toAnsi(workingFolder));
}

bool openLink(const std::u16string& link) {
  if (link.empty()) return false;
  // A test build under test sees the link instead of a browser opening.
  if (seamRecord(u"browser", link)) return true;
  // The link is one argument, never split, whatever it contains.
  return spawnDetached("xdg-open", {toAnsi(link)}, {});
}

unsigned long processId() { return static_cast<unsigned long>(getpid()); }

}  // namespace brevlin::platform
