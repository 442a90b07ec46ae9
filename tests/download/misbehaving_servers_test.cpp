// Downloads from servers that misbehave on purpose, through the whole engine
// (probe, transfer, rename) as the download manager drives it. Every case
// ends with the file byte-identical, or with the download paused or failed:
// never finished with other bytes.
//
// The servers stand on two loopback hosts, A and B: the file on A:P and on
// port 80 of B, and other bytes of the same size on B:P and on port 80 of A,
// where a request lands that takes its port from another URL. No case may
// ever ask those two anything. The links name their faults in the fault
// mirror's language (range_server.h).
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>

#include "core/config_store.h"
#include "core/text.h"
#include "download/download_network.h"
#include "download/range_server.h"
#include "framework/fake_ticks.h"
#include "platform/file.h"
#include "platform/folders.h"
#include "platform/thread.h"
#include "support/test_support.h"

namespace brevlin {
namespace {

using test::RangeServer;
using test::ScratchDir;

using test::patternBytes;

// Three requests of 1 MiB and the first bytes: with two links, slot 0 asks
// the first link, then the second for the first bytes.
const std::string kSource = patternBytes(3 * 1048576 + 5, 11);
const std::string kOther = patternBytes(kSource.size(), 12);

struct Hosts {
  // False when not even the servers on A:P and B:P could be had; the ones
  // on port 80 are there when `defaultPort` says so.
  bool start() {
    for (int x = 40; x < 240; x += 2) {
      const std::string hostA = "127.0.0." + std::to_string(x), hostB = "127.0.0." + std::to_string(x + 1);
      auto r = std::make_unique<RangeServer>(kSource);
      if (!r->start(hostA)) continue;
      auto w = std::make_unique<RangeServer>(kOther);
      if (!w->start(hostB, r->port())) continue;
      auto rd = std::make_unique<RangeServer>(kSource);
      auto wd = std::make_unique<RangeServer>(kOther);
      const bool withDefault = rd->start(hostB, 80) && wd->start(hostA, 80);
      if (right && !withDefault) continue;
      a = hostA;
      b = hostB;
      port = r->port();
      right = std::move(r);
      wrongPort = std::move(w);
      rightDefault = withDefault ? std::move(rd) : nullptr;
      wrongDefault = withDefault ? std::move(wd) : nullptr;
      defaultPort = withDefault;
      if (withDefault) break;
    }
    if (!right) return false;
    right->setMirror("m1", "http://" + b);  // the file on B, port 80
    right->setMirror("m2", "http://" + a + ":" + std::to_string(port));
    return true;
  }

  // "A:P/path" is host A with port P, "B/path" host B without a port.
  std::u16string link(const std::string& spec) const {
    const std::string host = spec[0] == 'A' ? a : b;
    const bool withPort = spec.size() > 2 && spec[1] == ':';
    std::string url = "http://";
    url += host;
    if (withPort) url.append(":").append(std::to_string(port));
    url += spec.substr(withPort ? 3 : 1);
    return fromLatin1(url);
  }

  size_t wrongRequests() const {
    size_t n = wrongPort->gets() + wrongPort->heads();
    if (wrongDefault) n += wrongDefault->gets() + wrongDefault->heads();
    return n;
  }

  std::string a, b;
  uint16_t port = 0;
  bool defaultPort = false;
  std::unique_ptr<RangeServer> right, rightDefault, wrongPort, wrongDefault;
};

struct Case {
  const char* name;
  std::vector<std::string> links;
  // kStateReady (byte-identical), kStateNoRanges or kStateNoRoom (which
  // pause the download whatever comes), kStateTransferFailed,
  // kStateFirstBytes or kStateLinkRefused.
  int32_t ends;
  bool portless = false;  // needs the servers on port 80
  // The file's size when the links serve a shorter one (size=-N): its
  // first bytes of kSource.
  size_t fileBytes = 0;
};

// The switch that makes the file on the servers `bytes` long.
std::string sized(size_t bytes) { return "size=-" + std::to_string(kSource.size() - bytes); }

class MisbehavingServers : public ::testing::TestWithParam<Case> {
 protected:
  void SetUp() override {
    ASSERT_TRUE(hosts.start());
    config.setInt(u"attempts", 3);
    config.setInt(u"timeout", 1);
  }

