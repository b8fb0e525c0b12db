#pragma once

// The observer interfaces of the data model. Every notification receives the
// subject first and is called synchronously on the thread that changed the
// subject; the default implementations are empty. A listening class derives from
// the interface and from Observer<Subject, Interface> (mocapcore/Observer.h).

#include "mocapcore/UID.h"

#include <cstdint>

namespace MoCapCore {

class TimeManager;
class TakeManager;
class Take;
class Scene;
class Session;
class INode;
class IChannel;
class OperationManager;
class IProgressIndicator;
class Parameter;

// Raised by the time manager, on the thread that changed it (the playback
// thread for the current frame while playing).
class ITimeManagerObserver {
public:
    virtual ~ITimeManagerObserver() = default;
    virtual void OnCurrentFrameChanged(TimeManager* timeManager) {}
    virtual void OnFrameRateChanged(TimeManager* timeManager) {}
    virtual void OnFrameBoundsChanged(TimeManager* timeManager) {}
    virtual void OnPlaybackRangeChanged(TimeManager* timeManager) {}
    virtual void OnSelectionRangeChanged(TimeManager* timeManager) {}
    virtual void OnModeChanged(TimeManager* timeManager, int previousMode) {}
    virtual void OnSelectedRangesChanged(TimeManager* timeManager) {}
};

class ITakeManagerObserver {
public:
    virtual ~ITakeManagerObserver() = default;
    virtual void OnCurrentTakeChanging(TakeManager* takeManager) {}
    virtual void OnCurrentTakeChanged(TakeManager* takeManager) {}
    virtual void OnCurrentSessionChanged(TakeManager* takeManager) {}
    virtual void OnTakesChanged(TakeManager* takeManager) {}
    virtual void OnSessionsChanged(TakeManager* takeManager) {}
};

class ITakeObserver {
public:
    virtual ~ITakeObserver() = default;
    virtual void OnTakeInfoChanged(Take* take) {}
    virtual void OnTakeContentChanged(Take* take) {}
    virtual void OnTakeTimelineChanged(Take* take) {}
    // The next two are part of the interface but never raised.
    virtual void OnTakeReserved4(Take* take) {}
    virtual void OnTakeReserved5(Take* take) {}
    virtual void OnTakeDataChanged(Take* take) {}
};

class ISceneObserver {
public:
    virtual ~ISceneObserver() = default;
    virtual void OnNodesChanged(Scene* scene) {}
    virtual void OnSelectionChanged(Scene* scene) {}
    virtual void OnNodeChanged(Scene* scene) {}
    virtual void OnNodeKeysChanged(Scene* scene) {}
    virtual void OnNodeValuesChanged(Scene* scene) {}
};

class ISessionObserver {
public:
    virtual ~ISessionObserver() = default;
    virtual void OnSessionRenamed(Session* session) {}
    virtual void OnCurrentTakeChanging(Session* session) {}
    virtual void OnCurrentTakeChanged(Session* session) {}
    virtual void OnTakesChanged(Session* session) {}
};

class INodeObserver {
public:
    virtual ~INodeObserver() = default;
    virtual void OnChildAdded(INode* node, INode* child) {}
    virtual void OnChildRemoved(INode* node, INode* child) {}
    virtual void OnNodeChanged(INode* node) {}
    virtual void OnSelectedChanged(INode* node, bool selected) {}
    virtual void OnUserObjectChanged(INode* node, void* object) {}
    virtual void OnKeysChanged(INode* node) {}
    virtual void OnValuesChanged(INode* node) {}
    // The node's identifier changed from previousID to node->ID() (a label given
    // or taken back); raised after the change, also by undo and redo. The scene
    // re-indexes the node on it.
    virtual void OnIDChanged(INode* node, const UID& previousID) {}
};

class IChannelObserver {
public:
    virtual ~IChannelObserver() = default;
    virtual void OnValuesChanged(IChannel* channel) {}
    virtual void OnKeysChanged(IChannel* channel) {}
    virtual void OnMarkedKeysChanged(IChannel* channel) {}
};

class IOperationManagerObserver {
public:
    virtual ~IOperationManagerObserver() = default;
    virtual void OnRunningChanged(OperationManager* manager) {}
};

class IProgressIndicatorObserver {
public:
    virtual ~IProgressIndicatorObserver() = default;
    virtual void OnProgressChanged(IProgressIndicator* indicator) {}
    virtual void OnTaskNameChanged(IProgressIndicator* indicator) {}
};

class IParameterObserver {
public:
    virtual ~IParameterObserver() = default;
    virtual void OnAttached(Parameter* parameter) {}
    virtual void OnParameterChanged(Parameter* parameter, std::uint32_t fieldMask) {}
};

}  // namespace MoCapCore
