/*
 * Smooths three-component keys with a low-pass Butterworth filter run forward and then backward
 * over each axis. Design turns a pole count into a chain of sections, and Process sends each
 * sample through them in turn, with the delays held in a FilterAxisState. Design has to come
 * before NewState, because the state is sized by the sections.
 */
#include "mocapcore/ButterworthFilter.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <numbers>

namespace MoCapCore {

namespace {

using Complex = std::complex<double>;

// The roots of one section: two poles and two zeros. A section of a single real
// pole has pole2 and zero2 equal to 0.
struct SectionRoots {
    Complex pole1, pole2, zero1, zero2;
    bool single = false;
};

bool IsInfinite(const Complex& c) {
    return std::isinf(c.real()) && c.real() > 0 && c.imag() == 0;
}

// Bilinear map of an analog root; the root at infinity maps to -1.
Complex MapRoot(const Complex& s, double k) {
    // The fraction would give NaN for infinity, so its limit is returned directly.
    if (IsInfinite(s)) return Complex(-1.0, 0.0);
    return (1.0 + k * s) / (1.0 - k * s);
}

// a1, a2 (or b1, b2) of a quadratic from its two roots.
void QuadraticFromRoots(const Complex& r1, const Complex& r2, double& c1, double& c2) {
    // For a complex r1 the second root is taken to be its conjugate and r2 is not read. The double
    // zero at -1 is real and gives 2 and 1.
    if (r1.imag() != 0.0) {
        c1 = -2.0 * r1.real();
        c2 = r1.real() * r1.real() + r1.imag() * r1.imag();
    } else {
        c1 = -(r1.real() + r2.real());
        c2 = r1.real() * r2.real();
    }
}

}  // namespace

void ButterworthFilter::Design(int poleCount, double sampleRate, double cutoff) {
    const double inf = std::numeric_limits<double>::infinity();
    const double pi = std::numbers::pi;

    // Analog prototype.
    std::vector<SectionRoots> roots;
    for (int i = 0; i < poleCount / 2; ++i) {
        // Spaces the poles evenly on the left half of the unit circle: two poles lie at 135
        // degrees and its conjugate, three at 120 degrees, its conjugate and the real -1 added
        // below.
        double theta = (2 * i + 1) * pi / (2.0 * poleCount) + pi / 2.0;
        SectionRoots r;
        r.pole1 = Complex(std::cos(theta), std::sin(theta));
        r.pole2 = std::conj(r.pole1);
        r.zero1 = Complex(inf, 0.0);
        r.zero2 = Complex(inf, -0.0);
        roots.push_back(r);
    }
    if (poleCount % 2 == 1) {
        SectionRoots r;
        r.pole1 = Complex(-1.0, 0.0);
        r.zero1 = Complex(inf, 0.0);
        r.single = true;
        roots.push_back(r);
    }

    // Low-pass mapping to the digital plane.
    const double k = std::tan(pi * cutoff / sampleRate);
    // The tangent makes up for the frequency warping of the bilinear map; cutoff has to lie
    // between 0 and half of sampleRate. At a quarter of the rate k is 1, and a real pole at -1
    // maps to 0.
    for (SectionRoots& r : roots) {
        r.pole1 = MapRoot(r.pole1, k);
        r.zero1 = MapRoot(r.zero1, k);
        if (r.single) {
            r.pole2 = r.zero2 = Complex(0.0, 0.0);
        } else {
            r.pole2 = std::conj(r.pole1);
            r.zero2 = std::conj(r.zero1);
        }
    }

    mSections.assign(roots.size(), FilterSection());
    for (std::size_t i = 0; i < roots.size(); ++i) {
        const SectionRoots& r = roots[i];
        FilterSection& s = mSections[i];
        s.a0 = 1.0;
        if (r.single) {
            s.a1 = -r.pole1.real();
            s.a2 = 0.0;
            s.b0 = -r.zero1.real();
            s.b1 = 1.0;
            s.b2 = 0.0;
        } else {
            s.b0 = 1.0;
            QuadraticFromRoots(r.pole1, r.pole2, s.a1, s.a2);
            QuadraticFromRoots(r.zero1, r.zero2, s.b1, s.b2);
        }
    }

    // Gain 1 at zero frequency, applied to the first section.
    double magnitude = 1.0;
    // At zero frequency a section's gain is its b sum over its a sum. That pole at 0 gives 2 / 1,
    // so b0 and b1 become 0.5. Sections run in series, so scaling one corrects the whole chain.
    for (const FilterSection& s : mSections)
        magnitude *= (s.b0 + s.b1 + s.b2) / (1.0 + s.a1 + s.a2);
    magnitude = std::abs(magnitude);
    if (!mSections.empty() && magnitude != 0.0) {
        FilterSection& s = mSections.front();
        s.b0 /= magnitude;
        s.b1 /= magnitude;
        s.b2 /= magnitude;
    }
}

FilterAxisState ButterworthFilter::NewState() const {
    FilterAxisState state;
    state.w1.assign(mSections.size(), 0.0);
    state.w2.assign(mSections.size(), 0.0);
    return state;
}

void ButterworthFilter::Process(float* data, int length, FilterAxisState& state) const {
    for (int i = 0; i < length; ++i) {
        // Flipping the sign on each sample keeps the offset from building up into a steady shift.
        state.offset = -state.offset;
        double value = static_cast<double>(data[i]);
        for (std::size_t s = 0; s < mSections.size(); ++s) {
            const FilterSection& c = mSections[s];
            double w0 = value - c.a1 * state.w1[s] - c.a2 * state.w2[s];
            if (s == 0) w0 += state.offset;
            value = c.b0 * w0 + c.b1 * state.w1[s] + c.b2 * state.w2[s];
            state.w2[s] = state.w1[s];
            state.w1[s] = w0;
        }
        data[i] = static_cast<float>(value);
    }
}

// Reflects the samples through each end point, which carries on both value and slope: 1, 3, 6, 8
// with padding 2 gets -4, -1 in front and 10, 13 behind. The index o turns back at either end, so
// it stays inside the n samples; n must be at least 2.
void ButterworthFilter::PadEnds(float* array, int n, int padding) {
    float* x = array + padding;
    auto fill = [&](float& slot, int& o, int& direction, float& pivot) {
        if (o == 0) {
            direction = -direction;
            pivot = x[0];
        } else if (o == n - 1) {
            direction = -direction;
            pivot = x[n - 1];
        }
        slot = pivot - (x[o] - pivot);
        o += direction;
    };
    int o = 1;
    int direction = 1;
    float pivot = x[0];
    for (int slot = padding - 1; slot >= 0; --slot) fill(array[slot], o, direction, pivot);
    o = n - 2;
    direction = -1;
    pivot = x[n - 1];
    const int length = n + 2 * padding;
    for (int slot = padding + n; slot < length; ++slot) fill(array[slot], o, direction, pivot);
}

void ButterworthFilter::ApplyToVector3Keys(const FilterSettings& settings,
                                           std::vector<Key<Vector3<float>>>& keys) {
    const int n = static_cast<int>(keys.size());
    if (n < 4) return;
    if (settings.Order != 2 && settings.Order != 4 && settings.Order != 6) return;
    const int padding = std::max(settings.Padding, 0);
    const int length = n + 2 * padding;

    std::vector<float> axes[3];
    for (int a = 0; a < 3; ++a) {
        axes[a].assign(static_cast<std::size_t>(length), 0.0f);
        for (int i = 0; i < n; ++i)
            axes[a][static_cast<std::size_t>(padding + i)] = keys[i].value[a];
        PadEnds(axes[a].data(), n, padding);
    }

    ButterworthFilter filter;
    // Two passes double the order, so each gets half: order 4 designs two poles. At the cutoff
    // each pass leaves about 0.707 of the amplitude, both together 0.5.
    filter.Design(settings.Order / 2, settings.SampleRate, settings.Cutoff);
    for (int a = 0; a < 3; ++a) {
        FilterAxisState state = filter.NewState();
        filter.Process(axes[a].data(), length, state);
        // Running back from the last sample cancels the delay of the first pass. The state carries
        // on across the turn instead of restarting from zero.
        std::reverse(axes[a].begin(), axes[a].end());
        filter.Process(axes[a].data(), length, state);
    }
    // The array is still reversed: with n = 4 and padding 2, key 0 is at index 5.
    for (int i = 0; i < n; ++i)
        for (int a = 0; a < 3; ++a)
            keys[static_cast<std::size_t>(i)].value[a] =
                axes[a][static_cast<std::size_t>(padding + n - 1 - i)];
}

}  // namespace MoCapCore
