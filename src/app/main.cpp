// brevlin: the headless client for Linux terminals.
//
//   brevlin [--until-done] [-d FOLDER] [-q ID_HASH_LINK] [LINK | FILE ...]
//   brevlin upload [--account NAME] [--until-done] FILE...
//   brevlin account add|list|remove|register ...
//
// The first start runs the client; a later start hands its arguments (or its
// account change or upload) to the running one and ends.
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "app/headless_client.h"
#include "app/single_instance.h"
#include "app/transfer_display.h"
#include "client/client_core.h"
#include "client/client_requests.h"
#include "core/config_store.h"
#include "core/resources.h"
#include "core/startup.h"
#include "core/text.h"
#include "framework/command.h"
#include "platform/clock.h"
#include "platform/file.h"
#include "platform/folders.h"
#include "platform/thread.h"
#include "service/account_list.h"
#include "service/registration.h"

using namespace brevlin;

namespace {

constexpr char kUsage[] =
    "usage: brevlin [--until-done] [--trace] [-d FOLDER] [-q REQUEST] [-cdir FOLDER] [LINK | FILE ...]\n"
    "       brevlin upload [--account NAME] [--until-done] [--trace] FILE...\n"
    "       brevlin account add NAME --login LOGIN [--project PROJECT] [--auto]\n"
    "       brevlin account list\n"
    "       brevlin account remove NAME\n"
    "       brevlin account register EMAIL [--project PROJECT]\n"
    "  LINK          a service link or a plain http:// link to download\n"
    "  FILE          a file to upload (to the only account once it is connected)\n"
    "  -d FOLDER     download the links of this command line into FOLDER\n"
    "  -q REQUEST    download by file identifier (ID_HASH_LINK)\n"
    "  --until-done  end when no transfer is left running: 0 when every transfer\n"
    "                finished, 1 when one ended paused or failed\n"
    "  --trace       write every state change of a transfer to trace.log in the\n"
    "                configuration folder (as the setting trace=1 does)\n"
    "  upload        upload the files for the account NAME (default: the first\n"
    "                stored account) and print each file's link; files for an\n"
    "                account that does not exist yet wait until it is added\n"
    "  account add   store an account (or change the one of that NAME); the\n"
    "                password is read from the terminal without echo, or as one\n"
    "                line from standard input; only its hash is stored. --auto\n"
    "                connects the account at every start. PROJECT defaults to the\n"
    "                first of the service's projects\n"
    "  account list  name, login, project and auto flag of every stored account\n"
    "  account remove  forget the account NAME (or LOGIN@PROJECT for one without\n"
    "                a name); its uploads are cancelled\n"
    "  account register  ask the service for a new account for EMAIL; on success\n"
    "                prints the login and the new password once and stores it\n"
    "A second start hands its arguments, uploads and account changes to the\n"
    "running client and ends (1 when the running client did not take them).\n"
    "Exit codes: 0 done, 1 refused or unfinished,\n"
    "2 start-up failed or bad usage, 3 stopped by a signal (--until-done),\n"
    "4 the configuration could not be saved when the client ended.\n"
    "Configuration: $XDG_CONFIG_HOME/Brevlin (default ~/.config/Brevlin).\n";

int fatalEnd(const char* why) {
  std::fprintf(stderr, "Brevlin: Fatal error! Please reinstall application. (%s)\n", why);
  return kExitFatal;
}

// Live rows on a terminal that can move its cursor; plain lines otherwise.
bool liveTerminal(unsigned& width) {
  width = 0;
  if (!::isatty(STDOUT_FILENO)) return false;
  const char* term = std::getenv("TERM");
  if (!term || !*term || std::strcmp(term, "dumb") == 0) return false;
  winsize ws{};
  if (::ioctl(STDOUT_FILENO, TIOCGWINSZ, &ws) == 0) width = ws.ws_col;
  return true;
}

// One start: the client core (configuration, language library, identity),
// the instance lock and hand-over socket beside config.ini.
struct Session {
  ClientCore core;
  std::unique_ptr<SingleInstance> instance;

  ConfigStore& store() { return core.store(); }

