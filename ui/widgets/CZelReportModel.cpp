/*
 * Keeps a tree of owned records and offers it to Qt views as an item model. Each index carries its
 * record's address, so RecordAt reads the record straight from the index and IndexOf builds an
 * index from the record's current row. The top-level records hang under a root record that views
 * see only as the invalid index. Changes to the tree are wrapped in Qt's begin and end calls or
 * layout signals, which views need to stay in step. For a drag, mimeData writes record addresses,
 * RecordsIn matches them with the tree, and MoveRecords puts the records in their new place.
 */
#include "ui/widgets/CZelReportModel.h"

#include <QDataStream>
#include <QIODevice>
#include <QMimeData>

#include <algorithm>
#include <functional>
#include <map>
#include <set>

// The token is this object's own address, which tells its drag data from that of other models
// alive in the process.
CZelReportModel::CZelReportModel(QStringList headers, QObject* parent)
    : QAbstractItemModel(parent), mHeaders(std::move(headers)), mToken(reinterpret_cast<quintptr>(this)) {}

CZelReportModel::~CZelReportModel() = default;

// Appends under `parent`, or at the top level for null. The tree owns the record; the returned
// pointer is only a reference to it.
CZelReportRecord* CZelReportModel::AddRecord(std::unique_ptr<CZelReportRecord> record, CZelReportRecord* parent) {
    CZelReportRecord* owner = parent ? parent : &mRoot;
    const int row = owner->ChildCount();
    beginInsertRows(owner == &mRoot ? QModelIndex() : IndexOf(owner), row, row);
    CZelReportRecord* added = owner->Insert(row, std::move(record));
    endInsertRows();
    return added;
}

// Each record taken is destroyed at once, so pointers to records kept elsewhere are invalid
// afterwards.
void CZelReportModel::RemoveAll() {
    beginResetModel();
    while (mRoot.ChildCount() > 0) mRoot.Take(mRoot.ChildCount() - 1);
    endResetModel();
}

void CZelReportModel::SetHeaders(const QStringList& headers) {
    // The number of columns follows the headers, so a full reset is used; views drop their
    // selection and expansion with it.
    beginResetModel();
    mHeaders = headers;
    endResetModel();
}

QModelIndex CZelReportModel::IndexOf(const CZelReportRecord* record, int column) const {
    // The root and a record outside a tree have no index.
    if (!record || record == &mRoot || !record->Parent()) return {};
    return createIndex(record->Row(), column, const_cast<CZelReportRecord*>(record));
}

// The pointer is taken from the index unchecked: the index must come from this model and its
// record must still exist.
CZelReportRecord* CZelReportModel::RecordAt(const QModelIndex& index) {
    return index.isValid() ? static_cast<CZelReportRecord*>(index.internalPointer()) : nullptr;
}

QModelIndex CZelReportModel::index(int row, int column, const QModelIndex& parent) const {
    if (column < 0 || column >= columnCount()) return {};
    const CZelReportRecord* owner = parent.isValid() ? RecordAt(parent) : &mRoot;
    CZelReportRecord* child = owner->Child(row);
    return child ? createIndex(row, column, child) : QModelIndex();
}

QModelIndex CZelReportModel::parent(const QModelIndex& child) const {
    const CZelReportRecord* record = RecordAt(child);
    // The root is reported as the invalid index, as Qt expects for the parent of a top-level row.
    if (!record || record->Parent() == &mRoot) return {};
    return IndexOf(record->Parent());
}

int CZelReportModel::rowCount(const QModelIndex& parent) const {
    // Only column 0 has children, by Qt's convention for tree models.
    if (parent.isValid() && parent.column() != 0) return 0;
    const CZelReportRecord* owner = parent.isValid() ? RecordAt(parent) : &mRoot;
    return owner->ChildCount();
}

// Without headers there is still one column, so rows can be shown: no headers give 1, three give
// 3.
int CZelReportModel::columnCount(const QModelIndex&) const { return std::max<int>(1, static_cast<int>(mHeaders.size())); }

