/*
 * Makes the controls a layout names, applies their stored properties and gives them their keyboard
 * and mouse behaviour. createControl() finds a factory by class name; applyProperty() then offers
 * each property to the control's own ApplyProperty(), to connectEvent() for names beginning with
 * On, and last to the properties widgets share, and throws when none takes it. Properties take
 * effect one by one as they arrive, so for some controls their order matters.
 */
#include "Controls.h"

#include "Application.h"
#include "Error.h"
#include "Form.h"
#include "ImageControl.h"
#include "PictureDialog.h"

#include <QFontDatabase>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QScrollBar>

namespace {

// The built-in kinds go in when the table is found empty, at the first call. registerControlKind()
// also comes through here, so they are in place before its own entry is inserted, and a
// registration under a built-in name replaces that kind instead of being overwritten later.
QHash<QString, ControlFactory>& controlKinds() {
    static QHash<QString, ControlFactory> kinds;
    if (kinds.isEmpty()) {
        kinds.insert(QStringLiteral("TButton"),
                     [](TForm&, QWidget* parent) { return new TButton(parent); });
        kinds.insert(QStringLiteral("TLabel"),
                     [](TForm&, QWidget* parent) { return new TLabel(parent); });
        kinds.insert(QStringLiteral("TTrackBar"),
                     [](TForm&, QWidget* parent) { return new TTrackBar(parent); });
        kinds.insert(QStringLiteral("TGroupBox"),
                     [](TForm&, QWidget* parent) { return new TGroupBox(parent); });
        kinds.insert(QStringLiteral("TMemo"),
                     [](TForm&, QWidget* parent) { return new TMemo(parent); });
        // A timer has no place in a window, so it takes the form as its QObject parent and is
        // deleted with it.
        kinds.insert(QStringLiteral("TTimer"),
                     [](TForm& form, QWidget*) { return new TTimer(&form); });
        kinds.insert(QStringLiteral("TImage"),
                     [](TForm&, QWidget* parent) { return new TImage(parent); });
        kinds.insert(QStringLiteral("TOpenPictureDialog"), [](TForm& form, QWidget*) {
            return new TPictureDialog(TPictureDialog::Open, &form);
        });
        kinds.insert(QStringLiteral("TSavePictureDialog"), [](TForm& form, QWidget*) {
            return new TPictureDialog(TPictureDialog::Save, &form);
        });
    }
    return kinds;
}

// Null for a null pointer and for an object that is no widget, such as a timer. The type check
// makes the static_cast valid.
QWidget* asWidget(QObject* o) {
    return o && o->isWidgetType() ? static_cast<QWidget*>(o) : nullptr;
}

// Connects an event of target to the form's handler of that name, which is looked up once, here.
// The form is the context of each connection, so none outlives it. The closure holds target as a
// bare pointer, which is sound because it is target's own signal that runs it.
void connectEvent(TForm& form, QObject* target, const QString& event, const QString& handlerName) {
    TForm::Handler handler = form.HandlerNamed(handlerName);
    if (!handler) throw Error::missingHandler(handlerName);
    // The guarded handler accepts whatever arguments come, so this one closure fits clicked(bool),
    // valueChanged(int) and timeout() alike.
    auto run = guarded([handler, target] { handler(target); });
    if (event == QLatin1String("OnClick")) {
        if (auto* b = qobject_cast<QAbstractButton*>(target))
            QObject::connect(b, &QAbstractButton::clicked, &form, run);
        else if (auto* l = qobject_cast<TLabel*>(target))
            QObject::connect(l, &TLabel::clicked, &form, run);
        else
            throw Error::notClickable();
    } else if (event == QLatin1String("OnChange")) {
        auto* s = qobject_cast<QAbstractSlider*>(target);
        if (!s) throw Error::withoutChanges();
        QObject::connect(s, &QAbstractSlider::valueChanged, &form, run);
    } else if (event == QLatin1String("OnTimer")) {
        auto* t = qobject_cast<QTimer*>(target);
        if (!t) throw Error::notATimer();
        QObject::connect(t, &QTimer::timeout, &form, run);
    } else if (event == QLatin1String("OnCreate") && target == &form) {
        // No signal is connected; the form is only given the name. OnCreate on another target
        // falls through to the error below.
        form.SetCreateHandler(handlerName);
    } else {
        throw Error::unknownEvent(event);
    }
}

// Starts from the font the widget has now, so each part keeps what earlier parts set. A Height of
// -11 gives 11 pixels; 0 gives 1, since QFont refuses a pixel size of 0.
void applyFont(QWidget* w, const QString& part, const LayoutValue& value, const QString& name) {
    QFont f = w->font();
    if (part == QLatin1String("Name")) {
        f.setFamily(layoutFontFamily(value.toString(name)));
    } else if (part == QLatin1String("Height")) {
        // A negative height is the character height in pixels at 96 dpi.
        f.setPixelSize(qMax(1, qAbs(value.toInt(name))));
    } else if (part == QLatin1String("Style")) {
        // The set replaces the whole style: one holding only fsBold also turns italic, underline
        // and strike-out off.
        f.setBold(value.set.contains(QLatin1String("fsBold")));
        f.setItalic(value.set.contains(QLatin1String("fsItalic")));
        f.setUnderline(value.set.contains(QLatin1String("fsUnderline")));
        f.setStrikeOut(value.set.contains(QLatin1String("fsStrikeOut")));
    } else if (part == QLatin1String("Color")) {
        // Widgets draw their text in different palette roles: labels in WindowText, edit fields in
        // Text, buttons in ButtonText. Setting all three lets one property serve them all. The
        // font itself is unchanged, hence the return before setFont().
        QPalette p = w->palette();
        const QColor c = layoutColor(value.toIdentifier(name));
        p.setColor(QPalette::WindowText, c);
        p.setColor(QPalette::Text, c);
        p.setColor(QPalette::ButtonText, c);
        w->setPalette(p);
        return;
    } else if (part == QLatin1String("Charset")) {
        // Taken without effect, so that a layout that stores a charset still loads.
        return;
    } else {
        throw Error::unknownFontProperty(name);
    }
    w->setFont(f);
}

// Without autoFillBackground a plain child widget would go on showing its parent's background,
// whatever its palette says.
void setBackground(QWidget* w, const QColor& c) {
    QPalette p = w->palette();
    p.setColor(QPalette::Window, c);
    w->setPalette(p);
    w->setAutoFillBackground(true);
}

} // namespace

