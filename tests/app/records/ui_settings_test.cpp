/*
 * Checks that user settings, scores and window placement survive loading and saving, including
 * damaged files, unreadable files and saves cut short. The state under test is global: the JSON
 * document g_uiSettings and four sound settings, which LoadUiSettings fills from the file and
 * SaveUiSettings merges back into it. Tests therefore call ResetSettings between a save and a
 * load, so that a matching value can only have come from disk. The placement tests add real
 * windows of the headless UI layer and pump its messages before reading positions.
 */
#include "app/records/ui_settings.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "platform/os/os.h"
#include "platform/ui/ui.h"
#include "platform/ui/ui_test.h"
#include "tests/support/temp_files.h"
#include "wallet/store/wallet_store.h"

namespace {

namespace fs = std::filesystem;

// Touches memory only, not the file. A setting that the file lacks or gives wrongly keeps the
// value it had before the load, so the 70 and 85 set here are what the tests expect as defaults.
void ResetSettings() {
  g_uiSettings = nlohmann::json::object();
  g_musicOn = true;
  g_sfxOn = true;
  g_musicVolume = 70;
  g_sfxVolume = 85;
}

// Each test gets a fresh data folder through LOCALAPPDATA.
class UiSettingsFile : public ::testing::Test {
 protected:
  // The variable must be set before a test asks for UiSettingsPath(), and the final 1 makes setenv
  // replace the folder left there by an earlier test.
  void SetUp() override {
    root_ = test_files::MakeTempDir("brikfall_settings");
    ASSERT_FALSE(root_.empty());
    setenv("LOCALAPPDATA", root_.c_str(), 1);
    ResetSettings();
  }
  void TearDown() override {
    ResetSettings();
    std::error_code ec;
    // The error_code overload reports a failed removal through ec instead of throwing out of the
    // teardown.
    fs::remove_all(root_, ec);
  }
  void WriteFile(const std::string& text) { ASSERT_TRUE(os::WriteFileAtomic(UiSettingsPath(), text)); }
  // A failed read is recorded with EXPECT, so the caller still gets a string and the rest of the
  // test runs.
  std::string ReadBack(const std::string& path) {
    std::string bytes;
    EXPECT_TRUE(os::ReadFile(path, bytes)) << path;
    return bytes;
  }
  std::string root_;
};

TEST_F(UiSettingsFile, FirstStartUsesDefaultsAndFirstSaveWritesSortedIndentedDocument) {
  LoadUiSettings();
  EXPECT_TRUE(g_musicOn);
  EXPECT_TRUE(g_sfxOn);
  EXPECT_EQ(g_musicVolume, 70);
  EXPECT_EQ(g_sfxVolume, 85);
  EXPECT_EQ(g_uiSettings, nlohmann::json::object());
  // Loading alone must not create the file; only a save does.
  EXPECT_FALSE(os::FileExists(UiSettingsPath()));

  SaveUiSettings();
  // The comparison is byte for byte: keys in alphabetical order, two spaces of indent and no
  // newline at the end.
  EXPECT_EQ(ReadBack(UiSettingsPath()),
            "{\n  \"music\": true,\n  \"music_vol\": 70,\n  \"sfx\": true,\n  \"sfx_vol\": 85\n}");
  EXPECT_EQ(UiSettingsPath(), DataFolder() + "/brikfall_ui.json");
}

TEST_F(UiSettingsFile, EveryKeyAndUnknownKeysSurviveSaveAndLoad) {
  // Mixes known settings, window placement, score records and keys the program does not know, with
  // negative, null and fractional values, so a save that rebuilt the document from known keys
  // alone would be caught.
  const nlohmann::json original = nlohmann::json::parse(R"({
    "music": false, "sfx": false, "music_vol": 12, "sfx_vol": 0,
    "x": -1900, "y": 40, "w": 1320, "h": 1500, "max": true,
    "week_scores": [{"game": "brikfall", "pay_addr": "1Abc", "paymail": "ann@example.test",
                     "score": 1240, "ts": 1765981805, "txid": "", "week": 1765756800}],
    "best_ever": {"game": "brikfall", "pay_addr": "", "paymail": "", "score": 3000, "ts": 1700000000,
                  "txid": "ab", "week": 1699833600},
    "from_newer_build": {"nested": [1, "two", null, 3.5]}, "zz_last": "kept"
  })");
  WriteFile(original.dump(2));
  LoadUiSettings();
  EXPECT_FALSE(g_musicOn);
  EXPECT_FALSE(g_sfxOn);
  EXPECT_EQ(g_musicVolume, 12);
  EXPECT_EQ(g_sfxVolume, 0);

