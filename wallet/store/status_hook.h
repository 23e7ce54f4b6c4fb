// The engine's one way of reporting progress to the application: a status line hook.
#pragma once

#include <mutex>
#include <string>

// One UTF-8 line in, nothing out.
using EventHook = void (*)(const std::string& utf8Line);

extern EventHook g_statusLineHook;   // set once at start-up, under g_hookMutex
extern std::mutex g_hookMutex;

// Hands a status line to g_statusLineHook (read under g_hookMutex, called outside it).
void EmitStatusLine(const std::string& line);
