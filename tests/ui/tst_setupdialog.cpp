// The robot motor set-up dialog against emulated Tarn controllers: Apply assigns the chosen
// stage types to X, Y and Z in turn and reports "Setup Complete"; a controller's error stops the
// run with the dialog left open; Close assigns nothing.

#include "dropwrighttarn.h"
#include "emulatedbus.h"
#include "modalwatchdog.h"
#include "setupdialog.h"
#include "tarnemulator.h"
#include "testenvironment.h"

#include <QComboBox>
#include <QDialogButtonBox>
#include <QPushButton>

#include <memory>

// Runs SetupDialog against a TarnEmulator on the shared EmulatedBus and compares what the operator
// sees with what the controllers received. init() gives each test a fresh emulator and an
// unconnected robot; the tests then click the dialog's buttons. Clicking Apply opens a message box
// before click() returns, so the ModalWatchdog must be told what to expect beforehand. Results are
// read from the watchdog's texts, the stage types in the emulator and its log of frames.
class TestSetupDialog : public QObject
{
    Q_OBJECT

private:
    // Not owned here: init() hands the emulator to the bus and keeps this pointer to inspect it.
    // Do not use it once the bus has been cleared.
    TarnEmulator *m_emulator = nullptr;
    std::unique_ptr<Robot> m_robot;

    // Returns null when the dialog has no button box or the box lacks that button. layout() checks
    // Apply and Close for null; the other tests use the result directly.
    static QPushButton *button(SetupDialog &dialog, QDialogButtonBox::StandardButton which)
    {
        auto *box = dialog.findChild<QDialogButtonBox *>();
        return box ? box->button(which) : nullptr;
    }

private slots:
    void initTestCase()
    {
        LogCapture::install();
        EmulatedBus::install();
    }

    void init()
    {
        TestEnvironment::instance()->resetConfig();
        EmulatedBus::instance()->clear();
        m_emulator = EmulatedBus::instance()->add(std::make_unique<TarnEmulator>());
        // Zero is neither of the values the dialog offers (1 and 2), so an axis that still reads 0
        // was not assigned.
        for (int axis = 0; axis < 3; ++axis)
            m_emulator->axis(axis).stageType = 0;
        // The dialog works on a robot that is not connected.
        m_robot.reset(Robot::create(QStringLiteral("Dropwright Tarn")));
    }

    void cleanup()
    {
        // The robot goes before the bus it would talk over.
        m_robot.reset();
        EmulatedBus::instance()->clear();
    }

    void layout()
    {
        SetupDialog dialog(nullptr, m_robot.get());
        QCOMPARE(dialog.windowTitle(), QStringLiteral("Robot Motor Setup"));
        for (int axis = 0; axis < 3; ++axis) {
            auto *box = dialog.findChild<QComboBox *>(Robot::axisName(axis));
            QVERIFY(box);
            // The combo box carries the axis name as its object name, and stageBox() must return
            // that same object.
            QCOMPARE(box, dialog.stageBox(axis));
            QCOMPARE(box->count(), 2);
            QCOMPARE(box->itemText(0), QStringLiteral("HIWIN"));
            QCOMPARE(box->itemData(0).toInt(), 1);
            QCOMPARE(box->itemText(1), QStringLiteral("IKO"));
            QCOMPARE(box->itemData(1).toInt(), 2);
            // IKO, value 2, is preselected. That is why axes left alone in the Apply tests end up
            // with stage type 2.
            QCOMPARE(box->currentText(), QStringLiteral("IKO"));
        }
        QVERIFY(button(dialog, QDialogButtonBox::Apply));
        QVERIFY(button(dialog, QDialogButtonBox::Close));
    }

