// The print dialog: every option bound to its settings key by objectName, loaded with the
// defaults the printer also uses for keys never written (checked against a Printer built on
// the same store), saved on accept; curing only with a curing relay; the droplet-time switch;
// the surface warnings; the preview that plans the check list; Print and Resume.

#include "axiscalibration.h"
#include "checklistview.h"
#include "config.h"
#include "coordinatefield.h"
#include "hardware.h"
#include "pattern.h"
#include "printchecklist.h"
#include "printdialog.h"
#include "printer.h"
#include "printfixture.h"
#include "robot.h"
#include "solutionlayer.h"
#include "surfacecalibration.h"
#include "testenvironment.h"

#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QComboBox>
#include <QLabel>
#include <QPushButton>
#include <QSettings>
#include <QSignalSpy>
#include <QSpinBox>
#include <QTimer>

#include <memory>

// Qt Test calls init() before each test and each data row, so every one of them starts on a new
// fixture, two calibrations and a two-point pattern, which cleanup() takes down again. The tests
// build a dialog on that pattern, reach its controls through widget() and read what accept() saved
// through stored(). Dialog, printer and test share one settings store and one check list, so an
// option meant to be loaded has to be written before the dialog is constructed. Tests that need
// other hardware rebuild the fixture first and create the dialog afterwards.
class TestPrintDialog : public QObject
{
    Q_OBJECT
private slots:
    void init();
    void cleanup();
    void defaultsAgreeWithThePrinter();
    void storedValuesRoundTrip();
    void curingNeedsTheRelay();
    void patternDropletTimeSwitch();
    void warnings_data();
    void warnings();
    void previewPlansTheCheckList();
    void printOrResume_data();
    void printOrResume();
    void enterResumesAfterAPause_data();
    void enterResumesAfterAPause();
    void refusalIsReadableAndNotTheDefault_data();
    void refusalIsReadableAndNotTheDefault();
    void velocityReachesTheRobot();
    void withoutRobot();

private:
    // Also called from within a test to change the hardware: curingNeedsTheRelay() runs it with
    // false and then with true.
    void start(bool relay = true);
    // For an option, the objectName is the settings key itself. findChild() needs both name and
    // type to match and returns null otherwise, so T must be the control's real class: a spin box
    // asked for as a QComboBox is not found.
    template <typename T> T *widget(PrintDialog &dialog, const char *key)
    {
        return dialog.findChild<T *>(QLatin1String(key));
    }
    // Looks at the store directly and not through the dialog. A key that was never written gives
    // an invalid QVariant.
    QVariant stored(const char *key) const
    {
        return TestEnvironment::instance()->settings()->value(QLatin1String(key));
    }

    // Members are destroyed in reverse order of declaration, so the fixture, declared first,
    // outlives the calibrations and the pattern. cleanup() keeps the same order.
    std::unique_ptr<PrintFixture> m_fixture;
    std::unique_ptr<SurfaceCalibration> m_surface;
    std::unique_ptr<AxisCalibration> m_axis;
    std::unique_ptr<Pattern> m_pattern;
};

void TestPrintDialog::init()
{
    start();
}

void TestPrintDialog::start(bool relay)
{
    // The old objects must go before new ones are made: assigning make_unique() to a pointer still
    // in use would construct the second fixture while the first one was alive.
    cleanup();
    PrintFixture::Options options;
    options.relay = relay;
    m_fixture = std::make_unique<PrintFixture>(options);
    // The dialog is handed only the pattern, yet warnings() changes this object's size and expects
    // the dialog to notice, so it has to exist before a dialog is built.
    m_surface = std::make_unique<SurfaceCalibration>();
    m_axis = std::make_unique<AxisCalibration>();
    m_pattern.reset(PrintFixture::pattern());
    SolutionLayer *layer = PrintFixture::addLayer(m_pattern.get(), QStringLiteral("layer"), 0);
    // Later figures rest on these points: the refusal for a path off the platen is worked out from
    // X 300, the farther of the two.
    PrintFixture::addPoint(layer, Coordinate(100, 200));
    PrintFixture::addPoint(layer, Coordinate(300, 200));
    // The check list is a single instance that outlives a test, so rows planned by the previous
    // one are emptied here.
    PrintCheckList::instance()->setSteps({});
}

void TestPrintDialog::cleanup()
{
    // Runs after each test and again at the start of start(), when the pointers may already be
    // empty; reset() on an empty unique_ptr does nothing.
    m_pattern.reset();
    m_axis.reset();
    m_surface.reset();
    m_fixture.reset();
}

