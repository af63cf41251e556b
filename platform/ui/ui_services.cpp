/*
 * Hands out the three desktop services as references: the installed object if there is one,
 * otherwise a Qt object made on first use. The slots hold plain pointers and delete nothing, so an
 * installed object must stay alive until it is replaced.
 */
#include "platform/ui/ui_services.h"

#include "platform/ui/ui_services_qt.h"

namespace fw {

namespace {

TQtMessageSink& DefaultSink() {
  static TQtMessageSink sink;
  return sink;
}
TQtOpener& DefaultOpener() {
  static TQtOpener opener;
  return opener;
}
TQtFocusMover& DefaultMover() {
  static TQtFocusMover mover;
  return mover;
}

// Services installed by tests; null means the Qt one. The GUI thread is the
// only one that reads or installs them.
TMessageSink* gSink = nullptr;
TOpener* gOpener = nullptr;
TFocusMover* gMover = nullptr;

template <class T>
T* Replace(T*& slot, T* value) {
  T* old = slot;
  slot = value;
  return old;
}

}  // namespace

TMessageSink& MessageSink() { return gSink != nullptr ? *gSink : DefaultSink(); }
TOpener& Opener() { return gOpener != nullptr ? *gOpener : DefaultOpener(); }
TFocusMover& FocusMover() { return gMover != nullptr ? *gMover : DefaultMover(); }

TMessageSink* InstallMessageSink(TMessageSink* sink) {
  TMessageSink* old = Replace(gSink, sink);
  // A null slot stood for the default, so the default's address is returned; passing the result
  // back to Install restores the service that was in force.
  return old != nullptr ? old : &DefaultSink();
}
TOpener* InstallOpener(TOpener* opener) {
  TOpener* old = Replace(gOpener, opener);
  return old != nullptr ? old : &DefaultOpener();
}
TFocusMover* InstallFocusMover(TFocusMover* mover) {
  TFocusMover* old = Replace(gMover, mover);
  return old != nullptr ? old : &DefaultMover();
}

}  // namespace fw
