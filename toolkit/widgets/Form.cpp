#include "Form.h"

#include "Application.h"
#include "ControlKinds.h"
#include "ControlProperties.h"
#include "Error.h"
#include "Layout.h"
#include "LayoutControl.h"
#include "LayoutStyle.h"
#include "WidgetErrors.h"

#include <QCloseEvent>
#include <QGuiApplication>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QWindow>
#include <algorithm>
#include <utility>

// The scrolled content of a sizeable form: as large as its controls reach.
class ScrollContent : public QWidget {
public:
    using QWidget::QWidget;
    void fitControls() {
        int right = 0, bottom = 0;
        for (QObject* child : children()) {
            auto* w = qobject_cast<QWidget*>(child);
            if (!w || w->isHidden()) continue;
            right = std::max(right, w->x() + w->width());
            bottom = std::max(bottom, w->y() + w->height());
        }
        resize(right, bottom);
    }
};

TForm::TForm(const QString& layoutResource) : QWidget(nullptr), layoutResource_(layoutResource) {
    // Qt's own quit-on-close rule leaves forms out; closeEvent() ends the loop when the main
    // window closes.
    setAttribute(Qt::WA_QuitOnClose, false);
    applyFlags();
}

TForm::~TForm() = default;

QWidget* TForm::ClientArea() const {
    return content_ ? static_cast<QWidget*>(content_) : const_cast<TForm*>(this);
}

void TForm::AddComponent(const QString& name, QObject* component) {
    component->setObjectName(name);
    components_.insert(name, component);
}

namespace {

void applyControl(TForm& form, const LayoutObject& object, QWidget* parent) {
    QObject* control = createControl(object.className, form, parent);
    form.AddComponent(object.name, control);
    for (const auto& [name, value] : object.properties)
        applyProperty(form, control, name, value);
    auto* widget = control->isWidgetType() ? static_cast<QWidget*>(control) : nullptr;
    if (widget) {
        const QVariant visible = widget->property("storedVisible");
        widget->setVisible(!visible.isValid() || visible.toBool());
    }
    for (const LayoutObject& child : object.children)
        applyControl(form, child, widget ? widget : parent);
    if (auto* own = dynamic_cast<LayoutControl*>(control)) own->Loaded();
}

// Keyboard focus follows each container's controls by their tab order,
// entering a container's own controls where the container stands.
void chainTabOrder(QWidget* container, QWidget*& previous) {
    QList<QWidget*> controls;
    for (QObject* child : container->children())
        if (auto* w = qobject_cast<QWidget*>(child); w && w->property("tabOrder").isValid())
            controls.append(w);
    std::stable_sort(controls.begin(), controls.end(), [](QWidget* a, QWidget* b) {
        return a->property("tabOrder").toInt() < b->property("tabOrder").toInt();
    });
    for (QWidget* w : controls) {
        if (w->focusPolicy() & Qt::TabFocus) {
            if (previous) QWidget::setTabOrder(previous, w);
            previous = w;
        }
        chainTabOrder(w, previous);
    }
}

// Along one axis: a window that reaches past the far edge of the area keeps
// its place and is shortened to the far edge where it may be, so that no
// window's caption bar ends up under the windows laid out above it; it
// moves back (up to the near edge or its own place if that lies beyond it)
// only as far as it must to keep ShortestSide, or its whole length where it
// cannot be resized. One that fits is left as it is, also partly beyond the
// near edge where the layout puts it there.
constexpr int ShortestSide = 120;

std::pair<int, int> withinSpan(int start, int length, int nearEdge, int farEdge, bool shorten) {
    if (start + length <= farEdge) return {start, length};
    const int kept = shorten ? std::min(length, ShortestSide) : length;
    const int moved = std::max(std::min(start, farEdge - kept), std::min(start, nearEdge));
    return {moved, shorten ? std::min(length, farEdge - moved) : length};
}

QRect withinArea(const QRect& outer, const QRect& area, bool shorten) {
    const auto [x, w] =
        withinSpan(outer.x(), outer.width(), area.x(), area.x() + area.width(), shorten);
    const auto [y, h] =
        withinSpan(outer.y(), outer.height(), area.y(), area.y() + area.height(), shorten);
    return QRect(x, y, w, h);
}

void setBorderStyle(TForm& form, const LayoutValue& value, const QString& name) {
    static const QHash<QString, TBorderStyle> styles = {
        {QStringLiteral("bsNone"), bsNone},
        {QStringLiteral("bsSingle"), bsSingle},
        {QStringLiteral("bsSizeable"), bsSizeable},
        {QStringLiteral("bsDialog"), bsDialog},
        {QStringLiteral("bsToolWindow"), bsToolWindow},
        {QStringLiteral("bsSizeToolWin"), bsSizeToolWin}};
    const QString v = value.toIdentifier(name);
    if (!styles.contains(v)) throw WidgetError::unknownBorderStyle(v);
    form.SetBorderStyle(styles.value(v));
}

// The form's own properties; the rest are those of any control.
bool applyFormProperty(TForm& form, const QString& name, const LayoutValue& value) {
    using V = const LayoutValue&;
    using N = const QString&;
    static const PropertyTable<TForm> properties = {
        {"Left", [](TForm& f, V v, N n) { f.SetLeft(v.toInt(n)); }},
        {"Top", [](TForm& f, V v, N n) { f.SetTop(v.toInt(n)); }},
        {"Width", [](TForm& f, V v, N n) { f.SetOuterWidth(v.toInt(n)); }},
        {"Height", [](TForm& f, V v, N n) { f.SetOuterHeight(v.toInt(n)); }},
        {"ClientWidth", [](TForm& f, V v, N n) { f.SetClientWidth(v.toInt(n)); }},
        {"ClientHeight", [](TForm& f, V v, N n) { f.SetClientHeight(v.toInt(n)); }},
        {"BorderStyle", setBorderStyle},
        {"FormStyle",
         [](TForm& f, V v, N n) {
             f.SetFormStyle(v.toIdentifier(n) == QLatin1String("fsStayOnTop") ? fsStayOnTop
                                                                              : fsNormal);
         }},
        {"Caption", [](TForm& f, V v, N n) { f.SetCaption(v.toString(n)); }},
        {"Color", [](TForm& f, V v, N n) { f.SetColor(layoutColor(v.toIdentifier(n))); }},
        {"Visible", [](TForm& f, V v, N n) { f.SetStoredVisible(v.toBool(n)); }},
        // Designed placement, creation order and 96 dpi are what this
        // toolkit does.
        {"Position", takenAsItIs<TForm>},
        {"OldCreateOrder", takenAsItIs<TForm>},
        {"PixelsPerInch", takenAsItIs<TForm>},
        {"TextHeight", takenAsItIs<TForm>},
    };
    return properties.apply(form, name, value);
}

} // namespace

