#include "stage_pipeline.h"

#include <algorithm>

// Item i arrives at a_i = a_0 + i*t and is worked off at
// w_i = max(w_{i-1}, a_i) + k. Unrolled over equal items the largest term is
// the first or the last one, so a run costs the same as its items one by one.
void StagePipeline::add(std::uint64_t count, std::uint64_t transfer, std::uint64_t work) {
    if (count == 0) return;
    const std::uint64_t firstArrives = m_arrived + transfer;
    const std::uint64_t lastArrives = m_arrived + count * transfer;
    m_worked = std::max(std::max(m_worked, firstArrives) + count * work, lastArrives + work);
    m_arrived = lastArrives;
    m_transferBusy += count * transfer;
    m_workBusy += count * work;
}

std::uint64_t StagePipeline::done() const { return std::max(m_arrived, m_worked); }
