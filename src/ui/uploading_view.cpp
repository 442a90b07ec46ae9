#include "ui/uploading_view.h"

#include "client/client_core.h"

namespace brevlin::ui {

UploadingView::UploadingView(ClientCore& core, ViewsCallback& callback)
    : core_(core), callback_(callback), list_(*this, *this) {}

UploadingView::~UploadingView() { destroy(); }

HWND UploadingView::create(HWND, int) { return nullptr; }
void UploadingView::setLiteMode(bool lite) { lite_ = lite; }
void UploadingView::showRows(const std::vector<TransferRow>& rows) {
  for (const auto& row : rows) rows_.apply(Notification::withRow(row.upload ? kNoteUploadRow : kNoteDownloadRow, row));
}
bool UploadingView::command(int) { return false; }
std::vector<std::u16string> UploadingView::selectedKeys() const { return {}; }
std::vector<TransferRow> UploadingView::selectedTransfers() const { return {}; }
bool UploadingView::commandEnabled(int) const { return false; }
void UploadingView::receive(const Notification& notification) { rows_.apply(notification); }
LRESULT UploadingView::onMessage(UINT msg, WPARAM wp, LPARAM lp) { return defaultProc(msg, wp, lp); }

int UploadingView::rowCount() const { return static_cast<int>(rows_.rows().size()) + (lite_ ? 1 : 0); }
int UploadingView::rowImage(int) const { return -1; }
void UploadingView::cellText(int, int, std::u16string& out) const { out.clear(); }
bool UploadingView::rowAfter(int, int, int, bool byDefault) const { return byDefault; }
std::u16string UploadingView::rowKey(int) const { return {}; }
bool UploadingView::rowSorts(int) const { return true; }
std::u16string UploadingView::rowTip(int) const { return {}; }
double UploadingView::rowPercent(int) const { return 0.0; }
void UploadingView::selectionChanged() {}
void UploadingView::activated(int) {}
void UploadingView::deletePressed() {}
void UploadingView::contextMenu(int, POINT) {}

}  // namespace brevlin::ui