  SaveUiSettings();
  ResetSettings();
  LoadUiSettings();
  // The whole document can be equal because the four sound settings were loaded from it and saved
  // back unchanged.
  EXPECT_EQ(g_uiSettings, original);
  EXPECT_FALSE(g_musicOn);
  EXPECT_EQ(g_musicVolume, 12);
  EXPECT_EQ(g_sfxVolume, 0);

  // Changed settings go into the document; the rest stays.
  g_musicOn = true;
  g_sfxVolume = 100;
  SaveUiSettings();
  ResetSettings();
  LoadUiSettings();
  nlohmann::json expected = original;
  expected["music"] = true;
  expected["sfx_vol"] = 100;
  EXPECT_EQ(g_uiSettings, expected);
  EXPECT_EQ(g_sfxVolume, 100);
}

TEST_F(UiSettingsFile, ValuesOfWrongTypeOrOutOfRangeKeepTheDefault) {
  struct Case {
    const char* file;
    bool music, sfx;
    int32_t musicVol, sfxVol;
  };
  // Volumes must be JSON integers from 0 to 100, so 50.0 is refused although it is whole.
  // 4294967346 is 2^32 + 50 and would turn into a plausible 50 if cut to 32 bits; -4294967246
  // would do the same. Each key is judged alone: a null sfx does not stop music from loading. A
  // byte order mark, CRLF line ends and text after the closing brace are accepted.
  const Case cases[] = {
      {R"({"music_vol": 100, "sfx_vol": 0})", true, true, 100, 0},
      {R"({"music_vol": 101, "sfx_vol": -1})", true, true, 70, 85},
      {R"({"music_vol": 55.5, "sfx_vol": 50.0})", true, true, 70, 85},
      {R"({"music_vol": "40", "sfx_vol": true})", true, true, 70, 85},
      {R"({"music_vol": 4294967346, "sfx_vol": -4294967246})", true, true, 70, 85},   // no 32-bit wrap
      {R"({"music": 0, "sfx": "false"})", true, true, 70, 85},
      {R"({"music": false, "sfx": null})", false, true, 70, 85},
      {"\xEF\xBB\xBF{\r\n  \"sfx\": false,\r\n  \"sfx_vol\": 3\r\n} trailing text", true, false, 70, 3},
      {R"([{"music": false}])", true, true, 70, 85},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    // The previous case may have changed the globals, and a refused value would then keep that
    // instead of the default.
    ResetSettings();
    WriteFile(c.file);
    LoadUiSettings();
    EXPECT_EQ(g_musicOn, c.music);
    EXPECT_EQ(g_sfxOn, c.sfx);
    EXPECT_EQ(g_musicVolume, c.musicVol);
    EXPECT_EQ(g_sfxVolume, c.sfxVol);
  }
}