void TForm::Create() {
    const LayoutObject root = loadLayout(layoutResource_);
    setObjectName(root.name);
    for (const auto& [name, value] : root.properties)
        if (!applyFormProperty(*this, name, value)) applyProperty(*this, this, name, value);
    for (const LayoutObject& child : root.children)
        applyControl(*this, child, ClientArea());
    QWidget* previous = nullptr;
    chainTabOrder(ClientArea(), previous);
    ControlsChanged();
    Loaded();
    if (!createHandler_.isEmpty()) {
        const Handler handler = handlers_.value(createHandler_);
        if (!handler) throw WidgetError::missingCreationHandler(createHandler_);
        handler(this);
    }
}

void TForm::SetVisible(bool visible) {
    if (!visible) {
        carriedAway_ = false;
        hide();
        return;
    }
    if (carriedAway_) return;
    if (isVisible()) {
        // Minimised, by a window manager that lets one minimise a window
        // without a minimise button or by one of the program's own: the user
        // can no longer see it, so it comes back.
        if (isMinimized()) {
            setWindowState(windowState() & ~Qt::WindowMinimized);
            raise();
            activateWindow();
        }
        return;
    }
    if (!framePlaced_) move(left_, top_);
    show();
    raise();
    activateWindow();
}

void TForm::CarryAway() {
    carriedAway_ = true;
    hide();
}

void TForm::BringBack() {
    if (!carriedAway_) return;
    carriedAway_ = false;
    // Minimised by the window manager as it was taken away, it comes back
    // as it was before.
    setWindowState(windowState() & ~Qt::WindowMinimized);
    show();
}

void TForm::SetBorderStyle(TBorderStyle style) {
    borderStyle_ = style;
    // Made at most once; a later change of style leaves the scroll area and its controls where
    // they are.
    if (AutoScroll() && !scrollArea_) {
        scrollArea_ = new QScrollArea(this);
        scrollArea_->setFrameShape(QFrame::NoFrame);
        // The first control of the tab order takes the keys when the window
        // shows, not the scrolled client area around the controls.
        scrollArea_->setFocusPolicy(Qt::NoFocus);
        // The content keeps the size fitControls() gives it instead of stretching to the view, so
        // the bars appear when the window is smaller than that.
        scrollArea_->setWidgetResizable(false);
        scrollArea_->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
        scrollArea_->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
        content_ = new ScrollContent;
        content_->setObjectName(QStringLiteral("ClientArea"));
        scrollArea_->setWidget(content_);
        scrollArea_->setGeometry(rect());
        // Where the content does not cover the view, the form's own background shows.
        scrollArea_->viewport()->setAutoFillBackground(false);
        scrollArea_->setAutoFillBackground(false);
    }
    applyFlags();
}

