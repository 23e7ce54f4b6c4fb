// Start-up marks for measuring a start from outside: with BRIKFALL_START_MARKS=1 in the environment
// the layer writes "mark: <what>" to stderr the first time each thing happens (the first frame
// presented, the synthesizer ready). Without it nothing is written.
#pragma once

namespace ui::internal {

void NoteStartMark(const char* what);   // any thread; once per distinct text

}  // namespace ui::internal
