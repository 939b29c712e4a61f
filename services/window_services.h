#pragma once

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

/// Ends the program at once, for a button that reads "Done!" or "Finished!".
inline Outcome EndAtOnce(WindowServices& window) {
  window.EndProgram();
  return Outcome::kEnded;
}

}  // namespace zezoreduz
