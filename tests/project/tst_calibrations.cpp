/*
 * Exercises the surface, axis and interstitial calibration objects through their string-keyed
 * setProperty() and checks what they derive from it: angles, centre, slope, cant and sampled
 * height. The settings store behind Config is the state they share: a property set on one object
 * is written there, and an object constructed later reads it back. The restart tests therefore let
 * a first object go out of scope and then build a second one. Functions ending in _data supply the
 * rows for the test of the same name.
 */
#include "axiscalibration.h"
#include "config.h"
#include "interstitialcalibration.h"
#include "surfacecalibration.h"
#include "testenvironment.h"

#include <QDomDocument>
#include <QSettings>
#include <QSignalSpy>

#include <cmath>
#include <limits>

namespace {
const double Pi = 3.14159265358979323846;

// The order walks round the quadrilateral, so s1 and s3 are the neighbours of s0 and s2 lies
// opposite. The first bilinear parameter runs from s0 to s1 and the second from s0 to s3, so
// swapping two samples would cross the outline and change the heights.
void setSamples(SurfaceCalibration &c, const Coordinate &s0, const Coordinate &s1, const Coordinate &s2,
                const Coordinate &s3)
{
    c.setProperty("sample0", s0.toVariant());
    c.setProperty("sample1", s1.toVariant());
    c.setProperty("sample2", s2.toVariant());
    c.setProperty("sample3", s3.toVariant());
}

// A calibration of type 1, which takes effect only at construction.
std::unique_ptr<SurfaceCalibration> sampledCalibration()
{
    // The key has to be stored before the object exists, because the constructor reads it.
    Config::instance()->setValue("surface/type", 1);
    return std::make_unique<SurfaceCalibration>();
}
} // namespace

class TestCalibrations : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase() { LogCapture::install(); }
    void init()
    {
        // Qt runs init() before each test function and before each data row. The settings outlive
        // the calibration objects, so without the reset a corner stored by one test would be
        // restored by the next constructor and the default checks would depend on test order.
        TestEnvironment::instance()->resetConfig();
        LogCapture::clear();
    }

    void surfaceFreshDefaults();
    void surfaceRestoresFromSettings();
    void surfaceRotation_data();
    void surfaceRotation();
    void surfaceSetPropertyWritesThrough();
    void surfaceAliasesAndUnsetCorner();
    void surfaceRotateAndCenter();
    void surfaceApplySlope();
    void inverseBilinearBranches();
    void sampledHeightEqualZ();
    void sampledHeightAgreesWithHasSamples_data();
    void sampledHeightAgreesWithHasSamples();
    void sampledHeightNeverNonFinite_data();
    void sampledHeightNeverNonFinite();
    void surfaceXmlRoundTrip();
    void axisCant_data();
    void axisCant();
    void axisPersistsAndUndoRestores();
    void interstitialAngle();
};

void TestCalibrations::surfaceFreshDefaults()
{
    SurfaceCalibration c;
    // Constructing an object registers it as the instance, even one on the stack; there is no
    // separate registration step.
    QCOMPARE(SurfaceCalibration::instance(), &c);
    QCOMPARE(c.type(), 0);
    QCOMPARE(c.slope(), Coordinate(0, 0, 0));
    // An unset corner is a state of its own, distinct from a corner at (0, 0), which counts as
    // set.
    QVERIFY(!c.ul().isSet());
    QVERIFY(!c.ur().isSet());
    QVERIFY(!c.ll().isSet());
    QCOMPARE(c.size(), Coordinate(1000, 1000, 0));
    QCOMPARE(c.inset(), Coordinate(1000, 1000, 0));
    QCOMPARE(c.referenceDepth(), 0.0);
    QVERIFY(!c.hasGeometry());
    QVERIFY(!c.hasSamples());
    QVERIFY(!c.center().isSet());
    QVERIFY(!c.origin().isSet());
    // With no corners there is no rotation to apply, so the point comes back unchanged, Z
    // included.
    QCOMPARE(c.rotate(Coordinate(5, 6, 7)), Coordinate(5, 6, 7));
    // Defaults are answered by the getters without being entered in the property map.
    QVERIFY(c.properties().isEmpty());
}

