/*
 * Runs an impedance scan of the dispenser, draws the curve while it grows and then marks the
 * monitored channels on it. The button, the call without arguments and the static presenter all
 * end in calibrate(Dispenser *), which clears the last run, shows a progress view and hands a
 * local receiver to DispenserCalibration. The receiver passes each point on to scanPoint. The call
 * blocks until the scan is over, and the view stays disabled from before the scan until the
 * markers are drawn.
 */
#include "dispensercalibrationview.h"

#include "dispenser.h"
#include "dispensercalibration.h"
#include "electronics.h"
#include "graphaxis.h"
#include "graphseries.h"
#include "graphwidget.h"
#include "hardware.h"
#include "progressview.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

DispenserCalibrationView::DispenserCalibrationView(QWidget *parent)
    : QWidget(parent)
{
    auto *layout = new QVBoxLayout(this);
    m_graph = new GraphWidget(this);
    m_graph->setObjectName(QStringLiteral("calibrationGraph"));
    m_scan = new GraphSeries(GraphSeries::Line, m_graph);
    m_scan->setColor(palette().color(QPalette::Text));
    // Channel frequencies are divided by 1000 before they are added here, so a channel at 400000
    // Hz is marked at 400 on the kHz axis.
    m_statistics = new GraphSeries(GraphSeries::Markers, m_graph);
    m_statistics->setColor(Qt::green);
    m_xAxis = new GraphAxis(m_graph);
    m_xAxis->setRange(200, 600, 100);
    m_xAxis->setMinorTicks(2);
    m_xAxis->setTitle(tr("Frequency (kHz)"));
    m_yAxis = new GraphAxis(m_graph);
    m_yAxis->setMinimum(-2);
    m_yAxis->setMaximum(1100);
    m_yAxis->setTicks(0, 1000, 200);
    m_yAxis->setMinorTicks(5);
    m_yAxis->setTitle(tr("Amplitude (Arb. units)"));
    m_graph->setXAxis(m_xAxis);
    m_graph->setYAxis(m_yAxis);
    m_graph->addSeries(m_scan);
    m_graph->addSeries(m_statistics);
    layout->addWidget(m_graph);

    auto *row = new QHBoxLayout;
    auto *warning =
        new QLabel(tr("Make sure dispenser is not contacting anything before calibrating."), this);
    // Wraps rather than widening the view beyond its 640 pixels.
    warning->setWordWrap(true);
    warning->setMinimumWidth(200);
    row->addWidget(warning, 100);
    m_calibrate = new QPushButton(tr("Calibrate"), this);
    m_calibrate->setObjectName(QStringLiteral("calibrate"));
    connect(m_calibrate, &QPushButton::clicked, this, &DispenserCalibrationView::calibrateClicked);
    row->addWidget(m_calibrate);
    layout->addLayout(row);
}

DispenserCalibrationView::~DispenserCalibrationView() = default;

void DispenserCalibrationView::calibrateClicked()
{
    // A click that reaches us from the event processing of another long operation waits for
    // nothing: it is dropped rather than nesting a second scan inside the first.
    if (ProgressView::isLongOperationRunning())
        return;
    Hardware *hardware = Hardware::instance();
    Electronics *electronics = hardware ? hardware->electronics() : nullptr;
    if (!electronics || !electronics->dispenser()) {
        // The operator asked for it: say why nothing happens.
        QMessageBox::warning(this, tr("Dispenser Calibration"),
                             electronics ? tr("The electronics board has no dispenser: nothing to calibrate.")
                                         : tr("The electronics board was not found: nothing to calibrate."));
        return;
    }
    calibrate();
}

void DispenserCalibrationView::scanPoint(double frequencyKHz, double amplitude)
{
    m_scan->append(QPointF(frequencyKHz, amplitude));
    // Repaints on every second point: ten points cause five repaints. An odd last point waits for
    // the update that calibrate makes after the scan.
    if (m_scan->size() % 2 == 0) {
        ++m_scanRepaints;
        m_graph->update();
    }
}

