#include "ui/list_ctrl_ex.h"

namespace brevlin::ui {

ListCtrlEx::ListCtrlEx(ListCtrlExData& data, ListCtrlExCallback& callback) : data_(data), callback_(callback) {}

ListCtrlEx::~ListCtrlEx() { destroy(); }

HWND ListCtrlEx::create(HWND, int) { return nullptr; }
int ListCtrlEx::addColumn(const std::u16string&, int, int) { return -1; }
void ListCtrlEx::setImages(int bitmapId, int size96, COLORREF key) {
  bitmapId_ = bitmapId;
  imageSize96_ = size96;
  imageKey_ = key;
}
void ListCtrlEx::refresh() {}
void ListCtrlEx::sortBy(int column, bool descending) {
  sortColumn_ = column;
  sortDirection_ = descending ? 1 : 0;
}
std::vector<int> ListCtrlEx::selectedRows() const { return {}; }
int ListCtrlEx::rowAt(int) const { return -1; }
int ListCtrlEx::positionOf(int) const { return -1; }
int ListCtrlEx::focusedRow() const { return -1; }
void ListCtrlEx::selectRows(const std::vector<int>&) {}
void ListCtrlEx::selectAll() {}
LRESULT ListCtrlEx::onMessage(UINT msg, WPARAM wp, LPARAM lp) { return defaultProc(msg, wp, lp); }

}  // namespace brevlin::ui
