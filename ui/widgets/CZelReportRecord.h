#pragma once

// The rows of the program's report controls (multi-column tree lists): a
// record holds one caption per column and owns its child records. The panes
// derive their rows from the record kinds below; the report paint manager
// tells rows apart by these kinds. GUI thread only.

#include <QPoint>
#include <QString>
#include <QVariant>
#include <QVector>

#include <memory>
#include <vector>

class CZelReportRecord {
public:
    CZelReportRecord() = default;
    explicit CZelReportRecord(QVector<QString> captions) : mCaptions(std::move(captions)) {}
    virtual ~CZelReportRecord();
    CZelReportRecord(const CZelReportRecord&) = delete;
    CZelReportRecord& operator=(const CZelReportRecord&) = delete;

    // The caption of `column`; empty past the last one.
    QString Caption(int column) const { return column >= 0 && column < mCaptions.size() ? mCaptions[column] : QString(); }
    void SetCaption(int column, const QString& caption);
    // Whether the in-place editor may change the caption of `column`.
    virtual bool IsEditable(int column) const;
    void SetEditable(bool editable) { mEditable = editable; }
    // A cell's further roles (check state, decoration, tool tip, foreground,
    // font): none by default. A valid check state gives the cell a check box.
    virtual QVariant Data(int column, int role) const;
    // The user set the cell's check box: false where the cell has none.
    virtual bool SetCheckState(int column, bool checked);
    // The order of this record against a sibling when the report is sorted
    // on `column`: negative before, positive after, 0 for equal (equal
    // records keep their order). By default the captions, ignoring case.
    virtual int Compare(int column, const CZelReportRecord& other) const;
    // How far the cell's drawing (check box, image and caption) moves from
    // its place in the row: none by default.
    virtual QPoint DrawOffset(int column) const;

    CZelReportRecord* Parent() const { return mParent; }
    int ChildCount() const { return static_cast<int>(mChildren.size()); }
    CZelReportRecord* Child(int row) const;
    // This record's place among its parent's children, -1 without a parent.
    int Row() const;
    bool IsAncestorOf(const CZelReportRecord* record) const;

private:
    friend class CZelReportModel;
    CZelReportRecord* Insert(int row, std::unique_ptr<CZelReportRecord> child);
    std::unique_ptr<CZelReportRecord> Take(int row);

    QVector<QString> mCaptions;
    bool mEditable = false;
    CZelReportRecord* mParent = nullptr;
    std::vector<std::unique_ptr<CZelReportRecord>> mChildren;
};

// Rows of the status log.
class CStatusBaseRecord : public CZelReportRecord {
public:
    using CZelReportRecord::CZelReportRecord;
};

// Rows of the camera list: a camera, or a camera group (40 pixels high with
// a separator).
class CCameraReportRow : public CZelReportRecord {
public:
    using CZelReportRecord::CZelReportRecord;
    virtual bool IsGroup() const = 0;
};

// Rows of the project list, by kind: kinds 0 and 1 are heading rows, kind 5
// compact rows.
class CProjectBaseRecord : public CZelReportRecord {
public:
    using CZelReportRecord::CZelReportRecord;
    virtual int Kind() const = 0;
};