TEST_F(UiSettingsFile, UnparsableFileIsKeptAsideNotOverwritten) {
  const std::vector<std::string> broken = {
      "{\"week_scores\": [{\"score\": 1240", "", "{\"music\": false, // note\n}", "\x01\x02garbage",
      // Valid, but no object: no key could be stored, so no save would ever succeed.
      "[1, 2]", "\"text\"", "17",
      // Would load, and then overflow the writer's stack at the next save.
      test_files::NestedArrays(100000), "{\"music\": false, \"x\": " + test_files::NestedArrays(65) + "}"};
  for (const std::string& text : broken) {
    // One of the texts is 100000 arrays deep, so only its start goes into the failure message.
    SCOPED_TRACE(text.substr(0, 40));
    ResetSettings();
    // Without this the next broken file would get a numbered name, and .bad would still hold the
    // text of the previous case.
    os::RemoveFile(UiSettingsPath() + ".bad");
    WriteFile(text);
    LoadUiSettings();
    EXPECT_EQ(g_uiSettings, nlohmann::json::object());
    EXPECT_TRUE(g_musicOn);
    // The file is moved, not copied: its old name is free, so the save below can write a new
    // document there.
    EXPECT_FALSE(os::FileExists(UiSettingsPath()));
    EXPECT_EQ(ReadBack(UiSettingsPath() + ".bad"), text);

    g_musicVolume = 5;
    SaveUiSettings();
    EXPECT_EQ(nlohmann::json::parse(ReadBack(UiSettingsPath()))["music_vol"], 5);
    EXPECT_EQ(ReadBack(UiSettingsPath() + ".bad"), text);
  }
}

// Every broken file of every start is kept: an aside copy never replaces an earlier one.
TEST_F(UiSettingsFile, AsideCopiesNeverReplaceEachOther) {
  // The first broken file takes .bad, and later ones take the next free number. Each text lacks
  // its closing braces, so every load fails to parse, and the number inside tells the copies
  // apart.
  const std::string names[] = {".bad", ".bad.1", ".bad.2"};
  for (int i = 0; i < 3; ++i) {
    WriteFile("{\"best_ever\": {\"score\": " + std::to_string(i));
    LoadUiSettings();
    SaveUiSettings();
  }
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(ReadBack(UiSettingsPath() + names[i]), "{\"best_ever\": {\"score\": " + std::to_string(i));
  }
}

// Unlike the array, string and number of the earlier test, null is not moved aside. nlohmann::json
// turns a null value into an object when a key is assigned to it, so the settings can still be
// stored.
TEST_F(UiSettingsFile, NullDocumentBecomesAnObjectAtTheFirstSave) {
  WriteFile("null");
  LoadUiSettings();
  EXPECT_TRUE(g_uiSettings.is_null());
  g_musicVolume = 5;
  SaveUiSettings();
  EXPECT_EQ(nlohmann::json::parse(ReadBack(UiSettingsPath()))["music_vol"], 5);
  EXPECT_FALSE(os::FileExists(UiSettingsPath() + ".bad")) << "null holds nothing to keep";
}

// A file that cannot be read may hold the score book: it stays, and no save of the run replaces it.
TEST_F(UiSettingsFile, UnreadableFileIsLeftAndNeverWrittenOver) {
  const std::string text = "{\"best_ever\": {\"score\": 4321}, \"music\": false}";
  for (test_files::Unreadable kind : {test_files::Unreadable::kMode000, test_files::Unreadable::kSocketNode}) {
    // Some kinds cannot be made everywhere; root, for example, can read a file of mode 000.
    if (!test_files::CanMakeUnreadable(kind)) continue;
    SCOPED_TRACE(test_files::UnreadableName(kind));
    ResetSettings();
    os::RemoveFile(UiSettingsPath());
    ASSERT_TRUE(test_files::PutUnreadable(kind, UiSettingsPath(), text));
    LoadUiSettings();
    EXPECT_TRUE(g_musicOn) << "the defaults apply";
    EXPECT_EQ(g_uiSettings, nlohmann::json::object());
    SaveUiSettings();
    // Saves a second time with a changed document, because the refusal has to last for the whole
    // run and not just for the first save.
    g_uiSettings["x"] = 10;
    SaveUiSettings();
    EXPECT_TRUE(test_files::StillUnreadable(kind, UiSettingsPath(), text));
    EXPECT_FALSE(os::FileExists(UiSettingsPath() + ".bad"));
  }
  // The next run that can read it uses it again.
  os::RemoveFile(UiSettingsPath());
  WriteFile(text);
  // This load stands in for a new start: once the file can be read, its values replace the
  // defaults.
  LoadUiSettings();
  EXPECT_FALSE(g_musicOn);
  SaveUiSettings();
  EXPECT_EQ(nlohmann::json::parse(ReadBack(UiSettingsPath()))["best_ever"]["score"], 4321);
}

