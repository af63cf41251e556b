#pragma once
// The Qt implementations of the desktop services: message boxes with
// Japanese captions and the system beep, the desktop's default application,
// and focus moves along a window's tab order.

#include "platform/ui/ui_services.h"

namespace fw {

class TQtMessageSink final : public TMessageSink {
public:
  TMsgButton Show(const std::string& text, const std::string& caption, TMsgKind kind,
                  const std::vector<TMsgButton>& buttons) override;
  void Beep() override;
};

class TQtOpener final : public TOpener {
public:
  bool Open(const std::string& pathOrUrl) override;
};

class TQtFocusMover final : public TFocusMover {
public:
  void Next(QWidget* from) override;
  void Prior(QWidget* from) override;
};

// The widget that a focus move from `from` reaches: the next (or previous)
// one in the tab order of its window that accepts the focus by tab and is
// visible and enabled; nullptr when there is none other than `from`.
QWidget* NextFocusTarget(QWidget* from, bool forward);

}  // namespace fw