// An entry of the same name is replaced; controls already made are not touched.
void registerControlKind(const QString& className, ControlFactory factory) {
    controlKinds().insert(className, std::move(factory));
}

QObject* createControl(const QString& className, TForm& form, QWidget* parent) {
    // An unknown name gives an empty function, which tests false below.
    const ControlFactory factory = controlKinds().value(className);
    if (!factory) throw Error::unknownClass(className);
    return factory(form, parent);
}

// Names match exactly, case included, and one outside the table throws instead of falling back to
// a default colour.
QColor layoutColor(const QString& name) {
    static const QHash<QString, QColor> colors = {
        {QStringLiteral("clBtnFace"), QColor(240, 240, 240)},
        {QStringLiteral("clWindow"), QColor(255, 255, 255)},
        {QStringLiteral("clWindowText"), QColor(0, 0, 0)},
        {QStringLiteral("clRed"), QColor(255, 0, 0)},
        {QStringLiteral("clWhite"), QColor(255, 255, 255)},
        {QStringLiteral("clBlack"), QColor(0, 0, 0)},
    };
    const auto it = colors.find(name);
    if (it == colors.end()) throw Error::unknownColour(name);
    return *it;
}

QString layoutFontFamily(const QString& storedName) {
    // The layouts were drawn with a small Windows sans-serif; the closest
    // here is a metric-compatible Arial clone, else any sans-serif.
    if (storedName != QLatin1String("MS Sans Serif")) return storedName;
    // Worked out once, when the first such font is met, and kept for the rest of the run. The
    // candidates are tried in order, so Arimo is used only where Liberation Sans is missing.
    // QFontDatabase needs the QGuiApplication to exist by then.
    static const QString family = [] {
        const QStringList installed = QFontDatabase::families();
        for (const char* candidate : {"Liberation Sans", "Arimo", "DejaVu Sans"})
            if (installed.contains(QLatin1String(candidate))) return QString::fromLatin1(candidate);
        return QStringLiteral("Sans Serif");
    }();
    return family;
}