// A save cut short in a child process: killed by the file-size limit in the middle of the write, or
// seeing the write fail (a full disk). Either way the old file stays whole.
TEST_F(UiSettingsFile, InterruptedSaveLeavesOldFileWhole) {
  g_uiSettings = nlohmann::json{{"best_ever", {{"score", 4321}}}};
  SaveUiSettings();
  const std::string before = ReadBack(UiSettingsPath());
  ASSERT_FALSE(before.empty());

  // The failing writer goes first on purpose. Its check below allows only the settings file in the
  // folder, and a killed writer has no chance to remove its temporary file.
  for (bool killed : {false, true}) {
    SCOPED_TRACE(killed ? "writer killed" : "write fails");
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      // Crossing the size limit raises SIGXFSZ. By default that kills the process; when it is
      // ignored, the write returns an error instead.
      signal(SIGXFSZ, killed ? SIG_DFL : SIG_IGN);
      struct rlimit limit = {4096, 4096};
      setrlimit(RLIMIT_FSIZE, &limit);
      // 200000 bytes are far over the 4096 limit, so the save cannot finish. The fork gave the
      // child its own copy of the document and limits, so neither the padding nor the limit
      // reaches the parent.
      g_uiSettings["padding"] = std::string(200000, 'p');
      SaveUiSettings();
      // Leaves without exit handlers or the test's teardown, which would delete the folder the
      // parent still uses.
      _exit(0);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    if (killed) {
      ASSERT_TRUE(WIFSIGNALED(status));
      EXPECT_EQ(WTERMSIG(status), SIGXFSZ);
    } else {
      ASSERT_TRUE(WIFEXITED(status));
      // The failed write removed its temporary file.
      for (const auto& item : fs::directory_iterator(DataFolder())) {
        EXPECT_EQ(item.path().filename(), "brikfall_ui.json");
      }
    }
    EXPECT_EQ(ReadBack(UiSettingsPath()), before);
    LoadUiSettings();
    EXPECT_EQ(g_uiSettings["best_ever"]["score"], 4321);
  }
}

// A missing key is an ordinary false. A value that is there but not a boolean, or a document that
// is no object, gives false and sets the failure flag; 1 and "true" are not converted.
TEST_F(UiSettingsFile, ReadMaxFlagReadsOnlyABoolean) {
  struct Case {
    const char* doc;
    bool value, failed;
  };
  const Case cases[] = {
      {R"({"max": true})", true, false},  {R"({"max": false})", false, false},
      {R"({})", false, false},            {R"({"max": "true"})", false, true},
      {R"({"max": 1})", false, true},     {R"({"max": null})", false, true},
      {R"([true])", false, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.doc);
    g_uiSettings = nlohmann::json::parse(c.doc);
    // Starts as the opposite of the expected result, so the check passes only if ReadMaxFlag
    // writes the flag on success as well as on failure.
    bool failed = !c.failed;
    EXPECT_EQ(ReadMaxFlag(&failed), c.value);
    EXPECT_EQ(failed, c.failed);
    EXPECT_EQ(ReadMaxFlag(), c.value);
  }
}

// ---- placement, with windows of the headless layer

class UiSettingsPlacement : public UiSettingsFile {
 protected:
  // The UI layer and the window class are set up once for the whole suite, while each test makes
  // its own windows.
  static void SetUpTestSuite() {
    ASSERT_TRUE(ui::StartUi());
    ui::WindowClass cls;
    cls.name = "BrikfallSettingsTestWindow";
    cls.proc = ui::DefaultProcedure;
    ASSERT_TRUE(ui::RegisterWindowClass(cls));
  }
  static void TearDownTestSuite() { ui::StopUi(); }
  // Destroys a window left behind when an assertion ended the test early. The base teardown comes
  // last, so messages handled by the pump still find the data folder.
  void TearDown() override {
    if (window_ != 0 && ui::IsWindowAlive(window_)) ui::DestroyWindowOf(window_);
    ui::test::PumpUntilIdle();
    UiSettingsFile::TearDown();
  }
  // A main-window-like top-level at a known place and of another size than the one restored.
  ui::Hwnd MakeWindow() {
    ui::CreateParams params;
    params.class_name = "BrikfallSettingsTestWindow";
    params.text = L"V-Brikfall";
    params.style = ui::WS_OVERLAPPEDWINDOW | ui::WS_CLIPCHILDREN;
    params.x = 20;
    params.y = 10;
    params.width = 1000;
    params.height = 700;
    window_ = ui::CreateWindowOf(params);
    EXPECT_NE(window_, 0u);
    // window_ holds only the newest window, so a test destroys one and clears it before making the
    // next.
    return window_;
  }
  // Gives the rectangle the window returns to, which stays meaningful while it is maximised.
  ui::Rect Normal() {
    ui::Placement placement;
    EXPECT_TRUE(ui::GetPlacement(window_, placement));
    return placement.normal;
  }
  ui::Hwnd window_ = 0;
};

