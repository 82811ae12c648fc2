#pragma once
// The substrate area patterns are printed on, in robot micrometres: a rectangle given by its
// upper-left corner, the direction to its upper-right corner (the rotation on the platen) and
// its size; the cant of the surface as slopes; optionally four sampled surface points for a
// bilinear height model; an origin and a reference depth. One instance for the whole run.
//
// Every property falls back to the settings key "surface/<name>" and is written through to it;
// the project file stores the property map in its "calibration" element.

#include "coordinate.h"
#include "propertyobject.h"

class SurfaceCalibration : public PropertyObject
{
    Q_OBJECT
public:
    explicit SurfaceCalibration(QObject *parent = nullptr);
    ~SurfaceCalibration() override;

    // The calibration as it stands: the property map and every "surface/" entry of the user
    // settings store. A project's calibration replaces it while the project is open; restoring
    // brings back both, and the cached members with them.
    struct SavedState
    {
        QVariantMap properties;
        QVariantMap stored;
    };
    SavedState saveState() const;
    void restoreState(const SavedState &state);
    // A project file's "calibration" element, applied without writing the settings store: the
    // store keeps the operator's calibration even if the program never reaches its restore.
    void readProjectXml(const QDomElement &element);

    static SurfaceCalibration *instance();

    void setProperty(const QString &name, const QVariant &value) override;
    QVariant property(const QString &name, const QVariant &defaultValue = QVariant()) const override;

    // 0 off (no transform of the print), 1 on with sampled heights; a new type takes effect
    // when it is set.
    int type() const { return m_type; }
    Coordinate inset() const { return m_inset; }
    Coordinate ul() const { return m_ul; }
    Coordinate ur() const { return m_ur; }
    Coordinate ll() const { return m_ll; }
    Coordinate size() const { return m_size; }
    // Micrometres of Z per micrometre along X, Y and Z.
    Coordinate slope() const { return m_slope; }
    Coordinate sample(int index) const;
    // Radians, from ul toward ur; 0 unless both are set. Not normalised: (-pi/2, 3pi/2].
    double rotation() const { return m_rotation; }
    double referenceDepth() const { return m_referenceDepth; }

    // The point turned about ul by the rotation (Z unchanged).
    Coordinate rotate(const Coordinate &point) const;
    // The point with Z corrected for the cant about the reference.
    Coordinate applySlope(const Coordinate &point, const Coordinate &reference) const;
    // Sampled heights exist: type 1 and all four samples set. Exactly where this holds,
    // sampledHeight answers a height.
    bool hasSamples() const;
    // The bilinear height at the point from the four samples, always finite. Where the samples
    // give no height (no samples, or no finite solution at the point) it answers the Z of the
    // sample nearest in XY, or 0 without samples, and sets *ok to false.
    double sampledHeight(const Coordinate &point, bool *ok = nullptr) const;
    bool hasGeometry() const;
    // Centre of the rectangle at Z referenceDepth; unset without geometry.
    Coordinate center() const;
    // The stored "origin" when set, else center().
    Coordinate origin() const;

signals:
    void changed();

private:
    void computeRotation();
    void loadMembers();
    bool m_writeThrough = true;
    // Stores an alias's value under the corner's own name too (map and settings).
    void storeAlias(const QString &name, const QVariant &value);

    int m_type = 0;
    Coordinate m_inset;
    Coordinate m_ul;
    Coordinate m_ur;
    Coordinate m_ll;
    Coordinate m_size;
    Coordinate m_slope;
    Coordinate m_samples[4];
    double m_rotation = 0;
    double m_referenceDepth = 0;
};

// (u, v, 0) with p = s0 + u (s1 - s0) + v (s3 - s0) + u v (s0 - s1 + s2 - s3) in XY; the unset
// Coordinate when the quadratic has no real root. Components may be non-finite for degenerate
// quadrilaterals.
Coordinate inverseBilinear(const Coordinate &p, const Coordinate &s0, const Coordinate &s1,
                           const Coordinate &s2, const Coordinate &s3);
