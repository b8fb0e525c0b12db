/*
 * Connects three menu commands to the selected skeletons. Install registers the handlers; each one
 * asks the core for the selection when it runs, so it works on what is selected at that moment.
 * Two handlers switch distance learning, the third builds a changed copy of each skeleton and
 * hands it to the core.
 */
#include "ui/mainframe/SkeletonSolverCommands.h"

#include "app/core/cAppCore.h"
#include "skeleton/CBone.h"
#include "skeleton/CSkeleton.h"
#include "solver/COmbrelSkeleton.h"
#include "ui/mainframe/CMainFrame.h"

#include <memory>
#include <vector>

namespace SkeletonSolverCommands {

namespace {

// Gives borrowed pointers in selection order, leaving out null entries.
std::vector<SkeletonSolver::CSkeleton*> Selected(cAppCore& core) {
    std::vector<SkeletonSolver::CSkeleton*> chosen;
    for (int i = 0; i < core.SelectedSkeletonCount(); ++i)
        if (SkeletonSolver::CSkeleton* skeleton = core.SelectedSkeleton(i)) chosen.push_back(skeleton);
    return chosen;
}

void CreateJointChainSkeletons(cAppCore& core) {
    // Taken first: adding a copy changes the solver's list.
    for (SkeletonSolver::CSkeleton* source : Selected(core)) {
        auto copy = std::make_unique<SkeletonSolver::COmbrelSkeleton>(*source);
        copy->editedSettings.iterations = 50;
        // Comes after the change to editedSettings, so that the new iteration count is among the
        // settings applied.
        copy->ApplySettings();
        for (int b = 0; b < copy->bones.GetSize(); ++b)
            if (SkeletonSolver::CBone* bone = copy->bones[b]) bone->jointSettings.lengthDof = false;
        // A copy whose solver does not start is deleted here by its unique_ptr, before an asset ID
        // is taken for it; the loop goes on with the next source.
        if (!copy->StartSolver()) continue;
        copy->SetID(core.AllocateAssetID());
        copy->sourceSkeletonId = source->ID();
        copy->SetName(JointChainName(source->name).c_str());
        const float segment[3] = {0.0f, 0.0f, 1.0f};
        for (int i = 0; i < 3; ++i) {
            copy->segmentColor[i] = segment[i];
            copy->specularColor[i] = 1.0f;
        }
        copy->specularPower = 100.0f;
        copy->rimLightIntensity = 1.0f;
        copy->rimLightStart = 0.0f;
        // The solver owns it once added (and deletes it when it refuses it).
        core.AddSkeleton(copy.release());
    }
}

}  // namespace

std::string JointChainName(const std::string& source) {
    constexpr std::size_t kLimit = SkeletonSolver::CSkeleton::kNameSize - 1;
    // With a limit of 49 the source keeps 47 characters, so a 60-character name loses its last 13
    // and the suffix always survives.
    return source.substr(0, kLimit - 2) + "KX";
}

void Install(CMainFrame& frame) {
    CCommandRouter& router = frame.Router();
    // The handlers keep this pointer, so the core must outlive them.
    cAppCore* core = &frame.Core();
    router.SetHandler(42048, [core] {
        for (SkeletonSolver::CSkeleton* skeleton : Selected(*core)) skeleton->StartDistanceLearning(false);
    });
    router.SetHandler(42047, [core] {
        for (SkeletonSolver::CSkeleton* skeleton : Selected(*core)) skeleton->StopDistanceLearning();
    });
    router.SetHandler(42049, [core] { CreateJointChainSkeletons(*core); });
}

}  // namespace SkeletonSolverCommands
