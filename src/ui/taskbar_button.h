// The progress of the transfers on the window's taskbar button
// (ITaskbarList3, Windows 7 and later): a bar while something runs, paused
// when everything unfinished is paused, nothing otherwise.
#pragma once

#include <windows.h>

#include "ui/frame_logic.h"

struct ITaskbarList3;

namespace brevlin::ui {

class TaskbarButton {
 public:
  TaskbarButton() = default;
  ~TaskbarButton();
  TaskbarButton(const TaskbarButton&) = delete;
  TaskbarButton& operator=(const TaskbarButton&) = delete;

  // The message the shell sends once the window's button exists (again).
  static UINT createdMessage();
  // The button of `window` exists: progress can be shown on it.
  void attach(HWND window);
  void show(const TaskbarProgress& progress);

 private:
  HWND window_ = nullptr;
  ITaskbarList3* list_ = nullptr;
  TaskbarProgress shown_;
};

}  // namespace brevlin::ui
