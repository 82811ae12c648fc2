#pragma once
// The panel of the "Axis Cant Calibration" dock: the two ends of a straight reference line for
// each stage axis, typed in or taken from the robot, and the cant angles they give. Every change
// is an undoable command on the axis calibration; the view keeps no state of its own.

#include "coordinate.h"

#include <QPointer>
#include <QWidget>

class AxisCalibration;
class CoordinateField;
class Hardware;
class QLineEdit;
class QPushButton;
class QToolButton;

class AxisCalibrationView : public QWidget
{
    Q_OBJECT
public:
    explicit AxisCalibrationView(QWidget *parent = nullptr);
    ~AxisCalibrationView() override;

    void refresh();

    // The go action of the calibration views' coordinate fields: sends the head safely to the
    // point's X and Y at the robot's safe pickup height. Nothing for an unset point or without
    // a robot.
    static void goToField(const Coordinate &point);

private:
    void setPointFromField(const QString &name, const Coordinate &value);
    void setPointFromRobot(const QString &name);
    void resetAxis(bool xAxis);
    void setPoint(const QString &name, const Coordinate &value);

    QPointer<AxisCalibration> m_calibration;
    QPointer<Hardware> m_hardware;
    QList<CoordinateField *> m_fields;
    QLineEdit *m_xAngle = nullptr;
    QLineEdit *m_yAngle = nullptr;
};