  // The single-instance lock (the lock and the socket live beside
  // config.ini). Failed has already been reported.
  SingleInstance::Role acquire() {
    std::u16string storeFolder;
    if (!store().storeFolder(storeFolder)) {
      fatalEnd("no configuration folder");
      return SingleInstance::Role::Failed;
    }
    // An older version left the folder and its files readable by all.
    store().restrictFolder();
    instance = std::make_unique<SingleInstance>(storeFolder);
    const SingleInstance::Role role = instance->acquire();
    if (role == SingleInstance::Role::Failed)
      std::fprintf(stderr, "brevlin: cannot take the instance lock %s\n", instance->lockPath().c_str());
    if (role == SingleInstance::Role::First && instance->listenHandle() < 0)
      std::fprintf(stderr, "brevlin: later starts cannot hand over (%s)\n", instance->socketPath().c_str());
    return role;
  }

  // The core's start-up (language list and library from the program's
  // folder, config.ini, the installation identity); with `start`, the lite
  // switch and the partner code too. 0, or the exit code of a fatal end.
  int prepare(const StartArguments* start) {
    StartOptions options;
    if (!platform::programFolder(options.programFolder)) return fatalEnd("program folder");
    options.lcid = platform::userDefaultLcid();
    options.createIdentity = true;  // no installer here
    options.start = start;
    const StartResult result = core.start(options);
    return result == StartResult::kOk ? 0 : fatalEnd(startResultText(result));
  }

  std::u16string configPath() {
    std::u16string folder;
    store().storeFolder(folder);
    return platform::withTrailingSeparator(folder) + ClientCore::kConfigFile;
  }

  // Saves the store without the identity's "aid", as the client does.
  // Entries left out are named; false when the file was not written.
  bool save() {
    store().remove(u"aid");
    const ConfigStore::SaveResult saved = store().save(ClientCore::kConfigFile);
    for (const std::u16string& key : saved.skipped)
      std::fprintf(stderr, "brevlin: not saved in config.ini (it would not read back unchanged): %s\n",
                   toUtf8(key).c_str());
    return saved.written;
  }

