// The skeleton record (inside project and take files) and the skeleton block
// of the ".skl" set file. Both are outside input: every count and length is
// bounded and checked against the bytes left before anything is allocated for
// it, so a damaged record or block is refused instead of read past its end.

#include "core/cSerializer.h"
#include "skeleton/CFinger.h"
#include "skeleton/CSkeleton.h"
#include "skeleton/ScopedLock.h"
#include "skeleton/SkeletonTables.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <stdexcept>

namespace SkeletonSolver {
namespace {

// The magic and the footer bracket only the serializer form written by Save. WriteFileBlock writes
// neither, because the set file has its own mark and version at its head.
constexpr std::uint32_t kRecordMagic = 0x4C4B5300u;
constexpr std::uint32_t kRecordFooter = 0x53444E45u;
constexpr int kRecordVersion = 104;
constexpr int kBlockVersion = 104;
// Must equal what WriteMarkers puts out for one marker, 4 + 3 x 4 bytes: ReadBones divides the
// bytes left by it to bound a marker count.
constexpr int kMarkerEntryBytes = 16;  // id and three floats

// Reads little-endian fields from a serializer; a field that the bytes left
// cannot hold marks the source failed and reads as 0.
class SerializerSource {
public:
    explicit SerializerSource(Core::cSerializer& s) : mS(s) {}
    bool Ok() const { return mOk; }
    void Fail() { mOk = false; }
    // Gives 0 once the source has failed, so a count compared with it afterwards is accepted only
    // if it is 0.
    long long Remaining() const { return mOk ? mS.Remaining() : 0; }
    std::int32_t Int() { return Need(4) ? mS.ReadInt() : 0; }
    float Float() { return Need(4) ? mS.ReadFloat() : 0.0f; }
    std::uint8_t Byte() { return Need(1) ? mS.ReadByte() : 0; }

private:
    // Failure is sticky: after one field that does not fit, later reads give 0 without touching
    // the serializer. Callers can therefore read a run of fields and test Ok once at its end.
    bool Need(int n) {
        if (mOk && mS.Remaining() < n) mOk = false;
        return mOk;
    }
    Core::cSerializer& mS;
    bool mOk = true;
};

// The same over a C stdio file. The bytes left are taken from the file's size
// when it can seek; otherwise only short reads end it.
class FileSource {
public:
    // Measures from the current position to the end of the file and returns there, so a source
    // made for the next block starts with a fresh budget. That budget runs to the end of the file,
    // following blocks included, not to the end of this block. If the position cannot be told,
    // mRemaining keeps LLONG_MAX.
    explicit FileSource(std::FILE* f) : mF(f) {
        const long here = std::ftell(f);
        if (here >= 0 && std::fseek(f, 0, SEEK_END) == 0) {
            const long end = std::ftell(f);
            std::fseek(f, here, SEEK_SET);
            if (end >= here) mRemaining = end - here;
        }
    }
    bool Ok() const { return mOk; }
    void Fail() { mOk = false; }
    long long Remaining() const { return mOk ? mRemaining : 0; }
    std::int32_t Int() { return static_cast<std::int32_t>(Raw<std::uint32_t>()); }
    float Float() {
        const std::uint32_t bits = Raw<std::uint32_t>();
        float f;
        std::memcpy(&f, &bits, sizeof(f));
        return f;
    }
    std::uint8_t Byte() { return Raw<std::uint8_t>(); }
    // The other reads of this class all come through here. A request beyond the budget is refused
    // before fread, so out is left untouched; a short fread may have filled part of out before the
    // source is marked failed.
    bool Bytes(char* out, long long n) {
        if (!Need(n)) return false;
        if (n > 0 && std::fread(out, 1, static_cast<std::size_t>(n), mF) != static_cast<std::size_t>(n)) {
            mOk = false;
        }
        mRemaining -= n;
        return mOk;
    }
    // Reads and drops n bytes in pieces of at most 256 instead of seeking, so it also works on a
    // stream that cannot seek and notices a short file. 600 bytes go as 256, 256 and 88.
    bool Skip(long long n) {
        char sink[256];
        while (mOk && n > 0) {
            const long long k = n < 256 ? n : 256;
            Bytes(sink, k);
            n -= k;
        }
        return mOk;
    }

private:
    bool Need(long long n) {
        if (mOk && n > mRemaining) mOk = false;
        return mOk;
    }
    // Builds the value from its bytes, lowest first, so the result does not depend on the
    // machine's byte order: 01 02 00 00 gives 0x0201 = 513. A failed read gives 0.
    template <typename T>
    T Raw() {
        unsigned char b[sizeof(T)] = {};
        if (!Bytes(reinterpret_cast<char*>(b), sizeof(T))) return 0;
        T v = 0;
        for (std::size_t k = 0; k < sizeof(T); ++k) v |= static_cast<T>(static_cast<T>(b[k]) << (8 * k));
        return v;
    }
    std::FILE* mF;
    long long mRemaining = LLONG_MAX;
    bool mOk = true;
};

// Offers the same Int, Float and Byte calls as FileSink, so that WriteBones and WriteDisplay can
// be written once as templates and both forms keep one field order.
class SerializerSink {
public:
    explicit SerializerSink(Core::cSerializer& s) : mS(s) {}
    void Int(std::int32_t v) { mS.WriteInt(v); }
    void Float(float v) { mS.WriteFloat(v); }
    void Byte(int v) { mS.WriteByte(v); }

private:
    Core::cSerializer& mS;
};

// After the first short write nothing more is written and Ok stays false, so WriteFileBlock needs
// to ask only once, at the end.
class FileSink {
public:
    explicit FileSink(std::FILE* f) : mF(f) {}
    bool Ok() const { return mOk; }
    // Shifts the unsigned copy, so negative values have defined bytes as well: -2 is written as FE
    // FF FF FF.
    void Int(std::int32_t v) {
        const auto u = static_cast<std::uint32_t>(v);
        const unsigned char b[4] = {static_cast<unsigned char>(u), static_cast<unsigned char>(u >> 8),
                                    static_cast<unsigned char>(u >> 16), static_cast<unsigned char>(u >> 24)};
        Bytes(b, 4);
    }
    // Stores the bit pattern, not a converted number, so FileSource::Float restores exactly the
    // same value: 1.0f has the bits 0x3F800000 and is written as 00 00 80 3F.
    void Float(float v) {
        std::uint32_t u;
        std::memcpy(&u, &v, sizeof(u));
        Int(static_cast<std::int32_t>(u));
    }
    void Byte(int v) {
        const unsigned char b = static_cast<unsigned char>(v);
        Bytes(&b, 1);
    }
    void Bytes(const void* data, std::size_t n) {
        if (mOk && n > 0 && std::fwrite(data, 1, n, mF) != n) mOk = false;
    }

private:
    std::FILE* mF;
    bool mOk = true;
};

}  // namespace

// Field order shared by the record and the block.
class SkeletonRecordIo {
public:
    // What differs between the two forms and their versions. Load and ReadFileBlock fill it from
    // the version they were given, and ReadBones skips the fields that an older layout lacks.
    struct Layout {
        bool hasKind;
        bool hasBorrowed;
        bool hasDisplay;
        bool displayByteIsTrue;  // record: true only for 1; block: any non-zero byte
        bool parentNeedsBothListsEmpty;
    };

