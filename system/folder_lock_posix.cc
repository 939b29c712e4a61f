/*
 * Locks a folder with flock on a descriptor of the folder itself, leaving no file in it. Acquire
 * tries at least once, then every 20 ms until wait_ms is used up; closing the descriptor unlocks.
 */
#include "system/folder_lock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>

namespace zezoreduz {

int FolderLock::Acquire(const std::string& folder, int wait_ms) {
  fd_ = UniqueFd(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!fd_.valid()) return errno;
  constexpr int kStepMs = 20;
  for (int waited = 0;; waited += kStepMs) {
    if (::flock(fd_.get(), LOCK_EX | LOCK_NB) == 0) return 0;
    if (errno != EWOULDBLOCK && errno != EINTR) return errno;
    if (waited >= wait_ms) return EWOULDBLOCK;
    ::usleep(kStepMs * 1000);
  }
}

void FolderLock::Release() { fd_.Close(); }

}  // namespace zezoreduz