  int runClient(ClientOptions options, const std::u16string& forwarded,
                std::vector<std::vector<std::u16string>> requests) {
    unsigned width = 0;
    const bool live = liveTerminal(width);
    TransferDisplay display(stdout, core.rows(), live, width);
    installStopSignals();
    HeadlessClient client(core, display, instance.get(), options);
    core.setCallback(client);
    for (auto& r : requests) client.addStartRequest(std::move(r));
    return client.run(forwarded);
  }
};

int usageError(const char* what) {
  std::fprintf(stderr, "brevlin: %s (see brevlin --help)\n", what);
  return kExitFatal;
}

// The terminal's settings while a password is typed without echo; an
// interrupt puts them back before the program ends.
termios gSavedTerminal{};
volatile std::sig_atomic_t gTerminalQuiet = 0;

extern "C" void restoreTerminalAndEnd(int sig) {
  if (gTerminalQuiet) ::tcsetattr(STDIN_FILENO, TCSAFLUSH, &gSavedTerminal);
  ::signal(sig, SIG_DFL);
  ::raise(sig);
}

// A password: from the terminal without echo, else one line of standard
// input (scripts). False when nothing could be read.
bool readPassword(std::u16string& out) {
  std::string line;
  const bool tty = ::isatty(STDIN_FILENO) != 0;
  termios& saved = gSavedTerminal;
  if (tty) {
    if (::tcgetattr(STDIN_FILENO, &saved) == 0) {
      termios quiet = saved;
      quiet.c_lflag &= ~static_cast<tcflag_t>(ECHO);
      quiet.c_lflag |= ECHONL;
      ::signal(SIGINT, restoreTerminalAndEnd);
      ::signal(SIGTERM, restoreTerminalAndEnd);
      ::signal(SIGHUP, restoreTerminalAndEnd);
      gTerminalQuiet = 1;
      ::tcsetattr(STDIN_FILENO, TCSAFLUSH, &quiet);
    }
    // The prompt only once echo is off: what is typed from here on stays.
    std::fputs("Password: ", stderr);
    std::fflush(stderr);
  }
  int c;
  bool any = false;
  while ((c = std::fgetc(stdin)) != EOF) {
    any = true;
    if (c == '\n') break;
    line.push_back(static_cast<char>(c));
  }
  if (gTerminalQuiet) {
    ::tcsetattr(STDIN_FILENO, TCSAFLUSH, &saved);
    gTerminalQuiet = 0;
  }
  if (!line.empty() && line.back() == '\r') line.pop_back();
  out = fromUtf8(line);
  // Nothing in memory longer than needed.
  std::fill(line.begin(), line.end(), '\0');
  return any;
}

// The first project name of string 101.
std::u16string defaultProject() {
  const std::vector<std::u16string> names = splitList(loadString(res::kServiceHosts));
  return names.empty() ? std::u16string() : names.front();
}

// Applies an account request: handed to the running client, or applied to
// config.ini here when none runs.
int applyAccountChange(Session& session, const std::vector<std::u16string>& fields) {
  std::u16string reply;
  int status = 1;
  switch (session.acquire()) {
    case SingleInstance::Role::Failed: return kExitFatal;
    case SingleInstance::Role::Second:
      if (!session.instance->request(fields, status, reply)) {
        std::fprintf(stderr, "brevlin: the running client did not answer; nothing changed\n");
        return kExitUnfinished;
      }
      break;
    case SingleInstance::Role::First: {
      if (!session.core.reloadConfig()) {
        std::fprintf(stderr, "brevlin: cannot read %s\n", toUtf8(session.configPath()).c_str());
        return kExitFatal;
      }
      AccountChange change;
      status = applyAccountRequest(session.store(), fields, reply, change);
      if (status == 0 && !session.save()) {
        std::fprintf(stderr, "brevlin: cannot write %s\n", toUtf8(session.configPath()).c_str());
        return kExitFatal;
      }
      break;
    }
  }
  std::fprintf(status == 0 ? stdout : stderr, "%s%s\n",
               status == 0 ? "" : "brevlin: ", terminalText(toUtf8(reply)).c_str());
  return status == 0 ? kExitOk : kExitUnfinished;
}

int accountList(Session& session) {
  std::u16string folder;
  if (!session.store().storeFolder(folder)) return fatalEnd("no configuration folder");
  session.store().load(ClientCore::kConfigFile);
  const std::vector<StoredAccount> accounts = readAccounts(session.store());
  if (accounts.empty()) {
    std::puts("no accounts");
    return kExitOk;
  }
  std::printf("%-24s %-32s %-24s %s\n", "NAME", "LOGIN", "PROJECT", "AUTO");
  for (const StoredAccount& a : accounts)
    std::printf("%-24s %-32s %-24s %s\n", toUtf8(accountKeyOf(a)).c_str(), toUtf8(a.login).c_str(),
                toUtf8(a.project).c_str(), a.autoConnect ? "yes" : "no");
  return kExitOk;
}

int accountRegister(Session& session, const std::u16string& email, std::u16string project) {
  if (const int failed = session.prepare(nullptr)) return failed;
  if (project.empty()) project = defaultProject();
  Registration registration;
  if (!registration.begin(loadString(res::kServiceUrl), email, project))
    return usageError("a registration is already running");
  // Looked at every so often, as a timer would; read after the thread ended.
  while (!registration.isFinished()) platform::sleepMs(100);
  const int32_t result = registration.result();
  const std::u16string message =
      registrationMessage(result, email, registration.password(), [](unsigned id) { return loadString(id); });
  std::fprintf(result == kRegistered ? stdout : stderr, "%s\n", terminalText(toUtf8(message)).c_str());
  if (result != kRegistered) return kExitUnfinished;
  return applyAccountChange(session,
                            accountAppendRequest(email, passwordHash(registration.password()), project));
}

int accountCommand(int argc, char** argv) {
  if (argc < 1) return usageError("account needs add, list, remove or register");
  const std::string verb = argv[0];
  std::vector<std::string> positional;
  std::string login, project;
  bool autoConnect = false;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    if ((a == "--login" || a == "--project") && i + 1 < argc) {
      (a == "--login" ? login : project) = argv[++i];
    } else if (a == "--auto") {
      autoConnect = true;
    } else if (a == "--help" || a == "-h") {
      std::fputs(kUsage, stdout);
      return kExitOk;
    } else if (!a.empty() && a[0] == '-') {
      return usageError(("unknown option " + a).c_str());
    } else {
      positional.push_back(a);
    }
  }
  Session session;
  if (verb == "list") {
    if (!positional.empty()) return usageError("account list takes no arguments");
    return accountList(session);
  }
  if (verb == "remove") {
    if (positional.size() != 1) return usageError("account remove needs the account's NAME");
    return applyAccountChange(session, accountRemoveRequest(fromUtf8(positional[0])));
  }
  if (verb == "register") {
    if (positional.size() != 1) return usageError("account register needs an EMAIL");
    return accountRegister(session, trim(fromUtf8(positional[0])), fromUtf8(project));
  }
  if (verb == "add") {
    if (positional.size() != 1 || login.empty())
      return usageError("account add needs NAME and --login LOGIN");
    StoredAccount entry;
    entry.name = fromUtf8(positional[0]);
    entry.login = fromUtf8(login);
    entry.autoConnect = autoConnect;
    entry.project = fromUtf8(project);
    if (entry.project.empty()) {
      if (const int failed = session.prepare(nullptr)) return failed;
      entry.project = defaultProject();
    }
    std::u16string password;
    if (!readPassword(password)) return usageError("no password given");
    // An empty password keeps the stored hash of an existing account.
    if (!password.empty()) entry.hash = passwordHash(password);
    std::fill(password.begin(), password.end(), u'\0');
    return applyAccountChange(session, accountAddRequest(entry));
  }
  return usageError(("unknown account command " + verb).c_str());
}

