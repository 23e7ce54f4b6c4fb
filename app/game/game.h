// The run control of the game: starting and ending a run, the virtual clock against the tick count,
// keys and pauses, and the messages that give the main window its side of a run's start and end.
// The rules it drives are in game_rules.h.
// Everything here runs on the UI thread; nothing takes a lock.
#pragma once

#include <cstdint>

#include "app/game/game_rules.h"

// The run's state: stepped by the run control, drawn by the playfield painter.
extern GameState g_gameState;

// ---- run control (UI thread)
extern uint64_t g_runStartTick;     // tick count at StartRun, moved forward by each pause's length
extern uint64_t g_pauseStartTick;   // tick count at which the current pause began; 0 at StartRun
extern int64_t g_finalScore;        // the score at game over; 0 from StartRun until EndRun
extern bool g_leftKeyDown;          // last known physical state of the arrow keys
extern bool g_rightKeyDown;

// Begins a new run: fresh state and tape, AppState playing, then WM_APP_RUN_STARTED to the main window
// (its layout, timer, buttons, focus and status line). Called when the entry payment succeeds.
void StartRun();
// Runs every step that is due on the virtual clock (nothing unless playing, not paused, not over);
// calls EndRun once the game is over.
void AdvanceSimulation();
// Applies one input code after the due steps and records it on the tape; ignored (and unrecorded)
// unless playing and not paused or over, and a serve while the ball is in play is ignored too.
void ApplyInputEvent(uint8_t code);
// Turns changes of the physical Left/Right key state (ui::IsKeyDown) into input codes.
void PollArrowKeys();
// Finishes the run at game over: final score, end mark, score book, then WM_APP_RUN_ENDED to the main
// window (buttons, jingle, status line, the update offer). Only acts while playing.
void EndRun();

// ---- pause (the main window's P key and the buttons that pause a run)
// Pauses a run in progress: remembers the tick count and sets paused. Nothing unless playing and
// not already paused. The caller sets the status line and repaints.
void BeginPause();
// Ends a pause: moves the run's start tick forward by the pause's length, clears paused and polls
// the arrow keys. Nothing unless playing and paused.
void EndPause();

// ---- the run's key rules (the main window's key messages while playing)
// A key-down while playing: P toggles the pause (every repeat), arrows give one press code per
// press, Space without repeat serves; anything else while paused does nothing. True when the
// pause changed (the caller then shows "Paused." or "Back.").
bool RunKeyDown(uint32_t key, bool repeat);
// A key-up while playing: arrow releases give their codes; ignored while paused.
void RunKeyUp(uint32_t key);