    // ReadBones must take the fields in exactly this order, since nothing in the data names them.
    // In a file block a plain bone without markers takes 44 bytes; the six floats of a finger make
    // it 68. The parent pointer is stored as the parent's typeId, with 0 for a bone without one.
    template <typename Sink>
    static void WriteBones(Sink& out, const CSkeleton& s) {
        out.Int(s.bones.GetSize());
        for (int i = 0; i < s.bones.GetSize(); ++i) {
            const CBone* bone = s.bones[i];
            out.Int(bone->BoneKind());
            out.Int(bone->typeId);
            WriteVector(out, bone->restOffset);
            out.Float(bone->swingLimit);
            out.Float(bone->twistMax);
            out.Float(bone->twistMin);
            out.Int(bone->parent != nullptr ? bone->parent->typeId : 0);
            if (bone->BoneKind() == 2) {
                const auto* f = static_cast<const CFinger*>(bone);
                for (float v : {f->bendMin, f->bendMax, f->spreadMin, f->spreadMax, f->coupling, f->blendWeight}) {
                    out.Float(v);
                }
            }
            const CTrackMarkerSet& own = bone->trackMarkers;
            out.Int(own.GetSize());
            // The two ratios are present only when the bone has markers of its own, and the reader
            // applies the same test. Four own markers thus add 8 + 4 x 16 = 72 bytes.
            if (own.GetSize() > 0) {
                out.Float(own.learnMinRatio);
                out.Float(own.learnMaxRatio);
            }
            WriteMarkers(out, own);
            out.Int(bone->borrowedMarkers.GetSize());
            WriteMarkers(out, bone->borrowedMarkers);
        }
    }