void TestCalibrations::surfaceRestoresFromSettings()
{
    Config *config = Config::instance();
    // This key has no "surface/" prefix: it supplies the default size when no size property has
    // been stored. Its Z of 500 is dropped, as the next check shows.
    config->setValue("surfaceSize", Coordinate(3000, 2000, 500).toVariant());
    {
        SurfaceCalibration c;
        QCOMPARE(c.size(), Coordinate(3000, 2000, 0));
        c.setProperty("ul", Coordinate(0, 0, 0).toVariant());
        c.setProperty("ur", Coordinate(0, 1000, 0).toVariant());
        c.setProperty("referenceDepth", 40.5);
        c.setProperty("slope", Coordinate(0.001, 0.002, 0).toVariant());
    }
    // The destructor has to clear the instance pointer, or it would still refer to the object that
    // left scope above.
    QVERIFY(!SurfaceCalibration::instance());
    SurfaceCalibration restored;
    QCOMPARE(restored.ul(), Coordinate(0, 0, 0));
    QCOMPARE(restored.ur(), Coordinate(0, 1000, 0));
    // The rotation is derived from the restored corners: ur lies straight above ul, so the
    // direction is a quarter turn.
    QCOMPARE(restored.rotation(), Pi / 2);
    QCOMPARE(restored.referenceDepth(), 40.5);
    QCOMPARE(restored.slope(), Coordinate(0.001, 0.002, 0));
    // Restored values come from the settings, not the map.
    QVERIFY(restored.properties().isEmpty());
}

// The test puts ul at (0, 0), so ur is itself the direction measured. Angles are not folded into
// half a turn either side of zero: south is above Pi while south-east is negative. For south-west,
// the slope -1000 / -1000 gives Pi / 4, and the half turn for a negative X makes it 5 * Pi / 4.
void TestCalibrations::surfaceRotation_data()
{
    QTest::addColumn<Coordinate>("ur");
    QTest::addColumn<double>("rotation");
    QTest::newRow("east") << Coordinate(1000, 0) << 0.0;
    QTest::newRow("north") << Coordinate(0, 1000) << Pi / 2;
    QTest::newRow("west") << Coordinate(-1000, 0) << Pi;
    QTest::newRow("south") << Coordinate(0, -1000) << 4.71238898038469;
    QTest::newRow("south-east") << Coordinate(1000, -1000) << -Pi / 4;
    QTest::newRow("south-west") << Coordinate(-1000, -1000) << 5 * Pi / 4;
}

void TestCalibrations::surfaceRotation()
{
    QFETCH(Coordinate, ur);
    QFETCH(double, rotation);
    SurfaceCalibration c;
    c.setProperty("ul", Coordinate(0, 0).toVariant());
    c.setProperty("ur", ur.toVariant());
    // An absolute tolerance also works for the east row, where the expected angle is 0 and a
    // relative comparison would have no room.
    QVERIFY(std::fabs(c.rotation() - rotation) < 1e-12);
}

