#include "dxfpreflight.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

// dxflib keeps no value longer than its line buffer; longer ones only carry text we ignore.
constexpr int MaxValueLength = 1000;
// dxflib's own limit: group codes at or above it are dropped.
constexpr int MaxGroupCode = 1100;

// One line as dxflib sees it: cut at a NUL byte, trailing CR, LF, blanks and tabs removed,
// leading blanks and tabs removed.
void strippedLine(const char *begin, const char *end, const char **outBegin, int *outLength)
{
    const char *nul = static_cast<const char *>(std::memchr(begin, '\0', end - begin));
    if (nul)
        end = nul;
    while (end > begin && (end[-1] == '\n' || end[-1] == '\r' || end[-1] == ' ' || end[-1] == '\t'))
        --end;
    while (begin < end && (*begin == ' ' || *begin == '\t'))
        ++begin;
    *outBegin = begin;
    *outLength = static_cast<int>(std::min<ptrdiff_t>(end - begin, MaxValueLength));
}

// dxflib's text-to-int: strtol, truncated to int. Plain digits (the rule in every file) are
// read directly, which gives what strtol gives for them.
int dxfInt(const char *text, int length)
{
    if (length > 0 && length <= 9) {
        const int sign = text[0] == '-' || text[0] == '+' ? 1 : 0;
        int i = sign;
        int value = 0;
        for (; i < length && text[i] >= '0' && text[i] <= '9'; ++i)
            value = value * 10 + (text[i] - '0');
        if (i == length && length > sign)
            return text[0] == '-' ? -value : value;
    }
    char buffer[MaxValueLength + 1];
    std::memcpy(buffer, text, length);
    buffer[length] = '\0';
    char *end = nullptr;
    return static_cast<int>(std::strtol(buffer, &end, 10));
}

// Appends the code in decimal and a line feed: std::to_string's text, without its string.
void appendCode(std::string *out, int code)
{
    char digits[16];
    char *end = digits + sizeof digits;
    char *p = end;
    *--p = '\n';
    unsigned magnitude = code < 0 ? 0u - unsigned(code) : unsigned(code);
    do {
        *--p = char('0' + magnitude % 10);
        magnitude /= 10;
    } while (magnitude > 0);
    if (code < 0)
        *--p = '-';
    out->append(p, size_t(end - p));
}

enum class Kind { Other, LwPolyline, Polyline, Spline, Leader, Setting };

Kind kindOf(const char *value, int length)
{
    const auto is = [&](const char *name) {
        return static_cast<int>(std::strlen(name)) == length && std::memcmp(value, name, length) == 0;
    };
    if (length > 0 && value[0] == '$')
        return Kind::Setting;
    if (is("LWPOLYLINE"))
        return Kind::LwPolyline;
    if (is("POLYLINE"))
        return Kind::Polyline;
    if (is("SPLINE"))
        return Kind::Spline;
    if (is("LEADER"))
        return Kind::Leader;
    return Kind::Other;
}

QString kindName(Kind kind)
{
    switch (kind) {
    case Kind::LwPolyline:
        return QStringLiteral("LWPOLYLINE");
    case Kind::Spline:
        return QStringLiteral("SPLINE");
    case Kind::Leader:
        return QStringLiteral("LEADER");
    default:
        return QStringLiteral("entity");
    }
}

} // namespace

