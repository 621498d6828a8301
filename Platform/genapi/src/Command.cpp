/*
 * Implements the command node. Execute takes the node lock and checks that the node is writable.
 * It then copies the command value into the value source and, when asked, checks the error
 * indicator afterwards. IsDone compares the linked node's current value with the command value.
 * The string forms are built on these two methods.
 */
#include "Command.h"

namespace GenApi::impl {

bool Command::ConfigureProperty(const PropertyDescription& property) {
  return value_.Configure(*this, property, "Value", "pValue", Role::ReadingWriting) ||
         commandValue_.Configure(*this, property, "CommandValue", "pCommandValue", Role::Reading);
}

void Command::CheckConfiguration() {
  value_.Require(*this, "<Value> or <pValue>");
  commandValue_.Require(*this, "<CommandValue> or <pCommandValue>");
}

void Command::Execute(bool Verify) {
  auto lock = Lock();
  CheckWritable();
  // The command value is read without bypassing its cache; only the value source receives a write.
  value_.Write(*this, commandValue_.Read(*this, false));
  if (Verify) CheckErrorIndicator();
}

bool Command::IsDone(bool) {
  auto lock = Lock();
  Node* link = value_.CurrentLink(*this);
  // A stored value, or one the device does not let us read back, has nothing to wait for.
  if (!link || !GenApi::IsReadable(AccessOfLinked(*link))) return true;
  // The linked value is read with the cache bypassed, so a device that changes the register when
  // it finishes is seen. For example, with command value 1, a read-back of 1 means still running
  // and 0 means done.
  return ReadLinked<int64_t>(*link, true) != commandValue_.Read(*this, false);
}

gcstring Command::ToString(bool Verify, bool) {
  return IsDone(Verify) ? "1" : "0";
}

void Command::FromString(const gcstring& ValueStr, bool Verify) {
  if (ValueStr != "0") Execute(Verify);
}

}  // namespace GenApi::impl
