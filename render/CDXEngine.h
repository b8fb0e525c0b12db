#pragma once

// CDXEngine: the one renderer engine of the program. It owns what every 3D
// view shares (the GL "device", which is the programs, buffers, textures and
// samplers of the share group of the program's OpenGL contexts; the scene
// effect's programs and parameter block; five fonts; the shared line; the
// texture cache), the list of views and the list of renderables, and draws each
// drawable view once per update tick into the view's own framebuffer.
//
// The process has one engine: the constructor publishes it (Instance) and the
// destructor clears it. Everything runs on the GUI thread. The engine reaches
// the application only through CDXApp::Instance().
//
// The device's life: Create -> OnCreateDevice (ready) -> OnResetDevice ->
// frames -> on a loss OnLostDevice ... OnResetDevice -> at shut-down
// OnLostDevice and OnDestroyDevice (renderables deleted, not ready). A GL
// context is never really lost on this platform; SimulateDeviceLoss runs the
// same path for the next frame.
//
// Matrices are 16 floats, row-major, applied to row vectors, left-handed, with
// depth 0..1 (core/Matrix4x4.h); the programs take them unchanged.

#include "core/CPointerArray.h"
#include "render/DXVertexLayouts.h"

#include <QFont>
#include <QString>

#include <chrono>
#include <map>
#include <memory>
#include <vector>

class CDXApp;
class CDXFont;
class CDXLine;
class CDXTexture;
class CDXView;
class CRenderable;
class QOffscreenSurface;
class QOpenGLContext;
class QSurfaceFormat;
class QWidget;

// The "device" handed to renderables and the application: the engine's own
// context, whose share group holds every shared GL object.
using DXDevice = QOpenGLContext;

// The views the engine draws; each view lists and unlists itself.
class CDXViewSet : public CBorrowedPointerArray<CDXView*> {};

// Material record (68 bytes as the effect takes it).
struct DXMaterial {
    float diffuse[4];
    float ambient[4];
    float specular[4];
    float emissive[4];
    float power;
};
static_assert(sizeof(DXMaterial) == 68);

// Light record (64 bytes): direction towards the light, diffuse, ambient,
// specular, specular power.
struct DXEffectLight {
    float direction[3];
    float diffuse[4];
    float ambient[4];
    float specular[4];
    float power;
};
static_assert(sizeof(DXEffectLight) == 64);

enum class DXPrimitive { LineList, LineStrip, TriangleList, TriangleStrip, TriangleFan };
// Culling as the views use it: none, clockwise faces, counter-clockwise faces
// (the default; front faces are clockwise on screen).
enum class DXCull { None = 1, Clockwise = 2, CounterClockwise = 3 };
enum class DXFill { Wireframe = 2, Solid = 3 };
enum class DXBlend { Zero = 1, One = 2, SourceAlpha = 5, InverseSourceAlpha = 6 };

// Handles of the effect's texture parameters.
enum DXTextureHandle { kTxQuad = 1, kTxNormal = 2, kTxSpecular = 3 };

// Packs RGBA floats into 0xAARRGGBB: a channel of 1 or more gives 255, 0 or
// less gives 0, else channel x 255 + 0.5 truncated.
unsigned PackColour(const float rgba[4]);
// The channel values a packed colour stands for (byte / 255).
void UnpackColour(unsigned argb, float rgba[4]);

class CDXEngine final {
public:
    CDXEngine();
    // Not virtual, as the engine is never deleted through a base.
    ~CDXEngine();

    CDXEngine(const CDXEngine&) = delete;
    CDXEngine& operator=(const CDXEngine&) = delete;

    // The process-wide engine, or null.
    static CDXEngine* Instance();
    // The format of the engine's and every view's context: OpenGL 3.3 core,
    // 24-bit depth, 8-bit stencil, no multisampling.
    static QSurfaceFormat SurfaceFormat();

    virtual void OnDestroyDevice();
    virtual void Reserved() {}

    // Makes the device (a context sharing with Qt's global share context, so
    // Qt::AA_ShareOpenGLContexts must be set before the QApplication) and runs
    // OnCreateDevice and OnResetDevice. False, with LastError, when there is
    // no shared context, no OpenGL 3.3, or device-object creation failed.
    bool Create(QWidget* window);
    void OnDisplayChange();

    // Once per update tick, in this order.
    void OnFrameMove(float seconds);
    void Render();

    DXDevice* Device() const;
    bool IsDeviceReady(bool force);
    float ElapsedSeconds() const;

    void SetTechnique(int id);
    // Puts back a technique id saved with Technique() (0 included) without
    // touching the bound program.
    void RestoreTechnique(int id) { mTechnique = id; }
    int Technique() const { return mTechnique; }
    void BeginEffect();
    void EndEffect();
    void SetTransforms(const float world[16], const float view[16], const float projection[16], bool commit);
    void SetWorldTransform(const float world[16], bool commit);
    void SetMaterial(const DXMaterial& material, bool commit);
    void SetMaterialDiffuse(const float rgba[4], bool commit);
    // The rim light of techniques 4 and 5 (intensity, start, end; colour) for
    // the rest of the view being drawn; every view starts with the engine's.
    void SetRimLight(const float parameters[3], const float colour[3]);
    // Bone matrices of the skinning technique (up to 26) and their count.
    void SetWorldArray(const float* matrices, int count, bool commit);
    void SetCurrentBoneCount(int count, bool commit);
    void CommitChanges();
    static bool TechniqueUsesNormalMap(int id);
    static bool TechniqueUsesSpecularMap(int id);

    int AddRenderable(CRenderable* renderable, bool attach);
    CRenderable* FindRenderable(int type, int n) const;
    CBorrowedPointerArray<CRenderable*>& Renderables() { return mRenderables; }
    CDXViewSet& Views() { return mViews; }

