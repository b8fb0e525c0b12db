#pragma once

// The skeleton page: the user picks a marker-set template, sees where its
// markers belong on a body in a small 3D preview, watches the count of the
// subject's markers against the template's, may let a live skeleton of the
// template be fitted every second and shown in the 3D views, and creates the
// skeleton with a name and a comment. A failed creation shows the creator's
// message and circles the markers of the failing body part on the preview.
//
// The preview is a view window of the 3D view with its own camera limits and
// no scene renderables: the body model, white spheres at the template's
// markers, the counts, a status icon once the counts agree and the failure
// circles. The main window's drawing hooks ask the page first (RenderPreview,
// DrawPreviewMarkerHighlights, DrawPreviewOverlay); each answers false for
// every other view.
//
// Timers are QTimers; their handlers (OnCameraCheckTimer, OnMarkerCountTimer,
// OnLivePreviewTimer, through OnTimer) may be called directly. GUI thread
// only; the core serialises creation and fitting with its frame lock.

#include "mocapcore/ActiveMarkerList.h"
#include "ui/dialogs/CToolPage.h"
#include "ui/dialogs/SkeletonChooser.h"
#include "ui/dialogs/SkeletonTemplateMarkers.h"

#include <QString>
#include <QTimer>

#include <vector>

class cAppCore;
class CDXEngine;
class CDXView;
class CDXViewWnd;
class CRMarkerSet;
class CRStaticModel;
class CRStatus;
class IAsker;
class QComboBox;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QRadioButton;
class QToolButton;
namespace SkeletonSolver {
class CSkeleton;
}

class cSkeletonDialog : public CToolPage {
    Q_OBJECT
public:
    enum : int {
        kChooser = 1092,
        kIconButton = 1100,
        kPlaceholder = 1101,
        kNameLabel = 1094,
        kName = 1095,
        kCommentLabel = 1096,
        kComment = 1097,
        kPreviewLabel = 1127,
        kPreviewOn = 1125,
        kPreviewOff = 1126,
        kCreate = 1088,
        kPreviewWindow = 5000,
    };
    enum : int { kCameraCheckTimer = 1219, kMarkerCountTimer = 1124, kLivePreviewTimer = 1123 };
    // The height every template skeleton is made at (metres).
    static constexpr float kSkeletonHeight = 1.8f;

    // Builds the page (the initialisation included): the chooser without
    // finger templates, "Off" checked, and the preview window in the
    // placeholder's place unless withPreview is false or the window cannot be
    // made (the page then works without a preview).
    cSkeletonDialog(cAppCore& core, IAsker& asker, QWidget* parent = nullptr, bool withPreview = true);
    ~cSkeletonDialog() override;

    // The "CustomMarkerSet" setting: enables the alternate templates listed.
    // The chooser is refilled by the next camera check.
    void SetCustomMarkerSets(const QString& text);
    void FillMarkerSetList(bool fingers);
    void OnMarkerSetSelChange();
    void OnSkeletonPreviewToggle();
    void OnCreateSkeleton();
    // Escape: never closes the page; with the preview focused, the preview's
    // camera goes home.
    void OnCancel();
    // Runs one timer's work; any timer while the page is hidden stops them all.
    void OnTimer(int id);
    void OnCameraCheckTimer();
    void OnMarkerCountTimer();
    void OnLivePreviewTimer();
    // What the first paint of the page does (tests run it without a paint).
    void OnPaintSetup();

    // The selected chooser entry's code (0 for a heading or the first line).
    int SelectedCode() const;
    bool TimerRunning(int id) const;
    QComboBox& Chooser() const { return *mChooser; }
    const SkeletonChooser::AlternateSets& Alternates() const { return mAlternates; }
    int DetectedCount() const { return mDetectedCount; }
    int NeededCount() const { return static_cast<int>(mTemplate.size()); }
    int FailureCode() const { return mFailureCode; }
    const std::vector<SkeletonTemplates::TemplateMarker>& TemplateTable() const { return mTemplate; }
    // The live skeleton (in the solver once fitted), or null.
    SkeletonSolver::CSkeleton* LiveSkeleton() const { return mLiveSkeleton; }
    const MoCapCore::MarkerList& LiveFitMarkers() const { return mLiveFitMarkers; }