void TestCalibrations::surfaceSetPropertyWritesThrough()
{
    SurfaceCalibration c;
    QSignalSpy changed(&c, &SurfaceCalibration::changed);
    QSignalSpy propertyChanged(&c, &PropertyObject::propertyChanged);
    // The value is given as a string on purpose: the getter converts it to 250.0, while the
    // property map and the settings keep the string as it was passed.
    c.setProperty("referenceDepth", QStringLiteral("250"));
    QCOMPARE(c.referenceDepth(), 250.0);
    QCOMPARE(c.property("referenceDepth"), QVariant(QStringLiteral("250")));
    QCOMPARE(Config::instance()->value("surface/referenceDepth"), QVariant(QStringLiteral("250")));
    QCOMPARE(changed.count(), 1);
    QCOMPARE(propertyChanged.count(), 1);

    // Equal value: settings written and changed() again, no propertyChanged.
    TestEnvironment::instance()->settings()->remove("surface/referenceDepth");
    // The key was removed behind the object's back, so finding it again below proves that this
    // call wrote it, although the object already held the same value.
    c.setProperty("referenceDepth", QStringLiteral("250"));
    QCOMPARE(changed.count(), 2);
    QCOMPARE(propertyChanged.count(), 1);
    QCOMPARE(Config::instance()->value("surface/referenceDepth"), QVariant(QStringLiteral("250")));

    // A name without a member and a type change: stored, persisted, announced; the type
    // takes effect at once, and after a restart.
    c.setProperty("x_samples", 5);
    c.setProperty("type", 1);
    // Two signals from the referenceDepth calls, then one each for x_samples and type.
    QCOMPARE(changed.count(), 4);
    QCOMPARE(Config::instance()->value("surface/x_samples"), QVariant(5));
    QCOMPARE(c.type(), 1);
    SurfaceCalibration next;
    QCOMPARE(next.type(), 1);
}

// "p1" is another name for ul and "p2" for ur: both names write the same corner, and whichever was
// written last counts.
void TestCalibrations::surfaceAliasesAndUnsetCorner()
{
    {
        SurfaceCalibration c;
        c.setProperty("ul", Coordinate(0, 0).toVariant());
        c.setProperty("p2", Coordinate(0, 1000).toVariant());
        QCOMPARE(c.ur(), Coordinate(0, 1000));
        QCOMPARE(c.rotation(), Pi / 2);
        c.setProperty("p1", Coordinate(500, 500).toVariant());
        QCOMPARE(c.ul(), Coordinate(500, 500));
        // A default-constructed Coordinate is the unset marker. ur is still set here, but the
        // rotation needs both corners and falls back to 0.
        c.setProperty("ul", Coordinate().toVariant());
        QCOMPARE(c.rotation(), 0.0);
        // This last write is the one the restarted object must find; had the alias been stored
        // apart from ul, the older unset value could win.
        c.setProperty("p1", Coordinate(7, 8).toVariant());
    }
    // The corners set through the aliases survive a restart.
    SurfaceCalibration restarted;
    QCOMPARE(restarted.ul(), Coordinate(7, 8));
    QCOMPARE(restarted.ur(), Coordinate(0, 1000));
    QCOMPARE(restarted.property("p1"), Coordinate(7, 8).toVariant());
}

// The centre is ul plus half the size, turned about ul by the rotation, with the reference depth
// as Z. Here half of 2000 by 1000 is (1000, 500); a counter-clockwise turn of Pi / 4 takes it to
// about (353.55, 1060.66), at Z 30.
void TestCalibrations::surfaceRotateAndCenter()
{
    auto c = sampledCalibration();
    c->setProperty("ul", Coordinate(0, 0).toVariant());
    c->setProperty("size", Coordinate(2000, 1000).toVariant());
    c->setProperty("ur", Coordinate(1000, 1000).toVariant());
    c->setProperty("referenceDepth", 30);
    QVERIFY(c->hasGeometry());
    const Coordinate expected =
        Coordinate::rotatedAbout(Coordinate(1000, 500, 30), Pi / 4, Coordinate(0, 0, 0));
    const Coordinate centre = c->center();
    QVERIFY(std::fabs(centre.x - expected.x) < 1e-9);
    QVERIFY(std::fabs(centre.y - expected.y) < 1e-9);
    QCOMPARE(centre.z, 30.0);
    // Without a value of its own the origin follows the centre; once set, as below, it is returned
    // as given.
    QCOMPARE(c->origin(), centre);
    c->setProperty("origin", Coordinate(1, 2, 3).toVariant());
    QCOMPARE(c->origin(), Coordinate(1, 2, 3));

    // A turn of Pi / 4 takes (1000, 0) to about (707.1, 707.1) and keeps Z at 9. The origin set
    // just above does not act as the pivot, or the result would be shifted.
    const Coordinate turned = c->rotate(Coordinate(1000, 0, 9));
    QVERIFY(std::fabs(turned.x - std::cos(Pi / 4) * 1000) < 1e-9);
    QVERIFY(std::fabs(turned.y - std::sin(Pi / 4) * 1000) < 1e-9);
    QCOMPARE(turned.z, 9.0);

    // Geometry on ur alone: the centre keeps the unset marker in X and Y.
    c->setProperty("ul", Coordinate().toVariant());
    // hasGeometry() being true therefore does not promise a usable centre; a caller has to ask the
    // centre itself whether it is set.
    QVERIFY(c->hasGeometry());
    QVERIFY(!c->center().isSet());
    QCOMPARE(c->center().z, 30.0);
}

