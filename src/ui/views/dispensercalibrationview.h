#pragma once
// Where the operator calibrates the dispenser: the impedance scan drawn as it grows
// (amplitude over kHz), the five monitoring points marked on it afterwards, and "Calibrate".
// The procedure is DispenserCalibration's, run under a progress view; the view lives in the
// calibration dialog, or frameless over the window when the surface search asks for it.

#include <QWidget>

class Dispenser;
class GraphAxis;
class GraphSeries;
class GraphWidget;
class QLabel;
class QPushButton;

class DispenserCalibrationView : public QWidget
{
    Q_OBJECT
public:
    explicit DispenserCalibrationView(QWidget *parent = nullptr);
    ~DispenserCalibrationView() override;

    QSize sizeHint() const override { return QSize(640, 480); }

    GraphWidget *graph() const { return m_graph; }
    GraphSeries *scanSeries() const { return m_scan; }
    GraphSeries *statisticsSeries() const { return m_statistics; }
    QPushButton *calibrateButton() const { return m_calibrate; }
    // Scan points drawn since the last calibration began, and how often the graph was
    // repainted for them.
    int scanRepaints() const { return m_scanRepaints; }

    // The whole calibration of the hardware's dispenser; blocks until done, cannot be
    // cancelled. Nothing happens without a dispenser. True when the dispenser was calibrated;
    // a failed calibration keeps the previous one and says so over the graph.
    bool calibrate();
    bool calibrate(Dispenser *dispenser);

    // Makes the surface search show this view, frameless and centred over the window it names,
    // whenever it needs the dispenser calibrated. Installed once at start-up.
    static void installPresenter();
    // The presenter itself: a view over window (a widget, or null) runs the calibration.
    static bool present(Dispenser *dispenser, QObject *window);

private:
    void calibrateClicked();
    void scanPoint(double frequencyKHz, double amplitude);

    GraphWidget *m_graph = nullptr;
    GraphAxis *m_xAxis = nullptr;
    GraphAxis *m_yAxis = nullptr;
    GraphSeries *m_scan = nullptr;
    GraphSeries *m_statistics = nullptr;
    QPushButton *m_calibrate = nullptr;
    int m_scanRepaints = 0;
};
