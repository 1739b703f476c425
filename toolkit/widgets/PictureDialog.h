// The picture dialogs: Qt's own file dialog (never the desktop's native
// one, which a test cannot drive) with a preview pane beside the list.
//
// A dialog object keeps the last chosen name and filter and offers them at
// the next Execute(). The filter is given in the form "desc|pat;pat|desc|pat"
// and converted for Qt, whose name filters separate patterns with spaces.
// Without a Title the dialog shows Qt's caption for its kind ("Open",
// "Save As"). The save dialog asks before it replaces a file that exists.
// Nothing the dialog opened stays on the screen once Execute() returns.
#pragma once

#include "LayoutControl.h"

#include <QFileDialog>
#include <QImage>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <functional>
class QLabel;

// What the preview pane shows of a file: the picture scaled down to fit and
// a line of facts ("width x height, bits"); a null image shows only the text.
struct PicturePreview {
    QImage image;
    QString text;
};

class TPictureDialog : public QObject, public LayoutControl {
    Q_OBJECT
public:
    enum Kind { Open, Save };
    explicit TPictureDialog(Kind kind, QObject* parent = nullptr);
    ~TPictureDialog() override;

    Kind kind() const { return kind_; }
    QString Filter;
    QString DefaultExt;
    int FilterIndex = 1;
    QString FileName;
    QString Title;
    QString InitialDir;

    // Shows the dialog modally; true when the user confirmed a name, which
    // is then in FileName as a full path.
    bool Execute();

    // The dialog while Execute() runs (for tests that drive it).
    QFileDialog* dialog() const { return dialog_; }

    // How the preview pane reads a file; the program installs its readers.
    static std::function<PicturePreview(const QString& path)>& previewProvider();

    bool ApplyProperty(const QString& name, const LayoutValue& value, TForm& form) override;

private:
    void build();
    void showPreview(const QString& path);
    void closeLeftovers();

    Kind kind_;
    QPointer<QFileDialog> dialog_;
    QLabel* preview_ = nullptr;
    QString defaultCaption_;
};
