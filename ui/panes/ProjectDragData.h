#pragma once

// The bytes a drag out of the project report carries under the panel's own
// format: the panel's token (quint64), the record count (qint32, at most
// kMaxRecords), then each record's kind (qint32) and ID (two qint64), in
// QDataStream's order. Qt's core alone; any thread.

#include <QByteArray>
#include <QtGlobal>

#include <vector>

namespace ProjectDragData {

inline constexpr int kMaxRecords = 100;

struct Record {
    qint32 kind = 0;
    qint64 high = 0;
    qint64 low = 0;
    bool operator==(const Record&) const = default;
};

// The records beyond kMaxRecords are not written.
QByteArray Write(quint64 token, const std::vector<Record>& records);
// The records of bytes written with token; false (records empty) for bytes
// cut short, of another token, or with a count outside 0..kMaxRecords.
bool Read(const QByteArray& bytes, quint64 token, std::vector<Record>* records);

}  // namespace ProjectDragData