bool DxfPreflight::check(const QByteArray &data)
{
    m_error.clear();
    m_normalized.clear();
    m_insUnits = -1;
    m_pairCount = 0;
    m_entityCounts.clear();
    m_blockEntityCounts.clear();
    m_blockContents.clear();
    m_paperSpaceEntities = 0;

    // Pass 1: split into group pairs and write the normalised text, noting where dxflib starts
    // a new object (at every group 0 and 9). Each pair takes exactly two lines of the file.
    std::vector<int> objectStarts;
    m_normalized.reserve(static_cast<size_t>(data.size()) + 16);
    const char *p = data.constData();
    const char *const end = p + data.size();
    const auto nextLine = [&](const char **text, int *length) {
        if (p >= end)
            return false;
        const char *eol = static_cast<const char *>(std::memchr(p, '\n', end - p));
        const char *lineEnd = eol ? eol + 1 : end;
        strippedLine(p, lineEnd, text, length);
        p = lineEnd;
        return true;
    };
    for (;;) {
        const char *codeText;
        const char *valueText;
        int codeLength;
        int valueLength;
        if (!nextLine(&codeText, &codeLength))
            break;
        if (!nextLine(&valueText, &valueLength))
            break; // a code without its value: dropped
        const int code = dxfInt(codeText, codeLength);
        if (code == 0 || code == 9)
            objectStarts.push_back(m_pairCount);
        appendCode(&m_normalized, code);
        m_normalized.append(valueText, valueLength);
        m_normalized += '\n';
        ++m_pairCount;
    }
    objectStarts.push_back(m_pairCount);

    // Pass 2, over the normalised text: follow dxflib's array state. Counts must be
    // non-negative and no larger than the number of pairs left in their object. An LWPOLYLINE
    // bulge (42) read while dxflib's vertex index is still -1 would be written before its array.
    Kind kind = Kind::Other;
    int objectLine = 0;
    bool insUnitsSetting = false;
    int maxVertices = 0;
    int vertexIndex = 0;
    size_t nextObject = 0; // index into objectStarts of the next object's first pair
    // The entity being walked in the ENTITIES or BLOCKS section, counted when the next one
    // starts.
    enum class Section { Other, Entities, Blocks };
    Section section = Section::Other;
    bool sectionNamePending = false;
    // The block definition being walked: its name comes in the BLOCK entity's group 2.
    std::string blockName;
    bool blockNamePending = false;
    bool paperSpace = false;
    std::string entityType;
    const auto countEntity = [&](const char *value, int length) {
        if (section == Section::Entities && !entityType.empty()) {
            if (paperSpace)
                ++m_paperSpaceEntities;
            else
                ++m_entityCounts[entityType];
        } else if (section == Section::Blocks && !entityType.empty()) {
            ++m_blockEntityCounts[entityType];
            ++m_blockContents[blockName][entityType];
        }
        entityType.assign(value, static_cast<size_t>(length));
        paperSpace = false;
        const auto is = [&](const char *name) {
            return static_cast<int>(std::strlen(name)) == length && std::memcmp(value, name, length) == 0;
        };
        sectionNamePending = is("SECTION");
        blockNamePending = section == Section::Blocks && is("BLOCK");
        if (blockNamePending)
            blockName.clear();
        if (is("ENDSEC") || is("SECTION"))
            section = Section::Other;
        if (section == Section::Other || is("VERTEX") || is("SEQEND") || is("BLOCK") || is("ENDBLK"))
            entityType.clear();
    };
    const char *q = m_normalized.data();
    const char *const normalizedEnd = q + m_normalized.size();
    for (int i = 0; i < m_pairCount; ++i) {
        const char *codeEnd = static_cast<const char *>(std::memchr(q, '\n', normalizedEnd - q));
        const int code = dxfInt(q, int(codeEnd - q));
        const char *value = codeEnd + 1;
        const char *valueEnd = static_cast<const char *>(std::memchr(value, '\n', normalizedEnd - value));
        const int length = int(valueEnd - value);
        q = valueEnd + 1;
        const int line = 2 * i + 1;

        if (code == 999)
            continue;
        if (code == 0)
            countEntity(value, length);
        else if (code == 2 && sectionNamePending)
            section = length == 8 && std::memcmp(value, "ENTITIES", 8) == 0 ? Section::Entities
                      : length == 6 && std::memcmp(value, "BLOCKS", 6) == 0 ? Section::Blocks
                                                                            : Section::Other;
        else if (code == 67 && section == Section::Entities)
            paperSpace = dxfInt(value, length) == 1;
        else if (code == 2 && blockNamePending) {
            blockName.assign(value, static_cast<size_t>(length));
            blockNamePending = false;
        }
        if (code != 0)
            sectionNamePending = false;
        if (code == 0 || code == 9) {
            ++nextObject;
            if (kind == Kind::LwPolyline || kind == Kind::Polyline)
                maxVertices = std::min(maxVertices, vertexIndex + 1);
            kind = kindOf(value, length);
            objectLine = line;
            insUnitsSetting = kind == Kind::Setting && length == 9 && std::memcmp(value, "$INSUNITS", 9) == 0;
            continue;
        }
        if (code < 0 || code >= MaxGroupCode)
            continue;

        if (insUnitsSetting && code == 70)
            m_insUnits = dxfInt(value, length);

        const char *what = nullptr;
        if (kind == Kind::LwPolyline && code == 90)
            what = "vertices";
        else if (kind == Kind::Spline && code == 72)
            what = "knots";
        else if (kind == Kind::Spline && code == 73)
            what = "control points";
        else if (kind == Kind::Spline && code == 74)
            what = "fit points";
        else if (kind == Kind::Leader && code == 76)
            what = "vertices";
        if (what) {
            const int count = dxfInt(value, length);
            const int left = objectStarts[nextObject] - i - 1;
            if (count < 0 || count > left || count > MaxCount) {
                m_error = QStringLiteral("the %1 at line %2 declares %3 %4 (group %5), but only %6 "
                                         "values follow it in the file")
                              .arg(kindName(kind))
                              .arg(objectLine)
                              .arg(count)
                              .arg(QLatin1String(what))
                              .arg(code)
                              .arg(left);
                return false;
            }
            if (kind == Kind::LwPolyline) {
                maxVertices = count;
                vertexIndex = -1;
            }
            continue;
        }
        if (kind == Kind::LwPolyline) {
            if (code == 10 && vertexIndex < maxVertices - 1)
                ++vertexIndex;
            else if (code == 42 && vertexIndex < maxVertices && vertexIndex < 0) {
                m_error = QStringLiteral("the LWPOLYLINE at line %1 gives a bulge (group 42, line %2) "
                                         "before its first vertex")
                              .arg(objectLine)
                              .arg(line);
                return false;
            }
        }
    }
    countEntity("", 0); // a drawing cut short of its ENDSEC
    return true;
}

