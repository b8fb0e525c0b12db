#include "ui/widgets/ZelProfile.h"

#include "platform/IniProfile.h"

#include <QFile>
#include <QFileDevice>
#include <QHash>
#include <QSet>
#include <QStringList>

namespace ZelProfile {
namespace {

const QString kBytesPrefix = QStringLiteral("@Bytes:");

// One line of the file, classified by the core's rules.
struct ProfileLine {
    enum Kind { kOther, kSection, kEntry } kind = kOther;
    QString name;   // section name or key, trimmed
    QString value;  // entry value, trimmed
};

ProfileLine Classify(const QString& raw) {
    const QString text = raw.trimmed();
    ProfileLine line;
    if (text.isEmpty() || text.front() == u';' || text.front() == u'#') return line;
    if (text.front() == u'[') {
        const qsizetype close = text.indexOf(u']');
        if (close >= 0) {
            line.kind = ProfileLine::kSection;
            line.name = text.mid(1, close - 1).trimmed();
        }
        return line;
    }
    const qsizetype equals = text.indexOf(u'=');
    if (equals < 0) return line;
    line.kind = ProfileLine::kEntry;
    line.name = text.left(equals).trimmed();
    line.value = text.mid(equals + 1).trimmed();
    return line;
}

QStringList SplitLines(const QByteArray& bytes) {
    QStringList lines = QString::fromUtf8(bytes).split(u'\n');
    if (!lines.isEmpty() && lines.back().isEmpty()) lines.removeLast();
    for (QString& line : lines) {
        if (line.endsWith(u'\r')) line.chop(1);
    }
    return lines;
}

QString MapKey(const QString& section, const QString& key) {
    return section.isEmpty() ? key : section + u'/' + key;
}

// The value as the file holds it. What the core's syntax cannot hold as it is (a line break,
// blanks that a read would trim, text that reads as bytes) is stored as bytes, which read back
// as the same text.
QString Encode(const QVariant& value) {
    if (value.typeId() == QMetaType::QByteArray) {
        return kBytesPrefix + QString::fromLatin1(value.toByteArray().toBase64());
    }
    if (value.typeId() == QMetaType::Bool) return value.toBool() ? QStringLiteral("1") : QStringLiteral("0");
    const QString text = value.toString();
    if (text.contains(u'\n') || text.contains(u'\r') || text != text.trimmed() || text.startsWith(kBytesPrefix)) {
        return kBytesPrefix + QString::fromLatin1(text.toUtf8().toBase64());
    }
    return text;
}

QVariant Decode(const QString& text) {
    if (text.startsWith(kBytesPrefix)) {
        const QByteArray::FromBase64Result bytes =
            QByteArray::fromBase64Encoding(text.mid(kBytesPrefix.size()).toLatin1(),
                                           QByteArray::AbortOnBase64DecodingErrors);
        if (bytes) return *bytes;
    }
    return text;
}

// Whether a new entry can be written in the core's syntax (the rules of IniProfile::WriteString).
bool Writable(const QString& section, const QString& key) {
    if (key.isEmpty() || key.contains(u'=') || key.contains(u'\n') || key.contains(u'\r')) return false;
    if (key.front() == u';' || key.front() == u'#' || key.front() == u'[') return false;
    if (section.contains(u']') || section.contains(u'\n') || section.contains(u'\r')) return false;
    return key == key.trimmed() && section == section.trimmed();
}

bool ReadProfile(QIODevice& device, QSettings::SettingsMap& map) {
    QString section;
    QSet<QString> seen;  // lower-case keys: the first entry of a name wins, as in the core
    for (const QString& raw : SplitLines(device.readAll())) {
        const ProfileLine line = Classify(raw);
        if (line.kind == ProfileLine::kSection) {
            section = line.name;
        } else if (line.kind == ProfileLine::kEntry && !line.name.isEmpty()) {
            const QString key = MapKey(section, line.name);
            if (seen.contains(key.toLower())) continue;
            seen.insert(key.toLower());
            map.insert(key, Decode(line.value));
        }
    }
    return true;
}

// Rewrites the file as it stands on disk: lines of unchanged entries, comments and blank lines
// stay as they are, changed entries get their new value in place, removed entries go, and new
// entries go to the end of their section (a new section at the end of the file).
bool WriteProfile(QIODevice& device, const QSettings::SettingsMap& map) {
    QStringList original;
    if (const auto* file = qobject_cast<QFileDevice*>(&device)) {
        QFile current(file->fileName());
        if (current.open(QIODevice::ReadOnly)) original = SplitLines(current.readAll());
    }

    QHash<QString, QString> byLowerKey;  // lower-case key -> the map's key
    for (auto it = map.cbegin(); it != map.cend(); ++it) byLowerKey.insert(it.key().toLower(), it.key());

    // New entries, by lower-case section, in the map's order.
    QSet<QString> written;
    QHash<QString, QStringList> pendingBySection;
    QStringList sectionOrder;  // sections as the map names them, first spelling kept
    for (auto it = map.cbegin(); it != map.cend(); ++it) {
        const qsizetype slash = it.key().indexOf(u'/');
        const QString section = slash < 0 ? QString() : it.key().left(slash);
        if (!pendingBySection.contains(section.toLower())) sectionOrder.append(section);
        pendingBySection[section.toLower()].append(it.key());
    }

    QStringList out;
    QSet<QString> flushedSections;
    const auto flush = [&](const QString& section, qsizetype sectionStart) {
        const QString lower = section.toLower();
        if (flushedSections.contains(lower)) return;
        flushedSections.insert(lower);
        // New entries go after the section's last non-blank line.
        qsizetype at = out.size();
        while (at > sectionStart && out[at - 1].trimmed().isEmpty()) --at;
        for (const QString& key : pendingBySection.value(lower)) {
            if (written.contains(key.toLower())) continue;
            const QString name = section.isEmpty() ? key : key.mid(section.size() + 1);
            if (!Writable(section, name)) continue;
            out.insert(at++, name + u'=' + Encode(map.value(key)));
            written.insert(key.toLower());
        }
    };

    QString section;
    qsizetype sectionStart = 0;
    for (const QString& raw : original) {
        const ProfileLine line = Classify(raw);
        if (line.kind == ProfileLine::kSection) {
            flush(section, sectionStart);
            section = line.name;
            out.append(raw);
            sectionStart = out.size();
            continue;
        }
        if (line.kind != ProfileLine::kEntry || line.name.isEmpty()) {
            out.append(raw);
            continue;
        }
        const QString lower = MapKey(section, line.name).toLower();
        if (written.contains(lower)) {
            out.append(raw);  // a later entry of a name already written: readers never see it
            continue;
        }
        const auto found = byLowerKey.constFind(lower);
        if (found == byLowerKey.cend()) continue;  // removed
        written.insert(lower);
        const QString value = Encode(map.value(*found));
        out.append(value == line.value ? raw : line.name + u'=' + value);
    }
    flush(section, sectionStart);

    for (const QString& name : sectionOrder) {
        if (flushedSections.contains(name.toLower())) continue;
        if (!Writable(name, QStringLiteral("x"))) continue;
        if (!out.isEmpty() && !out.back().trimmed().isEmpty()) out.append(QString());
        out.append(u'[' + name + u']');
        flush(name, out.size());
    }

    QByteArray bytes;
    for (const QString& line : out) bytes += line.toUtf8() + '\n';
    return device.write(bytes) == bytes.size();
}

}  // namespace

QSettings::Format Format() {
    static const QSettings::Format format =
        QSettings::registerFormat(QStringLiteral("ini"), ReadProfile, WriteProfile);
    return format;
}

QString DefaultPath() {
    return QString::fromStdString((Platform::IniProfile::ConfigFolder() / "Tarvex.ini").string());
}

std::unique_ptr<QSettings> Open(const QString& path) {
    return std::make_unique<QSettings>(path.isEmpty() ? DefaultPath() : path, Format());
}

}  // namespace ZelProfile
