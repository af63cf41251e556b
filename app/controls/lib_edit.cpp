/*
 * Joins a QLineEdit to a model that holds the text, the caret and the input rules. Edits made by
 * Qt reach the model through the text signals, and changes made by the model come back through
 * ShowModelText; FSyncing marks the second way so that it is not fed back. A key goes to the model
 * first and to QLineEdit only if the model lets it pass. With the focus Qt paints the plain text;
 * without it the edit paints FShown, the formatted text, itself.
 */
#include "app/controls/lib_edit.h"

#include <QApplication>
#include <QClipboard>
#include <QFocusEvent>
#include <QKeyEvent>
#include <QPainter>
#include <QStyle>
#include <QStyleOptionFrame>
#include <QValidator>
#include <QWheelEvent>
#include <utility>

#include "app/controls/lib_text_utils.h"
#include "platform/rtl/cp932.h"
#include "platform/rtl/exceptions.h"
#include "platform/ui/ui_services.h"

namespace app {

namespace {

QString ToQ(const std::string& text) {
  return QString::fromUtf8(text.data(), qsizetype(text.size()));
}

// Line-edit positions count UTF-16 units; the model counts characters.
int CharIndex(const QString& text, int utf16Index) {
  // A character outside the basic plane takes two units: in "𠮷a" the unit position 3 is character
  // 2.
  return static_cast<int>(text.left(utf16Index).toUcs4().size());
}
int Utf16Index(const QString& text, int charIndex) {
  int index = 0;
  // An index beyond the text stops at its end.
  for (int i = 0; i < charIndex && index < text.size(); ++i) {
    index += text.at(index).isHighSurrogate() && index + 1 < text.size() ? 2 : 1;
  }
  return index;
}

Qt::Alignment QtAlignment(TAlignment value) {
  switch (value) {
    case TAlignment::taRightJustify:
      return Qt::AlignRight | Qt::AlignVCenter;
    case TAlignment::taCenter:
      return Qt::AlignHCenter | Qt::AlignVCenter;
    case TAlignment::taLeftJustify:
      break;
  }
  return Qt::AlignLeft | Qt::AlignVCenter;
}

TEditKey EditKeyOf(int key) {
  switch (key) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
      return TEditKey::Enter;
    case Qt::Key_Home:
      return TEditKey::Home;
    case Qt::Key_Left:
      return TEditKey::Left;
    case Qt::Key_Right:
      return TEditKey::Right;
    case Qt::Key_Up:
      return TEditKey::Up;
    case Qt::Key_Down:
      return TEditKey::Down;
    case Qt::Key_Insert:
      return TEditKey::Insert;
    case Qt::Key_Delete:
      return TEditKey::Delete;
    default:
      return TEditKey::Other;
  }
}

// The character a key types, as the model's key filter sees it: the
// control characters of Backspace, Enter, Esc, paste and cut, else the
// first character of the key's text (0: none).
char32_t TypedChar(QKeyEvent* event) {
  // Paste and cut are asked first, because their key code is that of a plain letter.
  if (event->matches(QKeySequence::Paste)) return 22;
  if (event->matches(QKeySequence::Cut)) return 24;
  switch (event->key()) {
    case Qt::Key_Backspace:
      return 8;
    case Qt::Key_Return:
    case Qt::Key_Enter:
      return 13;
    case Qt::Key_Escape:
      return 27;
    default:
      break;
  }
  // Other shortcuts type nothing, so they pass the model's filter and reach QLineEdit.
  if (event->modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier)) return 0;
  const QList<uint> chars = event->text().toUcs4();
  return chars.isEmpty() ? 0 : char32_t(chars.first());
}

// Text that CP932 cannot hold never enters, however it comes (typed keys
// are refused by the model before; this catches the context menu's paste
// and dropped text), with the beep of a refused key.
class TCp932Validator final : public QValidator {
public:
  using QValidator::QValidator;
  State validate(QString& input, int&) const override {
    std::string bytes;
    // The converted bytes are not used; what counts is whether the conversion succeeds.
    if (rtl::TryUtf8ToCp932(input.toStdString(), bytes)) return Acceptable;
    fw::MessageSink().Beep();
    return Invalid;
  }
};

}  // namespace

TLibEdit::TLibEdit(QWidget* parent) : QLineEdit(parent), FNavigation(this) {
  FColor = palette().color(QPalette::Base);
  // Until another colour is set, entering the edit does not change its look.
  FEnterColor = FColor;
  FModel.OnTextSet = [this] { ShowModelText(); };
  setValidator(new TCp932Validator(this));
  connect(this, &QLineEdit::textChanged, this, [this](const QString& text) {
    // The text came from the model, so it must not be sent back.
    if (FSyncing) return;
    FModel.SetText(text.toStdString());
    if (!hasFocus()) RefreshShown();
  });
  // textEdited comes before textChanged: the model takes the text here.
  connect(this, &QLineEdit::textEdited, this, [this](const QString& text) {
    FModel.SetText(text.toStdString());
    // The model needs both the new text and the new caret before it is asked whether to move on.
    SyncCaret();
    if (FModel.Changed()) FNavigation.Move(TFocusMove::Next);
  });
  ApplyModelState();
}

