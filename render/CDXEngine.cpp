/*
 * Owns the OpenGL context, the shader programs and the parameter buffers, and draws the views with
 * them. Create makes the context and runs OnCreateDevice and then OnResetDevice; from then on
 * OnFrameMove advances the scene and Render draws every drawable view before presenting them.
 * Setters change a copy of the parameters in memory and mark it dirty, and FlushEffect uploads it
 * before a draw. A draw needs SetTechnique and BeginEffect first, since the technique decides both
 * the program and the vertex layout. Teardown runs in the opposite direction, OnLostDevice before
 * OnDestroyDevice, while the context still exists.
 */
#include "render/CDXEngine.h"

#include "core/Matrix4x4.h"
#include "render/CDXApp.h"
#include "render/CDXFont.h"
#include "render/CDXTexture.h"
#include "render/CDXView.h"
#include "render/CDXViewWidget.h"
#include "render/CEffectInclude.h"
#include "render/CRenderable.h"
#include "render/GL.h"
#include "render/RenderConstants.h"

#include <QOffscreenSurface>
#include <QOpenGLContext>
#include <QSurfaceFormat>
#include <QWidget>

#include <algorithm>
#include <cstring>
#include <span>

namespace {

// The engine constructed last, not owned. The destructor clears it only if it still points at the
// engine being destroyed, so an older engine can go without unregistering a newer one.
CDXEngine* gEngine = nullptr;

struct TechniqueEntry {
    int id;
    const char* name;
    DXDecl layout;
};

// Each row ties a technique id to its name in the effect text and to the vertex layout its
// vertices must have. BuildEffect fails when a name listed here is missing from the effect, while
// techniques found only in the effect are not compiled.
constexpr TechniqueEntry kTechniques[] = {
    {1, "TechRenderMesh", DXDecl::Mesh},
    {2, "TechRenderMeshSpec", DXDecl::Mesh},
    {4, "TechRenderMeshSpecRim", DXDecl::Mesh},
    {5, "TechRenderMeshSpecRim3Lights", DXDecl::Mesh},
    {9, "TechRenderMeshNMapSMap3Lights", DXDecl::NormalMapMesh},
    {10, "TechRenderMeshNoLight", DXDecl::Mesh},
    {23, "TechRenderColorVert", DXDecl::LitColour},
    {24, "TechRenderColorVertNoLight", DXDecl::Colour},
    {25, "TechRenderMaterialVertNoLight", DXDecl::Colour},
    {26, "TechRenderMaterialVertNormalNoLight", DXDecl::LitColour},
    {27, "TechRenderSkinMesh", DXDecl::Skinned},
    {50, "TechRenderQuad", DXDecl::ScreenQuad},
    {51, "TechRenderQuadPt", DXDecl::ScreenQuad},
    {52, "TechRenderColorQuad", DXDecl::ScreenColour},
};

// Texture units of the effect's samplers.
enum { kUnitMesh = 0, kUnitQuad = 1, kUnitNormal = 2, kUnitSpecular = 3, kUnitQuadPoint = 4 };

// Needed for normals: under a non-uniform scale the plain world matrix would tilt them off the
// surface. A scale of (2, 1, 1) gives (0.5, 1, 1) here. Despite the name, all 16 elements are
// transposed, so a shader should use only the upper 3x3 part for directions.
void Transpose3x3Inverse(float out[16], const float m[16]) {
    // The transpose of the inverse of an affine matrix.
    float inverse[16];
    InvertAffine4x4(inverse, m);
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c) out[4 * r + c] = inverse[4 * c + r];
}

GLenum BlendFactor(DXBlend blend) {
    switch (blend) {
        case DXBlend::Zero: return GL_ZERO;
        case DXBlend::One: return GL_ONE;
        case DXBlend::SourceAlpha: return GL_SRC_ALPHA;
        case DXBlend::InverseSourceAlpha: return GL_ONE_MINUS_SRC_ALPHA;
    }
    return GL_ONE;
}

// Answers a shader that the caller must delete, or 0 with the driver's message in log. On failure
// the shader object is already deleted here, so the caller has nothing to free.
GLuint CompileStage(GLenum stage, const QByteArray& source, QString* log) {
    const GLuint shader = glCreateShader(stage);
    const char* text = source.constData();
    const GLint length = source.size();
    glShaderSource(shader, 1, &text, &length);
    glCompileShader(shader);
    GLint ok = 0;
    glGetShaderiv(shader, GL_COMPILE_STATUS, &ok);
    if (!ok) {
        GLint size = 0;
        glGetShaderiv(shader, GL_INFO_LOG_LENGTH, &size);
        // At least one byte, so that the buffer stays a valid terminated string when the driver
        // reports a log of length 0.
        QByteArray buffer(std::max(size, 1), '\0');
        glGetShaderInfoLog(shader, buffer.size(), nullptr, buffer.data());
        *log = QString::fromUtf8(buffer.constData());
        glDeleteShader(shader);
        return 0;
    }
    return shader;
}

// One technique's stages as written in the effect text.
struct TechniqueSource {
    QByteArray name;
    bool depthOff = false;
    QByteArray vertex;
    QByteArray fragment;
};

// Splits the expanded effect into the text shared by every stage and the
// technique blocks.
bool SplitEffect(const QByteArray& text, QByteArray* common, std::vector<TechniqueSource>* techniques,
                 QString* error) {
    // A small state machine: a technique line opens a block, the vertex and fragment markers
    // choose where lines go, and the end marker returns to the shared text. Shared text may also
    // stand after a block, and it still comes before every stage when compiled.
    enum { kCommon, kHeader, kVertex, kFragment } section = kCommon;
    const QList<QByteArray> lines = text.split('\n');
    int lineNumber = 0;
    for (const QByteArray& line : lines) {
        ++lineNumber;
        const QByteArray trimmed = line.trimmed();
        if (trimmed.startsWith("//@technique")) {
            if (section != kCommon) {
                *error = QStringLiteral("technique block not closed before line %1").arg(lineNumber);
                return false;
            }
            // Skips the 12 characters of the marker and splits the rest at blanks. "//@technique
            // TechRenderQuad depth=off" gives the name TechRenderQuad and sets depthOff. A marker
            // without a name gives an empty name, which matches no entry of kTechniques.
            const QList<QByteArray> words = trimmed.mid(12).simplified().split(' ');
            TechniqueSource technique;
            technique.name = words.value(0);
            technique.depthOff = words.contains("depth=off");
            techniques->push_back(technique);
            section = kHeader;
            common->append('\n');
            continue;
        }
        // Outside a block these markers count as ordinary text, which the shader compiler then
        // reads as a comment.
        if (trimmed == "//@vertex" && section != kCommon) {
            section = kVertex;
            common->append('\n');
            continue;
        }
        if (trimmed == "//@fragment" && section != kCommon) {
            section = kFragment;
            common->append('\n');
            continue;
        }
        if (trimmed == "//@end" && section != kCommon) {
            section = kCommon;
            common->append('\n');
            continue;
        }
        switch (section) {
            case kCommon: common->append(line).append('\n'); break;
            case kHeader: common->append('\n'); break;
            case kVertex: techniques->back().vertex.append(line).append('\n'); break;
            case kFragment: techniques->back().fragment.append(line).append('\n'); break;
        }
    }
    if (section != kCommon) {
        *error = QStringLiteral("technique block not closed at the end of the effect");
        return false;
    }
    return true;
}

}  // namespace

