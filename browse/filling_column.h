#pragma once
// One column of a table that takes the width the other columns leave, so
// that the rows reach the right edge of the view however wide the window
// is. The column has a width of its own as well (the layout's, or the one
// the user drags it to): it is never narrower than that, and that width is
// the one kept in the layout, so a larger screen does not leave a wider
// column behind for a smaller one.
#include <QObject>

class QTableView;

namespace ostrelin {

class FillingColumn : public QObject {
    Q_OBJECT
public:
    FillingColumn(QTableView& view, int column);
    // The column's own width in pixels, and the width it is shown with.
    void setOwnWidth(int pixels);
    int ownWidth() const { return own_; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void sectionResized(int column, int before, int now);
    void fill();

    QTableView& view_;
    const int column_;
    int own_ = 0;
    bool filling_ = false;
};

}  // namespace ostrelin
