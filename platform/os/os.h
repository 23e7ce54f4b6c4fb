// The operating-system half of the platform layer: files, locks, processes, paths, clocks and the
// instance registry. POSIX only; no window code, so the engine links it without SDL or Cairo.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace os {

// ---- paths and environment
std::string ExecutablePath();                       // full path of the running program, "" when unknown
std::string CurrentDirectory();
bool SetCurrentDirectory(const std::string& path);
std::string GetEnv(const char* name);               // "" when unset
bool MakeDirectory(const std::string& path, unsigned mode = 0700);   // true when it exists afterwards
// Creates path and its missing parents (each new folder with mode); true when it exists afterwards. The folder
// that holds each new one is flushed to disk (SyncFolder), so a file written and flushed into the new folders
// is not lost with them in a power cut.
bool MakeDirectories(const std::string& path, unsigned mode = 0700);
// Flushes the folder's own entries to disk: a file created, renamed or removed in it survives a power cut.
void SyncFolder(const std::string& path);
// Test seam: sees the path of every folder SyncFolder flushes; null: none.
void SetFolderSyncObserverForTest(void (*observer)(const std::string& path));
// What identifies the file's present version ("" when there is none): device, inode, size and change time,
// so a file replaced by a rename or rewritten in place reads as another version.
std::string FileVersion(const std::string& path);
bool SetFileMode(const std::string& path, unsigned mode);
bool FileExists(const std::string& path);
// The path itself (a link is not followed) is a folder, or a regular file: false for a link to one.
bool IsRealFolder(const std::string& path);
bool IsRegularFile(const std::string& path);
// The whole file; false when it cannot be read. Its own buffers are wiped before they are freed (the
// files may hold secrets); the caller wipes bytes when it holds one.
bool ReadFile(const std::string& path, std::string& bytes);
// Zeroes memory in a way the compiler does not remove.
void WipeBytes(void* data, size_t size);
// Wipes the text's bytes, then empties it.
void WipeString(std::string& text);
bool RemoveFile(const std::string& path);
bool RenameFile(const std::string& from, const std::string& to);     // atomic within one file system
// Renames path to path + suffix, else path + suffix + ".1", ".2", ...: the first name not taken, so an
// earlier copy is never replaced. The new name, or "" when path could not be moved.
std::string MoveAside(const std::string& path, const std::string& suffix);

// Writes bytes to a temporary file beside path (mode applied at creation), flushes it to disk and
// renames it over path. On any failure the old file stays whole and the temporary file is removed.
bool WriteFileAtomic(const std::string& path, const std::string& bytes, unsigned mode = 0600);

// ---- clocks
// Milliseconds from a monotonic clock. Tests may drive it (SetTestTicks); once driven it only moves
// when the test moves it.
uint64_t TickCount();
void SetTestTicks(uint64_t ms);     // drive the tick count from now on
void AdvanceTestTicks(uint64_t ms);
void ReleaseTestTicks();            // back to the real clock
int64_t UnixTimeSeconds();
int64_t UnixTimeMillis();
void SleepMs(uint32_t ms);
// Sleeps ms on the tick count: real time, or, while a test drives the count, until the test has
// moved it ms past its value at the call (or gives the count back to the real clock).
void SleepTicks(uint32_t ms);
// Tests: how many threads sleep on the driven count with their time still ahead (a thread whose
// time has come no longer counts, though it may not have woken yet).
size_t TestTickSleepers();

// ---- byte-range locks (open file description locks: per open file, so they also exclude threads
// of one process that open the file separately)
struct FileLock {
  int fd = -1;
};
// Opens (creating) path and takes an exclusive lock of the byte range; waits when wait is true.
bool LockFileRange(FileLock& lock, const std::string& path, uint64_t offset, uint64_t length, bool wait);
void UnlockFileRange(FileLock& lock);   // releases and closes; safe on a lock that is not held

// ---- processes and the shell
// Starts a program by path with arguments (no shell), in workingFolder when it is not empty; true
// when the start was accepted.
bool StartProcess(const std::string& path, const std::vector<std::string>& args,
                  const std::string& workingFolder = std::string());
// Opens an https address in the user's browser (xdg-open, the address as one argument).
// Anything but an https address is refused.
bool ShellOpenUrl(const std::string& url);
// A test seam: while a hook is set, ShellOpenUrl hands every address it accepts to the hook, and
// returns its answer, instead of starting the browser. An empty hook restores the browser.
void SetShellOpenHook(std::function<bool(const std::string&)> hook);

// ---- instance registry: a top-level window of a registered class found from another process of
// the same user, and asked to restore itself and come to the front. Its entries live in
// $XDG_RUNTIME_DIR, else in the private folder "veldomark-<uid>" under /tmp.
enum class RegistryClaimResult {
  Claimed,   // this process owns the class now
  Taken,     // a live owner exists (another process, or this one)
  Unusable,  // the registry cannot be used here: no owner can be known either way
};
// The owner: claims the class for this process; requests arrive on a background thread and are handed
// to onRaise (which must post to the UI thread). For Unusable, why (when given) gets one line saying
// what failed.
RegistryClaimResult RegistryClaim(const std::string& className, std::function<void()> onRaise,
                                  std::string* why = nullptr);
void RegistryRelease(const std::string& className);
// Another process: true when a live owner of the class exists.
bool RegistryFind(const std::string& className);
// Asks the owner to restore and raise its window; true when the request was delivered.
bool RegistryRaise(const std::string& className);
// The folder parent/name as a folder only this user can use, created with mode 0700 when missing.
// "" (and why, when given) when it is a link, not a folder, another user's or open to group or
// others: another user could have made it first to see or replace what is put in it.
std::string PrivateFolder(const std::string& parent, const std::string& name, std::string* why = nullptr);

}  // namespace os
