#pragma once

// CEffectInclude: serves the files that the scene effect's main file (resource
// 201) includes, from the application's resource folder, by name without
// regard to letter case. Any other name fails.

#include <QByteArray>
#include <QString>

class CEffectInclude {
public:
    explicit CEffectInclude(QString resourceFolder) : mFolder(std::move(resourceFolder)) {}

    // The resource id of an included file's name, or 0 when it is not one of
    // the ten.
    static int ResourceId(const QString& name);
    // The file's bytes; false when the name is unknown or the resource cannot
    // be read.
    bool Open(const QString& name, QByteArray* data) const;
    void Close(QByteArray* data) const { data->clear(); }
    // The bytes of a resource of the folder by id.
    bool ReadResource(int id, QByteArray* data) const;

private:
    QString mFolder;
};

// The main file with every "#include "name"" line replaced by the file's
// text (one level deep, as the effect uses it). False with a message naming
// the file that failed.
bool ExpandEffectIncludes(const CEffectInclude& include, const QByteArray& main, QByteArray* out,
                          QString* error);
