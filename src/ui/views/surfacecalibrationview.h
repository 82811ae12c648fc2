#pragma once
// The panel of the "Surface Cant Calibration" dock: runs the automatic surface-cant
// measurement (SurfaceCantProcedure) and plots its two height profiles, shows the slopes and
// the rotation, and lets the operator set the three corners by hand or reset the calibration.
// Every change made through its controls is an undoable command on the surface calibration.

#include "coordinate.h"

#include <QPointer>
#include <QWidget>

class CoordinateField;
class GraphAxis;
class GraphSeries;
class GraphWidget;
class Hardware;
class QCheckBox;
class QDoubleSpinBox;
class QGroupBox;
class QLabel;
class QSpinBox;
class SurfaceCalibration;

class SurfaceCalibrationView : public QWidget
{
    Q_OBJECT
public:
    explicit SurfaceCalibrationView(QWidget *parent = nullptr);
    ~SurfaceCalibrationView() override;

    void refresh();
    // The surface-cant procedure behind "Calibrate Surface Cant", with its progress view and
    // the closing message box.
    void calibrateCant();
    void resetCalibration();

    // Adds a measured point to the pass' graph (0 X, 1 Y) and widens its height axis to it.
    void plotPoint(int pass, double distance, double height);

    GraphWidget *xGraph() const { return m_graphs[0]; }
    GraphWidget *yGraph() const { return m_graphs[1]; }

private:
    void storeParameter(const QString &name, const QVariant &value);
    void setCornerFromField(const QString &name, const Coordinate &value);
    void setCornerFromRobot(const QString &name);
    void setCorner(const QString &name, const Coordinate &value);
    void clearPlots();

    QPointer<SurfaceCalibration> m_calibration;
    QPointer<Hardware> m_hardware;
    QDoubleSpinBox *m_xDistance = nullptr;
    QDoubleSpinBox *m_yDistance = nullptr;
    QDoubleSpinBox *m_retract = nullptr;
    QSpinBox *m_xSamples = nullptr;
    QSpinBox *m_ySamples = nullptr;
    GraphWidget *m_graphs[2] = {nullptr, nullptr};
    GraphSeries *m_series[2] = {nullptr, nullptr};
    QLabel *m_slopeLabels[2] = {nullptr, nullptr};
    QCheckBox *m_manual = nullptr;
    QGroupBox *m_manualGroup = nullptr;
    CoordinateField *m_ul = nullptr;
    CoordinateField *m_ur = nullptr;
    CoordinateField *m_ll = nullptr;
    QLabel *m_rotation = nullptr;
};