    // ---- the preview ----
    // The preview's view window, or null.
    CDXViewWnd* PreviewWindow() const { return mPreview; }
    bool PreviewInitialised() const { return mPreviewInitialised; }
    // The first-paint set-up: binds the view, sets camera limits and home,
    // empties its renderable list and makes the renderables. Tried once.
    bool InitPreviewView();
    bool CreatePreviewRenderables();
    void OnPreviewDeviceCreated();
    void OnPreviewDeviceLost();
    void OnPreviewDeviceDestroyed();
    void DestroyPreview();
    void SuspendPreview();
    void ResumePreview();
    // An RGB colour (0xRRGGBB of QColor::rgb()) the preview clears to.
    void SetPreviewBackground(unsigned rgb);
    bool PreviewShowsScene() const;
    void RequestPreviewRedraw();
    // The drawing hooks: false for any view but the preview's.
    bool RenderPreview(CDXView* view);
    bool DrawPreviewMarkerHighlights(CDXView* view);
    bool DrawPreviewOverlay(CDXEngine* engine, CDXView* view);

    // The template slots the stored failure code circles.
    std::vector<int> CircledSlots() const;
    // Whether the status icon shows (the counts agree and are not 0), and
    // where its top left corner goes in a view of that size.
    bool StatusIconShown() const;
    static void StatusIconPosition(int width, int height, float* x, float* y);
    // The counts' texts over a view of that size: engine font index, text,
    // rectangle and format flags.
    struct PreviewText {
        int font;
        QString text;
        QRect rect;
        unsigned format;
    };
    std::vector<PreviewText> PreviewTexts(int width, int height) const;

    // The renderables (null until made or after a failure).
    CRStaticModel* FigureModel() const { return mFigure; }
    CRMarkerSet* Spheres() const { return mSpheres; }
    CRStatus* StatusIcon() const { return mStatus; }

    static constexpr float kSphereSize = 0.0125f;
    static constexpr float kFigureHeight = 1.78f;

protected:
    void paintEvent(QPaintEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    void StartTimer(int id);
    void StopTimer(int id);
    QTimer* TimerOf(int id);
    const QTimer* TimerOf(int id) const;
    void UpdateMarkerCountTimer();
    void RebuildTemplateTable();
    // Out of the solver (deleted) through the core.
    void RemoveLiveSkeleton();
    bool LiveSkeletonInSolver() const;
    void ReleaseRenderables();

    cAppCore& mCore;
    IAsker& mAsker;
    QComboBox* mChooser = nullptr;
    QToolButton* mIconButton = nullptr;
    QWidget* mPlaceholder = nullptr;
    QLineEdit* mName = nullptr;
    QPlainTextEdit* mComment = nullptr;
    QRadioButton* mOn = nullptr;
    QRadioButton* mOff = nullptr;
    QPushButton* mCreate = nullptr;
    QTimer mCameraCheck;
    QTimer mMarkerCount;
    QTimer mLivePreview;

    SkeletonChooser::AlternateSets mAlternates;
    std::vector<SkeletonTemplates::TemplateMarker> mTemplate;
    int mFailureCode = 0;
    int mDetectedCount = 0;
    SkeletonSolver::CSkeleton* mLiveSkeleton = nullptr;
    MoCapCore::MarkerList mLiveFitMarkers;

    CDXViewWnd* mPreview = nullptr;  // a child of the page
    bool mPreviewInitialised = false;
    bool mPreviewQueued = false;
    CRStaticModel* mFigure = nullptr;
    CRMarkerSet* mSpheres = nullptr;
    CRStatus* mStatus = nullptr;
};