void TForm::SetLeft(int left) {
    left_ = left;
    move(left_, top_);
}

void TForm::SetTop(int top) {
    top_ = top;
    move(left_, top_);
}

// The frame is not known yet, so the outer width serves as client width for now. SetClientWidth()
// resets outerWidth_ to -1, hence the second assignment, which leaves the value for placeFrame().
void TForm::SetOuterWidth(int width) {
    outerWidth_ = width;
    SetClientWidth(width);
    outerWidth_ = width;
}

void TForm::SetOuterHeight(int height) {
    outerHeight_ = height;
    SetClientHeight(height);
    outerHeight_ = height;
}

void TForm::SetClientWidth(int width) {
    outerWidth_ = -1;
    if (minimumWidth() == maximumWidth()) setFixedWidth(width);
    resize(width, height());
}

void TForm::SetClientHeight(int height) {
    outerHeight_ = -1;
    if (minimumHeight() == maximumHeight()) setFixedHeight(height);
    resize(width(), height);
}

void TForm::SetColor(const QColor& color) {
    QPalette p = palette();
    p.setColor(QPalette::Window, color);
    setPalette(p);
    setAutoFillBackground(true);
}

void TForm::ControlsChanged() {
    if (content_) content_->fitControls();
}

void TForm::closeEvent(QCloseEvent* event) {
    event->accept();
    if (TApplication::instance().MainForm() == this) TApplication::instance().Terminate();
}

void TForm::changeEvent(QEvent* event) {
    QWidget::changeEvent(event);
    if (event->type() == QEvent::WindowStateChange && TApplication::instance().MainForm() == this)
        TApplication::instance().ProgramStateChanged();
}

void TForm::showEvent(QShowEvent* event) {
    // A show the program asks for comes before the window is mapped.
    if (!event->spontaneous()) applyWindowType();
    QWidget::showEvent(event);
    placeFrame();
}

bool TForm::event(QEvent* event) {
    if (event->type() == QEvent::Resize && scrollArea_) scrollArea_->setGeometry(rect());
    const bool handled = QWidget::event(event);
    if (!framePlaced_ && isVisible() &&
        (event->type() == QEvent::Move || event->type() == QEvent::Resize ||
         event->type() == QEvent::WindowActivate || event->type() == QEvent::UpdateRequest))
        placeFrame();
    return handled;
}

// Puts the outer frame where the layout says once the window manager has
// told the frame's margins; without a frame (offscreen, no window manager,
// borderless) client and frame coincide and nothing more is needed.
void TForm::placeFrame() {
    QWindow* window = windowHandle();
    if (!window) return;
    const QMargins margins = window->frameMargins();
    const bool framed = borderStyle_ != bsNone;
    // Until the window manager publishes the margins, Qt works them out from
    // the window tree; caught while the frame is being built, that gives
    // negative margins, which no frame has.
    const bool known = !margins.isNull() && margins.left() >= 0 && margins.top() >= 0 &&
                       margins.right() >= 0 && margins.bottom() >= 0;
    if (framed && !known && QGuiApplication::platformName() != QLatin1String("offscreen")) {
        // Margins not known yet: keep the stored place and try again on the
        // next move or resize the window manager causes.
        return;
    }
    framePlaced_ = true;
    const QSize frame(margins.left() + margins.right(), margins.top() + margins.bottom());
    const QSize client(outerWidth_ > 0 ? outerWidth_ - frame.width() : width(),
                       outerHeight_ > 0 ? outerHeight_ - frame.height() : height());
    const bool fixed = minimumSize() == maximumSize();
    const QScreen* screen = window->screen();
    const QRect outer = screen ? withinArea(QRect(QPoint(left_, top_), client + frame),
                                            screen->availableGeometry(), !fixed)
                               : QRect(QPoint(left_, top_), client + frame);
    const QSize placed = outer.size() - frame;
    if (fixed)
        setFixedSize(placed);
    else
        resize(placed);
    move(outer.topLeft());
}