    void applyAssignsEveryAxis()
    {
        SetupDialog dialog(nullptr, m_robot.get());
        // Index 0 is HIWIN, value 1. Only Z differs from the default, so mixed-up axes would show.
        dialog.stageBox(2)->setCurrentIndex(0);
        dialog.show();
        ModalWatchdog watchdog;
        watchdog.expect(QStringLiteral("Robot Motor Setup"), ModalWatchdog::accept());
        button(dialog, QDialogButtonBox::Apply)->click();
        QCOMPARE(watchdog.messageTexts(), QStringList{QStringLiteral("Setup Complete")});
        QVERIFY(watchdog.unexpected().isEmpty());
        QCOMPARE(m_emulator->axis(0).stageType, 2);
        QCOMPARE(m_emulator->axis(1).stageType, 2);
        QCOMPARE(m_emulator->axis(2).stageType, 1);
        // Three frames per axis, led by the axis number counted from 1. The P frame carries the
        // chosen type: 2, 2, then 1 for Z. The exact order also shows that one axis is finished
        // before the next begins.
        QCOMPARE(m_emulator->frames(),
                 (QStringList{"1P2", "1>2", "1Z2|", "2P2", "2>2", "2Z2|", "3P1", "3>2", "3Z2|"}));
        QCOMPARE(dialog.result(), int(QDialog::Accepted));
        QVERIFY(!dialog.isVisible());
    }

    void failureStopsAndKeepsTheDialogOpen()
    {
        // The second axis stops answering this one command, so the run breaks off in the middle of
        // Y, after X is complete.
        m_emulator->axis(1).muted.insert(QStringLiteral(">2"));
        SetupDialog dialog(nullptr, m_robot.get());
        dialog.show();
        ModalWatchdog watchdog;
        watchdog.expect(QStringLiteral("Robot Motor Setup"), ModalWatchdog::accept());
        button(dialog, QDialogButtonBox::Apply)->click();
        QCOMPARE(watchdog.messageTexts(),
                 QStringList{QStringLiteral("Motor did not correctly set address.")});
        QCOMPARE(m_emulator->axis(0).stageType, 2);
        // X keeps its new type, while the axis whose sequence broke off must still read 0.
        QCOMPARE(m_emulator->axis(1).stageType, 0);
        QCOMPARE(m_emulator->axis(2).stageType, 0);
        // Stronger than the stage type check: nothing at all may have been sent to Z.
        QVERIFY(m_emulator->commands(2).isEmpty());
        QVERIFY(dialog.isVisible());

        // The operator fixes the wiring and tries again.
        m_emulator->axis(1).muted.clear();
        watchdog.expect(QStringLiteral("Robot Motor Setup"), ModalWatchdog::accept());
        button(dialog, QDialogButtonBox::Apply)->click();
        // The same watchdog still holds the error text from the first attempt, so only the last
        // message is compared.
        QCOMPARE(watchdog.messageTexts().last(), QStringLiteral("Setup Complete"));
        QCOMPARE(m_emulator->axis(2).stageType, 2);
    }

    void noControllerShowsTheError()
    {
        // Takes away the emulator that init() added, so m_emulator is not touched in the rest of
        // this test.
        EmulatedBus::instance()->clear();
        SetupDialog dialog(nullptr, m_robot.get());
        dialog.show();
        ModalWatchdog watchdog;
        watchdog.expect(QStringLiteral("Robot Motor Setup"), ModalWatchdog::accept());
        button(dialog, QDialogButtonBox::Apply)->click();
        QCOMPARE(watchdog.messageTexts(), QStringList{QStringLiteral("Could not connect to controller.")});
        QVERIFY(dialog.isVisible());
    }

    void closeAssignsNothing()
    {
        SetupDialog dialog(nullptr, m_robot.get());
        dialog.show();
        button(dialog, QDialogButtonBox::Close)->click();
        QCOMPARE(dialog.result(), int(QDialog::Rejected));
        // An empty log also shows that building and showing the dialog sends nothing.
        QVERIFY(m_emulator->frames().isEmpty());
    }

    void runIsModal()
    {
        ModalWatchdog watchdog;
        // Here the title matches the set-up dialog itself, which shares it with its message boxes.
        // The answer must be arranged first, because run() returns only when the dialog is closed.
        watchdog.expect(QStringLiteral("Robot Motor Setup"), ModalWatchdog::reject());
        QCOMPARE(SetupDialog::run(nullptr, m_robot.get()), int(QDialog::Rejected));
        QVERIFY(watchdog.pending().isEmpty());
        QVERIFY(m_emulator->frames().isEmpty());
    }
};

VELLACOR_TEST_MAIN(TestSetupDialog)
#include "tst_setupdialog.moc"
