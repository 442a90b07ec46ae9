#include "ui/links_view.h"

namespace brevlin::ui {

LinksView::LinksView(ViewsCallback& callback) : callback_(callback), list_(*this, *this) {}

LinksView::~LinksView() { destroy(); }

HWND LinksView::create(HWND, int) { return nullptr; }
std::u16string LinksView::selectedAccount() const { return {}; }
void LinksView::showGroups(const std::vector<ClientCore::GroupRow>&) {}
bool LinksView::command(int) { return false; }
std::u16string LinksView::selectedLinksText() const { return {}; }
void LinksView::receive(const Notification&) {}
LRESULT LinksView::onMessage(UINT msg, WPARAM wp, LPARAM lp) { return defaultProc(msg, wp, lp); }
void LinksView::cellText(int, int, std::u16string& out) const { out.clear(); }
bool LinksView::rowAfter(int, int, int, bool byDefault) const { return byDefault; }
std::u16string LinksView::rowKey(int row) const { return std::u16string(1, static_cast<char16_t>(row)); }
void LinksView::activated(int) {}
void LinksView::contextMenu(int, POINT) {}

platform::LocalTime linkTimeFromText(const std::u16string&) { return {}; }

}  // namespace brevlin::ui
