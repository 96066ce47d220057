// The widgets behind TQtWindowHost (QtWindowHost.h); only the host's own files
// include this header. Each widget forwards what happens to it to the host.
#pragma once

#include <QBasicTimer>
#include <QFrame>
#include <QImage>
#include <QRegion>
#include <QWidget>

#include "qt/QtWindowHost.h"

class QScrollBar;

namespace velmora {

// The client area: the picture, its invalid region, painting, input, focus.
class TQtClientArea : public QWidget {
  public:
    TQtClientArea(TQtWindowHost* host, QWidget* parent);

    // The client area's picture and the part of it still to be painted by the
    // control.
    QImage Backing;
    QRegion Dirty;
    QBasicTimer Blink;
    QBasicTimer ReleaseHold;  // see TQtWindowHost::KeyReleased

    // Ends the canvas session drawn outside a paint request once control returns
    // to Qt's loop.
    void ScheduleFlush();

  protected:
    bool event(QEvent* e) override;
    void paintEvent(QPaintEvent* e) override;
    void resizeEvent(QResizeEvent* e) override;
    void focusInEvent(QFocusEvent* e) override;
    void focusOutEvent(QFocusEvent* e) override;
    void keyPressEvent(QKeyEvent* e) override;
    void keyReleaseEvent(QKeyEvent* e) override;
    void mousePressEvent(QMouseEvent* e) override;
    void mouseDoubleClickEvent(QMouseEvent* e) override;
    void mouseMoveEvent(QMouseEvent* e) override;
    void mouseReleaseEvent(QMouseEvent* e) override;
    void timerEvent(QTimerEvent* e) override;

  private:
    TQtWindowHost* host_;
    bool flushPosted_ = false;
};

// The outer widget: border, client area and the two scroll bars.
class TQtHostFrame : public QFrame {
  public:
    TQtHostFrame(TQtWindowHost* host, QWidget* parent);

    TQtClientArea* Area;
    QScrollBar* Horz;
    QScrollBar* Vert;

    // Places the client area and the bars that are shown inside the border.
    void Relayout();
    QSize sizeHint() const override;

  protected:
    void resizeEvent(QResizeEvent* e) override;
};

}  // namespace velmora