// Offers the property to the control itself first, so a class can give a shared name its own
// meaning, as TLabel does with Caption. Left, Top, Width and Height each keep the other coordinate
// or dimension, so they may come in any order. Visible and TabOrder are only recorded as dynamic
// properties: a control stored as hidden is not hidden here.
void applyProperty(TForm& form, QObject* target, const QString& name, const LayoutValue& value) {
    if (auto* own = dynamic_cast<LayoutControl*>(target))
        if (own->ApplyProperty(name, value, form)) return;
    if (name.startsWith(QLatin1String("On"))) {
        connectEvent(form, target, name, value.toIdentifier(name));
        return;
    }
    QWidget* w = asWidget(target);
    // A timer gets this far with a name that is neither its own nor an event.
    if (!w) throw Error::unknownProperty(name, target->objectName());
    if (name == QLatin1String("Left"))
        w->move(value.toInt(name), w->y());
    else if (name == QLatin1String("Top"))
        w->move(w->x(), value.toInt(name));
    else if (name == QLatin1String("Width"))
        w->resize(value.toInt(name), w->height());
    else if (name == QLatin1String("Height"))
        w->resize(w->width(), value.toInt(name));
    else if (name == QLatin1String("Caption")) {
        // Labels do not reach this: TLabel::ApplyProperty() has taken their caption already.
        if (auto* b = qobject_cast<QAbstractButton*>(w))
            b->setText(value.toString(name));
        else if (auto* g = qobject_cast<QGroupBox*>(w))
            g->setTitle(value.toString(name));
        else
            throw Error::withoutCaption();
    } else if (name == QLatin1String("Visible"))
        w->setProperty("storedVisible", value.toBool(name));
    else if (name == QLatin1String("Enabled"))
        w->setEnabled(value.toBool(name));
    else if (name == QLatin1String("TabOrder"))
        w->setProperty("tabOrder", value.toInt(name));
    else if (name == QLatin1String("Color"))
        setBackground(w, layoutColor(value.toIdentifier(name)));
    else if (name.startsWith(QLatin1String("Font.")))
        applyFont(w, name.mid(5), value, name);
    else if (name == QLatin1String("ParentFont") || name == QLatin1String("ParentColor"))
        ; // fonts and colours are inherited unless a control sets its own
    else
        throw Error::unknownProperty(name, w->objectName());
}

// Qt makes push buttons in a QDialog auto-default, which would let Enter press one from elsewhere
// in the window.
TButton::TButton(QWidget* parent) : QPushButton(parent) {
    setAutoDefault(false);
    setDefault(false);
}

void TButton::keyPressEvent(QKeyEvent* event) {
    // Enter on the number pad carries KeypadModifier; without the mask it would count as a
    // modified key and not click.
    const Qt::KeyboardModifiers modifiers = event->modifiers() & ~Qt::KeypadModifier;
    if ((event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) &&
        modifiers == Qt::NoModifier) {
        // A held key clicks once. Its repeats are still swallowed by the return, so they reach
        // neither QPushButton nor the parent.
        if (!event->isAutoRepeat()) click();
        return;
    }
    QPushButton::keyPressEvent(event);
}

// Plain text shows a caption such as "<b>" as written, where QLabel's default would guess at rich
// text. QLabel also centres text vertically by default, hence the explicit top alignment.
TLabel::TLabel(QWidget* parent) : QLabel(parent) {
    setFocusPolicy(Qt::NoFocus);
    setTextFormat(Qt::PlainText);
    setAlignment(Qt::AlignLeft | Qt::AlignTop);
}