TEST_F(UiSettingsPlacement, RestoreKeepsWidthRaisesHeightAndTrustsOnlyVisiblePositions) {
  struct Case {
    const char* doc;
    bool atStored;   // placed at (40, 30); else left where it was
    int height;
    bool maximised;
  };
  // The stored width is ignored: the result is always 1320. The height is the stored one but at
  // least 1300, so 900 becomes 1300 and 1500 stays; fractions are cut off, so 40.9 gives 40 and
  // 1400.7 gives 1400. One missing, mistyped or off-screen value drops the whole placement: with x
  // as "40", the valid h of 1500 and max of true are ignored too, and the window keeps its
  // position at 1320 by 1300.
  const Case cases[] = {
      {R"({})", false, 1300, false},
      {R"({"x": 40, "y": 30, "w": 1320, "h": 1500})", true, 1500, false},
      {R"({"x": 40, "y": 30, "w": 1320, "h": 900})", true, 1300, false},
      {R"({"x": 40, "y": 30, "w": 1320, "h": 350})", true, 1300, false},
      {R"({"x": 40, "y": 30, "w": 1800, "h": 1300})", true, 1300, false},
      {R"({"x": 40, "y": 30, "w": 60, "h": 60})", true, 1300, false},
      {R"({"x": 40.9, "y": 30.2, "h": 1400.7})", true, 1400, false},
      {R"({"x": 40, "y": 30, "max": true})", true, 1300, true},
      {R"({"x": 40, "y": 30, "max": false, "h": 1450})", true, 1450, false},
      {R"({"x": 40, "h": 1500})", false, 1300, false},
      {R"({"x": 100000, "y": 100000, "h": 1500, "max": true})", false, 1300, false},
      {R"({"x": -100000, "y": 30, "h": 1500})", false, 1300, false},
      {R"({"x": 40, "y": 30, "h": 1500, "max": "true"})", false, 1300, false},
      {R"({"x": "40", "y": 30, "h": 1500, "max": true})", false, 1300, false},
      {R"({"x": 40, "y": 30, "h": null})", false, 1300, false},
      {R"([1, 2])", false, 1300, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.doc);
    ui::Hwnd window = MakeWindow();
    // Taken before the restore, as the expected position for cases whose stored one is refused.
    const ui::Rect before = ui::WindowRect(window);
    g_uiSettings = nlohmann::json::parse(c.doc);
    RestoreWindowPlacement(window);
    ui::test::PumpUntilIdle();
    const ui::Rect normal = Normal();
    EXPECT_EQ(normal.left, c.atStored ? 40 : before.left);
    EXPECT_EQ(normal.top, c.atStored ? 30 : before.top);
    EXPECT_EQ(normal.Width(), 1320);
    EXPECT_EQ(normal.Height(), c.height);
    EXPECT_EQ(ui::IsMaximized(window), c.maximised);
    ui::DestroyWindowOf(window);
    window_ = 0;
  }
}

