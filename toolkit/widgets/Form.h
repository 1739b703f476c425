// TForm: a top-level window built from a stored layout.
//
// A form keeps the stored placement (Left, Top; negative values allowed) and
// either the outer size (Width, Height) or the client size (ClientWidth,
// ClientHeight). Under a window manager the outer frame is placed once the
// frame margins are known. Forms with a sizeable border scroll their
// controls automatically.
//
// Visible: true on a shown window does nothing (not even raise); true on a
// hidden one shows and activates it, and so does true on one a window
// manager minimised; false hides it and keeps its contents. Closing the main
// window ends the program; closing any other hides it.
//
// Tool windows (bsToolWindow, bsSizeToolWin) ask the window manager for
// only a close button and no way to minimise or maximise them (as toolbars,
// under openbox): the program is minimised through its task-bar entry
// (TApplication), or through its main window where that is the entry.
//
// Where a window would reach beyond the screen's available area, its first
// placement shortens it to fit if it can be resized, keeping its place and
// so its caption bar clear of the windows above it, and otherwise moves it
// back in; a window that fits stands exactly where the layout says.
#pragma once

#include <QColor>
#include <QHash>
#include <QString>
#include <QWidget>
#include <functional>

class QScrollArea;
class ScrollContent;

enum TBorderStyle { bsNone, bsSingle, bsSizeable, bsDialog, bsToolWindow, bsSizeToolWin };
enum TFormStyle { fsNormal, fsStayOnTop };

class TForm : public QWidget {
    Q_OBJECT
public:
    using Handler = std::function<void(QObject* sender)>;

    explicit TForm(const QString& layoutResource);
    ~TForm() override;

    // Applies the stored layout, then runs the creation handler (if the
    // layout names one). Called by the application right after the window
    // reference is set.
    void Create();

    // The stored visibility, applied by the application after creation.
    bool StoredVisible() const { return storedVisible_; }

    // A window hidden because the main window is minimised still counts as
    // shown, as it is on the screen again once the main window is restored.
    bool Visible() const { return isVisible() || carriedAway_; }
    void SetVisible(bool visible);

    // Hides a shown window while the main window is minimised, and shows it
    // again afterwards (TApplication); Visible() stays true meanwhile.
    void CarryAway();
    bool CarriedAway() const { return carriedAway_; }
    void BringBack();

    TBorderStyle BorderStyle() const { return borderStyle_; }
    bool ToolWindow() const {
        return borderStyle_ == bsToolWindow || borderStyle_ == bsSizeToolWin;
    }
    void SetBorderStyle(TBorderStyle style);
    TFormStyle FormStyle() const { return formStyle_; }
    void SetFormStyle(TFormStyle style);

    void SetLeft(int left);
    void SetTop(int top);
    int Left() const { return left_; }
    int Top() const { return top_; }
    void SetOuterWidth(int width);
    void SetOuterHeight(int height);
    void SetClientWidth(int width);
    void SetClientHeight(int height);
    void SetColor(const QColor& color);
    void SetCaption(const QString& caption) { setWindowTitle(caption); }

    bool AutoScroll() const { return borderStyle_ == bsSizeable || borderStyle_ == bsSizeToolWin; }

    // The widget that holds the form's controls: the scrolled content for
    // sizeable forms, the form itself otherwise.
    QWidget* ClientArea() const;
    QScrollArea* ScrollArea() const { return scrollArea_; }

    // Named controls and handlers, as the layout refers to them.
    QObject* Component(const QString& name) const { return components_.value(name); }
    template <class T> T* Component(const QString& name) const {
        return qobject_cast<T*>(components_.value(name));
    }
    void AddComponent(const QString& name, QObject* component);
    Handler HandlerNamed(const QString& name) const { return handlers_.value(name); }
    void SetCreateHandler(const QString& name) { createHandler_ = name; }
    void SetStoredVisible(bool visible) { storedVisible_ = visible; }

    // Recomputes the scroll range after a control changed its size.
    void ControlsChanged();

protected:
    // Subclasses register their event handlers by their names before the
    // layout is applied.
    void RegisterHandler(const QString& name, Handler handler) { handlers_.insert(name, handler); }
    // Called after the layout is applied, so subclasses can bind their
    // control members by name.
    virtual void Loaded() {}

    void closeEvent(QCloseEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void changeEvent(QEvent* event) override;
    bool event(QEvent* event) override;

private:
    void applyFlags();
    void applyWindowType();
    bool toolbarFrames() const;
    void placeFrame();

    QString layoutResource_;
    QHash<QString, QObject*> components_;
    QHash<QString, Handler> handlers_;
    QString createHandler_;
    bool storedVisible_ = false;
    TBorderStyle borderStyle_ = bsSizeable;
    TFormStyle formStyle_ = fsNormal;
    int left_ = 0;
    int top_ = 0;
    int outerWidth_ = -1;
    int outerHeight_ = -1;
    bool framePlaced_ = false;
    bool carriedAway_ = false;
    QScrollArea* scrollArea_ = nullptr;
    ScrollContent* content_ = nullptr;
};
