// The program: the data module on the user's program folder, the main
// window with the screens that are built registered by the caption of the
// button that opens them, the start, and the message loop.
#include <QApplication>
#include <QInputDialog>
#include <exception>
#include <string>

#include "app/shell/data_module.h"
#include "app/shell/data_path.h"
#include "app/shell/startup/qt/main_window.h"
#include "app/shell/startup/qt/pw_dialog.h"
#include "app/shell/startup/screen_registry.h"
#include "platform/dataset/component.h"
#include "platform/rtl/date_time.h"
#include "platform/ui/ui_services.h"

namespace {

// "データパス名": the folder of the books, typed; the model checks it,
// asks before it makes a new folder, and stores it.
bool ChooseDataFolder(app::TDM& dm, QWidget* parent) {
  app::TDataPath model({dm.State(), dm.Program(), "", fw::MessageSink()});
  QString text = QString::fromStdString(model.FormActivate(rtl::Date()));
  for (;;) {
    bool ok = false;
    text = QInputDialog::getText(parent, QString::fromUtf8("データパス名"),
                                 QString::fromUtf8("データフォルダ名を入れてください。"),
                                 QLineEdit::Normal, text, &ok);
    if (!ok) return false;
    if (model.Execute(text.toStdString())) return true;
  }
}

void RegisterScreens(app::TScreenRegistry& screens, app::TDM& dm, QWidget* window) {
  screens.Register("データパス名", [&dm, window] { return ChooseDataFolder(dm, window); });
}

}  // namespace

int main(int argc, char** argv) {
  QApplication application(argc, argv);
  QApplication::setApplicationName(QString::fromUtf8(app::Tmain::ApplicationTitle));
  fw::TMessageSink& sink = fw::MessageSink();
  fw::SetDefaultExceptionHandler([&sink](const std::exception& error) {
    sink.Show(error.what(), "", fw::TMsgKind::Error, {fw::TMsgButton::Ok});
  });
  try {
    app::TDM dm(app::DefaultProgPathName(), app::DefaultPrivateDir(), sink);
    app::TScreenRegistry screens;
    app::TMainWindow window(dm, sink, screens);
    RegisterScreens(screens, dm, &window);
    window.Refresh();
    app::TQtPasswordPrompt prompt(&window);
    bool started = false;
    try {
      started = window.Start(prompt);
    } catch (const std::exception& error) {
      sink.Show(error.what(), "", fw::TMsgKind::Error, {fw::TMsgButton::Ok});
    }
    if (!started) {
      // A refused start still lets go of what it took (the marker).
      window.Model().FormClose();
      return 1;
    }
    window.show();
    return application.exec();
  } catch (const std::exception& error) {
    sink.Show(error.what(), "", fw::TMsgKind::Error, {fw::TMsgButton::Ok});
    return 1;
  }
}