    // The texture cache. The key of (folder, file) is folder + "/" + file when
    // the folder is longer than one character and does not end with "/", else
    // folder + file. FindTexture adds no reference; AddTexture adds one.
    CDXTexture* FindTexture(const QString& folder, const QString& file) const;
    void AddTexture(const QString& folder, const QString& file, CDXTexture* texture);
    static QString TextureKey(const QString& folder, const QString& file);
    int CachedTextureCount() const { return static_cast<int>(mTextureKeys.size()); }

    int BackBufferFormat() const { return 21; }
    // 80 (24-bit depth, 8-bit stencil, the views' depth format) for the
    // back-buffer format 21, else 0.
    int ChooseDepthFormat(int format) const;

    // Fonts 0 to 4: "Arial" 16, 24, 32, 42 and 256 pixels (Liberation Sans).
    CDXFont* Font(int index) const;
    CDXLine* Line() const { return mLine.get(); }
    // Binds a texture to one of the effect's texture parameters.
    void SetEffectTexture(int handle, CDXTexture* texture);
    // Texture stage 0 feeds the effect's mesh sampler.
    void SetStageTexture(int stage, CDXTexture* texture);

    // Render states, on the context being drawn; renderables never call GL for
    // them. Every view starts its frame with depth test and writes on,
    // counter-clockwise culling, solid fill and alpha blending (source alpha,
    // inverse source alpha).
    void SetDepthTest(bool on);
    bool DepthTest() const { return mDepthTest; }
    void SetDepthWrite(bool on);
    // The depth comparison: less-or-equal (every frame's start) or always.
    void SetDepthAlways(bool always);
    void SetCullMode(DXCull mode);
    DXCull CullMode() const { return mCull; }
    void SetAlphaBlend(bool on);
    bool AlphaBlend() const { return mBlend; }
    void SetBlendFactors(DXBlend source, DXBlend destination);
    void SetFillMode(DXFill mode);

    // Draws vertices in the current technique's layout from memory.
    void DrawPrimitiveUP(DXPrimitive type, int primitiveCount, const void* vertices, int stride);
    // Binds a vertex buffer of the share group to the current context's vertex
    // array with the attribute pointers of a layout.
    void BindVertexStream(DXDecl layout, unsigned buffer);
    // Uploads the effect parameters when they changed (before every draw).
    void FlushEffect();

    // The view and projection of the view being drawn.
    const float* CurrentView() const { return mView; }
    const float* CurrentProjection() const { return mProjection; }
    // The view being drawn, or null between views.
    CDXView* DrawingView() const { return mDrawingView; }

    // Makes a context of the share group current (the engine's own unless one
    // is already); false without a device.
    bool MakeDeviceCurrent();

    // Test hook: the next frame finds the device lost and resets it.
    void SimulateDeviceLoss() { mDeviceLost = true; }
    int SkipCount() const { return mSkipCount; }
    // The reason of the last failure of Create or OnCreateDevice.
    QString LastError() const { return mLastError; }

    // Device callbacks.
    bool IsDeviceAcceptable(const QSurfaceFormat& format) const;
    bool OnCreateDevice(DXDevice* device);
    bool OnResetDevice(DXDevice* device);
    void OnLostDevice();

private:
    struct Program {
        unsigned id = 0;
        DXDecl layout = DXDecl::Mesh;
        bool depthOff = false;
    };
    struct EffectBlock;

    bool CheckDevice();
    bool BuildEffect();
    void ReleaseEffect();
    void ReleaseTextureCache();
    void RenderView(CDXView* view);
    void ApplyFrameStates();
    void BindEffectTextures();
    unsigned CurrentVertexArray();
    void ForgetContext(QOpenGLContext* context);

    CDXViewSet mViews;
    float mView[16];
    float mProjection[16];
    bool mMultisample = false;
    int mMultisampleType = 0;
    int mMultisampleQuality = 0;
    std::unique_ptr<QOffscreenSurface> mSurface;
    std::unique_ptr<QOpenGLContext> mContext;
    DXDevice* mDevice = nullptr;
    std::vector<std::unique_ptr<CDXFont>> mFonts;
    std::unique_ptr<CDXLine> mLine;
    std::unique_ptr<EffectBlock> mParameters;
    float mWorldArray[26 * 16];
    bool mParametersDirty = true;
    bool mWorldArrayDirty = true;
    unsigned mParameterBuffer = 0;
    unsigned mWorldArrayBuffer = 0;
    unsigned mStreamBuffer = 0;
    unsigned mSamplers[5] = {};
    CDXTexture* mEffectTextures[5] = {};  // by texture unit
    float mRimParameters[3] = {0.6f, 0.1f, 1.0f};
    float mRimColour[3] = {0.588f, 1.0f, 1.0f};
    std::map<int, Program> mPrograms;
    int mTechnique = 0;
    bool mEffectActive = false;
    CBorrowedPointerArray<CRenderable*> mRenderables;
    std::vector<CDXTexture*> mTextures;
    std::vector<QString> mTextureKeys;
    bool mReady = false;
    bool mShuttingDown = false;
    int mSkipCount = 0;
    bool mDeviceLost = false;
    std::chrono::steady_clock::time_point mStart;
    QString mLastError;
    CDXView* mDrawingView = nullptr;
    std::map<QOpenGLContext*, unsigned> mVertexArrays;
    bool mDepthTest = true;
    bool mDepthWrite = true;
    DXCull mCull = DXCull::CounterClockwise;
    bool mBlend = true;
    DXBlend mBlendSource = DXBlend::SourceAlpha;
    DXBlend mBlendDestination = DXBlend::InverseSourceAlpha;
    DXFill mFill = DXFill::Solid;
};
