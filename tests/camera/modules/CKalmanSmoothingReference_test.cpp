/*
 * Drives two filters in step over one deterministic input sequence and compares their outputs
 * after each update. The reference keeps its state and covariance in OpenCV, but its last output
 * lives with the caller, who passes it back in because the next process noise depends on its
 * distance from the new input. A reset therefore has to reach the bank, the reference and the
 * caller's copy alike.
 */
#include "camera/modules/CSmoothingBank.h"

#include <gtest/gtest.h>

#include <opencv2/core.hpp>
#include <opencv2/video/tracking.hpp>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

// The bank's Kalman kind against the same filter built on OpenCV's general
// Kalman filter (dynamic matrices, the gain by an SVD solve): the same outputs
// within single-precision rounding, through rests, jumps, noise, a reset, a
// start with Initialise and other shapes and scales.

namespace {

class OpenCVKalman {
public:
    OpenCVKalman() : mFilter(4, 4, 0, CV_32F) {
        cv::setIdentity(mFilter.transitionMatrix);
        // Rows 2 and 3 stay zero, so the last two measurement entries get no gain and cannot move
        // the state. The other matrices are diagonal, which keeps x and y independent.
        mFilter.measurementMatrix = cv::Mat::zeros(4, 4, CV_32F);
        mFilter.measurementMatrix.at<float>(0, 0) = 1.0f;
        mFilter.measurementMatrix.at<float>(1, 1) = 1.0f;
        cv::setIdentity(mFilter.processNoiseCov, cv::Scalar::all(1e-30));
        cv::setIdentity(mFilter.measurementNoiseCov, cv::Scalar::all(0.1));
        // With almost no process noise at first, the first gain is 0.1 / (0.1 + 0.1) = 0.5: from
        // 0, an input of 5 gives 2.5.
        cv::setIdentity(mFilter.errorCovPost, cv::Scalar::all(0.1));
    }
    void Update(double x, double y, double& px, double& py, double scale, float a, float b) {
        const double dx = std::fabs(px - x);
        const double dy = std::fabs(py - y);
        // Must come before the noise is set below: predict adds the noise left by the previous
        // call, so this call's difference acts only on the next one.
        const cv::Mat& predicted = mFilter.predict();
        const float predictedX = predicted.at<float>(0);
        const float predictedY = predicted.at<float>(1);
        auto noise = [&](double difference) {
            // The cap matters because IncompleteBeta returns 0 above 1, which would give the
            // largest jumps no noise. At the cap it returns 1, so q is at most 0.01.
            const float t = static_cast<float>(std::min(difference / scale, 1.0));
            const float q = CSmoothing::IncompleteBeta(a, b, t) / 100.0f;
            return q < 1e-10f ? 0.0f : q;
        };
        mFilter.processNoiseCov.at<float>(0, 0) = noise(dx);
        mFilter.processNoiseCov.at<float>(1, 1) = noise(dy);
        const float fx = static_cast<float>(x);
        const float fy = static_cast<float>(y);
        const cv::Mat measurement = (cv::Mat_<float>(4, 1) << fx, fy, fx - predictedX, fy - predictedY);
        const cv::Mat& corrected = mFilter.correct(measurement);
        px = corrected.at<float>(0);
        py = corrected.at<float>(1);
    }
    // Moves the position only. Covariance and process noise stay, so the gain carries on from
    // where it was.
    void Reset(double x, double y) {
        for (cv::Mat* state : {&mFilter.statePre, &mFilter.statePost}) {
            state->at<float>(0) = static_cast<float>(x);
            state->at<float>(1) = static_cast<float>(y);
        }
    }
    // Corrects without a predict. On a new filter the predicted covariance is still zero, so the
    // state stays at (x, y) and the 0.1 set in the constructor is replaced by zero; with noise
    // 1e-3 the next gain is about 0.001 / 0.101, or 0.0099.
    void Initialise(double x, double y, double noise) {
        Reset(x, y);
        mFilter.processNoiseCov.at<float>(0, 0) = static_cast<float>(noise);
        mFilter.processNoiseCov.at<float>(1, 1) = static_cast<float>(noise);
        mFilter.correct((cv::Mat_<float>(4, 1) << static_cast<float>(x), static_cast<float>(y), 0.0f, 0.0f));
    }

private:
    cv::KalmanFilter mFilter;
};

// Rests, slow drifts, jumps and jitter on both coordinates.
std::vector<std::pair<double, double>> Inputs() {
    std::vector<std::pair<double, double>> inputs;
    for (int i = 0; i < 600; ++i) {
        // Repeatable: 7919 leaves 2 modulo 13, so the jitter runs 0, 0.02, 0.04 and so on, at most
        // 0.12, and repeats every 13 steps.
        const double jitter = ((i * 7919) % 13) * 0.01;
        double x = i < 100 ? 5.0 : i < 250 ? 5.0 + 0.05 * (i - 100) : 40.0 + 20.0 * std::sin(i * 0.05);
        double y = (i / 60) % 2 == 0 ? -3.0 : 12.0;  // a jump every 60 frames
        inputs.emplace_back(x + jitter, y - jitter);
    }
    return inputs;
}

TEST(CKalmanSmoothing, GivesTheOutputsOfTheGeneralFilter) {
    struct Case {
        const char* name;
        double scale;
        float shapeA, shapeB;
        bool initialise;  // start with Initialise(first input, noise 1e-3)
        int resetAt;      // reset to the input at this step (-1: never)
    };
    const Case cases[] = {
        {"defaults", 1.0, 2.0f, 0.5f, false, -1},
        {"wide scale", 0.2, 3.0f, 0.5f, false, 300},
        {"narrow scale, other shapes", 25.0, 1.5f, 2.0f, true, 420},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CSmoothingBank bank;
        bank.current = CSmoothingBank::kKalman;
        CSmoothing* filter = bank.CurrentFilter();
        filter->scale = c.scale;
        filter->shapeA = c.shapeA;
        filter->shapeB = c.shapeB;
        OpenCVKalman reference;
        double rx = 0, ry = 0;
        const auto inputs = Inputs();
        if (c.initialise) {
            filter->Initialise(inputs[0].first, inputs[0].second, 1e-3);
            reference.Initialise(inputs[0].first, inputs[0].second, 1e-3);
        }
        for (std::size_t i = 0; i < inputs.size(); ++i) {
            const auto [x, y] = inputs[i];
            // Both reset steps, 300 and 420, fall on a jump of y, so y starts at its new level. rx
            // and ry are set by hand because the reference's Reset cannot reach them.
            if (static_cast<int>(i) == c.resetAt) {
                bank.Reset(x, y);
                reference.Reset(x, y);
                rx = x;
                ry = y;
            }
            bank.Update(x, y);
            reference.Update(x, y, rx, ry, c.scale, c.shapeA, c.shapeB);
            // The bound grows with the value: about 1e-3 at 50, 2e-5 near 0. ASSERT stops at the
            // first step that differs, since each output feeds into the next.
            ASSERT_NEAR(bank.outputX, rx, 2e-5 * (1 + std::fabs(rx))) << "step " << i;
            ASSERT_NEAR(bank.outputY, ry, 2e-5 * (1 + std::fabs(ry))) << "step " << i;
        }
        // The run went through the filter's whole range: it followed the last
        // jump of y to within a unit.
        EXPECT_NEAR(bank.outputY, inputs.back().second, 1.0);
    }
}

}  // namespace
