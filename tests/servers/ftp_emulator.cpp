#include "servers/ftp_emulator.h"

#include "core/text.h"
#include "servers/emulator.h"

namespace brevlin::test {

bool FtpEmulator::start() {
  emulator_ = ServiceEmulator::shared(why_);
  if (!emulator_) return false;
  if (server("pure").empty() || server("fault").empty() || emulator_->endpoints()["state_dir"].text.empty()) {
    why_ = "the emulator names no FTP servers";
    emulator_ = nullptr;
    return false;
  }
  return true;
}

std::string FtpEmulator::server(const std::string& kind) const {
  if (!emulator_) return {};
  return emulator_->endpoints()["ftp"][kind == "pure" ? "pure" : "fault"].text;
}

std::string FtpEmulator::normalKind() const {
  return emulator_ ? emulator_->endpoints()["ftp_normal_kind"].text : std::string();
}

bool FtpEmulator::addAccount(FtpLogin& out) {
  Json answer;
  if (!emulator_ || !emulator_->post("/accounts",
                                     "{\"project\": \"ftptest\", \"login\": \"ftpclient" +
                                         std::to_string(++accounts_) + "\", \"password\": \"pw\"}",
                                     &answer))
    return false;
  out.login = answer["ftp_login"].text;
  out.password = answer["ftp_password"].text;
  return !out.login.empty() && !out.password.empty();
}

bool FtpEmulator::faults(const std::string& json) const {
  return emulator_ && emulator_->post("/fault_ftp", json);
}

bool FtpEmulator::resetFaults() const {
  return faults(
      "{\"refuse_login\": false, \"drop_after\": null, \"windows_list\": false, "
      "\"total_line\": false, \"reply_delay\": 0, \"upload_rate\": 0, \"greeting_code\": 220}");
}

std::u16string FtpEmulator::home(const std::string& kind, const std::string& login) const {
  std::string folder = "/fault-ftp/home/";
  if (kind == "pure")
    folder = normalKind() == "pure-ftpd" ? "/pure-ftpd/home/" : "/normal-ftp/fault-ftp/home/";
  if (!emulator_) return {};
  std::string path = emulator_->endpoints()["state_dir"].text + folder + login;
#ifdef _WIN32
  // The emulator runs on the Linux side of Wine, whose drive Z: is the root.
  for (char& c : path)
    if (c == '/') c = '\\';
  path = "Z:" + path;
#endif
  return fromUtf8(path);
}

}  // namespace brevlin::test