void TestCalibrations::surfaceApplySlope()
{
    SurfaceCalibration c;
    c.setProperty("slope", Coordinate(0.001, 0, 0).toVariant());
    const Coordinate p = c.applySlope(Coordinate(12345.678, 5, 100), Coordinate(0, 0, 0));
    QCOMPARE(p.x, 12345.678);
    QCOMPARE(p.y, 5.0);
    // The correction is X times the slope, 12345.678 * 0.001 = 12.345678, and it passes through a
    // float. The expected value is rounded the same way, because the float's error is larger than
    // QCOMPARE allows for doubles.
    QCOMPARE(p.z, 100 + double(float(12.345678)));
}

void TestCalibrations::inverseBilinearBranches()
{
    // A convex, non-parallelogram quadrilateral: the quadratic branch.
    const Coordinate s0(0, 0), s1(1000, 0), s2(1200, 900), s3(0, 1000);
    // The result carries the two parameters in x and y. Here s0 - s1 + s2 - s3 is (200, -100), so
    // the u * v term stays and the equation is quadratic; the solution is about u = 0.461, v =
    // 0.419.
    const Coordinate uv = inverseBilinear(Coordinate(500, 400), s0, s1, s2, s3);
    QVERIFY(uv.x >= 0 && uv.x <= 1);
    QVERIFY(uv.y >= 0 && uv.y <= 1);
    // Map back: the point is reproduced.
    const double x =
        s0.x + uv.x * (s1.x - s0.x) + uv.y * (s3.x - s0.x) + uv.x * uv.y * (s0.x - s1.x + s2.x - s3.x);
    const double y =
        s0.y + uv.x * (s1.y - s0.y) + uv.y * (s3.y - s0.y) + uv.x * uv.y * (s0.y - s1.y + s2.y - s3.y);
    QVERIFY(std::fabs(x - 500) < 1e-6);
    QVERIFY(std::fabs(y - 400) < 1e-6);

    // A parallelogram: linear branch, exact answer.
    const Coordinate lin = inverseBilinear(Coordinate(1500, 500), Coordinate(0, 0), Coordinate(2000, 0),
                                           Coordinate(3000, 1000), Coordinate(1000, 1000));
    // The u * v term cancels: 0 - 2000 + 3000 - 1000 = 0. Y gives v = 500 / 1000, and X then gives
    // u = (1500 - 1000 * 0.5) / 2000, both 0.5.
    QCOMPARE(lin, Coordinate(0.5, 0.5, 0));
}

