// The program: the data module on the user's program folder, the main
// window with the screens that are built registered by the caption of the
// button that opens them, the start, and the message loop.
#include <QApplication>
#include <QFileDialog>
#include <exception>
#include <string>
#include <utility>

#include "app/journal/cashbook/qt/input4_window.h"
#include "app/journal/screens/input3_window.h"
#include "app/reports/monthly/qt/tukibetu_print_dialog.h"
#include "app/reports/monthly/qt/tukibetu_window.h"
#include "app/reports/monthly/tukibetu.h"
#include "app/reports/monthly/tukibetu_print.h"
#include "app/reports/qt/trial_balance_window.h"
#include "app/reports/trial_balance.h"
#include "app/shell/accounts/qt/kamoku_window.h"
#include "app/shell/accounts/template_charts.h"
#include "app/shell/data_module.h"
#include "app/shell/data_path.h"
#include "app/shell/departments/qt/bumon_window.h"
#include "app/shell/departments/qt/ratio_window.h"
#include "app/shell/dialogs/bumon_in_out_dialog.h"
#include "app/shell/dialogs/corporation_name_dialog.h"
#include "app/shell/dialogs/data_backup_dialog.h"
#include "app/shell/dialogs/data_path_dialog.h"
#include "app/shell/dialogs/head_dialog.h"
#include "app/shell/dialogs/path_rec_dialog.h"
#include "app/shell/startup/program_folder.h"
#include "app/shell/startup/qt/main_window.h"
#include "app/shell/startup/qt/pw_dialog.h"
#include "app/shell/startup/screen_registry.h"
#include "app/totals/monthly/kikan_d.h"
#include "app/totals/monthly/qt/kikan_d_dialog.h"
#include "app/totals/period/calculator_run.h"
#include "app/totals/period/kikan1b.h"
#include "app/totals/period/qt/kikan1b_dialog.h"
#include "engine/components/session_component.h"
#include "platform/dataset/component.h"
#include "platform/rtl/date_time.h"
#include "platform/ui/ui_services.h"

namespace {

// The template charts of a first start, built from the sources that ship
// with the program.
class TShippedTemplateCharts : public app::TTemplateCharts {
public:
  explicit TShippedTemplateCharts(fw::TMessageSink& sink) : FSink(sink) {}
  void Install(app::TDM& dm) override {
    app::accounts::TShippedTemplates shipped;
    app::accounts::BuildTemplateCharts(dm.State().ProgPathName, dm.Session().SessionName(), shipped,
                                       FSink);
  }

private:
  fw::TMessageSink& FSink;
};

// Opens a dialog modally; true when it did its work (the main window then
// runs the button's follow-up, such as opening the books again).
template <class Dialog, class... Args>
bool Run(QWidget* parent, Args&&... args) {
  Dialog dialog(std::forward<Args>(args)..., parent);
  return dialog.exec() == QDialog::Accepted;
}

void RegisterScreens(app::TScreenRegistry& screens, app::TDM& dm, fw::TMessageSink& sink,
                     QWidget* window) {
  const auto folders = [&dm, &sink] {
    return app::TFolderContext{dm.State(), dm.Program(), "", sink};
  };
  screens.Register("データパス名", [=] { return Run<app::TDataPathDialog>(window, folders()); });
  screens.Register("会計の登録＆変更", [=] { return Run<app::TPathRecDialog>(window, folders()); });
  screens.Register("バックアップコピー",
                   [=] { return Run<app::TdataBackUpBDialog>(window, folders()); });
  screens.Register(app::Tmain::BumonInOutButton,
                   [=, &dm] { return Run<app::TBumonInOutDialog>(window, folders(), dm.Data()); });
  screens.Register("勘定科目設定", [=, &dm, &sink] {
    app::accounts::TKamokuWindow chart(dm, sink, window);
    if (!chart.Activate()) return false;
    chart.exec();
    return true;
  });
  screens.Register("部門登録", [=, &dm, &sink] {
    app::TBumonM model(dm.State(), dm.Data(), dm.Work(), sink);
    app::TBumonMWindow departments(model, window);
    // "科目編集" edits the chosen template chart itself.
    model.OnEditTemplate = [&dm, &sink, &departments](const std::string& folder) {
      app::accounts::TKamokuWindow chart(dm, sink, folder, &departments);
      if (chart.Activate()) chart.exec();
    };
    departments.exec();
    return true;
  });
  screens.Register("按分比の設定", [=, &dm, &sink] {
    app::Tanbunsette model(dm.State(), dm.Data(), sink);
    app::TanbunsetteWindow ratios(
        model,
        [window](bool save) {
          const QString filter = QStringLiteral("CSV (*.csv)");
          const QString name = save ? QFileDialog::getSaveFileName(window, {}, {}, filter)
                                    : QFileDialog::getOpenFileName(window, {}, {}, filter);
          return name.toStdString();
        },
        window);
    ratios.exec();
    return true;
  });
  // The period dialog totals the department; only a completed run opens
  // the trial balance, whose "集計期間の変更" shows the same dialog again.
  screens.Register("試  算  表", [=, &dm, &sink] {
    app::totals::TCalculatorRun calculators(dm);
    app::totals::TKikan1B period(dm, sink, calculators);
    const auto runPeriod = [&period, window] {
      app::totals::TKikan1BDialog dialog(period, window);
      return dialog.exec() == app::totals::TPeriodDialog::ModalOk;
    };
    if (!runPeriod()) return false;
    app::reports::Tshisanhyou1 model(dm, sink);
    app::reports::TShisanhyou1Window screen(
        model, [&runPeriod] { runPeriod(); }, window);
    screen.setWindowState(Qt::WindowMaximized);
    screen.exec();
    return true;
  });
  // The monthly period dialog makes the monthly tables; only a completed
  // run opens the monthly report, whose print button opens its print dialog.
  screens.Register("月別集計", [=, &dm, &sink] {
    app::totals::TCalculatorRun calculators(dm);
    app::totals::TkikanD period(dm, sink, calculators);
    app::totals::TkikanDDialog dialog(period, window);
    if (dialog.exec() != app::totals::TPeriodDialog::ModalOk) return false;
    app::reports::Ttukibetu model(dm, sink);
    QWidget* owner = window;
    app::reports::TtukibetuWindow screen(
        model,
        [&dm, &sink, &owner](int page, int view) {
          app::reports::TtukibetuPForm form(dm, sink);
          app::reports::TtukibetuPFormDialog print(form, page, view, owner);
          print.exec();
        },
        window);
    owner = &screen;
    screen.setWindowState(Qt::WindowMaximized);
    screen.exec();
    return true;
  });
  screens.Register("振替仕訳入力", [=, &dm, &sink] {
    app::journal::TInput3Window slips(dm, sink, window);
    if (!slips.Open()) return false;
    slips.exec();
    return true;
  });
  screens.Register("現金・預金入力", [=, &dm, &sink] {
    app::journal::TInput4Window cashBook(dm, sink, window);
    cashBook.Open();
    cashBook.exec();
    return true;
  });
  screens.Register("会計期首", [=, &dm, &sink] {
    app::TheadDialog dialog(dm, sink, window);
    dialog.exec();
    return true;
  });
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
    RegisterScreens(screens, dm, sink, &window);
    TShippedTemplateCharts templates(sink);
    window.Model().Templates = &templates;
    window.Model().AskCorporationName = [&dm, &window] {
      app::TSetUphoujinmeiDialog dialog(dm, &window);
      dialog.exec();
    };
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
