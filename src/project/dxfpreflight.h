#pragma once
// Checks a DXF drawing before dxflib reads it. dxflib sizes its vertex, knot, control-point and
// leader arrays from counts in the file without checking them, so a hostile count corrupts the
// heap or asks for gigabytes. The check walks the group pairs as dxflib does, refuses counts the
// file cannot hold, and hands dxflib a normalised copy of exactly the pairs it checked.

#include <QByteArray>
#include <QString>

#include <map>
#include <string>

class DxfPreflight
{
public:
    // Counts by DXF entity type, in the order of the type names.
    using TypeCounts = std::map<std::string, int>;

    // Largest count accepted for one array, whatever the file holds: dxflib multiplies counts
    // by up to 4 in int arithmetic.
    static constexpr int MaxCount = 100000000;

    // Checks the drawing's bytes; false with errorString() set when it must be refused.
    bool check(const QByteArray &data);

    QString errorString() const { return m_error; }
    // The checked group pairs, one "code\nvalue\n" per pair, for dxflib's stream reader.
    const std::string &normalized() const { return m_normalized; }
    // The header's $INSUNITS value, or -1 when the header names none.
    int insUnits() const { return m_insUnits; }
    int pairCount() const { return m_pairCount; }
    // The entities of the ENTITIES section by type, those in paper space (group 67 = 1) apart;
    // the vertices and SEQEND of old-style polylines belong to their POLYLINE.
    const TypeCounts &entityCounts() const { return m_entityCounts; }
    // The entities inside the block definitions by type.
    const TypeCounts &blockEntityCounts() const { return m_blockEntityCounts; }
    // The same per block name (the definitions of one name added up).
    const std::map<std::string, TypeCounts> &blockContents() const { return m_blockContents; }
    int paperSpaceEntities() const { return m_paperSpaceEntities; }

    // Micrometres per drawing unit for an $INSUNITS value; unitless (0), absent (-1) and
    // unknown values give millimetres (1000).
    static double micrometresPerUnit(int insUnits, bool *known = nullptr);

private:
    QString m_error;
    std::string m_normalized;
    int m_insUnits = -1;
    int m_pairCount = 0;
    TypeCounts m_entityCounts;
    TypeCounts m_blockEntityCounts;
    std::map<std::string, TypeCounts> m_blockContents;
    int m_paperSpaceEntities = 0;
};
