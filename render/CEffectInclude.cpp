/*
 * Turns the effect's main source into one text by putting included files in place of their include
 * lines. ExpandEffectIncludes finds the lines, and CEffectInclude maps each name to a number and
 * reads the file of that number.
 */
#include "render/CEffectInclude.h"

#include <QFile>
#include <QRegularExpression>

namespace {

struct IncludedFile {
    const char* name;
    int id;
};

constexpr IncludedFile kIncludedFiles[] = {
    {"RenderMesh.fx", 203},          {"RenderMeshSpec.fx", 212},
    {"RenderMeshSpecRim.fx", 211},   {"RenderMeshNoLight.fx", 207},
    {"RenderColorVert.fx", 202},     {"RenderColorVertNoLight.fx", 209},
    {"RenderMeshNMapSMap3Lights.fx", 213}, {"RenderSkinMesh.fx", 205},
    {"RenderQuad.fx", 204},          {"RenderColorQuad.fx", 208},
};

}  // namespace

int CEffectInclude::ResourceId(const QString& name) {
    for (const IncludedFile& file : kIncludedFiles) {
        if (name.compare(QLatin1String(file.name), Qt::CaseInsensitive) == 0) return file.id;
    }
    return 0;
}

bool CEffectInclude::ReadResource(int id, QByteArray* data) const {
    // The files are stored under their number without an extension: "renderquad.fx" gives 204 and
    // is read from the folder's file "204".
    QFile file(mFolder + QLatin1Char('/') + QString::number(id));
    if (!file.open(QIODevice::ReadOnly)) return false;
    *data = file.readAll();
    return true;
}

bool CEffectInclude::Open(const QString& name, QByteArray* data) const {
    const int id = ResourceId(name);
    if (id == 0) return false;
    return ReadResource(id, data);
}

bool ExpandEffectIncludes(const CEffectInclude& include, const QByteArray& main, QByteArray* out,
                          QString* error) {
    // The trailing \s* also takes the carriage return of a CRLF line. A line with anything else
    // after the closing quote does not match and is copied unchanged.
    static const QRegularExpression includeLine(QStringLiteral("^\\s*#\\s*include\\s+\"([^\"]*)\"\\s*$"));
    out->clear();
    const QList<QByteArray> lines = main.split('\n');
    for (const QByteArray& line : lines) {
        const QRegularExpressionMatch match = includeLine.match(QString::fromUtf8(line));
        if (!match.hasMatch()) {
            out->append(line).append('\n');
            continue;
        }
        QByteArray text;
        if (!include.Open(match.captured(1), &text)) {
            *error = QStringLiteral("cannot include \"%1\"").arg(match.captured(1));
            return false;
        }
        // Included text is not scanned again, so include lines inside it stay as they are.
        out->append(text).append('\n');
    }
    return true;
}
