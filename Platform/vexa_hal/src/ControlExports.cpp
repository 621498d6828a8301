// The test control interface of the simulated HAL (vexa_sim_control.h).
#include <algorithm>
#include <string>
#include <vector>

#include "BoardRegistry.h"
#include "vexa_sim_control.h"

#define VEXA_SIM_EXPORT __attribute__((visibility("default")))

namespace {

using vexa::sim::BoardRegistry;

// Per thread, so each thread's VexaSimLastError shows its own last configuration. The returned
// pointer stays valid until that thread calls VexaSimConfigure again.
thread_local std::string lastError;

// Looks the board up by index; an unknown index gives VEXA_SIM_E_NO_BOARD. The operation runs on
// the board directly, without entering Transact here.
template <typename Operation>
int32_t OnBoard(uint32_t index, Operation operation) {
  const auto board = BoardRegistry::Instance().Board(index);
  if (!board) return VEXA_SIM_E_NO_BOARD;
  return operation(*board);
}

}  // namespace

extern "C" {

VEXA_SIM_EXPORT int32_t VexaSimConfigure(const char* boardsFile) {
  lastError.clear();
  std::vector<std::string> notes;
  // Passes `anew` as true, so each shared board starts at power-up for every program on its lock
  // files.
  const int32_t result = BoardRegistry::Instance().Configure(boardsFile, true, lastError, notes);
  if (result >= 0) {
    // On success the notes are joined by newlines into the last error, so a configuration that
    // worked can still leave text to read. On failure the text is only the error.
    for (const std::string& note : notes) lastError += (lastError.empty() ? "" : "\n") + note;
  }
  return result;
}

VEXA_SIM_EXPORT const char* VexaSimLastError(void) {
  return lastError.c_str();
}

VEXA_SIM_EXPORT int32_t VexaSimBoardCount(void) {
  return static_cast<int32_t>(BoardRegistry::Instance().Count());
}

VEXA_SIM_EXPORT int32_t VexaSimInjectFault(const VexaSimFault* fault) {
  if (fault == nullptr) return VEXA_SIM_E_ARGUMENT;
  return OnBoard(fault->board,
                 [&](vexa::sim::SimBoard& board) { return board.InjectFault(*fault); });
}

VEXA_SIM_EXPORT int32_t VexaSimClearFaults(uint32_t board) {
  return OnBoard(board, [](vexa::sim::SimBoard& simBoard) {
    simBoard.ClearFaults();
    return 0;
  });
}

VEXA_SIM_EXPORT int32_t VexaSimReadAccessLog(uint32_t board, VexaSimAccess* entries,
                                             uint32_t capacity) {
  // A null buffer is accepted only with zero capacity.
  if (entries == nullptr && capacity != 0) return VEXA_SIM_E_ARGUMENT;
  return OnBoard(board, [&](vexa::sim::SimBoard& simBoard) {
    return static_cast<int32_t>(simBoard.CopyAccessLog(entries, capacity));
  });
}

VEXA_SIM_EXPORT int32_t VexaSimClearAccessLog(uint32_t board) {
  return OnBoard(board, [](vexa::sim::SimBoard& simBoard) {
    simBoard.ClearAccessLog();
    return 0;
  });
}

VEXA_SIM_EXPORT int32_t VexaSimPeekRegister(uint32_t board, uint32_t address, uint64_t* value) {
  if (value == nullptr) return VEXA_SIM_E_ARGUMENT;
  return OnBoard(board,
                 [&](vexa::sim::SimBoard& simBoard) { return simBoard.Peek(address, value); });
}

VEXA_SIM_EXPORT int32_t VexaSimPokeRegister(uint32_t board, uint32_t address, uint64_t value) {
  return OnBoard(board,
                 [&](vexa::sim::SimBoard& simBoard) { return simBoard.Poke(address, value); });
}

VEXA_SIM_EXPORT int32_t VexaSimReadBoardResets(uint32_t boardIndex, VexaSimBoardReset* records,
                                               uint32_t capacity, uint32_t* count) {
  if (count == nullptr || (records == nullptr && capacity != 0)) return VEXA_SIM_E_ARGUMENT;
  return OnBoard(boardIndex, [&](vexa::sim::SimBoard& board) {
    // A board without a shared path answers VEXA_SIM_E_NOT_SHARED before anything is copied.
    if (board.SharedPath().empty()) return VEXA_SIM_E_NOT_SHARED;
    std::vector<VexaSimBoardReset> resets;
    if (const int32_t status = board.CopyResets(resets)) return status;
    *count = static_cast<uint32_t>(resets.size());
    if (resets.size() > capacity) return VEXA_SIM_E_CAPACITY;
    std::copy(resets.begin(), resets.end(), records);
    return 0;
  });
}

}  // extern "C"