// Puts accept() between two printers: the first is built while the keys are missing, the second
// once they are written. If dialog and printer fell back on different values, merely opening and
// accepting the dialog would change the print, and the two would disagree.
void TestPrintDialog::defaultsAgreeWithThePrinter()
{
    // start() asks for a relay by default, and the hardware reports mode 2 for it; without one,
    // curingNeedsTheRelay() gets 0. The curing defaults below are those seen with a relay.
    QCOMPARE(m_fixture->hardware()->relayMode(), 2);
    // Nothing written yet: what the printer reads now must be what the dialog shows and saves.
    Printer before(m_pattern.get());
    PrintDialog dialog(m_pattern.get());
    QCOMPARE(dialog.windowTitle(), QStringLiteral("Print Pattern"));
    QCOMPARE(widget<QSpinBox>(dialog, "print/retractionHeight")->value(), 300);
    QCOMPARE(widget<QSpinBox>(dialog, "print/dispenseTime")->value(), 1000);
    QCOMPARE(widget<QSpinBox>(dialog, "print/layerThickness")->value(), 5);
    QCOMPARE(widget<QSpinBox>(dialog, "print/curingDuration")->value(), 1000);
    QCOMPARE(widget<CoordinateField>(dialog, "print/curingSpeed")->value(), Coordinate(1000, 1000, 1000));
    QCOMPARE(widget<CoordinateField>(dialog, "print/curingOffset")->value(), Coordinate(0, 0, 1000));
    QCOMPARE(widget<CoordinateField>(dialog, "printingVelocity")->value(), Coordinate(10000, 10000, 5000));
    // The key is passed as the message because a failure inside the loop would otherwise not tell
    // which option was wrong.
    for (const char *key : {"print/emptyOnFinish", "print/returnToStart", "print/safeHeight"})
        QVERIFY2(widget<QCheckBox>(dialog, key)->isChecked(), key);
    for (const char *key :
         {"print/useSurfaceCalibration", "print/useAxisCalibration", "print/findSurfacePerItem",
          "print/optimize", "print/usePatternDropletTime", "print/useResumeOffset"})
        QVERIFY2(!widget<QCheckBox>(dialog, key)->isChecked(), key);
    QCOMPARE(widget<QComboBox>(dialog, "print/dispenseMode")->currentIndex(), 0);
    QCOMPARE(widget<QComboBox>(dialog, "print/curingMode")->currentIndex(), 0);

    dialog.accept();
    QCOMPARE(stored("print/retractionHeight"), QVariant(300));
    QCOMPARE(stored("print/emptyOnFinish"), QVariant(true));
    QCOMPARE(Coordinate::fromVariant(stored("print/curingOffset")), Coordinate(0, 0, 1000));
    Printer after(m_pattern.get());
    for (const Printer *printer : {&before, &after}) {
        QCOMPARE(printer->retractionHeight(), 300.0);
        // The printer's times are a thousandth of the stored numbers: 1000 in print/dispenseTime
        // and print/curingDuration becomes 1.0 here. The retraction height is not scaled, so 300
        // stays 300.0.
        QCOMPARE(printer->dropletTime(), 1.0);
        QCOMPARE(printer->curingDuration(), 1.0);
        QCOMPARE(printer->curingSpeed(), Coordinate(1000, 1000, 1000));
        QCOMPARE(printer->curingOffset(), Coordinate(0, 0, 1000));
        QCOMPARE(printer->dispenseMode(), 0);
        QCOMPARE(printer->curingMode(), 0);
    }
    // Both printers have the same pattern, and between them accept() has only written out the
    // defaults. That alone must not change the fingerprint.
    QCOMPARE(before.operationFingerprint(), after.operationFingerprint());
}