// The callback holds `this`; it is cleared so that the model cannot call into a widget being
// destroyed.
TLibEdit::~TLibEdit() { FModel.OnTextSet = nullptr; }

void TLibEdit::ApplyModelState() {
  // Setting the length puts the text back and drops the selection: only
  // when it changes.
  const int length = FModel.MaxLength() > 0 ? FModel.MaxLength() : 32767;
  if (maxLength() != length) QLineEdit::setMaxLength(length);
  QLineEdit::setAlignment(QtAlignment(FModel.Alignment()));
  setAttribute(Qt::WA_InputMethodEnabled, FModel.ImeMode() != TImeMode::imClose);
  if (!hasFocus()) RefreshShown();
  update();
}

// Like the other setters that end in ApplyModelState, this changes the model first and then reads
// length, alignment and input method back from it, not from the argument.
void TLibEdit::SetEditType(TEditType type) {
  FModel.SetEditType(type);
  ApplyModelState();
}

void TLibEdit::SetUsingText(std::string picture) {
  FModel.SetUsingText(std::move(picture));
  ApplyModelState();
}

void TLibEdit::SetMaxLength(int value) {
  FModel.SetMaxLength(value);
  ApplyModelState();
}

void TLibEdit::SetReadOnly(bool value) {
  // Both sides must know: the model judges the keys, and QLineEdit also edits by mouse and menu.
  FModel.SetReadOnly(value);
  QLineEdit::setReadOnly(value);
}

void TLibEdit::SetAlignment(TAlignment value) {
  FModel.SetAlignment(value);
  ApplyModelState();
}

void TLibEdit::SetImeMode(TImeMode value) {
  FModel.SetImeMode(value);
  ApplyModelState();
}

// While the edit has the focus its palette keeps the present colour; focusOutEvent brings in the
// new one.
void TLibEdit::SetColor(const QColor& color) {
  FColor = color;
  update();
}

// The model gets the text through the textChanged handler. setText does not emit textEdited, so
// the focus does not move on.
void TLibEdit::SetValue(const std::string& text) { setText(ToQ(text)); }

void TLibEdit::SyncCaret() {
  const QString current = text();
  if (hasSelectedText()) {
    const int start = selectionStart();
    // The length is the difference of two converted positions, since the selection's size is in
    // UTF-16 units too.
    FModel.SetCaret(
        CharIndex(current, start),
        CharIndex(current, start + int(selectedText().size())) - CharIndex(current, start));
  } else {
    FModel.SetCaret(CharIndex(current, cursorPosition()));
  }
}

void TLibEdit::ShowModelText() {
  // The old value is put back, not false: RefreshShown may be the caller further up, and its guard
  // must outlast this call.
  const bool syncing = std::exchange(FSyncing, true);
  const QString shown = ToQ(FModel.Text());
  // setText drops the selection and the undo history and puts the cursor at the end, so equal text
  // is left alone and the caret is set afterwards.
  if (shown != text()) setText(shown);
  setCursorPosition(Utf16Index(shown, FModel.Caret()));
  FSyncing = syncing;
  if (!hasFocus()) RefreshShown();
}

void TLibEdit::RefreshShown() {
  if (FSyncing) return;
  FSyncing = true;
  // The guard is up because DisplayText can change the model's text and so call ShowModelText,
  // which would come back here.
  FShown = FModel.DisplayText();
  FSyncing = false;
  // Formatting may have put a limit in place of the text.
  const QString current = ToQ(FModel.Text());
  if (current != text()) {
    FSyncing = true;
    setText(current);
    FSyncing = false;
  }
  update();
}

// True means the key is used up and must not reach the typing filter or QLineEdit.
bool TLibEdit::HandleNavigationKey(QKeyEvent* event) {
  const TEditKey key = EditKeyOf(event->key());
  if (key == TEditKey::Other) return false;
  if (key == TEditKey::Enter || key == TEditKey::Up || key == TEditKey::Down) {
    FNavigation.Record(key);
  }
  const bool shift = (event->modifiers() & Qt::ShiftModifier) != 0;
  const TKeyDownResult result = FModel.KeyDown(key, shift);
  // The text is brought up to date before the focus moves, so leaving the edit works on what the
  // model decided.
  if (result.TextChanged) ShowModelText();
  if (result.Discard) {
    event->accept();  // Enter never reaches a dialog's default button
    FNavigation.Move(result.Move);
    return true;
  }
  if (key == TEditKey::Insert) update();
  return false;
}

