// The design's camera trigger system (process 1, "TriggerCam0"), on its 3.2 ns clock:
// - front inputs 0 to 3 (select values 8 to 11) with polarity, a debounce of 3 cycles per
//   prescale step (a burst whose period does not exceed it counts as one pulse) and a downscale
//   that passes the selected pulse of each group; input statistics (pulses, last period,
//   shortest and longest period) of the input the statistics select names;
// - the generator: with its queue path off ("EnableQueue" 0) it runs free, one trigger each
//   minimum period + 9 cycles; with it on, software pulses (in software mode) and input pulses
//   (with the external select on) enter the queue, which holds 1 trigger, or the full value
//   when the queue is enabled; a trigger that finds it full is lost and sets the period-exceeded
//   status; queued triggers leave one per period. The queue clear empties it and, held at 1,
//   stops the generator;
// - every trigger makes "Sequence_Downscale" pulses for the four pulse-form generators, each of
//   which passes the selected pulse of each group of its downscale while the pulse forms are
//   enabled and not held cleared;
// - the camera output and the two front outputs follow their select values (0 to 3: pulse-form
//   generators 0 to 3; 16 to 19: front inputs 0 to 3 bypassed); the camera's trigger event and
//   acknowledgement counts and the output statistics count the pulses they see; a pulse that
//   reaches the camera before the pulse form (delay and width) of the one before it has ended
//   counts as a waveform violation;
// - monitoring status: bit 0 period exceeded, bit 1 queue full, bit 2 camera frame missing,
//   each cleared by its clear.
// Time advances at every access of the design.
#pragma once

#include <array>
#include <chrono>
#include <cstdint>
#include <optional>

#include "DesignBlock.h"
#include "grabcore_sim_control.h"

namespace vexa::grabcore {

class TriggerSystem : public DesignBlock {
 public:
  using Clock = std::chrono::steady_clock;

  void Starting(DesignValues& values) override;
  void Writing(DesignValues& values, std::string_view path) override;
  void Written(DesignValues& values, std::string_view path, uint64_t previous) override;
  void Reading(DesignValues& values, std::string_view path) override;

  // `count` pulses at front input `input` (0 to 3), `periodTicks` clock cycles apart.
  void InjectInputPulses(DesignValues& values, uint32_t input, uint32_t count,
                         uint32_t periodTicks);
  // A camera frame that did not answer its trigger.
  void MissCameraFrame(DesignValues& values);
  GrabcoreSimTriggerCounters Counters(DesignValues& values);

 private:
  // Moves the design to the present: the free-running generator and the queue emit what is due.
  void Advance(DesignValues& values, Clock::time_point now);
  // A trigger reaching the generator's queue path.
  void Enqueue(DesignValues& values, Clock::time_point now);
  // `triggers` triggers leave the generator, the first at `first`, the others a period apart.
  void Emit(DesignValues& values, uint64_t triggers, Clock::time_point first);
  // The camera's pulses of an emission that come before the pulse form of the one before them
  // has ended (waveform violations): the first `spacing` after the camera's last pulse, the
  // others a period apart.
  uint64_t Violations(const DesignValues& values, uint64_t cameraPulses, uint64_t camera,
                      Clock::time_point first) const;
  // The pulses an output with that select value sees of the pulse-form generators' last emission.
  uint64_t OutputPulses(uint64_t select, const std::array<uint64_t, 4>& passed) const;
  void Clear(DesignValues& values, std::string_view name);
  double PeriodSeconds(const DesignValues& values) const;
  bool Stopped(const DesignValues& values) const;
  uint64_t QueueCapacity(const DesignValues& values) const;
  void UpdateStatus(DesignValues& values, Clock::time_point now);

  uint64_t inputDownscaleCount_ = 0;
  std::array<uint64_t, 4> pulseFormCount_{};
  uint64_t queue_ = 0;
  Clock::time_point nextFree_{};  // when the generator can emit again
  // When the camera saw its last pulse, once it saw one.
  std::optional<Clock::time_point> lastCameraPulse_;
  bool periodExceeded_ = false;
  bool frameMissing_ = false;
  GrabcoreSimTriggerCounters counters_{};
};

}  // namespace vexa::grabcore