  // Retry pauses and rests pass twenty times as fast; the sockets' deadlines
  // stay as they are.
  test::FastTicks ticks;
  Hosts hosts;
  ScratchDir dir;
  ConfigStore config;
};

TEST_P(MisbehavingServers, EndByteIdenticalOrPausedOrFailed) {
  const Case& c = GetParam();
  if (c.portless && !hosts.defaultPort) GTEST_SKIP() << "no loopback host lets this test listen on port 80";
  DownloadNetwork network(config);
  // Several links: held in the queue while it is given all of them.
  const bool mirrors = c.links.size() > 1;
  network.holdSlots = mirrors;
  config.setInt(u"download", 3);
  DownloadRequest request;
  request.link = hosts.link(c.links[0]);
  request.dir = platform::withTrailingSeparator(dir.path());
  ASSERT_TRUE(network.addDownload(request));
  DownloadItem& item = *network.items()[0];
  if (mirrors) {
    ASSERT_EQ(kStateWaitSlot, item.state());
    item.record.candidateLinks.clear();
    for (const auto& l : c.links) item.record.candidateLinks.push_back(hosts.link(l));
    network.holdSlots = false;
  }

  std::vector<int32_t> seen;
  bool reached = false;
  for (uint32_t waited = 0; waited < 60000 && !reached; waited += 20) {
    network.tick();
    if (seen.empty() || seen.back() != item.state()) seen.push_back(item.state());
    reached = item.state() == c.ends || item.state() == kStateReady;
    if (!reached) platform::sleepMs(20);
  }
  std::string states;
  for (int32_t s : seen) states.append(" ").append(std::to_string(s));
  ASSERT_EQ(c.ends, item.state()) << "states" << states;

  const DownloadRecord& rec = item.record;
  const std::u16string file = rec.shared(&DownloadRecord::file);
  // The row's tool tip says why.
  const std::u16string detail = downloadRow(item).detail;
  if (c.ends == kStateFirstBytes) {
    EXPECT_NE(std::u16string::npos, detail.find(u"never sent the file's first")) << toUtf8(detail);
  } else if (c.ends == kStateLinkRefused) {
    EXPECT_TRUE(detail.starts_with(u"http://127.0.0.")) << toUtf8(detail);
  }
  if (c.ends == kStateReady) {
    EXPECT_TRUE(test::readBytes(file) == (c.fileBytes ? kSource.substr(0, c.fileBytes) : kSource));
    // The links it used are whole URLs, scheme, host and port.
    for (const auto* links : {&rec.goodLinks, &rec.usedLinks})
      for (const auto& l : *links) EXPECT_TRUE(l.starts_with(u"http://127.0.0.")) << toUtf8(l);
  } else {
    EXPECT_EQ(seen.end(), std::find(seen.begin(), seen.end(), kStateFinish)) << "states" << states;
    EXPECT_TRUE(file.empty() || !platform::fileExists(file));
  }
  EXPECT_EQ(0u, hosts.wrongRequests());
  // A flood ends at the client's bound (and what the sockets hold), not at
  // the server's cap.
  EXPECT_LT(hosts.right->floodBytes(), RangeServer::kFloodCap / 4);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, MisbehavingServers,
    ::testing::Values(
        // Ports and redirects.
        Case{"RelativeRedirectOnAPort", {"A:P/x/relredirect=1/f/a.bin"}, kStateReady},
        Case{"RelativeRedirectChainOnAPort", {"A:P/x/relredirect=3/f/a.bin"}, kStateReady},
        // The port-less mirror answers its probe last, so it is the second link.
        Case{"MirrorsWithAndWithoutAPort", {"A:P/f/a.bin", "B/x/delay=0.3/f/a.bin"}, kStateReady, true},
        Case{"RedirectFromAPortToAPortlessHost", {"A:P/x/headpage=m1/f/a.bin"}, kStateReady, true},
        Case{"PageThenRedirect", {"A:P/x/headpage/f/a.bin"}, kStateReady},
        Case{"RedirectLoopOnAPort", {"A:P/x/loop/f/a.bin"}, kStateLinkRefused},
        Case{"RelativeChainLongerThanTheLimit", {"A:P/x/relredirect=12/f/a.bin"}, kStateLinkRefused},
        // Answers to a range that are not the asked bytes of this file.
        Case{"FirstBytesForEveryRange", {"A:P/x/firstbytes/f/a.bin"}, kStateTransferFailed},
        Case{"ContentRangeOfALargerFile", {"A:P/x/rangetotal=+1000/f/a.bin"}, kStateTransferFailed},
        Case{"ContentRangeOfASmallerFile", {"A:P/x/rangetotal=-1/f/a.bin"}, kStateTransferFailed},
        Case{"PartialContentWithoutContentRange", {"A:P/x/nocontentrange/f/a.bin"}, kStateTransferFailed},
        Case{"GoodMirrorBesideOneGivingFirstBytes", {"A:P/f/a.bin", "A:P/x/firstbytes/f/a.bin"}, kStateReady},
        Case{"WholeFileForARange", {"A:P/x/norange/f/a.bin"}, kStateNoRanges},
        // A size no disk here has room for (1 TiB more than the file).
        Case{"AMirrorClaimingAHugeSize", {"A:P/x/size=+1099511627776/f/a.bin"}, kStateNoRoom},
        // Answers without end.
        Case{"HeadStreamsHeaderLines", {"A:P/x/flood=head/f/a.bin"}, kStateLinkRefused},
        Case{"GetStreamsHeaderLines", {"A:P/x/flood=get/f/a.bin"}, kStateTransferFailed},
        // Broken connections, errors and missing facts.
        Case{"DropAfterSomeBytes", {"A:P/x/drop=300000/f/a.bin"}, kStateReady},
        Case{"ResetAfterSomeBytes", {"A:P/x/reset=300000/f/a.bin"}, kStateReady},
        Case{"ServerError", {"A:P/x/status=500/f/a.bin"}, kStateLinkRefused},
        Case{"NoContentLength", {"A:P/x/nolength/f/a.bin"}, kStateLinkRefused},
        Case{"APageThatDoesNotRedirect", {"A:P/x/page/f/a.bin"}, kStateLinkRefused},
        // Answers that are no HTTP, redirects whose Location would change the
        // request, plain links to text files, a server down for a moment.
        Case{"AnswersWithoutAStatusLine", {"A:P/x/nohttp/f/a.bin"}, kStateLinkRefused},
        Case{"LocationWithABlank", {"A:P/x/location=blank/f/a.bin"}, kStateReady},
        Case{"LocationWithACarriageReturn", {"A:P/x/location=cr/f/a.bin"}, kStateLinkRefused},
        Case{"LocationWithAControlCharacter", {"A:P/x/location=ctl/f/a.bin"}, kStateLinkRefused},
        Case{"PlainLinkToATextFile", {"A:P/x/ctype=text/plain/f/a.txt"}, kStateReady},
        Case{"PlainLinkToATextFileWithoutALength",
             {"A:P/x/ctype=text/plain,nolength/f/a.txt"},
             kStateLinkRefused},
        Case{"PlainLinkToAnHtmlFile", {"A:P/x/ctype=text/html/f/a.html"}, kStateLinkRefused},
        Case{"PlainLinkWhoseServerIsDownForAMoment", {"A:P/x/fail=1/f/a.bin"}, kStateReady},
        // The request for the first bytes is a segment like the others: only
        // the file's own bytes of its own size are taken.
        Case{"FirstBytesAnsweredWithAPage", {"A:P/x/firstpage/f/a.bin"}, kStateFirstBytes},
        Case{"FirstBytesAnsweredWithAnotherFile", {"A:P/x/firstother=2097152/f/a.bin"}, kStateFirstBytes},
        Case{"FirstBytesThatNeverComeWhole", {"A:P/x/firstdrop=100/f/a.bin"}, kStateFirstBytes},
        Case{"ASmallFileWhoseGetAnswersAPage",
             {"A:P/x/" + sized(150) + ",getpage/f/a.bin"},
             kStateFirstBytes,
             false,
             150},
        Case{"HeadSaysFewerBytesThanGetServes",
             {"A:P/x/" + sized(150) + ",headlength=100,norange/f/a.bin"},
             kStateFirstBytes,
             false,
             150},
        Case{"HeadSaysMoreBytesThanGetServes",
             {"A:P/x/" + sized(100) + ",headlength=150,norange/f/a.bin"},
             kStateFirstBytes,
             false,
             100},
        Case{"TwoContentLengthsThatDisagree",
             {"A:P/x/" + sized(150) + ",extralength=100,norange/f/a.bin"},
             kStateLinkRefused,
             false,
             150},
        Case{"HeadAnsweredWithPartialContent", {"A:P/x/head206/f/a.bin"}, kStateLinkRefused},
        // Codings: chunk-size lines and compressed bytes are not the file.
        Case{"ChunkedBodies", {"A:P/x/chunked/f/a.bin"}, kStateTransferFailed},
        Case{"CompressedBodies", {"A:P/x/gzip/f/a.bin"}, kStateTransferFailed},
        // A ranged body ends at its declared length, whatever follows and
        // however long the server keeps the connection.
        Case{"ShortRangesFollowedByZeros", {"A:P/x/part=100000,trail=1500000/f/a.bin"}, kStateReady},
        Case{"ShortRangesOnConnectionsKeptOpen", {"A:P/x/part=300000,hold/f/a.bin"}, kStateReady},
        Case{"WholeRangesFollowedByZerosOnConnectionsKeptOpen",
             {"A:P/x/trail=1500000,hold/f/a.bin"},
             kStateReady}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace brevlin
