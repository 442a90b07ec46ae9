// brevlin: the headless client for Linux terminals.
//
//   brevlin [--until-done] [-d FOLDER] [-q ID_HASH_LINK] [LINK | FILE ...]
//
// The first start runs the client; a later start hands its arguments to the
// running one and ends at once with 0.
#include <sys/ioctl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "app/client_start.h"
#include "app/headless_client.h"
#include "app/single_instance.h"
#include "app/transfer_display.h"
#include "core/config_store.h"
#include "core/identity.h"
#include "core/language_list.h"
#include "core/pinfile.h"
#include "core/resources.h"
#include "core/startup.h"
#include "core/text.h"
#include "framework/command.h"
#include "platform/clock.h"
#include "platform/file.h"
#include "platform/folders.h"

using namespace brevlin;

namespace {

constexpr char kUsage[] =
    "usage: brevlin [--until-done] [-d FOLDER] [-q REQUEST] [-cdir FOLDER] [LINK | FILE ...]\n"
    "  LINK          a service link or a plain http:// link to download\n"
    "  -d FOLDER     download the links of this command line into FOLDER\n"
    "  -q REQUEST    download by file identifier (ID_HASH_LINK)\n"
    "  --until-done  end when no transfer is left running: 0 when every transfer\n"
    "                finished, 1 when one ended paused or failed\n"
    "A second start hands its arguments to the running client and ends.\n"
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

}  // namespace

int main(int argc, char** argv) {
  ClientOptions options;
  std::vector<std::u16string> arguments;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--until-done") == 0) {
      options.untilDone = true;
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

  // Single instance: the lock and the hand-over socket live beside config.ini.
  ConfigStore store;
  std::u16string storeFolder;
  if (!store.storeFolder(storeFolder)) return fatalEnd("no configuration folder");
  SingleInstance instance(storeFolder);
  switch (instance.acquire()) {
    case SingleInstance::Role::Second:
      if (!instance.handOver(forwarded))
        std::fprintf(stderr, "brevlin: the running client did not take the command line\n");
      return kExitOk;
    case SingleInstance::Role::Failed:
      std::fprintf(stderr, "brevlin: cannot take the instance lock %s\n", instance.lockPath().c_str());
      return kExitFatal;
    case SingleInstance::Role::First:
      break;
  }
  if (instance.listenHandle() < 0)
    std::fprintf(stderr, "brevlin: later starts cannot hand over (%s)\n", instance.socketPath().c_str());

  // The program's folder holds the language list and libraries.
  std::u16string programFolder;
  if (!platform::programFolder(programFolder) || !platform::setCurrentFolder(programFolder))
    return fatalEnd("program folder");
  std::vector<LanguageEntry> languages;
  if (!readLanguageList(programFolder, languages)) return fatalEnd("language list");
  const bool configLoaded = store.load(u"config.ini");
  const int language = chooseLanguage(store, configLoaded, languages, platform::userDefaultLcid());
  ResourceLibrary library;
  if (language < 0 ||
      !library.load(platform::withTrailingSeparator(programFolder) + languages[language].libraryFile))
    return fatalEnd("language library");
  InstallationIdentity identity;
  if (!ensureInstallationIdentity() || !establishInstallationIdentity(store, identity))
    return fatalEnd("installation identity");
  setResourceModule(&library);
  // The engines' status texts come from the same library.
  setStringLoader([](int32_t id) { return loadString(static_cast<unsigned>(id)); });
  applyLiteSwitch(store, start);
  std::u16string temp;
  if (platform::tempFolder(temp)) applyPinFile(store, temp);

  unsigned width = 0;
  const bool live = liveTerminal(width);
  TransferDisplay display(stdout, live, width);
  installStopSignals();
  int code;
  {
    HeadlessClient client(store, display, &instance, languageNames(languages), options);
    code = client.run(forwarded);
  }
  setStringLoader(nullptr);
  setResourceModule(nullptr);
  return code;
}
