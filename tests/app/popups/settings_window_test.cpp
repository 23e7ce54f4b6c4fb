// The settings window opened from the cabinet: its controls, the Music and Sound switches with
// their MIDI effects, the volumes moved by mouse and keys and read back from the settings file, the
// host name opening the release page, and the three ways it closes.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "app/app_settings.h"
#include "app/cabinet/main_window.h"
#include "app/common/music.h"
#include "app/common/owner_buttons.h"
#include "app/popups/settings_window.h"
#include "app/records/ui_settings.h"
#include "platform/os/os.h"
#include "platform/ui/midi.h"
#include "platform/ui/ui.h"
#include "platform/ui/ui_test.h"
#include "tests/app/cabinet_fixture.h"

namespace {

class SettingsWindowTest : public CabinetTest {
 protected:
  void SetUp() override {
    g_musicOn = true;
    g_sfxOn = true;
    g_musicVolume = 70;
    g_sfxVolume = 85;
    CabinetTest::SetUp();
    os::SetShellOpenHook([this](const std::string& url) {
      opened_.push_back(url);
      return true;
    });
  }
  void TearDown() override {
    os::SetShellOpenHook(nullptr);
    CabinetTest::TearDown();
    g_musicOn = true;
    g_sfxOn = true;
    g_musicVolume = 70;
    g_sfxVolume = 85;
  }
  ui::Hwnd OpenSettings() {
    ClickControl(IDC_SETTINGS);
    ui::MidiClearRecorded();
    return g_settingsWindow;
  }
  ui::Hwnd Item(int id) const { return ui::ChildById(g_settingsWindow, id); }
  void ClickItem(int id) {
    const ui::Rect r = ui::ClientRect(Item(id));
    ui::test::Click(Item(id), r.Width() / 2, r.Height() / 2);
    ui::test::PumpUntilIdle();
  }
  // The settings file as it is on disk; null when there is none.
  static nlohmann::json SavedFile() {
    std::string bytes;
    if (!os::ReadFile(UiSettingsPath(), bytes)) return nullptr;
    return nlohmann::json::parse(bytes, nullptr, false);
  }
  static nlohmann::json Saved(const char* key) {
    const nlohmann::json doc = SavedFile();
    return doc.is_object() && doc.contains(key) ? doc[key] : nlohmann::json();
  }
  // Control changes recorded since the window opened, as (channel, controller, value).
  static std::vector<std::vector<int>> ControlChanges() {
    std::vector<std::vector<int>> out;
    for (const ui::MidiRecord& r : ui::MidiRecorded())
      if ((r.message & 0xF0) == 0xB0)
        out.push_back({int(r.message & 0x0F), int((r.message >> 8) & 0x7F), int((r.message >> 16) & 0x7F)});
    return out;
  }
  // The client x of a trackbar's thumb for a volume (the 260 px trackbar over 0..100).
  static int ThumbX(int volume) { return 8 + (2 * volume * 244 + 100) / 200; }
  std::vector<std::string> opened_;
};

TEST_F(SettingsWindowTest, OpensWithItsControlsAtTheirPlaces) {
  g_musicOn = false;
  g_sfxVolume = 40;
  const ui::Hwnd settings = OpenSettings();
  ASSERT_NE(settings, 0u);
  EXPECT_EQ(ui::ClassOf(settings), SETTINGS_WINDOW_CLASS);
  EXPECT_EQ(ui::GetText(settings), L"Settings");
  EXPECT_EQ(ui::WindowRect(settings).Width(), 540);
  EXPECT_EQ(ui::WindowRect(settings).Height(), 320);
  const struct {
    int id;
    const char* cls;
    int x, y, w, h;
    std::wstring text;
  } items[] = {
      {IDC_SET_MUSIC, ui::kButtonClass, 24, 24, 140, 36, L"Music  Off"},
      {IDC_SET_MUSIC_LABEL, ui::kStaticClass, 180, 30, 70, 24, L"Volume"},
      {IDC_SET_MUSIC_VOLUME, ui::kTrackbarClass, 250, 26, 260, 32, L""},
      {IDC_SET_SOUND, ui::kButtonClass, 24, 82, 140, 36, L"Sound  On"},
      {IDC_SET_SOUND_LABEL, ui::kStaticClass, 180, 88, 70, 24, L"Volume"},
      {IDC_SET_SOUND_VOLUME, ui::kTrackbarClass, 250, 84, 260, 32, L""},
      {IDC_SET_HOST, ui::kStaticClass, 24, 148, 200, 20, L"release.localhost"},
      {IDC_SET_NOTICE, ui::kStaticClass, 24, 172, 320, 20, ui::GetText(Item(IDC_SET_NOTICE))},
      {IDC_SET_CLOSE, ui::kButtonClass, 400, 200, 110, 36, L"Close"},
  };
  for (const auto& it : items) {
    SCOPED_TRACE(it.id);
    const ui::Hwnd c = Item(it.id);
    ASSERT_NE(c, 0u);
    EXPECT_EQ(ui::ClassOf(c), it.cls);
    const ui::Rect r = ui::WindowRect(c);
    EXPECT_EQ(r.left, it.x);
    EXPECT_EQ(r.top, it.y);
    EXPECT_EQ(r.Width(), it.w);
    EXPECT_EQ(r.Height(), it.h);
    EXPECT_EQ(ui::GetText(c), it.text);
  }
  EXPECT_FALSE(ui::GetText(Item(IDC_SET_NOTICE)).empty());
  EXPECT_TRUE(ui::StyleOf(Item(IDC_SET_HOST)) & ui::SS_NOTIFY);
  EXPECT_TRUE(ui::StyleOf(Item(IDC_SET_MUSIC_VOLUME)) & ui::TBS_AUTOTICKS);
  EXPECT_EQ(ui::WindowFont(Item(IDC_SET_MUSIC_LABEL)), g_fontButton);
  EXPECT_EQ(ui::WindowFont(Item(IDC_SET_HOST)), g_fontLabel);
  EXPECT_EQ(ui::TrackbarPos(Item(IDC_SET_MUSIC_VOLUME)), 70);
  EXPECT_EQ(ui::TrackbarPos(Item(IDC_SET_SOUND_VOLUME)), 40);
  EXPECT_EQ(ui::Send(Item(IDC_SET_SOUND_VOLUME), ui::TBM_GETRANGEMAX, 0, 0), 100);
  // Asked again, the open window comes to the front instead of a second one.
  ui::BringToFront(main_);
  ui::test::PumpUntilIdle();
  EXPECT_EQ(OpenSettings(), settings);
  EXPECT_EQ(ui::ForegroundWindow(), settings);
}

TEST_F(SettingsWindowTest, PaintsTheBackgroundTheButtonsAndTheTexts) {
  ASSERT_NE(OpenSettings(), 0u);
  int w = 0, h = 0;
  const std::vector<ui::Colour> px = ui::test::ReadWindowPixels(g_settingsWindow, &w, &h);
  auto at = [&](int x, int y) { return px[size_t(y) * size_t(w) + size_t(x)]; };
  // Whether the text in an area is drawn in colour c over the background: its most inked pixel (by
  // green) lies on the line from the background to c, at least halfway, whatever the glyphs' shapes.
  auto inkedIn = [&](const ui::Rect& r, ui::Colour c) {
    ui::Colour ink = COLOR_BACKGROUND;
    for (int y = r.top; y < r.bottom; ++y)
      for (int x = r.left; x < r.right; ++x)
        if (ui::GreenOf(at(x, y)) > ui::GreenOf(ink)) ink = at(x, y);
    const ui::Colour bg = COLOR_BACKGROUND;
    const double t = double(ui::GreenOf(ink) - ui::GreenOf(bg)) / (ui::GreenOf(c) - ui::GreenOf(bg));
    auto near = [&](int (*channel)(ui::Colour)) {
      return std::abs(channel(bg) + t * (channel(c) - channel(bg)) - channel(ink)) <= 8;
    };
    return t >= 0.5 && near(ui::RedOf) && near(ui::BlueOf);
  };
  EXPECT_EQ(at(5, 5), COLOR_BACKGROUND);
  EXPECT_EQ(at(300, 280), COLOR_BACKGROUND);
  EXPECT_EQ(at(176, 50), COLOR_BACKGROUND);         // between the Music button and its label
  EXPECT_EQ(at(24 + 70, 24), BUTTON_BORDER);        // the Music button's top edge
  EXPECT_EQ(at(250, 26), COLOR_BACKGROUND);         // the trackbar on the window's background
  // The host name in the accent colour, the notice and the labels muted.
  EXPECT_TRUE(inkedIn({24, 148, 224, 168}, COLOR_ACCENT));
  EXPECT_FALSE(inkedIn({24, 148, 224, 168}, COLOR_MUTED));
  EXPECT_TRUE(inkedIn({24, 172, 344, 192}, COLOR_MUTED));
  EXPECT_FALSE(inkedIn({24, 172, 344, 192}, COLOR_ACCENT));
  EXPECT_TRUE(inkedIn({180, 30, 250, 54}, COLOR_MUTED));
}

TEST_F(SettingsWindowTest, MusicOffSilencesChannelsZeroToTwoAndEverySwitchIsSaved) {
  ASSERT_NE(OpenSettings(), 0u);
  ClickItem(IDC_SET_MUSIC);
  EXPECT_FALSE(g_musicOn);
  EXPECT_EQ(ui::GetText(Item(IDC_SET_MUSIC)), L"Music  Off");
  EXPECT_EQ(ControlChanges(), (std::vector<std::vector<int>>{{0, 123, 0}, {1, 123, 0}, {2, 123, 0}}));
  EXPECT_EQ(Saved("music"), false);

  ui::MidiClearRecorded();
  ClickItem(IDC_SET_MUSIC);   // on again: nothing to silence
  EXPECT_TRUE(g_musicOn);
  EXPECT_EQ(ui::GetText(Item(IDC_SET_MUSIC)), L"Music  On");
  EXPECT_TRUE(ui::MidiRecorded().empty());
  EXPECT_EQ(Saved("music"), true);

  // The Sound switch changes only the effects and sends nothing.
  ClickItem(IDC_SET_SOUND);
  EXPECT_FALSE(g_sfxOn);
  EXPECT_TRUE(g_musicOn);
  EXPECT_EQ(ui::GetText(Item(IDC_SET_SOUND)), L"Sound  Off");
  EXPECT_TRUE(ui::MidiRecorded().empty());
  EXPECT_EQ(Saved("sfx"), false);
  EXPECT_EQ(Saved("music"), true);
  ClickItem(IDC_SET_SOUND);
  EXPECT_EQ(ui::GetText(Item(IDC_SET_SOUND)), L"Sound  On");
  EXPECT_EQ(Saved("sfx"), true);
}

TEST_F(SettingsWindowTest, DraggingTheMusicVolumeSendsAtOnceAndSavesAtTheRelease) {
  ASSERT_NE(OpenSettings(), 0u);
  const ui::Hwnd track = Item(IDC_SET_MUSIC_VOLUME);
  const nlohmann::json before = Saved("music_vol");
  ui::test::MouseMove(track, ThumbX(70), 12);
  ui::test::MouseDown(track, ThumbX(70), 12);
  ui::test::MouseMove(track, ThumbX(40), 12);
  ui::test::MouseMove(track, ThumbX(20), 12);
  ui::test::PumpUntilIdle();
  EXPECT_EQ(g_musicVolume, 20);
  // Each step reaches channels 0 and 2 at once; the file waits for the end of the drag.
  EXPECT_EQ(ControlChanges(), (std::vector<std::vector<int>>{{0, 7, 40 * 127 / 100}, {2, 7, 40 * 127 / 100},
                                                             {0, 7, 20 * 127 / 100}, {2, 7, 20 * 127 / 100}}));
  EXPECT_EQ(Saved("music_vol"), before);
  ui::test::MouseMove(track, ThumbX(0) - 30, 12);   // past the start: 0, the tune keeps running silently
  ui::test::MouseUp(track, ThumbX(0) - 30, 12);
  ui::test::PumpUntilIdle();
  EXPECT_EQ(g_musicVolume, 0);
  EXPECT_EQ(ControlChanges().back(), (std::vector<int>{2, 7, 0}));
  EXPECT_EQ(Saved("music_vol"), 0);
  EXPECT_EQ(Saved("sfx_vol"), 85);
  EXPECT_TRUE(g_musicOn);
}

TEST_F(SettingsWindowTest, KeysMoveTheSoundVolumeAndEachReleaseSavesIt) {
  ASSERT_NE(OpenSettings(), 0u);
  const ui::Hwnd track = Item(IDC_SET_SOUND_VOLUME);
  ui::test::Click(track, ThumbX(85), 12);   // takes the focus; a click on the thumb moves nothing
  ui::test::PumpUntilIdle();
  ASSERT_EQ(ui::FocusedWindow(), track);
  EXPECT_EQ(g_sfxVolume, 85);
  const struct {
    uint32_t key;
    int want;
  } steps[] = {{ui::KEY_RIGHT, 86}, {ui::KEY_PRIOR, 66}, {ui::KEY_LEFT, 65}, {ui::KEY_END, 100}, {ui::KEY_HOME, 0},
               {ui::KEY_NEXT, 20}};
  for (const auto& s : steps) {
    SCOPED_TRACE(s.key);
    ui::test::KeyDown(s.key);
    ui::test::KeyUp(s.key);
    ui::test::PumpUntilIdle();
    EXPECT_EQ(g_sfxVolume, s.want);
    EXPECT_EQ(Saved("sfx_vol"), s.want);
  }
  // The effects' volume is not a channel volume: nothing was sent.
  EXPECT_TRUE(ui::MidiRecorded().empty());
  EXPECT_EQ(Saved("music_vol"), 70);
}

TEST_F(SettingsWindowTest, AChangeStillOpenWhenTheWindowClosesIsSaved) {
  ASSERT_NE(OpenSettings(), 0u);
  ui::SetFocusTo(Item(IDC_SET_MUSIC_VOLUME));
  ui::test::KeyDown(ui::KEY_LEFT);   // held: its release never reaches the window
  ui::test::KeyDown(ui::KEY_ESCAPE);
  ui::test::PumpUntilIdle();
  EXPECT_EQ(g_settingsWindow, 0u);
  EXPECT_EQ(g_musicVolume, 69);
  EXPECT_EQ(Saved("music_vol"), 69);
}

// The file cannot be replaced (a folder stands where it goes, which holds for root too): the first
// change says so on the status line, later ones do not repeat it.
TEST_F(SettingsWindowTest, AChangeThatCannotBeSavedSaysSoOncePerRun) {
  std::error_code ignored;
  std::filesystem::remove(UiSettingsPath(), ignored);
  ASSERT_TRUE(std::filesystem::create_directories(UiSettingsPath() + "/in-the-way"));
  ASSERT_NE(OpenSettings(), 0u);
  const std::wstring notice = L"Settings could not be saved: the data folder cannot be written.";
  ClickItem(IDC_SET_MUSIC);
  EXPECT_FALSE(g_musicOn);
  EXPECT_EQ(Status(), notice);
  SetStatusText(L"Connect Kivo, then Play.");
  ClickItem(IDC_SET_SOUND);
  ClickItem(IDC_SET_MUSIC);
  EXPECT_EQ(Status(), L"Connect Kivo, then Play.");
  EXPECT_TRUE(std::filesystem::is_directory(UiSettingsPath()));
}

TEST_F(SettingsWindowTest, TheHostNameOpensTheReleasePage) {
  ASSERT_NE(OpenSettings(), 0u);
  const ui::Hwnd host = Item(IDC_SET_HOST);
  ui::test::MouseMove(host, 10, 10);
  ui::test::PumpUntilIdle();
  EXPECT_EQ(ui::test::CurrentCursor(), ui::CURSOR_HAND);
  ui::test::MouseMove(Item(IDC_SET_NOTICE), 10, 10);   // the notice is no link
  ui::test::PumpUntilIdle();
  EXPECT_EQ(ui::test::CurrentCursor(), ui::CURSOR_ARROW);
  EXPECT_TRUE(opened_.empty());
  ClickItem(IDC_SET_HOST);
  EXPECT_EQ(opened_, std::vector<std::string>{RELEASE_PAGE_URL});
}

TEST_F(SettingsWindowTest, CloseButtonEscapeAndTheCloseBoxCloseIt) {
  for (const char* way : {"button", "escape", "close box"}) {
    SCOPED_TRACE(way);
    const ui::Hwnd settings = OpenSettings();
    ASSERT_NE(settings, 0u);
    const std::string how = way;
    if (how == "button") ClickItem(IDC_SET_CLOSE);
    else if (how == "escape") ui::test::KeyDown(ui::KEY_ESCAPE);
    else ui::test::RequestClose(settings);
    ui::test::PumpUntilIdle();
    EXPECT_FALSE(ui::IsWindowAlive(settings));
    EXPECT_EQ(g_settingsWindow, 0u);
    EXPECT_TRUE(ui::IsWindowAlive(main_));
  }
  // A close with nothing changed writes no settings.
  EXPECT_FALSE(os::FileExists(UiSettingsPath()));
}

}  // namespace
