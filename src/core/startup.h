// The client's command line: splitting, the start-up switches, the text
// that a start hands to the running client, and what the argument
// processing makes of that text (links to download, service requests,
// files to upload).
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace brevlin {

class ConfigStore;
struct LanguageEntry;

// Splits at spaces. An argument that begins with a double quote runs to the
// next double quote followed by a space or the end, without the quotes; one
// whose closing quote is missing is dropped.
std::vector<std::u16string> splitArguments(std::u16string_view commandLine);

struct StartArguments {
  bool trayStart = false;                 // "-tray" was the one and only argument
  bool liteSwitch = false;                // "-lite" was given (first occurrence removed)
  std::vector<std::u16string> arguments;  // what remains to forward
};

// Applies "-tray" and "-lite" to the split arguments.
StartArguments takeStartSwitches(std::vector<std::u16string> arguments);

// "-cdir|<current folder with separator>|arg1|arg2..."; empty on a tray
// start and when no arguments remain.
std::u16string forwardedCommandLine(const StartArguments& start, const std::u16string& currentFolder);

// Unless this is a tray start, a given "-lite" switches lite mode on for
// good: "lite" becomes 1 when it is absent or 0.
void applyLiteSwitch(ConfigStore& store, const StartArguments& start);

// The language to load. When the configuration did not load or has no
// "lang", "lang" becomes the index of the first language for the user's
// locale `lcid` (-1 when none serves it). The stored index selects the
// entry; an index outside the list selects the first. -1 for an empty list.
int chooseLanguage(ConfigStore& store, bool configLoaded, const std::vector<LanguageEntry>& languages,
                   uint32_t lcid);

// The link tests shared by the command line, the clipboard watcher and the
// download dialog.
// At least 18 characters and beginning with "http://" in any letter case.
bool passesLinkTest(std::u16string_view link);
// Contains one of the comma-separated host names and the text after the
// last "." contains "htm".
bool isServicePageLink(std::u16string_view link, std::u16string_view hostList);

struct CommandLineDownload {
  std::u16string link;    // the address
  std::u16string dir;     // destination folder, with a trailing separator
  std::u16string fileId;  // queued service requests only
  bool isServiceLink = false;
};

struct CommandLineWork {
  std::vector<CommandLineDownload> links;   // passed the link test
  std::vector<CommandLineDownload> queued;  // "-q" requests split at their "_"
  std::vector<std::u16string> files;        // existing files to upload
};

// The argument processing of a forwarded command line. `currentFolder` is
// the client's current folder, `destDir` the configured download folder,
// `hostList` the service's host names (string 101) and `exists` the
// existence test for files. Ignored without message: links that fail the
// link test, queued requests without their two "_", missing files.
CommandLineWork processCommandLine(std::u16string_view text, const std::u16string& currentFolder,
                                   const std::u16string& destDir, std::u16string_view hostList,
                                   const std::function<bool(const std::u16string&)>& exists);

}  // namespace brevlin
