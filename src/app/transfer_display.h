// What the headless client shows instead of the transfers view: one row per
// transfer (name, size, status, percent, speed and time), from the core's
// row model. On a terminal the rows are redrawn in place once per tick; into
// a pipe or a file each row prints a line when its status changes and its
// progress every few seconds.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "framework/transfer_row.h"

namespace brevlin {

// The text as it may go to a terminal: control characters (C0, DEL and the
// C1 ones, which some terminals take for escape sequences) are written as
// "\xHH" or "\u00HH"; line ends ("\n") stay.
std::string terminalText(std::string_view utf8);

struct CoreReport;
// The line a report of the client core prints: its names, paths, links and
// accounts stay on that line (their line breaks shown as \r and \n).
std::string reportText(const CoreReport& report);

class TransferDisplay {
 public:
  // `rows`: the rows to show, in order of arrival (kept by their owner).
  // `live`: redraw in place (a terminal); `width`: the terminal's columns,
  // 0 when unknown. `progressEveryMs`: plain-line progress period.
  TransferDisplay(std::FILE* out, const std::vector<TransferRow>& rows, bool live, unsigned width,
                  uint32_t progressEveryMs = 5000);

  // Called after every tick: prints what changed. `now` is a millisecond tick.
  void refresh(uint32_t now);
  // A line of its own above the rows (hand-overs, save results, the end).
  void message(const std::string& text);

  // One row as text: name, size, status, percent and the speed and time text.
  static std::string rowText(const TransferRow& row);

 private:
  struct Printed {
    std::u16string status;
    double percent = -1;
    uint32_t at = 0;
    uint64_t seen = 0;  // the refresh that last found its id among the rows
  };
  void clearLive();

  std::FILE* out_;
  const std::vector<TransferRow>& rows_;
  bool live_;
  unsigned width_;
  uint32_t progressEveryMs_;
  unsigned liveLines_ = 0;  // rows drawn below the last message
  // Plain mode: what each transfer last printed, found by its id (a queue
  // of thousands is looked through at every tick).
  std::unordered_map<uint64_t, Printed> printed_;
  uint64_t refreshes_ = 0;
};

}  // namespace brevlin
