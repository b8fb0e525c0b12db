/*
 * The project and camera records fix at construction the one answer they give, and the owner
 * answers row height and caption calls from public fields that a test sets beforehand and reads
 * afterwards. Make builds any of the records and hands it over as a pointer to the common base.
 */
#pragma once

// Fake rows and owner pane of the report control's tests: the panes' record
// kinds and their custom drawing, reduced to what the report looks at.

#include "ui/widgets/CZelReportRecord.h"
#include "ui/widgets/CustomDrawReportInterface.h"

#include <QColor>
#include <QPainter>

#include <functional>
#include <memory>

class FakeProjectRecord : public CProjectBaseRecord {
public:
    FakeProjectRecord(int kind, const QString& caption) : CProjectBaseRecord({caption}), mKind(kind) {}
    int Kind() const override { return mKind; }

private:
    int mKind;
};

class FakeCameraRecord : public CCameraReportRow {
public:
    FakeCameraRecord(bool group, const QString& caption) : CCameraReportRow({caption}), mGroup(group) {}
    bool IsGroup() const override { return mGroup; }

private:
    bool mGroup;
};

class FakeStatusRecord : public CStatusBaseRecord {
public:
    explicit FakeStatusRecord(const QString& caption) : CStatusBaseRecord({caption}) {}
};

class FakeReportOwner : public CustomDrawReportInterface {
public:
    int GetRowHeight(const QFontMetrics&, const CZelReportRecord&) override { return statusRowHeight; }
    bool DrawItemCaption(QPainter& painter, const CZelReportDrawArgs& args, const CZelReportItemMetrics& metrics,
                         int) override {
        // Counted before the column test, so the total includes the cells this owner declines.
        ++captionCalls;
        if (args.column != drawColumn) return false;
        painter.fillRect(args.rect, QColor(200, 0, 0));
        drawnText = metrics.text;
        return true;
    }
    int statusRowHeight = 33;
    // No column counted from zero equals -1, so until a test sets this the owner returns false for
    // such cells and draws nothing.
    int drawColumn = -1;
    int captionCalls = 0;
    QString drawnText;
};

template <typename Record, typename... Args>
std::unique_ptr<CZelReportRecord> Make(Args&&... args) {
    return std::make_unique<Record>(std::forward<Args>(args)...);
}