int uploadCommand(int argc, char** argv) {
  ClientOptions options;
  std::u16string account;
  std::vector<std::u16string> paths;
  std::u16string current;
  platform::currentFolder(current);
  for (int i = 0; i < argc; ++i) {
    const std::string a = argv[i];
    if (a == "--account" && i + 1 < argc) {
      account = fromUtf8(argv[++i]);
    } else if (a == "--until-done") {
      options.untilDone = true;
    } else if (a == "--trace") {
      options.trace = true;
    } else if (a == "--help" || a == "-h") {
      std::fputs(kUsage, stdout);
      return kExitOk;
    } else if (!a.empty() && a[0] == '-' && a != "-") {
      return usageError(("unknown option " + a).c_str());
    } else {
      std::u16string path = fromUtf8(a);
      if (!platform::isAbsolutePath(path)) path = platform::withTrailingSeparator(current) + path;
      if (!platform::fileExists(path)) {
        std::fprintf(stderr, "brevlin: no such file %s\n", a.c_str());
        continue;
      }
      paths.push_back(path);
    }
  }
  if (paths.empty()) return usageError("upload needs at least one existing FILE");
  const std::vector<std::u16string> request = uploadRequest(account, paths);
  Session session;
  switch (session.acquire()) {
    case SingleInstance::Role::Failed: return kExitFatal;
    case SingleInstance::Role::Second: {
      int status = 1;
      std::u16string reply;
      if (!session.instance->request(request, status, reply)) {
        std::fprintf(stderr, "brevlin: the running client did not answer; nothing queued\n");
        return kExitUnfinished;
      }
      std::printf("%s (by the running client)\n", terminalText(toUtf8(reply)).c_str());
      if (options.untilDone)
        std::fputs("brevlin: --until-done applies to the running client's own start\n", stderr);
      return status == 0 ? kExitOk : kExitUnfinished;
    }
    case SingleInstance::Role::First: break;
  }
  if (const int failed = session.prepare(nullptr)) return failed;
  return session.runClient(options, {}, {request});
}

}  // namespace

int main(int argc, char** argv) {
  if (argc >= 2 && std::strcmp(argv[1], "account") == 0) return accountCommand(argc - 2, argv + 2);
  if (argc >= 2 && std::strcmp(argv[1], "upload") == 0) return uploadCommand(argc - 2, argv + 2);
  ClientOptions options;
  std::vector<std::u16string> arguments;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--until-done") == 0) {
      options.untilDone = true;
    } else if (std::strcmp(argv[i], "--trace") == 0) {
      options.trace = true;
    } else if (std::strcmp(argv[i], "--help") == 0 || std::strcmp(argv[i], "-h") == 0) {
      std::fputs(kUsage, stdout);
      return kExitOk;
    } else {
      arguments.push_back(fromUtf8(argv[i]));
    }
  }
  const StartArguments start = takeStartSwitches(std::move(arguments));
  options.trayStart = start.trayStart;
  std::u16string startFolder;
  platform::currentFolder(startFolder);
  const std::u16string forwarded = forwardedCommandLine(start, startFolder);

  Session session;
  switch (session.acquire()) {
    case SingleInstance::Role::Second:
      switch (session.instance->handOver(forwarded)) {
        case SingleInstance::HandOver::Taken: return kExitOk;
        case SingleInstance::HandOver::TooLong:
          std::fprintf(
              stderr,
              "brevlin: the command line is too long to hand to the running client (%zu characters)\n",
              forwarded.size());
          return kExitFatal;
        case SingleInstance::HandOver::NotTaken: break;
      }
      std::fprintf(stderr, "brevlin: the running client did not confirm that it took the command line\n");
      return kExitUnfinished;
    case SingleInstance::Role::Failed: return kExitFatal;
    case SingleInstance::Role::First: break;
  }
  if (const int failed = session.prepare(&start)) return failed;
  return session.runClient(options, forwarded, {});
}