void TestPrintDialog::storedValuesRoundTrip()
{
    // Each value differs from the default checked in defaultsAgreeWithThePrinter(), so a control
    // that ignored the store and kept its default would be caught. A new option added here needs a
    // value other than its default too.
    const QVariantMap values = {
        {"print/dispenseMode", 2},
        {"print/curingMode", 3},
        {"print/curingSpeed", Coordinate(500, 600, 700).toVariant()},
        {"print/curingOffset", Coordinate(10, 20, 30).toVariant()},
        {"print/curingDuration", 2500},
        {"print/useSurfaceCalibration", true},
        {"print/useAxisCalibration", true},
        {"print/findSurfacePerItem", true},
        {"print/emptyOnFinish", false},
        {"print/returnToStart", false},
        {"print/safeHeight", false},
        {"print/optimize", true},
        {"print/usePatternDropletTime", true},
        {"print/useResumeOffset", true},
        {"print/dispenseTime", 40},
        {"print/retractionHeight", 800},
        {"print/layerThickness", 12},
        {"printingVelocity", Coordinate(3000, 3000, 1000).toVariant()},
    };
    for (auto it = values.begin(); it != values.end(); ++it)
        PrintFixture::setOption(it.key(), it.value());
    PrintDialog dialog(m_pattern.get());
    QCOMPARE(widget<QComboBox>(dialog, "print/dispenseMode")->currentIndex(), 2);
    QCOMPARE(widget<QComboBox>(dialog, "print/curingMode")->currentIndex(), 3);
    QCOMPARE(widget<QSpinBox>(dialog, "print/retractionHeight")->value(), 800);
    QCOMPARE(widget<CoordinateField>(dialog, "printingVelocity")->value(), Coordinate(3000, 3000, 1000));
    QVERIFY(!widget<QCheckBox>(dialog, "print/safeHeight")->isChecked());

    // The store is emptied between loading and saving, so whatever is found afterwards was written
    // by accept(). Without this step a key that the dialog forgot to save would still hold the
    // value set above and pass.
    TestEnvironment::instance()->clearSettings();
    dialog.accept();
    QSettings *store = TestEnvironment::instance()->settings();
    for (auto it = values.begin(); it != values.end(); ++it) {
        // The velocity belongs to the robot model: it is kept under the model's name.
        const QString key = it.key() == QLatin1String("printingVelocity")
                                ? QStringLiteral("robot/Virtual/printingVelocity")
                                : it.key();
        const QVariant saved = store->value(key);
        // Coordinates are converted back first, so the check is on their numbers and not on the
        // form in which the store keeps them. The other values are compared as variants.
        if (it.value().userType() == Coordinate::typeId())
            QCOMPARE(Coordinate::fromVariant(saved), Coordinate::fromVariant(it.value()));
        else
            QVERIFY2(saved == it.value(), qPrintable(it.key()));
    }
}

void TestPrintDialog::curingNeedsTheRelay()
{
    start(false);
    QCOMPARE(m_fixture->hardware()->relayMode(), 0);
    PrintFixture::setOption(QStringLiteral("print/curingMode"), 2);
    PrintDialog dialog(m_pattern.get());
    // isVisible() is false for every child of a window that is not shown, so without show() the
    // check that the curing rows are hidden would pass whatever the dialog did.
    dialog.show();
    auto *curing = widget<QComboBox>(dialog, "print/curingMode");
    QVERIFY(!curing->isEnabled());
    QCOMPARE(curing->currentText(), QStringLiteral("None"));
    QCOMPARE(curing->toolTip(), QStringLiteral("Curing relay not found"));
    QVERIFY(!widget<QSpinBox>(dialog, "print/curingDuration")->isVisible());
    dialog.accept();
    // The operator's mode stays stored; only the print that runs without the relay goes
    // without curing.
    QCOMPARE(stored("print/curingMode"), QVariant(2));
    {
        Printer printer(m_pattern.get());
        QCOMPARE(printer.curingMode(), int(Printer::CuringNone));
        // One product checks three counts: positive whole numbers multiply to 1 only if each of
        // them is 1, so nothing is repeated at item, layer or pattern level.
        QCOMPARE(printer.itemPasses() * printer.layerPasses() * printer.patternPasses(), 1);
    }

    // With the relay the stored mode shows, and the curing rows with it.
    start(true);
    PrintFixture::setOption(QStringLiteral("print/curingMode"), 2);
    PrintDialog withRelay(m_pattern.get());
    withRelay.show();
    curing = widget<QComboBox>(withRelay, "print/curingMode");
    QVERIFY(curing->isEnabled());
    QCOMPARE(curing->currentIndex(), 2);
    QVERIFY(widget<CoordinateField>(withRelay, "print/curingSpeed")->isVisible());
    // The rows must also go when the mode is changed in the open dialog; the checks so far covered
    // only their state after loading.
    curing->setCurrentIndex(0);
    QVERIFY(!widget<CoordinateField>(withRelay, "print/curingSpeed")->isVisible());
}

