#include "ui/dialogs/settings_dlg.h"

#include <commctrl.h>

#include <array>
#include <span>
#include <string>

#include "core/resources.h"
#include "resource_ids.h"
#include "ui/dialog_logic.h"
#include "ui/dialogs/controls.h"
#include "ui/dialogs/folder_browser.h"
#include "ui/ui_text.h"
#include "ui/view_assets.h"
#include "ui/win/dialog.h"

namespace brevlin::ui {

namespace {

// The string of the digest page's speeds, fastest first.
constexpr unsigned kDigestSpeedsText = 142;
constexpr unsigned kSheetTitle = 111;

// A check box and the field it shows.
struct CheckField {
  int id;
  int32_t Settings::*field;
};

// What the pages share: the one record they edit and whether the last OK
// went through on every page.
struct SheetState {
  Settings record;
  bool confirmed = false;
};

// A page of the sheet: it shows its fields of the record when it becomes
// active, and takes them back when it is left and when OK is pressed.
class SettingsPage : public Dialog {
 public:
  explicit SettingsPage(SheetState& sheet) : sheet_(sheet) {}

 protected:
  // Record to controls.
  virtual void show() = 0;
  // Controls to record; false keeps the page open (the user has been told
  // why and the control in question has the focus).
  virtual bool take() = 0;
  // WM_COMMAND from a control; true when handled.
  virtual bool onCommand(int /*id*/, int /*code*/) { return false; }

  INT_PTR onMessage(UINT msg, WPARAM wp, LPARAM lp) override {
    if (msg == WM_COMMAND) return onCommand(LOWORD(wp), HIWORD(wp)) ? TRUE : FALSE;
    if (msg != WM_NOTIFY) return FALSE;
    switch (reinterpret_cast<const NMHDR*>(lp)->code) {
      case PSN_SETACTIVE:
        show();
        setResult(0);
        return TRUE;
      case PSN_KILLACTIVE: setResult(take() ? FALSE : TRUE); return TRUE;
      case PSN_APPLY: {
        // Each page that was shown hears OK in turn; a refusal stops the
        // round, so the last page heard decides.
        const bool taken = take();
        sheet_.confirmed = taken;
        setResult(taken ? PSNRET_NOERROR : PSNRET_INVALID);
        return TRUE;
      }
      case PSN_RESET: sheet_.confirmed = false; return TRUE;
      default: return FALSE;
    }
  }

  Settings& record() { return sheet_.record; }

  void showChecks(std::span<const CheckField> checks) {
    for (const CheckField& c : checks)
      CheckDlgButton(hwnd(), c.id, static_cast<UINT>(checkShown(record().*c.field)));
  }
  void takeChecks(std::span<const CheckField> checks) {
    for (const CheckField& c : checks)
      record().*c.field = static_cast<int32_t>(IsDlgButtonChecked(hwnd(), c.id));
  }

  // The list filled with the entries of a comma-separated text, nothing
  // selected yet.
  void fillList(int id, std::u16string_view entries) { fillCombo(hwnd(), id, splitList(entries), -1); }
  int listCount(int id) { return static_cast<int>(comboEntries(hwnd(), id).size()); }

  // Puts the caret into a control whose text keeps the page open.
  void focusText(int id) {
    SetFocus(item(id));
    SendDlgItemMessageW(hwnd(), id, EM_SETSEL, 0, -1);
  }

 private:
  SheetState& sheet_;
};

// ---- Program ------------------------------------------------------------------------

constexpr std::array<CheckField, 5> kProgramChecks{{
    {BRV_IDC_TRAY, &Settings::tray},
    {BRV_IDC_STOPCONFIRM, &Settings::stopconfirm},
    {BRV_IDC_POWEROFF, &Settings::poweroff},
    {BRV_IDC_REPORTS, &Settings::reports},
    {BRV_IDC_AUTOSTART, &Settings::autostart},
}};

class SettingsProgramDlg : public SettingsPage {
 public:
  using SettingsPage::SettingsPage;

 protected:
  bool onInit() override {
    fillList(BRV_IDC_LANGUAGE, record().languageNames);
    return true;
  }
  void show() override {
    // -1 (chosen at start-up) and an index past the list show the first.
    const int language = record().language;
    selectInCombo(hwnd(), BRV_IDC_LANGUAGE,
                  language >= 0 && language < listCount(BRV_IDC_LANGUAGE) ? language : 0);
    showChecks(kProgramChecks);
  }
  bool take() override {
    const int language = comboSelection(hwnd(), BRV_IDC_LANGUAGE);
    if (language >= 0) record().language = language;
    takeChecks(kProgramChecks);
    return true;
  }
};

// ---- Explorer -----------------------------------------------------------------------

constexpr std::array<CheckField, 3> kExplorerChecks{{
    {BRV_IDC_HIDDEN, &Settings::hidden},
    {BRV_IDC_SYSTEM, &Settings::system},
    {BRV_IDC_LINKS, &Settings::links},
}};

class SettingsExplorerDlg : public SettingsPage {
 public:
  using SettingsPage::SettingsPage;

 protected:
  void show() override { showChecks(kExplorerChecks); }
  bool take() override {
    takeChecks(kExplorerChecks);
    return true;
  }
};

// ---- Network ------------------------------------------------------------------------

class SettingsNetworkDlg : public SettingsPage {
 public:
  using SettingsPage::SettingsPage;

