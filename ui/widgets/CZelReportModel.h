#pragma once

// The item model of a report control: a tree of owned CZelReportRecords, one
// column per header caption. Drag data carries the dragged records of this
// model only (a drop from anywhere else carries nothing it takes). GUI thread
// only.

#include "ui/widgets/CZelReportRecord.h"

#include <QAbstractItemModel>
#include <QStringList>

#include <functional>

class CZelReportModel : public QAbstractItemModel {
    Q_OBJECT
public:
    explicit CZelReportModel(QStringList headers = {}, QObject* parent = nullptr);
    ~CZelReportModel() override;

    static constexpr const char* MimeType = "application/x-tarvex-report-records";

    // Appends `record` to `parent` (null: the top level) and returns it.
    CZelReportRecord* AddRecord(std::unique_ptr<CZelReportRecord> record, CZelReportRecord* parent = nullptr);
    void RemoveAll();
    // The column captions; their number is the number of columns (at least 1).
    void SetHeaders(const QStringList& headers);
    const CZelReportRecord& Root() const { return mRoot; }

    QModelIndex IndexOf(const CZelReportRecord* record, int column = 0) const;
    static CZelReportRecord* RecordAt(const QModelIndex& index);

    // The records a drag of `mime` carries, in order, when it comes from this
    // model; nothing for any other data.
    QList<CZelReportRecord*> RecordsIn(const QMimeData* mime) const;
    // Moves `records` (records of this model) under `parent` before `row`
    // (-1: at the end). A record dropped onto itself or into its own subtree
    // stays where it is. Returns the records moved.
    QList<CZelReportRecord*> MoveRecords(const QList<CZelReportRecord*>& records, CZelReportRecord* parent, int row);
    // Orders the children of every record, each level on its own, by
    // CZelReportRecord::Compare on `column`; equal records keep their order.
    // Selection and expanded rows follow their records.
    void Sort(int column, bool ascending);

    QModelIndex index(int row, int column, const QModelIndex& parent = {}) const override;
    QModelIndex parent(const QModelIndex& child) const override;
    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    bool setData(const QModelIndex& index, const QVariant& value, int role = Qt::EditRole) override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;
    QStringList mimeTypes() const override;
    QMimeData* mimeData(const QModelIndexList& indexes) const override;
    Qt::DropActions supportedDropActions() const override;

private:
    QStringList mHeaders;
    CZelReportRecord mRoot;
    // Marks drag data as this model's: the data carries the address of the
    // model and of each record, taken only when they name this model.
    quintptr mToken;
};
