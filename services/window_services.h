#pragma once

#include <exception>
#include <new>
#include <string>

namespace zezoreduz {

/// The window's two push buttons.
enum class Button { kConvert, kFinalize };

/// The captions the buttons start with, and the pregap check box's caption.
inline constexpr char kConvertCaption[] = "Convert";
inline constexpr char kFinalizeCaption[] = "Finalize Disc";
inline constexpr char kPregapCaption[] = "Include 2 second pregap?";
/// The captions that end the program on the next click: Convert's after a
/// track was written or the disc finalized, Finalize's after finalizing.
inline constexpr char kDoneCaption[] = "Done!";
inline constexpr char kFinishedCaption[] = "Finished!";

/// A count as a caption shows it: a space where a sign would go, then the
/// number (" 0", " 12").
inline std::string CountCaption(int count) { return " " + std::to_string(count); }

/// What the operations ask of the window: button captions, the pregap check
/// box, modal messages and ending the program. The window provides them, the
/// command-line tool provides them on a terminal, and tests record them.
class WindowServices {
 public:
  virtual ~WindowServices() = default;

  virtual std::string GetCaption(Button button) = 0;
  /// The new caption shows at once, also in the middle of a long operation.
  virtual void SetCaption(Button button, const std::string& text) = 0;
  /// The pregap check box: 1 when ticked, 0 when cleared.
  virtual int CheckBoxState() = 0;
  /// A modal message with the information icon and an OK button; returns when
  /// it is closed.
  virtual void MessageBox(const std::string& prompt, const std::string& title) = 0;
  /// Asks for the program to end once the operation has returned. The
  /// operation has closed every file before it calls this and returns at once
  /// after it.
  virtual void EndProgram() = 0;
};

/// How an operation ended, for callers that report it (such as an exit status).
enum class Outcome {
  kCompleted,  ///< It did its work.
  kStopped,    ///< It showed why it could not, wrote nothing, and the program stays.
  kEnded,      ///< Its button read "Done!" or "Finished!": it ended the program at once.
};

/// A message for the user, as the window shows it.
struct Message {
  std::string prompt;
  std::string title;
};

/// Shows `message` and reports that the operation stopped there.
inline Outcome StopWithMessage(WindowServices& window, const Message& message) {
  window.MessageBox(message.prompt, message.title);
  return Outcome::kStopped;
}

/// What an operation says when the memory it needs cannot be had.
inline Message OutOfMemoryMessage() {
  return {"There was not enough memory to go on, so the work stopped, and no file it was writing "
          "was left behind. Close other programs, then try again.",
          "Not enough memory!"};
}

/// Runs `work`, the body of an operation, so that no exception leaves the
/// operation: should memory run out anywhere in it (or another exception
/// come), the files it was writing are discarded as it unwinds and it stops
/// with a message instead.
template <typename Work>
Outcome RunGuarded(WindowServices& window, Work work) {
  try {
    return work();
  } catch (const std::bad_alloc&) {
    return StopWithMessage(window, OutOfMemoryMessage());
  } catch (const std::exception& failure) {
    return StopWithMessage(window, {std::string("The work stopped on a failure: ") + failure.what() +
                                        ". No file it was writing was left behind.",
                                    "Work stopped!"});
  }
}

/// Ends the program at once, for a button that reads "Done!" or "Finished!".
inline Outcome EndAtOnce(WindowServices& window) {
  window.EndProgram();
  return Outcome::kEnded;
}

}  // namespace zezoreduz
