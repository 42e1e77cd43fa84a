#pragma once
// The splash screen shown for a few seconds when the program starts. It
// closes when its time is up, on a click, or when it loses the focus.
#include <QWidget>

class QTimer;

namespace ostrelin {

class SplashScreen : public QWidget {
    Q_OBJECT
public:
    static constexpr int kShowMs = 5000;
    explicit SplashScreen(QWidget* parent = nullptr);
    QTimer* closeTimer() const { return timer_; }

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void changeEvent(QEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QTimer* timer_;
    bool wasActive_ = false;
};

}  // namespace ostrelin
