#include "PictureDialog.h"

#include "Application.h"
#include "Form.h"
#include "NameFilters.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QCompleter>
#include <QFileDialog>
#include <QFileInfo>
#include <QGridLayout>
#include <QLabel>

namespace {

bool ownedBy(const QWidget* window, const QWidget* owner) {
    for (const QWidget* w = window->parentWidget(); w; w = w->parentWidget())
        if (w == owner) return true;
    return false;
}

} // namespace

TPictureDialog::TPictureDialog(Kind kind, QObject* parent) : QObject(parent), kind_(kind) {}

TPictureDialog::~TPictureDialog() {
    delete dialog_;
}

std::function<PicturePreview(const QString&)>& TPictureDialog::previewProvider() {
    static std::function<PicturePreview(const QString&)> provider;
    return provider;
}

void TPictureDialog::build() {
    dialog_ = new QFileDialog(TApplication::instance().DialogOwner());
    dialog_->setObjectName(kind_ == Open ? QStringLiteral("OpenPictureDialog")
                                         : QStringLiteral("SavePictureDialog"));
    dialog_->setOption(QFileDialog::DontUseNativeDialog, true);
    dialog_->setOption(QFileDialog::ReadOnly, false);
    dialog_->setSizeGripEnabled(true);
    dialog_->setAcceptMode(kind_ == Open ? QFileDialog::AcceptOpen : QFileDialog::AcceptSave);
    // A name of a file that does not exist is accepted in both kinds.
    dialog_->setFileMode(QFileDialog::AnyFile);
    // The caption Qt gives the kind ("Open", "Save As"), shown while no
    // title of our own is set.
    defaultCaption_ = dialog_->windowTitle();
    if (auto* grid = qobject_cast<QGridLayout*>(dialog_->layout())) {
        preview_ = new QLabel(dialog_);
        preview_->setObjectName(QStringLiteral("PicturePreview"));
        preview_->setMinimumSize(180, 180);
        preview_->setAlignment(Qt::AlignCenter);
        preview_->setWordWrap(true);
        grid->addWidget(preview_, 0, grid->columnCount(), grid->rowCount(), 1);
    }
    connect(dialog_, &QFileDialog::currentChanged, this,
            [this](const QString& path) { showPreview(path); });
}

void TPictureDialog::showPreview(const QString& path) {
    if (!preview_) return;
    const auto& provider = previewProvider();
    if (!provider || !QFileInfo(path).isFile()) {
        preview_->clear();
        return;
    }
    const PicturePreview preview = provider(path);
    if (preview.image.isNull()) {
        preview_->setText(preview.text);
        return;
    }
    const QSize box = preview_->size() - QSize(8, 24);
    QImage shown = preview.image;
    if (shown.width() > box.width() || shown.height() > box.height())
        shown = shown.scaled(box, Qt::KeepAspectRatio, Qt::SmoothTransformation);
    preview_->setPixmap(QPixmap::fromImage(shown));
    preview_->setToolTip(preview.text);
    preview_->setText(QString());
    preview_->setPixmap(QPixmap::fromImage(shown));
    preview_->setAccessibleDescription(preview.text);
}

bool TPictureDialog::Execute() {
    if (!dialog_) build();
    dialog_->setWindowTitle(Title.isEmpty() ? defaultCaption_ : Title);
    const QStringList filters = toQtNameFilters(Filter);
    dialog_->setNameFilters(filters);
    if (FilterIndex >= 1 && FilterIndex <= filters.size())
        dialog_->selectNameFilter(filters[FilterIndex - 1]);
    dialog_->setDefaultSuffix(DefaultExt);
    if (!InitialDir.isEmpty()) dialog_->setDirectory(InitialDir);
    if (!FileName.isEmpty()) dialog_->selectFile(FileName);
    const bool accepted = dialog_->exec() == QDialog::Accepted;
    closeLeftovers();
    if (!accepted) return false;
    const QStringList chosen = dialog_->selectedFiles();
    if (chosen.isEmpty()) return false;
    FileName = QFileInfo(chosen.first()).absoluteFilePath();
    const qsizetype index = filters.indexOf(dialog_->selectedNameFilter());
    if (index >= 0) FilterIndex = int(index) + 1;
    return true;
}

// The name box's completion list is a window of its own. Enter can accept
// the dialog past a list that is shown, and a list whose folder was still
// being read when the dialog closed pops up once the folder is read. Detached
// from its name box, a completer shows nothing more; the name box takes it
// back when it has the focus again at the next Execute().
void TPictureDialog::closeLeftovers() {
    for (QCompleter* completer : dialog_->findChildren<QCompleter*>()) {
        if (QAbstractItemView* list = completer->popup()) list->hide();
        completer->setWidget(nullptr);
    }
    for (QWidget* window : QApplication::topLevelWidgets())
        if (window->isVisible() && ownedBy(window, dialog_)) window->hide();
}

bool TPictureDialog::ApplyProperty(const QString& name, const LayoutValue& value, TForm&) {
    using V = const LayoutValue&;
    using N = const QString&;
    static const PropertyTable<TPictureDialog> properties = {
        {"Filter", [](TPictureDialog& d, V v, N n) { d.Filter = v.toString(n); }},
        {"DefaultExt", [](TPictureDialog& d, V v, N n) { d.DefaultExt = v.toString(n); }},
        {"FilterIndex", [](TPictureDialog& d, V v, N n) { d.FilterIndex = v.toInt(n); }},
        // Read-only box hidden and sizing allowed: how this dialog always is.
        {"Options", takenAsItIs<TPictureDialog>},
    };
    return properties.apply(*this, name, value);
}