QVariant CZelReportModel::data(const QModelIndex& index, int role) const {
    const CZelReportRecord* record = RecordAt(index);
    if (!record) return {};
    // Both roles give the caption, so an editor starts with the text shown. Check state, image,
    // font and colour come from the record's Data.
    if (role == Qt::DisplayRole || role == Qt::EditRole) return record->Caption(index.column());
    return record->Data(index.column(), role);
}

bool CZelReportModel::setData(const QModelIndex& index, const QVariant& value, int role) {
    CZelReportRecord* record = RecordAt(index);
    if (record && role == Qt::CheckStateRole) {
        // The check state does not depend on IsEditable; the record itself accepts or refuses it.
        // Any value but Checked clears it.
        if (!record->SetCheckState(index.column(), value.toInt() == Qt::Checked)) return false;
        emit dataChanged(index, index);
        return true;
    }
    if (!record || role != Qt::EditRole || !record->IsEditable(index.column())) return false;
    record->SetCaption(index.column(), value.toString());
    emit dataChanged(index, index);
    return true;
}

QVariant CZelReportModel::headerData(int section, Qt::Orientation orientation, int role) const {
    if (orientation == Qt::Horizontal && role == Qt::DisplayRole && section >= 0 && section < mHeaders.size()) {
        return mHeaders[section];
    }
    return {};
}

Qt::ItemFlags CZelReportModel::flags(const QModelIndex& index) const {
    const CZelReportRecord* record = RecordAt(index);
    // The invalid index stands for the empty area, which must accept drops for records to reach
    // the top level.
    if (!record) return Qt::ItemIsDropEnabled;
    Qt::ItemFlags f = Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsDragEnabled | Qt::ItemIsDropEnabled;
    if (record->IsEditable(index.column())) f |= Qt::ItemIsEditable;
    // The delegate toggles a box only if this flag is set and the state is valid.
    if (record->Data(index.column(), Qt::CheckStateRole).isValid()) f |= Qt::ItemIsUserCheckable;
    return f;
}

QStringList CZelReportModel::mimeTypes() const { return {QString::fromLatin1(MimeType)}; }

Qt::DropActions CZelReportModel::supportedDropActions() const { return Qt::MoveAction | Qt::CopyAction; }

// Writes the token and then one 64-bit address per record, so two records give 24 bytes. Several
// columns of one row count once, and the order of the indexes is kept. The caller owns the result.
QMimeData* CZelReportModel::mimeData(const QModelIndexList& indexes) const {
    QByteArray bytes;
    QDataStream out(&bytes, QIODevice::WriteOnly);
    out << quint64(mToken);
    std::set<const CZelReportRecord*> seen;
    for (const QModelIndex& index : indexes) {
        const CZelReportRecord* record = RecordAt(index);
        if (record && seen.insert(record).second) out << quint64(reinterpret_cast<quintptr>(record));
    }
    auto* mime = new QMimeData;
    mime->setData(QString::fromLatin1(MimeType), bytes);
    return mime;
}

QList<CZelReportRecord*> CZelReportModel::RecordsIn(const QMimeData* mime) const {
    if (!mime || !mime->hasFormat(QString::fromLatin1(MimeType))) return {};
    QDataStream in(mime->data(QString::fromLatin1(MimeType)));
    quint64 token = 0;
    in >> token;
    if (in.status() != QDataStream::Ok || token != mToken) return {};
    // Every address is checked against the records this model holds now, so
    // stale or foreign data names nothing.
    std::set<quint64> wanted;
    // The set is sorted by address, so this list keeps the order of the drag.
    QList<quint64> order;
    while (!in.atEnd()) {
        quint64 address = 0;
        in >> address;
        // A truncated entry discards the whole list, not just its tail.
        if (in.status() != QDataStream::Ok) return {};
        if (wanted.insert(address).second) order.append(address);
    }
    std::map<quint64, CZelReportRecord*> found;
    // Addresses from the data are only compared, not dereferenced; the pointers returned come from
    // walking the tree.
    std::function<void(const CZelReportRecord&)> walk = [&](const CZelReportRecord& r) {
        for (int i = 0; i < r.ChildCount(); ++i) {
            CZelReportRecord* child = r.Child(i);
            if (wanted.count(reinterpret_cast<quintptr>(child))) found[reinterpret_cast<quintptr>(child)] = child;
            walk(*child);
        }
    };
    walk(mRoot);
    QList<CZelReportRecord*> records;
    for (quint64 address : order) {
        if (auto it = found.find(address); it != found.end()) records.append(it->second);
    }
    return records;
}

