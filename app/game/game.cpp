/*
 * Drives a run: it steps the game in fixed slices of time, feeds it the player's keys and writes
 * each effective input to the tape. AdvanceSimulation catches g_simTime up with the clock,
 * measured from g_runStartTick, and ApplyInputEvent does so before each input, so the tape holds
 * simulation times. StartRun resets this state and EndRun closes it, books the score and tells the
 * window. The globals have no lock, so all of this must run on one thread.
 */
#include "app/game/game.h"

#include "app/common/app_state.h"
#include "app/common/controls.h"
#include "app/game/tape.h"
#include "app/records/score_book.h"
#include "platform/os/os.h"
#include "platform/ui/ui.h"

GameState g_gameState{};
uint64_t g_runStartTick = 0;
uint64_t g_pauseStartTick = 0;
int64_t g_finalScore = 0;
bool g_leftKeyDown = false;
bool g_rightKeyDown = false;

namespace {

bool RunAcceptsInput() {
  return g_appState == APP_PLAYING && !g_gameState.paused && !g_gameState.game_over;
}

}  // namespace

void AdvanceSimulation() {
  if (g_appState != APP_PLAYING || g_gameState.paused) return;
  if (g_gameState.game_over) {
    EndRun();
    return;
  }
  const uint64_t now = os::TickCount();
  const uint64_t elapsed = now > g_runStartTick ? now - g_runStartTick : 0;
  // Runs whole steps only and leaves the rest for the next call: if a step were 10 ms, g_simTime
  // 100 and elapsed 125 would give two steps, with 5 ms left over.
  while (g_simTime + RUN_STEP_MS <= elapsed) {
    if (g_gameState.game_over) break;
    g_simTime += RUN_STEP_MS;
    StepGame(g_gameState);
  }
  if (g_gameState.game_over) EndRun();
}

void ApplyInputEvent(uint8_t code) {
  // Brings the game up to the present first, so the input acts at the right step. That may end the
  // run, which is why the state is tested only afterwards.
  AdvanceSimulation();
  if (!RunAcceptsInput()) return;
  // An input that changes nothing is not recorded and takes no slot on the tape.
  if (!ApplyInputToState(g_gameState, code)) return;
  RecordTapeInput(uint32_t(g_simTime), code);
  // An input that acted but could not be recorded would leave a tape that no longer carries the
  // run; so the input that takes the tape's last input slot ends the run, and the end mark gets the
  // slot kept for it.
  if (!TapeHasRoomForInput()) {
    g_gameState.game_over = true;
    EndRun();
  }
}

void PollArrowKeys() {
  if (!RunAcceptsInput()) return;
  const bool left = ui::IsKeyDown(ui::KEY_LEFT);
  // The flags hold the last state passed to the game, so a key is reported only when it differs,
  // whether a key message or this poll saw it first.
  if (left != g_leftKeyDown) {
    g_leftKeyDown = left;
    ApplyInputEvent(left ? INPUT_LEFT_DOWN : INPUT_LEFT_UP);
  }
  const bool right = ui::IsKeyDown(ui::KEY_RIGHT);
  if (right != g_rightKeyDown) {
    g_rightKeyDown = right;
    ApplyInputEvent(right ? INPUT_RIGHT_DOWN : INPUT_RIGHT_UP);
  }
}

void BeginPause() {
  if (g_appState != APP_PLAYING || g_gameState.paused) return;
  g_pauseStartTick = os::TickCount();
  g_gameState.paused = true;
}

void EndPause() {
  if (g_appState != APP_PLAYING || !g_gameState.paused) return;
  if (g_pauseStartTick != 0) {
    const uint64_t now = os::TickCount();
    // Moves the start by the length of the pause: start 1000, paused at 5000 and resumed at 8000
    // gives 4000, so the elapsed time is still 4000.
    if (now > g_pauseStartTick) g_runStartTick += now - g_pauseStartTick;
  }
  g_gameState.paused = false;
  // Key releases are ignored during a pause, so the flags may be stale. This must follow the
  // clearing of paused, or the poll would do nothing.
  PollArrowKeys();
}

// Returns true only for P. Held arrows are filtered by their flags and a held space by repeat.
bool RunKeyDown(uint32_t key, bool repeat) {
  if (g_appState != APP_PLAYING) return false;
  if (key == 'P') {
    if (g_gameState.paused) EndPause();
    else BeginPause();
    return true;
  }
  if (g_gameState.paused) return false;
  if (key == ui::KEY_LEFT && !g_leftKeyDown) {
    g_leftKeyDown = true;
    ApplyInputEvent(INPUT_LEFT_DOWN);
  } else if (key == ui::KEY_RIGHT && !g_rightKeyDown) {
    g_rightKeyDown = true;
    ApplyInputEvent(INPUT_RIGHT_DOWN);
  } else if (key == ui::KEY_SPACE && !repeat) {
    ApplyInputEvent(INPUT_SERVE);
  }
  return false;
}

void RunKeyUp(uint32_t key) {
  if (g_appState != APP_PLAYING || g_gameState.paused) return;
  if (key == ui::KEY_LEFT && g_leftKeyDown) {
    g_leftKeyDown = false;
    ApplyInputEvent(INPUT_LEFT_UP);
  } else if (key == ui::KEY_RIGHT && g_rightKeyDown) {
    g_rightKeyDown = false;
    ApplyInputEvent(INPUT_RIGHT_UP);
  }
}

void StartRun() {
  NewRunState(g_gameState, g_layoutCellWidth, g_layoutCellHeight);
  g_simTime = 0;
  g_runStartTick = os::TickCount();
  g_pauseStartTick = 0;
  // Needs the cell sizes that NewRunState has just set.
  ResetTape(g_gameState.cell_width_px, g_gameState.cell_height_px);
  g_leftKeyDown = false;
  g_rightKeyDown = false;
  g_appState = APP_PLAYING;
  g_scoreTxid.clear();
  g_runFinished = false;
  g_finalScore = 0;
  g_lastRunBooking = ScoreBooking{};
  if (const ui::Hwnd main = g_mainWindow) ui::Send(main, WM_APP_RUN_STARTED, 0, 0);
}

void EndRun() {
  // Leaving APP_PLAYING below makes a second call do nothing, so a run is ended and booked once.
  if (g_appState != APP_PLAYING) return;
  g_finalScore = g_gameState.score;
  g_appState = APP_GAME_OVER;
  RecordTapeEnd(uint32_t(g_simTime));
  g_runFinished = true;
  g_lastRunBooking = RememberLocalScore(g_finalScore, std::string());
  // Comes last, so the window's handler finds the final score, the tape's end and the booking in
  // place.
  if (const ui::Hwnd main = g_mainWindow) ui::Send(main, WM_APP_RUN_ENDED, 0, 0);
}
