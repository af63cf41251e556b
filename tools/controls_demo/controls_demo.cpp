// Renders a form with each control (every edit type with a sample value, a
// negative amount, a 令和 date, a focused and a disabled edit, a grid of
// journal lines over an in-memory dataset, a grid over the journal table of
// a data folder through the table component, the navigating button)
// offscreen to a PNG.
//
// Usage: controls_demo [output.png]

#include <QApplication>
#include <QFontDatabase>
#include <QFormLayout>
#include <QLabel>
#include <QTemporaryDir>
#include <QVBoxLayout>
#include <QWidget>
#include <cstdio>
#include <string>

#include "app/controls/lib_btbtn.h"
#include "app/controls/lib_edit.h"
#include "app/controls/lib_xgrid.h"
#include "engine/components/database_component.h"
#include "engine/components/korval_table.h"
#include "engine/components/session_component.h"
#include "platform/dataset/component.h"
#include "platform/dataset/data_link.h"
#include "platform/dataset/field_defs.h"
#include "platform/dataset/field_kinds.h"
#include "platform/dataset/testing/memory_dataset.h"
#include "platform/rtl/date_time.h"

namespace {

// The IPA Gothic face of fonts-ipafont-gothic, so Japanese never falls back
// to whatever the machine has.
bool UseIpaGothic(QApplication& app) {
  // The paths are tried in order and the first face that loads wins. If neither loads, the
  // function returns false and main stops with exit code 1.
  const char* files[] = {"/usr/share/fonts/opentype/ipafont-gothic/ipag.ttf",
                         "/usr/share/fonts/truetype/fonts-japanese-gothic.ttf"};
  for (const char* file : files) {
    const int id = QFontDatabase::addApplicationFont(QString::fromUtf8(file));
    // addApplicationFont returns -1 for a file that is missing or is no font, so the loop moves on
    // to the next path.
    if (id < 0) continue;
    const QStringList families = QFontDatabase::applicationFontFamilies(id);
    if (families.isEmpty()) continue;
    QFont font(families.first());
    // A size in pixels, unlike one in points, does not depend on the screen's resolution, so the
    // text keeps its height in the picture.
    font.setPixelSize(14);
    app.setFont(font);
    return true;
  }
  return false;
}

// Label and Value are UTF-8 text. Value goes through SetValue after Type is set, so it must be in
// a form that edit type accepts.
struct TSample {
  const char* Label;
  app::TEditType Type;
  const char* Value;
};

constexpr TSample SAMPLES[] = {
    {"Strin 名称", app::TEditType::Strin, "みつばち会計　ＮＰＯ法人"},
    {"Numin 金額", app::TEditType::Numin, "1234567.5"},
    {"Numin 負の金額", app::TEditType::Numin, "-98765"},
    {"NuminNo 番号", app::TEditType::NuminNo, "123"},
    {"Dayin 日付", app::TEditType::Dayin, "2024/4/1"},
    {"DayinWa 和暦", app::TEditType::DayinWa, "R6.4.1"},
    {"DayinWa 平成元年", app::TEditType::DayinWa, "1989/1/7"},
    {"DayinBi 和暦(長)", app::TEditType::DayinBi, "令和6年4月1日"},
    {"StrinNo 番号", app::TEditType::StrinNo, "123"},
    {"Codein コード", app::TEditType::Codein, "12"},
    {"Timein 時刻", app::TEditType::Timein, "1230"},
    {"TimeinH 時間", app::TEditType::TimeinH, "0930"},
};

// A few journal lines: date, account, description and a signed amount.
void FillJournal(fw::testing::TMemoryDataSet& lines) {
  lines.FieldDefs().Add("hizuke", fw::TFieldType::ftString, 10);
  lines.FieldDefs().Add("kamoku", fw::TFieldType::ftString, 20);
  lines.FieldDefs().Add("tekiyou", fw::TFieldType::ftString, 40);
  lines.FieldDefs().Add("kingaku", fw::TFieldType::ftInteger);
  // The hook is set before Open because the field is looked up by name once the dataset is open.
  // The cast is unchecked and relies on "kingaku" being defined as a number above. The format has
  // sections for positive, negative and zero amounts: -3480 reads △3,480.
  lines.AfterOpen = [](fw::TDataSet& d) {
    static_cast<fw::TNumericField*>(d.FieldByName("kingaku"))->SetDisplayFormat("#,0;△#,0;#,0");
  };
  lines.Open();
  const struct {
    const char* Date;
    const char* Account;
    const char* Text;
    int Amount;
  } rows[] = {{"2024/04/01", "現金", "会費収入　４月分", 120000},
              {"2024/04/05", "普通預金", "寄付金　○○様", 50000},
              {"2024/04/10", "消耗品費", "事務用品", -3480},
              {"2024/04/25", "給料手当", "４月分給与", -210000}};
  // Each line is a full Append, set, Post cycle, so a line is stored before the next one starts.
  for (const auto& r : rows) {
    lines.Append();
    lines.FieldByName("hizuke")->SetAsString(r.Date);
    lines.FieldByName("kamoku")->SetAsString(r.Account);
    lines.FieldByName("tekiyou")->SetAsString(r.Text);
    lines.FieldByName("kingaku")->SetAsInteger(r.Amount);
    lines.Post();
  }
  // The last Post leaves the cursor at the end; going back to the first line makes the grid start
  // from the top.
  lines.First();
}

// The journal table "denpyou1" of a data folder, created through the table
// component and filled with a slip of three lines and one of two, shown in
// the order of the date index.
void FillEngineJournal(korval::TKORVALTable& table) {
  // The caller must have set the session, database and table names already, since CreateTable and
  // Open below work on the table they point to.
  korval::TKORVALFieldDefs& fields = table.TableFieldDefs();
  fields.Add("SNo", fw::TFieldType::ftInteger);
  fields.Add("Sub_No", fw::TFieldType::ftInteger);
  fields.Add("hizuke", fw::TFieldType::ftDate);
  fields.Add("Lcode", fw::TFieldType::ftString, 5);
  fields.Add("Lkingaku", fw::TFieldType::ftCurrency);
  fields.Add("tekiyou1", fw::TFieldType::ftString, 40);
  // The unnamed primary index makes slip number plus line number the unique key, so the rows below
  // must not repeat a pair: (1,1), (1,2), (1,3), (2,1), (2,2).
  table.IndexDefs().Add("", "SNo;Sub_No", fw::ixPrimary | fw::ixUnique);
  // SNo and Sub_No follow the date in the key so that lines of one day keep their slip order: the
  // three lines of day 3 come out as 1, 2, 3.
  table.IndexDefs().Add("hizuke", "hizuke;SNo;Sub_No", 0);
  table.CreateTable();
  table.SetIndexName("hizuke");
  table.Open();
  static_cast<fw::TNumericField*>(table.FieldByName("Lkingaku"))->SetDisplayFormat("#,0;△#,0;#,0");
  const struct {
    int SNo, SubNo, Day;
    const char* Code;
    int Amount;
    const char* Text;
  } lines[] = {{1, 1, 3, "111", 30000, "会費収入　５月分"},
               {1, 2, 3, "411", -30000, "正会員　３名"},
               {1, 3, 3, "111", 1500, "振込手数料　戻し"},
               {2, 1, 12, "731", -4280, "コピー用紙・トナー"},
               {2, 2, 12, "111", 4280, "小口現金より"}};
  for (const auto& l : lines) {
    table.Append();
    table.FieldByName("SNo")->SetAsInteger(l.SNo);
    table.FieldByName("Sub_No")->SetAsInteger(l.SubNo);
    // Rows carry only the day; year and month are fixed, so Day 12 becomes 2024-05-12.
    table.FieldByName("hizuke")->SetAsDateTime(rtl::EncodeDate(2024, 5, uint16_t(l.Day)));
    table.FieldByName("Lcode")->SetAsString(l.Code);
    table.FieldByName("Lkingaku")->SetAsInteger(l.Amount);
    table.FieldByName("tekiyou1")->SetAsString(l.Text);
    table.Post();
  }
  table.First();
}

}  // namespace

