#pragma once
// The about box: who the program is, with its e-mail and web links.
#include <QDialog>

namespace ostrelin {

class AboutBox : public QDialog {
    Q_OBJECT
public:
    explicit AboutBox(QWidget* parent = nullptr);
};

}  // namespace ostrelin
