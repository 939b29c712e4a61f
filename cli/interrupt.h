#pragma once

namespace zezoreduz {

/// Installs razi's signal handling; call it first thing in main. SIGINT,
/// SIGTERM and SIGHUP remove the named temporaries of PendingFiles in
/// progress, then end razi as the signal would have (its default action, so
/// that the exit status shows the signal). SIGXFSZ is ignored, so that a write
/// beyond a file-size limit fails with EFBIG. A signal that was ignored when
/// razi started stays ignored.
void InstallSignalHandling();

/// While one lives, SIGINT, SIGTERM and SIGHUP are only recorded: blocking
/// calls return EINTR, RunProgram ends the program it runs and returns, and
/// the owner cleans up and returns. When the last one ends, a recorded signal
/// then ends razi as it would have.
class DeferredInterrupt {
 public:
  DeferredInterrupt();
  ~DeferredInterrupt();
  DeferredInterrupt(const DeferredInterrupt&) = delete;
  DeferredInterrupt& operator=(const DeferredInterrupt&) = delete;
};

/// The signal recorded while deferred, or 0.
int PendingInterrupt();

/// A descriptor that becomes readable once a signal is recorded, to wait on
/// with poll; -1 before InstallSignalHandling.
int InterruptWakeFd();

}  // namespace zezoreduz
