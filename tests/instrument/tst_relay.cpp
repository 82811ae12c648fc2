// The curing relay against the relay-board emulator: connection only with an answering board,
// the switch frames FF 01 00 / FF 01 01 each followed by the query FF 01 03, and the state
// always taken from the board's reply.

#include "clock.h"
#include "emulatedbus.h"
#include "relaycontrol.h"
#include "relayemulator.h"
#include "serialport.h"
#include "testenvironment.h"

#include <QSignalSpy>

namespace {
// The explicit length is needed because this frame contains a zero byte: without it the QByteArray
// constructor would stop there and keep only two of the three bytes.
const QByteArray Off("\xff\x01\x00", 3);
const QByteArray On("\xff\x01\x01", 3);
const QByteArray Query("\xff\x01\x03", 3);
} // namespace

// A test adds its emulator to m_bus before it constructs RelayControl, because the constructor
// already connects and sends the first query; a board added later would miss it.
class TestRelay : public QObject
{
    Q_OBJECT
private:
    EmulatedBus *m_bus = nullptr;

private slots:
    void initTestCase() { m_bus = EmulatedBus::install(); }
    void init() { m_bus->clear(); }

    void connectsAndReadsTheState_data()
    {
        QTest::addColumn<bool>("on");
        QTest::newRow("off") << false;
        QTest::newRow("on") << true;
    }

    void connectsAndReadsTheState()
    {
        QFETCH(bool, on);
        auto *board = m_bus->add(std::make_unique<RelayEmulator>());
        board->setOn(on);
        RelayControl relay;
        QVERIFY(relay.isConnected());
        QCOMPARE(relay.state(), on);
        // The bytes written so far are one query and no switch frame, so connecting reads the
        // relay without changing it.
        QCOMPARE(board->writtenBytes(), Query);
        QCOMPARE(board->lineSettings().baudRate, 9600);
        QVERIFY(!board->lineSettings().evenParity);
    }

    void absentOrSilentBoardIsNotConnected_data()
    {
        QTest::addColumn<bool>("present");
        QTest::addColumn<int>("cost");
        // The cost is the total by which Clock::now() may advance over the connection attempt and
        // the later setState.
        QTest::newRow("no adapter") << false << 0;
        QTest::newRow("adapter whose board never answers") << true << 10000;
    }

    void absentOrSilentBoardIsNotConnected()
    {
        QFETCH(bool, present);
        QFETCH(int, cost);
        RelayEmulator *board = nullptr;
        if (present) {
            board = m_bus->add(std::make_unique<RelayEmulator>());
            board->setSilent(true);
        }
        // Taken before the constructor, so that the one comparison further down covers both steps:
        // 10000 for the silent board's connection attempt and nothing for the switch.
        const qint64 before = Clock::now();
        RelayControl relay;
        QVERIFY(!relay.isConnected());
        QVERIFY(!relay.port());
        QVERIFY(!relay.state());
        if (board)
            QVERIFY2(!board->isOpen(), "the adapter is released");
        // Switching a relay that is not connected does nothing and costs nothing.
        QSignalSpy spy(&relay, &RelayControl::stateChanged);
        relay.setState(true);
        QCOMPARE(spy.count(), 0);
        QCOMPARE(Clock::now() - before, qint64(cost));
        // Still the single query from connecting: setState on the unconnected relay sent neither a
        // switch frame nor another query.
        if (board)
            QCOMPARE(board->writtenBytes(), Query);
    }

    void setStateSwitchesThenQueries()
    {
        auto *board = m_bus->add(std::make_unique<RelayEmulator>());
        RelayControl relay;
        QSignalSpy spy(&relay, &RelayControl::stateChanged);
        // Drops the query sent on connecting, so that writes() starts with the switch frame.
        board->clearTraffic();
        relay.setState(true);
        QCOMPARE(board->writes(), (QList<QByteArray>{On, Query}));
        QVERIFY(board->isOn());
        QVERIFY(relay.state());
        QCOMPARE(spy.count(), 1);

        // The same value again still sends both frames and announces.
        relay.setState(true);
        QCOMPARE(spy.count(), 2);
        QCOMPARE(board->switchCount(), 2);

        board->clearTraffic();
        relay.setState(false);
        QCOMPARE(board->writes(), (QList<QByteArray>{Off, Query}));
        QVERIFY(!relay.state());
    }

    void stateIsTheBoardsAnswer_data()
    {
        QTest::addColumn<int>("third");
        QTest::addColumn<bool>("on");
        QTest::newRow("01 is on") << 0x01 << true;
        QTest::newRow("00 is off") << 0x00 << false;
        // Only 01 counts as on, so the state is a comparison with 1 and not a test for non-zero.
        QTest::newRow("anything else is off") << 0x02 << false;
    }

    void stateIsTheBoardsAnswer()
    {
        QFETCH(int, third);
        QFETCH(bool, on);
        auto *board = m_bus->add(std::make_unique<RelayEmulator>());
        RelayControl relay;
        board->setReplyState(third);
        // Asks for the opposite of the expected state, so that the result can only come from the
        // reply. In the first row the relay is told to switch off, the board answers 01, and the
        // state must be on.
        relay.setState(!on);
        QCOMPARE(relay.state(), on);
    }

    void boardThatStopsAnsweringReadsAsOff()
    {
        auto *board = m_bus->add(std::make_unique<RelayEmulator>());
        board->setOn(true);
        RelayControl relay;
        QVERIFY(relay.state());
        board->setSilent(true);
        QSignalSpy spy(&relay, &RelayControl::stateChanged);
        // The state was on and on is requested again, yet the unanswered query turns it off, and
        // stateChanged still comes once.
        relay.setState(true);
        QVERIFY(!relay.state());
        QCOMPARE(spy.count(), 1);
    }
};

VELLACOR_TEST_MAIN(TestRelay)
#include "tst_relay.moc"
