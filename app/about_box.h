#pragma once
// The about box: who the program is, with links to its help and to its
// copyright and licence.
#include <QDialog>

namespace ostrelin {

class AboutBox : public QDialog {
    Q_OBJECT
public:
    explicit AboutBox(QWidget* parent = nullptr);
};

}  // namespace ostrelin
