// Every fixed text of the cabinet fits the place it is drawn in: measured in the fonts the main
// window makes, at the smallest window the cabinet allows.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/app_settings.h"
#include "app/cabinet/main_window.h"
#include "platform/ui/dc.h"
#include "platform/ui/ui.h"
#include "tests/app/cabinet_fixture.h"

namespace {

struct Place {
  std::wstring text;
  ui::Font* font;
  int width, height;
};

}  // namespace

TEST_F(CabinetTest, FixedTextsFitTheirPlaces) {
  SetClientSize(400, 300);   // raised to the minimum size
  const int cell = g_layoutCellWidth;
  ASSERT_GE(cell, 18);
  const int fieldWidth = 13 * cell;
  const int panelWidth = fieldWidth - 48;   // the game-over panel
  const int fieldHeight = 18 * cell;
  constexpr int kSidePanel = 204;
  constexpr int kOutline = 4;   // the outlined texts are also drawn 2 px to either side

  std::vector<Place> places;
  // Buttons: the label inside the 1-px border.
  auto button = [&](int id, const std::wstring& text) {
    const ui::Rect r = PlaceOf(id);
    places.push_back({text, g_fontButton, r.Width() - 2, r.Height() - 2});
  };
  for (int id : {IDC_PLAY, IDC_CONNECT, IDC_UNBIND, IDC_RECORD_SCORE, IDC_WEEKLY_BOARD, IDC_HELP, IDC_REPORT,
                 IDC_CLOSE})
    button(id, ui::GetText(Control(id)));
  button(IDC_CONNECT, L"Connected");
  // Static texts in their own fonts and places.
  for (int id : {IDC_TITLE, IDC_ARCADE_LABEL, IDC_WALLET_LINE, IDC_BALANCE_LINE, IDC_POT_LINE, IDC_STATUS,
                 IDC_VERSION}) {
    const ui::Rect r = PlaceOf(id);
    places.push_back({ui::GetText(Control(id)), ui::WindowFont(Control(id)), r.Width(), r.Height()});
  }
  // The version label once an update is known: the whole address on one line.
  places.push_back({L"Update available, " + std::wstring(RELEASE_PAGE_URL, RELEASE_PAGE_URL + sizeof(RELEASE_PAGE_URL) - 1),
                    g_fontLabel, PlaceOf(IDC_VERSION).Width(), PlaceOf(IDC_VERSION).Height()});
  // The titles of the help window's sections and of the board, descenders included.
  for (const wchar_t* title : {L"Controls", L"The run", L"The weekly pot", L"Highest Score Ever",
                               L"Top scores for this week."}) {
    const ui::Rect r = TitleRect(0, 0, 500);
    places.push_back({title, g_fontTitle, r.Width(), r.Height()});
  }
  // The playfield's side panel: each line before the next one starts.
  places.push_back({L"THIS RUN", g_fontTitle, kSidePanel, 36});
  for (const wchar_t* line : {L"Score   0", L"Level   1", L"Bricks  104", L"Lives   3"})
    places.push_back({line, g_fontNumbers, kSidePanel, 28});
  places.push_back({L"Enter  2000 house + 3000 pot", g_fontLabel, kSidePanel, 20});
  places.push_back({L"Record  1 sat on the watch", g_fontLabel, kSidePanel, 20});
  // The overlays.
  for (const wchar_t* overlay : {L"INSERT 5000 SATS", L"PAUSED", L"SCORE ON-CHAIN"})
    places.push_back({overlay, g_fontTitle, fieldWidth, fieldHeight});
  places.push_back({L"GAME OVER", g_fontHuge, panelWidth - kOutline, 90 - kOutline});
  places.push_back({L"Score  1234567", g_fontLarge, panelWidth - kOutline, 56 - kOutline});
  places.push_back({L"Click  Record score", g_fontLarge, panelWidth - kOutline, 48 - kOutline});

  ui::Dc* dc = ui::CreateBitmapDc(1, 1);
  for (const Place& p : places) {
    SCOPED_TRACE(std::string(p.text.begin(), p.text.end()));
    ASSERT_NE(p.font, nullptr);
    ui::SelectFont(dc, p.font);
    const ui::Size size = ui::MeasureText(dc, p.text);
    EXPECT_GT(size.cx, 0);
    EXPECT_LE(size.cx, p.width);
    EXPECT_LE(size.cy, p.height);
  }
  ui::SelectFont(dc, nullptr);
  ui::DeleteBitmapDc(dc);
}
