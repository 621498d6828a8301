/*
 * Lets register kinds reach device memory through the IPort that the application attaches; the
 * IPort entry points take the node's lock. Exceptions from the application's port are converted
 * into GenICam exceptions. Each successful write drops the cached bytes of registers on this port
 * that overlap the written range.
 */
#include "Port.h"

#include "RegisterNode.h"

#include <exception>
#include <new>

namespace GenApi::impl {

bool Port::ConfigureProperty(const PropertyDescription& property) {
  if (property.name == "ChunkID") {
    chunkId_ = property.text;
  } else if (property.name == "EventID") {
    eventId_ = property.text;
  } else {
    return false;
  }
  return true;
}

EAccessMode Port::BaseAccessMode() const {
  // A detached port reports NA; an attached one takes the application port's mode.
  return port_ ? port_->GetAccessMode() : NA;
}

IPort& Port::Attached() const {
  if (port_) return *port_;
  std::string what = "Port '" + Name() + "' is not connected";
  if (!chunkId_.empty()) what = "Chunk port '" + Name() + "' has no chunk data attached";
  // An event port's message wins when both IDs are set.
  if (!eventId_.empty()) what = "Event port '" + Name() + "' has no event data attached";
  throw GenICam::AccessException(what, __FILE__, __LINE__);
}

void Port::ReadBytes(void* buffer, int64_t address, int64_t length) {
  IPort& port = Attached();
  try {
    port.Read(buffer, address, length);
  } catch (const GenICam::GenericException&) {
    throw;
  } catch (const std::bad_alloc&) {
    // Memory that runs out is no failure of the port.
    throw;
  } catch (const std::exception& error) {
    // Only standard exceptions are converted; GenICam ones keep their type, and other thrown
    // objects pass through unchanged.
    throw GenICam::PortFailureException(error.what(), __FILE__, __LINE__);
  }
}

void Port::WriteBytes(const void* buffer, int64_t address, int64_t length) {
  IPort& port = Attached();
  try {
    port.Write(buffer, address, length);
  } catch (const GenICam::GenericException&) {
    throw;
  } catch (const std::bad_alloc&) {
    // Memory that runs out is no failure of the port.
    throw;
  } catch (const std::exception& error) {
    throw GenICam::PortFailureException(error.what(), __FILE__, __LINE__);
  }
  // This is reached only when the write did not throw, so a failed write leaves the caches as they
  // were.
  for (RegisterNode* node : registers_) node->DropCacheOverlapping(address, length);
}

void Port::Read(void* pBuffer, int64_t Address, int64_t Length) {
  auto lock = Lock();
  ReadBytes(pBuffer, Address, Length);
}

void Port::Write(const void* pBuffer, int64_t Address, int64_t Length) {
  auto lock = Lock();
  WriteBytes(pBuffer, Address, Length);
}

}  // namespace GenApi::impl
