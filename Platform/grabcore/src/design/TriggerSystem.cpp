/*
 * Models camera 0's trigger path. Software triggers and front-input pulses enter a queue, and the
 * generator emits triggers at most one period apart. Each trigger's pulses pass the four
 * pulse-form downscales to the camera and front outputs. No thread drives time: Advance catches up
 * to the clock on trigger writes and reads, injected pulses and counter queries. UpdateStatus
 * mirrors nextFree_, queue_ and the flags into the status operators.
 */
#include "TriggerSystem.h"

#include <algorithm>
#include <cmath>
#include <string>

#include "CameraSimulator.h"
#include "ModeOperators.h"

namespace vexa::grabcore {
namespace {

std::string T(std::string_view name) {
  return std::string(kTrigger) + std::string(name);
}

std::string PulseForm(uint32_t generator, std::string_view name) {
  return T("TriggerCam0_PulseFormGenerators_PulseFormGenerator") + std::to_string(generator) + "_" +
         std::string(name);
}

const std::string kCamera = std::string(kProcess0) + "Camera_TxTrigger_";

// The generator's period is its minimum-period count plus this many cycles.
constexpr uint64_t kGeneratorOverhead = 9;
// Select values: front inputs 0 to 3 of the input and statistics selects, and bypassed front
// inputs of the outputs.
constexpr uint64_t kFirstFrontInput = 8;
// Values 16 to 19 route front inputs 0 to 3 straight to an output, past the queue and the
// generator.
constexpr uint64_t kFirstBypass = 16;
constexpr uint32_t kFrontInputs = 4;
constexpr uint64_t kDebounceCyclesPerStep = 3;

// Bits of the queue status operator; for example, an exceeded period together with a missing frame
// reads 5.
constexpr uint64_t kStatusPeriodExceeded = 1;
constexpr uint64_t kStatusQueueFull = 2;
constexpr uint64_t kStatusFrameMissing = 4;

// The count of pulse numbers below `x` that a downscale of `k` with the selected pulse at
// offset `r` (0 to k - 1) passes.
uint64_t PassedBelow(uint64_t x, uint64_t k, uint64_t r) {
  // Pulses are numbered from 0 and pass when the number mod k equals r. Example: x 5, k 3, r 1
  // give 1 + 1 = 2, pulses 1 and 4.
  return x / k + (x % k > r ? 1 : 0);
}

// Pulses that a downscale passes of `pulses` more, its counter at `count` (advanced).
uint64_t Downscale(uint64_t& count, uint64_t pulses, uint64_t downscale, uint64_t selected) {
  const uint64_t k = std::max<uint64_t>(downscale, 1);
  // A downscale of 0 acts as 1, and the selected pulse counts from 1 (0 acts as 1).
  const uint64_t r = (selected == 0 ? 0 : selected - 1) % k;
  // The counter persists between calls, so the pattern keeps its phase across emissions: after 5
  // pulses at k 3, r 1, the sixth (number 5) does not pass.
  const uint64_t passed = PassedBelow(count + pulses, k, r) - PassedBelow(count, k, r);
  count += pulses;
  return passed;
}

// A time span of `periods` periods of `seconds`.
TriggerSystem::Clock::duration Periods(double seconds, uint64_t periods) {
  return std::chrono::duration_cast<TriggerSystem::Clock::duration>(
      std::chrono::duration<double>(seconds * static_cast<double>(periods)));
}

void Add(DesignValues& values, const std::string& path, uint64_t amount) {
  values.SetInteger(path, values.Integer(path) + amount);
}

}  // namespace

double TriggerSystem::PeriodSeconds(const DesignValues& values) const {
  const uint64_t cycles =
      values.Integer(T("TriggerCam0_Generators_Generator_MinimumPeriod_Number")) +
      kGeneratorOverhead;
  // Example: a minimum period of 91 gives 100 cycles, 320 ns.
  return static_cast<double>(cycles) * kSimulatorClockSeconds;
}

bool TriggerSystem::Stopped(const DesignValues& values) const {
  // Only a held 1 stops the generator; a pulse of 2 empties the queue without stopping it.
  return values.Integer(T("TriggerCam0_Generators_ClearQueuePulse_Mode")) == 1;
}

uint64_t TriggerSystem::QueueCapacity(const DesignValues& values) const {
  // Without the queue one trigger may wait; with it, the full value does, at least 1.
  if (values.Integer(T("TriggerCam0_Generators_Queue_QueueEnabled_Select")) == 0) return 1;
  return std::max<uint64_t>(values.Integer(T("TriggerCam0_Generators_Queue_QueueFullValue_Number")),
                            1);
}

void TriggerSystem::Advance(DesignValues& values, Clock::time_point now) {
  if (Stopped(values) || now < nextFree_) return;
  const double period = PeriodSeconds(values);
  // Counts the generator slots that began from nextFree_ up to now. Example: a period of 1 ms and
  // nextFree_ 2.5 ms ago give 3.
  const uint64_t due =
      1 + static_cast<uint64_t>(std::chrono::duration<double>(now - nextFree_).count() / period);
  const bool freeRunning = values.Integer(T("TriggerCam0_Generators_EnableQueue_Select")) == 0;
  // Free-running (queue off) emits every slot; otherwise only as many as are queued.
  const uint64_t triggers = freeRunning ? due : std::min(due, queue_);
  // With nothing queued, nextFree_ stays in the past, so the next Enqueue emits at once.
  if (triggers == 0) return;
  if (!freeRunning) queue_ -= triggers;
  Emit(values, triggers, nextFree_);
  // Advancing from nextFree_ rather than now keeps the slots on the period grid.
  nextFree_ += Periods(period, triggers);
}

void TriggerSystem::Enqueue(DesignValues& values, Clock::time_point now) {
  if (Stopped(values)) return;
  // An idle generator with an empty queue fires at once; otherwise the trigger waits in the queue
  // or, when the queue is full, is lost and sets periodExceeded_.
  if (queue_ == 0 && now >= nextFree_) {
    Emit(values, 1, now);
    nextFree_ = now + Periods(PeriodSeconds(values), 1);
  } else if (queue_ < QueueCapacity(values)) {
    ++queue_;
  } else {
    periodExceeded_ = true;
  }
}

void TriggerSystem::Emit(DesignValues& values, uint64_t triggers, Clock::time_point first) {
  // Each trigger yields a sequence of Downscale pulses (0 acts as 1). All of them count as
  // generator pulses even when the pulse forms are off.
  const uint64_t pulses =
      triggers *
      std::max<uint64_t>(values.Integer(T("TriggerCam0_Generators_Sequence_Downscale")), 1);
  counters_.generatorPulses += pulses;
  std::array<uint64_t, 4> passed{};
  // The forms pass nothing when disabled or while their clear is held at 1.
  const bool formsOn = values.Integer(T("TriggerCam0_PulseFormGenerators_Enable_Select")) == 1 &&
                       values.Integer(T("TriggerCam0_PulseFormGenerators_Clear_Mode")) != 1;
  if (!formsOn) return;
  for (uint32_t g = 0; g < passed.size(); ++g) {
    passed[g] =
        Downscale(pulseFormCount_[g], pulses, values.Integer(PulseForm(g, "Downscale_Downscale")),
                  values.Integer(PulseForm(g, "Downscale_SelectedPulse")));
    counters_.pulseFormPulses[g] += passed[g];
  }
  const uint64_t statistics = values.Integer(T("TriggerCam0_OutputStatistics_Select_Select"));
  if (statistics < passed.size()) {
    Add(values, T("TriggerCam0_OutputStatistics_ReadPulses_Status"), passed[statistics]);
  }
  const uint64_t camera =
      values.Integer(T("TriggerOutput_CameraControl0_SelectTrigger_Select_Select_Value"));
  // Selects 0 to 3 pick a pulse-form generator; any other value, bypasses included, gives no
  // pulses here.
  const uint64_t cameraPulses = OutputPulses(camera, passed);
  counters_.cameraPulses += cameraPulses;
  Add(values, kCamera + "TxTriggerEventCount", cameraPulses);
  Add(values, kCamera + "TxTriggerAcknowledgementCount", cameraPulses);
  if (camera < passed.size() && cameraPulses > 0) {
    Add(values, kCamera + "TxTriggerWaveformViolation",
        Violations(values, cameraPulses, camera, first));
    // Records the time of the last generator pulse of this emission, taking pulses one period
    // apart, for the next emission's first-pulse check.
    lastCameraPulse_ = first + Periods(PeriodSeconds(values), pulses - 1);
  }
  for (uint32_t output = 0; output < 2; ++output) {
    const std::string select = T("TriggerOutput_SelectFrontOutput_Select") +
                               std::to_string(output) + "_Select_Select_Value";
    counters_.frontOutputPulses[output] += OutputPulses(values.Integer(select), passed);
  }
}

uint64_t TriggerSystem::Violations(const DesignValues& values, uint64_t cameraPulses,
                                   uint64_t camera, Clock::time_point first) const {
  const uint64_t form =
      values.Integer(PulseForm(static_cast<uint32_t>(camera), "Delay_Delay_Width")) +
      values.Integer(PulseForm(static_cast<uint32_t>(camera), "Width_Width"));
  const double formSeconds = static_cast<double>(form) * kSimulatorClockSeconds;
  // The first pulse violates when it comes within the form time (delay plus width) of the previous
  // camera pulse; with no earlier pulse it cannot.
  const bool firstViolates =
      lastCameraPulse_ &&
      std::chrono::duration<double>(first - *lastCameraPulse_).count() <= formSeconds;
  // When the form is no shorter than the period, every later pulse overlaps. Example: 50 + 60 =
  // 110 cycles, 352 ns, against 320 ns, so 5 pulses give 4 violations, plus the first if it came
  // too soon.
  const bool othersViolate = formSeconds >= PeriodSeconds(values);
  return (firstViolates ? 1 : 0) + (othersViolate ? cameraPulses - 1 : 0);
}

uint64_t TriggerSystem::OutputPulses(uint64_t select, const std::array<uint64_t, 4>& passed) const {
  return select < passed.size() ? passed[select] : 0;
}

void TriggerSystem::InjectInputPulses(DesignValues& values, uint32_t input, uint32_t count,
                                      uint32_t periodTicks) {
  const Clock::time_point now = Clock::now();
  // Catches the generator up first, so triggers already due leave the queue before this burst
  // joins it; this runs even for an invalid input or an empty burst.
  Advance(values, now);
  if (input >= kFrontInputs || count == 0) return;
  const uint64_t debounce =
      values.Integer(T("TriggerInput_Debounce8_Prescale_Period")) * kDebounceCyclesPerStep;
  // A burst faster than the debounce window counts as one pulse. Example: prescale 10 gives 30
  // cycles, so 5 pulses 20 ticks apart count as 1.
  const uint64_t pulses = count > 1 && periodTicks <= debounce ? 1 : count;
  counters_.inputPulses[input] += pulses;

  if (values.Integer(T("TriggerCam0_StatisticsSelect_Select_Value")) == kFirstFrontInput + input) {
    Add(values, T("TriggerCam0_InputStatistics_ReadPulses_Status"), pulses);
    // Period, minimum and maximum need at least two pulses; a minimum of 0 means none was recorded
    // yet.
    if (pulses > 1) {
      const std::string minimum = T("TriggerCam0_InputStatistics_ReadMin_Status");
      const std::string maximum = T("TriggerCam0_InputStatistics_ReadMax_Status");
      values.SetInteger(T("TriggerCam0_InputStatistics_ReadPeriod_Status"), periodTicks);
      if (values.Integer(minimum) == 0 || periodTicks < values.Integer(minimum)) {
        values.SetInteger(minimum, periodTicks);
      }
      if (periodTicks > values.Integer(maximum)) values.SetInteger(maximum, periodTicks);
    }
  }
  // Outputs that bypass the trigger system to this input.
  const uint64_t bypass = kFirstBypass + input;
  if (values.Integer(T("TriggerOutput_CameraControl0_SelectTrigger_Select_Select_Value")) ==
      bypass) {
    // A bypass raises the event count but not the acknowledgement count.
    counters_.cameraPulses += pulses;
    Add(values, kCamera + "TxTriggerEventCount", pulses);
  }
  for (uint32_t output = 0; output < 2; ++output) {
    const std::string select = T("TriggerOutput_SelectFrontOutput_Select") +
                               std::to_string(output) + "_Select_Select_Value";
    if (values.Integer(select) == bypass) counters_.frontOutputPulses[output] += pulses;
  }

  // Only the selected input, in external mode with the queue enabled, makes triggers.
  if (values.Integer(T("TriggerCam0_InputSelect_Select_Value")) != kFirstFrontInput + input ||
      values.Integer(T("TriggerCam0_TriggerMode_SelectExternal_Select")) != 1 ||
      values.Integer(T("TriggerCam0_Generators_EnableQueue_Select")) != 1) {
    return;
  }
  uint64_t triggers = Downscale(inputDownscaleCount_, pulses,
                                values.Integer(T("TriggerCam0_Downscale_Downscale_Downscale")),
                                values.Integer(T("TriggerCam0_Downscale_Downscale_SelectedPulse")));
  // Beyond what the queue can take, the rest is lost at once.
  const uint64_t room = QueueCapacity(values) + 1;
  // Room is the queue plus one trigger the idle generator can fire at once. Example: capacity 4
  // and 9 triggers keep 5 and flag the period as exceeded.
  if (triggers > room) {
    periodExceeded_ = true;
    triggers = room;
  }
  for (uint64_t i = 0; i < triggers; ++i) Enqueue(values, now);
  UpdateStatus(values, now);
}

void TriggerSystem::MissCameraFrame(DesignValues& values) {
  frameMissing_ = true;
  UpdateStatus(values, Clock::now());
}

GrabcoreSimTriggerCounters TriggerSystem::Counters(DesignValues& values) {
  const Clock::time_point now = Clock::now();
  Advance(values, now);
  UpdateStatus(values, now);
  GrabcoreSimTriggerCounters counters = counters_;
  counters.queued = queue_;
  return counters;
}

void TriggerSystem::UpdateStatus(DesignValues& values, Clock::time_point now) {
  // Full is reported only with the queue enabled.
  const bool queueFull =
      values.Integer(T("TriggerCam0_Generators_Queue_QueueEnabled_Select")) == 1 &&
      queue_ >= QueueCapacity(values);
  values.SetInteger(T("Monitoring_ReadQueueStatus_Status"),
                    (periodExceeded_ ? kStatusPeriodExceeded : 0) |
                        (queueFull ? kStatusQueueFull : 0) |
                        (frameMissing_ ? kStatusFrameMissing : 0));
  values.SetInteger(T("TriggerCam0_Generators_QueueValue_Status"), queue_);
  // Reads 1 while the generator is free to fire at once.
  values.SetInteger(T("TriggerCam0_Generators_Generator_MaximumReached_Status"),
                    now >= nextFree_ ? 1 : 0);
}

void TriggerSystem::Starting(DesignValues&) {
  nextFree_ = Clock::now();
}

void TriggerSystem::Writing(DesignValues& values, std::string_view path) {
  // Catches up before the write is stored, so triggers already due are emitted under the old
  // values.
  if (path.substr(0, kTrigger.size()) == kTrigger) Advance(values, Clock::now());
}

void TriggerSystem::Reading(DesignValues& values, std::string_view path) {
  if (path.substr(0, kTrigger.size()) != kTrigger && path.substr(0, kCamera.size()) != kCamera)
    return;
  const Clock::time_point now = Clock::now();
  Advance(values, now);
  UpdateStatus(values, now);
}

void TriggerSystem::Written(DesignValues& values, std::string_view path, uint64_t previous) {
  if (path.substr(0, kTrigger.size()) != kTrigger) return;
  const Clock::time_point now = Clock::now();
  const uint64_t value = values.Integer(path);
  const std::string_view name = path.substr(kTrigger.size());
  if (name == "TriggerCam0_TriggerMode_SoftwareTrigger_Mode") {
    // Counts each pulse of 2, which ModeOperators then resets to 0; only internal mode with the
    // queue enabled enqueues.
    if (value == kModePulse) {
      ++counters_.softwarePulses;
      if (values.Integer(T("TriggerCam0_TriggerMode_SelectExternal_Select")) == 0 &&
          values.Integer(T("TriggerCam0_Generators_EnableQueue_Select")) == 1) {
        Enqueue(values, now);
      }
    }
  } else if (name == "TriggerCam0_InputStatistics_ClearMinMax_Value") {
    // Any change of the value clears minimum and maximum, so toggling it clears each time.
    if (value != previous) {
      values.SetInteger(T("TriggerCam0_InputStatistics_ReadMin_Status"), 0);
      values.SetInteger(T("TriggerCam0_InputStatistics_ReadMax_Status"), 0);
    }
  } else if (name == "TriggerCam0_Generators_EnableQueue_Select" ||
             name == "TriggerCam0_Generators_ClearQueuePulse_Mode") {
    // The queue empties while the clear reads 1 or 2, whichever of the two operators was written.
    if (ModeActs(values.Integer(T("TriggerCam0_Generators_ClearQueuePulse_Mode")))) queue_ = 0;
    // A generator that starts (again) emits its first trigger at once.
    if (value != previous && !Stopped(values)) nextFree_ = std::max(nextFree_, now);
  } else if (ModeActs(value)) {
    // Other operators written with 1 or 2 go to Clear; names it does not know are ignored there.
    Clear(values, name);
  }
  UpdateStatus(values, now);
}

void TriggerSystem::Clear(DesignValues& values, std::string_view name) {
  if (name == "TriggerCam0_PulseFormGenerators_Clear_Mode") {
    // Zeroing the counters restarts each pulse-form downscale at pulse number 0.
    pulseFormCount_.fill(0);
  } else if (name == "TriggerCam0_Downscale_Clear_Mode") {
    inputDownscaleCount_ = 0;
  } else if (name == "Monitoring_ClearOverrideCam0_Mode") {
    periodExceeded_ = false;
  } else if (name == "Monitoring_ClearMissingFrame_Cam0_Mode" ||
             name == "Monitoring_CheckForMissingFrame_Cam0_ResetMissing_Mode") {
    frameMissing_ = false;
  } else if (name == "TriggerCam0_InputStatistics_ClearPulses_Mode") {
    values.SetInteger(T("TriggerCam0_InputStatistics_ReadPulses_Status"), 0);
  } else if (name == "TriggerCam0_OutputStatistics_ClearPulses_Mode") {
    values.SetInteger(T("TriggerCam0_OutputStatistics_ReadPulses_Status"), 0);
  }
}

}  // namespace vexa::grabcore
