// The dialogs' decisions that need no window: which buttons of the
// accounts dialog are enabled, what save and delete do to its entries, the
// registration's e-mail rule, the download dialog's link pieces and OK
// rule, the folder and premium code histories, the settings pages'
// number fields, check boxes and lists, and the shutdown countdown. The dialog code reads its controls
// into these records, asks, and shows the answer; the native tests check
// the answers.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "core/settings.h"
#include "core/text.h"
#include "service/account_list.h"

namespace brevlin::ui {

// ---- The accounts dialog ----------------------------------------------------------------

// What the dialog's controls hold.
struct ConnectControls {
  std::u16string name;      // edit 1026
  std::u16string login;     // edit 1000
  std::u16string password;  // edit 1001 (the password itself, never stored)
  std::u16string project;   // the selected text of combo box 1004 ("" none)
  bool autoConnect = false; // check box 1002
};

// Which controls are enabled (and whether text 1007 shows).
struct ConnectButtons {
  bool ok = false;       // IDOK: once the dialog is modified
  bool save = false;     // 1027
  bool remove = false;   // 1028
  bool autoBox = false;  // 1002
  bool use = false;      // 1029
  bool storedPasswordNote = false;  // text 1007: a stored entry's hash will be used
  bool operator==(const ConnectButtons&) const = default;
};

// The first entry whose name equals `name` exactly, `name` taken as the store
// keeps it (blanks around and line breaks do not count); -1 when none does.
int32_t matchingEntry(const std::vector<StoredAccount>& entries, const std::u16string& name);

// The button states for these controls.
ConnectButtons connectButtons(const std::vector<StoredAccount>& entries, const ConnectControls& controls,
                              bool modified);

// Save (1027): appends a new entry or replaces the matching one (keeping
// its hash when the password is empty). The entry's texts are cleaned as
// the store keeps them. Returns the entry's index.
size_t saveEntry(std::vector<StoredAccount>& entries, const ConnectControls& controls);

// Delete (1028): removes the matching entry; false when none matches.
bool deleteEntry(std::vector<StoredAccount>& entries, const std::u16string& name);

// The account "use" and OK hand on: read from the controls, its hash from
// the matching entry when the password is empty.
StoredAccount selectedAccount(const std::vector<StoredAccount>& entries, const ConnectControls& controls);

// The position of `project` among `projects`; -1 when it is not there.
int32_t projectPosition(const std::vector<std::u16string>& projects, const std::u16string& project);

// ---- Registration -------------------------------------------------------------------------

// The e-mail rule of the registration dialog's OK, on the trimmed text: the
// first "@" after the first character, the last "." after the "@", and at
// least two characters after that "." ("a@b.de" passes, "a@b.d" and
// "@b.de" do not).
bool emailAcceptable(std::u16string_view text);

// ---- The download dialog --------------------------------------------------------------------

// The links text split at blanks, CR and LF, each piece trimmed, empty ones
// dropped: the pieces that pass the link test and those that do not.
struct LinkPieces {
  std::vector<std::u16string> links;
  std::vector<std::u16string> rejected;
};
LinkPieces splitLinks(std::u16string_view text);

// OK of the download dialog: the links text (trimmed) passes the link test.
bool downloadOkEnabled(std::u16string_view text);

// A folder typed or chosen for downloads: trimmed, a backslash appended
// when missing. Refused when it holds ".zip" (in any letter case) or is not
// an absolute path (a drive and a backslash, or a UNC path).
enum class FolderVerdict {
  kAccepted,
  kZip,          // string 106
  kNotAbsolute,  // empty, relative or a bare drive
};
FolderVerdict acceptFolder(std::u16string_view chosen, std::u16string& folder);

// The destination list of the download dialog: `folder` at the top, an
// equal entry removed first, at most `keep` entries.
inline constexpr size_t kDestinationHistory = 7;
void putOnTop(std::vector<std::u16string>& list, const std::u16string& folder,
              size_t keep = kDestinationHistory);

// The premium code history after a dialog closed: its list's entries, and
// with OK a non-empty code not yet among them appended.
std::vector<std::u16string> premiumHistoryAfter(std::vector<std::u16string> listEntries,
                                                const std::u16string& code, bool ok);

// ---- The settings pages ---------------------------------------------------------------------

// A number field of the network page with its spin control's range.
struct NumberField {
  int32_t edit;
  int32_t spin;
  int32_t least;
  int32_t most;
  int32_t Settings::*field;
};
// upload 1..6, download 1..6, attempts 1..5, timeout 10..60, timeoutatt 0..10.
const std::vector<NumberField>& networkFields();

// A number edit's text: true with the number when it holds an integer (at
// most two digits are typed, blanks around allowed).
bool parseNumberField(std::u16string_view text, int32_t& value);
int32_t clampField(const NumberField& field, int32_t value);

// A check box shows a value outside 0..2 as unchecked (0).
int32_t checkShown(int32_t value);

// The digest page's list: 0 -> position 0, 2 -> position 2, anything
// else position 1; and back.
int32_t md5speedPosition(int32_t md5speed);
int32_t md5speedFromPosition(int32_t position);

// What the sheet hands back on OK: every number field within its page's
// range (the download count too), the check boxes within 0..2 as shown,
// `language` within the list (-1 stays -1 only when the list is empty).
void confirmSettings(Settings& settings, size_t languageCount);

// ---- The shutdown countdown -----------------------------------------------------------

// Thirty seconds, shown once a second: the opening shows 30, each tick shows
// the counter and then lowers it, and the tick that finds it below 0 starts
// the shutdown. The user sees 30 twice, then 29 down to 0; the shutdown
// starts about 32 seconds after the dialog opened.
class ShutdownCountdown {
 public:
  static constexpr int32_t kSeconds = 30;
  // The number the dialog shows when it opens.
  int32_t opening() const { return counter_; }
  // One tick: false with the number to show, true when the shutdown
  // starts now.
  bool tick(int32_t& shown);

 private:
  int32_t counter_ = kSeconds;
};

// The countdown text (string 600): its "%d" replaced by the seconds left.
std::u16string countdownText(std::u16string_view format, int32_t seconds);

}  // namespace brevlin::ui