// The effect's parameter block, laid out as the programs declare it (std140).
struct CDXEngine::EffectBlock {
    struct Light {
        float dir[4], diffuse[4], ambient[4], specular[4], power[4];
    };
    struct Material {
        float diffuse[4], ambient[4], specular[4], emissive[4], power[4];
    };
    float world[16], view[16], projection[16], worldView[16], viewProjection[16], worldViewProjection[16],
        worldInverseTranspose[16];
    float screenToClip[16];
    float eye[4];
    Light lights[5];
    Material material;
    float rimParameters[4];
    float rimColour[4];
    float screenSize[4];
    int currentBoneCount[4];
};

// Packs as alpha, red, green, blue from the top byte down, clamping each channel and rounding to
// the nearest step. (1, 0.5, 0, 1) gives 255, 128, 0 and alpha 255, that is 0xFFFF8000.
unsigned PackColour(const float rgba[4]) {
    auto channel = [](float value) -> unsigned {
        if (value >= 1.0f) return 255;
        if (value <= 0.0f) return 0;
        return static_cast<unsigned>(value * 255.0f + 0.5f);
    };
    return channel(rgba[3]) << 24 | channel(rgba[0]) << 16 | channel(rgba[1]) << 8 | channel(rgba[2]);
}

// The inverse of PackColour up to its rounding: 0.5 packs to 128 and comes back as about 0.502.
void UnpackColour(unsigned argb, float rgba[4]) {
    rgba[0] = static_cast<float>((argb >> 16) & 0xFF) / 255.0f;
    rgba[1] = static_cast<float>((argb >> 8) & 0xFF) / 255.0f;
    rgba[2] = static_cast<float>(argb & 0xFF) / 255.0f;
    rgba[3] = static_cast<float>((argb >> 24) & 0xFF) / 255.0f;
}

CDXEngine::CDXEngine() : mParameters(std::make_unique<EffectBlock>()), mStart(std::chrono::steady_clock::now()) {
    std::memcpy(mView, kIdentity, sizeof(mView));
    std::memcpy(mProjection, kIdentity, sizeof(mProjection));
    // Must come before the defaults below, which would otherwise be wiped.
    std::memset(mParameters.get(), 0, sizeof(EffectBlock));
    for (int i = 0; i < 26; ++i) std::memcpy(mWorldArray + 16 * i, kIdentity, sizeof(kIdentity));
    // The effect's own defaults: rim colour white, rim (1, 0.5, 1), two bones.
    const float rim[4] = {1.0f, 0.5f, 1.0f, 0.0f}, white[4] = {1, 1, 1, 1};
    std::memcpy(mParameters->rimParameters, rim, sizeof(rim));
    std::memcpy(mParameters->rimColour, white, sizeof(white));
    mParameters->currentBoneCount[0] = 2;
    gEngine = this;
}

CDXEngine::~CDXEngine() {
    // mDevice alone is enough: OnCreateDevice sets it before anything can fail, so a half-finished
    // creation, which never became ready, is torn down too.
    if (mReady || mDevice) {
        OnLostDevice();
        OnDestroyDevice();
    }
    for (int i = 0; i < mViews.GetSize(); ++i) mViews[i]->ReleaseSwapChain();
    mViews.RemoveAll();
    // The context goes before the surface it may be current on. Its aboutToBeDestroyed signal
    // calls ForgetContext, which still works because the members are destroyed only after this
    // body.
    mContext.reset();
    mSurface.reset();
    if (gEngine == this) gEngine = nullptr;
}

CDXEngine* CDXEngine::Instance() { return gEngine; }

// One sample per pixel and a 3.3 core profile. Create gives the same format to the offscreen
// surface and to the context, as a context can only be made current on a compatible surface.
QSurfaceFormat CDXEngine::SurfaceFormat() {
    QSurfaceFormat format;
    format.setRenderableType(QSurfaceFormat::OpenGL);
    format.setVersion(3, 3);
    format.setProfile(QSurfaceFormat::CoreProfile);
    format.setDepthBufferSize(24);
    format.setStencilBufferSize(8);
    format.setSamples(0);
    return format;
}

bool CDXEngine::IsDeviceAcceptable(const QSurfaceFormat& format) const {
    // Pairs compare by major version first, so 4.0 passes and 3.2 does not.
    return format.version() >= qMakePair(3, 3);
}

// Makes the engine's own context on an offscreen surface, so resources can be built before any
// view has a window. The steps stop at the first failure and leave its reason in mLastError. True
// does not promise a ready engine: a renderable that could not be created leaves mReady false.
bool CDXEngine::Create(QWidget* window) {
    QOpenGLContext* shared = QOpenGLContext::globalShareContext();
    if (shared == nullptr) {
        mLastError = QStringLiteral(
            "OpenGL contexts are not shared: Qt::AA_ShareOpenGLContexts must be set before the "
            "QApplication is made");
        return false;
    }
    mSurface = std::make_unique<QOffscreenSurface>();
    mSurface->setFormat(SurfaceFormat());
    mSurface->create();
    mContext = std::make_unique<QOpenGLContext>();
    mContext->setFormat(SurfaceFormat());
    mContext->setShareContext(shared);
    if (!mContext->create() || !mContext->makeCurrent(mSurface.get())) {
        mLastError = QStringLiteral("cannot create an OpenGL context");
        mContext.reset();
        return false;
    }
    // The format requested is only a wish. The driver may return a lower version, so the context
    // actually obtained is checked.
    if (!IsDeviceAcceptable(mContext->format())) {
        mLastError = QStringLiteral("OpenGL 3.3 is not available (got %1.%2)")
                         .arg(mContext->format().majorVersion())
                         .arg(mContext->format().minorVersion());
        mContext.reset();
        return false;
    }
    QObject::connect(mContext.get(), &QOpenGLContext::aboutToBeDestroyed,
                     [this, context = mContext.get()] { ForgetContext(context); });
    if (!OnCreateDevice(mContext.get())) return false;
    return OnResetDevice(mContext.get());
}

