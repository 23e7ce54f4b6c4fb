// Loading the weekly board on a worker thread.
#pragma once

// Starts a board load, or notes that one more is wanted while one runs. UI thread.
void RefreshWeeklyBoard();
