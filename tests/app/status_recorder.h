// Keeps every text set on a status line while it lives (the line's procedure is wrapped), so a test sees
// the texts that one pump showed and replaced. For the workers' tests and the road test.
#pragma once

#include <string>
#include <vector>

#include "platform/ui/ui.h"

struct StatusRecorder {
  StatusRecorder(ui::Hwnd line, std::vector<std::wstring>& texts) : line_(line) {
    seen_ = &texts;
    previous_ = ui::SetWindowProcedure(line, [](ui::Hwnd w, ui::Msg m, ui::WParam wp, ui::LParam lp) {
      if (m == ui::WM_SETTEXT && lp && seen_) seen_->push_back(*reinterpret_cast<const std::wstring*>(lp));
      return ui::CallProcedure(previous_, w, m, wp, lp);
    });
  }
  ~StatusRecorder() {
    ui::SetWindowProcedure(line_, previous_);
    seen_ = nullptr;
  }
  StatusRecorder(const StatusRecorder&) = delete;
  StatusRecorder& operator=(const StatusRecorder&) = delete;

  ui::Hwnd line_;
  static inline std::vector<std::wstring>* seen_ = nullptr;
  static inline ui::WndProc previous_ = nullptr;
};