void TestCalibrations::sampledHeightEqualZ()
{
    auto c = sampledCalibration();
    // With equal Z the height is 75 for whatever u and v come out, so this checks that the
    // quadratic case finds a solution at these inner points.
    setSamples(*c, Coordinate(0, 0, 75), Coordinate(1000, 0, 75), Coordinate(1200, 900, 75),
               Coordinate(0, 1000, 75));
    QVERIFY(c->hasSamples());
    for (const Coordinate &p : {Coordinate(10, 10), Coordinate(500, 400), Coordinate(900, 800)}) {
        bool ok = false;
        QVERIFY(std::fabs(c->sampledHeight(p, &ok) - 75) < 1e-4);
        QVERIFY(ok);
    }
    // A tilted square: the height follows the bilinear model.
    setSamples(*c, Coordinate(0, 0, 0), Coordinate(1000, 0, 100), Coordinate(1000, 1000, 100),
               Coordinate(0, 1000, 0));
    // On the square u = 250 / 1000 and v = 600 / 1000. The height rises only along u, so it is 100
    // * 0.25 = 25. The ok argument may be left out.
    QVERIFY(std::fabs(c->sampledHeight(Coordinate(250, 600)) - 25) < 1e-4);
}

// A height needs type 1 and four set samples. Type 2 has no samples in this sense, yet the test
// below still expects it to count for the geometry.
void TestCalibrations::sampledHeightAgreesWithHasSamples_data()
{
    QTest::addColumn<int>("type");
    QTest::addColumn<int>("samplesSet");
    QTest::addColumn<bool>("hasSamples");
    QTest::newRow("off") << 0 << 4 << false;
    QTest::newRow("type 1") << 1 << 4 << true;
    QTest::newRow("type 2") << 2 << 4 << false;
    QTest::newRow("only sample0") << 1 << 1 << false;
}

void TestCalibrations::sampledHeightAgreesWithHasSamples()
{
    QFETCH(int, type);
    QFETCH(int, samplesSet);
    QFETCH(bool, hasSamples);
    Config::instance()->setValue("surface/type", type);
    SurfaceCalibration c;
    const Coordinate samples[4] = {Coordinate(0, 0, 50), Coordinate(1000, 0, 50), Coordinate(1000, 1000, 50),
                                   Coordinate(0, 1000, 50)};
    for (int i = 0; i < samplesSet; ++i)
        c.setProperty(QStringLiteral("sample%1").arg(i), samples[i].toVariant());
    QCOMPARE(c.hasSamples(), hasSamples);
    // Starts as the opposite of the expected answer, so a call that left ok untouched would fail
    // the comparison.
    bool ok = !hasSamples;
    const double h = c.sampledHeight(Coordinate(500, 500), &ok);
    // A height exactly where hasSamples says there is one.
    QCOMPARE(ok, hasSamples);
    // Checked in the rows without samples too: the return value must be a finite number even when
    // ok is false.
    QVERIFY(std::isfinite(h));
    if (hasSamples)
        QVERIFY(std::fabs(h - 50) < 1e-4);
    // Any non-zero type still counts as on for the geometry.
    c.setProperty("ul", Coordinate(0, 0).toVariant());
    QCOMPARE(c.hasGeometry(), type != 0);
}

// The fallback column is the Z of the sample nearest to the point. In the collapsed row all four
// are equally far away and the first one wins, giving 10. In the last row sample0 is about 510
// away and sample1 about 1030, giving 1.
void TestCalibrations::sampledHeightNeverNonFinite_data()
{
    QTest::addColumn<Coordinate>("s0");
    QTest::addColumn<Coordinate>("s1");
    QTest::addColumn<Coordinate>("s2");
    QTest::addColumn<Coordinate>("s3");
    QTest::addColumn<Coordinate>("point");
    QTest::addColumn<double>("fallback");
    // All four samples on one point: k1 is 0 in the linear case.
    QTest::newRow("collapsed") << Coordinate(0, 0, 10) << Coordinate(0, 0, 20) << Coordinate(0, 0, 30)
                               << Coordinate(0, 0, 40) << Coordinate(5, 5) << 10.0;
    // A dart-shaped quadrilateral and a point beside it: negative discriminant.
    QTest::newRow("no real root") << Coordinate(0, 0, 1) << Coordinate(1000, 0, 2)
                                  << Coordinate(1000, 1000, 3) << Coordinate(600, 200, 4)
                                  << Coordinate(0, 250) << 1.0;
    // Three samples on one line.
    QTest::newRow("degenerate line") << Coordinate(0, 0, 1) << Coordinate(1000, 0, 2)
                                     << Coordinate(2000, 0, 3) << Coordinate(3000, 0, 4)
                                     << Coordinate(100, 500) << 1.0;
}

