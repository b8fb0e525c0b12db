/*
 * Parses a text table of commands, one per line with fields split by '|', and separately maps
 * command ids to functions. CCommandTable holds the parsed entries in file order, which also sets
 * the order of the menus. CCommandRouter knows nothing of the table: Route runs what is registered
 * for an id, and Update sets an action's state from the same registrations. The two sides are
 * linked by the id alone.
 */
#include "ui/mainframe/CommandTable.h"

#include <QAction>
#include <QFile>
#include <QSet>
#include <QTextStream>

bool CCommandTable::Read(QIODevice& device, QString* error) {
    mEntries.clear();
    // Entries gather in a local list and reach mEntries after the last line, so a failure at any
    // line leaves the table empty rather than half filled.
    QVector<CCommandEntry> entries;
    QSet<int> ids;
    QTextStream stream(&device);
    int lineNumber = 0;
    // lineNumber is captured by reference and counts blank and comment lines too, so the message
    // gives the line as an editor shows it.
    auto fail = [&](const QString& why) {
        if (error) *error = QStringLiteral("line %1: %2").arg(lineNumber).arg(why);
        return false;
    };
    while (!stream.atEnd()) {
        const QString line = stream.readLine();
        ++lineNumber;
        // A comment needs '#' in the first column; after leading blanks it is read as an ordinary
        // line.
        if (line.trimmed().isEmpty() || line.startsWith(QLatin1Char('#'))) continue;
        const QStringList fields = line.split(QLatin1Char('|'));
        CCommandEntry entry;
        entry.menu = fields.value(0).trimmed();
        // "&File|-" is a separator: it keeps its menu and id 0, and skips the duplicate check, so
        // a menu can have several.
        if (fields.size() == 2 && fields[1].trimmed() == QLatin1String("-")) {
            entries.append(entry);
            continue;
        }
        // The count must be exact, so no caption or tooltip can contain '|'. An unused field stays
        // empty between its bars.
        if (fields.size() != 6) return fail(QStringLiteral("expected 6 fields, found %1").arg(fields.size()));
        bool ok = false;
        entry.id = fields[1].trimmed().toInt(&ok);
        if (!ok || entry.id <= 0) return fail(QStringLiteral("bad command id \"%1\"").arg(fields[1]));
        if (ids.contains(entry.id)) return fail(QStringLiteral("command %1 listed twice").arg(entry.id));
        ids.insert(entry.id);
        entry.caption = fields[2].trimmed();
        entry.shortcut = fields[3].trimmed();
        // Flags combine in any order: "TS" puts the command on the toolbar with a separator before
        // it, and an empty field sets neither.
        for (QChar flag : fields[4].trimmed()) {
            if (flag == QLatin1Char('T')) {
                entry.onToolbar = true;
            } else if (flag == QLatin1Char('S')) {
                entry.toolbarSeparatorBefore = true;
            } else {
                return fail(QStringLiteral("unknown flag '%1'").arg(flag));
            }
        }
        entry.tooltip = fields[5].trimmed();
        entries.append(entry);
    }
    mEntries = entries;
    return true;
}

bool CCommandTable::ReadResource(QString* error) {
    QFile file(QString::fromLatin1(kResourcePath));
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text)) {
        mEntries.clear();
        if (error) *error = QStringLiteral("cannot open %1").arg(file.fileName());
        return false;
    }
    return Read(file, error);
}

// The pointer refers into mEntries and is good until the next Read or ReadResource.
const CCommandEntry* CCommandTable::Find(int id) const {
    for (const CCommandEntry& entry : mEntries) {
        if (entry.id == id) return &entry;
    }
    return nullptr;
}

QVector<QString> CCommandTable::Menus() const {
    QVector<QString> menus;
    for (const CCommandEntry& entry : mEntries) {
        // The first entry naming a menu fixes its place. Names starting with '@' and empty ones
        // are not pop-up menus and are left out.
        if (!entry.menu.isEmpty() && !entry.menu.startsWith(QLatin1Char('@')) && !menus.contains(entry.menu))
            menus.append(entry.menu);
    }
    return menus;
}

void CCommandRouter::SetHandler(int id, Handler handler) {
    if (handler) {
        mHandlers.insert(id, std::move(handler));
    } else {
        mHandlers.remove(id);
    }
}

void CCommandRouter::SetUpdateHandler(int id, UpdateHandler handler) {
    if (handler) {
        mUpdateHandlers.insert(id, std::move(handler));
    } else {
        mUpdateHandlers.remove(id);
    }
}

bool CCommandRouter::Route(int id) {
    // An id the decoder takes never reaches its registered handler.
    if (mDecoder && mDecoder(id)) return true;
    const auto found = mHandlers.constFind(id);
    if (found == mHandlers.constEnd()) return false;
    // A copy: the handler may replace itself while it runs.
    const Handler handler = found.value();
    handler();
    return true;
}

void CCommandRouter::Update(int id, QAction& action) const {
    // The enabled state is set first so that the update handler, run last, can override it.
    action.setEnabled(mHandlers.contains(id));
    const auto found = mUpdateHandlers.constFind(id);
    if (found != mUpdateHandlers.constEnd()) found.value()(action);
}
