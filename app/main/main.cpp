// The program: the data module on the user's program folder, the main
// window with the screens that are built registered by the caption of the
// button that opens them, the start, and the message loop.
#include <QApplication>
#include <QFileDialog>
#include <exception>
#include <memory>
#include <string>
#include <utility>

#include "app/journal/cashbook/qt/input4_window.h"
#include "app/journal/link/qt/link_window.h"
#include "app/journal/screens/input3_window.h"
#include "app/reports/breakdown/bumon_print.h"
#include "app/reports/breakdown/bumonbetu.h"
#include "app/reports/breakdown/qt/bumon_print_dialog.h"
#include "app/reports/breakdown/qt/bumonbetu_window.h"
#include "app/reports/budget/qt/entry_windows.h"
#include "app/reports/ledger/ledger_screen.h"
#include "app/reports/ledger/qt/ledger_window.h"
#include "app/reports/monthly/qt/tukibetu_print_dialog.h"
#include "app/reports/monthly/qt/tukibetu_window.h"
#include "app/reports/monthly/tukibetu.h"
#include "app/reports/monthly/tukibetu_print.h"
#include "app/reports/qt/heigou_dialog.h"
#include "app/reports/qt/trial_balance_window.h"
#include "app/reports/statements/kessansyo.h"
#include "app/reports/statements/qt/kessansyo_window.h"
#include "app/reports/tax/qt/tax_windows.h"
#include "app/reports/tax/simplified_statement.h"
#include "app/reports/tax/tax_statement.h"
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
#include "app/shell/table_repair.h"
#include "app/totals/breakdown/kikan3c.h"
#include "app/totals/breakdown/qt/kikan3c_dialog.h"
#include "app/totals/monthly/kikan_d.h"
#include "app/totals/monthly/qt/kikan_d_dialog.h"
#include "app/totals/newyear/new_year.h"
#include "app/totals/newyear/qt/shinnendo_dialog.h"
#include "app/totals/period/calculator_run.h"
#include "app/totals/period/kikan1b.h"
#include "app/totals/period/qt/kikan1b_dialog.h"
#include "app/totals/statements/kikan.h"
#include "app/totals/statements/qt/kikan_dialog.h"
#include "app/totals/statements/statement_table.h"
#include "app/totals/tax/tax_dialogs.h"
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
    // Only an applied change reopens the books and shows the chart.
    return model.flg == 1;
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
  // The statements' period dialog totals the department and builds "BS";
  // only a completed run opens the statements.
  screens.Register("決  算  書", [=, &dm, &sink] {
    app::totals::TCalculatorRun calculators(dm);
    app::totals::TCalc3 statements(dm);
    app::totals::TKikan period(dm, sink, calculators, statements);
    app::totals::TKikanDialog dialog(period, window);
    if (dialog.exec() != app::totals::TPeriodDialog::ModalOk) return false;
    app::reports::Tkessansyo1 model(dm);
    app::reports::TKessansyo1Window screen(model, dm, sink, window);
    screen.setWindowState(Qt::WindowMaximized);
    screen.exec();
    return true;
  });
  // The breakdown of a totalling department: the main window has refused
  // input departments; a completed run of its dialog opens the screen.
  screens.Register("内　訳　表", [=, &dm, &sink] {
    app::totals::TKikan3C period(dm, sink);
    app::totals::TKikan3CDialog dialog(period, window);
    if (dialog.exec() != app::totals::TPeriodDialog::ModalOk) return false;
    app::reports::Tbumonbetu model(dm, sink, period.Columns());
    const auto print = [&dm, &sink, &period, window](int page) {
      app::reports::TBumonPForm form(dm, sink, period.Columns(), page);
      app::reports::TBumonPFormDialog printDialog(form, app::reports::TBumonPFormDialog::Preview,
                                                  window);
      printDialog.exec();
    };
    app::reports::TBumonbetuWindow screen(model, print, window);
    screen.setWindowState(Qt::WindowMaximized);
    screen.exec();
    return true;
  });
  // The general ledger over the same period dialog; its account, period
  // ranges and name path are kept from one opening to the next.
  const auto ledger = std::make_shared<app::reports::TLedgerState>();
  screens.Register("総勘定元帳", [=, &dm, &sink] {
    app::totals::TCalculatorRun calculators(dm);
    calculators.KeepAccountNamesWhole();
    app::totals::TKikan1B period(dm, sink, calculators);
    if (dm.State().BumonKind == 0) period.AutoApportionClick();
    const auto runPeriod = [&period, window] {
      app::totals::TKikan1BDialog dialog(period, window);
      return dialog.exec() == app::totals::TPeriodDialog::ModalOk;
    };
    if (!runPeriod()) return false;
    app::reports::Tmotocyou model(dm, sink, *ledger, period);
    app::reports::TmotocyouWindow screen(
        model, [&runPeriod] { runPeriod(); }, window);
    screen.setWindowState(Qt::WindowMaximized);
    screen.exec();
    return true;
  });
  // The consumption tax: the period dialog of the books' method builds the
  // working tables; the standard method then shows its statement, the
  // simplified one previews the chosen report.
  screens.Register("消費税計算", [=, &dm, &sink] {
    namespace tax = app::reports::tax;
    if (dm.State().SyohizeiMode != 0) {
      app::totals::tax::TSyohizei2 period(dm, sink);
      tax::TTaxPeriodDialog dialog(
          period, [&period] { period.FormActivate(); }, &period, window);
      if (dialog.exec() != app::totals::TPeriodDialog::ModalOk) return false;
      tax::TSimplifiedStatement statement(dm);
      statement.Load();
      auto print = tax::MakeSimplifiedPrint(statement, period.Report);
      tax::PreviewTaxPrint(
          *print, QString::fromUtf8(tax::TSimplifiedStatement::Titles[period.Report]), window);
      return true;
    }
    app::totals::tax::TSyohizei period(dm, sink);
    tax::TTaxPeriodDialog dialog(
        period, [&period] { period.FormActivate(); }, nullptr, window);
    if (dialog.exec() != app::totals::TPeriodDialog::ModalOk) return false;
    tax::Tsyohizei_fm model(dm, sink, &period.Lists());
    tax::TSyohizeiFmWindow statement(model, window);
    statement.setWindowState(Qt::WindowMaximized);
    statement.exec();
    return true;
  });
  screens.Register("他会計データの取込", [=, &dm, &sink] {
    app::journal::TLinkWindow link(dm, sink, dm.State().ProgPathName, {}, window);
    link.exec();
    return true;
  });
  // Budgets, opening balances and prior-year actuals of the chosen department.
  screens.Register("予算設定", [=, &dm, &sink] {
    app::reports::TYosanWindow budget(dm, sink, window);
    budget.setWindowState(Qt::WindowMaximized);
    budget.Open();
    budget.exec();
    return true;
  });
  for (const auto& [button, kind] :
       {std::pair{"繰越金設定", app::reports::TFiguresWindow::TKind::Openings},
        std::pair{"前年度実績", app::reports::TFiguresWindow::TKind::PriorYear}}) {
    screens.Register(button, [=, &dm, &sink] {
      app::reports::TFiguresWindow figures(dm, sink, kind, window);
      figures.Open();
      figures.exec();
      return true;
    });
  }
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
  // The main window has asked; the closing message names any table that
  // could not be mended.
  screens.Register("破損ファイルの修復", [=, &dm, &sink] {
    app::TReIndex(dm.Data(), dm.Work(), sink).Work();
    return true;
  });
  // Closed in any case: the main window then reopens the current books.
  screens.Register("新年度更新処理", [=, &dm, &sink] {
    app::totals::newyear::TShinnendo model(dm, sink);
    app::totals::newyear::TShinnendoDialog dialog(model, window);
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
    // A summary department's combination is confirmed in its dialog.
    app::reports::THeigouDialogChooser heigou(dm, &window);
    dm.HeigouChooser = &heigou;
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