void TestCalibrations::sampledHeightNeverNonFinite()
{
    QFETCH(Coordinate, s0);
    QFETCH(Coordinate, s1);
    QFETCH(Coordinate, s2);
    QFETCH(Coordinate, s3);
    QFETCH(Coordinate, point);
    QFETCH(double, fallback);
    auto c = sampledCalibration();
    setSamples(*c, s0, s1, s2, s3);
    // Starts true, so the call itself has to clear it when it falls back.
    bool ok = true;
    const double h = c->sampledHeight(point, &ok);
    QVERIFY(std::isfinite(h));
    QVERIFY(!ok);
    // The nearest sample's Z.
    QCOMPARE(h, fallback);
}

void TestCalibrations::surfaceXmlRoundTrip()
{
    SurfaceCalibration c;
    c.setProperty("ul", Coordinate(100.6, 200).toVariant());
    c.setProperty("x_distance", 2.5);
    QDomDocument d;
    QDomElement e = d.createElement("calibration");
    c.writeXml(e);
    // Coordinates are written as whole numbers with the fraction cut off: 100.6 becomes 100, where
    // rounding would give 101. Other values, such as x_distance, keep their decimals.
    QCOMPARE(e.attribute("ul"), QStringLiteral("(100,200)"));
    QCOMPARE(e.attribute("x_distance"), QStringLiteral("2.5"));

    // Empties the settings that c has just filled, so the corner found in the second object can
    // only have come from the XML element.
    TestEnvironment::instance()->resetConfig();
    SurfaceCalibration other;
    other.readXml(e);
    QCOMPARE(other.ul(), Coordinate(100, 200));
    // Loading writes the values into the settings store.
    QCOMPARE(Coordinate::fromVariant(Config::instance()->value("surface/ul")), Coordinate(100, 200));
}

// Each axis yields its sideways drift divided by its length. For X that is 50 / 100000 = 0.0005,
// for Y it is -30 / 100000 = -0.0003. A missing point, or two points with no distance along the
// axis, gives 0 for that axis instead of a division by zero, and leaves the other axis alone.
void TestCalibrations::axisCant_data()
{
    QTest::addColumn<Coordinate>("x0");
    QTest::addColumn<Coordinate>("x1");
    QTest::addColumn<Coordinate>("y0");
    QTest::addColumn<Coordinate>("y1");
    QTest::addColumn<Coordinate>("cant");
    const Coordinate unset;
    QTest::newRow("fresh") << unset << unset << unset << unset << Coordinate(0, 0, 0);
    QTest::newRow("both") << Coordinate(0, 0) << Coordinate(100000, 50) << Coordinate(0, 0)
                          << Coordinate(-30, 100000) << Coordinate(0.0005, -0.0003, 0);
    QTest::newRow("x1 unset") << Coordinate(0, 0) << unset << Coordinate(0, 0) << Coordinate(-30, 100000)
                              << Coordinate(0, -0.0003, 0);
    QTest::newRow("same x") << Coordinate(5, 0) << Coordinate(5, 50) << unset << unset << Coordinate(0, 0, 0);
    QTest::newRow("same y") << unset << unset << Coordinate(0, 7) << Coordinate(30, 7) << Coordinate(0, 0, 0);
}