void TestPrintDialog::patternDropletTimeSwitch()
{
    PrintDialog dialog(m_pattern.get());
    auto *time = widget<QSpinBox>(dialog, "print/dispenseTime");
    QVERIFY(time->isEnabled());
    time->setValue(250);
    // click() toggles, so this turns the switch on only because it starts out unchecked.
    widget<QCheckBox>(dialog, "print/usePatternDropletTime")->click();
    QVERIFY(!time->isEnabled());
    dialog.accept();
    // The time is saved although its field is disabled, so 250 is still there when the switch is
    // turned off again.
    QCOMPARE(stored("print/dispenseTime"), QVariant(250));
    QCOMPARE(stored("print/usePatternDropletTime"), QVariant(true));

    // A new dialog has to apply the switch while loading, when no click has happened that could
    // disable the field.
    PrintDialog again(m_pattern.get());
    QVERIFY(!widget<QSpinBox>(again, "print/dispenseTime")->isEnabled());
}

void TestPrintDialog::warnings_data()
{
    QTest::addColumn<Coordinate>("surfaceSize");
    QTest::addColumn<Coordinate>("canvas");
    QTest::addColumn<QString>("warning");
    // Equal is not larger: 50000 on a side of 50000 gives no warning, while 50001 in the next row
    // does, although its other side is only 100.
    QTest::newRow("fits") << Coordinate(50000, 50000) << Coordinate(40000, 50000) << QString();
    QTest::newRow("wider") << Coordinate(50000, 50000) << Coordinate(50001, 100)
                           << QStringLiteral("WARNING: Pattern area larger than defined surface area");
    QTest::newRow("taller") << Coordinate(50000, 50000) << Coordinate(100, 60000)
                            << QStringLiteral("WARNING: Pattern area larger than defined surface area");
    // A default Coordinate stands for a surface that was given no size. It has a warning of its
    // own and does not count as a surface too small for the pattern.
    QTest::newRow("no surface") << Coordinate() << Coordinate(100, 100)
                                << QStringLiteral("WARNING: Surface not defined");
}

void TestPrintDialog::warnings()
{
    QFETCH(Coordinate, surfaceSize);
    QFETCH(Coordinate, canvas);
    QFETCH(QString, warning);
    // Size and canvas are set before the dialog is constructed, because warningText() is read
    // straight after construction, with no refresh in between.
    m_surface->setProperty(QStringLiteral("size"), surfaceSize.toVariant());
    m_pattern->setCanvasSize(canvas);
    PrintDialog dialog(m_pattern.get());
    QCOMPARE(dialog.warningText(), warning);
}

void TestPrintDialog::previewPlansTheCheckList()
{
    PrintCheckList *list = PrintCheckList::instance();
    // A plan replaces the list in one model reset, so the number of resets is the number of plans.
    QSignalSpy resets(list, &QAbstractItemModel::modelReset);
    PrintDialog dialog(m_pattern.get());
    QTimer *timer = dialog.previewTimer();
    QVERIFY(timer->isSingleShot());
    QCOMPARE(timer->interval(), 10);
    QVERIFY(timer->isActive()); // the first plan is on its way
    // Plans at once, without waiting for the 10 ms to pass. The call must also stop the timer, or
    // its timeout would make the same plan a second time.
    dialog.updatePreview();
    QCOMPARE(resets.count(), 1);
    QVERIFY(!timer->isActive());
    QVERIFY(list->toText().contains(QStringLiteral("PRINT")));
    // Column 1 of the last row names the final step. Return to start and safe height are on by
    // default, so the plan ends with a move; both are switched off below, and the last step
    // becomes PRINT.
    QCOMPARE(list->cellText(list->rowCount() - 1, 1), QStringLiteral("GO"));

    // Several changes restart the one timer: they make one plan, not several.
    widget<QCheckBox>(dialog, "print/returnToStart")->click();
    widget<QCheckBox>(dialog, "print/safeHeight")->click();
    widget<QComboBox>(dialog, "print/dispenseMode")->setCurrentIndex(1);
    widget<QSpinBox>(dialog, "print/dispenseTime")->setValue(10);
    QVERIFY(timer->isActive());
    QCOMPARE(resets.count(), 1);
    dialog.updatePreview();
    QCOMPARE(resets.count(), 2);
    // Neither finishing move any more: the plan ends with the last item.
    QCOMPARE(list->cellText(list->rowCount() - 1, 1), QStringLiteral("PRINT"));

    dialog.findChild<QPushButton *>(QStringLiteral("copyCheckList"))->click();
    QCOMPARE(QApplication::clipboard()->text(), list->toText());
}