TEST_F(UiSettingsPlacement, SaveStoresTheNormalRectangleAndRestoreBringsItBack) {
  ui::Hwnd window = MakeWindow();
  ui::PlaceWindowQuietly(window, 60, 50, 1320, 1420);
  ui::test::PumpUntilIdle();
  // Replaces the document with one unknown key, to show that saving a placement adds to it and
  // also writes the sound settings.
  g_uiSettings = nlohmann::json{{"from_newer_build", 7}};
  SaveWindowPlacement(window);
  nlohmann::json file = nlohmann::json::parse(ReadBack(UiSettingsPath()));
  EXPECT_EQ(file["x"], 60);
  EXPECT_EQ(file["y"], 50);
  EXPECT_EQ(file["w"], 1320);
  EXPECT_EQ(file["h"], 1420);
  EXPECT_EQ(file["max"], false);
  EXPECT_EQ(file["from_newer_build"], 7);
  EXPECT_EQ(file["music_vol"], 70);

  // Maximised: the flag is stored with the rectangle it returns to.
  ui::ShowWindowAs(window, ui::SHOW_MAXIMIZED);
  ui::test::PumpUntilIdle();
  SaveWindowPlacement(window);
  file = nlohmann::json::parse(ReadBack(UiSettingsPath()));
  EXPECT_EQ(file["max"], true);
  EXPECT_EQ(file["x"], 60);
  EXPECT_EQ(file["h"], 1420);

  ui::DestroyWindowOf(window);
  window_ = 0;
  ResetSettings();
  LoadUiSettings();
  // The new window starts at 20, 10 with another size, so 60, 50 and 1420 can only come from the
  // file.
  window = MakeWindow();
  RestoreWindowPlacement(window);
  ui::test::PumpUntilIdle();
  EXPECT_EQ(Normal().left, 60);
  EXPECT_EQ(Normal().top, 50);
  EXPECT_EQ(Normal().Height(), 1420);
  EXPECT_TRUE(ui::IsMaximized(window));
  EXPECT_TRUE(ReadMaxFlag());
}

TEST_F(UiSettingsPlacement, MinimisedOrGoneOrTinyWindowStoresNothing) {
  WriteFile(R"({"x": 1, "y": 2, "w": 1320, "h": 1300, "max": false})");
  // This compact text has no sound settings, and a save would write them and indent the document.
  // Equal bytes therefore prove that nothing was written at all.
  const std::string before = ReadBack(UiSettingsPath());
  LoadUiSettings();

  ui::Hwnd window = MakeWindow();
  ui::ShowWindowAs(window, ui::SHOW_MINIMIZED);
  ui::test::PumpUntilIdle();
  SaveWindowPlacement(window);
  EXPECT_EQ(ReadBack(UiSettingsPath()), before);

  // Without restoring it first, the tiny sizes could be refused merely because the window was
  // still minimised.
  ui::ShowWindowAs(window, ui::SHOW_RESTORE);
  // Each size is one pixel short on one side only, so both the width and the height limit are
  // tested.
  for (ui::Size tiny : {ui::Size{79, 400}, ui::Size{400, 79}}) {
    ui::PlaceWindowQuietly(window, 5, 5, tiny.cx, tiny.cy);
    ui::test::PumpUntilIdle();
    // Makes sure the window really took the tiny size; a minimum enforced by the window layer
    // would make the check below meaningless.
    ASSERT_EQ(Normal().Width(), tiny.cx);
    SaveWindowPlacement(window);
    EXPECT_EQ(ReadBack(UiSettingsPath()), before);
  }
  // 80 by 80 is stored.
  ui::PlaceWindowQuietly(window, 5, 6, 80, 80);
  ui::test::PumpUntilIdle();
  SaveWindowPlacement(window);
  // 6 differs from the 2 in the file and the 5 of the tiny windows, so it can only come from this
  // save.
  EXPECT_EQ(nlohmann::json::parse(ReadBack(UiSettingsPath()))["y"], 6);
  // The 80 by 80 save changed both file and document, so both are put back before the last checks.
  WriteFile(before);
  LoadUiSettings();

  ui::DestroyWindowOf(window);
  window_ = 0;
  // A handle whose window is destroyed and the zero handle must both leave the file and the
  // document as they were.
  SaveWindowPlacement(window);
  SaveWindowPlacement(0);
  EXPECT_EQ(ReadBack(UiSettingsPath()), before);
  EXPECT_EQ(g_uiSettings["x"], 1);
}
}  // namespace