void TLibEdit::keyPressEvent(QKeyEvent* event) {
  // The mouse may have moved the caret since the last key, and the model judges the key by its
  // caret.
  SyncCaret();
  if (HandleNavigationKey(event)) return;
  const char32_t ch = TypedChar(event);
  if (ch != 0) {
    // The whole clipboard text is checked here, since KeyPress sees just the one control
    // character.
    if (ch == 22 && !FModel.PasteAllowed(QApplication::clipboard()->text().toStdString())) {
      event->accept();
      return;
    }
    const TKeyPressResult result = FModel.KeyPress(ch);
    // This comes before the test of Accept, because a refused key may still have changed the
    // model's text.
    if (result.TextChanged) ShowModelText();
    if (!result.Accept) {
      event->accept();
      return;
    }
  }
  QLineEdit::keyPressEvent(event);
  // QLineEdit has now moved its caret or changed the selection; the repaint then draws the block
  // caret at the new place.
  SyncCaret();
  update();
}

void TLibEdit::focusInEvent(QFocusEvent* event) {
  FNavigation.Entered();
  SyncCaret();
  FModel.Enter();
  QLineEdit::focusInEvent(event);
  // QLineEdit may select the text when it gets the focus, so the model's wishes are applied after
  // the base call and the caret is read once more.
  if (!FModel.AutoSelect()) deselect();
  if (FModel.EnteringCursorTop()) setCursorPosition(0);
  SyncCaret();
  QPalette colors = palette();
  colors.setColor(QPalette::Base, FEnterColor);
  setPalette(colors);
  ApplyModelState();
}

void TLibEdit::focusOutEvent(QFocusEvent* event) {
  QLineEdit::focusOutEvent(event);
  QPalette colors = palette();
  colors.setColor(QPalette::Base, FColor);
  setPalette(colors);
  try {
    FModel.Exit();
  } catch (const rtl::Exception& error) {
    // The record cannot take the value: the user stays here to correct it.
    ApplyModelState();
    // The call is queued because the focus change is still under way here, and it is queued before
    // the message, which may run an event loop of its own. The QPointer turns null if the edit is
    // destroyed first.
    QPointer<TLibEdit> self(this);
    QMetaObject::invokeMethod(
        this,
        [self] {
          if (self) self->setFocus(Qt::OtherFocusReason);
        },
        Qt::QueuedConnection);
    fw::MessageSink().Show(error.Message(), "", fw::TMsgKind::Error, {fw::TMsgButton::Ok});
    // Left() is skipped: for the navigation the user has not left this edit.
    return;
  }
  ApplyModelState();
  FNavigation.Left();
}

void TLibEdit::wheelEvent(QWheelEvent* event) {
  if (FNavigation.Wheel(event->angleDelta().y())) {
    event->accept();
    return;
  }
  QLineEdit::wheelEvent(event);
}

void TLibEdit::paintEvent(QPaintEvent* event) {
  // QLineEdit can draw just its own text, and FShown may differ from it.
  if (!hasFocus()) {
    PaintUnfocused();
    return;
  }
  QLineEdit::paintEvent(event);
  PaintBlockCaret();
}

void TLibEdit::PaintUnfocused() {
  QPainter painter(this);
  QStyleOptionFrame option;
  initStyleOption(&option);
  style()->drawPrimitive(QStyle::PE_PanelLineEdit, &option, &painter, this);
  const QRect inside = style()->subElementRect(QStyle::SE_LineEditContents, &option, this);
  const bool enabled = isEnabled();
  const QColor background =
      enabled ? FColor : palette().color(QPalette::Disabled, QPalette::Window);
  const QColor foreground = enabled ? palette().color(QPalette::Active, QPalette::Text)
                                    : palette().color(QPalette::Active, QPalette::WindowText);
  painter.fillRect(inside, background);
  QString shown = ToQ(FShown);
  if (echoMode() == QLineEdit::Password || echoMode() == QLineEdit::PasswordEchoOnEdit) {
    // One mask sign stands for one character, not for one UTF-16 unit.
    shown =
        QString(shown.toUcs4().size(),
                QChar(style()->styleHint(QStyle::SH_LineEdit_PasswordCharacter, &option, this)));
  } else if (echoMode() == QLineEdit::NoEcho) {
    shown.clear();
  }
  const QRect textArea = inside.adjusted(2, 0, -3, 0);  // one pixel inside the right margin
  painter.setPen(foreground);
  painter.setFont(font());
  painter.drawText(textArea, int(QtAlignment(FModel.Alignment())), shown);
}

void TLibEdit::PaintBlockCaret() {
  const char32_t under = FModel.BlockCaretChar();
  if (under == 0) return;
  QPainter painter(this);
  const QRect thin = cursorRect();
  const int width = fontMetrics().horizontalAdvance(QString::fromUcs4(&under, 1));
  // cursorRect is wider than the caret line, so the block starts at its centre and is as wide as
  // the character it covers.
  const QRect block(thin.center().x(), thin.top(), width, thin.height());
  // XOR with white inverts the pixels, black to white and back, so the covered character stays
  // readable.
  painter.setCompositionMode(QPainter::RasterOp_SourceXorDestination);
  painter.fillRect(block, Qt::white);
}

}  // namespace app