void CDXEngine::OnDisplayChange() {
    // Nothing of the contexts depends on the display mode; the views pick up
    // their new sizes with their windows.
}

bool CDXEngine::MakeDeviceCurrent() {
    if (!mContext) return false;
    QOpenGLContext* current = QOpenGLContext::currentContext();
    // Buffers, textures and programs are common to all contexts of a share group, so a view's
    // context that is already current will do and is left in place. Vertex arrays are not shared;
    // CurrentVertexArray deals with those.
    if (current != nullptr && QOpenGLContext::areSharing(current, mContext.get())) return true;
    return mContext->makeCurrent(mSurface.get());
}

DXDevice* CDXEngine::Device() const { return mDevice ? mDevice : mContext.get(); }

float CDXEngine::ElapsedSeconds() const {
    return std::chrono::duration<float>(std::chrono::steady_clock::now() - mStart).count();
}

bool CDXEngine::OnCreateDevice(DXDevice* device) {
    mDevice = device;
    mShuttingDown = false;
    mLastError.clear();
    MakeDeviceCurrent();
    // The order fixes the indices of Font: 0 is the 16 high font and 4 the 256 high one.
    for (int height : {16, 24, 32, 42, 256}) mFonts.push_back(std::make_unique<CDXFont>(height));
    mLine = std::make_unique<CDXLine>();
    // The effect precedes the renderables and the application's hook, so both can count on
    // programs and buffers. When it fails, the fonts and the line stay until OnDestroyDevice.
    if (!BuildEffect()) return false;
    CDXApp* app = CDXApp::Instance();
    const int count = app ? app->RenderableCount() : 0;
    for (int i = 0; i < count; ++i) {
        CRenderable* renderable = app->CreateRenderable(i);
        if (renderable == nullptr) return true;  // stays not ready and draws nothing
        AddRenderable(renderable, true);
    }
    mReady = true;
    if (app) app->OnDeviceCreated(device);
    return true;
}