// With autoSize_ off the label keeps its size, and a longer caption is cut off at its edge.
void TLabel::SetCaption(const QString& caption) {
    setText(caption);
    if (autoSize_) resize(sizeHint());
}

bool TLabel::ApplyProperty(const QString& name, const LayoutValue& value, TForm&) {
    if (name == QLatin1String("Caption")) {
        SetCaption(value.toString(name));
        return true;
    }
    if (name == QLatin1String("AutoSize")) {
        // The label is not resized here; the flag counts from the next change of caption or font.
        autoSize_ = value.toBool(name);
        return true;
    }
    return false;
}

// A press of another button clears pressed_, so pressing right while left is held cancels the
// click. Accepting the event keeps it from going on to the parent.
void TLabel::mousePressEvent(QMouseEvent* event) {
    pressed_ = event->button() == Qt::LeftButton;
    event->accept();
}

void TLabel::mouseReleaseEvent(QMouseEvent* event) {
    // A click needs both press and release of the left button, the release inside the label;
    // dragging off before letting go cancels it.
    const bool click = pressed_ && event->button() == Qt::LeftButton &&
                       rect().contains(event->position().toPoint());
    pressed_ = false;
    event->accept();
    // The signal comes last, with pressed_ already reset: a handler may open a modal box, and
    // nothing here touches the label afterwards.
    if (click) emit clicked();
}

// QLabel handles the change first, so that sizeHint() measures the text in the new font.
void TLabel::changeEvent(QEvent* event) {
    QLabel::changeEvent(event);
    if (autoSize_ && event->type() == QEvent::FontChange) resize(sizeHint());
}

// Focus comes by click as well as by Tab, so the arrow keys work on a bar just clicked.
TTrackBar::TTrackBar(QWidget* parent) : QSlider(Qt::Horizontal, parent) {
    setFocusPolicy(Qt::StrongFocus);
}

// Each value is applied at once, and QSlider clamps Position to the range it has at that moment.
// With the initial range of 0 to 99, a Position of 150 arriving before a Max of 200 ends up as 99,
// so Min and Max must come first. An OnChange connected earlier runs when the value changes here.
bool TTrackBar::ApplyProperty(const QString& name, const LayoutValue& value, TForm&) {
    if (name == QLatin1String("Min"))
        setMinimum(value.toInt(name));
    else if (name == QLatin1String("Max"))
        setMaximum(value.toInt(name));
    else if (name == QLatin1String("Position"))
        setValue(value.toInt(name));
    else if (name == QLatin1String("Frequency"))
        setTickInterval(value.toInt(name));
    else if (name == QLatin1String("LineSize"))
        setSingleStep(value.toInt(name));
    else if (name == QLatin1String("PageSize"))
        setPageStep(value.toInt(name));
    else if (name == QLatin1String("Orientation"))
        setOrientation(value.toIdentifier(name) == QLatin1String("trVertical") ? Qt::Vertical
                                                                               : Qt::Horizontal);
    else if (name == QLatin1String("TickMarks")) {
        const QString v = value.toIdentifier(name);
        // Values other than these two, tmBottomRight included, put the ticks below.
        setTickPosition(v == QLatin1String("tmTopLeft") ? QSlider::TicksAbove
                        : v == QLatin1String("tmBoth")  ? QSlider::TicksBothSides
                                                        : QSlider::TicksBelow);
    } else if (name == QLatin1String("TickStyle") || name == QLatin1String("SelStart") ||
               name == QLatin1String("SelEnd"))
        ; // automatic ticks and no selection range: what QSlider draws anyway
    else
        return false;
    return true;
}

