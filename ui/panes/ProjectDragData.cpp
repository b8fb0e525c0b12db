/*
 * Turns a drag's records into bytes and back, and hands records on only when the stored token
 * equals the caller's and the whole count could be read.
 */
#include "ui/panes/ProjectDragData.h"

#include <QDataStream>
#include <QIODevice>

#include <algorithm>

namespace ProjectDragData {

QByteArray Write(quint64 token, const std::vector<Record>& records) {
    QByteArray bytes;
    QDataStream out(&bytes, QIODevice::WriteOnly);
    // The clamped count is the one stored, so it matches the records that follow: 150 records
    // store 100 and write the first 100.
    const int count = std::min(static_cast<int>(records.size()), kMaxRecords);
    out << token << qint32(count);
    for (int i = 0; i < count; ++i) out << records[i].kind << records[i].high << records[i].low;
    return bytes;
}

bool Read(const QByteArray& bytes, quint64 token, std::vector<Record>* records) {
    records->clear();
    QDataStream in(bytes);
    quint64 stored = 0;
    qint32 count = 0;
    in >> stored >> count;
    if (in.status() != QDataStream::Ok || stored != token || count < 0 || count > kMaxRecords) return false;
    for (qint32 i = 0; i < count; ++i) {
        Record record;
        in >> record.kind >> record.high >> record.low;
        if (in.status() != QDataStream::Ok) {
            // Records read before the failure are dropped, so the caller never gets part of a
            // drag.
            records->clear();
            return false;
        }
        records->push_back(record);
    }
    return true;
}

}  // namespace ProjectDragData
