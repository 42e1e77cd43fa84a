#pragma once
// A combo box over a lookup table's names that completes as the user
// types: the text before the caret is matched, without regard to case,
// with the beginnings of the names, and the completed part is selected.
#include <QComboBox>
#include <utility>

namespace ostrelin {

class LookupCombo : public QComboBox {
    Q_OBJECT
public:
    explicit LookupCombo(QWidget* parent = nullptr);

    void setNames(const QStringList& names);  // in key order
    // The index of a name equal to `text` as the list's order compares
    // (case and accents aside), or -1.
    int find(const QString& text) const;
    // Whether the box holds an edit not yet taken by leaving it; clears it.
    bool takePendingEdit() { return std::exchange(edited_, false); }
    bool hasPendingEdit() const { return edited_; }

signals:
    void completed(const QString& name);  // completed by typing or chosen from the list
    void left();                          // the box lost the focus after a change

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;

private:
    void complete(const QString& typed);
    bool edited_ = false;
};

}  // namespace ostrelin