void TestPrintDialog::printOrResume_data()
{
    QTest::addColumn<QString>("button");
    QTest::addColumn<bool>("resume");
    QTest::newRow("print") << "print" << false;
    QTest::newRow("resume") << "resume" << true;
}

void TestPrintDialog::printOrResume()
{
    QFETCH(QString, button);
    QFETCH(bool, resume);
    PrintDialog dialog(m_pattern.get());
    dialog.show();
    auto *resumeButton = dialog.findChild<QPushButton *>(QStringLiteral("resume"));
    auto *offset = widget<QCheckBox>(dialog, "print/useResumeOffset");
    QVERIFY(!resumeButton->isVisible());
    QVERIFY(!offset->isVisible());
    // Both controls have to appear in a dialog that is already open.
    dialog.setResumeAvailable(true);
    QVERIFY(resumeButton->isVisible());
    QVERIFY(offset->isVisible());
    // Offered unchecked: shifting the rest of a print is the operator's choice.
    QVERIFY(!dialog.useResumeOffset());
    offset->click();
    QVERIFY(dialog.useResumeOffset());
    QCOMPARE(
        offset->toolTip(),
        QStringLiteral("When resuming, apply the current dispenser offset from where the print left off."));

    // Both buttons accept the dialog, so result() cannot tell them apart and resumeChosen() has
    // to. Resume is on offer in both rows: the print row shows that this alone does not count as
    // choosing it, and that the offset option is saved either way.
    dialog.findChild<QPushButton *>(button)->click();
    QCOMPARE(dialog.result(), int(QDialog::Accepted));
    QCOMPARE(dialog.resumeChosen(), resume);
    QCOMPARE(stored("print/useResumeOffset"), QVariant(true));
}

void TestPrintDialog::enterResumesAfterAPause_data()
{
    QTest::addColumn<bool>("resumable");
    QTest::newRow("after a pause") << true;
    QTest::newRow("nothing to resume") << false;
}

// Enter takes the dialog's default: Resume when a paused print can go on, else Print.
void TestPrintDialog::enterResumesAfterAPause()
{
    QFETCH(bool, resumable);
    PrintDialog dialog(m_pattern.get());
    dialog.setResumeAvailable(resumable);
    dialog.show();
    // Plans now, so that the refusal text and the default button are settled before the key is
    // sent and do not depend on when the timer fires.
    dialog.updatePreview();
    QVERIFY(dialog.refusalText().isEmpty());
    QCOMPARE(dialog.findChild<QPushButton *>(QStringLiteral("resume"))->isDefault(), resumable);
    QCOMPARE(dialog.findChild<QPushButton *>(QStringLiteral("print"))->isDefault(), !resumable);
    // The key goes to the dialog itself, which answers Return by clicking its default button.
    QTest::keyClick(&dialog, Qt::Key_Return);
    QCOMPARE(dialog.result(), int(QDialog::Accepted));
    QCOMPARE(dialog.resumeChosen(), resumable);
}

void TestPrintDialog::refusalIsReadableAndNotTheDefault_data()
{
    QTest::addColumn<QString>("cause");
    QTest::addColumn<QString>("refusal");
    // The points at (100, 200) and (300, 200) from a head at (299800, 1000).
    QTest::newRow("path off the platen") << "platen"
                                         << "Print refused: the path leaves the platen box: X from 299800 to "
                                            "300100 µm (platen 0 to 300000 µm).";
    QTest::newRow("no electronics board")
        << "board"
        << "Print refused: Dispense Mode \"Dispense\" needs the electronics board, which was not found; "
           "nothing "
           "would be dispensed (Dispense Mode \"None\" prints without dispensing).";
}

