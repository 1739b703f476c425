// TMemo: a multi-line text box: wraps at its width, no scroll bars,
// editable.
#pragma once

#include "LayoutControl.h"

#include <QPlainTextEdit>
#include <QStringList>

class TMemo : public QPlainTextEdit, public LayoutControl {
    Q_OBJECT
public:
    explicit TMemo(QWidget* parent = nullptr);
    QStringList Lines() const;
    bool ApplyProperty(const QString& name, const LayoutValue& value, TForm& form) override;
};
