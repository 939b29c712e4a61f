#include "system/interrupt.h"

#include <windows.h>

#include <atomic>
#include <cstdio>

#include "system/files.h"
#include "system/pending_file.h"

namespace zezoreduz {

namespace {

// What the system's own handling of Ctrl-C and of a closing console ends a
// program with; razi ends itself so, for Wine's handling ends with 0.
constexpr UINT kInterruptedExitCode = 0xC000013A;  // STATUS_CONTROL_C_EXIT
// A closing console, a logoff or a shutdown ends razi as soon as the
// handler returns, and at the latest after about five seconds: the handler
// waits for the cleanup, but no longer than this.
constexpr DWORD kCleanupWaitMs = 4500;

std::atomic<int> g_defer_depth{0};
std::atomic<int> g_pending{0};
HANDLE g_wake = nullptr;     // set once an event is recorded
HANDLE g_cleaned = nullptr;  // set when the deferred run has cleaned up

bool EndsRazi(DWORD event) {
  return event == CTRL_C_EVENT || event == CTRL_BREAK_EVENT || event == CTRL_CLOSE_EVENT ||
         event == CTRL_LOGOFF_EVENT || event == CTRL_SHUTDOWN_EVENT;
}

// Runs on a thread of its own that the system starts for each event.
BOOL WINAPI OnConsoleEvent(DWORD event) {
  if (!EndsRazi(event)) return FALSE;
  if (g_defer_depth.load() > 0) {
    int none = 0;
    g_pending.compare_exchange_strong(none, static_cast<int>(event) + 1);
    ::SetEvent(g_wake);
    // Unless the last DeferredInterrupt ended before it could see the event,
    // the run cleans up and ends razi itself.
    if (g_defer_depth.load() > 0) {
      if (event != CTRL_C_EVENT && event != CTRL_BREAK_EVENT) {
        ::WaitForSingleObject(g_cleaned, kCleanupWaitMs);
      }
      return TRUE;
    }
  }
  // This runs beside razi's own thread, which may be making a file.
  RemovePendingFilesBeforeExit();
  ::ExitProcess(kInterruptedExitCode);
}

}  // namespace

void InstallSignalHandling() {
  g_wake = ::CreateEventW(nullptr, TRUE, FALSE, nullptr);
  g_cleaned = ::CreateEventW(nullptr, TRUE, FALSE, nullptr);
  ::SetConsoleCtrlHandler(OnConsoleEvent, TRUE);
}

DeferredInterrupt::DeferredInterrupt() { ++g_defer_depth; }

DeferredInterrupt::~DeferredInterrupt() {
  if (--g_defer_depth == 0 && g_pending.load() != 0) {
    std::fflush(nullptr);
    RemovePendingFilesOnSignal();
    ::SetEvent(g_cleaned);
    ::ExitProcess(kInterruptedExitCode);
  }
}

int PendingInterrupt() { return g_pending.load(); }

void* InterruptEvent() { return g_wake; }

}  // namespace zezoreduz
