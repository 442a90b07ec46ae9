#include "ui/panel_header.h"

namespace brevlin::ui {

PanelHeader::~PanelHeader() { destroy(); }

HWND PanelHeader::create(HWND, int) { return nullptr; }

void PanelHeader::setText(const std::u16string& text) { text_ = text; }

void PanelHeader::setColors(COLORREF background, COLORREF text) {
  background_ = background;
  color_ = text;
}

void PanelHeader::setFont(const wchar_t* face, int points, int weight) {
  face_ = face;
  points_ = points;
  weight_ = weight;
}

void PanelHeader::setFormat(UINT format) { format_ = format; }

LRESULT PanelHeader::onMessage(UINT msg, WPARAM wp, LPARAM lp) { return defaultProc(msg, wp, lp); }

}  // namespace brevlin::ui