// A print the printer would refuse: the dialog shows why in full (the check list's row is cut
// at its column), and Enter does not start it; once the cause is gone, Print is the default
// again.
void TestPrintDialog::refusalIsReadableAndNotTheDefault()
{
    QFETCH(QString, cause);
    QFETCH(QString, refusal);
    if (cause == "board") {
        PrintFixture::Options options;
        options.electronics = false;
        // As in start(), the old fixture goes before the new one is built; the pattern and
        // calibrations made by init() stay.
        m_fixture.reset();
        m_fixture = std::make_unique<PrintFixture>(options);
        // Mode 1 is the "Dispense" that the message names. It has to be set, since the default
        // mode 0 does not need the board.
        PrintFixture::setOption(QStringLiteral("print/dispenseMode"), 1);
    } else {
        // The points are added to the head's position, so the path runs in X from 299800 to 299800
        // + 300 = 300100, which is 100 µm past the platen's end. The nearer point would land on
        // 299900 and still fit.
        m_fixture->robot()->place(Coordinate(299800, 1000, 5000));
    }
    PrintDialog dialog(m_pattern.get());
    // With Resume on offer there are two candidates for the default button, and the refusal has to
    // rule out both.
    dialog.setResumeAvailable(true);
    // A set size keeps the label's width, and with it the height check below, from depending on
    // the dialog's own size hint.
    dialog.resize(600, 400);
    dialog.show();
    dialog.updatePreview();
    QCOMPARE(dialog.refusalText(), refusal);
    auto *label = dialog.findChild<QLabel *>(QStringLiteral("refusal"));
    QVERIFY(label && label->isVisible());
    QVERIFY(label->wordWrap());
    // Whole, in the lines the label has room for.
    QVERIFY(label->height() >= label->heightForWidth(label->width()));
    for (const char *name : {"print", "resume"})
        QVERIFY2(!dialog.findChild<QPushButton *>(QLatin1String(name))->isDefault(), name);
    QTest::keyClick(&dialog, Qt::Key_Return);
    QVERIFY(dialog.result() != QDialog::Accepted);

    // Each cause is removed in its own way: mode 0 needs no board, and from X 10000 the path ends
    // at 10300, well inside the platen. The updatePreview() call below then plans again and clears
    // the refusal.
    if (cause == "board")
        widget<QComboBox>(dialog, "print/dispenseMode")->setCurrentIndex(0);
    else
        m_fixture->robot()->place(Coordinate(10000, 20000, 5000));
    dialog.setResumeAvailable(false);
    dialog.show();
    dialog.updatePreview();
    QVERIFY(dialog.refusalText().isEmpty());
    QVERIFY(!label->isVisible());
    QVERIFY(dialog.findChild<QPushButton *>(QStringLiteral("print"))->isDefault());
}

void TestPrintDialog::velocityReachesTheRobot()
{
    // A velocity held in the robot's own map outranks the store; the dialog shows and sets it.
    Robot *robot = m_fixture->hardware()->robot();
    robot->setProperty(QStringLiteral("printingVelocity"), Coordinate(8000, 8000, 4000).toVariant());
    // This value must lose: 1 1 1 in the field would mean that the dialog had read the store and
    // passed over the robot's map.
    PrintFixture::setOption(QStringLiteral("printingVelocity"), Coordinate(1, 1, 1).toVariant());
    PrintDialog dialog(m_pattern.get());
    auto *field = widget<CoordinateField>(dialog, "printingVelocity");
    QCOMPARE(field->value(), Coordinate(8000, 8000, 4000));
    field->setText(QStringLiteral("6000 6000 3000"));
    // Emitted by hand in place of the operator finishing the edit, since setText() only changes
    // the text.
    emit field->editingFinished();
    dialog.accept();
    // One accept() has to reach both the running robot and the store, where the key carries the
    // model's name.
    QCOMPARE(robot->velocity(Robot::PrintingMode), Coordinate(6000, 6000, 3000));
    QCOMPARE(Coordinate::fromVariant(stored("robot/Virtual/printingVelocity")), Coordinate(6000, 6000, 3000));
}

void TestPrintDialog::withoutRobot()
{
    // Done before the dialog exists, so it has to be built, planned and accepted with no robot to
    // ask.
    m_fixture->hardware()->shutdown();
    PrintDialog dialog(m_pattern.get());
    // The field is left unset and does not fall back on the 10000 10000 5000 shown when a robot is
    // there.
    QVERIFY(!widget<CoordinateField>(dialog, "printingVelocity")->value().isSet());
    dialog.updatePreview();
    dialog.accept();
    // No velocity to take from a robot: nothing written that would hide the model's own.
    QVERIFY(!TestEnvironment::instance()->settings()->contains(QStringLiteral("printingVelocity")));
    // The missing robot must not stop the rest of the save.
    QCOMPARE(stored("print/retractionHeight"), QVariant(300));
}

VELLACOR_TEST_MAIN(TestPrintDialog)
#include "tst_printdialog.moc"
