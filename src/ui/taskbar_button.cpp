#include "ui/taskbar_button.h"

#include <shobjidl.h>

namespace brevlin::ui {

TaskbarButton::~TaskbarButton() {
  if (list_) list_->Release();
}

UINT TaskbarButton::createdMessage() {
  static const UINT message = RegisterWindowMessageW(L"TaskbarButtonCreated");
  return message;
}

void TaskbarButton::attach(HWND window) {
  window_ = window;
  if (!list_) {
    void* object = nullptr;
    if (FAILED(
            CoCreateInstance(CLSID_TaskbarList, nullptr, CLSCTX_INPROC_SERVER, IID_ITaskbarList3, &object)))
      return;
    list_ = static_cast<ITaskbarList3*>(object);
    if (FAILED(list_->HrInit())) {
      list_->Release();
      list_ = nullptr;
      return;
    }
  }
  // A new button shows nothing yet: show the last state again.
  const TaskbarProgress last = shown_;
  shown_ = TaskbarProgress{};
  show(last);
}

void TaskbarButton::show(const TaskbarProgress& progress) {
  if (!list_ || !window_ || progress == shown_) return;
  TBPFLAG flag = TBPF_NOPROGRESS;
  switch (progress.state) {
    case TaskbarProgress::kNone: flag = TBPF_NOPROGRESS; break;
    case TaskbarProgress::kIndeterminate: flag = TBPF_INDETERMINATE; break;
    case TaskbarProgress::kNormal: flag = TBPF_NORMAL; break;
    case TaskbarProgress::kPaused: flag = TBPF_PAUSED; break;
  }
  list_->SetProgressState(window_, flag);
  if (progress.total > 0 && (flag == TBPF_NORMAL || flag == TBPF_PAUSED))
    list_->SetProgressValue(window_, progress.done, progress.total);
  shown_ = progress;
}

}  // namespace brevlin::ui