int main(int argc, char** argv) {
  // This has to come before the QApplication, which picks its platform plugin when constructed. A
  // value already set in the environment is kept, so the demo can also run on a real display.
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication application(argc, argv);
  // The font needs the QApplication to exist, and it is set before the widgets are built so that
  // they all start with it.
  if (!UseIpaGothic(application)) {
    std::fprintf(stderr, "controls_demo: the IPA Gothic font is not installed\n");
    return 1;
  }
  const std::string output = argc > 1 ? argv[1] : CONTROLS_DEMO_OUTPUT;

  // Widgets created with &form as parent belong to the form, which deletes them when main returns;
  // nothing here deletes them by hand.
  QWidget form;
  form.setWindowTitle(QString::fromUtf8("コントロール一覧"));
  auto* layout = new QVBoxLayout(&form);
  auto* fields = new QFormLayout;
  layout->addLayout(fields);
  for (const TSample& sample : SAMPLES) {
    auto* edit = new app::TLibEdit(&form);
    // The type comes first, so that SetValue handles the text as a value of that type.
    edit->SetEditType(sample.Type);
    edit->SetValue(sample.Value);
    edit->setMinimumWidth(260);
    fields->addRow(QString::fromUtf8(sample.Label), edit);
  }
  auto* focused = new app::TLibEdit(&form);
  focused->SetEnterColor(QColor(255, 255, 200));
  fields->addRow(QString::fromUtf8("入力中"), focused);
  auto* disabled = new app::TLibEdit(&form);
  disabled->SetEditType(app::TEditType::Numin);
  disabled->SetValue("500000");
  disabled->setEnabled(false);
  fields->addRow(QString::fromUtf8("使用不可"), disabled);
  fw::testing::TMemoryDataSet lines;
  FillJournal(lines);
  fw::TDataSource source;
  source.SetDataSet(&lines);
  auto* grid = new app::TLibXGrid(&form);
  // The first argument of each column must match a field name defined in FillJournal; the second
  // is the heading and the third the width.
  grid->SetColumns({fw::TGridColumn("hizuke", "日付", 90), fw::TGridColumn("kamoku", "科目", 80),
                    fw::TGridColumn("tekiyou", "摘要", 150),
                    fw::TGridColumn("kingaku", "金額", 90)});
  grid->SetDataSource(&source);
  grid->setMinimumHeight(150);
  layout->addWidget(grid);

  // The same kind of grid over an engine table in a folder of its own.
  QTemporaryDir folder;
  // Declared after the temporary folder, the owner and the journal table are destroyed before it,
  // so the folder is removed only once they are gone.
  fw::TComponent owner;
  auto* session = fw::TComponent::Create<korval::TKORVALSession>(owner);
  // The names tie the components together: "Demo" here must match the session name of the database
  // and the table, and "AAA" below must match in those two.
  session->SetSessionName("Demo");
  // path() has no trailing slash, so one is added here and for the database directory, which is
  // the same folder.
  session->SetPrivateDir(folder.path().toStdString() + "/");
  auto* database = fw::TComponent::Create<korval::TKORVALDatabase>(owner);
  database->SetSessionName("Demo");
  database->SetDatabaseName("AAA");
  database->SetDirectory(folder.path().toStdString() + "/");
  korval::TKORVALTable journal;
  journal.SetSessionName("Demo");
  journal.SetDatabaseName("AAA");
  journal.SetTableName("denpyou1");
  FillEngineJournal(journal);
  fw::TDataSource journalSource;
  journalSource.SetDataSet(&journal);
  layout->addWidget(new QLabel(QString::fromUtf8("エンジンの表 denpyou1（日付順）"), &form));
  auto* engineGrid = new app::TLibXGrid(&form);
  engineGrid->SetColumns({fw::TGridColumn("hizuke", "日付", 90), fw::TGridColumn("SNo", "伝票", 40),
                          fw::TGridColumn("Sub_No", "行", 30), fw::TGridColumn("Lcode", "科目", 45),
                          fw::TGridColumn("tekiyou1", "摘要", 140),
                          fw::TGridColumn("Lkingaku", "金額", 80)});
  engineGrid->SetDataSource(&journalSource);
  engineGrid->setMinimumHeight(150);
  layout->addWidget(engineGrid);

  auto* button = new app::TLibBtBtn(QString::fromUtf8("登録"), &form);
  layout->addWidget(button);

  // The height is taken from the size hint only now, when every row, grid and button is in the
  // layout.
  form.resize(500, form.sizeHint().height());
  form.show();
  // The window must be active for the edit to get real keyboard focus, so this precedes setFocus.
  form.activateWindow();
  focused->setFocus();
  focused->setText(QString::fromUtf8("摘要を入力"));
  // Position 2 puts the caret after 摘要, before を.
  focused->setCursorPosition(2);
  // There is no exec(), so this one pass delivers the pending show, layout and focus events before
  // the form is grabbed.
  QApplication::processEvents();

  // grab() paints the form and its children into a pixmap. save() takes the image format from the
  // file suffix and returns false if it cannot write, for example when the folder does not exist.
  if (!form.grab().save(QString::fromStdString(output))) {
    std::fprintf(stderr, "controls_demo: cannot write %s\n", output.c_str());
    return 1;
  }
  // The path goes to stdout and errors to stderr, so a script can read the result directly.
  std::printf("%s\n", output.c_str());
  return 0;
}