bool DispenserCalibrationView::calibrate()
{
    Hardware *hardware = Hardware::instance();
    Electronics *electronics = hardware ? hardware->electronics() : nullptr;
    // A missing board or dispenser is passed on as null, which the overload answers with false and
    // no message; only the button's path tells the operator why.
    return calibrate(electronics ? electronics->dispenser() : nullptr);
}

bool DispenserCalibrationView::calibrate(Dispenser *dispenser)
{
    if (!dispenser)
        return false;

    // The scan's receiver; lives only as long as this call, which the progress view keeps
    // responsive.
    class Interface : public Dispenser::ImpedanceScanInterface
    {
    public:
        explicit Interface(DispenserCalibrationView *view)
            : m_view(view)
        {
        }
        void point(double frequencyKHz, double amplitude) override
        {
            ++m_points;
            if (m_view)
                m_view->scanPoint(frequencyKHz, amplitude);
        }

    private:
        QPointer<DispenserCalibrationView> m_view;
        int m_points = 0;
    };

    // Becomes null if the dispenser is destroyed while events are processed during the scan; the
    // markers are then left out.
    QPointer<Dispenser> watched = dispenser;
    // Monitoring goes off and the last run's curve, markers and message are cleared before the
    // scan starts, so what is shown afterwards belongs to this run alone. The empty curve also
    // restarts scanPoint's count of even points.
    dispenser->setMonitoring(false);
    m_scan->clear();
    m_statistics->clear();
    m_graph->clearMessage();
    m_scanRepaints = 0;
    m_graph->update();

    ProgressView progress(m_graph, ProgressView::ProgressBar);
    progress.setWindowTitle(tr("Calibrating Dispenser"));
    progress.setText(tr("Performing impedance scan..."));
    progress.placeOver(this);
    progress.show();
    // Keeps the Calibrate button from being clicked while the scan lets events through. There is
    // no return between here and setEnabled(true), so success and failure both enable the view
    // again.
    setEnabled(false);

    Interface receiver(this);
    DispenserCalibration::Result result;
    // Blocks until the scan has ended, which is why the receiver, the progress view and the result
    // can live on the stack.
    const bool ok = DispenserCalibration::calibrate(dispenser, &receiver, &progress, &result);

    // Brings up a last odd point that scanPoint added without a repaint.
    m_graph->update();
    // The markers show where the monitor watches now: the new channels, or after a failure
    // the previous ones, which were kept.
    if (watched)
        for (const Dispenser::ChannelStatistics &channel : watched->statistics())
            m_statistics->append(QPointF(channel.frequency / 1000, channel.average));
    // The message goes over the graph after the markers, so a failed run still shows its partial
    // curve together with the channels that stay in use.
    if (!ok)
        m_graph->setMessage(tr("Calibration failed: the previous calibration is kept"));
    m_graph->update();
    setEnabled(true);
    progress.close();
    return ok;
}

bool DispenserCalibrationView::present(Dispenser *dispenser, QObject *window)
{
    // Null both for a null window and for an object that is not a widget; the view then has no
    // parent and is not centred.
    QWidget *parent = qobject_cast<QWidget *>(window);
    DispenserCalibrationView view(parent);
    view.setWindowFlags(Qt::Dialog | Qt::FramelessWindowHint | Qt::WindowTitleHint);
    // The size has to be set before the move below, which computes with it: a 640 by 480 view gets
    // its top left corner 320 pixels left of and 240 above the parent's centre.
    view.resize(view.sizeHint());
    if (parent) {
        const QPoint centre = parent->mapToGlobal(parent->rect().center());
        view.move(centre - QPoint(view.width() / 2, view.height() / 2));
    }
    // Shown before calibrating, so the operator sees the curve grow and the progress view has a
    // visible view to lie over. The view is a local and is gone when the call returns.
    view.show();
    const bool ok = view.calibrate(dispenser);
    view.close();
    return ok;
}

void DispenserCalibrationView::installPresenter()
{
    // Registers the function only; a view is created each time the presenter is called.
    DispenserCalibration::setPresenter(&DispenserCalibrationView::present);
}
