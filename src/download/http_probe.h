// Probing the direct links of a download: each link is followed through
// redirects to the URL that serves the file, whose size comes from its
// headers. Only links that agree on the size are used by the transfer.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <string>
#include <vector>

#include "download/download_command.h"
#include "framework/temp_thread.h"
#include "net/http_client.h"
#include "platform/lock.h"

namespace brevlin {

// Follows redirects until a HEAD answer describes something that is not a
// web page. Bodies are never kept.
class HttpRedirector : public HttpClient, public DataSink {
 public:
  // A chain of redirects ends after this many steps, so that a loop between
  // addresses cannot keep a probe busy for ever.
  static constexpr int kMaxSteps = 10;

  // `abortFlag` (may be null) ends a request early when it becomes non-zero;
  // `wake` (may be null), stopped with it, ends a wait on a silent server.
  explicit HttpRedirector(const std::atomic<int32_t>* abortFlag = nullptr,
                          platform::StopSignal* wake = nullptr)
      : abort_(abortFlag) {
    setStopSignal(wake);
  }

  // A plain link the user queued may lead to a text file (".txt", ".csv"):
  // with this set, a text answer (not a web page) that GET serves with 200
  // and a Content-Length is the file. Off for service links and for the
  // test of a copied link.
  bool textMayBeFile = false;

  // True when url leads, possibly through redirects, to a HEAD answer whose
  // type is not a page; targetUrl then holds the URL reached. False leaves
  // the reason in `failure`.
  bool resolve(const std::u16string& url);
  // "(" server address ")" CR LF, then each header and body line with CR LF.
  std::u16string dump() const;

  bool onRedirect(const std::u16string& location) override;
  bool onReceiveProgress(uint64_t) override { return false; }
  bool isAborted() override { return abort_ && abort_->load() != 0; }

  int open(int) override { return 0; }
  void seek(uint64_t) override {}
  uint64_t write(const uint8_t*, uint64_t count) override { return count; }
  void close() override {}

  std::u16string currentUrl;
  std::u16string targetUrl;
  // Why the last resolve() failed, for the row's tool tip and the trace.
  std::u16string failure;

 private:
  enum class Step { File, Redirected, Failed };
  Step step();
  Step fail(std::u16string why);
  // The answer's status line, or what the request's result means.
  std::u16string answerText(int result) const;

  const std::atomic<int32_t>* abort_;
};

// How a probe reports a link that leads to a file of a known size.
class HttppGetHeadThreadCallback {
 public:
  virtual void onProbe(int32_t id, const std::u16string& finalUrl, int64_t size) = 0;
  // The probe's last call, on its thread, whatever it found; it ends right
  // after.
  virtual void onProbeEnded(int32_t) {}

 protected:
  ~HttppGetHeadThreadCallback() = default;
};

class HttpGetHeadThread : public TempThread {
 public:
  HttpGetHeadThread() = default;
  void run() override;

  int32_t id = 0;
  HttppGetHeadThreadCallback* callback = nullptr;
  std::u16string url;
  const std::atomic<int32_t>* abortFlag = nullptr;
  platform::StopSignal* wake = nullptr;  // stopped with abortFlag
  bool textMayBeFile = false;            // HttpRedirector::textMayBeFile
  // Why the link gave no size; empty when it did. Read after the thread ended.
  std::u16string failure;
};

// Download state 5: probes every candidate link with three probes; result 1
// when at least one good link was found, 8 when none.
class HttpGetHeadInfo : public DownloadCommand, public HttppGetHeadThreadCallback {
 public:
  static constexpr int kProbes = 3;

  HttpGetHeadInfo();
  ~HttpGetHeadInfo() override;
  bool runsOnThread() override { return true; }
  void run() override;
  // Also wakes the wait for the probes.
  void stop() override;
  void onProbe(int32_t id, const std::u16string& finalUrl, int64_t size) override;
  void onProbeEnded(int32_t id) override;
  // The first link's reason for giving no size, or why the sizes did not
  // decide; empty once a good link was found.
  std::u16string failureDetail() const override;

  HttpGetHeadThread probes[kProbes];
  platform::Lock lock;
  std::vector<std::u16string> tried;

 private:
  // A fresh download (no size yet) keeps every answer and decides when all
  // probes are done: the size most links report. A mirror with another size
  // than the rest is thus left out whichever probe answers first; when two
  // sizes have as many links each, no link is good.
  struct Answer {
    std::u16string url;
    uint64_t size = 0;
  };
  void decideSize();
  bool sizeKnown_ = false;
  std::vector<Answer> answers_;

  bool giveCandidate(int i);
  // Keeps the first reason a probe gave (after it ended).
  void noteFailure(int i);
  std::u16string failure_;
  // Waits (under `lock`) until a probe has ended or the command is stopped;
  // which probes ended.
  void waitForProbes(bool (&ended)[kProbes]);

  // Set by a probe as it ends, cleared when the command takes note; both
  // under `lock`.
  bool ended_[kProbes] = {};
  std::condition_variable_any probeEnded_;
};

}  // namespace brevlin
