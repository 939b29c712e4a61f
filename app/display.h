#pragma once

#include <string>

namespace zezoreduz {

/// The line to print when no platform Qt would try can find a display here:
/// QT_QPA_PLATFORM unset, xcb or wayland, and DISPLAY (or WAYLAND_DISPLAY) not
/// set. Empty when one may: a display is set, or a platform that needs none.
std::string NoDisplayMessage();

/// Watches Qt start its platform while it lives, holding Qt's messages back.
/// If the platform fails because the X display cannot be reached, prints one
/// line naming the display and ends the program with exit status 1 instead of
/// Qt's abort; any other failure goes on as Qt's own, held messages first.
/// Destroying it restores Qt's message handler and passes the messages on.
class PlatformStartWatch {
 public:
  PlatformStartWatch();
  ~PlatformStartWatch();
  PlatformStartWatch(const PlatformStartWatch&) = delete;
  PlatformStartWatch& operator=(const PlatformStartWatch&) = delete;
};

}  // namespace zezoreduz