 protected:
  bool onInit() override {
    for (const NumberField& f : networkFields()) {
      SendDlgItemMessageW(hwnd(), f.spin, UDM_SETRANGE32, static_cast<WPARAM>(f.least), f.most);
      SendDlgItemMessageW(hwnd(), f.edit, EM_LIMITTEXT, 2, 0);
    }
    return true;
  }
  void show() override {
    // The page offers what its spins allow; a stored value beyond shows
    // as the nearest end.
    for (const NumberField& f : networkFields())
      SetDlgItemInt(hwnd(), f.edit, static_cast<UINT>(clampField(f, record().*f.field)), TRUE);
  }
  bool onCommand(int id, int code) override {
    if (code != EN_KILLFOCUS) return false;
    // Every field, the downloads too: what the user typed is brought into
    // its range as soon as the caret leaves it, so 0 or 99 is never kept.
    for (const NumberField& f : networkFields()) {
      if (f.edit != id) continue;
      int32_t value = 0;
      if (parseNumberField(controlText(hwnd(), id), value))
        SetDlgItemInt(hwnd(), id, static_cast<UINT>(clampField(f, value)), TRUE);
      return true;
    }
    return false;
  }
  bool take() override {
    for (const NumberField& f : networkFields()) {
      int32_t value = 0;
      if (!parseNumberField(controlText(hwnd(), f.edit), value)) {
        MessageBeep(MB_OK);
        focusText(f.edit);
        return false;
      }
      record().*f.field = clampField(f, value);
    }
    return true;
  }
};

// ---- Download -----------------------------------------------------------------------

constexpr std::array<CheckField, 1> kDownloadChecks{{{BRV_IDC_SPYLINKS, &Settings::spylinks}}};

class SettingsDownloadDlg : public SettingsPage {
 public:
  using SettingsPage::SettingsPage;

 protected:
  void show() override {
    setControlText(hwnd(), BRV_IDC_DESTDIR, record().destdir);
    showChecks(kDownloadChecks);
  }
  bool onCommand(int id, int code) override {
    if (id != BRV_IDC_BROWSE_DESTDIR || code != BN_CLICKED) return false;
    std::u16string chosen;
    if (browseForFolder(hwnd(), controlText(hwnd(), BRV_IDC_DESTDIR), chosen))
      setControlText(hwnd(), BRV_IDC_DESTDIR, chosen);
    return true;
  }
  bool take() override {
    std::u16string folder;
    if (!acceptFolderShown(hwnd(), controlText(hwnd(), BRV_IDC_DESTDIR), folder)) {
      focusText(BRV_IDC_DESTDIR);
      return false;
    }
    record().destdir = folder;
    setControlText(hwnd(), BRV_IDC_DESTDIR, folder);
    takeChecks(kDownloadChecks);
    return true;
  }
};

// ---- Digest -------------------------------------------------------------------------

class SettingsMD5Dlg : public SettingsPage {
 public:
  using SettingsPage::SettingsPage;

 protected:
  bool onInit() override {
    fillList(BRV_IDC_MD5SPEED, loadString(kDigestSpeedsText));
    return true;
  }
  void show() override { selectInCombo(hwnd(), BRV_IDC_MD5SPEED, md5speedPosition(record().md5speed)); }
  bool take() override {
    const int position = comboSelection(hwnd(), BRV_IDC_MD5SPEED);
    if (position >= 0) record().md5speed = md5speedFromPosition(position);
    return true;
  }
};

// The sheet opens centred on its owner, as the dialogs do.
int CALLBACK sheetEvent(HWND sheet, UINT msg, LPARAM) {
  if (msg == PSCB_INITIALIZED) centreOnOwner(sheet);
  return 0;
}

}  // namespace

bool runSettingsSheet(HWND owner, Settings& settings) {
  SheetState sheet{settings};
  SettingsProgramDlg program(sheet);
  SettingsExplorerDlg explorer(sheet);
  SettingsNetworkDlg network(sheet);
  SettingsDownloadDlg download(sheet);
  SettingsMD5Dlg digest(sheet);

  const HINSTANCE module = resourceInstance();
  PROPSHEETPAGEW pages[] = {
      program.page(BRV_DLG_SET_PROGRAM, module), explorer.page(BRV_DLG_SET_EXPLORER, module),
      network.page(BRV_DLG_SET_NETWORK, module), download.page(BRV_DLG_SET_DOWNLOAD, module),
      digest.page(BRV_DLG_SET_DIGEST, module),
  };
  const std::wstring title = text(kSheetTitle);
  PROPSHEETHEADERW header{};
  header.dwSize = sizeof header;
  header.dwFlags = PSH_PROPSHEETPAGE | PSH_NOAPPLYNOW | PSH_NOCONTEXTHELP | PSH_USECALLBACK;
  header.hwndParent = owner;
  header.hInstance = module;
  header.pszCaption = title.c_str();
  header.nPages = static_cast<UINT>(std::size(pages));
  header.ppsp = pages;
  header.pfnCallback = &sheetEvent;
  if (PropertySheetW(&header) < 0 || !sheet.confirmed) return false;

  confirmSettings(sheet.record, splitList(sheet.record.languageNames).size());
  settings = sheet.record;
  return true;
}

}  // namespace brevlin::ui
