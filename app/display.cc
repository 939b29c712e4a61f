#include "app/display.h"

#include <QString>
#include <QtGlobal>
#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

namespace zezoreduz {

namespace {

constexpr char kTerminalInstead[] =
    "`razi convert` and `razi finalize` do the same work from a terminal";
constexpr char kXcbCategory[] = "qt.qpa.xcb";
constexpr char kXcbCannotConnect[] = "could not connect to display";

std::string Variable(const char* name) {
  const char* value = std::getenv(name);
  return value != nullptr ? value : "";
}

// Whether the platform named in one entry of QT_QPA_PLATFORM ("name" or
// "name:options") could find a display here. Only xcb and wayland need one;
// xcb reads DISPLAY alone, while wayland is given the benefit of the doubt
// when either variable is set.
bool CouldFindDisplay(std::string_view entry) {
  std::string name(entry.substr(0, entry.find(':')));
  std::transform(name.begin(), name.end(), name.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  const bool x_display = !Variable("DISPLAY").empty();
  if (name == "xcb") return x_display;
  if (name.starts_with("wayland")) return x_display || !Variable("WAYLAND_DISPLAY").empty();
  return true;
}

struct HeldMessage {
  QtMsgType type;
  std::string category;
  QString text;
};

QtMessageHandler previous_handler = nullptr;
std::vector<HeldMessage> held_messages;

void PassOnHeldMessages() {
  for (const HeldMessage& message : held_messages) {
    const QMessageLogContext context(nullptr, 0, nullptr, message.category.c_str());
    previous_handler(message.type, context, message.text);
  }
  held_messages.clear();
}

bool XcbCouldNotConnect() {
  return std::any_of(held_messages.begin(), held_messages.end(), [](const HeldMessage& message) {
    return message.category == kXcbCategory && message.text.startsWith(kXcbCannotConnect);
  });
}

void HoldMessage(QtMsgType type, const QMessageLogContext& context, const QString& text) {
  if (type != QtFatalMsg) {
    held_messages.push_back({type, context.category != nullptr ? context.category : "", text});
    return;
  }
  if (XcbCouldNotConnect()) {
    std::fprintf(stderr, "zezoreduz: could not connect to display %s; %s\n",
                 Variable("DISPLAY").c_str(), kTerminalInstead);
    // Qt aborts once a fatal message's handler returns. Nothing is open or
    // written yet, so ending here loses nothing.
    std::_Exit(1);
  }
  PassOnHeldMessages();
  previous_handler(type, context, text);
}

}  // namespace

std::string NoDisplayMessage() {
  const std::string platforms = Variable("QT_QPA_PLATFORM");
  bool could_find = false;
  bool named_any = false;
  std::string_view rest = platforms;
  while (!rest.empty()) {
    const std::string_view entry = rest.substr(0, rest.find(';'));
    rest.remove_prefix(std::min(rest.size(), entry.size() + 1));
    if (entry.empty()) continue;
    named_any = true;
    could_find = could_find || CouldFindDisplay(entry);
  }
  if (!named_any) could_find = !Variable("DISPLAY").empty() || !Variable("WAYLAND_DISPLAY").empty();
  if (could_find) return "";
  return std::string("zezoreduz: no display to show the window on; ") + kTerminalInstead;
}

PlatformStartWatch::PlatformStartWatch() { previous_handler = qInstallMessageHandler(HoldMessage); }

PlatformStartWatch::~PlatformStartWatch() {
  qInstallMessageHandler(previous_handler);
  PassOnHeldMessages();
}

}  // namespace zezoreduz
