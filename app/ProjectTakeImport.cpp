// Importing a take file into the project: the take joins the session whose
// folder holds the file, or a new session made for that folder.

#include "app/Project.h"

#include "app/cAppCore.h"
#include "app/cTake.h"
#include "mocapcore/ActiveMarkerList.h"
#include "mocapcore/FilePath.h"
#include "mocapcore/Session.h"
#include "mocapcore/TakeManager.h"

#include <memory>

namespace Fennick {

int Project::ImportTakeFile(const char* path) {
    const MoCapCore::FilePath file(path != nullptr ? path : "");
    MoCapCore::TakeManager& takes = *mCore.TakeManager();

    MoCapCore::Session* session = takes.CurrentSession();
    if (!file.Folders().empty()) {
        MoCapCore::FilePath folder = file;
        folder.ClearFileName();
        session = takes.FindSessionByFolder(folder);
        if (session == nullptr) {
            // Not made unique: the session's folder must stay the file's.
            session = takes.CreateSessionWithNewID(file.Folders().back(), true, false);
            MoCapCore::FilePath root = folder;
            root.PopFolder();
            session->SetRootFolder(root, false);
        }
    }
    if (session == nullptr) return kDataRejected;

    auto take = std::make_unique<cTake>(session, takes.CreateBinaryReader(), takes.CreateBinaryWriter(), &mCore);
    take->SetExtension(file.Extension());
    if (!take->Rename(file.Name(), false)) return kDataRejected;
    // A take whose file is found is unloaded now; loading a take that is not
    // would report an empty take as read.
    if (!take->IsUnloaded() || !take->Load(false)) return kDataRejected;
    if (!session->AddTake(take.get(), false)) return kTakeRefused;
    const MoCapCore::Take* added = take.release();
    mCore.ActiveMarkerList()->SetTakeHasMarkerData(added->HasMarkerData() || added->HasSkeletonData());
    return kDone;
}

}  // namespace Fennick