// Returns the records actually moved. A negative `row` appends each in turn. Moving A and B to row
// 3 in A B C D: taking A lowers the row to 2 and gives B C A D, the next row is 3, B again lowers
// it to 2, and the result is C A B D.
QList<CZelReportRecord*> CZelReportModel::MoveRecords(const QList<CZelReportRecord*>& records, CZelReportRecord* parent,
                                                      int row) {
    CZelReportRecord* owner = parent ? parent : &mRoot;
    QList<CZelReportRecord*> moved;
    for (CZelReportRecord* record : records) {
        // Skips a record dropped on itself or into its own subtree, which would cut that branch
        // off the tree, and one that has no parent.
        if (record == owner || record->IsAncestorOf(owner) || !record->Parent()) continue;
        // A record whose ancestor moves too goes along with it.
        const bool carried = std::any_of(records.begin(), records.end(),
                                         [&](const CZelReportRecord* other) { return other->IsAncestorOf(record); });
        if (carried) continue;
        CZelReportRecord* from = record->Parent();
        const int fromRow = record->Row();
        // Taking the record out shifts later siblings up by one, so a target row behind it moves
        // along.
        if (from == owner && row > fromRow) --row;
        beginRemoveRows(from == &mRoot ? QModelIndex() : IndexOf(from), fromRow, fromRow);
        std::unique_ptr<CZelReportRecord> taken = from->Take(fromRow);
        endRemoveRows();
        // Worked out after the removal, when the child count is already one lower in the same
        // parent; a row out of range appends.
        const int to = row < 0 || row > owner->ChildCount() ? owner->ChildCount() : row;
        beginInsertRows(owner == &mRoot ? QModelIndex() : IndexOf(owner), to, to);
        owner->Insert(to, std::move(taken));
        endInsertRows();
        // The next record goes right behind this one, which keeps their order.
        if (row >= 0) row = to + 1;
        moved.append(record);
    }
    return moved;
}

void CZelReportModel::Sort(int column, bool ascending) {
    if (column < 0 || column >= columnCount()) return;
    emit layoutAboutToBeChanged({}, QAbstractItemModel::VerticalSortHint);
    // Read after the signal above, because views may create persistent indexes in response to it.
    const QModelIndexList before = persistentIndexList();
    QList<CZelReportRecord*> records;
    records.reserve(before.size());
    for (const QModelIndex& index : before) records.append(RecordAt(index));
    std::function<void(CZelReportRecord&)> sortLevel = [&](CZelReportRecord& owner) {
        // Each level is sorted by itself, so records keep their parents. Descending order swaps
        // the test instead of reversing the result, so equal records keep their order both ways.
        std::stable_sort(owner.mChildren.begin(), owner.mChildren.end(), [&](const auto& a, const auto& b) {
            const int order = a->Compare(column, *b);
            return ascending ? order < 0 : order > 0;
        });
        for (auto& child : owner.mChildren) sortLevel(*child);
    };
    sortLevel(mRoot);
    QModelIndexList after;
    after.reserve(before.size());
    // The records stayed at their addresses and only their rows changed, so IndexOf now gives the
    // new position. Passing these pairs on keeps selection and expansion with their records.
    for (int i = 0; i < before.size(); ++i) after.append(IndexOf(records[i], before[i].column()));
    changePersistentIndexList(before, after);
    emit layoutChanged({}, QAbstractItemModel::VerticalSortHint);
}
