#pragma once

// The main window's command table: every command id with its caption,
// shortcut, tooltip and place (menu, toolbar, layout buttons), read from the
// program's resource ":/menus/MainFrame.commands"; and the router that runs
// a command: each id is offered first to the label-marker decoder, then to the
// handler registered for it. Panes and later commands register handlers; the
// table itself never changes for them. GUI thread only.

#include <QHash>
#include <QString>
#include <QVector>

#include <functional>

class QAction;
class QIODevice;

struct CCommandEntry {
    QString menu;  // "&File"...; "@layout"; empty for a shortcut only
    int id = 0;    // 0 for a separator
    QString caption;
    QString shortcut;
    QString tooltip;
    bool onToolbar = false;
    bool toolbarSeparatorBefore = false;
    bool IsSeparator() const { return id == 0; }
};

class CCommandTable {
public:
    static constexpr const char* kResourcePath = ":/menus/MainFrame.commands";

    // Reads the table. False with *error naming the line when a line breaks the
    // format (too few fields, an id that is not a positive number, a flag that
    // is not T or S, an id listed twice); the table is then left empty.
    bool Read(QIODevice& device, QString* error);
    // Reads the program's own table; an unreadable resource is a build fault
    // and gives an empty table with the reason in *error.
    bool ReadResource(QString* error);

    const QVector<CCommandEntry>& Entries() const { return mEntries; }
    // The entry of command id, or null.
    const CCommandEntry* Find(int id) const;
    // The pop-up menus in their order of first appearance.
    QVector<QString> Menus() const;

private:
    QVector<CCommandEntry> mEntries;
};

class CCommandRouter {
public:
    using Handler = std::function<void()>;
    // Sets a menu item's enabled, checked or caption state before it shows.
    using UpdateHandler = std::function<void(QAction&)>;
    // The label-marker decoder: true when it took the id.
    using Decoder = std::function<bool(int id)>;

    void SetDecoder(Decoder decoder) { mDecoder = std::move(decoder); }
    // Registers (or with an empty function removes) the handler of id.
    void SetHandler(int id, Handler handler);
    void SetUpdateHandler(int id, UpdateHandler handler);
    bool HasHandler(int id) const { return mHandlers.contains(id); }

    // Runs command id: the decoder first, then the table's handler. False
    // when neither took it.
    bool Route(int id);
    // Updates an action of command id: enabled exactly when something handles
    // it, then its update handler.
    void Update(int id, QAction& action) const;

private:
    Decoder mDecoder;
    QHash<int, Handler> mHandlers;
    QHash<int, UpdateHandler> mUpdateHandlers;
};