    // The flags go out as single bytes and the rest as floats, without padding or a count.
    // Changing the length of one of the colour arrays would therefore change the stored layout.
    template <typename Sink>
    static void WriteDisplay(Sink& out, const CSkeleton& s) {
        out.Byte(s.showSegments ? 1 : 0);
        for (float v : s.segmentColor) out.Float(v);
        for (float v : s.specularColor) out.Float(v);
        out.Float(s.specularPower);
        out.Float(s.rimLightIntensity);
        out.Float(s.rimLightStart);
        out.Float(s.rimLightEnd);
        for (float v : s.rimLightColor) out.Float(v);
        out.Byte(s.showBones ? 1 : 0);
        for (float v : s.boneColor) out.Float(v);
        out.Byte(s.showMarkers ? 1 : 0);
        for (float v : s.markerColor) out.Float(v);
        out.Byte(s.showLabel ? 1 : 0);
        out.Byte(s.showMarkerLabel ? 1 : 0);
    }

    // Reads the bone count and the bone entries; false for a damaged list.
    template <typename Source>
    static bool ReadBones(Source& in, CSkeleton& s, const Layout& layout) {
        const int count = in.Int();
        // Types are unique and lie in 1..kBoneTypeCount, so a valid list cannot hold more bones
        // than that.
        if (!in.Ok() || count < 0 || count > kBoneTypeCount) return false;
        for (int b = 0; b < count; ++b) {
            // Layouts without a kind field hold plain bones only; kind 1 keeps the finger fields
            // from being read below.
            const int kind = layout.hasKind ? in.Int() : 1;
            const int type = in.Int();
            CVector3 offset = ReadVector(in);
            const float swing = in.Float();
            const float twistMax = in.Float();
            const float twistMin = in.Float();
            const int parentType = in.Int();
            // Ok is tested here, before AppendBone, so that zeros from a truncated entry do not
            // become a bone. A type the skeleton already has is refused too, which means the
            // skeleton must not hold the stored bones when reading starts.
            if (!in.Ok() || type < 1 || type > kBoneTypeCount || s.bones.FindBoneExact(type) != nullptr) {
                return false;
            }
            CBone* bone = s.AppendBone(type, parentType, offset, kind == 2);
            bone->swingLimit = swing;
            bone->twistMax = twistMax;
            bone->twistMin = twistMin;
            if (kind == 2) {
                auto* f = static_cast<CFinger*>(bone);
                for (float* v : {&f->bendMin, &f->bendMax, &f->spreadMin, &f->spreadMax, &f->coupling,
                                 &f->blendWeight}) {
                    *v = in.Float();
                }
            }
            const int own = in.Int();
            // The 8 bytes set aside are the two learn ratios that precede the markers. With 40
            // bytes left, (40 - 8) / 16 allows 2 markers. With fewer than 8 left the division
            // truncates to 0, so a bone without markers still passes.
            if (!in.Ok() || own < 0 || own > (in.Remaining() - 8) / kMarkerEntryBytes) return false;
            if (own > 0) {
                bone->trackMarkers.learnMinRatio = in.Float();
                bone->trackMarkers.learnMaxRatio = in.Float();
            }
            for (int m = 0; m < own; ++m) {
                CTrackMarker* marker = ReadMarker(in, s, bone);
                // The same pointer goes into the bone's set and the skeleton's set. Borrowed
                // markers go only into their bone's list, which leaves s.trackMarkers with own
                // markers alone for the link search at the end.
                bone->trackMarkers.Add(marker);
                s.trackMarkers.Add(marker);
            }
            if (layout.hasBorrowed) {
                const int borrowed = in.Int();
                if (!in.Ok() || borrowed < 0 || borrowed > in.Remaining() / kMarkerEntryBytes) return false;
                for (int m = 0; m < borrowed; ++m) {
                    bone->borrowedMarkers.Add(ReadMarker(in, s, bone));
                }
            }
            // Catches a marker entry or finger field that was cut short, before anything is
            // derived from its zeros.
            if (!in.Ok()) return false;
            bone->UpdateVirtualMarker();
            bone->UpdateSolveFlagsFromMarkers();
            // Has to follow UpdateSolveFlagsFromMarkers, whose solveWithParent it replaces for
            // records. Own and borrowed markers count together, so 2 + 1 reach the limit of 3, but
            // of the parent only the own markers must be absent; its borrowed ones do not matter.
            if (!layout.parentNeedsBothListsEmpty) {
                const int n = bone->trackMarkers.GetSize() + bone->borrowedMarkers.GetSize();
                bone->solveWithParent = n >= 3 && bone->parent != nullptr && bone->parent->trackMarkers.IsEmpty();
            }
            bone->trackMarkers.RebuildDistances();
        }
        // Borrowed markers link once every bone's own markers are read, so that
        // a marker borrowed from a later bone finds its twin.
        for (int b = 0; b < s.bones.GetSize(); ++b) {
            CTrackMarkerSet& borrowed = s.bones[b]->borrowedMarkers;
            for (int m = 0; m < borrowed.GetSize(); ++m) {
                borrowed[m]->link = s.trackMarkers.FindByMarkerNumber(borrowed[m]->id);
            }
        }
        return true;
    }

