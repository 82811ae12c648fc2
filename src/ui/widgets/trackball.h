#pragma once
// A drag control for continuous jogging: the distance of a drag from its start point becomes
// a speed between a minimum and a maximum, reported as a vector every 10 ms while the drag
// lasts. Mode 0 drags in X and Y, mode 1 only vertically (Z). The innermost ring is a dead
// zone that reports (0, 0). A drag ends on release and on anything that could swallow the
// release: a modal dialog, focus loss, window deactivation, hiding, disabling, or cancelDrag.

#include <QPointF>
#include <QPointer>
#include <QWidget>

class QTimer;

class Trackball : public QWidget
{
    Q_OBJECT
public:
    enum Mode { XYMode = 0, ZMode = 1 };

    explicit Trackball(int mode, QWidget *parent = nullptr);
    ~Trackball() override;

    int mode() const { return m_mode; }
    void setSpeedRange(float minimum, float maximum);
    float minimumSpeed() const { return m_minimumSpeed; }
    float maximumSpeed() const { return m_maximumSpeed; }

    bool isDragging() const { return m_dragging; }
    QPointF offset() const { return m_offset; }
    QTimer *timer() const { return m_timer; }
    // Pixels, from the widget's current size: the outermost ring and the dead zone.
    float outerRadius() const;
    float innerRadius() const;

    // The work of one timer tick: emits changed with the speed vector for the knob's offset.
    void tick();
    // Ends a drag in progress as a release would (Stop, or a caller that takes the stage).
    void cancelDrag();

    QSize sizeHint() const override;

signals:
    void beginEditing();
    void changed(const QPointF &speed);
    void endEditing();

protected:
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void paintEvent(QPaintEvent *event) override;
    void changeEvent(QEvent *event) override;
    void hideEvent(QHideEvent *event) override;
    void focusOutEvent(QFocusEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    // The radius of ring k (0 outermost ... 4 innermost) for the current size.
    float ringRadius(int k) const;
    void endDrag();
    // True when the drag can no longer see its release (a modal dialog, the button let go
    // elsewhere).
    bool releaseLost() const;

    int m_mode;
    float m_knobDiameter = 20.0f;
    QTimer *m_timer = nullptr;
    int m_intervalMs = 10;
    QPointF m_offset;
    float m_minimumSpeed = 1.0f;
    float m_maximumSpeed = 1000.0f;
    bool m_dragging = false;
    QPointF m_pressPosition;
    // The window the drag watches for blocking and deactivation (the top-level at the press).
    QPointer<QWidget> m_watchedWindow;
    // Whether the window system reported the button held at the press: only then can its
    // state tell later that the release went elsewhere.
    bool m_buttonTracked = false;
};
