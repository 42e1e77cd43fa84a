#pragma once
// The notes of a task: plain text that stops at a length limit. What a key,
// a paste or an input method would add beyond the limit is cut before it goes
// in (never between the halves of a character outside the basic plane), so
// undo and redo see only what was really inserted.
#include <QPlainTextEdit>

namespace ostrelin {

class NotesEdit : public QPlainTextEdit {
    Q_OBJECT
public:
    NotesEdit(int limit, QWidget* parent = nullptr);
    int limit() const { return limit_; }
    int length() const;  // in the units the limit counts (UTF-16 code units)

signals:
    void limitReached();

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void insertFromMimeData(const QMimeData* source) override;
    void inputMethodEvent(QInputMethodEvent* event) override;

private:
    QString fitted(const QString& text) const;  // the part of `text` that still fits
    int limit_;
};

}  // namespace ostrelin
