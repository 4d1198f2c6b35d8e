#include "render/PipelineRun.h"

#include "render/StageProgress.h"

namespace sorivanta {

std::function<bool()> PipelineRun::cancellation() const {
    return [this] { return m_ops.isStopRequested() || (m_options.isCancelled && m_options.isCancelled()); };
}

std::function<void(double)> PipelineRun::beginStage(PipelineStage stage, const std::string& label,
                                                    bool isFirst) const {
    auto progress = [this, stage, label](double fraction) {
        if (m_options.onProgress) m_options.onProgress(stage, fraction);
        showStageProgress(m_ops, label + percentText(fraction), fraction);
    };
    if (isFirst) {
        if (m_options.onProgress) m_options.onProgress(stage, 0.0);
        sorivanta::beginStage(m_ops, label + percentText(0));
    } else {
        progress(0.0);
    }
    return progress;
}

IsolatedRenderOptions PipelineRun::isolatedRenderOptions() const {
    IsolatedRenderOptions render;
    render.soundFontPath = m_options.soundFontPath;
    render.gain = m_options.gain;
    render.tailCapSeconds = m_options.tailCapSeconds;
    render.workerCount = m_options.renderWorkers;
    render.hasEffects = !m_options.isDry;
    render.isCancelled = cancellation();
    return render;
}

bool PipelineRun::stop(PipelineReport& report, std::string message, bool isCancelled) const {
    m_ops.hideProgressfrm();
    report.isCancelled = isCancelled;
    report.message = std::move(message);
    if (!isCancelled) m_ops.messageBox(report.message);
    return false;
}

}  // namespace sorivanta