    // Reports no failure itself: missing fields read as 0 or false, and the caller must test Ok
    // afterwards.
    template <typename Source>
    static void ReadDisplay(Source& in, CSkeleton& s, bool byteIsTrueOnlyForOne) {
        // The two forms differ for bytes above 1: a stored 2 reads as false in a record and as
        // true in a block.
        auto flag = [&] {
            const std::uint8_t b = in.Byte();
            return byteIsTrueOnlyForOne ? b == 1 : b != 0;
        };
        s.showSegments = flag();
        for (float& v : s.segmentColor) v = in.Float();
        for (float& v : s.specularColor) v = in.Float();
        s.specularPower = in.Float();
        s.rimLightIntensity = in.Float();
        s.rimLightStart = in.Float();
        s.rimLightEnd = in.Float();
        for (float& v : s.rimLightColor) v = in.Float();
        s.showBones = flag();
        for (float& v : s.boneColor) v = in.Float();
        s.showMarkers = flag();
        for (float& v : s.markerColor) v = in.Float();
        s.showLabel = flag();
        s.showMarkerLabel = flag();
    }

    static void Finish(CSkeleton& s) { s.FinishRead(); }

private:
    template <typename Sink>
    static void WriteVector(Sink& out, const CVector3& v) {
        out.Float(v.x);
        out.Float(v.y);
        out.Float(v.z);
    }
    template <typename Source>
    static CVector3 ReadVector(Source& in) {
        CVector3 v;
        v.x = in.Float();
        v.y = in.Float();
        v.z = in.Float();
        return v;
    }
    template <typename Sink>
    static void WriteMarkers(Sink& out, const CTrackMarkerSet& markers) {
        for (int m = 0; m < markers.GetSize(); ++m) {
            out.Int(markers[m]->id);
            WriteVector(out, markers[m]->offset);
        }
    }
    template <typename Source>
    static CTrackMarker* ReadMarker(Source& in, const CSkeleton& s, CBone* bone) {
        auto* marker = new CTrackMarker(bone);
        const auto stored = static_cast<std::uint32_t>(in.Int());
        // Keeps only the low 16 bits of the stored id and puts this skeleton's id above them, so
        // s.id must be set before the bones are read. With skeleton id 3, a stored 0x00050007
        // becomes 0x00030007.
        marker->id = static_cast<int>((static_cast<std::uint32_t>(s.id) << 16) | (stored & 0xFFFFu));
        marker->offset = ReadVector(in);
        return marker;
    }
};

// Shared last step of Load and ReadFileBlock, run only after the whole input was accepted. A
// skeleton without bones skips the root step, as bones[0] would not exist. The poses come last
// because they are initialised from the skeleton as the earlier steps leave it.
void CSkeleton::FinishRead() {
    if (!bones.IsEmpty()) {
        RebuildRootMatrices();
        bones[0]->UpdateTrackMarkers(true);
    }
    for (int i = 0; i < bones.GetSize(); ++i) bones[i]->SetTypeDefaults();
    SetHeight(height);
    UpdateBoneScaleFactors();
    solvedPose.InitFromSkeleton(*this);
    completePose.InitFromSkeleton(*this);
}

// The lock is held throughout, so a thread that respects it cannot change the bone list between
// the count and the entries.
void CSkeleton::Save(Core::cSerializer& serializer) const {
    ScopedLock guard(skeletonLock);
    SerializerSink out(serializer);
    serializer.WriteUInt(kRecordMagic);
    out.Int(kRecordVersion);
    out.Int(typeCode);
    serializer.WriteString(name, static_cast<int>(kNameSize));
    serializer.WriteString(comment, static_cast<int>(kCommentSize));
    out.Float(height);
    out.Int(id);
    SkeletonRecordIo::WriteBones(out, *this);
    SkeletonRecordIo::WriteDisplay(out, *this);
    serializer.WriteUInt(kRecordFooter);
}

// Damaged input ends in a runtime_error, unlike ReadFileBlock, which returns false. Fields read
// before the throw stay assigned.
void CSkeleton::Load(Core::cSerializer& serializer) {
    ScopedLock guard(skeletonLock);
    if (serializer.Remaining() < 4 || serializer.ReadUInt() != kRecordMagic) {
        throw std::runtime_error("invalid skeleton");
    }
    SerializerSource in(serializer);
    const int version = in.Int();
    typeCode = in.Int();
    // A name of 50 bytes without its zero is cut to 49 characters.
    serializer.ReadString(name, static_cast<int>(kNameSize));
    name[kNameSize - 1] = '\0';
    serializer.ReadString(comment, static_cast<int>(kCommentSize));
    comment[kCommentSize - 1] = '\0';
    const float storedHeight = in.Float();
    id = in.Int();
    // Height goes through a local so that a NaN, infinite, zero or negative value never reaches
    // the member.
    if (!in.Ok() || !std::isfinite(storedHeight) || storedHeight <= 0.0f) {
        throw std::runtime_error("invalid skeleton");
    }
    height = storedHeight;
    const SkeletonRecordIo::Layout layout{true, version > 102, version > 103, true, false};
    if (!SkeletonRecordIo::ReadBones(in, *this, layout)) throw std::runtime_error("invalid skeleton");
    if (layout.hasDisplay) SkeletonRecordIo::ReadDisplay(in, *this, true);
    // A wrong footer means that the fields before it were not read in step with how they were
    // written. A record too short to hold one gives the general message instead.
    const auto footer = static_cast<std::uint32_t>(in.Int());
    if (!in.Ok()) throw std::runtime_error("invalid skeleton");
    if (footer != kRecordFooter) throw std::runtime_error("invalid skeleton footer");
    FinishRead();
}

bool CSkeleton::WriteFileBlock(std::FILE* file) const {
    ScopedLock guard(skeletonLock);
    FileSink out(file);
    out.Int(typeCode);
    // Texts are stored as a length and that many characters, without the closing zero; readText
    // adds it again.
    for (const char* text : {name, comment}) {
        const std::size_t length = std::strlen(text);
        out.Int(static_cast<std::int32_t>(length));
        out.Bytes(text, length);
    }
    out.Float(height);
    out.Int(id);
    SkeletonRecordIo::WriteBones(out, *this);
    SkeletonRecordIo::WriteDisplay(out, *this);
    return out.Ok();
}

// The version comes from the set file's header, as the block holds none. On false the file
// position is somewhere inside the block, so no later block can be read after it.
bool CSkeleton::ReadFileBlock(std::FILE* file, int version) {
    ScopedLock guard(skeletonLock);
    FileSource in(file);
    typeCode = in.Int();
    auto readText = [&](char* buffer, std::size_t size) {
        const int length = in.Int();
        if (!in.Ok() || length < 0 || length > in.Remaining()) return false;
        const long long kept = std::min<long long>(length, static_cast<long long>(size));
        if (!in.Bytes(buffer, kept)) return false;
        // Ends the text after its last character or, if it is too long, in the last place of the
        // buffer. For a 50-byte buffer, a length of 5 puts the zero at index 5; a length of 60
        // reads 50, puts it at index 49 and skips 10.
        buffer[std::min<long long>(length, static_cast<long long>(size) - 1)] = '\0';
        return in.Skip(length - kept);  // surplus characters keep the block in step
    };
    if (!readText(name, kNameSize) || !readText(comment, kCommentSize)) return false;
    const float storedHeight = in.Float();
    if (version > 101) id = in.Int();
    if (!in.Ok() || !std::isfinite(storedHeight) || storedHeight <= 0.0f) return false;
    height = storedHeight;
    // Each version added one part: 101 the bone kind, 102 the skeleton id read above, 103 the
    // borrowed markers and 104 the display settings.
    const SkeletonRecordIo::Layout layout{version > 100, version > 102, version > 103, false, true};
    if (!SkeletonRecordIo::ReadBones(in, *this, layout)) return false;
    if (layout.hasDisplay) SkeletonRecordIo::ReadDisplay(in, *this, false);
    if (!in.Ok()) return false;
    FinishRead();
    return true;
}

}  // namespace SkeletonSolver
