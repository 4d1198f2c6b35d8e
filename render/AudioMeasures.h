#pragma once
// Measures of stereo sound (interleaved frames at the render's rate): the peak, the integrated
// loudness as ITU-R BS.1770 defines it (K-weighted, gated), and how closely two recordings
// match: the correlation of their loudness envelopes and their timing offsets.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <vector>

namespace sorivanta {

// Largest absolute sample.
float peakOf(const std::vector<float>& stereo);

// Integrated loudness in LUFS of stereo sound at sampleRate: 400 ms blocks every 100 ms, gated
// at -70 LUFS and 10 LU below the mean. -infinity for sound that never rises above the gate.
double integratedLoudness(const std::vector<float>& stereo, int32_t sampleRate);

// The same loudness of sound that arrives piece by piece (a mix written as it is made), to the
// last bit: only one number per 100 ms is kept.
class LoudnessMeter {
  public:
    explicit LoudnessMeter(int32_t sampleRate);
    ~LoudnessMeter();
    void add(const float* stereo, size_t frames);
    double loudness() const;

  private:
    struct Weighting;  // the K-weighting filters of both channels
    // The step's energy summed as integratedLoudness sums it: the left channel's, then the right's.
    double stepSum() const;
    size_t m_stepFrames = 0;
    size_t m_framesInStep = 0;
    std::vector<double> m_stepEnergy;
    double m_leftEnergy = 0;             // of the step being filled
    std::vector<double> m_rightSquares;  // of the step being filled, in order
    std::unique_ptr<Weighting> m_weighting;
};

// Root mean square of the sum of both channels over windows of windowFrames, one a window.
std::vector<double> loudnessEnvelope(std::span<const float> stereo, int64_t windowFrames);

// Pearson correlation of two envelopes, the shorter padded with silence; 0 when either is flat.
double envelopeCorrelation(const std::vector<double>& a, const std::vector<double>& b);

// The offset of b against a (seconds, positive when b is later) in every window of windowSeconds
// where both sound: their envelopes in 5 ms steps correlated at offsets within +-searchSeconds of
// the offset the window before found (0 for the first), which it keeps unless another matches
// clearly better, so a steady rhythm cannot pull the match onto a neighbouring beat while a drift
// is still followed; the one of largest size. 0 when no window sounds in both.
double largestTimingOffset(std::span<const float> a, std::span<const float> b, int32_t sampleRate,
                           double windowSeconds = 3.0, double searchSeconds = 0.03);

}  // namespace sorivanta
