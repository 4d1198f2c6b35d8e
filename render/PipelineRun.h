#pragma once
// What every stage of the one-step keysounds shares: the stop that the window or the caller
// asks for, the progress each stage shows in Progressfrm and reports to the caller, the render
// settings of the keysounds and the straight render, and the stop with its message.

#include <functional>
#include <string>

#include "ops/WindowOps.h"
#include "render/IsolatedRenderer.h"
#include "render/KeysoundPipeline.h"

namespace sorivanta {

class PipelineRun {
  public:
    PipelineRun(WindowOps& ops, const PipelineOptions& options) : m_ops(ops), m_options(options) {}

    // True when the window or the caller asks the run to stop.
    std::function<bool()> cancellation() const;

    // A stage with its label ("正在写出K音  0%") in Progressfrm, shown anew when isFirst, and
    // reported to the caller at 0; the function takes the stage's progress from there.
    std::function<void(double)> beginStage(PipelineStage stage, const std::string& label,
                                           bool isFirst = true) const;

    // The sound settings, cancellation and workers of the keysounds rendered alone.
    IsolatedRenderOptions isolatedRenderOptions() const;

    // Ends the run: Progressfrm hidden, the message in the report and, unless the run was
    // cancelled, in a message box. False, for the step that stops.
    bool stop(PipelineReport& report, std::string message, bool isCancelled = false) const;

    WindowOps& ops() const { return m_ops; }
    const PipelineOptions& options() const { return m_options; }

  private:
    WindowOps& m_ops;
    const PipelineOptions& m_options;
};

}  // namespace sorivanta
