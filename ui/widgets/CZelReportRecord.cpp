/*
 * Maintains the tree under a report: each record owns its children and points back at its parent
 * without owning it. Insert and Take change the child list and that back pointer together, while
 * Row and IsAncestorOf rely on it. The virtual methods supply the plain defaults that derived rows
 * override.
 */
#include "ui/widgets/CZelReportRecord.h"

#include <algorithm>

CZelReportRecord::~CZelReportRecord() = default;

void CZelReportRecord::SetCaption(int column, const QString& caption) {
    if (column < 0) return;
    // A column past the end grows the list and leaves the skipped captions empty: setting column 4
    // on two captions makes five.
    if (column >= mCaptions.size()) mCaptions.resize(column + 1);
    mCaptions[column] = caption;
}

bool CZelReportRecord::IsEditable(int) const { return mEditable; }

QVariant CZelReportRecord::Data(int, int) const { return {}; }

bool CZelReportRecord::SetCheckState(int, bool) { return false; }

int CZelReportRecord::Compare(int column, const CZelReportRecord& other) const {
    return Caption(column).compare(other.Caption(column), Qt::CaseInsensitive);
}

QPoint CZelReportRecord::DrawOffset(int) const { return {}; }

CZelReportRecord* CZelReportRecord::Child(int row) const {
    return row >= 0 && row < ChildCount() ? mChildren[static_cast<size_t>(row)].get() : nullptr;
}

int CZelReportRecord::Row() const {
    if (!mParent) return -1;
    const auto& siblings = mParent->mChildren;
    const auto it = std::find_if(siblings.begin(), siblings.end(), [this](const auto& r) { return r.get() == this; });
    return it == siblings.end() ? -1 : static_cast<int>(it - siblings.begin());
}

bool CZelReportRecord::IsAncestorOf(const CZelReportRecord* record) const {
    // The walk starts at the parent, so a record is not its own ancestor, and null gives false.
    for (const CZelReportRecord* r = record ? record->mParent : nullptr; r; r = r->mParent) {
        if (r == this) return true;
    }
    return false;
}

CZelReportRecord* CZelReportRecord::Insert(int row, std::unique_ptr<CZelReportRecord> child) {
    // Clamping means -1 inserts at the front here, not at the end.
    row = std::clamp(row, 0, ChildCount());
    child->mParent = this;
    CZelReportRecord* raw = child.get();
    mChildren.insert(mChildren.begin() + row, std::move(child));
    return raw;
}

std::unique_ptr<CZelReportRecord> CZelReportRecord::Take(int row) {
    if (row < 0 || row >= ChildCount()) return nullptr;
    std::unique_ptr<CZelReportRecord> child = std::move(mChildren[static_cast<size_t>(row)]);
    mChildren.erase(mChildren.begin() + row);
    child->mParent = nullptr;
    return child;
}
