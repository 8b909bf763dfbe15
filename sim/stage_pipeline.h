#pragma once
// Two stages in a row, as every cable is: USB carries a command's bytes into
// the chip's buffer, and the engine behind it takes them out and drives the
// pins. The stages overlap: an item is worked on once it has arrived and the
// item before it is done. Times are in whatever tick the caller picks.

#include <cstdint>

class StagePipeline {
public:
    // `count` equal items, each taking `transfer` ticks on USB and `work`
    // ticks in the engine.
    void add(std::uint64_t count, std::uint64_t transfer, std::uint64_t work);

    std::uint64_t done() const;  // when the last item so far is through both stages
    std::uint64_t transferBusy() const { return m_transferBusy; }
    std::uint64_t workBusy() const { return m_workBusy; }

private:
    std::uint64_t m_arrived = 0;  // when the last item so far has arrived
    std::uint64_t m_worked = 0;   // when the last item so far has been worked off
    std::uint64_t m_transferBusy = 0;
    std::uint64_t m_workBusy = 0;
};
