// The player's wallet actions behind Connect, Play and Record score. UI thread.
#pragma once

// Connect: binds a Kivo wallet; refusals and progress go to the status line.
void OnConnect();
// Play: pays the entry and starts a run; refusals go to the status line.
void OnPlay();
// Record score: publishes the finished run as a signed record; refusals go to the status line.
void OnRecordScore();
// Whether the service marks the wallet's identity key as frozen; false when unknown.
bool IsIdentityFrozen();