double DxfPreflight::micrometresPerUnit(int insUnits, bool *known)
{
    // $INSUNITS codes of the DXF header, in micrometres.
    static const double factors[] = {
        1000.0,                // 0 unitless: millimetres
        25400.0,               // 1 inches
        304800.0,              // 2 feet
        1609344000.0,          // 3 miles
        1000.0,                // 4 millimetres
        10000.0,               // 5 centimetres
        1e6,                   // 6 metres
        1e9,                   // 7 kilometres
        0.0254,                // 8 microinches
        25.4,                  // 9 mils
        914400.0,              // 10 yards
        1e-4,                  // 11 angstroms
        1e-3,                  // 12 nanometres
        1.0,                   // 13 microns
        1e5,                   // 14 decimetres
        1e7,                   // 15 decametres
        1e8,                   // 16 hectometres
        1e15,                  // 17 gigametres
        1.495978707e17,        // 18 astronomical units
        9.4607304725808e21,    // 19 light years
        3.0856775814913673e22, // 20 parsecs
        1200e6 / 3937.0,       // 21 US survey feet
        100e6 / 3937.0,        // 22 US survey inches
        3600e6 / 3937.0,       // 23 US survey yards
        6336000e6 / 3937.0,    // 24 US survey miles
    };
    const int count = static_cast<int>(sizeof factors / sizeof factors[0]);
    const bool isKnown = insUnits >= -1 && insUnits < count;
    if (known)
        *known = isKnown;
    if (insUnits < 0 || insUnits >= count)
        return 1000.0;
    return factors[insUnits];
}
