#pragma once

namespace zezoreduz {

/// Installs razi's signal handling; call it first thing in main. SIGINT,
/// SIGTERM and SIGHUP remove the named temporaries of PendingFiles in
/// progress, then end razi as the signal would have (its default action, so
/// that the exit status shows the signal). SIGXFSZ is ignored, so that a write
/// beyond a file-size limit fails with EFBIG. A signal that was ignored when
/// razi started stays ignored.
///
/// On Windows the console's events stand for the signals: Ctrl-C, Ctrl-Break,
/// closing the console window, logging off and shutting down. They remove
/// the temporaries too, then end razi as the system would have (exit status
/// STATUS_CONTROL_C_EXIT); Ctrl-C stays ignored when razi was started so.
void InstallSignalHandling();

/// While one lives, SIGINT, SIGTERM and SIGHUP (on Windows: the console's
/// events) are only recorded: blocking calls return EINTR, RunProgram ends
/// the program it runs and returns, and the owner cleans up and returns. When
/// the last one ends, a recorded signal then ends razi as it would have. A
/// closing console gives razi a few seconds only; they are waited for.
class DeferredInterrupt {
 public:
  DeferredInterrupt();
  ~DeferredInterrupt();
  DeferredInterrupt(const DeferredInterrupt&) = delete;
  DeferredInterrupt& operator=(const DeferredInterrupt&) = delete;
};

/// The signal recorded while deferred, or 0. On Windows: 1 plus the console
/// event's number, or 0.
int PendingInterrupt();

#ifdef _WIN32
/// An event (a HANDLE) that is set once an interrupt is recorded, to wait on
/// with WaitForMultipleObjects; null before InstallSignalHandling.
void* InterruptEvent();
#else
/// A descriptor that becomes readable once a signal is recorded, to wait on
/// with poll; -1 before InstallSignalHandling.
int InterruptWakeFd();
#endif

}  // namespace zezoreduz
