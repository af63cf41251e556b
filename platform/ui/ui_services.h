#pragma once
// The services screens and controls reach the desktop through. Each is an
// interface with one Qt implementation for the program (ui_services_qt.h);
// tests install their own, so no test ever opens a box, beeps or starts an
// application. Texts are UTF-8.

#include <memory>
#include <string>
#include <vector>

class QWidget;

namespace fw {

// The answers of a message box. Buttons carry the Japanese captions
// ("はい", "いいえ", "OK", "キャンセル").
enum class TMsgButton { None, Ok, Cancel, Yes, No };
enum class TMsgKind { Information, Warning, Error, Confirmation };

class TMessageSink {
public:
  virtual ~TMessageSink() = default;
  // Shows `text` with the given buttons; the button chosen (None when the
  // box was closed otherwise).
  virtual TMsgButton Show(const std::string& text, const std::string& caption, TMsgKind kind,
                          const std::vector<TMsgButton>& buttons) = 0;
  virtual void Beep() = 0;
};

// Opens documents and addresses with the desktop's default application.
class TOpener {
public:
  virtual ~TOpener() = default;
  // A file path or a URL ("https://...", "mailto:..."); false when nothing
  // could be started.
  virtual bool Open(const std::string& pathOrUrl) = 0;
};

// Moves the keyboard focus along the tab order of `from`'s window; hidden
// and disabled controls are passed over.
class TFocusMover {
public:
  virtual ~TFocusMover() = default;
  virtual void Next(QWidget* from) = 0;
  virtual void Prior(QWidget* from) = 0;
};

// The services in force: the Qt ones unless a test installed others.
// Install returns the one it replaced; nullptr puts the default back.
TMessageSink& MessageSink();
TOpener& Opener();
TFocusMover& FocusMover();
TMessageSink* InstallMessageSink(TMessageSink* sink);
TOpener* InstallOpener(TOpener* opener);
TFocusMover* InstallFocusMover(TFocusMover* mover);

}  // namespace fw
