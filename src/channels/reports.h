// The reports that go from the client to the service's web host: the start
// report of every run, the update report of the first run after an update,
// the user's feedback, the reports check and the text of the work
// statistics. Each send is one form POST on a worker thread of its own; the
// owner can stop a post that still waits for its answer and always joins.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

#include "framework/temp_thread.h"
#include "platform/socket.h"

namespace brevlin {

// The client's version as the reports carry it ("1.71").
const std::u16string& reportVersion();

// ---- Bodies ---------------------------------------------------------------
// Every body begins with "&". aid, hid, the version, the previous version
// and pin go in as they are; free text (author, subject, body, statistics)
// is form-encoded: "&" and "+" escaped, then UTF-8 units.

// "&uid=%u&hid=%h&version=%v", then "&pin=" pin when pin is not empty.
std::u16string startReportBody(const std::u16string& aid, const std::u16string& pin);
// The same with "&oldversion=" the previous version before the pin.
std::u16string updateReportBody(const std::u16string& aid, const std::u16string& pin,
                                const std::u16string& previous);
// "&uid=%u&hid=%h&author=%a&subject=%s&body=%b".
std::u16string feedbackBody(const std::u16string& aid, const std::u16string& author,
                            const std::u16string& subject, const std::u16string& body);
// "&uid=" aid.
std::u16string reportsCheckBody(const std::u16string& aid);
// "&uid=%u&version=%v&text=" and the statistics text, which is already
// escaped (statisticsText): only its UTF-8 units are made here.
std::u16string statisticsBody(const std::u16string& aid, const std::u16string& text);

// The service took the report: its answer's first token is "OK" (any case,
// blanks around it).
bool serviceAccepted(std::u16string answer);

// ---- The previous version ("brevlin.old") ----------------------------------

inline constexpr char16_t kPreviousVersionFile[] = u"brevlin.old";
inline constexpr unsigned kPreviousVersionMaxBytes = 8;

// The version text of the file's bytes: the whole file of 1 to 8 bytes as
// 8-bit text, trimmed; empty unless it is made of digits and dots with at
// least one digit (it goes into the form unescaped).
std::u16string previousVersionText(const std::string& bytes);
// Reads "brevlin.old" of `tempFolder` and deletes it, whatever it held.
std::u16string takePreviousVersion(const std::u16string& tempFolder);

// ---- Feedback text ----------------------------------------------------------

inline constexpr size_t kFeedbackFoldAfter = 80;

// Long lines broken for the service's mail: a blank met after more than 80
// characters of a line (blanks not counted) becomes CR LF. Lines without
// blanks stay whole, and nothing the user typed becomes a line break.
std::u16string foldFeedbackLines(const std::u16string& body);
// "Brevlin: " and the version.
std::u16string feedbackSignature();
// The message as sent: the body folded, then CR LF and the system
// description when `system` is not empty, then CR LF and the signature.
std::u16string feedbackMessage(const std::u16string& body, const std::u16string& system);
// aid, author and subject on one line: line feeds removed, carriage
// returns made blanks.
std::u16string oneLine(const std::u16string& text);

// ---- Statistics text --------------------------------------------------------

inline constexpr size_t kStatisticsPiece = 80;
// The most a send carries (UTF-8 bytes of the text) and the most the log
// keeps between two sends (characters).
inline constexpr size_t kStatisticsCap = 256 * 1024;

// One record line as sent: escaped ("&" "%26", "+" "%2B"), line feeds
// removed, a surrogate without its partner made U+FFFD, then cut at each
// carriage return (which is dropped) and into pieces of at most 80
// characters; a cut never splits an escape or a surrogate pair.
std::vector<std::u16string> statisticsPieces(const std::u16string& line);

// The line that stands for lines dropped by a cap.
std::u16string droppedLinesNote(size_t lines, size_t characters);

// The text of one send: the Windows version text and CR LF, then every piece
// of every line followed by CR LF. When the text would grow past `cap`
// bytes (UTF-8), the rest is left out and one note line says how much.
std::u16string statisticsText(const std::u16string& system, const std::vector<std::u16string>& lines,
                              size_t cap = kStatisticsCap);

// ---- Workers ----------------------------------------------------------------

// One report post on a thread of its own. stop() ends a post that waits for
// its answer at once and joins; the concrete workers call it from their
// destructors, so no thread outlives the data it reads.
class ReportWorker : public TempThread {
 public:
  // Must have been stopped by the derived class (its members go first).
  ~ReportWorker() override;

  void stop();

 protected:
  ReportWorker() = default;
  // Starts run() with the abort cleared; false while it still runs.
  bool begin();
  // One POST; true when the exchange completed (answer filled).
  bool post(const std::u16string& url, const std::u16string& body, std::u16string& answer);

 private:
  std::atomic<int32_t> abort_{0};
  platform::StopSignal wake_;
};

// The start report.
class FeedbackStart final : public ReportWorker {
 public:
  ~FeedbackStart() override { stop(); }
  // `url` is string 133.
  bool start(const std::u16string& url, const std::u16string& aid, const std::u16string& pin);
  void run() override;

 private:
  std::u16string url_, aid_, pin_;
};

// The update report: "brevlin.old" read and deleted, and reported when it
// held a version.
class FeedbackUpdate final : public ReportWorker {
 public:
  ~FeedbackUpdate() override { stop(); }
  // `url` is string 108; the file is looked for in `tempFolder`.
  bool start(const std::u16string& url, const std::u16string& aid, const std::u16string& pin,
             const std::u16string& tempFolder);
  void run() override;
  // Once ended: the version read ("" none, nothing sent).
  const std::u16string& previousVersion() const { return previous_; }

 private:
  std::u16string url_, aid_, pin_, folder_, previous_;
};

// Whether the service wants the statistics of this installation.
class ReportsChecker final : public ReportWorker {
 public:
  ~ReportsChecker() override { stop(); }
  // `url` is string 154.
  bool start(const std::u16string& url, const std::u16string& aid);
  void run() override;
  // Set once the service answered "OK"; never cleared.
  bool allowed() const { return allowed_.load(); }

 private:
  std::u16string url_, aid_;
  std::atomic<bool> allowed_{false};
};

// The user's feedback message.
class FeedbackSender final : public ReportWorker {
 public:
  ~FeedbackSender() override { stop(); }
  // `url` is string 107; `message` as feedbackMessage made it. aid, author
  // and subject go on one line, an empty author as "-". False (nothing
  // taken) while the previous message is still being sent.
  bool start(const std::u16string& url, const std::u16string& aid, const std::u16string& author,
             const std::u16string& subject, const std::u16string& message);
  void run() override;
  // Once ended: the service took the message.
  bool sent() const { return sent_; }

 private:
  std::u16string url_, aid_, author_, subject_, message_;
  bool sent_ = false;
};

}  // namespace brevlin