// Reads and splits the effect, links one program per entry of kTechniques, then makes the two
// uniform buffers, the stream buffer and the samplers. The first error stores a message and
// releases the programs linked so far, so a failed build leaves no usable technique behind.
bool CDXEngine::BuildEffect() {
    CDXApp* app = CDXApp::Instance();
    const CEffectInclude include(app ? app->ResourceInstance() : QStringLiteral(":/rcdata"));
    QByteArray main, expanded, common;
    std::vector<TechniqueSource> techniques;
    QString error;
    if (!include.ReadResource(201, &main)) {
        mLastError = QStringLiteral("effect: resource 201 not found");
        return false;
    }
    if (!ExpandEffectIncludes(include, main, &expanded, &error) ||
        !SplitEffect(expanded, &common, &techniques, &error)) {
        mLastError = QStringLiteral("effect: ") + error;
        return false;
    }
    const QByteArray header = "#version 330 core\n";
    for (const TechniqueEntry& entry : kTechniques) {
        auto source = std::find_if(techniques.begin(), techniques.end(),
                                   [&](const TechniqueSource& t) { return t.name == entry.name; });
        if (source == techniques.end()) {
            mLastError = QStringLiteral("effect: technique %1 is missing").arg(QLatin1String(entry.name));
            ReleaseEffect();
            return false;
        }
        QString log;
        // Shared text goes first in both stages, so declarations made there are visible to each. A
        // vertex stage that fails skips the fragment stage, which keeps its message in log.
        const GLuint vertex = CompileStage(GL_VERTEX_SHADER, header + common + source->vertex, &log);
        const GLuint fragment =
            vertex ? CompileStage(GL_FRAGMENT_SHADER, header + common + source->fragment, &log) : 0;
        if (!vertex || !fragment) {
            if (vertex) glDeleteShader(vertex);
            mLastError = QStringLiteral("effect: %1 does not compile: %2").arg(QLatin1String(entry.name), log);
            ReleaseEffect();
            return false;
        }
        const GLuint program = glCreateProgram();
        glAttachShader(program, vertex);
        glAttachShader(program, fragment);
        glLinkProgram(program);
        // The program keeps attached shaders alive, so this only marks them to go away together
        // with it.
        glDeleteShader(vertex);
        glDeleteShader(fragment);
        GLint linked = 0;
        glGetProgramiv(program, GL_LINK_STATUS, &linked);
        if (!linked) {
            GLint size = 0;
            glGetProgramiv(program, GL_INFO_LOG_LENGTH, &size);
            QByteArray buffer(std::max(size, 1), '\0');
            glGetProgramInfoLog(program, buffer.size(), nullptr, buffer.data());
            glDeleteProgram(program);
            mLastError = QStringLiteral("effect: %1 does not link: %2")
                             .arg(QLatin1String(entry.name), QString::fromUtf8(buffer.constData()));
            ReleaseEffect();
            return false;
        }
        const GLuint block = glGetUniformBlockIndex(program, "EffectParameters");
        // Blocks are tied to binding points 0 and 1, the same two to which BeginEffect attaches
        // the buffers. A program that does not use a block may report GL_INVALID_INDEX, which is
        // no error.
        if (block != GL_INVALID_INDEX) glUniformBlockBinding(program, block, 0);
        const GLuint skin = glGetUniformBlockIndex(program, "SkinParameters");
        if (skin != GL_INVALID_INDEX) glUniformBlockBinding(program, skin, 1);
        // glUniform1i writes to the program in use, so it has to be current while its samplers get
        // their units. Location -1 means that this program does not use the sampler.
        glUseProgram(program);
        const std::pair<const char*, int> samplers[] = {{"g_MeshSampler", kUnitMesh},
                                                        {"g_QuadSampler", kUnitQuad},
                                                        {"g_NormalSampler", kUnitNormal},
                                                        {"g_SpecularSampler", kUnitSpecular},
                                                        {"g_QuadPointSampler", kUnitQuadPoint}};
        for (const auto& [name, unit] : samplers) {
            const GLint location = glGetUniformLocation(program, name);
            if (location >= 0) glUniform1i(location, unit);
        }
        glUseProgram(0);
        // Entered only once linked, so that ReleaseEffect deletes exactly the programs that exist.
        mPrograms[entry.id] = Program{program, entry.layout, source->depthOff};
    }
    glGenBuffers(1, &mParameterBuffer);
    glBindBuffer(GL_UNIFORM_BUFFER, mParameterBuffer);
    glBufferData(GL_UNIFORM_BUFFER, sizeof(EffectBlock), mParameters.get(), GL_DYNAMIC_DRAW);
    glGenBuffers(1, &mWorldArrayBuffer);
    glBindBuffer(GL_UNIFORM_BUFFER, mWorldArrayBuffer);
    glBufferData(GL_UNIFORM_BUFFER, sizeof(mWorldArray), mWorldArray, GL_DYNAMIC_DRAW);
    glBindBuffer(GL_UNIFORM_BUFFER, 0);
    glGenBuffers(1, &mStreamBuffer);
    // Samplers: mesh (anisotropic, mipmapped), quad (linear, wrapping), normal
    // and specular maps (linear), quad point (nearest, clamped).
    glGenSamplers(5, mSamplers);
    // Sampler objects override the filter settings of the textures themselves. With this minifying
    // filter a texture needs a complete set of mipmaps up to its maximum level, or it samples as
    // black. The point sampler below uses level 0 only and has no such need.
    for (int unit : {kUnitMesh, kUnitQuad, kUnitNormal, kUnitSpecular}) {
        glSamplerParameteri(mSamplers[unit], GL_TEXTURE_MIN_FILTER, GL_LINEAR_MIPMAP_LINEAR);
        glSamplerParameteri(mSamplers[unit], GL_TEXTURE_MAG_FILTER, GL_LINEAR);
        glSamplerParameteri(mSamplers[unit], GL_TEXTURE_WRAP_S, GL_REPEAT);
        glSamplerParameteri(mSamplers[unit], GL_TEXTURE_WRAP_T, GL_REPEAT);
    }
    glSamplerParameteri(mSamplers[kUnitQuadPoint], GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    glSamplerParameteri(mSamplers[kUnitQuadPoint], GL_TEXTURE_MAG_FILTER, GL_NEAREST);
    glSamplerParameteri(mSamplers[kUnitQuadPoint], GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    glSamplerParameteri(mSamplers[kUnitQuadPoint], GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    // Makes the first flush upload both blocks again, including changes made since the buffers
    // were filled.
    mParametersDirty = mWorldArrayDirty = true;
    return true;
}

// Can run on a partly built effect: names still 0 are skipped, and all are set back to 0 so a
// second call deletes nothing twice.
void CDXEngine::ReleaseEffect() {
    if (!MakeDeviceCurrent()) return;
    for (auto& [id, program] : mPrograms) glDeleteProgram(program.id);
    mPrograms.clear();
    if (mParameterBuffer) glDeleteBuffers(1, &mParameterBuffer);
    if (mWorldArrayBuffer) glDeleteBuffers(1, &mWorldArrayBuffer);
    if (mStreamBuffer) glDeleteBuffers(1, &mStreamBuffer);
    if (mSamplers[0]) glDeleteSamplers(5, mSamplers);
    mParameterBuffer = mWorldArrayBuffer = mStreamBuffer = 0;
    std::fill(std::begin(mSamplers), std::end(mSamplers), 0u);
    // Without this, SetTechnique after a rebuild would take the old id for the current one and
    // return early.
    mTechnique = 0;
}

// Called after creation and after a loss. Fonts and line come first, then renderables, then views,
// and the application is told last, when the rest has been restored.
bool CDXEngine::OnResetDevice(DXDevice* device) {
    // No multisampling: the views' framebuffers have one sample.
    mMultisample = false;
    mMultisampleType = 0;
    mMultisampleQuality = 0;
    for (auto& font : mFonts) font->OnResetDevice();
    if (mLine) mLine->OnResetDevice();
    mBlend = true;
    mBlendSource = DXBlend::SourceAlpha;
    mBlendDestination = DXBlend::InverseSourceAlpha;
    for (int i = 0; i < mRenderables.GetSize(); ++i) mRenderables[i]->OnResetDevice(device);
    for (int i = 0; i < mViews.GetSize(); ++i) mViews[i]->Restore();
    if (CDXApp* app = CDXApp::Instance()) app->OnDeviceReset(device, false);
    return true;
}

// Releases what OnResetDevice or later use brings back. The cached textures are dropped
// altogether, so a pointer from FindTexture must not be kept across a loss without a reference of
// its own.
void CDXEngine::OnLostDevice() {
    for (auto& font : mFonts) font->OnLostDevice();
    if (mLine) mLine->OnLostDevice();
    for (int i = 0; i < mRenderables.GetSize(); ++i) mRenderables[i]->OnLostDevice();
    ReleaseTextureCache();
    for (int i = 0; i < mViews.GetSize(); ++i) mViews[i]->ReleaseSwapChain();
    if (CDXApp* app = CDXApp::Instance()) app->OnDeviceLost();
}

void CDXEngine::ReleaseTextureCache() {
    for (CDXTexture* texture : mTextures) texture->Release();
    mTextures.clear();
    mTextureKeys.clear();
}

void CDXEngine::OnDestroyDevice() {
    // Set before anything is freed, so that frame and readiness calls made from the hooks below
    // turn back at once.
    mShuttingDown = true;
    ReleaseTextureCache();
    for (int i = 0; i < mRenderables.GetSize(); ++i) {
        CRenderable* renderable = mRenderables[i];
        // The engine owns its renderables unless they ask to be kept. The views' draw lists only
        // borrow them, so those lists are emptied below, before anything could draw a deleted one.
        if (!renderable->KeepOnDeviceDestroy()) delete renderable;
    }
    mRenderables.RemoveAll();
    for (int i = 0; i < mViews.GetSize(); ++i) mViews[i]->DrawList().RemoveAll();
    if (CDXApp* app = CDXApp::Instance()) app->OnDeviceDestroyed();
    // Each unit holds its own reference, so a texture set on both quad units is released twice
    // here, matching its two AddRef calls.
    for (CDXTexture*& texture : mEffectTextures) {
        if (texture) texture->Release();
        texture = nullptr;
    }
    mFonts.clear();
    mLine.reset();
    ReleaseEffect();
    if (MakeDeviceCurrent()) {
        for (auto& [context, array] : mVertexArrays) {
            if (context == mContext.get()) glDeleteVertexArrays(1, &array);
        }
    }
    mVertexArrays.clear();
    mReady = false;
    mDevice = nullptr;
}

// Asking has a side effect: without force, each call during a skip period uses up one of the
// frames to be skipped. With force the count is neither tested nor changed.
bool CDXEngine::IsDeviceReady(bool force) {
    if (!mReady || mShuttingDown) return false;
    if (force) return true;
    if (mSkipCount > 0) {
        --mSkipCount;
        return false;
    }
    return true;
}

bool CDXEngine::CheckDevice() {
    // The count is shared by Render, OnFrameMove and IsDeviceReady. With one move and one render
    // per frame, the render that finds the loss takes it from 4 to 3, the next move and render to
    // 1, the move after that to 0, and the render that follows draws again.
    if (mDeviceLost) mSkipCount = 4;
    if (mDevice == nullptr) return false;
    if (mDeviceLost) {
        // A context is never lost for real: the loss is reset at once, and the
        // frames after it are skipped.
        OnLostDevice();
        OnResetDevice(mDevice);
        mDeviceLost = false;
    }
    return true;
}

void CDXEngine::OnFrameMove(float seconds) {
    if (!mReady || mShuttingDown) return;
    if (mSkipCount >= 1) {
        --mSkipCount;
        return;
    }
    // Renderables move before views, so a view's FrameMove sees them in their new state.
    for (int i = 0; i < mRenderables.GetSize(); ++i) mRenderables[i]->FrameMove(seconds);
    for (int i = 0; i < mViews.GetSize(); ++i) mViews[i]->FrameMove(seconds);
}

// Works in two rounds: every drawable view is drawn first, then all finished ones are presented.
// That way the views show the same moment of the scene.
void CDXEngine::Render() {
    if (!CheckDevice() || !mReady || mShuttingDown) return;
    if (mSkipCount >= 1) {
        --mSkipCount;
        return;
    }
    for (int i = 0; i < mRenderables.GetSize(); ++i) mRenderables[i]->Update();
    for (int i = 0; i < mViews.GetSize(); ++i) {
        CDXView* view = mViews[i];
        // Cleared first, so a view that cannot be drawn is also passed over when presenting.
        view->SetFrameComplete(false);
        if (!view->IsDrawable()) continue;
        view->UpdateCamera();
        // Copied after UpdateCamera, so they hold this frame's camera. SetWorldTransform reads
        // these copies for every object drawn in the view.
        std::memcpy(mView, view->Camera().View, sizeof(mView));
        std::memcpy(mProjection, view->Camera().Projection, sizeof(mProjection));
        if (view->BeginScene()) RenderView(view);
        view->SetFrameComplete(true);
    }
    for (int i = 0; i < mViews.GetSize(); ++i) {
        CDXView* view = mViews[i];
        // A view that fails to present ends the round; the views after it keep their previous
        // picture.
        if (view->FrameComplete && !view->Present(view->Window())) break;
    }
    MakeDeviceCurrent();
}

// Draws one view between its BeginScene and EndScene: parameters and states, clearing, the passes
// of the renderables, their overlays, then the application's overlay, text and frame. While
// mDrawingView is set, CurrentVertexArray answers the view's own array.
void CDXEngine::RenderView(CDXView* view) {
    mDrawingView = view;
    CDXApp* app = CDXApp::Instance();
    // No commit here: the eye, lights and rim values follow, and one upload further down carries
    // them all.
    SetTransforms(kIdentity, mView, mProjection, false);
    const C3DView& camera = view->Camera();
    std::memcpy(mParameters->eye, camera.Eye, 3 * sizeof(float));
    // Window pixels (pixel centres at whole numbers) to clip space.
    const float w = static_cast<float>(view->Width()), h = static_cast<float>(view->Height());
    // Meant for row vectors, with the translation in the last row. In a view 800 wide, x = 0 maps
    // to -0.99875 and x = 799 to 0.99875, the centres of the outer pixels; the edges -1 and 1 are
    // at -0.5 and 799.5. The y scale is negative because window rows count downwards.
    const float screen[16] = {2.0f / w, 0, 0, 0, 0, -2.0f / h, 0, 0, 0, 0, 1, 0,
                              1.0f / w - 1.0f, 1.0f - 1.0f / h, 0, 1};
    std::memcpy(mParameters->screenToClip, screen, sizeof(screen));
    glViewport(0, 0, view->Width(), view->Height());
    ApplyFrameStates();
    float background[4];
    if (view->OwnBackground)
        std::memcpy(background, view->BackgroundColour, sizeof(background));
    else if (app)
        app->BackgroundColor(background);
    else
        background[0] = background[1] = background[2] = 0, background[3] = 1;
    // Rounds the background to the 8-bit steps that every packed colour goes through, so the
    // cleared area equals a quad drawn in the same packed colour.
    UnpackColour(PackColour(background), background);
    glClearColor(background[0], background[1], background[2], background[3]);
    glClearDepth(1.0);
    glClearStencil(0);
    // glClear leaves the depth buffer alone while depth writes are off, so writing must be on
    // here.
    glDepthMask(GL_TRUE);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT | GL_STENCIL_BUFFER_BIT);
    for (int k = 0; k < 5 && k < view->Lights().GetSize(); ++k) {
        DXEffectLight light;
        view->Lights()[k]->ToEffectLight(&light);
        EffectBlock::Light& target = mParameters->lights[k];
        std::memcpy(target.dir, light.direction, 3 * sizeof(float));
        target.dir[3] = 0;
        std::memcpy(target.diffuse, light.diffuse, sizeof(target.diffuse));
        std::memcpy(target.ambient, light.ambient, sizeof(target.ambient));
        std::memcpy(target.specular, light.specular, sizeof(target.specular));
        target.power[0] = light.power;
    }
    std::memcpy(mParameters->rimParameters, mRimParameters, sizeof(mRimParameters));
    std::memcpy(mParameters->rimColour, mRimColour, sizeof(mRimColour));
    mParametersDirty = true;
    CommitChanges();

    CBorrowedPointerArray<CRenderable*>& list = view->DrawList();
    // Starts at 1 so the application's Render hook runs even with an empty list. Each renderable
    // is called for every pass up to the largest count: with counts 1 and 3, both get passes 0, 1
    // and 2 and must ignore those they have no use for.
    int passes = 1;
    for (int i = 0; i < list.GetSize(); ++i) passes = std::max(passes, list[i]->PassCount(view));
    for (int pass = 0; pass < passes; ++pass) {
        for (int i = 0; i < list.GetSize(); ++i) list[i]->Render(view, pass);
        if (pass == 0 && app) app->Render(this, view);
    }
    for (int i = 0; i < list.GetSize(); ++i) list[i]->RenderOverlay(view);
    if (app) {
        app->RenderOverlay(this, view);
        app->DrawViewText(this, view);
        float border[4];
        if (app->ViewBorderColor(view, border) && mLine) {
            const float wl = static_cast<float>(view->Width() - 1), hl = static_cast<float>(view->Height() - 1);
            // Five points close the rectangle. They lie on pixel centres, so an 800 by 600 view
            // uses 0 to 799 and 0 to 599.
            const float outline[5][2] = {{0, 0}, {wl, 0}, {wl, hl}, {0, hl}, {0, 0}};
            const float width = mLine->Width();
            mLine->SetWidth(6.0f);
            mLine->Begin();
            mLine->Draw(outline, 5, PackColour(border));
            mLine->End();
            // The line object is shared by the whole engine, so its width is put back for the next
            // user.
            mLine->SetWidth(width);
        }
    }
    view->EndScene();
    mDrawingView = nullptr;
}

// Gives each view the same starting states in both the members and OpenGL, so nothing left over
// from the previous view or its overlays carries on. Code that changes a state through raw OpenGL
// calls bypasses the members, and EndEffect relies on mDepthTest.
void CDXEngine::ApplyFrameStates() {
    mDepthTest = true;
    mDepthWrite = true;
    mCull = DXCull::CounterClockwise;
    mBlend = true;
    mBlendSource = DXBlend::SourceAlpha;
    mBlendDestination = DXBlend::InverseSourceAlpha;
    mFill = DXFill::Solid;
    glEnable(GL_DEPTH_TEST);
    glDepthFunc(GL_LEQUAL);
    glDepthMask(GL_TRUE);
    glFrontFace(GL_CW);
    SetCullMode(mCull);
    glEnable(GL_BLEND);
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    glPolygonMode(GL_FRONT_AND_BACK, GL_FILL);
    glDisable(GL_MULTISAMPLE);
    mEffectActive = false;
}

void CDXEngine::SetDepthTest(bool on) {
    mDepthTest = on;
    if (on)
        glEnable(GL_DEPTH_TEST);
    else
        glDisable(GL_DEPTH_TEST);
}

// Differs from switching the test off: with GL_ALWAYS depth can still be written, while a disabled
// test also stops writing. The choice is not remembered in a member, and ApplyFrameStates returns
// to GL_LEQUAL.
void CDXEngine::SetDepthAlways(bool always) { glDepthFunc(always ? GL_ALWAYS : GL_LEQUAL); }

void CDXEngine::SetDepthWrite(bool on) {
    mDepthWrite = on;
    glDepthMask(on ? GL_TRUE : GL_FALSE);
}

// The mode names the winding that is removed. Clockwise triangles are declared to be front faces,
// so culling counter-clockwise ones means culling GL_BACK.
void CDXEngine::SetCullMode(DXCull mode) {
    mCull = mode;
    glFrontFace(GL_CW);
    switch (mode) {
        case DXCull::None: glDisable(GL_CULL_FACE); break;
        case DXCull::Clockwise:
            glEnable(GL_CULL_FACE);
            glCullFace(GL_FRONT);
            break;
        case DXCull::CounterClockwise:
            glEnable(GL_CULL_FACE);
            glCullFace(GL_BACK);
            break;
    }
}

void CDXEngine::SetAlphaBlend(bool on) {
    mBlend = on;
    if (on)
        glEnable(GL_BLEND);
    else
        glDisable(GL_BLEND);
}

void CDXEngine::SetBlendFactors(DXBlend source, DXBlend destination) {
    mBlendSource = source;
    mBlendDestination = destination;
    glBlendFunc(BlendFactor(source), BlendFactor(destination));
}

void CDXEngine::SetFillMode(DXFill mode) {
    mFill = mode;
    glPolygonMode(GL_FRONT_AND_BACK, mode == DXFill::Wireframe ? GL_LINE : GL_FILL);
}

// Outside an effect this only notes the id for BeginEffect; inside one the program changes at
// once. Id 0 leaves the current technique alone. An id without a program selects program 0, and
// DrawPrimitiveUP then assumes the Mesh layout.
void CDXEngine::SetTechnique(int id) {
    if (id == 0 || id == mTechnique) return;
    mTechnique = id;
    if (mEffectActive) {
        auto program = mPrograms.find(id);
        glUseProgram(program == mPrograms.end() ? 0 : program->second.id);
    }
}

// Binds everything the chosen program reads. Buffer bindings, texture units and samplers are
// states of the current context, so they are set again on every call. A technique's depthOff is
// read here, so choose such a technique before beginning.
void CDXEngine::BeginEffect() {
    auto program = mPrograms.find(mTechnique);
    mEffectActive = true;
    glUseProgram(program == mPrograms.end() ? 0 : program->second.id);
    glBindBufferBase(GL_UNIFORM_BUFFER, 0, mParameterBuffer);
    glBindBufferBase(GL_UNIFORM_BUFFER, 1, mWorldArrayBuffer);
    BindEffectTextures();
    if (program != mPrograms.end() && program->second.depthOff) glDisable(GL_DEPTH_TEST);
    FlushEffect();
}

void CDXEngine::EndEffect() {
    mEffectActive = false;
    glUseProgram(0);
    // The pass's own states end with it.
    if (mDepthTest) glEnable(GL_DEPTH_TEST);
}

void CDXEngine::BindEffectTextures() {
    for (int unit = 0; unit < 5; ++unit) {
        glActiveTexture(GL_TEXTURE0 + unit);
        glBindTexture(GL_TEXTURE_2D, mEffectTextures[unit] ? mEffectTextures[unit]->Id() : 0);
        glBindSampler(unit, mSamplers[unit]);
    }
    glActiveTexture(GL_TEXTURE0);
}

// The quad texture goes to both quad units, so a program can sample it smoothly or by nearest
// pixel. Null clears a unit, and an unknown handle changes nothing.
void CDXEngine::SetEffectTexture(int handle, CDXTexture* texture) {
    auto set = [&](int unit) {
        // The new texture is referenced before the old one is released. If both are the same and
        // this was its last reference, the other order would destroy it.
        if (texture) texture->AddRef();
        if (mEffectTextures[unit]) mEffectTextures[unit]->Release();
        mEffectTextures[unit] = texture;
    };
    switch (handle) {
        case kTxQuad:
            set(kUnitQuad);
            set(kUnitQuadPoint);
            break;
        case kTxNormal: set(kUnitNormal); break;
        case kTxSpecular: set(kUnitSpecular); break;
        default: return;
    }
    if (mEffectActive) BindEffectTextures();
}

void CDXEngine::SetStageTexture(int stage, CDXTexture* texture) {
    if (stage != 0) return;
    if (texture) texture->AddRef();
    if (mEffectTextures[kUnitMesh]) mEffectTextures[kUnitMesh]->Release();
    mEffectTextures[kUnitMesh] = texture;
    if (mEffectActive) BindEffectTextures();
}

// Stores the three matrices and everything derived from them, so the products cannot get out of
// step. It leaves mView and mProjection alone: after a call with a special camera, the next
// SetWorldTransform is back on the view's own matrices.
void CDXEngine::SetTransforms(const float world[16], const float view[16], const float projection[16],
                              bool commit) {
    EffectBlock& p = *mParameters;
    std::memcpy(p.world, world, sizeof(p.world));
    std::memcpy(p.view, view, sizeof(p.view));
    std::memcpy(p.projection, projection, sizeof(p.projection));
    MultiplyMatrix4x4(p.worldView, world, view);
    MultiplyMatrix4x4(p.viewProjection, view, projection);
    MultiplyMatrix4x4(p.worldViewProjection, p.worldView, projection);
    Transpose3x3Inverse(p.worldInverseTranspose, world);
    mParametersDirty = true;
    if (commit) CommitChanges();
}

// The usual way to place an object in the view being drawn. With commit false several setters can
// share one upload, which BeginEffect, DrawPrimitiveUP or CommitChanges then makes.
void CDXEngine::SetWorldTransform(const float world[16], bool commit) {
    SetTransforms(world, mView, mProjection, commit);
}

void CDXEngine::SetMaterial(const DXMaterial& material, bool commit) {
    EffectBlock::Material& m = mParameters->material;
    std::memcpy(m.diffuse, material.diffuse, sizeof(m.diffuse));
    std::memcpy(m.ambient, material.ambient, sizeof(m.ambient));
    std::memcpy(m.specular, material.specular, sizeof(m.specular));
    std::memcpy(m.emissive, material.emissive, sizeof(m.emissive));
    m.power[0] = material.power;
    mParametersDirty = true;
    if (commit) CommitChanges();
}

// Lasts until the next RenderView, which copies mRimParameters and mRimColour over these values.
// The fourth components are kept.
void CDXEngine::SetRimLight(const float parameters[3], const float colour[3]) {
    std::memcpy(mParameters->rimParameters, parameters, 3 * sizeof(float));
    std::memcpy(mParameters->rimColour, colour, 3 * sizeof(float));
    mParametersDirty = true;
}

void CDXEngine::SetMaterialDiffuse(const float rgba[4], bool commit) {
    std::memcpy(mParameters->material.diffuse, rgba, 4 * sizeof(float));
    mParametersDirty = true;
    if (commit) CommitChanges();
}

void CDXEngine::SetWorldArray(const float* matrices, int count, bool commit) {
    // The clamp keeps the copy inside the 26 matrices: a count of 30 copies 26, and a negative one
    // copies nothing instead of becoming a huge size. Matrices past count keep their old values.
    std::memcpy(mWorldArray, matrices, std::clamp(count, 0, 26) * 16 * sizeof(float));
    mWorldArrayDirty = true;
    if (commit) CommitChanges();
}

void CDXEngine::SetCurrentBoneCount(int count, bool commit) {
    mParameters->currentBoneCount[0] = count;
    mParametersDirty = true;
    if (commit) CommitChanges();
}

void CDXEngine::CommitChanges() { FlushEffect(); }

// Uploads only the blocks that changed, each as a whole. A block without a buffer stays dirty and
// is sent once one exists. Unbinding at the end clears just the general binding; the indexed ones
// made by BeginEffect remain.
void CDXEngine::FlushEffect() {
    if (mParametersDirty && mParameterBuffer) {
        glBindBuffer(GL_UNIFORM_BUFFER, mParameterBuffer);
        glBufferSubData(GL_UNIFORM_BUFFER, 0, sizeof(EffectBlock), mParameters.get());
        mParametersDirty = false;
    }
    if (mWorldArrayDirty && mWorldArrayBuffer) {
        glBindBuffer(GL_UNIFORM_BUFFER, mWorldArrayBuffer);
        glBufferSubData(GL_UNIFORM_BUFFER, 0, sizeof(mWorldArray), mWorldArray);
        mWorldArrayDirty = false;
    }
    glBindBuffer(GL_UNIFORM_BUFFER, 0);
}

// Answers from the number alone, whether or not kTechniques has a program for it; 6, for example,
// answers true without one. Id 9 uses both a normal and a specular map.
bool CDXEngine::TechniqueUsesNormalMap(int id) { return (id >= 6 && id <= 9) || id == 19 || (id >= 31 && id <= 34); }

bool CDXEngine::TechniqueUsesSpecularMap(int id) {
    return id == 3 || id == 7 || id == 9 || id == 29 || id == 32 || id == 34 || id == 44;
}

// Answers the renderable's index, or -1 for null or one already added, which prevents a double
// delete at teardown. Once added it belongs to the engine unless it asks to be kept. With attach
// it also enters the draw list of the views that exist now.
int CDXEngine::AddRenderable(CRenderable* renderable, bool attach) {
    if (renderable == nullptr) return -1;
    for (int i = 0; i < mRenderables.GetSize(); ++i)
        if (mRenderables[i] == renderable) return -1;
    if (attach)
        for (int i = 0; i < mViews.GetSize(); ++i) mViews[i]->AttachRenderable(renderable, true);
    renderable->Attached = attach;
    mRenderables.Add(renderable);
    return mRenderables.GetSize() - 1;
}

CRenderable* CDXEngine::FindRenderable(int type, int n) const {
    for (int i = 0; i < mRenderables.GetSize(); ++i) {
        CRenderable* renderable = mRenderables[i];
        // n counts down only on a matching type, because the right side of && is skipped
        // otherwise. With types 3, 5, 3, asking for type 3 and n = 1 answers the third. A negative
        // n finds nothing.
        if (renderable->RenderableType() == type && n-- == 0) return renderable;
    }
    return nullptr;
}

// Gives one spelling for a folder with or without its final slash: "tex" and "tex/" with
// "wood.png" both give "tex/wood.png". An empty folder leaves the file name alone. Adding and
// finding both use this key, so they cut long paths alike.
QString CDXEngine::TextureKey(const QString& folder, const QString& file) {
    QString key = folder.size() > 1 && !folder.endsWith(QLatin1Char('/')) ? folder + QLatin1Char('/') + file
                                                                          : folder + file;
    return key.left(260);
}

CDXTexture* CDXEngine::FindTexture(const QString& folder, const QString& file) const {
    // File names are compared exactly: two names that differ only in case are
    // two files here.
    const QString key = TextureKey(folder, file);
    // The keys and the textures are parallel vectors, so they must be changed together. The answer
    // carries no new reference; the cache keeps its own.
    for (size_t i = 0; i < mTextureKeys.size(); ++i)
        if (mTextureKeys[i] == key) return mTextures[i];
    return nullptr;
}

void CDXEngine::AddTexture(const QString& folder, const QString& file, CDXTexture* texture) {
    // The first texture under a key stays, and a later one is ignored without taking a reference,
    // so its caller remains responsible for it.
    if (texture == nullptr || FindTexture(folder, file) != nullptr) return;
    texture->AddRef();
    mTextures.push_back(texture);
    mTextureKeys.push_back(TextureKey(folder, file));
}

int CDXEngine::ChooseDepthFormat(int format) const { return format == 21 ? 80 : 0; }

CDXFont* CDXEngine::Font(int index) const {
    return index >= 0 && index < static_cast<int>(mFonts.size()) ? mFonts[index].get() : nullptr;
}

// A core profile cannot draw without a vertex array, and arrays belong to one context. A view
// being drawn supplies its own; outside that, one array is made on first use for whichever context
// is current, so some context must be current.
unsigned CDXEngine::CurrentVertexArray() {
    if (mDrawingView) return mDrawingView->VertexArray();
    QOpenGLContext* context = QOpenGLContext::currentContext();
    auto found = mVertexArrays.find(context);
    if (found != mVertexArrays.end()) return found->second;
    GLuint array = 0;
    glGenVertexArrays(1, &array);
    mVertexArrays[context] = array;
    // The engine's own context was already connected in Create.
    if (context != mContext.get())
        QObject::connect(context, &QOpenGLContext::aboutToBeDestroyed, [this, context] { ForgetContext(context); });
    return array;
}

// A later context may be allocated at the same address, and would otherwise find an array name
// that died with the old one.
void CDXEngine::ForgetContext(QOpenGLContext* context) { mVertexArrays.erase(context); }

void CDXEngine::BindVertexStream(DXDecl layout, unsigned buffer) {
    // The array must be bound before the calls below, since it records them, and each attribute
    // pointer also remembers the buffer bound to GL_ARRAY_BUFFER at that moment.
    glBindVertexArray(CurrentVertexArray());
    glBindBuffer(GL_ARRAY_BUFFER, buffer);
    struct Element {
        int location, size;
        GLenum type;
        int offset;
        bool integer;
    };
    // A fixed table per layout: binding a stream allocates nothing (it runs per draw).
    static constexpr Element kMesh[] = {{0, 3, GL_FLOAT, 0, false}, {1, 3, GL_FLOAT, 12, false}, {2, 2, GL_FLOAT, 24, false}};
    static constexpr Element kLitColour[] = {{0, 3, GL_FLOAT, 0, false}, {1, 3, GL_FLOAT, 12, false},
                                             {3, 4, GL_FLOAT, 24, false}};
    static constexpr Element kColour[] = {{0, 3, GL_FLOAT, 0, false}, {3, 4, GL_FLOAT, 12, false}};
    // Offsets are in bytes. The four bytes at 28 stay integers for the shader, and bytes 32 to 43
    // of each vertex are not read.
    static constexpr Element kSkinned[] = {{0, 3, GL_FLOAT, 0, false}, {6, 4, GL_FLOAT, 12, false},
                                           {7, 4, GL_UNSIGNED_BYTE, 28, true}, {1, 3, GL_FLOAT, 44, false},
                                           {2, 2, GL_FLOAT, 56, false}};
    static constexpr Element kScreenQuad[] = {{0, 4, GL_FLOAT, 0, false}, {2, 2, GL_FLOAT, 16, false},
                                              {8, 2, GL_FLOAT, 24, false}};
    static constexpr Element kScreenColour[] = {{0, 4, GL_FLOAT, 0, false}, {3, 4, GL_FLOAT, 16, false}};
    static constexpr Element kNormalMapMesh[] = {{0, 3, GL_FLOAT, 0, false}, {1, 3, GL_FLOAT, 12, false},
                                                 {2, 2, GL_FLOAT, 24, false}, {4, 3, GL_FLOAT, 32, false},
                                                 {5, 3, GL_FLOAT, 44, false}};
    std::span<const Element> elements;
    switch (layout) {
        case DXDecl::Mesh: elements = kMesh; break;
        case DXDecl::LitColour: elements = kLitColour; break;
        case DXDecl::Colour: elements = kColour; break;
        case DXDecl::Skinned: elements = kSkinned; break;
        case DXDecl::ScreenQuad: elements = kScreenQuad; break;
        case DXDecl::ScreenColour: elements = kScreenColour; break;
        case DXDecl::NormalMapMesh: elements = kNormalMapMesh; break;
    }
    const int stride = DeclStride(layout);
    // The same array serves different layouts, so attributes left on by the previous one are
    // switched off first; otherwise they would still read from their old buffer.
    for (int location = 0; location < 9; ++location) glDisableVertexAttribArray(location);
    for (const Element& e : elements) {
        glEnableVertexAttribArray(e.location);
        const void* offset = reinterpret_cast<const void*>(static_cast<intptr_t>(e.offset));
        if (e.integer)
            glVertexAttribIPointer(e.location, e.size, e.type, stride, offset);
        else
            glVertexAttribPointer(e.location, e.size, e.type, GL_FALSE, stride, offset);
    }
}

// Draws vertices straight from memory, which must hold as many as the primitive count implies: 2
// triangles take 6 vertices as a list but 4 as a strip. It does not select a program, so it
// belongs between BeginEffect and EndEffect.
void CDXEngine::DrawPrimitiveUP(DXPrimitive type, int primitiveCount, const void* vertices, int stride) {
    if (primitiveCount <= 0 || mStreamBuffer == 0) return;
    int count = 0;
    GLenum mode = GL_TRIANGLES;
    switch (type) {
        case DXPrimitive::LineList: mode = GL_LINES, count = 2 * primitiveCount; break;
        case DXPrimitive::LineStrip: mode = GL_LINE_STRIP, count = primitiveCount + 1; break;
        case DXPrimitive::TriangleList: mode = GL_TRIANGLES, count = 3 * primitiveCount; break;
        case DXPrimitive::TriangleStrip: mode = GL_TRIANGLE_STRIP, count = primitiveCount + 2; break;
        case DXPrimitive::TriangleFan: mode = GL_TRIANGLE_FAN, count = primitiveCount + 2; break;
    }
    auto program = mPrograms.find(mTechnique);
    const DXDecl layout = program == mPrograms.end() ? DXDecl::Mesh : program->second.layout;
    // A stride that does not fit the technique's layout means the vertices are of another kind.
    // The draw is dropped without a message, so a missing shape can point to a wrong technique.
    if (stride != DeclStride(layout)) return;
    FlushEffect();
    glBindBuffer(GL_ARRAY_BUFFER, mStreamBuffer);
    // Gives the buffer new storage on each draw, so the driver need not wait for earlier draws
    // that still read the old contents. The count is widened first so that the product is not
    // computed in int.
    glBufferData(GL_ARRAY_BUFFER, static_cast<GLsizeiptr>(count) * stride, vertices, GL_STREAM_DRAW);
    BindVertexStream(layout, mStreamBuffer);
    glDrawArrays(mode, 0, count);
}
