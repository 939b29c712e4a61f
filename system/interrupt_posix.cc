#include "system/interrupt.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

#include "system/files.h"
#include "system/pending_file.h"

namespace zezoreduz {

namespace {

constexpr int kEndingSignals[] = {SIGINT, SIGTERM, SIGHUP};

volatile sig_atomic_t g_defer_depth = 0;
volatile sig_atomic_t g_pending = 0;
int g_wake_read = -1;
int g_wake_write = -1;

void OnSignal(int signal_number) {
  if (g_defer_depth > 0) {
    if (g_pending == 0) g_pending = signal_number;
    const int saved_errno = errno;
    ssize_t ignored = ::write(g_wake_write, "!", 1);
    static_cast<void>(ignored);
    errno = saved_errno;
    return;
  }
  RemovePendingFilesOnSignal();
  // The signal is blocked while its handler runs: raised again with the
  // default action, it ends razi as soon as the handler returns.
  ::signal(signal_number, SIG_DFL);
  ::raise(signal_number);
}

[[noreturn]] void EndBySignal(int signal_number) {
  struct sigaction action {};
  action.sa_handler = SIG_DFL;
  ::sigaction(signal_number, &action, nullptr);
  sigset_t just_this;
  ::sigemptyset(&just_this);
  ::sigaddset(&just_this, signal_number);
  ::sigprocmask(SIG_UNBLOCK, &just_this, nullptr);
  ::raise(signal_number);
  ::_exit(128 + signal_number);  // only if the signal did not end razi
}

}  // namespace

void InstallSignalHandling() {
  int wake[2];
  if (::pipe2(wake, O_CLOEXEC | O_NONBLOCK) == 0) {
    g_wake_read = wake[0];
    g_wake_write = wake[1];
  }
  ::signal(SIGXFSZ, SIG_IGN);
  for (int signal_number : kEndingSignals) {
    struct sigaction old {};
    if (::sigaction(signal_number, nullptr, &old) == 0 && old.sa_handler == SIG_IGN) continue;
    struct sigaction action {};
    action.sa_handler = OnSignal;
    ::sigemptyset(&action.sa_mask);
    for (int other : kEndingSignals) ::sigaddset(&action.sa_mask, other);
    // No SA_RESTART: a deferred signal must wake a blocking poll or wait.
    action.sa_flags = 0;
    ::sigaction(signal_number, &action, nullptr);
  }
}

DeferredInterrupt::DeferredInterrupt() { g_defer_depth = g_defer_depth + 1; }

DeferredInterrupt::~DeferredInterrupt() {
  g_defer_depth = g_defer_depth - 1;
  if (g_defer_depth == 0 && g_pending != 0) {
    std::fflush(nullptr);
    RemovePendingFilesOnSignal();
    EndBySignal(g_pending);
  }
}

int PendingInterrupt() { return g_pending; }

int InterruptWakeFd() { return g_wake_read; }

}  // namespace zezoreduz
