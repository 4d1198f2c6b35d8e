#include "render/AudioMeasures.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <numbers>

namespace sorivanta {

namespace {

// A second-order filter section, direct form I.
struct Biquad {
    // Coefficients of a section whose a0 is 1; the defaults pass the input through unchanged.
    double b0 = 1, b1 = 0, b2 = 0, a1 = 0, a2 = 0;
    // The last two inputs and outputs, so one Biquad serves a single channel, fed in sample order.
    double x1 = 0, x2 = 0, y1 = 0, y2 = 0;

    double step(double x) {
        const double y = b0 * x + b1 * x1 + b2 * x2 - a1 * y1 - a2 * y2;
        // The older value moves first, or x1 would be lost; the same holds for y.
        x2 = x1;
        x1 = x;
        y2 = y1;
        y1 = y;
        return y;
    }
};

// The two stages of the K-weighting filter at any sample rate: a high shelf of about +4 dB
// above 1.5 kHz (the head's effect) and a high-pass near 38 Hz.
void kWeighting(int32_t sampleRate, Biquad& shelf, Biquad& highPass) {
    const double rate = sampleRate;
    {
        const double f0 = 1681.974450955533;
        const double gainDb = 3.999843853973347;
        const double q = 0.7071752369554196;
        // The tangent makes up for the frequency warping of the bilinear transform, so f0 stays in
        // place at different sample rates.
        const double k = std::tan(std::numbers::pi * f0 / rate);
        // 4 dB is a factor of about 1.585, the shelf's gain at half the sample rate; at 0 Hz its
        // gain is 1.
        const double vh = std::pow(10.0, gainDb / 20.0);
        const double vb = std::pow(vh, 0.4996667741545416);
        const double a0 = 1.0 + k / q + k * k;
        shelf.b0 = (vh + vb * k / q + k * k) / a0;
        shelf.b1 = 2.0 * (k * k - vh) / a0;
        shelf.b2 = (vh - vb * k / q + k * k) / a0;
        shelf.a1 = 2.0 * (k * k - 1.0) / a0;
        shelf.a2 = (1.0 - k / q + k * k) / a0;
    }
    {
        const double f0 = 38.13547087602444;
        const double q = 0.5003270373238773;
        const double k = std::tan(std::numbers::pi * f0 / rate);
        const double a0 = 1.0 + k / q + k * k;
        // 1, -2 and 1 add up to 0, so a constant offset is filtered out. They are not divided by
        // a0, as in ITU-R BS.1770.
        highPass.b0 = 1.0;
        highPass.b1 = -2.0;
        highPass.b2 = 1.0;
        highPass.a1 = 2.0 * (k * k - 1.0) / a0;
        highPass.a2 = (1.0 - k / q + k * k) / a0;
    }
}

// How much better another offset must match a window than the one before it to be taken.
constexpr double kClearlyBetterCorrelation = 0.01;

double blockLoudness(double meanSquare) {
    // A mean square of 0.1 gives -10.691. Zero would give minus infinity, so gatedMean tests for
    // it before calling.
    return -0.691 + 10.0 * std::log10(meanSquare);
}

// Integrated loudness from the weighted energy of every 100 ms step of stepFrames frames.
double gatedLoudness(const std::vector<double>& stepEnergy, size_t stepFrames) {
    // Blocks of four steps (400 ms), one starting at every step.
    std::vector<double> blocks;
    for (size_t s = 0; s + 4 <= stepEnergy.size(); ++s) {
        const double sum = stepEnergy[s] + stepEnergy[s + 1] + stepEnergy[s + 2] + stepEnergy[s + 3];
        blocks.push_back(sum / static_cast<double>(4 * stepFrames));
    }
    auto gatedMean = [&blocks](double gateLufs) {
        double sum = 0;
        size_t count = 0;
        for (const double energy : blocks) {
            if (energy > 0 && blockLoudness(energy) > gateLufs) {
                sum += energy;
                ++count;
            }
        }
        return count > 0 ? sum / static_cast<double>(count) : 0.0;
    };
    const double absoluteMean = gatedMean(-70.0);
    if (absoluteMean <= 0) return -std::numeric_limits<double>::infinity();
    const double relativeMean = gatedMean(std::max(-70.0, blockLoudness(absoluteMean) - 10.0));
    return relativeMean > 0 ? blockLoudness(relativeMean) : -std::numeric_limits<double>::infinity();
}

}  // namespace

struct LoudnessMeter::Weighting {
    Biquad shelf[2];
    Biquad highPass[2];
};

LoudnessMeter::LoudnessMeter(int32_t sampleRate)
    : m_stepFrames(static_cast<size_t>(std::max(sampleRate / 10, 0))),
      m_weighting(std::make_unique<Weighting>()) {
    for (int channel = 0; channel < 2; ++channel)
        kWeighting(sampleRate, m_weighting->shelf[channel], m_weighting->highPass[channel]);
}

LoudnessMeter::~LoudnessMeter() = default;

void LoudnessMeter::add(const float* stereo, size_t frames) {
    if (m_stepFrames == 0) return;
    for (size_t f = 0; f < frames; ++f) {
        const double left = m_weighting->highPass[0].step(m_weighting->shelf[0].step(stereo[f * 2]));
        const double right = m_weighting->highPass[1].step(m_weighting->shelf[1].step(stereo[f * 2 + 1]));
        m_leftEnergy += left * left;
        m_rightSquares.push_back(right * right);
        if (++m_framesInStep == m_stepFrames) {
            m_stepEnergy.push_back(stepSum());
            m_leftEnergy = 0;
            m_rightSquares.clear();
            m_framesInStep = 0;
        }
    }
}

double LoudnessMeter::stepSum() const {
    double energy = m_leftEnergy;
    for (const double square : m_rightSquares) energy += square;
    return energy;
}

double LoudnessMeter::loudness() const {
    if (m_stepFrames == 0) return -std::numeric_limits<double>::infinity();
    if (m_framesInStep == 0) return gatedLoudness(m_stepEnergy, m_stepFrames);
    std::vector<double> steps = m_stepEnergy;
    steps.push_back(stepSum());
    return gatedLoudness(steps, m_stepFrames);
}

float peakOf(const std::vector<float>& stereo) {
    float peak = 0;
    // Negative swings count by their size; an empty signal has peak 0.
    for (const float sample : stereo) peak = std::max(peak, std::fabs(sample));
    return peak;
}

double integratedLoudness(const std::vector<float>& stereo, int32_t sampleRate) {
    const size_t frames = stereo.size() / 2;
    const auto stepFrames = static_cast<size_t>(sampleRate / 10);
    if (stepFrames == 0) return -std::numeric_limits<double>::infinity();
    // Mean square of the weighted channels, summed, for every 100 ms step.
    std::vector<double> stepEnergy((frames + stepFrames - 1) / stepFrames, 0.0);
    for (int channel = 0; channel < 2; ++channel) {
        Biquad shelf;
        Biquad highPass;
        kWeighting(sampleRate, shelf, highPass);
        for (size_t f = 0; f < frames; ++f) {
            const double y = highPass.step(shelf.step(stereo[f * 2 + static_cast<size_t>(channel)]));
            stepEnergy[f / stepFrames] += y * y;
        }
    }
    return gatedLoudness(stepEnergy, stepFrames);
}

std::vector<double> loudnessEnvelope(std::span<const float> stereo, int64_t windowFrames) {
    std::vector<double> envelope;
    if (windowFrames <= 0) return envelope;
    const auto frames = static_cast<int64_t>(stereo.size() / 2);
    for (int64_t start = 0; start < frames; start += windowFrames) {
        const int64_t end = std::min(frames, start + windowFrames);
        double sum = 0;
        for (int64_t f = start; f < end; ++f) {
            const double mono = static_cast<double>(stereo[static_cast<size_t>(f * 2)]) +
                                stereo[static_cast<size_t>(f * 2 + 1)];
            sum += mono * mono;
        }
        envelope.push_back(std::sqrt(sum / static_cast<double>(windowFrames)));
    }
    return envelope;
}

double envelopeCorrelation(const std::vector<double>& a, const std::vector<double>& b) {
    const size_t n = std::max(a.size(), b.size());
    if (n == 0) return 0;
    // The shorter list counts as silent past its end, so a difference in length lowers the match.
    auto at = [](const std::vector<double>& v, size_t i) { return i < v.size() ? v[i] : 0.0; };
    double meanA = 0;
    double meanB = 0;
    for (size_t i = 0; i < n; ++i) {
        meanA += at(a, i);
        meanB += at(b, i);
    }
    meanA /= static_cast<double>(n);
    meanB /= static_cast<double>(n);
    double cross = 0;
    double energyA = 0;
    double energyB = 0;
    for (size_t i = 0; i < n; ++i) {
        const double da = at(a, i) - meanA;
        const double db = at(b, i) - meanB;
        cross += da * db;
        energyA += da * da;
        energyB += db * db;
    }
    // Scaling does not matter: {1, 3} and {2, 6} give 4 / sqrt(2 * 8) = 1. A flat list has no
    // variation to compare and gives 0.
    return energyA > 0 && energyB > 0 ? cross / std::sqrt(energyA * energyB) : 0.0;
}

double largestTimingOffset(std::span<const float> a, std::span<const float> b, int32_t sampleRate,
                           double windowSeconds, double searchSeconds) {
    const int64_t hopFrames = std::max<int64_t>(1, sampleRate / 200);  // 5 ms
    const std::vector<double> envA = loudnessEnvelope(a, hopFrames);
    const std::vector<double> envB = loudnessEnvelope(b, hopFrames);
    const auto window = std::max<int64_t>(1, static_cast<int64_t>(windowSeconds * 200));
    const auto search = static_cast<int64_t>(searchSeconds * 200);
    const auto n = static_cast<int64_t>(std::max(envA.size(), envB.size()));
    auto at = [](const std::vector<double>& v, int64_t i) {
        return i >= 0 && i < static_cast<int64_t>(v.size()) ? v[static_cast<size_t>(i)] : 0.0;
    };
    // Windows where either is near silence next to the loudest moment tell nothing.
    double loudest = 0;
    for (const double value : envA) loudest = std::max(loudest, value);
    const double floor = loudest * 0.01;
    // Pearson correlation of a's window with b's at lag.
    auto correlationAt = [&](int64_t start, int64_t end, int64_t lag) {
        double meanA = 0;
        double meanB = 0;
        for (int64_t i = start; i < end; ++i) {
            meanA += at(envA, i);
            meanB += at(envB, i + lag);
        }
        meanA /= static_cast<double>(end - start);
        meanB /= static_cast<double>(end - start);
        double cross = 0;
        double energyA = 0;
        double energyB = 0;
        for (int64_t i = start; i < end; ++i) {
            const double da = at(envA, i) - meanA;
            const double db = at(envB, i + lag) - meanB;
            cross += da * db;
            energyA += da * da;
            energyB += db * db;
        }
        return energyA > 0 && energyB > 0 ? cross / std::sqrt(energyA * energyB) : -1.0;
    };
    int64_t largest = 0;
    int64_t previous = 0;
    for (int64_t start = 0, end = 0; start < n; start = end) {
        // The last window takes the rest, so no short stretch of release stands alone.
        end = n - start < 2 * window ? n : start + window;
        double meanA = 0;
        double meanB = 0;
        for (int64_t i = start; i < end; ++i) {
            meanA += at(envA, i);
            meanB += at(envB, i + previous);
        }
        if (meanA / static_cast<double>(end - start) < floor ||
            meanB / static_cast<double>(end - start) < floor)
            continue;
        double best = -std::numeric_limits<double>::infinity();
        int64_t bestLag = previous;
        for (int64_t lag = previous - search; lag <= previous + search; ++lag) {
            const double correlation = correlationAt(start, end, lag);
            // Ties go to the smaller offset.
            if (correlation > best + 1e-12 ||
                (std::fabs(correlation - best) <= 1e-12 && std::llabs(lag) < std::llabs(bestLag))) {
                best = correlation;
                bestLag = lag;
            }
        }
        if (!(best > 0)) continue;  // nothing that matches at any offset
        // The window keeps the alignment before it unless another fits clearly better: sounds
        // that end differently (a repeat that cuts its keysound) only lean the match a little.
        if (best - correlationAt(start, end, previous) < kClearlyBetterCorrelation) bestLag = previous;
        previous = bestLag;
        if (std::llabs(bestLag) > std::llabs(largest)) largest = bestLag;
    }
    return static_cast<double>(largest) * static_cast<double>(hopFrames) / sampleRate;
}

}  // namespace sorivanta