// Up and Left lower the value, Down and Right raise it, whichever way the bar lies; QSlider itself
// raises it on Up. setValue() clamps to the range: at 8 of 10 with a page of 4, Page Down gives
// 10.
void TTrackBar::keyPressEvent(QKeyEvent* event) {
    switch (event->key()) {
    case Qt::Key_Left:
    case Qt::Key_Up:
        setValue(value() - singleStep());
        break;
    case Qt::Key_Right:
    case Qt::Key_Down:
        setValue(value() + singleStep());
        break;
    case Qt::Key_PageUp:
        setValue(value() - pageStep());
        break;
    case Qt::Key_PageDown:
        setValue(value() + pageStep());
        break;
    case Qt::Key_Home:
        setValue(minimum());
        break;
    case Qt::Key_End:
        setValue(maximum());
        break;
    default:
        QSlider::keyPressEvent(event);
        return;
    }
    // Accepted even where the value was already at its end, so the key does not go on to the
    // parent.
    event->accept();
}

TGroupBox::TGroupBox(QWidget* parent) : QGroupBox(parent) {}

// Scroll bars stay off until the ScrollBars property asks for them. Tab moves the focus on instead
// of being typed into the text.
TMemo::TMemo(QWidget* parent) : QPlainTextEdit(parent) {
    setLineWrapMode(QPlainTextEdit::WidgetWidth);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setTabChangesFocus(true);
}

// An empty memo gives one empty line, not an empty list, because split() keeps empty parts.
QStringList TMemo::Lines() const {
    return toPlainText().split(QLatin1Char('\n'));
}

bool TMemo::ApplyProperty(const QString& name, const LayoutValue& value, TForm&) {
    if (name == QLatin1String("Lines.Strings")) {
        QString text = value.kind == LayoutValue::Bytes
                           ? substituteLayoutVariables(QString::fromUtf8(value.bytes))
                           : value.toString(name);
        // One final newline is dropped as the end of the last line: "a\nb\n" becomes two lines,
        // not three. A second one stays, as a stored empty line.
        if (text.endsWith(QLatin1Char('\n'))) text.chop(1);
        setPlainText(text);
        return true;
    }
    if (name == QLatin1String("ReadOnly")) {
        setReadOnly(value.toBool(name));
        return true;
    }
    if (name == QLatin1String("WordWrap")) {
        setLineWrapMode(value.toBool(name) ? QPlainTextEdit::WidgetWidth : QPlainTextEdit::NoWrap);
        return true;
    }
    if (name == QLatin1String("ScrollBars")) {
        // A value that is none of the three names compared below turns both bars off.
        const QString v = value.toIdentifier(name);
        const bool both = v == QLatin1String("ssBoth");
        setVerticalScrollBarPolicy(both || v == QLatin1String("ssVertical")
                                       ? Qt::ScrollBarAsNeeded
                                       : Qt::ScrollBarAlwaysOff);
        setHorizontalScrollBarPolicy(both || v == QLatin1String("ssHorizontal")
                                         ? Qt::ScrollBarAsNeeded
                                         : Qt::ScrollBarAlwaysOff);
        return true;
    }
    return false;
}

// Qt's default coarse timers may be off by 5 percent, 50 ms in a second; a precise one keeps to
// the millisecond where the system can. The interval of 1000 ms holds until one is set, and
// nothing is started here.
TTimer::TTimer(QObject* parent) : QTimer(parent) {
    setTimerType(Qt::PreciseTimer);
    setInterval(1000);
}

// The wish is kept in enabled_ so that SetInterval() knows whether to run the timer. Enabling a
// running timer begins its interval anew.
void TTimer::SetEnabled(bool enabled) {
    enabled_ = enabled;
    if (enabled)
        start();
    else
        stop();
}

// An enabled timer begins again with the whole new interval: set to 200 when 900 of 1000 ms have
// passed, it fires 200 ms from now. A disabled one only keeps the value for later.
void TTimer::SetInterval(int ms) {
    setInterval(ms);
    if (enabled_) start();
}

// The two may come in either order: Enabled first starts the timer at the interval it has, and
// Interval then restarts it with the stored one.
bool TTimer::ApplyProperty(const QString& name, const LayoutValue& value, TForm&) {
    if (name == QLatin1String("Enabled"))
        SetEnabled(value.toBool(name));
    else if (name == QLatin1String("Interval"))
        SetInterval(value.toInt(name));
    else
        return false;
    return true;
}
