// The player's wallet actions behind Connect, Play and Record score. UI thread. Each checks its
// preconditions in a fixed order, refuses with a status line, and hands the slow part to a worker.
#pragma once

// Connect: binds a Kivo wallet through the connect worker.
void OnConnect();
// Play: checks the wallet, its paymail name and the frozen flag, asks to pay the entry, then starts
// the entry worker; its result starts the run.
void OnPlay();
// Record score: builds and signs the finished run's score record, then starts the score worker.
void OnRecordScore();
// Whether the service marks the wallet's identity key as frozen. Fails open: no key, no answer or any
// answer but an object whose "frozen" is true counts as not frozen. Waits for the service (14 s at most).
bool IsIdentityFrozen();