void TestCalibrations::axisCant()
{
    QFETCH(Coordinate, x0);
    QFETCH(Coordinate, x1);
    QFETCH(Coordinate, y0);
    QFETCH(Coordinate, y1);
    QFETCH(Coordinate, cant);
    AxisCalibration a;
    QCOMPARE(AxisCalibration::instance(), &a);
    a.setProperty("x0", x0.toVariant());
    a.setProperty("x1", x1.toVariant());
    a.setProperty("y0", y0.toVariant());
    a.setProperty("y1", y1.toVariant());
    const Coordinate c = a.cant();
    // The cants are around 1e-4, so the tolerance has to be far smaller than usual to mean
    // anything.
    QVERIFY(std::fabs(c.x - cant.x) < 1e-15);
    QVERIFY(std::fabs(c.y - cant.y) < 1e-15);
    QCOMPARE(c.z, 0.0);
}

void TestCalibrations::axisPersistsAndUndoRestores()
{
    {
        AxisCalibration a;
        QSignalSpy changed(&a, &AxisCalibration::changed);
        a.setProperty("x0", Coordinate(0, 0).toVariant());
        a.setProperty("x1", Coordinate(100000, 50).toVariant());
        a.setProperty("y0", Coordinate(0, 0).toVariant());
        a.setProperty("y1", Coordinate(-30, 100000).toVariant());
        a.setProperty("note", QStringLiteral("bench"));
        a.setProperty("note", QStringLiteral("bench"));
        // Six calls, six signals: repeating the same note is announced again.
        QCOMPARE(changed.count(), 6);
        QCOMPARE(Config::instance()->value("axis/note"), QVariant(QStringLiteral("bench")));
        // Resetting the X axis leaves the Y slope alone.
        a.setProperty("x0", Coordinate().toVariant());
        a.setProperty("x1", Coordinate().toVariant());
        QCOMPARE(a.cant().x, 0.0);
        QVERIFY(std::fabs(a.cant().y + 0.0003) < 1e-15);
        a.setProperty("x0", Coordinate(0, 0).toVariant());
        // Text that cannot be read as a coordinate gives an unset point, not one at (0, 0).
        a.setProperty("x1", QStringLiteral("not a coordinate"));
        QVERIFY(!a.x1().isSet());
        a.setProperty("x1", Coordinate(100000, 50).toVariant());
    }
    QVERIFY(!AxisCalibration::instance());
    AxisCalibration restored;
    QCOMPARE(restored.x1(), Coordinate(100000, 50));
    // Both X points must have survived for this slope, x0 from the write that followed its reset.
    QVERIFY(std::fabs(restored.cant().x - 0.0005) < 1e-15);
}

void TestCalibrations::interstitialAngle()
{
    {
        InterstitialCalibration i;
        QCOMPARE(InterstitialCalibration::instance(), &i);
        QCOMPARE(i.angle(), 0.0);
        QSignalSpy changed(&i, &InterstitialCalibration::changed);
        i.setProperty("p1", Coordinate(0, 0).toVariant());
        // One point gives no direction, so the angle stays 0 until p2 is set as well.
        QCOMPARE(i.angle(), 0.0);
        i.setProperty("p2", Coordinate(0, -10).toVariant());
        QCOMPARE(i.angle(), 4.71238898038469);
        i.setProperty("other", 1);
        // A name without a member, such as "other", is announced like p1 and p2, and is persisted
        // under the "interstitial/" prefix.
        QCOMPARE(changed.count(), 3);
    }
    QVERIFY(!InterstitialCalibration::instance());
    InterstitialCalibration restored;
    QCOMPARE(restored.p2(), Coordinate(0, -10));
    QCOMPARE(restored.angle(), 4.71238898038469);
    QCOMPARE(Config::instance()->value("interstitial/other"), QVariant(1));
}

VELLACOR_TEST_MAIN(TestCalibrations)
#include "tst_calibrations.moc"
